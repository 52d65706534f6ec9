/*
 * Two mouse controls that change the window through a shared WindowSizeHandler: a handle that
 * sizes it by pointer travel, and a percentage that is dragged up or down to set the scale. The
 * handle works from the size and position noted at the start of the drag, while the percentage
 * adds up movements in an unrounded running scale. Both apply changes during the drag and call
 * saveSize only when it ends. Without a handler, dragging changes no size.
 */
#include "engine/ui/widgets/ScaleControls.h"

#include "engine/platform/Resources.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvid {

// ---- ResizeHandle ----

ResizeHandle::ResizeHandle()
{
    setMouseChildren(false);
    icon_ = std::make_shared<VectorDrawing>(std::string_view(Resource::get(L"icons/resizehandle.vec")->bytes));
    icon_->setOverrideColor(true);
    addChild(icon_);
    // Created here but not added as a child; updateBubble puts it into the window's root when
    // needed.
    scaleOverlay_ = std::make_shared<ParameterValueOverlay>();
    const auto self = tracker();
    dragHandler_.attach(self);
    dragHandler_.onDragStart.connect(self, [this](DragHandler&, MouseEvent& e) { dragStarted(e); });
    dragHandler_.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) { dragged(e); });
    dragHandler_.onDragEnd.connect(self, [this] { dragEnded(); });
    // Kind 6 has no shape of its own here and shows the arrow.
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor(6)));
}

ResizeHandle::~ResizeHandle()
{
    // The bubble lives in the window's root only while a drag shows it.
    if (scaleOverlay_)
        scaleOverlay_->removeFromParent();
}

// A change made during a drag reaches the bubble only at the next updateBubble call.
void ResizeHandle::setShowScaleOverlay(bool show)
{
    setProperty(showScaleOverlay_, show);
}

void ResizeHandle::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::TextColor))) {
        const uint32_t c = getStyle<styles::TextColor>();
        if (c != icon_->color())
            icon_->setColor(c);
    }
}

void ResizeHandle::dragStarted(MouseEvent& event)
{
    if (windowSizeHandler_) {
        // Every later drag step is measured from this pair, so it must be taken before the first
        // resize.
        startSize_ = windowSizeHandler_->size();
        startPosition_ = event.position();
    }
    updateBubble();
}

void ResizeHandle::dragged(MouseEvent& event)
{
    if (windowSizeHandler_) {
        const Point p = event.position();
        // Start size plus total pointer travel: an 800 by 600 window grabbed at (790, 590) with
        // the pointer now at (840, 610) becomes 850 by 620. Working from the start keeps
        // differences between the requested and the resulting size from adding up over the steps.
        windowSizeHandler_->resizeTo(startSize_.width - startPosition_.x + p.x,
                                     startSize_.height - startPosition_.y + p.y);
    }
    updateBubble();
}

void ResizeHandle::dragEnded()
{
    auto keep = tracker(); // a listener may remove the handle
    updateBubble();
    // Listeners run before the size is saved, so a size they set on the handler is the one stored.
    onResizeEnd.emit(*this, -1);
    if (windowSizeHandler_)
        windowSizeHandler_->saveSize();
}

// Decides from the current state alone, so drag start, movement and end can all call it. The
// bubble needs a running drag, the option switched on, a handler and an attached UI; if one is
// missing, the call takes it down.
void ResizeHandle::updateBubble()
{
    auto attached = ui();
    if (dragHandler_.dragging && showScaleOverlay_ && windowSizeHandler_ && attached) {
        // Added only when it has no parent, since this runs on every drag movement.
        if (!scaleOverlay_->parent())
            attached->root()->addChild(scaleOverlay_);
        scaleOverlay_->setMarginsRightBottom(10, 10);
        // Adding a half before truncating rounds to the nearest percent: 1.256 gives 126.
        const int percent = int(windowSizeHandler_->scale() * 100.0f + 0.5f);
        scaleOverlay_->setText(L"UI scale: " + std::to_wstring(percent) + L"%");
    } else if (scaleOverlay_->parent()) {
        scaleOverlay_->removeFromParent();
    }
}

// ---- UIScaleDropDown ----

UIScaleDropDown::UIScaleDropDown()
{
    setMouseChildren(false);
    dragHandler_.lockCursor = true;
    const auto self = tracker();
    dragHandler_.attach(self);
    dragHandler_.onDragStart.connect(self, [this] { dragStarted(); });
    dragHandler_.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) { dragged(e); });
    dragHandler_.onDragEnd.connect(self, [this] { dragEnded(); });
    dragHandler_.onEnter.connect(self, [this] { updateAppearance(); });
    dragHandler_.onLeave.connect(self, [this] { updateAppearance(); });
    setStyle<styles::DocTag>(L"Click and drag to change UI scale");

    auto row = std::make_shared<HListContainer>();
    row->setVerticalAlignment(Center);
    auto title = std::make_shared<Label>();
    title->setText(L"UI scale:");
    title->setPaddingLeft(5);
    title->setPaddingBottom(1);
    title->setStyle<styles::TextColor>(getStyle<styles::PassiveColor>());
    row->addChild(title);
    percentLabel_ = std::make_shared<Label>();
    percentLabel_->setText(L"100%");
    percentLabel_->setTextAlignment(Label::Center);
    // A fixed width keeps the row from shifting as the text goes from "95%" to "100%".
    percentLabel_->setFixedWidth(36);
    percentLabel_->setStyles(textStyles::normal);
    percentLabel_->setMarginBottom(2);
    row->addChild(percentLabel_);
    addChild(row);
}

UIScaleDropDown::~UIScaleDropDown() = default;

void UIScaleDropDown::setWindowSizeHandler(const std::shared_ptr<WindowSizeHandler>& handler)
{
    if (handler == windowSizeHandler_)
        return;
    // The old handler must be disconnected before the pointer is replaced, or its scale changes
    // would still refresh this label.
    if (windowSizeHandler_)
        windowSizeHandler_->onScaleChanged.disconnect(scaleConnection_);
    windowSizeHandler_ = handler;
    invalidate(&windowSizeHandler_);
    if (windowSizeHandler_)
        windowSizeHandler_->onScaleChanged.connect(scaleConnection_, [this] { updateText(); });
    // Shows the new handler's scale at once instead of waiting for its next signal, or 100% when
    // there is none.
    updateText();
}

void UIScaleDropDown::dragStarted()
{
    dragScale_ = windowSizeHandler_ ? windowSizeHandler_->scale() : 1.0f;
    updateAppearance();
}

void UIScaleDropDown::dragged(MouseEvent& event)
{
    if (!windowSizeHandler_)
        return;
    // 200 units of upward travel raise the scale by 100 %; the unrounded sum keeps
    // small movements adding up.
    dragScale_ += event.delta().y * -0.005f;
    // The running value itself is clamped, so travel beyond a limit is not stored up and reversing
    // the drag takes effect immediately.
    dragScale_ = std::min(windowSizeHandler_->maxScale(), std::max(dragScale_, windowSizeHandler_->minScale()));
    // Snaps to steps of 5% without touching dragScale_. From 1.0, 4 units upward give 1.02, which
    // still sets 1.0; 4 more give 1.04, which sets 1.05.
    windowSizeHandler_->setScale(std::round(dragScale_ * 20.0f) * 0.05f, true);
}

void UIScaleDropDown::dragEnded()
{
    if (windowSizeHandler_)
        windowSizeHandler_->saveSize();
    updateAppearance();
}

void UIScaleDropDown::updateAppearance()
{
    // The dragging flag keeps the number lit when the pointer is no longer over the control; the
    // title keeps its own colour.
    const uint32_t colour = dragHandler_.dragging || dragHandler_.hovered ? getStyle<styles::HandleColor>()
                                                                          : getStyle<styles::TextColor>();
    percentLabel_->setStyle<styles::TextColor>(colour);
}

void UIScaleDropDown::updateText()
{
    // Also runs on the handler's scale signal, so changes made outside this control reach the
    // label too.
    const long percent = windowSizeHandler_ ? std::lround(windowSizeHandler_->scale() * 100.0f) : 100;
    const std::wstring text = std::to_wstring(percent) + L"%";
    if (percentLabel_->text() != text)
        percentLabel_->setText(text);
}

} // namespace corvid
