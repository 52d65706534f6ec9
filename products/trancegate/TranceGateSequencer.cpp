#include "products/trancegate/TranceGateSequencer.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <algorithm>
#include <cmath>

namespace corvid::trancegate {

namespace {

using C = TranceGateConstants;

int32_t lengthOf(const TranceGatePatternEditorModel& pattern)
{
    return std::clamp(pattern.length.value, C::minLength, C::stepCount);
}

} // namespace

Sequencer::Sequencer()
{
    setMouseEnabled(true);
    setFixedSize(viewSize, viewSize);
    dragHandler_.acceptedButtons.clear(); // drags start from a press on the ring only
    dragHandler_.attach(tracker());
    dragHandler_.onDrag.connect(tracker(), [this](DragHandler&, MouseEvent& e) { dragTo(e.localPosition()); });
    dragHandler_.onDragEnd.connect(tracker(), [this](DragHandler&, MouseEvent&) { endDrag(); });
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(tracker(), [this](MouseEvent& e) {
        if (!press(e.localPosition(), e.button()))
            return;
        dragHandler_.beginDrag(e, true);
        e.stopPropagation();
    });
}

Sequencer::~Sequencer()
{
    endGestures();
    dragHandler_.detach();
}

void Sequencer::setPositionParameter(std::shared_ptr<Parameter<int32_t, false>> position)
{
    if (position == position_)
        return;
    position_ = std::move(position);
    invalidate(&position_);
    redraw();
}

void Sequencer::setPattern(std::shared_ptr<TranceGatePatternEditorModel> pattern)
{
    if (pattern == pattern_)
        return;
    // Left open, the old pattern's gestures would hold their undo group open for good.
    endGestures();
    pattern_ = std::move(pattern);
    invalidate(&pattern_);
    redraw();
}

int32_t Sequencer::stepAt(Point local) const
{
    if (!pattern_)
        return 0;
    const int32_t n = lengthOf(*pattern_);
    const float w = size().width > 0.0f ? size().width : viewSize;
    const float h = size().height > 0.0f ? size().height : viewSize;
    const float a = std::atan2(local.x - w * 0.5f, h * 0.5f - local.y);
    const float steps = static_cast<float>(n);
    return static_cast<int32_t>(steps * a * 0.15915494f + steps) % n;
}

void Sequencer::setStep(TranceGatePatternEditorModel& pattern, int32_t step, bool on)
{
    pattern.steps[step].on.setRawValue(on ? 1 : 0, ParameterSource::user);
    pattern.steps[step].tie.setRawValue(0, ParameterSource::user);
}

bool Sequencer::press(Point local, int32_t button)
{
    if (button != 0 || !pattern_ || !position_)
        return false;
    const float w = size().width > 0.0f ? size().width : viewSize;
    const float h = size().height > 0.0f ? size().height : viewSize;
    const float dx = local.x - w * 0.5f;
    const float dy = local.y - h * 0.5f;
    const float d2 = dx * dx + dy * dy;
    if (!(d2 > hitInner * hitInner && d2 < hitOuter * hitOuter))
        return false;
    TranceGatePatternEditorModel& pattern = *pattern_;
    const int32_t n = lengthOf(pattern);
    const int32_t index = stepAt(local);
    lastStep_ = index;
    dragValue_ = pattern.steps[index].on.value == 0;
    endGestures();
    gesturePattern_ = pattern_;
    // All 64 steps, also those beyond the length: the gestures open and close together.
    for (TranceGateStepEditorModel& step : pattern.steps) {
        step.on.beginGesture();
        step.tie.beginGesture();
    }
    setStep(pattern, index, dragValue_);
    pattern.steps[(n + index - 1) % n].tie.setRawValue(0, ParameterSource::user);
    return true;
}

void Sequencer::dragTo(Point local)
{
    // A drag whose pattern was switched away edits nothing more.
    if (!gesturePattern_ || gesturePattern_ != pattern_)
        return;
    TranceGatePatternEditorModel& pattern = *pattern_;
    const int32_t n = lengthOf(pattern);
    const int32_t index = stepAt(local);
    if (dragValue_ && index == (lastStep_ + 1) % n)
        pattern.steps[lastStep_].tie.setRawValue(1, ParameterSource::user);
    lastStep_ = index;
    setStep(pattern, index, dragValue_);
}

void Sequencer::endDrag() { endGestures(); }

void Sequencer::endGestures()
{
    const std::shared_ptr<TranceGatePatternEditorModel> pattern = std::move(gesturePattern_);
    gesturePattern_.reset();
    if (!pattern)
        return;
    for (TranceGateStepEditorModel& step : pattern->steps) {
        step.on.endGesture();
        step.tie.endGesture();
    }
}

void Sequencer::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&position_) || flags.contains(&pattern_))
        rebind();
    repaint();
}

void Sequencer::rebind()
{
    for (auto& [parameter, owner] : subscriptions_)
        parameter->onValueChanged.disconnect(bindingToken_);
    subscriptions_.clear();
    const auto listen = [this](ParameterBase& parameter, std::shared_ptr<void> owner) {
        parameter.onValueChanged.connect(bindingToken_, [this] { redraw(); });
        subscriptions_.emplace_back(&parameter, std::move(owner));
    };
    if (position_)
        listen(*position_, position_);
    if (pattern_) {
        subscriptions_.reserve(1 + 1 + 2 * C::stepCount);
        listen(pattern_->length, pattern_);
        for (TranceGateStepEditorModel& step : pattern_->steps) {
            listen(step.on, pattern_);
            listen(step.tie, pattern_);
        }
    }
}

void Sequencer::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    if (!pattern_ || !position_)
        return;
    const TranceGatePatternEditorModel& pattern = *pattern_;
    const uint32_t background = getStyle<styles::PanelBackgroundColor>();
    Paint fill(background);
    fill.setStyle(Paint::Style::Fill);
    fill.setAntiAlias(true);
    const float w = size().width;
    const float h = size().height;
    const float cx = w * 0.5f;
    const float cy = h * 0.5f;
    canvas.drawCircle(cx, cy, w * 0.5f, fill);

    // The steps between two cuts are one shape, and the shapes of a colour one path: a ring of
    // separate segments with cut lines drawn over them costs the back end's rasterizer a pass
    // over several hundred short edges at 64 steps. A cut is a gap as wide as a cut line (1.01)
    // centred on the boundary of two steps, so a shape's ends are lines half that width from
    // the boundary, parallel to it. The ring is drawn from 53.5 to 71.5, the playing step to
    // 73.5.
    const int32_t count = lengthOf(pattern);
    const int32_t playing = position_->value;
    const auto on = [&](int32_t i) { return pattern.steps[i % count].on.value != 0; };
    const auto cutAfter = [&](int32_t i) { return pattern.steps[i % count].tie.value == 0 || on(i) != on(i + 1); };
    const auto outerOf = [&](int32_t i) { return i % count == playing ? playingOuter : ringOuter; };
    const auto oval = [&](float r) { return Rect{cx - r, cy - r, cx + r, cy + r}; };
    // Degrees in the drawing layer's convention (clockwise from three o'clock).
    const float span = 360.0f / static_cast<float>(count);
    const auto boundary = [&](int32_t i) { return static_cast<float>(i) * span + 270.0f; };
    Path paths[2]; // off, on

    int32_t first = 0; // the step before the first cut
    while (first < count && !cutAfter(first))
        ++first;
    if (first == count) {
        // No cut anywhere: one whole ring, its outline clockwise and its hole anticlockwise.
        Path& path = paths[on(0) ? 1 : 0];
        const int32_t from = playing >= 0 && playing < count ? playing : 0;
        path.arcTo(oval(outerOf(from)), boundary(from), span, true);
        path.arcTo(oval(ringOuter), boundary(from + 1), 360.0f - span, false);
        path.close();
        path.arcTo(oval(ringInner), boundary(from), -360.0f, true);
        path.close();
    } else {
        const auto gap = [](float r) { return std::asin(0.505f / r) * 57.29578f; };
        for (int32_t done = 0; done < count;) {
            // The shape from the step after one cut to the step before the next.
            const int32_t begin = first + 1;
            int32_t last = begin;
            while (!cutAfter(last))
                ++last;
            Path& path = paths[on(begin) ? 1 : 0];
            for (int32_t i = begin; i <= last;) {
                // The outer edge, one arc for the steps of one radius.
                const float r = outerOf(i);
                int32_t j = i + 1;
                while (j <= last && outerOf(j) == r)
                    ++j;
                const float from = i == begin ? boundary(begin) + gap(r) : boundary(i);
                const float to = j > last ? boundary(last + 1) - gap(r) : boundary(j);
                path.arcTo(oval(r), from, to - from, i == begin);
                i = j;
            }
            const float innerFrom = boundary(last + 1) - gap(ringInner);
            path.arcTo(oval(ringInner), innerFrom, boundary(begin) + gap(ringInner) - innerFrom, false);
            path.close();
            done += last + 1 - begin;
            first = last;
        }
    }
    fill.setColor(getStyle<styles::EncoderColor>());
    canvas.drawPath(paths[0], fill);
    fill.setColor(getStyle<styles::ActiveColor>());
    canvas.drawPath(paths[1], fill);
}

} // namespace corvid::trancegate
