/*
 * Places the children that take space one after another along the main axis and gives them the
 * container's inner size across it. Layout first measures the children, then works out the free
 * space if the main length is definite, and finally places each child while adding up the content
 * size. Changing the orientation or spacing leads to a new layout through commitProperties.
 */
#include "engine/ui/toolkit/ListContainer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvid {

namespace {

// A child's preferred size with its margins.
SizeF extentOf(const UIComponent& child)
{
    const SizeF s = child.preferredSize(true);
    const Insets& m = child.margins();
    return {s.width + m.left + m.right, s.height + m.top + m.bottom};
}

} // namespace

ListContainer::ListContainer(int32_t orientation) : orientation_(orientation) {}

void ListContainer::setOrientation(int32_t orientation) { setProperty(orientation_, orientation, false); }
void ListContainer::setSpacing(float spacing) { setProperty(spacing_, spacing, false); }

void ListContainer::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // Changed properties are identified by the address of their field, so the setters and this
    // check must name the same members.
    if (flags.contains(&orientation_) || flags.contains(&spacing_))
        invalidate(DirtyFlags::layout);
}

void ListContainer::layout()
{
    const bool row = orientation_ == Row;
    std::vector<std::shared_ptr<UIComponent>> items;
    for (const auto& child : children())
        if (child->takesSpace())
            items.push_back(child);
    auto along = [row](SizeF s) { return row ? s.width : s.height; };
    auto stretches = [row](const UIComponent& c) {
        return (row ? c.horizontalAlignment() : c.verticalAlignment()) == Stretch;
    };

    float maxW = 0, maxH = 0;
    for (const auto& child : items) {
        const SizeF e = extentOf(*child);
        maxW = std::max(maxW, e.width);
        maxH = std::max(maxH, e.height);
    }
    float contentW = row ? 0 : maxW;
    float contentH = row ? maxH : 0;
    float& contentMain = row ? contentW : contentH;

    const Insets& pad = padding();
    const bool widthDefinite = horizontalAlignment() == Stretch || fixedSize().width >= 0;
    const bool heightDefinite = verticalAlignment() == Stretch || fixedSize().height >= 0;
    // A side that is neither stretched nor fixed takes its length from the largest child, not from
    // the current size.
    const float availW = widthDefinite ? size().width - pad.left - pad.right : maxW;
    const float availH = heightDefinite ? size().height - pad.top - pad.bottom : maxH;

    float free = 0;
    int count = 0;
    if (row ? widthDefinite : heightDefinite) {
        float sum = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const float e = along(extentOf(*items[i]));
            // The placing loop must use the same gap rule, or the free space would not match what
            // is placed. Only the child after the gap counts: lengths 0 and 20 still get one gap.
            if (i > 0 && (e > 0 || stretches(*items[i])))
                sum += spacing_;
            sum += e;
            if (stretches(*items[i]))
                ++count;
        }
        free = (row ? availW : availH) - sum;
    }

    // Each stretching child gets a whole size near its share; only the rounding rest
    // goes back into the pool, which is shared out again for the next one.
    float pool = std::max(free, 0.0f);
    float offset = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& child = items[i];
        const float m = along(extentOf(*child));
        if (i > 0 && (m > 0 || stretches(*child))) {
            offset += spacing_;
            contentMain += spacing_;
        }
        float length = m;
        // The count stays 0 when the main length is not definite, so stretching children then keep
        // their preferred length.
        if (stretches(*child) && count >= 1) {
            // Two stretching children of length 0 sharing 101: the first gets 50.5, rounded to 51,
            // and the pool becomes 100.5; the second gets 50.25, rounded to 50, which makes 101
            // again.
            const float x = pool * (1.0f / float(count)) + m;
            length = std::round(x);
            pool = pool + (x - length);
        }
        // Adds the preferred length, not the stretched one, so the reported content size does not
        // grow with the space handed out.
        contentMain += m;
        if (row)
            layoutChild(child, pad.left + offset, pad.top, pad.left + offset + length, pad.top + availH);
        else
            layoutChild(child, pad.left, pad.top + offset, pad.left + availW, pad.top + offset + length);
        // Rounded up so that a fractional length does not shift the next child off whole units:
        // after 20.4 the offset grows by 21.
        offset += std::ceil(length);
    }
    setContentSize(std::ceil(pad.left + contentW + pad.right), std::ceil(pad.top + contentH + pad.bottom));
    redraw();
}

} // namespace corvid
