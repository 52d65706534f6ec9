/*
 * Shows two split frequencies as handles on a logarithmic axis and writes the user's changes to
 * their parameters. Pointer moves decide hovered_, and presses, double-clicks and right clicks act
 * on that handle without testing the position again. A left press sets dragged_ and opens a
 * gesture, each drag step moves dragPosition_ and turns it back into a frequency, and the drag's
 * end closes the gesture. Separately, update() tints the parent while a modulation highlight is
 * lit.
 */
#include "products/quickeq/EqSplit.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <algorithm>
#include <cmath>

namespace corvid::quickeq {

namespace {

// A missing parameter reads as 1, whose logarithm is 0, so positionOf still gets a finite number.
float eqSplitRaw(const Parameter<float, false>* p)
{
    return p ? p->value : 1.0f;
}

// What the processor runs with: the position plus its modulation, within the range.
float eqSplitModulated(const Parameter<float, false>& p)
{
    // Without a mapper the plain value stands in and modulation is left out.
    return p.mapper ? p.mapper->fromNormalised(p.getModulatedNormalised()) : p.value;
}

bool eqSplitModulationShown(const ModulationSelectorHandler& h)
{
    return h.isTargetModulated() || h.isAudioRateTargetModulated();
}

} // namespace

EqSplit::EqSplit()
{
    setMouseEnabled(true);
    setMouseChildren(false);
    setClipChildren(true);
    auto row = std::make_shared<HListContainer>();
    row->setMargins(0, 0, 0, 0);
    row->setHorizontalAlignment(Stretch);
    row->setVerticalAlignment(Stretch);
    lowArea_ = std::make_shared<ModulationSelectorArea>();
    highArea_ = std::make_shared<ModulationSelectorArea>();
    for (const auto& area : {lowArea_, highArea_}) {
        area->setMargins(0, 0, 0, 0);
        area->setHorizontalAlignment(Stretch);
        area->setVerticalAlignment(Stretch);
        connectModulationRepaints(*this, area->handler);
        row->addChild(area);
    }
    addChild(row);

    auto self = tracker();
    lowBubble.attach(self);
    highBubble.attach(self);
    dragHandler.attach(self);
    dragHandler.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) { onDrag(e); });
    dragHandler.onDragEnd.connect(self, [this](DragHandler&, MouseEvent&) { onDragEnd(); });
    // Only the hover ends here: dragged_ stays, so a handle whose drag leaves the strip keeps its
    // active colour.
    dragHandler.onLeave.connect(self, [this](DragHandler&, MouseEvent&) {
        if (hovered_ != -1) {
            hovered_ = -1;
            redraw();
        }
    });
    // The control starts its drags itself, from a press near a handle.
    dragHandler.acceptedButtons.clear();
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onDown(e); });
    mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onMove(e); });
    mouseEventSlot(MouseEvent::DoubleClick, EventPhase::Bubble)
        .connect(self, [this](MouseEvent& e) { onDoubleClick(e); });
    clickHandler.attach(self);
    clickHandler.acceptedButtons = {1};
    clickHandler.onClick.connect(self, [this](UIComponent&, MouseEvent&) { onRightClick(); });
    setStyle<styles::DocTag>(L"Click and drag to adjust low and high split frequencies.");
}

EqSplit::~EqSplit()
{
    clickHandler.detach();
    dragHandler.detach();
}

void EqSplit::setParameters(const std::shared_ptr<Parameter<float, false>>& low,
                            const std::shared_ptr<Parameter<float, false>>& high)
{
    // The old parameters must be let go before low_ and high_ are overwritten, while they can
    // still be reached. This also keeps a parameter that is set again from being connected twice.
    for (const auto& p : {low_, high_})
        if (p)
            p->onValueChanged.disconnect(parameterToken_);
    low_ = low;
    high_ = high;
    lowArea_->handler.setParameter(low);
    lowBubble.setParameter(low);
    highArea_->handler.setParameter(high);
    highBubble.setParameter(high);
    for (const auto& p : {low_, high_})
        if (p)
            p->onValueChanged.connect(parameterToken_, [this] { redraw(); });
    redraw();
}

// Both must be positive and differ: the axis divides by the difference of their logarithms.
void EqSplit::setRange(float lowest, float highest)
{
    lowest_ = lowest;
    highest_ = highest;
    redraw();
}

// With a range of 20 to 20000 and a width of 300, 200 Hz gives 300 * ln 10 / ln 1000 = 100.
// Nothing is clamped, so frequencies outside the range land outside the strip.
float EqSplit::positionOf(float frequency) const
{
    const float l = std::log(lowest_);
    return size().width * (std::log(frequency) - l) / (std::log(highest_) - l);
}

// Equal distances are equal ratios: in the same example 100 units are a factor of ten, so 100
// gives 200 Hz again and -100 gives 2 Hz.
float EqSplit::frequencyAt(float position) const
{
    const float l = std::log(lowest_);
    return std::exp(l + (std::log(highest_) - l) * position / size().width);
}

// Rounds to a pixel boundary, then steps half a pixel on, so that a line one pixel wide covers a
// single column. At scale 2, 10.3 becomes round(20.6) + 0.5 = 21.5 pixels, or 10.75 units.
float EqSplit::drawnPositionOf(float frequency) const
{
    const float s = pixelScale();
    return (std::round(positionOf(frequency) * s) + 0.5f) / s;
}

bool EqSplit::usable() const
{
    return size().width >= 1.0f;
}

// Any handle but 0 gives the high split, -1 too, so callers rule out -1 first.
const std::shared_ptr<Parameter<float, false>>& EqSplit::parameterOf(int32_t handle) const
{
    return handle == 0 ? low_ : high_;
}

void EqSplit::placeBubble(int32_t handle)
{
    const float x = positionOf(eqSplitRaw(parameterOf(handle).get()));
    // At width 300 a handle at 5 anchors at 20 and one at 295 at 280. Below a width of 40 the
    // right-hand limit wins, as it is applied last.
    bubbleOf(handle).setAnchor(std::min(size().width - grabDistance, std::max(x, grabDistance)), size().height - 4);
}

void EqSplit::onMove(MouseEvent& event)
{
    if (!usable())
        return;
    // From the window's position: the event's local one belongs to whichever component it
    // was aimed at, which may be one of the modulation areas.
    const float px = event.position().x - boundsInWindow().left;
    const float dl = std::fabs(positionOf(eqSplitRaw(low_.get())) - px);
    const float dh = std::fabs(positionOf(eqSplitRaw(high_.get())) - px);
    int32_t next = -1;
    // Close handles share the pointer by nearness and a tie goes to the low one: with handles at
    // 100 and 110, 105 takes the low, 106 the high.
    if (std::min(dl, dh) < grabDistance)
        next = dl <= dh ? 0 : 1;
    if (next != hovered_) {
        hovered_ = next;
        redraw();
    }
}

void EqSplit::onDown(MouseEvent& event)
{
    if (event.button() == 1) {
        rightPressed_ = hovered_;
        return;
    }
    if (event.button() != 0)
        return;
    if (hovered_ != -1 && usable() && parameterOf(hovered_)) {
        dragged_ = hovered_;
        Parameter<float, false>& p = *parameterOf(dragged_);
        // Starts from the handle, not the pointer, so an off-centre grab does not make it jump:
        // pressed at 112 and moved by 5, a handle at 100 goes to 105.
        dragPosition_ = positionOf(p.value);
        p.beginGesture();
        placeBubble(dragged_);
        dragHandler.beginDrag(event, true);
    }
    // A press between the handles is the strip's too: nothing beneath starts anything.
    event.stopPropagation();
}

void EqSplit::onDrag(MouseEvent& event)
{
    if (dragged_ == -1 || !usable())
        return;
    const auto& p = parameterOf(dragged_);
    if (!p)
        return;
    const bool fine = event.isModifierDown(getStyle<styles::FineTuneModifier>());
    // Summed here and not read back from the parameter, so whatever the parameter does to the
    // value cannot pile up from event to event.
    dragPosition_ += event.delta().x * (fine ? 0.2f : 1.0f);
    p->setRawValue(frequencyAt(dragPosition_), ParameterSource::user);
    placeBubble(dragged_);
}

void EqSplit::onDragEnd()
{
    if (dragged_ == -1)
        return;
    // Must come before dragged_ is cleared, which tells whose gesture to close.
    if (const auto& p = parameterOf(dragged_))
        p->endGesture();
    dragged_ = -1;
    redraw();
}

void EqSplit::onDoubleClick(MouseEvent&)
{
    if (hovered_ == -1)
        return;
    if (const auto& p = parameterOf(hovered_))
        p->resetToDefault(ParameterSource::user);
}

void EqSplit::onRightClick()
{
    // Taken and cleared before any return, so one press serves one click at most. Pressing on the
    // low handle and releasing over the high one compares 0 with 1 and opens nothing.
    const int32_t pressed = rightPressed_;
    rightPressed_ = -1;
    if (pressed == -1 || pressed != hovered_)
        return;
    if (const auto& p = parameterOf(pressed)) {
        ParameterContextEvent request(std::shared_ptr<ParameterBase>(p), nullptr);
        sendEvent(request);
    }
}

void EqSplit::paint(Canvas& canvas)
{
    const float h = size().height;
    Paint stroke, fill;
    stroke.setAntiAlias(true);
    stroke.setStrokeWidth(1);
    stroke.setStyle(Paint::Style::Stroke);
    fill.setAntiAlias(true);
    fill.setStyle(Paint::Style::Fill);
    const uint32_t idle = getStyle<styles::ForegroundColor>();
    const uint32_t active = getStyle<styles::HandleColor>();

    // Where modulation takes each split, under the handles.
    const uint32_t modulation = (themePalette().modulation & 0x00FFFFFFu) | 0x80000000u;
    const struct
    {
        const std::shared_ptr<ModulationSelectorArea>& area;
        const std::shared_ptr<Parameter<float, false>>& parameter;
    } modulated[] = {{lowArea_, low_}, {highArea_, high_}};
    for (const auto& m : modulated) {
        if (!m.parameter || !eqSplitModulationShown(m.area->handler))
            continue;
        const float x = drawnPositionOf(eqSplitModulated(*m.parameter));
        stroke.setColor(modulation);
        canvas.drawLine(x, 1, x, h - 1, stroke);
    }

    for (int32_t handle = 0; handle < 2; ++handle) {
        const auto& p = parameterOf(handle);
        if (!p)
            continue;
        const uint32_t colour = hovered_ == handle || dragged_ == handle ? active : idle;
        stroke.setColor(colour);
        fill.setColor(colour);
        const float u = drawnPositionOf(p->value);
        canvas.drawLine(u, 1, u, h - 1, stroke);
        // Two mirrored triangles that begin 1.5 units out, which leaves a gap of 1 beside the
        // line's half-width of 0.5.
        for (const float side : {1.0f, -1.0f}) {
            Path notch;
            notch.moveTo(u + side * 1.5f, 1);
            notch.lineTo(u + side * 7.0f, 1);
            notch.lineTo(u + side * 1.5f, 6.5f);
            notch.close();
            canvas.drawPath(notch, fill);
        }
    }
}

void EqSplit::update()
{
    UIComponent::update();
    const auto strip = parent();
    const ModulationSelectorHandler& lo = lowArea_->handler;
    const ModulationSelectorHandler& hi = highArea_->handler;
    const bool lowLit = lo.isSourceHighlighted() || lo.isTargetHighlighted();
    const bool highLit = hi.isSourceHighlighted() || hi.isTargetHighlighted();
    // The update that finds both dark removes the paint and requests no other, which ends the
    // pulse.
    if (!lowLit && !highLit) {
        if (strip && strip->hasLayerPaint())
            strip->clearLayerPaint();
        return;
    }
    // The whole strip pulses: spectrum, handles and curve together. The high split wins.
    if (strip)
        strip->setLayerPaint((highLit ? hi : lo).highlightPaint(1.0f));
    requestUpdate();
}

} // namespace corvid::quickeq
