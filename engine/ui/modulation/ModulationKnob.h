#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/parameters/ValueOverlayHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {

class EditorModel;
class ModulationEditorModel;

// A disabled modulation control ignores the pointer and is drawn greyed through its
// styles::DisabledColorMatrix at alpha 144/255; an enabled one is drawn as it is.
void applyModulationEnabledLook(UIComponent& control, bool enabled);

// A modulation slot as a control bound it: the slot and the source and target it held
// then. Slots compact when a modulation is removed, so a slot may later hold another
// modulation or none; `current` tells.
struct HeldModulation
{
    std::shared_ptr<ModulationEditorModel> slot;
    ModulationSourceId source;
    ModulationTargetId target;

    explicit HeldModulation(std::shared_ptr<ModulationEditorModel> modulation = {});
    // The slot while it is in use and still joins the same source and target, else empty.
    std::shared_ptr<ModulationEditorModel> current() const;
    // Where the modulation lives now (it may have moved to another slot), else empty.
    std::shared_ptr<ModulationEditorModel> find() const;
};

// The small round control that stands for one modulation: dragging it edits the
// modulation's "Amount", its pie shows the amount, a bubble under it names the other end
// and the amount, hovering it highlights the other end, right-clicking it opens the
// context popup of the modulated parameter. Without a modulation it is a placeholder (a
// dashed circle with a plus) whose press asks its popup to create the modulation.
class ModulationKnob : public UIComponent
{
public:
    // Modes: the knob sits in a source's popup (names the target) or a target's (names the source).
    static constexpr int32_t inSourcePopup = 1;
    static constexpr int32_t inTargetPopup = 2;

    ModulationKnob();
    ~ModulationKnob() override;

    // An empty modulation makes the knob a placeholder.
    void setModulation(const std::shared_ptr<ModulationEditorModel>& modulation, int32_t mode);
    const std::shared_ptr<ModulationEditorModel>& getModulation() const { return held.slot; }
    const HeldModulation& heldModulation() const { return held; }
    int32_t getMode() const { return mode; }
    void setEnabled(bool on) { setProperty(enabled, on); }
    bool isEnabled() const { return enabled; }
    float getIdleFade() const { return idleFade; }
    bool hasLetGo() const { return letGo; }
    bool isBubbleShown() const;

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    // A placeholder was pressed (left button) or context-clicked.
    EventSlot<ModulationKnob&, MouseEvent&> onPlaceholderPressed;
    // The amount was reset by a double click.
    EventSlot<ModulationKnob&> onAmountReset;

    ParameterDragHandler dragHandler;
    ParameterContextHandler contextHandler;
    ValueOverlayHandler valueOverlay;

private:
    void pressed(MouseEvent& event);
    void hoverChanged(bool entered);
    void dragEnded();
    void showBubble(bool on);
    void letGoIfRemoved();
    // The source and target this knob highlights in its mode.
    void highlightIds(ModulationSourceId& source, ModulationTargetId& target) const;
    std::shared_ptr<EditorModel> model() const;

    bool enabled = true;
    HeldModulation held;
    int32_t mode = 0;
    // The shown modulation went away: the knob shows its last amount and edits nothing.
    bool letGo = false;
    float idleFade = 1.0f;
    std::shared_ptr<ParameterBase> amountParameter;
    std::shared_ptr<ParameterBase> targetParameter;
    std::shared_ptr<ParameterBase> displayParameter;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    // Connections that follow the bound slot; replaced with each binding.
    std::shared_ptr<int> slotToken = std::make_shared<int>(0);
};

} // namespace corvid
