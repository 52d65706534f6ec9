/*
 * Turns a list of ticks into child labels placed by margins. Setters only record a value and mark
 * it dirty under the address of its field; commitProperties later looks for those addresses and
 * rebuilds all labels once, however many settings changed.
 */
#include "engine/ui/plot/AxisLabels.h"

#include "engine/ui/widgets/Label.h"

#include <algorithm>

namespace corvid {

namespace {

// Alignments arrive as plain integers; clamping keeps the cast within the enumerators.
UIComponent::Alignment axisLabelAlignment(int32_t code)
{
    return UIComponent::Alignment(std::clamp<int32_t>(code, UIComponent::Start, UIComponent::Stretch));
}

} // namespace

AxisLabels::AxisLabels()
{
    setClampChildren(true);
    setMouseChildren(false);
}

void AxisLabels::setTicks(const std::vector<AxisTick>& ticks)
{
    if (&ticks == &ticks_)
        return;
    ticks_ = ticks;
    invalidate(&ticks_);
}

void AxisLabels::setVertical(bool vertical) { setProperty(vertical_, vertical); }

void AxisLabels::setLabelHorizontalAlignment(int32_t alignment) { setProperty(labelHorizontalAlignment_, alignment); }

void AxisLabels::setLabelVerticalAlignment(int32_t alignment) { setProperty(labelVerticalAlignment_, alignment); }

// Empty because the child labels carry all the text.
void AxisLabels::paint(Canvas&) {}

void AxisLabels::commitProperties(const DirtyFlags& flags)
{
    // The base class must see the flags too, for its own properties.
    UIComponent::commitProperties(flags);
    if (flags.contains(&vertical_) || flags.contains(&labelHorizontalAlignment_)
        || flags.contains(&labelVerticalAlignment_) || flags.contains(&ticks_))
        rebuildLabels();
}

void AxisLabels::rebuildLabels()
{
    removeAllChildren();
    const float w = size().width, h = size().height;
    for (const AxisTick& tick : ticks_) {
        auto label = std::make_shared<Label>();
        label->setText(tick.text());
        const float p = float(tick.position());
        if (vertical_) {
            // The two margins add up to the full height, leaving no room between them, so centring
            // puts the label's middle on the tick: with h = 200 and p = 0.25 they are 150 and 50.
            label->setMarginsVertical(h * (1 - p), h * p);
            label->setVerticalAlignment(Center);
            label->setHorizontalAlignment(axisLabelAlignment(labelHorizontalAlignment_));
        } else {
            label->setMarginsHorizontal(w * p, w * (1 - p));
            label->setHorizontalAlignment(Center);
            label->setVerticalAlignment(axisLabelAlignment(labelVerticalAlignment_));
        }
        addChild(label);
    }
}

} // namespace corvid
