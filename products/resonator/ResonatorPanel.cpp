/*
 * Turns a pitch value into editable text and lays out the controls around it. The editor keeps no
 * copy of the pitch: a drag or double-click writes to the parameter, whose change signal calls
 * updateDisplay to rewrite the labels. Pointer moves set two flags, fine and highlighted, which
 * choose what a gesture does and, through commitProperties, which labels are coloured. The panel
 * fills its frame from the editor model, binding each control to one of the model's parameters.
 */
#include "products/resonator/ResonatorPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/NumberText.h"
#include "engine/core/Parameter.h"
#include "engine/platform/Resources.h"
#include "engine/ui/modules/ParameterValueStripe.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/GridContainer.h"
#include "engine/ui/widgets/Label.h"
#include "products/resonator/ResonatorModels.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace corvid::resonator {

namespace {

// The spelling of one pitch class; the accidental is an empty string for natural notes, so its
// label stays in the row without text.
struct NoteName
{
    const wchar_t* letter;
    const wchar_t* accidental;
};
// Indexed by note number modulo 12, so entry 0 must stay C: 69 % 12 = 9 gives A.
constexpr NoteName kNotes[12] = {{L"C", L""}, {L"C", L"#"}, {L"D", L""}, {L"D", L"#"}, {L"E", L""}, {L"F", L""},
                                 {L"F", L"#"}, {L"G", L""}, {L"G", L"#"}, {L"A", L""}, {L"A", L"#"}, {L"B", L""}};

// The width is fixed so that a change of text, such as + to a minus sign, does not shift the
// neighbouring labels.
std::shared_ptr<Label> makePitchLabel(Label::TextAlignment alignment, float width, const StyleCollection& text)
{
    auto label = std::make_shared<Label>();
    label->setMarkup(false);
    label->setTextAlignment(alignment);
    label->setFixedWidth(width);
    label->setStyles(text);
    label->setMargins(0);
    return label;
}

// Ties a timbre value to the icon and help text of the button that selects it.
struct TimbreIcon
{
    int32_t value;
    const wchar_t* resource;
    const wchar_t* help;
};
constexpr TimbreIcon kTimbreIcons[] = {
    {ResonatorConstants::allHarmonics, L"wtre/saw.vec", L"Resonate on all harmonics"},
    {ResonatorConstants::oddHarmonics, L"wtre/square.vec", L"Resonate on odd harmonics"},
};

} // namespace

// ---- FrequencyEditor ----

FrequencyEditor::FrequencyEditor()
    : note_(makePitchLabel(Label::Left, 16, textStyles::huge)),
      accidental_(makePitchLabel(Label::Left, 10, textStyles::large)),
      octave_(makePitchLabel(Label::Left, 24, textStyles::huge)),
      sign_(makePitchLabel(Label::Left, 18, textStyles::huge)),
      cents_(makePitchLabel(Label::Left, 28, textStyles::huge)),
      frequency_(makePitchLabel(Label::Center, 100, textStyles::huge)), box_(std::make_shared<UIComponent>()),
      noteRow_(std::make_shared<HListContainer>()), frequencyRow_(std::make_shared<HListContainer>()),
      stripe_(std::make_shared<ParameterValueStripe>())
{
    setRenderMargin(5);
    accidental_->setText(L"#");
    accidental_->setStyle<styles::TextWeight>(2);

    for (const auto& row : {noteRow_, frequencyRow_}) {
        row->setHorizontalAlignment(Center);
        row->setVerticalAlignment(Center);
        row->setSpacing(0);
    }
    for (const auto& label : {note_, accidental_, octave_, sign_, cents_})
        noteRow_->addChild(label);
    frequencyRow_->addChild(frequency_);
    box_->addChild(noteRow_);
    box_->addChild(frequencyRow_);
    box_->setMarginsHorizontal(0, 0);
    box_->setPadding(6, 0, 5, 0);
    box_->setBackgroundColor(themePalette().control_background);
    addChild(box_);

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
    modulation.attach(self);
    context.attach(self);
    dragHandler.lockCursor = true;
    dragHandler.onDragStart.connect(self, [this](DragHandler&, MouseEvent&) { onDragStart(); });
    dragHandler.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) { onDragMove(e); });
    dragHandler.onDragEnd.connect(self, [this](DragHandler&, MouseEvent&) { onDragEnd(); });
    // The update requested here starts the highlight animation, which update() then keeps running
    // by itself.
    modulation.onHighlightChanged.connect(self, [this](UIComponent&, bool) {
        requestUpdate();
        redraw();
    });
    modulation.onModulatedChanged.connect(self, [this](UIComponent&, bool) { updateColors(); });
}

// Handlers are detached in the reverse order of their attachment, while the labels and rows they
// can reach through callbacks still exist.
FrequencyEditor::~FrequencyEditor()
{
    if (parameter_)
        parameter_->onValueChanged.disconnect(this, &FrequencyEditor::updateDisplay);
    context.detach();
    modulation.detach();
    dragHandler.detach();
}

// Rebinds the editor and its helpers. The old parameter is disconnected before it is replaced, or
// its changes would still reach this editor. Null is accepted: the labels then keep their last
// text, and pitch() reports the default.
void FrequencyEditor::setParameter(const std::shared_ptr<detail::ParameterImpl<float>>& parameter)
{
    if (parameter_)
        parameter_->onValueChanged.disconnect(this, &FrequencyEditor::updateDisplay);
    parameter_ = parameter;
    modulation.setParameter(parameter);
    context.setParameter(parameter, nullptr);
    stripe_->setParameter(parameter);
    if (parameter_) {
        parameter_->onValueChanged.then(tracker(), this, &FrequencyEditor::updateDisplay);
        updateDisplay();
    }
    // The style is cleared when there is no help text, so that the previous parameter's help does
    // not linger.
    if (parameter_ && !parameter_->helpText.str().empty())
        setStyle<styles::DocTag>(parameter_->helpText.str());
    else
        clearStyle<styles::DocTag>();
}

float FrequencyEditor::pitch() const { return parameter_ ? parameter_->value : ResonatorConstants::defaultPitch; }

void FrequencyEditor::updateDisplay()
{
    const float p = pitch();
    // The test uses the exact pitch, not the rounded one: 20.9 shows a frequency although its
    // nearest note is 21. It also keeps n at 21 or more below, so the table index and the octave
    // cannot go negative.
    const bool noteShown = p >= ResonatorConstants::lowestNote;
    noteRow_->setVisibility(noteShown ? Visible : Hidden);
    frequencyRow_->setVisibility(noteShown ? Hidden : Visible);
    if (!noteShown) {
        const float f = pitchToHz(p);
        // The digit count falls as the frequency gains whole digits: 8.18 Hz at pitch 0 passes 2,
        // and 25.96 Hz at pitch 20 passes 1.
        setLabelTextWhenChanged(*frequency_,
                                formatNumber(false, 2 - static_cast<int>(std::floor(std::log10(f))), L"Hz", f));
        return;
    }
    // Halves round up, so 60.5 belongs to note 61 with -50 cents. For 61.55, nearest is 62 and the
    // cents are floor(-45 + 0.5) = -45; 62 % 12 = 2 is D and 62 / 12 - 1 = 4, giving D4−45.
    const float nearest = std::floor(p + 0.5f);
    const int n = static_cast<int>(nearest);
    const int c = static_cast<int>(std::floor(std::fma(p - nearest, 100.0f, 0.5f)));
    // The sign comes from the rounded cents, so a pitch 0.3 cents flat reads +00 and not −00.
    setLabelTextWhenChanged(*sign_, c < 0 ? std::wstring(1, kMinusSign) : L"+");
    setLabelTextWhenChanged(*note_, kNotes[n % 12].letter);
    setLabelTextWhenChanged(*accidental_, kNotes[n % 12].accidental);
    setLabelTextWhenChanged(*octave_, intToWideString(n / 12 - 1));
    // The sign has its own label, so only the magnitude is written, padded to two digits: -5
    // becomes 05.
    std::wstring digits = intToWideString(std::abs(c));
    if (digits.size() < 2)
        digits.insert(0, 2 - digits.size(), L'0');
    setLabelTextWhenChanged(*cents_, digits);
}

// Chooses between coarse and fine by pointer position. The choice is frozen during a drag, so
// crossing the boundary does not change the step size midway.
void FrequencyEditor::onMove(MouseEvent& event)
{
    if (dragHandler.dragging)
        return;
    // The frequency text has no coarse half, so it counts as fine everywhere.
    bool overCents = true;
    if (pitch() >= ResonatorConstants::lowestNote) {
        const Rect row = noteRow_->bounds();
        const Rect sign = sign_->bounds();
        const Rect box = box_->bounds();
        // The boundary is the middle of the sign label. Its bounds are relative to the row, and
        // the row's to the box, so both offsets are added to reach the editor's coordinates.
        overCents = event.localPosition().x > box.left + row.left + 0.5f * (sign.left + sign.right);
    }
    setProperty(fine, overCents);
}

void FrequencyEditor::onEnter()
{
    inside = true;
    setProperty(highlighted, true);
}

// A drag may leave the editor while still in progress; the highlight then stays until onDragEnd
// settles it from inside.
void FrequencyEditor::onLeave()
{
    inside = false;
    if (!dragHandler.dragging)
        setProperty(highlighted, false);
}

void FrequencyEditor::onDoubleClick()
{
    if (!parameter_)
        return;
    const float p = pitch();
    const float nearest = std::floor(p + 0.5f);
    // Rounding applies only when the pitch is more than 0.001 semitones off a note. On the cents,
    // 61.55 therefore goes to 62, and a second double-click finds nothing to round and restores
    // the default.
    setPitch(fine && std::fabs(p - nearest) > 0.001f ? nearest : parameter_->defaultValue);
}

void FrequencyEditor::onDragStart()
{
    if (parameter_)
        parameter_->beginGesture();
}

void FrequencyEditor::onDragMove(MouseEvent& event)
{
    if (!parameter_)
        return;
    // Right and up both raise the pitch. Screen y grows downwards, hence the subtraction: a move
    // of 3 right and 2 up gives 3 - (-2) = 5.
    const float pixels = event.delta().x - event.delta().y;
    const bool modifier = event.isModifierDown(getStyle<styles::FineTuneModifier>());
    const float p = pitch();
    const float change = pitchDrag.change(pixels, fine, modifier, p < ResonatorConstants::lowestNote);
    // The change is added to the parameter's current value, not to the value at the drag's start,
    // so each event must contribute only its own delta.
    if (change != 0.0f)
        setPitch(p + change);
}

void FrequencyEditor::onDragEnd()
{
    setProperty(highlighted, inside);
    // Keep the parameter alive: a listener of the gesture's end may rebind the editor.
    if (const auto parameter = parameter_)
        parameter->endGesture();
}

// Does not test parameter_ or limit the value; callers check for null first.
void FrequencyEditor::setPitch(float value)
{
    parameter_->setRawValue(value, ParameterSource::user);
}

// Colours the label group that a drag would change. The other labels lose their own colour and
// fall back to the one set on the rows, which tells whether the parameter is modulated.
void FrequencyEditor::updateColors()
{
    const uint32_t handle = themePalette().handle;
    Label* fineGroup[] = {sign_.get(), cents_.get(), frequency_.get()};
    Label* coarseGroup[] = {note_.get(), accidental_.get(), octave_.get()};
    for (Label* label : fineGroup) {
        if (highlighted && fine)
            label->setStyle<styles::TextColor>(handle);
        else
            label->clearStyle<styles::TextColor>();
    }
    for (Label* label : coarseGroup) {
        if (highlighted && !fine)
            label->setStyle<styles::TextColor>(handle);
        else
            label->clearStyle<styles::TextColor>();
    }
    const uint32_t rowColour =
        modulation.isTargetModulated() ? themePalette().modulation : getStyle<styles::ActiveColor>();
    noteRow_->setStyle<styles::TextColor>(rowColour);
    frequencyRow_->setStyle<styles::TextColor>(rowColour);
}

// While the highlight pulse is above zero, each pass requests the next one; without that request
// the animation would stop after one step. Once it ends, the layer paint is removed a single time.
void FrequencyEditor::update()
{
    UIComponent::update();
    if (modulation.highlightPulse() > 0.0f) {
        setLayerPaint(modulation.highlightPaint(1.0f));
        requestUpdate();
    } else if (hasLayerPaint()) {
        clearLayerPaint();
    }
}

// Flags are looked up by the address of the property, so fine and highlighted must be changed
// through setProperty for the colours to follow.
void FrequencyEditor::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&fine) || flags.contains(&highlighted) || flags.contains(&typeid(styles::ActiveColor)))
        updateColors();
}

// ---- ResonatorPanel ----

ResonatorPanel::ResonatorPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<ResonatorEditorModel>(controller->getEditorModel()) : nullptr)
{
}

ResonatorPanel::~ResonatorPanel() = default;

// Leaves the frame empty when there is no controller or its editor model is of another type, since
// model_ is null in both cases.
void ResonatorPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    ResonatorEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"The Resonator tiplet adds harmonic resonance to the input signal.");
    UIComponent& content = *frame.contentArea;

    frequencyEditor_ = std::make_shared<FrequencyEditor>();
    frequencyEditor_->setParameter(shareModelMember(model_, model.pitch));
    frequencyEditor_->setMarginTop(6);
    frequencyEditor_->setMarginLeft(6);
    // Leaves room for the timbre bar, which takes 23 plus a margin of 6 at the right edge.
    frequencyEditor_->setMarginRight(30);
    content.addChild(frequencyEditor_);

    // The pointer addresses the timbre member but shares ownership of the whole model, so the
    // model lives as long as the bar holds it.
    timbreBar_ = std::make_shared<TipletButtonBar>(
        ListContainer::Column, std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.timbre),
        ButtonBarCorner::topRight | ButtonBarCorner::bottomRight);
    timbreBar_->setMarginsRightTop(6, 6);
    timbreBar_->setHorizontalAlignment(End);
    timbreBar_->setFixedSize(23, 37);
    const uint32_t iconColour = getStyle<styles::ControlBackgroundColor>();
    for (const TimbreIcon& entry : kTimbreIcons) {
        const auto button = timbreBar_->button(entry.value);
        if (!button)
            continue;
        auto icon = std::make_shared<VectorDrawing>();
        // If the resource is not found, the button is still made and keeps its help text, with an
        // empty drawing.
        if (const Resource* bytes = Resource::get(entry.resource))
            icon->load(bytes->bytes);
        icon->setHorizontalAlignment(Center);
        icon->setVerticalAlignment(Center);
        icon->setColor(iconColour);
        icon->setOverrideColor(true);
        icon->setStrokeWidth(1.01f);
        icon->setOverrideStrokeWidth(true);
        button->addChild(icon);
        button->setStyle<styles::DocTag>(entry.help);
    }
    content.addChild(timbreBar_);

    knobGrid_ = std::make_shared<GridContainer>(1);
    knobGrid_->setMarginsHorizontal(0, 0);
    knobGrid_->setMarginTop(56);
    knobGrid_->setHorizontalAlignment(UIComponent::Center);
    knobGrid_->setColumnCount(3);
    knobGrid_->setSpacing(23, 13);
    // Left-to-right order of the knobs. The loop runs over knobs_, so this list must have at least
    // as many entries, and the column count must match to keep them in one row.
    Parameter<float, false>* knobParameters[] = {&model.decay, &model.intensity, &model.mix};
    for (size_t i = 0; i < knobs_.size(); ++i) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, *knobParameters[i]));
        knob->setSizeVariant(1);
        knobs_[i] = knob;
        knobGrid_->addChild(knob);
    }
    content.addChild(knobGrid_);
}

} // namespace corvid::resonator
