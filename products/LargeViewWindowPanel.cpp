/*
 * Builds a window's content in two stages. Validation inside a UI makes the size handler and
 * restores the stored size; populate() later adds the view, which receives that same handler, and
 * then the blocker. Either path can come first, since restoreWindowSize() does its work once.
 */
#include "products/LargeViewWindowPanel.h"

#include "engine/control/Controller.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

namespace corvid {

LargeViewWindowPanel::LargeViewWindowPanel(std::shared_ptr<Controller> controller,
                                           WindowSizeHandler::ResizeMode resizeMode)
    : controller_(std::move(controller)), resizeMode_(resizeMode)
{
    setMargins(0);
}

LargeViewWindowPanel::~LargeViewWindowPanel()
{
    // The handler is shared with callers and handed to makeView(), so it can outlive this panel
    // and must let go of the UI here.
    if (windowSizeHandler_)
        windowSizeHandler_->detach();
}

void LargeViewWindowPanel::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // Views validate before a host asks their size (a VST2 instance at its creation, shown or
    // not): the stored size and scale apply then; the view waits for a window.
    if (!windowSizeHandler_ && ui())
        restoreWindowSize();
}

void LargeViewWindowPanel::restoreWindowSize()
{
    if (windowSizeHandler_ || !controller_)
        return;
    windowSizeHandler_ = std::make_shared<WindowSizeHandler>(controller_->getSettings(), L"");
    windowSizeHandler_->setResizeMode(resizeMode_);
    if (const std::shared_ptr<UI> shown = ui()) {
        windowSizeHandler_->attach(shown);
        windowSizeHandler_->restoreSize();
    }
}

void LargeViewWindowPanel::populate()
{
    if (populated() || !controller_)
        return;
    restoreWindowSize();
    shownView_ = makeView(windowSizeHandler_);
    // populated() stays false after a null view, so a later call asks makeView() again.
    if (!shownView_)
        return;
    shownView_->setMargins(0);
    addChild(shownView_);
    blocker_ = std::make_shared<ModalBlocker>();
    blocker_->setMargins(0);
    addChild(blocker_);
}

void usePopupLayerOf(UIComponent& root, const UIComponent& view)
{
    // An expired layer counts as none and leaves the root's style alone.
    if (const auto layer = view.getStyle<styles::PopupRoot>().lock())
        root.setStyle<styles::PopupRoot>(std::weak_ptr<UIComponent>(layer));
}

} // namespace corvid
