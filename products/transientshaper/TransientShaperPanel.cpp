/*
 * Builds the shaper's panel: knobs, the lines leading down from them and a live drawing of the
 * gain shape. The panel finds its editor model through the controller and hands it to the knobs
 * and the view. The view polls that model on each update, compares a snapshot of everything it
 * draws with the one last painted, and redraws only on a difference. Lines and view use the same
 * tick positions, converted between coordinate systems, so that they meet.
 */
#include "products/transientshaper/TransientShaperPanel.h"

#include "engine/control/Controller.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "products/transientshaper/TransientShaperModels.h"

#include <algorithm>
#include <cmath>

namespace corvid::transientshaper {

namespace {

const wchar_t* const shaperDescription =
    L"Transient Shaper adjusts the dynamics of a sound, with a focus on the initial hit; the transient.";
const wchar_t* const shaperKeyInputHelp =
    L"Allow a secondary audio input to control the audio volume of the main signal.";

// Turns NaN and infinities into 0, so that they can't reach the curve's coordinates.
float shaperUnit(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

} // namespace

KnobLines::KnobLines()
{
    setMargins(0);
    setCacheRendering(true);
    // The lines share the content area with the knobs and must not take their mouse events.
    setMouseEnabled(false);
}

KnobLines::~KnobLines() = default;

void KnobLines::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    // The style is looked up first, with opaque white standing in when no text colour is set.
    const uint32_t colour = styles().find<styles::TextColor>() ? getStyle<styles::TextColor>() : 0xFFFFFFFFu;
    Paint stroke(colour);
    stroke.setAntiAlias(true);
    stroke.setStyle(Paint::Style::Stroke);
    stroke.setStrokeWidth(1.1f);
    Path lines;
    lines.moveTo(tickX[0], 55).lineTo(tickX[0], bottom);
    lines.moveTo(tickX[2], 55).lineTo(tickX[2], bottom);
    // The middle line runs level from x = 60 at height 58 before it turns down to its tick.
    lines.moveTo(60, 58).lineTo(tickX[1], 58).lineTo(tickX[1], bottom);
    canvas.drawPath(lines, stroke);
}

TransientShapeView::TransientShapeView(std::shared_ptr<TransientShaperEditorModel> editorModel)
    : model(std::move(editorModel))
{
    setFixedHeight(height);
    setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    setMouseEnabled(false);
    if (model) {
        // Each pointer addresses a member but shares ownership of the whole model, so the model
        // lives as long as the handler holds it. The order attack, pump, sustain matches the
        // regions from left to right.
        handlers[0].setParameter(std::shared_ptr<ParameterBase>(model, &model->attack));
        handlers[1].setParameter(std::shared_ptr<ParameterBase>(model, &model->pump));
        handlers[2].setParameter(std::shared_ptr<ParameterBase>(model, &model->sustain));
    }
    // Starts the polling; from here on update requests its own successor.
    requestUpdate();
}

TransientShapeView::~TransientShapeView() = default;

std::array<float, 3> TransientShapeView::tickPositions() const
{
    // The ticks are fixed in the content area, which is the view's parent.
    std::array<float, 3> ticks{};
    const auto content = parent();
    for (size_t i = 0; i < ticks.size(); ++i) {
        const Point atContent{KnobLines::tickX[i], 0};
        // Going through window coordinates takes the view's placement in the content area into
        // account. Without a parent the view's own position is subtracted instead.
        ticks[i] = content ? windowToLocal(content->localToWindow(atContent)).x : atContent.x - position().x;
    }
    return ticks;
}

std::array<float, 2> TransientShapeView::regionBorders(float width)
{
    // Whole-unit borders: a width of 240 gives 64 (from 64.8) and 132.
    return {std::floor(width * 0.27f), std::floor(width * 0.55f)};
}

std::array<float, 3> TransientShapeView::envelopeHeights(float a, float p, float s, float h)
{
    // y grows downwards. Attack and sustain run from h − 6 at 0 up to 6 at 1, pump from h / 2 down
    // to h − 8. Neutral settings (a = 0.5, p = 0, s = 0.5) all give h / 2, a level line.
    return {(h - 6) + a * (12 - h), h / 2 + p * (h / 2 - 8), (h - 6) + s * (12 - h)};
}

std::array<float, 5> TransientShapeView::gradientPositions(float width)
{
    const auto [b1, b2] = regionBorders(width);
    // Fractions of the 120-unit line on which paint lays the gradient: b1 / 240 is the middle of
    // the first region, (b1 / 2) / 120. A width of 240 gives 0, 0.267, 0.817, 2 and 1 before
    // clamping.
    std::array<float, 5> positions{0, b1 / 240, ((b1 + b2) / 2) / 120, width / 120, 1};
    float previous = 0;
    for (float& position : positions) {
        // Each stop is held between its predecessor and 1, so the list never descends; the 2 above
        // becomes 1. A position that isn't finite counts as 1.
        position = std::clamp(std::isfinite(position) ? position : 1.0f, previous, 1.0f);
        previous = position;
    }
    positions.back() = 1;
    return positions;
}

int TransientShapeView::outputAlpha(float value)
{
    // Positive infinity is fully opaque; NaN fails the comparison and gives 0, as negative
    // infinity does.
    if (!std::isfinite(value))
        return value > 0 ? 255 : 0;
    // 0.5 gives 128, and 1 gives 256, which is clamped to 255.
    return static_cast<int>(std::clamp(std::trunc(value * 256.0f), 0.0f, 255.0f));
}

TransientShapeView::Inputs TransientShapeView::currentInputs() const
{
    // Whatever paint draws from has to be gathered here, because update notices no other change.
    Inputs in;
    in.w = size().width;
    in.h = size().height;
    in.ticks = tickPositions();
    in.colour = getStyle<styles::ActiveColor>();
    in.highlight = themePalette().modulation;
    for (int i = 0; i < 3; ++i)
        in.modulated[i] = handlers[i].isTargetModulated();
    if (model) {
        in.a = shaperUnit(model->attack.getModulatedNormalised());
        in.p = shaperUnit(model->pump.getModulatedNormalised());
        in.s = shaperUnit(model->sustain.getModulatedNormalised());
        in.aT = outputAlpha(model->transientOutput.getNormalised());
        in.aP = outputAlpha(model->pumpOutput.getNormalised());
        in.aS = outputAlpha(model->sustainOutput.getNormalised());
    }
    return in;
}

void TransientShapeView::update()
{
    UIComponent::update();
    // Polled on every tick: parameters, modulation offsets and outputs raise no event here.
    if (currentInputs() != painted) {
        ++redraws;
        redraw();
    }
    // Asked for again on each pass, changed or not; without it the polling would stop.
    requestUpdate();
}

void TransientShapeView::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const Inputs in = currentInputs();
    // Remembers what is being drawn, so that the next update compares against it.
    painted = in;
    const float w = in.w, h = in.h;
    const auto [b1, b2] = regionBorders(w);

    // Region brackets with their ticks.
    const float regions[3][2] = {{3, b1 - 3}, {b1 + 3, b2 - 3}, {b2 + 3, w - 3}};
    // Drawn even without a model. A region whose parameter is modulated takes the highlight colour
    // for its bracket and tick.
    for (int i = 0; i < 3; ++i) {
        const float xa = regions[i][0], xb = regions[i][1], t = in.ticks[i];
        Path bracket;
        bracket.moveTo(xa, 4).lineTo(xa, 2).lineTo(xb, 2).lineTo(xb, 4);
        bracket.moveTo(t, 0).lineTo(t, 2);
        bracket.moveTo(xa, h - 4).lineTo(xa, h - 2).lineTo(xb, h - 2).lineTo(xb, h - 4);
        Paint stroke(in.modulated[i] ? in.highlight : in.colour);
        stroke.setAntiAlias(true);
        stroke.setStyle(Paint::Style::Stroke);
        stroke.setStrokeWidth(1.1f);
        canvas.drawPath(bracket, stroke);
    }
    if (!model)
        return;

    const auto [yA, yP, yS] = envelopeHeights(in.a, in.p, in.s, h);
    Path envelope;
    envelope.moveTo(3, h - 4);
    // A short rise from the lower left corner to the attack height at x = 7.
    envelope.quadTo(3, (h - 4) + (yA - (h - 4)) / 2, 7, yA);
    // The control points on both sides of the pump point lie at yP, so the two curves join there
    // with a level tangent and no corner.
    envelope.cubicTo(b1 / 2, (yA + yP) / 2, 0.8f * b1, yP, (b1 + b2) / 2, yP);
    envelope.cubicTo(b2 + 0.1f * (w - b2), yP, b2 + 0.3f * (w - b2), yS, w - 3, yS);

    // The colour's own alpha is cleared so that each stop can put its output level into the top
    // eight bits.
    const uint32_t rgb = in.colour & 0x00FFFFFFu;
    auto withAlpha = [rgb](int alpha) { return rgb | (static_cast<uint32_t>(alpha) << 24); };
    const auto positions = gradientPositions(w);
    Paint glow(0x10000000u); // the fill: the gradient at 16/255
    // The outer levels are listed twice, which keeps the alpha constant up to the middle of the
    // first region and between the last two stops; in between it blends through the pump level.
    glow.setGradient(Gradient::makeLinear(
        {0, 0}, {120, 0}, {withAlpha(in.aT), withAlpha(in.aT), withAlpha(in.aP), withAlpha(in.aS), withAlpha(in.aS)},
        {positions.begin(), positions.end()}));
    canvas.drawRect(Rect::makeXYWH(0, 0, w, h), glow);

    // The same gradient, now at full strength, becomes a wide stroke that lights up along the
    // curve with the outputs.
    glow.setAlpha(255);
    glow.setStyle(Paint::Style::Stroke);
    glow.setAntiAlias(true);
    glow.setStrokeWidth(4);
    glow.setStrokeJoin(Paint::Join::Round);
    canvas.drawPath(envelope, glow);

    // The thin curve goes on last in the plain colour, so the shape stays visible when all outputs
    // are 0.
    Paint curve(in.colour);
    curve.setAntiAlias(true);
    curve.setStyle(Paint::Style::Stroke);
    curve.setStrokeWidth(1.5f);
    curve.setStrokeJoin(Paint::Join::Round);
    canvas.drawPath(envelope, curve);
}

TransientShaperPanel::TransientShaperPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<TransientShaperEditorModel>(controller->getEditorModel()) : nullptr)
{
}

TransientShaperPanel::~TransientShaperPanel() = default;

void TransientShaperPanel::populateContent(UITiplet& frame)
{
    const std::wstring name = model_ ? model_->getDescriptor().product.getName() : std::wstring(L"Transient Shaper");
    frame.createHeader(name, shaperDescription);
    if (!model_)
        return;
    UIComponent& contentArea = *frame.contentArea;
    // The origin is the normalised value of the neutral setting: 0.5 for the −1 to 1 range of
    // Attack and Sustain, 0 for Pump.
    const auto makeKnob = [&](Parameter<float, false>& parameter, float origin) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setSizeVariant(1);
        knob->setParameter(shareModelMember(model_, parameter));
        knob->setOrigin(origin);
        return knob;
    };

    knobLines_ = std::make_shared<KnobLines>();
    // Added before the knobs and the view, which keeps the lines first in the child order.
    contentArea.addChild(knobLines_);

    attackKnob_ = makeKnob(model_->attack, 0.5f);
    attackKnob_->setMarginsLeftTop(20, 5);
    contentArea.addChild(attackKnob_);
    sustainKnob_ = makeKnob(model_->sustain, 0.5f);
    sustainKnob_->setMarginsRightTop(20, 5);
    contentArea.addChild(sustainKnob_);
    pumpKnob_ = makeKnob(model_->pump, 0);
    pumpKnob_->setMarginTop(25);
    pumpKnob_->setHorizontalAlignment(Center);
    contentArea.addChild(pumpKnob_);

    shapeView_ = std::make_shared<TransientShapeView>(model_);
    shapeView_->setMarginTop(75);
    shapeView_->setMarginsHorizontal(5, 5);
    contentArea.addChild(shapeView_);

    speedRow_ = std::make_shared<HListContainer>();
    speedRow_->setSpacing(5);
    speedRow_->setMarginTop(120);
    speedRow_->setHorizontalAlignment(Center);
    speedKnob_ = makeKnob(model_->speed, 0);
    // The row has its own label beside the knob, filled from the parameter's name.
    speedKnob_->setShowLabel(false);
    speedRow_->addChild(speedKnob_);
    speedLabel_ = std::make_shared<Label>();
    speedLabel_->setText(model_->speed.name.str());
    speedLabel_->setVerticalAlignment(Center);
    speedLabel_->setMouseEnabled(false);
    speedRow_->addChild(speedLabel_);
    clipButton_ = std::make_shared<TipletToggleButton>();
    clipButton_->setParameter(std::shared_ptr<Parameter<bool, false>>(model_, &model_->clip));
    clipButton_->setVerticalAlignment(Center);
    clipButton_->setMarginLeft(15);
    speedRow_->addChild(clipButton_);
    contentArea.addChild(speedRow_);

    inputSelector_ = frame.addInputSelector(model_->getSidechainSelector(0), 155);
    // The selector may be null, so the help text is set only when there is one.
    if (inputSelector_)
        inputSelector_->setStyle<styles::DocTag>(shaperKeyInputHelp);
}

} // namespace corvid::transientshaper
