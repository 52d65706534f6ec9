/*
 * Builds and runs one row of a parameter's modulation list. The constructor lays out indent,
 * source label, amount and remove button, and whether the held slot is set decides between a
 * modulation row and an add row. The knob and the edit box share one small box and swap visibility
 * with the keyboard focus. Edits made through the row pass a check before they reach the
 * parameter, while add, remove and close requests leave as signals. Slots can change hands, so the
 * held modulation is looked up again before it is changed or removed.
 */
#include "engine/ui/modulation/ModulationRow.h"

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/ui/modulation/AddOverlay.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

namespace {

// Targets of this owner are the amounts of other modulations.
constexpr uint16_t modulationRowNestedOwner = 0xfffd;
// The top bit of a target's index marks an audio-rate target.
constexpr uint16_t modulationRowAudioRateBit = 0x8000;

} // namespace

ModulationRow::ModulationRow(std::shared_ptr<ModulationEditorModel> modulation, std::wstring sourceName,
                             bool nestedRow)
    : held(std::move(modulation)), nested(nestedRow)
{
    // Stays true for an add row. For a modulation row it is false when there is no model, no
    // globals or no selected source.
    bool hasSelection = true;
    if (held.slot) {
        const auto model = held.slot->getEditorModel();
        const GlobalsEditorModel* globals = model ? model->getGlobals() : nullptr;
        hasSelection = globals && globals->selectedSource.value.owner != ModulationOwner::none;
    }
    // With a source selected, only nested rows reveal the remove button on hover.
    showRemoveOnHover = !hasSelection || nested;
    const uint32_t colour = rowColour();
    setStyles(textStyles::medium);
    // The row stays live while a modulation source is being dragged.
    setStyle<styles::MetaModeFilter<ModulationMetaModePayload>>(true);
    // The amount of the selected source's own modulation stays editable then too.
    bool fromSelected = false;
    // The hasSelection test matters: without a selected source there is nothing to compare the
    // held source with.
    if (held.slot && hasSelection) {
        const auto model = held.slot->getEditorModel();
        const GlobalsEditorModel* globals = model ? model->getGlobals() : nullptr;
        fromSelected = globals && globals->selectedSource.value == held.source;
    }

    auto content = std::make_shared<HListContainer>();
    content->setHorizontalAlignment(Stretch);
    content->setSpacing(3);
    addChild(content);

    indent_ = std::make_shared<UIComponent>();
    // Indent and label widths add up to 70 either way (20 + 50 nested, 10 + 60 otherwise), which
    // keeps the amounts of both kinds of row in one column. Change them together with the label
    // width below.
    indent_->setFixedWidth(nested ? 20 : 10);
    content->addChild(indent_);

    auto main = std::make_shared<UIComponent>();
    content->addChild(main);
    auto inner = std::make_shared<HListContainer>();
    // Swaps the colour's alpha for 0x20, about an eighth: 0xFFAA3300 becomes 0x20AA3300, a faint
    // tint of the colour the text uses.
    inner->setBackgroundColor((colour & 0x00FFFFFFu) | 0x20000000u);
    inner->setCornerRadius(2);
    inner->setPadding(3);
    inner->setSpacing(3);
    inner->setStyle<styles::TextColor>(colour);
    inner->setStyle<styles::ActiveColor>(colour);
    inner->setStyle<styles::ControlBackgroundColor>(0u);
    main->addChild(inner);

    sourceLabel_ = std::make_shared<Label>();
    sourceLabel_->setFixedWidth(nested ? 50 : 60);
    sourceLabel_->setTextAlignment(Label::Left);
    sourceLabel_->setWrapMode(Label::Ellipsis);
    sourceLabel_->setText(sourceName);
    inner->addChild(sourceLabel_);

    if (held.slot) {
        // Points at the slot's amount but shares ownership of the slot, so the parameter cannot
        // outlive the modulation it is a member of.
        amountParameter_ = std::shared_ptr<ParameterBase>(held.slot, &held.slot->amount);
        // Hooked before the value changes and for user edits only, so the check can still rewrite
        // the candidate and other sources pass untouched.
        held.slot->amount.onValueChanging.connect(
            tracker(), [this](ParameterBase& p, ParameterRawData* c) { checkOwnAmountEdit(p, c); },
            ParameterSource::user);
    } else {
        auto placeholder = std::make_shared<Parameter<float, false>>();
        // Belongs to no modulation; it gives the edit box a parameter to bind to, with the range
        // -1 to 1 and the amount a new modulation gets.
        placeholder->setup(L"", addedAmount, std::make_shared<LinearMapper<float>>(-1.0f, 1.0f),
                           std::make_shared<PercentFormatter<float>>(), false, L"", false, 0, 0, false);
        amountParameter_ = placeholder;
    }

    auto amountBox = std::make_shared<UIComponent>();
    // The knob and the edit box both live in this box; its fixed width and clipping keep the row's
    // layout the same when they swap.
    amountBox->setFixedWidth(46);
    amountBox->setClipChildren(true);
    inner->addChild(amountBox);

    // The amount: the modulation's own knob, which lets go of a slot that no longer holds
    // this modulation. An add row shows a disabled placeholder.
    amountKnob_ = std::make_shared<ModulationKnob>();
    amountKnob_->setModulation(held.slot, ModulationKnob::inTargetPopup);
    amountKnob_->setHorizontalAlignment(End);
    amountKnob_->setVerticalAlignment(Center);
    amountKnob_->setStyles(textStyles::medium);
    if (fromSelected)
        amountKnob_->setStyle<styles::MetaModeFilter<ModulationMetaModePayload>>(true);
    if (!held.slot)
        amountKnob_->setEnabled(false);
    // A right click types the amount instead of opening another popup.
    amountKnob_->contextHandler.detach();
    amountKnob_->dragHandler.onDragEnd.connect(tracker(), [this] { onAmountDragEnded.emit(*this); });
    amountBox->addChild(amountKnob_);
    amountClick_.acceptedButtons = {1};
    amountClick_.attach(amountKnob_);
    // The knob's own context handler is detached above, so this is the one reaction the row sets
    // up for a right click.
    amountClick_.onClick.connect(tracker(), [this] {
        focusAmount();
    });

    amountEditBox_ = std::make_shared<ParameterEditBox>();
    amountEditBox_->setStyle<styles::TextColor>(colour);
    amountEditBox_->setHorizontalAlignment(Stretch);
    amountEditBox_->setPassKeys(2);
    amountEditBox_->setParameter(amountParameter_);
    amountEditBox_->setFocusable(true);
    if (fromSelected)
        amountEditBox_->setStyle<styles::MetaModeFilter<ModulationMetaModePayload>>(true);
    amountEditBox_->setVisibility(Hidden);
    amountEditBox_->onEnterKey.connect(tracker(), [this] { onCloseRequested.emit(*this); });
    amountEditBox_->onEscapeKey.connect(tracker(), [this] { onCloseRequested.emit(*this); });
    // Visibility follows the focus and nothing else: gaining it, by whatever route, shows the box,
    // and losing it brings the knob back.
    amountEditBox_->focusEventSlot(FocusEvent::Gained, EventPhase::Bubble)
        .connect(tracker(), [this] { editFocusChanged(true); });
    amountEditBox_->focusEventSlot(FocusEvent::Lost, EventPhase::Bubble)
        .connect(tracker(), [this] { editFocusChanged(false); });
    amountBox->addChild(amountEditBox_);

    if (!held.slot) {
        addOverlay_ = std::make_shared<AddOverlay>();
        addOverlay_->setMargins(0);
        addOverlay_->onClicked.connect(tracker(), [this] { onAddRequested.emit(*this); });
        // Added to main after the row's inner part, with zero margins, so that it covers label and
        // amount and takes the click.
        main->addChild(addOverlay_);
    }

    // Created for add rows too, but left empty there, so hoverChanged checks the slot before
    // fading it.
    removeButtonFade_ = std::make_shared<FadeContainer>();
    removeButtonFade_->setHorizontalAlignment(Stretch);
    removeButtonFade_->setVerticalAlignment(Center);
    content->addChild(removeButtonFade_);
    if (held.slot) {
        removeButton_ = std::make_shared<TextButton>();
        removeButton_->setHorizontalAlignment(Center);
        removeButton_->setIcon(L"icons/cancel.vec");
        removeButton_->setIconWidth(13);
        // Clickable even before the icon is loaded.
        removeButton_->setMinSize(13, 13);
        removeButton_->setStyle<TextButton::IconScale>(1.0f);
        removeButton_->setStyle<styles::DocTag>(L"Remove this modulation.");
        removeButton_->setStyle<styles::MetaModeFilter<ModulationMetaModePayload>>(true);
        removeButton_->clickHandler.onClick.connect(tracker(), [this] { removeClicked(); });
        removeButtonFade_->addChild(removeButton_);
    }
    removeButtonFade_->fadeTo(0, false);

    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(tracker(), [this] { hoverChanged(true); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(tracker(), [this] { hoverChanged(false); });
}

// The knob is handed out as a shared pointer and may outlive the row, so the row's click handler
// lets go of it explicitly.
ModulationRow::~ModulationRow()
{
    amountClick_.detach();
}

void ModulationRow::focusAmount()
{
    // A let-go amount is plain text: nothing to type into.
    if (amountEditBox_ && (!held.slot || held.current()))
        amountEditBox_->focus();
}

void ModulationRow::beginAmountDrag(MouseEvent& press)
{
    amountKnob_->dragHandler.beginDrag(press, true);
}

// Besides swapping the two controls, this sets editing_, which is how checkOwnAmountEdit
// recognises a typed value as the row's own.
void ModulationRow::editFocusChanged(bool gained)
{
    editing_ = gained;
    amountKnob_->setVisibility(gained ? Hidden : Visible);
    amountEditBox_->setVisibility(gained ? Visible : Hidden);
}

// Runs before a user edit of the slot's amount is stored and corrects it by rewriting the
// candidate. The amount may also be edited from elsewhere, and such edits are left as they are.
void ModulationRow::checkOwnAmountEdit(ParameterBase& parameter, ParameterRawData* candidate)
{
    // Only the row's own edits.
    if (!candidate || !(editing_ || amountKnob_->dragHandler.dragging))
        return;
    // The slot holds another modulation by now (or none): leave its amount alone.
    if (!held.current()) {
        *candidate = parameter.getRaw();
        // The candidate now equals the stored value, so the edit changes nothing.
        return;
    }
    // A nested amount set through the row never goes negative.
    if (nested && !(fromRawData<float>(*candidate) >= 0.0f))
        *candidate = toRawData(0.0f);
}

// The nested owner is tested before the audio-rate bit, so a nested target gets the auxiliary
// colour whatever its index holds.
uint32_t ModulationRow::rowColour() const
{
    const ThemePalette& palette = themePalette();
    if (!held.slot || held.target.owner == modulationRowNestedOwner)
        return palette.aux_modulation;
    if (held.target.index & modulationRowAudioRateBit)
        return palette.audio_rate_modulation;
    return palette.modulation;
}

void ModulationRow::hoverChanged(bool entered)
{
    if (!showRemoveOnHover || !held.slot)
        return;
    removeButtonFade_->fadeTo(entered ? 1.0f : 0.0f, false);
}

void ModulationRow::removeClicked()
{
    // The slot may hold another modulation by now: ask only while this one still exists.
    if (!held.find())
        return;
    auto keep = tracker();
    onRemoveRequested.emit(*this);
}

// Looks the modulation up instead of using the stored slot, which may hold a different one after a
// removal. Also returns false, changing nothing, when the modulation has no editor model.
bool ModulationRow::removeModulation()
{
    const auto modulation = held.find();
    if (!modulation)
        return false;
    const auto model = modulation->getEditorModel();
    if (!model)
        return false;
    auto keep = tracker();
    ParameterContextPopupDetail::removeModulationAsOneStep(*model, modulation);
    return true;
}

} // namespace corvid
