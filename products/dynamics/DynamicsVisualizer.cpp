/*
 * Draws the level transfer curve and turns pointer movement over it into parameter changes.
 * Hovering picks target_ through targetAt(), and applyTarget() brings the cursor, help text,
 * context parameters and label colours in line with it. The drag callbacks then act on the
 * parameters of that target, which stays fixed while the drag runs. Changes come back through the
 * onValueChanged connections made in the constructor, which redraw the graph and refresh labels
 * and overlays. The plotted curve follows modulated values, while guide lines, handles and hit
 * testing follow the unmodulated ones.
 */
#include "products/dynamics/DynamicsVisualizer.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/Label.h"
#include "products/dynamics/DynamicsModels.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace corvid::dynamics {

namespace {

constexpr float visualizerLog2Of10Over20 = 0.1660964f; // dB to a power of two
// Keeps the logarithm in curveY() finite. It lies about 116 dB down, so a point held here is
// plotted at 1.64 times the height, below the bottom edge.
constexpr float visualizerAmplitudeFloor = 1.5258789e-6f;
constexpr float visualizerCurveStep = 0.53691274f; // 80 dB over 149 steps

const wchar_t* const visualizerLowThresholdHelp =
    L"Click and drag to adjust threshold for upwards compression or expansion.";
const wchar_t* const visualizerHighThresholdHelp = L"Click and drag to adjust threshold for downwards compression.";
const wchar_t* const visualizerBothThresholdsHelp = L"Click and drag to move both thresholds.";
const wchar_t* const visualizerLowRatioHelp = L"Click and drag to adjust ratio for upwards compression or expansion.";
const wchar_t* const visualizerHighRatioHelp = L"Click and drag to adjust ratio for downwards compression.";

// A ramp with a rounded corner: 0 up to -k, v from k on, and a parabola between that meets both
// ends (at v = k it gives 4k * k / 4k = k). With k = 6 and v = 0 the result is 1.5. A width of 0
// gives a hard corner and never reaches the division.
float visualizerSoftRamp(float v, float k)
{
    if (v <= -k)
        return 0;
    if (v >= k)
        return v;
    return (v + k) * (v + k) / (4 * k);
}

// Modulation is applied to the normalised position, so the mapper has to turn the result back into
// the parameter's own unit. Without a mapper the unmodulated value is returned.
float visualizerModulatedRaw(const Parameter<float, false>& p)
{
    return p.mapper ? p.mapper->fromNormalised(p.getModulatedNormalised()) : p.value;
}


Paint visualizerStroke(uint32_t colour, float width)
{
    Paint p(colour);
    p.setAntiAlias(true);
    p.setStyle(Paint::Style::Stroke);
    p.setStrokeWidth(width);
    return p;
}

Paint visualizerFill(uint32_t colour)
{
    Paint p(colour);
    p.setAntiAlias(true);
    return p;
}

} // namespace

// Ratios are slopes in dB out per dB in, so 1 gives a factor of 0 and leaves that side unchanged.
// The high factor is the slope's difference from 1; the low one has the opposite sign because its
// ramp grows as the level falls. Each knee narrows as its ratio rises.
CurveShape CurveShape::make(float lowThreshold, float lowRatio, float highThreshold, float highRatio, float knee)
{
    return {1 - lowRatio, highRatio - 1, knee / (lowRatio + 1), knee / (highRatio + 1), lowThreshold, highThreshold};
}

// Each ramp is the distance past its threshold. With a high threshold of -20, a high ratio of
// 0.25, no knee and the low side neutral, level 0 gives 0 - 0.75 * 20 = -15 dB.
float CurveShape::outputLevel(float level) const
{
    return level + lowFactor * visualizerSoftRamp(lowThreshold - level, lowKneeWidth)
           + highFactor * visualizerSoftRamp(level - highThreshold, highKneeWidth);
}

// Mix blends linear amplitudes, not dB values, so both levels are converted to amplitude first and
// the sum is converted back for plotting.
float Visualizer::curveY(const CurveShape& shape, float mix, float level, float height)
{
    const float dry = std::exp2(level * visualizerLog2Of10Over20);
    const float wet = std::exp2(shape.outputLevel(level) * visualizerLog2Of10Over20);
    float mixed = dry + mix * (wet - dry);
    // The negated comparison also sends NaN to the floor, along with zero and negative sums, so
    // the logarithm gets a positive number.
    if (!(mixed >= visualizerAmplitudeFloor))
        mixed = visualizerAmplitudeFloor;
    // Same scale as levelY(): 20 * log10 times 0.0125 is 0.25 * log10. An unchanged -25 dB level
    // lands at half the height.
    return height * (0.1875f - 0.25f * std::log10(mixed));
}

// Straight-line version of the curve with hard corners, ignoring knee and mix. The thresholds sit
// on the diagonal, where output equals input; the outer points are the outputs at -65 and 15 dB,
// the left and right edges.
std::array<Point, 6> Visualizer::guidePoints(const CurveShape& s, float width, float height)
{
    const Point p1{levelX(s.lowThreshold, width), levelY(s.lowThreshold, height)};
    const Point p2{levelX(s.highThreshold, width), levelY(s.highThreshold, height)};
    const float oStart = -65 + s.lowFactor * std::max(s.lowThreshold + 65, 0.0f)
                         + s.highFactor * std::max(-65 - s.highThreshold, 0.0f);
    Point p0{0, levelY(oStart, height)};
    // An end below the graph slides along its segment to the bottom edge. With a low threshold of
    // -40 and ratio 2 the start is -90 dB, at 1.3125 of the height; t is 0.3125 / 0.625 = 0.5, so
    // the point moves to 0.15625 of the width. The inequality test keeps the division defined.
    if (p0.y > height && p0.y != p1.y) {
        const float t = (height - p1.y) / (p0.y - p1.y);
        p0 = {p1.x + t * (p0.x - p1.x), height};
    }
    const float oEnd = 15 + s.lowFactor * std::max(s.lowThreshold - 15, 0.0f)
                       + s.highFactor * std::max(15 - s.highThreshold, 0.0f);
    Point p3{width, levelY(oEnd, height)};
    // The same clipping at the top edge, for an end that would rise above 15 dB.
    if (p3.y < 0 && p3.y != p2.y) {
        const float t = -p2.y / (p3.y - p2.y);
        p3 = {p2.x + t * (p3.x - p2.x), 0};
    }
    // Handles sit 3 units in from the ends, which equals the radius paint() draws them with. When
    // both points coincide there is no direction to follow, and the end itself is used.
    auto towards = [](Point from, Point to) {
        const float dx = to.x - from.x, dy = to.y - from.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0))
            return from;
        return Point{from.x + 3 * dx / length, from.y + 3 * dy / length};
    };
    return {p0, p1, p2, p3, towards(p0, p1), towards(p3, p2)};
}

Visualizer::Visualizer(std::shared_ptr<DynamicsEditorModel> model) : model_(std::move(model))
{
    dragHandler_.acceptedButtons = {0};
    clickHandler_.acceptedButtons = {0};
    auto self = tracker();

    if (model_) {
        for (Parameter<float, false>* p : {&model_->lowThreshold, &model_->highThreshold, &model_->lowRatio,
                                           &model_->highRatio, &model_->inGain, &model_->outGain, &model_->knee,
                                           &model_->mix, &model_->inVu, &model_->gain})
            p->onValueChanged.connect(self, [this] { redraw(); });
        // The overlays and ratio labels follow the set values, so changes coming from modulation
        // alone are masked out for them. The plain redraw above still receives those.
        const int32_t notModulation = ~ParameterSource::modulation;
        model_->lowThreshold.onValueChanged.connect(self, [this] { placeThresholdOverlays(); }, notModulation);
        model_->highThreshold.onValueChanged.connect(self, [this] { placeThresholdOverlays(); }, notModulation);
        model_->lowRatio.onValueChanged.connect(self, [this] { updateLowRatioLabel(); }, notModulation);
        model_->highRatio.onValueChanged.connect(self, [this] { updateHighRatioLabel(); }, notModulation);
    }

    setStyles(textStyles::small);
    lowRatioLabel_ = std::make_shared<Label>();
    lowRatioLabel_->setMarginsLeftTop(2, 1);
    lowRatioLabel_->setMouseEnabled(false);
    addChild(lowRatioLabel_);
    highRatioLabel_ = std::make_shared<Label>();
    highRatioLabel_->setMarginsRightBottom(2, 1);
    highRatioLabel_->setMouseEnabled(false);
    addChild(highRatioLabel_);

    setBackgroundColor(themePalette().panel_background);
    // The graph takes the mouse itself and its children do not, so hovering a ratio label still
    // reaches targetAt().
    setMouseEnabled(true);
    setMouseChildren(false);

    dragHandler_.attach(self);
    dragHandler_.onDragStart.connect(self, [this](DragHandler&, MouseEvent& e) { onDragStart(e); });
    dragHandler_.onDragEnd.connect(self, [this](DragHandler&, MouseEvent& e) { onDragEnd(e); });
    dragHandler_.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) { onDrag(e); });
    clickHandler_.attach(self);
    clickHandler_.onDoubleClick.connect(self, [this] { onDoubleClick(); });
    mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { updateHoverTarget(e); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(self, [this] { onMouseLeave(); });

    if (model_) {
        struct Binding
        {
            Parameter<float, false>* parameter;
            float anchorX, anchorY, offsetX;
            bool ratio;
        };
        // The order is fixed: updateRatioLabelColors() reads handlers 0 and 1 as the low and high
        // ratio, and update() scans by index.
        const Binding bindings[] = {{&model_->lowRatio, 0, 0.5f, 2, true},
                                    {&model_->highRatio, 1, 0.5f, -14, true},
                                    {&model_->lowThreshold, 1.0f / 3, 1, 0, false},
                                    {&model_->highThreshold, 2.0f / 3, 1, 0, false}};
        for (size_t i = 0; i < std::size(bindings); ++i) {
            const Binding& b = bindings[i];
            auto& handler = modulationHandlers_[i];
            handler.onHighlightChanged.connect(self, [this] { onHighlightChanged(); });
            if (b.ratio)
                handler.onModulatedChanged.connect(self, [this] { updateRatioLabelColors(); });
            handler.setParameter(shareModelMember(model_, *b.parameter));
            handler.setAnchor(b.anchorX, b.anchorY);
            if (b.ratio) {
                handler.setOffset(b.offsetX, 0);
                handler.setVertical(true);
            }
            handler.attach(self);
        }
    }
    contextHandler_.attach(self);
    lowThresholdOverlay_.attach(self);
    highThresholdOverlay_.attach(self);
    if (model_) {
        lowThresholdOverlay_.setParameter(shareModelMember(model_, model_->lowThreshold));
        highThresholdOverlay_.setParameter(shareModelMember(model_, model_->highThreshold));
    }

    // Brings the view into its initial state. This comes last because applyTarget() colours both
    // labels and reads the modulation handlers, which must exist and be bound by then.
    applyTarget();
    updateLowRatioLabel();
    updateHighRatioLabel();
    placeThresholdOverlays();
}

Visualizer::~Visualizer()
{
    // A drag still running closes its gestures.
    contextHandler_.detach();
    for (auto& handler : modulationHandlers_)
        handler.detach();
    // target_ cannot change while dragging is set, so the gestures ended here belong to the same
    // parameters onDragStart() began them on.
    if (dragHandler_.dragging)
        forTargetParameters([](ParameterBase& p) { p.endGesture(); });
    dragHandler_.detach();
    clickHandler_.detach();
}

// The shape as set by the user, used for the guide lines and for hit testing, so the handles hold
// still while modulation moves the curve. Without a model the zero shape gives output equal to
// input.
CurveShape Visualizer::rawShape() const
{
    if (!model_)
        return {};
    return CurveShape::make(model_->lowThreshold.value, model_->lowRatio.value, model_->highThreshold.value,
                            model_->highRatio.value, model_->knee.value);
}

CurveShape Visualizer::modulatedShape() const
{
    if (!model_)
        return {};
    return CurveShape::make(visualizerModulatedRaw(model_->lowThreshold), visualizerModulatedRaw(model_->lowRatio),
                            visualizerModulatedRaw(model_->highThreshold), visualizerModulatedRaw(model_->highRatio),
                            visualizerModulatedRaw(model_->knee));
}

float Visualizer::modulatedMix() const { return model_ ? visualizerModulatedRaw(model_->mix) : 1.0f; }

// Moves x to the centre of a device pixel, so at scale 1 a line one unit wide fills a single
// column instead of blurring over two. At scale 2, 10.2 becomes (20 + 0.5) / 2 = 10.25.
float Visualizer::snap(float x) const
{
    const float s = pixelScale();
    return (std::round(s * x) + 0.5f) / s;
}

void Visualizer::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    if (!model_)
        return;
    const float w = size().width, h = size().height;
    const ThemePalette& theme = themePalette();
    const CurveShape shape = modulatedShape();
    const float mix = modulatedMix();
    // The detector level is marked twice: on the diagonal as input, and at yOut as output. yOut
    // uses the same modulated shape and mix as the curve, so that marker rides on the curve.
    const float inLevel = model_->inVu.value;
    const float xIn = levelX(inLevel, w), yIn = levelY(inLevel, h);
    const float yOut = curveY(shape, mix, inLevel, h);

    // The input area under the detector level.
    Path area;
    area.moveTo(0, h).lineTo(xIn, yIn).lineTo(xIn, h).close();
    Paint areaPaint;
    areaPaint.setAntiAlias(true);
    areaPaint.setGradient(Gradient::makeLinear({0, 1.2f * h}, {0, 0}, {theme.panel_background, theme.main_background}));
    canvas.drawPath(area, areaPaint);

    const Paint guide = visualizerStroke(theme.main_background, 1);
    canvas.drawLine(0, h, w, 0, guide);
    canvas.drawLine(xIn, yIn, xIn, yOut, guide);
    canvas.drawCircle(xIn, yIn, 3, visualizerFill(theme.panel_background));
    canvas.drawCircle(xIn, yIn, 3, guide);

    Path curve;
    // The levels run from -65 dB at the left edge to 15 dB at the right. The first point takes x =
    // 0 directly, free of rounding in levelX().
    for (int i = 0; i < curvePoints; ++i) {
        const float level = -65 + float(i) * visualizerCurveStep;
        const float y = curveY(shape, mix, level, h);
        if (i == 0)
            curve.moveTo(0, y);
        else
            curve.lineTo(levelX(level, w), y);
    }
    canvas.drawPath(curve, visualizerStroke(theme.active, 1.1f));

    const float lowRaw = model_->lowThreshold.value, highRaw = model_->highThreshold.value;
    if (target_ == DragTarget::BothThresholds) {
        Paint band(theme.handle);
        band.setAlpha(16);
        canvas.drawRect(Rect{levelX(lowRaw, w), 0, levelX(highRaw, w), h}, band);
    }
    const bool both = target_ == DragTarget::BothThresholds;
    const bool lowLit = target_ == DragTarget::LowThreshold || both;
    const bool highLit = target_ == DragTarget::HighThreshold || both;
    const float lowMod = visualizerModulatedRaw(model_->lowThreshold);
    const float highMod = visualizerModulatedRaw(model_->highThreshold);
    // The threshold painted last ends up on top. That is the high one when it is the target, and
    // the low one otherwise.
    if (target_ == DragTarget::HighThreshold) {
        paintThreshold(canvas, true, lowLit, lowRaw, lowMod);
        paintThreshold(canvas, false, highLit, highRaw, highMod);
    } else {
        paintThreshold(canvas, false, highLit, highRaw, highMod);
        paintThreshold(canvas, true, lowLit, lowRaw, lowMod);
    }

    // The same points as in targetAt(), so the handles are drawn where they can be grabbed.
    const auto points = guidePoints(rawShape(), w, h);
    Path outline;
    outline.moveTo(points[0].x, points[0].y).lineTo(points[1].x, points[1].y).lineTo(points[2].x, points[2].y)
        .lineTo(points[3].x, points[3].y);
    const Paint handleStroke = visualizerStroke(theme.handle, 1.1f);
    canvas.drawPath(outline, handleStroke);
    for (int i = 0; i < 2; ++i) {
        const Point p = points[size_t(4 + i)];
        const bool lit = target_ == (i == 0 ? DragTarget::LowRatio : DragTarget::HighRatio);
        canvas.drawCircle(p.x, p.y, 3, visualizerFill(lit ? theme.handle : theme.panel_background));
        canvas.drawCircle(p.x, p.y, 3, handleStroke);
    }
    canvas.drawCircle(xIn, yOut, 3, visualizerFill(theme.handle));
}

void Visualizer::paintThreshold(Canvas& canvas, bool low, bool highlighted, float raw, float modulated) const
{
    const float w = size().width, h = size().height;
    const uint32_t colour = highlighted ? getStyle<styles::HandleColor>() : getStyle<styles::ForegroundColor>();
    const float xr = snap(levelX(raw, w));
    // Drawn before the set value's line so that line stays on top. The mask replaces the
    // modulation colour's alpha with 0x80, about half opaque.
    if (modulated != raw) {
        const float xm = snap(levelX(modulated, w));
        canvas.drawLine(xm, 1, xm, h - 1, visualizerStroke((themePalette().modulation & 0x00FFFFFFu) | 0x80000000u, 1));
    }
    canvas.drawLine(xr, 1, xr, h - 1, visualizerStroke(colour, 1));
    // The flags point away from each other, low to the left and high to the right, so they stay
    // apart when the thresholds meet.
    const float side = low ? -1.0f : 1.0f;
    Path flag;
    flag.moveTo(xr + side * 1.5f, 1).lineTo(xr + side * 7, 1).lineTo(xr + side * 1.5f, 6.5f).close();
    canvas.drawPath(flag, visualizerFill(colour));
}

// The ratio handles win over everything else. Elsewhere only the horizontal position counts, which
// splits the graph into five zones from left to right: low ratio, low threshold, both, high
// threshold, high ratio.
Visualizer::DragTarget Visualizer::targetAt(Point p) const
{
    const float w = size().width, h = size().height;
    if (!model_ || p.x < 0 || p.y < 0 || p.x >= w || p.y >= h)
        return DragTarget::None;
    const auto points = guidePoints(rawShape(), w, h);
    auto near = [&p](Point handle) {
        const float dx = p.x - handle.x, dy = p.y - handle.y;
        // Within 7 units of the centre, a wider reach than the drawn radius of 3.
        return dx * dx + dy * dy < 49;
    };
    if (near(points[4]))
        return DragTarget::LowRatio;
    if (near(points[5]))
        return DragTarget::HighRatio;
    // Inverse of levelX(): the middle of the graph gives 40 - 65 = -25 dB.
    const float d = p.x * 80 / w - 65;
    const float low = model_->lowThreshold.value, high = model_->highThreshold.value;
    float lo = low + 2.5f, hi = high - 2.5f;
    // Thresholds at -40 and -20 give a middle zone from -37.5 to -22.5, with 5 dB for each
    // threshold outside it. Closer than 10 dB apart, the middle zone keeps a width of 5 dB so it
    // can still be hit: -30 and -26 give -30.5 to -25.5. At exactly 10 dB both forms agree.
    if (!(high - low >= 10)) {
        const float mid = (low + high) / 2;
        lo = mid - 2.5f;
        hi = mid + 2.5f;
    }
    if (d < lo - 5)
        return DragTarget::LowRatio;
    if (d > hi + 5)
        return DragTarget::HighRatio;
    if (d < lo)
        return DragTarget::LowThreshold;
    if (d > hi)
        return DragTarget::HighThreshold;
    return DragTarget::BothThresholds;
}

void Visualizer::updateHoverTarget(MouseEvent& event)
{
    // Holding the target during a drag keeps the gesture on the parameters it began with, wherever
    // the pointer goes.
    if (dragHandler_.dragging)
        return;
    const DragTarget next = targetAt(windowToLocal(event.position()));
    if (next != target_) {
        target_ = next;
        applyTarget();
    }
}

// Must run after each change of target_. The cases for real targets dereference model_, which
// holds because targetAt() returns None without a model.
void Visualizer::applyTarget()
{
    int32_t kind = -1;
    const wchar_t* help = nullptr;
    std::vector<std::shared_ptr<ParameterBase>> parameters;
    switch (target_) {
    case DragTarget::None:
        break;
    case DragTarget::LowThreshold:
        kind = cursorResizeLeftRight;
        help = visualizerLowThresholdHelp;
        parameters = {shareModelMember(model_, model_->lowThreshold)};
        break;
    case DragTarget::HighThreshold:
        kind = cursorResizeLeftRight;
        help = visualizerHighThresholdHelp;
        parameters = {shareModelMember(model_, model_->highThreshold)};
        break;
    case DragTarget::BothThresholds:
        kind = cursorOpenHand;
        help = visualizerBothThresholdsHelp;
        parameters = {shareModelMember(model_, model_->lowThreshold), shareModelMember(model_, model_->highThreshold)};
        break;
    case DragTarget::LowRatio:
        kind = cursorWindowResize;
        help = visualizerLowRatioHelp;
        parameters = {shareModelMember(model_, model_->lowRatio)};
        break;
    case DragTarget::HighRatio:
        kind = cursorResizeUpDown;
        help = visualizerHighRatioHelp;
        parameters = {shareModelMember(model_, model_->highRatio)};
        break;
    }
    cursorKind_ = kind;
    if (kind < 0)
        clearStyle<styles::MouseCursor>();
    else
        setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(static_cast<SystemMouseCursor>(kind)));
    // With no target the handler is left with the parameters of the last one.
    if (target_ != DragTarget::None)
        contextHandler_.setParameters(parameters);
    if (!help)
        clearStyle<styles::DocTag>();
    else if (!styles().find<styles::DocTag>() || getStyle<styles::DocTag>() != help)
        setStyle<styles::DocTag>(help);
    updateRatioLabelColors();
    redraw();
}

// Start, end and destructor all pass through here, so each beginGesture() meets an endGesture() on
// the same parameter as long as target_ is unchanged between them.
void Visualizer::forTargetParameters(void (*action)(ParameterBase&))
{
    if (!model_)
        return;
    switch (target_) {
    case DragTarget::LowThreshold:
        action(model_->lowThreshold);
        break;
    case DragTarget::HighThreshold:
        action(model_->highThreshold);
        break;
    case DragTarget::BothThresholds:
        action(model_->lowThreshold);
        action(model_->highThreshold);
        break;
    case DragTarget::LowRatio:
        action(model_->lowRatio);
        break;
    case DragTarget::HighRatio:
        action(model_->highRatio);
        break;
    case DragTarget::None:
        break;
    }
}

void Visualizer::onDragStart(MouseEvent& event)
{
    if (!model_)
        return;
    lastPointer_ = windowToLocal(event.position());
    // The drag adds up its movement here rather than reading the parameters back on each step.
    lowAccumulator_ = model_->lowThreshold.value;
    highAccumulator_ = model_->highThreshold.value;
    forTargetParameters([](ParameterBase& p) { p.beginGesture(); });
    // Placement depends on target_ as well as on the values, and hovering may have changed the
    // target since the overlays were last placed.
    if (target_ == DragTarget::LowThreshold || target_ == DragTarget::HighThreshold
        || target_ == DragTarget::BothThresholds)
        placeThresholdOverlays();
}

void Visualizer::onDrag(MouseEvent& event)
{
    if (!model_)
        return;
    const Point p = windowToLocal(event.position());
    const float dx = p.x - lastPointer_.x, dy = p.y - lastPointer_.y;
    lastPointer_ = p;
    const bool fine = event.isModifierDown(getStyle<styles::FineTuneModifier>());
    // The graph spans 80 dB, so on a width of 400 a move of 10 is 2 dB, or 0.2 dB with the fine
    // modifier. Since movement is taken per event, pressing the modifier midway affects only what
    // follows.
    const float step = dx * 80 / size().width * (fine ? 0.1f : 1.0f);
    constexpr int32_t user = ParameterSource::user;
    switch (target_) {
    case DragTarget::LowThreshold:
        lowAccumulator_ += step;
        model_->lowThreshold.setRawValue(lowAccumulator_, user);
        break;
    case DragTarget::HighThreshold:
        highAccumulator_ += step;
        model_->highThreshold.setRawValue(highAccumulator_, user);
        break;
    // Both thresholds move by the same step and keep their distance. At a limit the pair stops as
    // one: with a minimum of -60, accumulators of -65 and -45 are set as -60 and -40. The
    // accumulators run on past the limit, so the pointer has to come back by the overshoot before
    // the pair moves again.
    case DragTarget::BothThresholds: {
        lowAccumulator_ += step;
        highAccumulator_ += step;
        const float span = highAccumulator_ - lowAccumulator_;
        float low = lowAccumulator_, high = highAccumulator_;
        const float minimum = float(model_->lowThreshold.mapper->getMin());
        const float maximum = float(model_->highThreshold.mapper->getMax());
        if (low < minimum) {
            low = minimum;
            high = minimum + span;
        }
        if (high > maximum) {
            high = maximum;
            low = maximum - span;
        }
        model_->lowThreshold.setRawValue(low, user);
        model_->highThreshold.setRawValue(high, user);
        break;
    }
    case DragTarget::LowRatio:
        // Dragging right or down lowers the position, and opposite dx and dy cancel. A diagonal
        // pull of length 10 changes it by 0.005 * 14.14 = 0.0707.
        model_->lowRatio.setNormalised(model_->lowRatio.getNormalised() - (fine ? 0.0005f : 0.005f) * (dx + dy), user);
        break;
    case DragTarget::HighRatio:
        // Only vertical movement counts, and down raises the position. The factor is 0.005 times
        // the square root of 2, so a vertical pull of 10 gives the same 0.0707 as a diagonal one
        // on the low ratio.
        model_->highRatio.setNormalised(
            model_->highRatio.getNormalised() + (fine ? 0.00070710678f : 0.0070710676f) * dy, user);
        break;
    case DragTarget::None:
        break;
    }
}

void Visualizer::onDragEnd(MouseEvent& event)
{
    // The gestures have to close before the hover update, which can switch target_ to other
    // parameters.
    forTargetParameters([](ParameterBase& p) { p.endGesture(); });
    updateHoverTarget(event);
}

// Only the ratios reset; a double click on a threshold zone does nothing.
void Visualizer::onDoubleClick()
{
    if (!model_)
        return;
    if (target_ == DragTarget::LowRatio)
        model_->lowRatio.resetToDefault(ParameterSource::user);
    else if (target_ == DragTarget::HighRatio)
        model_->highRatio.resetToDefault(ParameterSource::user);
}

void Visualizer::onMouseLeave()
{
    // A drag may leave the graph and keep its target. onDragEnd() looks again, and targetAt()
    // gives None for a point outside.
    if (dragHandler_.dragging || target_ == DragTarget::None)
        return;
    target_ = DragTarget::None;
    applyTarget();
}

void Visualizer::placeThresholdOverlays()
{
    if (!model_)
        return;
    const float w = size().width, h = size().height;
    float xl = levelX(model_->lowThreshold.value, w);
    float xh = levelX(model_->highThreshold.value, w);
    // When both are dragged, overlays closer than 43 are spread around their midpoint g. On a
    // width of 400, anchors 100 and 110 become 83.5 and 126.5. Near the left edge they stop at 21
    // and 64; near the right, g = 370 gives 382 and 339, as the left one shifts by the same
    // overshoot.
    if (target_ == DragTarget::BothThresholds && xh - xl < 43) {
        const float g = (xl + xh) / 2;
        const float hx = g - 21.5f >= 21 ? g + 21.5f : 64.0f;
        const float r = w - 18;
        xh = std::min(hx, r);
        xl = std::max(g - 21.5f, 21.0f);
        if (hx > r)
            xl -= hx - r;
    }
    lowThresholdOverlay_.setAnchor(xl, h + 1);
    highThresholdOverlay_.setAnchor(xh, h + 1);
}

void Visualizer::updateLowRatioLabel()
{
    if (model_)
        showRatioText(*lowRatioLabel_, model_->lowRatio);
}

void Visualizer::updateHighRatioLabel()
{
    if (model_)
        showRatioText(*highRatioLabel_, model_->highRatio);
}

void Visualizer::showRatioText(Label& label, const ParameterBase& ratio)
{
    const std::wstring text = ratio.getText();
    if (text != label.text()) {
        label.setText(text);
        label.redraw();
    }
}

void Visualizer::updateRatioLabelColors()
{
    const ThemePalette& theme = themePalette();
    // Being the target takes precedence over being modulated, and the plain active colour is the
    // fallback.
    auto colour = [&](DragTarget own, const ModulationSelectorHandler& handler) {
        if (target_ == own)
            return theme.handle;
        return handler.isTargetModulated() ? theme.modulation : theme.active;
    };
    auto apply = [](Label& label, uint32_t value) {
        if (!label.styles().find<styles::TextColor>() || label.getStyle<styles::TextColor>() != value) {
            label.setStyle<styles::TextColor>(value);
            label.redraw();
        }
    };
    apply(*lowRatioLabel_, colour(DragTarget::LowRatio, modulationHandlers_[0]));
    apply(*highRatioLabel_, colour(DragTarget::HighRatio, modulationHandlers_[1]));
}

void Visualizer::onHighlightChanged()
{
    // Starts the cycle in update(), which then keeps itself going while a highlight lasts.
    requestUpdate();
    redraw();
}

void Visualizer::update()
{
    UIComponent::update();
    // Thresholds are looked at before ratios, and the first handler with a highlight supplies the
    // paint for the whole graph. Asking for another update repeats this until no colour is left,
    // and then the layer paint is removed.
    for (size_t i : {size_t(2), size_t(3), size_t(0), size_t(1)}) {
        const auto& handler = modulationHandlers_[i];
        if (handler.highlightColor() != 0) {
            setLayerPaint(handler.highlightPaint(1));
            requestUpdate();
            return;
        }
    }
    if (hasLayerPaint())
        clearLayerPaint();
}

} // namespace corvid::dynamics
