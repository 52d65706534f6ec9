/*
 * Builds a segmented control from the range of an integer parameter and paints its buttons. The
 * bar makes one button per value and works out which corners each may round. A click only writes
 * the button's value to the parameter. The parameter's change signal then reaches every button,
 * and each compares the value with its own, so the old button goes off and the new one on without
 * the buttons knowing each other.
 */
#include "engine/ui/modules/TipletButtonBar.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/ui/toolkit/Styles.h"

namespace corvid {

// ---- TipletButtonBarButton ----

TipletButtonBarButton::TipletButtonBarButton(std::shared_ptr<detail::ParameterImpl<int32_t>> parameter,
                                             int32_t value, int32_t cornerMask)
    : parameter(std::move(parameter)), value(value), cornerMask(cornerMask)
{
    setMouseChildren(false);
    auto self = tracker();
    // The member is named through this-> because the constructor argument of the same name was
    // moved from in the initialiser list and is empty by now.
    if (this->parameter)
        this->parameter->onValueChanged.then(self, this, &TipletButtonBarButton::refreshSelection);
    clickHandler.attach(self);
    clickHandler.onClick.connect(self, [this] { onClicked(); });
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    selected = this->parameter && this->parameter->value == value;
}

TipletButtonBarButton::~TipletButtonBarButton() { clickHandler.detach(); }

void TipletButtonBarButton::refreshSelection()
{
    setProperty(selected, parameter && parameter->value == value);
}

void TipletButtonBarButton::onClicked()
{
    // selected is not touched here; it follows through onValueChanged, as it does for a change
    // from elsewhere.
    if (parameter)
        parameter->setRawValue(value, ParameterSource::user);
}

void TipletButtonBarButton::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&selected))
        repaint(false);
}

void TipletButtonBarButton::paint(Canvas& canvas)
{
    const auto radius = [this](int32_t bit) { return cornerMask & bit ? 2.0f : 0.0f; };
    // The radii run clockwise from the top left, so bottom right comes before bottom left although
    // its bit is the higher one.
    const RoundRect shape = RoundRect::makeRectRadii(
        Rect{0, 0, size().width, size().height},
        {radius(ButtonBarCorner::topLeft), radius(ButtonBarCorner::topRight), radius(ButtonBarCorner::bottomRight),
         radius(ButtonBarCorner::bottomLeft)});
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(selected ? getStyle<styles::ActiveColor>() : getStyle<styles::PassiveColor>());
    canvas.drawRoundRect(shape, paint);
}

// ---- TipletButtonBar ----

TipletButtonBar::TipletButtonBar(int32_t orientation,
                                 const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter,
                                 int32_t cornerMask)
    : ListContainer(orientation)
{
    setSpacing(1);
    // Without a mapper there is no range to read, so the bar stays empty and button() finds
    // nothing.
    if (!parameter || !parameter->mapper)
        return;
    const int32_t min = parameter->mapper->min;
    const int32_t max = parameter->mapper->max;
    if (min > max)
        return;
    // Counted in 64 bits because the distance can exceed int32_t: the full range gives 4294967295.
    // The loop counter is wide for the same reason.
    const int64_t last = int64_t(max) - min;
    for (int64_t i = 0; i <= last; ++i) {
        // The corners this place in the bar could round. In a row the first button has the left
        // pair (1 + 4 = 5) and the last the right pair (2 + 8 = 10); in a column it is the top
        // pair (3) and the bottom pair (12). A lone button has all four (15). The bar's mask then
        // filters them: a row of two with mask 12 gives 5 & 12 = 4 and 10 & 12 = 8.
        int32_t position = 0;
        const bool first = i == 0;
        const bool final = i == last;
        if (orientation == Column)
            position = first && final ? 15 : first ? 3 : final ? 12 : 0;
        else
            position = first && final ? 15 : first ? 5 : final ? 10 : 0;
        const int32_t v = static_cast<int32_t>(min + i);
        auto button = std::make_shared<TipletButtonBarButton>(parameter, v, position & cornerMask);
        button->setHorizontalAlignment(Stretch);
        button->setVerticalAlignment(Stretch);
        addChild(button);
        buttons[v] = button;
    }
}

TipletButtonBar::~TipletButtonBar() = default;

std::shared_ptr<TipletButtonBarButton> TipletButtonBar::button(int32_t value) const
{
    const auto it = buttons.find(value);
    return it == buttons.end() ? nullptr : it->second;
}

} // namespace corvid
