#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
class EditorModel;
class HListContainer;
class Label;
class ModulationSourceInfo;
} // namespace corvid

namespace corvid::modular {

class MidiEditorModel;

// {this instance, the source's index}: how the modulation globals name one of the host's
// own sources.
ModulationSourceId ownSourceId(const ModulationSourceInfo& source);
// The eight sources the MIDI page shows: mod wheel, pitch wheel, then the first three
// learnable sources of the two rows, taken alternately (1st, 4th, 2nd, 5th, 3rd, 6th).
std::vector<ModulationSourceId> midiPageSources(const MidiEditorModel& midi);

// One tab of a modular host's modulation area: its title on the panel colour, the main
// background colour while it is selected or pressed with the pointer on it. While one of
// its sources is the instance's highlighted modulation source (and the tab is not active)
// a glow in the modulation colour rises from its bottom edge and breathes, so the user
// finds the page that holds the source a control points at. Main thread only.
class ModulationAreaButton : public UIComponent
{
public:
    ModulationAreaButton(std::shared_ptr<EditorModel> model, const std::wstring& title,
                         std::vector<ModulationSourceId> sources);
    ~ModulationAreaButton() override;

    void paint(Canvas& canvas) override;
    void update() override;

    void setSelected(bool on);
    bool isSelected() const { return selected; }
    const std::vector<ModulationSourceId>& getSources() const { return sources; }
    const std::shared_ptr<Label>& getLabel() const { return label; }
    // Selected, or pressed with the pointer still on it.
    bool isActive() const;
    // One of the sources is the highlighted one (whether or not the glow shows).
    bool isHighlighted() const;

    ClickHandler clickHandler;

private:
    void onHighlightedSourceChanged();

    std::vector<ModulationSourceId> sources;
    std::shared_ptr<EditorModel> model;
    std::shared_ptr<Label> label;
    bool selected = false;
    bool glowing = false; // the last highlight change matched one of the sources
    uint32_t pulseStart = 0; // on the component's animation clock
};

// A row of tabs over the pages they show, one page visible at a time. Owners add the
// tabs; the first one added is selected and every later page starts hidden (still laid
// out). The selection lives only in the buttons and pages: a new area starts on its first
// tab. The tab row ends in a filler in the panel colour of the moment it was built.
// Main thread only.
class ModulationArea : public UIComponent
{
public:
    // The multiband host's tab size; the small host's tabs are 70 × 29.
    static constexpr SizeF defaultTabSize{80, 21};

    explicit ModulationArea(std::shared_ptr<EditorModel> model, SizeF tabSize = defaultTabSize);
    ~ModulationArea() override;

    // The page stretches over the area below the tab row; the tab pulses for `sources`.
    void addTab(const std::wstring& title, const std::shared_ptr<UIComponent>& page,
                const std::shared_ptr<EditorModel>& model, std::vector<ModulationSourceId> sources);
    // As addTab with one source; an id without owner gives the tab no source.
    void addSingleSourceTab(const std::wstring& title, const std::shared_ptr<UIComponent>& page,
                            const std::shared_ptr<EditorModel>& model, ModulationSourceId source);

    // Shows the tab's page and hides the others; an index out of range changes nothing.
    void selectTab(int32_t index);
    int32_t selectedTab() const;

    const std::shared_ptr<HListContainer>& getTabRow() const { return tabRow; }
    const std::vector<std::shared_ptr<ModulationAreaButton>>& getButtons() const { return buttons; }
    const std::vector<std::shared_ptr<UIComponent>>& getPages() const { return pages; }
    const std::shared_ptr<UIComponent>& getFiller() const { return filler; }

private:
    void onTabClicked(UIComponent& component, MouseEvent& event);

    std::shared_ptr<EditorModel> model;
    std::shared_ptr<HListContainer> tabRow;
    std::vector<std::shared_ptr<ModulationAreaButton>> buttons;
    std::vector<std::shared_ptr<UIComponent>> pages;
    std::shared_ptr<UIComponent> filler;
    SizeF tabSize;
};

} // namespace corvid::modular
