#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/ui/toolkit/FadeContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {

class EditorModel;
class ListContainer;
class ModulationEditorModel;
class ModulationKnob;

// The floating strip of ModulationKnobs beside a control or a source panel. For a
// parameter (target ids set) it lists a knob per modulation of the parameter or, while a
// source is selected for assignment, one knob for that source (pending until pressed) and
// an ellipsis button that opens the parameter's context popup. For a source (source id
// set) it lists a knob per modulation of the source and, while the source has room for
// more targets, a link button that selects it for assignment.
//
// Owns no modulation data: reads the model's slots and globals, rebuilds its children
// when they change and writes only through the model. Main thread only.
class ModulationKnobsPopup : public FadeContainer
{
public:
    static constexpr float cellSize = 13.0f;

    ModulationKnobsPopup(const std::shared_ptr<EditorModel>& model, bool vertical, bool centerLastLine);
    ~ModulationKnobsPopup() override;

    void setSourceId(ModulationSourceId id);
    void setTargetId(ModulationTargetId id);
    void setAudioRateTargetId(ModulationTargetId id);
    // At least 1.
    void setKnobsPerLine(int32_t count);
    int32_t getKnobsPerLine() const { return knobsPerLine; }
    void setLinkVisible(bool on) { setProperty(linkVisible, on, false); }

    // Clears the highlight, fades out and leaves the parent; no rebuild changes it after.
    void close();
    bool isClosing() const { return closing; }
    void rebuild();

    const std::shared_ptr<UIComponent>& getSourceGroup() const { return sourceGroup; }
    const std::shared_ptr<UIComponent>& getTargetGroup() const { return targetGroup; }
    const std::shared_ptr<ModulationKnob>& getPendingKnob() const { return pendingKnob; }
    const std::shared_ptr<FadeContainer>& getLinkFade() const { return linkFade; }

    void commitProperties(const DirtyFlags& flags) override;

    // Read at the next rebuild.
    std::vector<ModulationSourceId> excludedSources;

private:
    std::shared_ptr<ModulationKnob> createModulationKnob(const std::shared_ptr<ModulationEditorModel>& modulation,
                                                         bool sourceSide, bool audioRate, int index, int count,
                                                         float inset);
    void placeCell(UIComponent& cell, int index, int count, float inset) const;
    void onGlobalsChanged();
    void onPendingKnobPressed(ModulationKnob& knob, MouseEvent& event);
    void removeKnobModulation(ModulationKnob& knob, MouseEvent& event);
    void selectSource();
    // Neither the source's per-source limit nor the slots' limit is reached.
    bool selectedSourceHasRoom() const;
    int32_t maxTargetsOfSource() const;

    bool linkVisible = false;
    int32_t knobsPerLine = 1;
    bool vertical;
    bool centerLastLine;
    bool closing = false;
    ModulationSourceId sourceId;
    ModulationTargetId targetId;
    ModulationTargetId audioRateTargetId;
    std::shared_ptr<ModulationKnob> pendingKnob;
    std::shared_ptr<EditorModel> model;
    std::shared_ptr<ListContainer> list;
    std::shared_ptr<UIComponent> sourceGroup;
    std::shared_ptr<UIComponent> targetGroup;
    std::shared_ptr<FadeContainer> linkFade;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::shared_ptr<int> uiToken = std::make_shared<int>(0);
    std::weak_ptr<UI> subscribedUI;
};

} // namespace corvid
