/*
 * Draws the tape stop's speed curve and tape machine and passes edits to the model. Both controls
 * listen to parameter and modulation signals, repaint on a change, and let update() reschedule
 * itself only while something animates. The tape sums "Current Speed" over the animation clock
 * into one phase, from which both reel angles follow. A press changes only the model; the new
 * picture comes back through the model's signals.
 */
#include "products/tapestop/TapeStopWidgets.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "products/tapestop/TapeStopModels.h"

#include <algorithm>
#include <cmath>

namespace corvid::tapestop {

namespace {

// The phase is kept below 6: 1080° of the left reel and 1440° of the right one, whole turns
// of both, so the angles are the same while a float keeps its fine steps for good.
constexpr float kPhaseWrap = 6.0f;

// Without a highlight the plain colour comes back, so the last update after a pulse restores the
// normal background.
uint32_t pulsedBackground(uint32_t base, const ModulationSelectorHandler& handler)
{
    return handler.isTargetHighlighted() ? modulationPulseBackground(base, handler) : base;
}

} // namespace

// ---- Curve ----

Curve::Curve(std::shared_ptr<Parameter<float, false>> parameter) : parameter_(std::move(parameter))
{
    const auto self = tracker();
    if (parameter_)
        parameter_->onValueChanged.connect(self, [this] { redraw(); });
    modulationHandler.attach(self);
    modulationHandler.onModulatedChanged.connect(self, [this](UIComponent&, bool) { redraw(); });
    // A highlight changes the background, which update() sets, so an update is requested here
    // rather than a bare redraw.
    modulationHandler.onHighlightChanged.connect(self, [this](UIComponent&, bool) { requestUpdate(); });
    modulationHandler.setParameter(parameter_);
    dragHandler.attach(self);
    dragHandler.setParameter(parameter_);
    contextHandler.attach(self);
    contextHandler.setParameter(parameter_, nullptr);
    showParameterHelpText(*this, parameter_.get());
}

Curve::~Curve()
{
    // Detached in the destructor's body, while the component and parameter_ are still whole;
    // parameter_ is the first member to be destroyed afterwards.
    modulationHandler.detach();
    contextHandler.detach();
    dragHandler.detach();
}

float Curve::exponent() const
{
    // Falls back in steps: no parameter gives the default exponent, a parameter without a mapper
    // gives its plain value.
    if (!parameter_)
        return TapeStopConstants::defaultCurve;
    const Parameter<float, false>& p = *parameter_;
    if (!p.mapper)
        return p.value;
    // The sum is mapped unclamped, then held inside the range: a modulation beyond either
    // end draws that end.
    const float mapped = p.mapper->fromNormalised(p.normalised + p.modulation);
    // Sorted first because std::clamp needs its lower bound not above the upper one. A NaN would
    // pass through the clamp, so it is replaced by the lower end.
    const float a = static_cast<float>(p.mapper->getMin());
    const float b = static_cast<float>(p.mapper->getMax());
    const float lo = std::min(a, b), hi = std::max(a, b);
    return std::isnan(mapped) ? lo : std::clamp(mapped, lo, hi);
}

// The y axis points down, so y = 1 is full speed. In a 40 × 20 control the span is 38, and halfway
// along, u = 19, exponent 1 gives y = 1 + 18 · 0.5 = 10, while exponent 2 gives 1 + 18 · 0.25 =
// 5.5: a higher exponent stays fast for longer.
Path Curve::speedPath(float w, float h, float p)
{
    Path path;
    // One unit is left free on each side. Zero must not get past the test below, since u / span
    // would be 0 / 0.
    const float span = w - 2;
    // Below two units wide there is no run to draw over.
    if (!(span > 0))
        return path;
    for (int32_t i = 0;; ++i) {
        const float u = 0.5f * static_cast<float>(i);
        if (u > span)
            break;
        const float y = 1 + (h - 2) * std::pow(u / span, p);
        if (i == 0)
            path.moveTo(u + 1, y);
        else
            path.lineTo(u + 1, y);
    }
    return path;
}

void Curve::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const Path path = speedPath(size().width, size().height, exponent());
    if (path.isEmpty())
        return;
    Paint line(modulationHandler.isTargetModulated() ? themePalette().modulation : getStyle<styles::ActiveColor>());
    line.setAntiAlias(true);
    line.setStyle(Paint::Style::Stroke);
    line.setStrokeWidth(1.5f);
    canvas.drawPath(path, line);
}

void Curve::update()
{
    UIComponent::update();
    setBackgroundColor(pulsedBackground(getStyle<styles::ControlBackgroundColor>(), modulationHandler));
    // While highlighted, each update asks for the next one, which keeps the pulse running; it
    // stops by itself once the highlight is gone.
    if (modulationHandler.isTargetHighlighted())
        requestUpdate();
}

void Curve::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (stylesDirty(flags))
        update();
}

// ---- Tape ----

Tape::Tape(std::shared_ptr<TapeStopEditorModel> model) : model_(std::move(model))
{
    setFixedHeight(height);
    const auto self = tracker();
    modulationHandler.attach(self);
    modulationHandler.onModulatedChanged.connect(self, [this](UIComponent&, bool) { redraw(); });
    modulationHandler.onHighlightChanged.connect(self, [this](UIComponent&, bool) { requestUpdate(); });
    // The first stamp has to exist before any advance(), or the first step would count the clock's
    // whole reading as travel.
    lastMillis_ = animationTimeMillis(*this);
    // When the clock is shifted the stamp moves along, so the jump does not turn the reels. A
    // negative shift wraps in the unsigned cast and so subtracts correctly.
    followAnimationClock(*this, [this](int32_t shift) { lastMillis_ += static_cast<uint32_t>(shift); });
    if (model_) {
        modulationHandler.setParameter(shareModelMember(model_, model_->play));
        // The travel up to a change is taken at the speed before it; then one repaint, which
        // shows a standstill's last angle, and the ticks go on while the tape moves.
        model_->currentSpeed.onValueChanged.connect(self, [this](ParameterBase&, ParameterRawData before,
                                                                 ParameterRawData) {
            advance(fromRawData<float>(before));
            redraw();
            requestUpdate();
        });
        // Only the symbol's colour depends on "Play", so one redraw is enough; the reels follow
        // "Current Speed".
        model_->play.onValueChanged.connect(self, [this] { redraw(); });
    }
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onMouseDown(e); });
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    if (model_)
        showParameterHelpText(*this, &model_->play);
}

Tape::~Tape()
{
    modulationHandler.detach();
}

bool Tape::moving() const
{
    return model_ && model_->currentSpeed.value != 0.0f;
}

// Half a second at speed 1 adds 0.5 to the phase, which is 90° on the left reel and 120° on the
// right.
void Tape::advance(float speed)
{
    const uint32_t now = animationTimeMillis(*this);
    // Wrap-safe: a difference of close readings, whatever the counter's wraps in between.
    const int32_t elapsed = static_cast<int32_t>(now - lastMillis_);
    // Stamped before the speed is tested, so time spent at a non-finite speed is dropped instead
    // of being added to the next step.
    lastMillis_ = now;
    if (!std::isfinite(speed))
        return;
    // A phase of 5.9 plus 0.2 wraps to 0.1. std::fmod keeps the sign of its first argument, so a
    // backward step to −0.1 needs the correction below and becomes 5.9.
    phase_ = std::fmod(phase_ + static_cast<float>(elapsed) / 1000.0f * speed, kPhaseWrap);
    if (phase_ < 0)
        phase_ += kPhaseWrap;
}

void Tape::onMouseDown(MouseEvent& event)
{
    if (event.button() != 0 || !model_)
        return;
    // Held here: a listener of the edit may drop the display and its model pointer.
    const std::shared_ptr<TapeStopEditorModel> model = model_;
    Parameter<bool, false>& play = model->play;
    // The gesture encloses the single change, so the toggle is one edit. Any non-zero value counts
    // as playing and goes to 0.
    play.beginGesture();
    play.setRawValue(play.value == 0 ? 1 : 0, ParameterSource::user);
    play.endGesture();
}

void Tape::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    // Brings the phase up to this moment before the angles are read. The travel depends on elapsed
    // time, so extra repaints do not speed up the reels.
    advance(model_ ? model_->currentSpeed.value : 0.0f);
    const float w = size().width;
    const float h = size().height;
    // The reels reach below the display; what lies outside is not ours to draw on.
    canvas.save();
    // The reels are centred at y = 40 with radius 25 and would reach y = 65 in a display 50 high.
    canvas.clipRect(Rect{0, 0, w, h});
    paintReel(canvas, 2, leftReelDegrees());
    paintReel(canvas, w - 2 - reelWidth, rightReelDegrees());
    canvas.restore();

    // Modulation takes precedence over the playing colour, and the playing colour over the plain
    // one.
    uint32_t colour = getStyle<styles::ForegroundColor>();
    if (modulationHandler.isTargetModulated())
        colour = themePalette().modulation;
    else if (model_ && model_->play.value != 0)
        colour = getStyle<styles::ActiveColor>();
    Paint fill(colour);
    fill.setAntiAlias(true);
    fill.setStyle(Paint::Style::Fill);
    const float cx = w / 2, cy = h / 2;
    Path symbol;
    symbol.moveTo(cx - 10, cy - 10).lineTo(cx + 10, cy).lineTo(cx - 10, cy + 10).close();
    canvas.drawPath(symbol, fill);
}

void Tape::paintReel(Canvas& canvas, float x, float degrees) const
{
    const float cx = x + 25, cy = 40;
    const uint32_t encoder = getStyle<styles::EncoderColor>();
    const uint32_t panel = getStyle<styles::PanelBackgroundColor>();
    const auto oval = [cx, cy](float r) { return Rect{cx - r, cy - r, cx + r, cy + r}; };
    Paint fill(encoder);
    fill.setAntiAlias(true);
    fill.setStyle(Paint::Style::Fill);
    canvas.drawOval(oval(25), fill);

    // Three windows, 120° apart. At 0° the first runs along the outer arc from −45° to 45°, then
    // back along the inner arc from 15° to −15°; the opposite sweep directions are what make a
    // closed ring segment.
    for (int32_t i = 0; i < 3; ++i) {
        const float a = degrees + 120.0f * static_cast<float>(i);
        Path window;
        window.arcTo(oval(21), a - 45, 90, true).arcTo(oval(10), a + 15, -30, false).close();
        // Alpha is forced to full, so the encoder disc cannot show through a translucent panel
        // colour.
        fill.setColor(panel | 0xFF000000u);
        canvas.drawPath(window, fill);
        Path tape;
        tape.arcTo(oval(18), a - 45, 90, true).arcTo(oval(10), a + 15, -30, false).close();
        // The wound tape reaches radius 18 of the window's 21 and is drawn half transparent over
        // it, so the window must be painted first.
        fill.setColor((encoder & 0x00FFFFFFu) | 0x80000000u);
        canvas.drawPath(tape, fill);
    }

    fill.setColor(panel);
    canvas.drawOval(oval(5), fill);

    Paint spoke(encoder);
    spoke.setAntiAlias(true);
    spoke.setStyle(Paint::Style::Stroke);
    spoke.setStrokeWidth(2);
    // The arcs take degrees but std::cos and std::sin take radians. Five steps of 1.2566371 make
    // one full turn.
    const float base = degrees * 3.14159265f / 180.0f;
    for (int32_t k = 0; k < 5; ++k) {
        const float t = base + 1.2566371f * static_cast<float>(k);
        const float c = std::cos(t), s = std::sin(t);
        canvas.drawLine(cx + 3 * c, cy + 3 * s, cx + 5 * c, cy + 5 * s, spoke);
    }
}

void Tape::update()
{
    UIComponent::update();
    setBackgroundColor(pulsedBackground(getStyle<styles::PanelBackgroundColor>(), modulationHandler));
    // Still reels and no pulse look the same every tick: nothing to repaint then.
    if (moving() || modulationHandler.isTargetHighlighted()) {
        redraw();
        requestUpdate();
    }
}

void Tape::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // The colours set in update() come from the styles, so a style change has to run it again.
    if (stylesDirty(flags))
        update();
}

} // namespace corvid::tapestop
