#pragma once

#include "engine/core/Parameter.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/modulation/ModulationKnob.h"
#include "engine/ui/modulation/ParameterContextPopup.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class AddOverlay;
class FadeContainer;
class HListContainer;
class Label;
class ModulationEditorModel;
class ParameterBase;
class ParameterEditBox;
class TextButton;

// One line of a parameter's context popup. With a modulation it names the source, shows
// the amount on a modulation knob (drag to edit) and, on hover, a button that asks to remove
// the modulation. Without one it is an add row: the selected source's name under an add
// overlay whose click asks to add it. The row reports requests; its owner changes the model.
// It holds the modulation by source and target: once the slot no longer joins them (slots
// compact on removal) the knob lets go and the row's requests look the modulation up again.
// The context popup's standard row. Main thread only.
class ModulationRow : public ParameterContextPopupDetail::ModulationRowBase
{
public:
    // The add row's placeholder amount, the amount a new modulation is given.
    static constexpr float addedAmount = 1.0f;

    ModulationRow(std::shared_ptr<ModulationEditorModel> modulation, std::wstring sourceName, bool nested);
    ~ModulationRow() override;

    // Where the row's modulation lives now; empty once it was removed (and for an add row).
    std::shared_ptr<ModulationEditorModel> modulation() const override { return held.find(); }
    // Focuses the amount edit box while the row's slot still holds its modulation.
    void focusAmount() override;
    // Starts the amount knob's drag with the press; nothing when the row is in no window.
    void beginAmountDrag(MouseEvent& press) override;

    const HeldModulation& heldModulation() const { return held; }
    bool isAddRow() const { return !held.slot; }
    bool isNested() const { return nested; }
    bool showsRemoveOnHover() const { return showRemoveOnHover; }

    // Removes the row's modulation through its model, in one undo group when the model has
    // an undo handler. False when it is gone already.
    bool removeModulation();

    // The colour the row is drawn in.
    uint32_t rowColour() const;

    const std::shared_ptr<Label>& sourceLabel() const { return sourceLabel_; }
    const std::shared_ptr<ModulationKnob>& amountKnob() const { return amountKnob_; }
    // Typed entry of the amount: shown instead of the knob while it has the focus (a right
    // click on the knob focuses it); Return and Escape ask to close.
    const std::shared_ptr<ParameterEditBox>& amountEditBox() const { return amountEditBox_; }
    // The modulation's "Amount", or the add row's stand-alone placeholder.
    const std::shared_ptr<ParameterBase>& amountParameter() const { return amountParameter_; }
    const std::shared_ptr<FadeContainer>& removeButtonFade() const { return removeButtonFade_; }
    const std::shared_ptr<TextButton>& removeButton() const { return removeButton_; }
    const std::shared_ptr<AddOverlay>& addOverlay() const { return addOverlay_; }
    const std::shared_ptr<UIComponent>& indent() const { return indent_; }

private:
    void hoverChanged(bool entered);
    void removeClicked();
    void editFocusChanged(bool gained);
    void checkOwnAmountEdit(ParameterBase& parameter, ParameterRawData* candidate);

    HeldModulation held;
    bool nested = false;
    bool showRemoveOnHover = false;
    std::shared_ptr<UIComponent> indent_;
    std::shared_ptr<Label> sourceLabel_;
    std::shared_ptr<ModulationKnob> amountKnob_;
    std::shared_ptr<ParameterEditBox> amountEditBox_;
    std::shared_ptr<ParameterBase> amountParameter_;
    ClickHandler amountClick_;
    bool editing_ = false;
    std::shared_ptr<FadeContainer> removeButtonFade_;
    std::shared_ptr<TextButton> removeButton_;
    std::shared_ptr<AddOverlay> addOverlay_;
};

} // namespace corvid
