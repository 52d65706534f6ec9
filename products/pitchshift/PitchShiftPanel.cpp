/*
 * Builds the pitch shifter's panel and its large pitch readout, which is edited by dragging. The
 * readout splits one parameter into sign, semitones and cents; the pointer's side of the decimal
 * point chooses coarse or fine editing, and that choice steers the drag, the double click and the
 * lit digits. Edits go to the parameter, whose change signal then refreshes the text, so the
 * labels are not written by the pointer handlers. The panel binds its controls to members of the
 * editor model and enables the jitter knob according to the chosen algorithm.
 */
#include "products/pitchshift/PitchShiftPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/NumberText.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/platform/TextUtils.h"
#include "engine/ui/modules/ParameterValueStripe.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/TipletParameterDropDown.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/GridContainer.h"
#include "engine/ui/widgets/Label.h"
#include "products/pitchshift/PitchShiftModels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace corvid::pitchshift {

namespace {

constexpr uint32_t kValueRowColour = 0xff6a9deau;

// Fixed widths keep the sign, the point and the digits in place while the value changes, for
// example from 9.99 to 10.00.
std::shared_ptr<Label> makeDigitLabel(Label::TextAlignment alignment, float width)
{
    auto label = std::make_shared<Label>();
    label->setMarkup(false);
    label->setTextAlignment(alignment);
    label->setFixedWidth(width);
    label->setStyles(textStyles::huge);
    label->setMargins(0);
    return label;
}

std::shared_ptr<Label> makeRowLabel(const wchar_t* text)
{
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setVerticalAlignment(UIComponent::Center);
    return label;
}

} // namespace

// ---- PitchEditor ----

PitchEditor::PitchEditor()
    : sign_(makeDigitLabel(Label::Left, 14)), semitones_(makeDigitLabel(Label::Right, 28)),
      point_(makeDigitLabel(Label::Center, 11)), cents_(makeDigitLabel(Label::Left, 28)),
      row_(std::make_shared<HListContainer>()), wrapper_(std::make_shared<UIComponent>()),
      stripe_(std::make_shared<ParameterValueStripe>())
{
    setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    point_->setText(L".");

    row_->setSpacing(0);
    row_->setHorizontalAlignment(Center);
    row_->setVerticalAlignment(Center);
    // The order of this list is the order on screen. Right-aligned semitones and left-aligned
    // cents meet at the point between them.
    for (const auto& label : {sign_, semitones_, point_, cents_})
        row_->addChild(label);
    // This is set on the row as a whole; updateColors later sets colours on the individual labels.
    row_->setStyle<styles::TextColor>(kValueRowColour);

    wrapper_->setMarginsHorizontal(0, 0);
    wrapper_->setPadding(6, 0, 5, 0);
    wrapper_->addChild(row_);
    addChild(wrapper_);

    // Along the top edge: the children of a plain component do not stack.
    stripe_->setMarginTop(0);
    stripe_->setMarginsHorizontal(0, 0);
    addChild(stripe_);

    // The editor answers every pointer event itself.
    setMouseChildren(false);
    const auto self = tracker();
    mouseEventSlot(MouseEvent::DoubleClick, EventPhase::Bubble).connect(self, [this](MouseEvent&) { onDoubleClick(); });
    mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onMove(e); });
    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(self, [this](MouseEvent&) { onEnter(); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(self, [this](MouseEvent&) { onLeave(); });

    dragHandler.attach(self);
    dragHandler.lockCursor = true;
    dragHandler.onDragStart.connect(self, [this](DragHandler&, MouseEvent&) { onDragStart(); });
    dragHandler.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) { onDragMove(e); });
    dragHandler.onDragEnd.connect(self, [this](DragHandler&, MouseEvent&) { onDragEnd(); });
    context.attach(self);
    modulation.attach(self);
    modulation.onModulatedChanged.connect(self, [this](UIComponent&, bool) { updateColors(); });
    modulation.onHighlightChanged.connect(self, [this](UIComponent&, bool) {
        requestUpdate();
        redraw();
    });
}

// The value signal is disconnected first so that it cannot call into a half-destroyed editor. The
// helpers are then detached in the reverse order of their attachment.
PitchEditor::~PitchEditor()
{
    if (parameter_)
        parameter_->onValueChanged.disconnect(this, &PitchEditor::updateText);
    modulation.detach();
    context.detach();
    dragHandler.detach();
}

// Moves the editor to another parameter, or to none. The old connection has to go before the
// pointer is replaced, or the former parameter would keep triggering updateText. With null the
// helpers are unbound and the help tag is cleared, but the labels keep their last text because
// updateText is not called.
void PitchEditor::setParameter(const std::shared_ptr<detail::ParameterImpl<float>>& parameter)
{
    if (parameter_)
        parameter_->onValueChanged.disconnect(this, &PitchEditor::updateText);
    parameter_ = parameter;
    modulation.setParameter(parameter);
    stripe_->setParameter(parameter);
    context.setParameter(parameter, nullptr);
    if (parameter_) {
        parameter_->onValueChanged.then(tracker(), this, &PitchEditor::updateText);
        updateText();
    }
    if (parameter_ && !parameter_->helpText.str().empty())
        setStyle<styles::DocTag>(parameter_->helpText.str());
    else
        clearStyle<styles::DocTag>();
}

// Splits the value into labels by way of whole cents: 7.256 becomes 726 and shows "+", "7" and
// "26", while -0.05 becomes -5 and shows a minus, "0" and "05". The sign comes from the rounded
// number, so -0.004 counts as zero and shows the plus-minus sign.
void PitchEditor::updateText()
{
    if (!parameter_)
        return;
    // Whole cents, halves rounded up. The parameter keeps its value in range; the clamp only
    // keeps a stray value from overflowing the conversion.
    const float scaled = std::floor(std::fma(parameter_->value, 100.0f, 0.5f));
    // NaN is caught separately because clamp would hand it through, and converting it to int is
    // undefined.
    const int a = std::isnan(scaled) ? 0 : static_cast<int>(std::clamp(scaled, -1.0e6f, 1.0e6f));
    setLabelTextWhenChanged(*sign_, a < 0 ? std::wstring(1, kMinusSign) : a == 0 ? L"\u00B1" : L"+");
    setLabelTextWhenChanged(*semitones_, intToWideString(std::abs(a) / 100));
    std::wstring cents = intToWideString(std::abs(a) % 100);
    if (cents.size() < 2)
        cents.insert(0, 2 - cents.size(), L'0');
    setLabelTextWhenChanged(*cents_, cents);
}

// Chooses fine editing when the pointer is right of the point's middle. During a drag the choice
// is frozen, so crossing the point does not switch from semitones to cents halfway.
void PitchEditor::onMove(MouseEvent& event)
{
    if (dragHandler.dragging)
        return;
    const Rect point = point_->bounds();
    // The bounds are nested, so the offsets of wrapper and row are added to reach the editor's
    // coordinates. With a wrapper at 0, a row at 32 and a point from 42 to 53, the middle lies at
    // 79.5.
    const float centre = wrapper_->bounds().left + row_->bounds().left + 0.5f * (point.left + point.right);
    setProperty(fine, event.localPosition().x > centre);
}

void PitchEditor::onEnter()
{
    inside = true;
    setProperty(highlighted, true);
}

// A drag may leave the editor's area and stays highlighted until it ends; onDragEnd then settles
// the highlight from the inside flag recorded here.
void PitchEditor::onLeave()
{
    inside = false;
    if (!dragHandler.dragging)
        setProperty(highlighted, false);
}

// On the cents side the first double click only drops the cents: 3.40 becomes 3. With no cents
// left beyond a tolerance of 0.001, or on the semitone side, the parameter returns to its default.
void PitchEditor::onDoubleClick()
{
    if (!parameter_)
        return;
    // The local copy keeps the parameter alive through the call, even if a listener of the change
    // rebinds the editor.
    const auto parameter = parameter_;
    const float value = parameter->value;
    const float rounded = std::floor(value + 0.5f);
    const bool dropCents = fine && std::fabs(value - rounded) > 0.001f;
    parameter->setRawValue(dropCents ? rounded : parameter->defaultValue, ParameterSource::user);
}

// Opens the gesture that onDragEnd closes, so the changes made by one drag lie between a matching
// begin and end.
void PitchEditor::onDragStart()
{
    if (parameter_)
        parameter_->beginGesture();
}

void PitchEditor::onDragMove(MouseEvent& event)
{
    if (!parameter_)
        return;
    const auto parameter = parameter_;
    // Both axes count: x adds and y subtracts, so a movement of 3 in x and -2 in y gives 5.
    const float pixels = event.delta().x - event.delta().y;
    const bool modifier = event.isModifierDown(getStyle<styles::FineTuneModifier>());
    const float step = pitchDrag.change(pixels, fine, modifier, false);
    // A zero step is skipped, so the parameter is not written when nothing changes.
    if (step != 0.0f)
        parameter->setRawValue(parameter->value + step, ParameterSource::user);
}

void PitchEditor::onDragEnd()
{
    setProperty(highlighted, inside);
    // Held: a listener of the gesture's end may rebind the editor.
    if (const auto parameter = parameter_)
        parameter->endGesture();
}

// Lights the digits that a drag would change: sign and semitones for coarse, cents for fine. The
// point keeps the base colour, which tells whether the parameter is modulated.
void PitchEditor::updateColors()
{
    const uint32_t base = modulation.isTargetModulated() || modulation.isAudioRateTargetModulated()
                              ? themePalette().modulation
                              : getStyle<styles::ActiveColor>();
    const uint32_t highlight = themePalette().handle;
    const bool coarseLit = highlighted && !fine;
    const bool fineLit = highlighted && fine;
    sign_->setStyle<styles::TextColor>(coarseLit ? highlight : base);
    semitones_->setStyle<styles::TextColor>(coarseLit ? highlight : base);
    point_->setStyle<styles::TextColor>(base);
    cents_->setStyle<styles::TextColor>(fineLit ? highlight : base);
}

// Keeps itself running while a modulation source or target is highlighted by requesting another
// update on each pass. Once the highlight ends, the next pass clears the layer paint and requests
// nothing more, so the repetition stops.
void PitchEditor::update()
{
    UIComponent::update();
    if (modulation.isSourceHighlighted() || modulation.isTargetHighlighted()) {
        setLayerPaint(modulation.highlightPaint(1.0f));
        requestUpdate();
    } else if (hasLayerPaint()) {
        clearLayerPaint();
    }
}

// The flags are looked up by the address of the property, so fine and highlighted have to be
// changed through setProperty for the colours to follow.
void PitchEditor::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&fine) || flags.contains(&highlighted))
        updateColors();
}

// ---- PitchShiftPanel ----

PitchShiftPanel::PitchShiftPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<PitchShiftEditorModel>(controller->getEditorModel()) : nullptr)
{
}

PitchShiftPanel::~PitchShiftPanel() = default;

// Builds the content from top to bottom: pitch editor, knobs, algorithm row, latency row. Without
// a model, because there is no controller or its model is of another type, the frame stays empty.
void PitchShiftPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    PitchShiftEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Pitch Shifter will adjust the pitch of the input signal up or down.");

    column_ = std::make_shared<VListContainer>();
    column_->setSpacing(10);
    column_->setPaddingBottom(10);
    column_->setHorizontalAlignment(Stretch);

    pitchEditor_ = std::make_shared<PitchEditor>();
    pitchEditor_->setParameter(shareModelMember(model_, model.pitch));
    pitchEditor_->setHorizontalAlignment(Center);
    pitchEditor_->setMarginTop(6);
    pitchEditor_->setFixedWidth(145);
    column_->addChild(pitchEditor_);

    knobGrid_ = std::make_shared<GridContainer>(1);
    knobGrid_->setMarginsHorizontal(0, 0);
    knobGrid_->setSpacing(23, 13);
    knobGrid_->setColumnCount(3);
    knobGrid_->setHorizontalAlignment(Center);
    // The knobs fill the grid in the order of the calls, so jitter, grain size and mix take the
    // three columns of one row.
    const auto makeKnob = [&](Parameter<float, false>& parameter) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setSizeVariant(1);
        knob->setParameter(shareModelMember(model_, parameter));
        knobGrid_->addChild(knob);
        return knob;
    };
    jitterKnob_ = makeKnob(model.jitter);
    grainSizeKnob_ = makeKnob(model.grainSize);
    mixKnob_ = makeKnob(model.mix);
    column_->addChild(knobGrid_);

    algorithmRow_ = std::make_shared<UIComponent>();
    algorithmRow_->setMarginsHorizontal(10, 10);
    algorithmLabel_ = makeRowLabel(L"Correlate");
    algorithmRow_->addChild(algorithmLabel_);
    algorithmPicker_ = std::make_shared<TipletListPicker>();
    algorithmPicker_->setHorizontalAlignment(End);
    algorithmPicker_->setShowTitle(false);
    // Correlated (1) first, as "ON".
    algorithmPicker_->setReversed(true);
    algorithmPicker_->setOrientation(0);
    algorithmPicker_->setFixedSize(70, 14);
    // Replaces the model's "Grains" and "Correlated" texts in this picker only, since the row's
    // label already names the choice.
    algorithmPicker_->setFormatterOverride(std::make_shared<BoolFormatter>(toLower(L"ON"), toLower(L"OFF")));
    // This shared pointer points at the member but shares ownership of the whole model, so the
    // model lives as long as the picker holds its parameter. The latency drop-down below is bound
    // in the same way.
    algorithmPicker_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.algorithm));
    algorithmRow_->addChild(algorithmPicker_);
    column_->addChild(algorithmRow_);

    latencyRow_ = std::make_shared<UIComponent>();
    latencyRow_->setMarginsHorizontal(10, 10);
    latencyLabel_ = makeRowLabel(L"Compensation");
    latencyRow_->addChild(latencyLabel_);
    latencyDropDown_ = std::make_shared<TipletParameterDropDown>();
    latencyDropDown_->setHorizontalAlignment(End);
    latencyDropDown_->setShowTitle(false);
    latencyDropDown_->setFixedSize(50, 14);
    latencyDropDown_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.latency));
    latencyRow_->addChild(latencyDropDown_);
    column_->addChild(latencyRow_);

    frame.contentArea->addChild(column_);

    // The signal reports later changes only, so the handler is also called once by hand to give
    // the jitter knob its starting state.
    model.algorithm.onValueChanged.then(tracker(), this, &PitchShiftPanel::onAlgorithmChanged);
    onAlgorithmChanged();
}

// Jitter can be edited only while the algorithm is Grains. Only the knob is switched; the jitter
// value stays as it is and is still there when Grains is chosen again.
void PitchShiftPanel::onAlgorithmChanged()
{
    // The knob redraws itself only when the flag changes.
    if (model_ && jitterKnob_)
        jitterKnob_->setEnabled(model_->algorithm.value == PitchShiftConstants::grains);
}

} // namespace corvid::pitchshift
