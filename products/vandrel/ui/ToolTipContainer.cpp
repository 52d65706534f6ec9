/*
 * Runs a hover bubble from its anchor's pointer events and the animation clock. Entering the
 * anchor starts a wait, which update() checks frame by frame, requesting the next update until the
 * delay is over and the fade-in can start. Leaving fades the bubble out and stores the time in a
 * variable that all bubbles share, which lets the next one skip the wait. The position is computed
 * anew when the anchor, the offset or the bubble's own size changes.
 */
#include "products/vandrel/ui/ToolTipContainer.h"

#include "engine/gfx/Canvas.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"
#include "products/vandrel/ui/PanelStyles.h"
#include "products/vandrel/ui/SkinImages.h"

namespace corvid::vandrel {

namespace {

// Shared by every bubble of the process; main thread only.
std::optional<uint32_t> lastHide;

} // namespace

std::optional<uint32_t> ToolTipContainer::lastHideTime() { return lastHide; }

void ToolTipContainer::resetLastHideTime() { lastHide.reset(); }

ToolTipContainer::ToolTipContainer(bool arrowUp)
    : backgroundImage_(skinImage(L"VnDl/tooltip_back.png")),
      arrowImage_(skinImage(arrowUp ? L"VnDl/tooltip_arrow_up.png" : L"VnDl/tooltip_arrow_down.png")),
      arrowUp_(arrowUp)
{
    auto self = tracker();
    setMouseEnabled(false);
    setMouseChildren(false);
    // hoverStartTime_ is a time on the animation clock, so it moves along with a shift of that
    // clock and the wait already served stays the same.
    followAnimationClock(*this, [this](int32_t shift) { hoverStartTime_ += uint32_t(shift); });
    hoverHandler_.acceptChildTargets = true;
    hoverHandler_.onHoverChanged.connect(self, [this](UIComponent&, MouseEvent&) { onAnchorHoverChanged(); });
    // The arrow's side gets the room for the arrow.
    if (arrowUp_)
        setPadding(34, 20, 14, 20);
    else
        setPadding(14, 20, 34, 20);

    auto column = std::make_shared<VListContainer>();
    setTextStyle(*column, 11);
    column->setStyle<styles::TextColor>(0xFFE6F1F7u);
    column->setSpacing(5);
    label_ = std::make_shared<Label>();
    label_->setMarkup(false);
    column->addChild(label_);
    addChild(column);

    fadeTo(0, true);
    onResized().connect(self, [this](UIComponent&) { reposition(); });
    onPropertyChanged(&offset_).connect(self, [this](UIComponent&) { reposition(); });
}

ToolTipContainer::~ToolTipContainer() { hoverHandler_.detach(); }

void ToolTipContainer::setAnchor(const std::shared_ptr<UIComponent>& anchor)
{
    hoverHandler_.detach();
    // A new token ends the connections to the earlier anchor.
    anchorToken_ = std::make_shared<int>(0);
    anchor_ = anchor;
    if (anchor) {
        hoverHandler_.attach(anchor);
        anchor->onMoved().connect(anchorToken_, [this](UIComponent&) { reposition(); });
        anchor->onResized().connect(anchorToken_, [this](UIComponent&) { reposition(); });
    }
    reposition();
}

void ToolTipContainer::setText(const std::wstring& text)
{
    if (label_->text() != text)
        label_->setText(text);
}

void ToolTipContainer::reposition()
{
    const auto anchor = anchor_.lock();
    if (!anchor)
        return;
    const Rect area = anchor->boundsInWindow();
    const float w = size().width, h = size().height;
    // An anchor from 100 to 140 and a bubble 60 wide give a left edge of (100 + 140 - 60) / 2 =
    // 90, so both are centred on 120.
    Point at{(area.left + area.right - w) / 2, arrowUp_ ? area.bottom + offset_ : area.top - (h + offset_)};
    // The margins set below count from the parent, while the anchor's bounds are in window
    // coordinates.
    if (parent())
        at = parent()->windowToLocal(at);
    setMarginsLeftTop(at.x, at.y);
}

void ToolTipContainer::onAnchorHoverChanged()
{
    const uint32_t now = animationTimeMillis(*this);
    if (hoverHandler_.hovered) {
        hoverStartTime_ = now;
        // The unsigned difference stays right when the millisecond counter wraps.
        if (lastHide && now - *lastHide < followOnMs)
            fadeTo(1, false);
        else
            requestUpdate();
        return;
    }
    // A bubble that never began to show must not store a hide time, or sweeping the pointer across
    // controls would cancel the next one's delay.
    if (targetOpacity() == 0)
        return;
    lastHide = now;
    fadeTo(0, false);
}

void ToolTipContainer::update()
{
    FadeContainer::update();
    if (!hoverHandler_.hovered || targetOpacity() == 1)
        return;
    if (animationTimeMillis(*this) - hoverStartTime_ < showDelayMs)
        requestUpdate();
    else
        fadeTo(1, false);
}

void ToolTipContainer::paint(Canvas& canvas)
{
    FadeContainer::paint(canvas);
    const float w = size().width, h = size().height;
    canvas.save();
    // At half scale one unit here is one picture pixel, so the bubble spans 2 * w by 2 * h. With h
    // = 50 and an arrow 20 pixels high, the background covers 20 to 100 when the arrow is up and 0
    // to 80 when it is down.
    canvas.scale(0.5f, 0.5f);
    const float arrowHeight = arrowImage_ ? float(arrowImage_->height()) : 0.0f;
    const float arrowWidth = arrowImage_ ? float(arrowImage_->width()) : 0.0f;
    const float a = arrowUp_ ? arrowHeight : 0.0f;
    if (backgroundImage_)
        canvas.drawImageNine(*backgroundImage_, IRect{25, 25, 39, 39}, Rect{0, a, 2 * w, 2 * h + a - arrowHeight},
                             Sampling::Linear);
    if (arrowImage_)
        canvas.drawImage(*arrowImage_, (2 * w - arrowWidth) / 2, arrowUp_ ? 0 : 2 * h - arrowHeight);
    canvas.restore();
}

} // namespace corvid::vandrel
