/*
 * Shows a component over an editor, either inside the editor's window or in a platform window of
 * its own. The showPopup functions build a host, set its flags and then add it to the tree.
 * Attaching and detaching start and stop focus tracking and, for a modal popup window, send
 * ModalModeEvent towards the root, where a blocker counts openings against closings. Outside
 * clicks, lost focus, removed content and window closing lead to close(), which takes down the
 * window, then the content, and last fades the host out.
 */
#include "engine/ui/toolkit/PopupHost.h"

#include "engine/platform/Logger.h"
#include "engine/platform/x11/Screen.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <cmath>
#include <utility>

namespace corvid {

// ---- ModalBlocker ----

ModalBlocker::ModalBlocker()
{
    setVisibility(Gone);
    auto self = tracker();
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) { onAttachedToUI(ui); });
    onDetached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) { onDetachedFromUI(ui); });
}

void ModalBlocker::onAttachedToUI(const std::shared_ptr<UI>& ui)
{
    // Listens at the root because hosts send the event up from wherever their anchor sits in the
    // tree.
    ui->root()->eventSlot<ModalModeEvent>().connect(tracker(), [this](ModalModeEvent& e) { onModalMode(e); });
}

void ModalBlocker::onDetachedFromUI(const std::shared_ptr<UI>& ui)
{
    if (ui->root())
        ui->root()->eventSlot<ModalModeEvent>().disconnect(tracker());
    // Closings are no longer heard after the disconnect, so a count kept here could not fall back
    // to zero in a later UI.
    depth_ = 0;
}

// Opening two popups and closing one gives 1, 2, 1, so the blocker stays. A closing whose opening
// was not heard leaves the count at zero instead of taking it below.
void ModalBlocker::onModalMode(ModalModeEvent& event)
{
    // Counted, so that closing one of two nested modal popups leaves the editor blocked.
    depth_ = event.modal ? depth_ + 1 : std::max(depth_ - 1, 0);
    setVisibility(depth_ > 0 ? Visible : Gone);
}

// ---- PopupHost ----

PopupHost::PopupHost(std::shared_ptr<UIComponent> content) : PopupHost(std::move(content), nullptr, false, 0, 0, 0) {}

// The point becomes an area without width or height, so placing the window under its bottom-left
// corner puts it at (x, y).
PopupHost::PopupHost(std::shared_ptr<UIComponent> content, const std::shared_ptr<UI>& owner, bool titled,
                     unsigned windowOptions, float x, float y)
    : PopupHost(std::move(content), owner, titled, windowOptions, Placement{Rect{x, y, x, y}, false})
{
}

PopupHost::PopupHost(std::shared_ptr<UIComponent> content, const std::shared_ptr<UI>& owner, bool titled,
                     unsigned windowOptions, const Rect& area)
    : PopupHost(std::move(content), owner, titled, windowOptions, Placement{area, true})
{
}

// Takes one of three ways: without an owner the content becomes a child of the host; with an owner
// shown in a window it goes under the root of a new UI; with an owner in no window it is only
// held, and nothing is opened.
PopupHost::PopupHost(std::shared_ptr<UIComponent> content, const std::shared_ptr<UI>& owner, bool titled,
                     unsigned windowOptions, const Placement& placement)
    : content_(std::move(content))
{
    setClampChildren(true);
    auto self = tracker();
    std::shared_ptr<UIWindow> ownerWindow = owner ? owner->window() : nullptr;
    if (owner && !ownerWindow)
        logWarning(L"A popup window was asked for an editor that is shown in no window; it stays closed");
    // Kept apart from window_, which close() empties before the host leaves the tree: detaching
    // still has to know that an opening event was sent and needs its closing one.
    hasOwnWindow_ = ownerWindow != nullptr;

    if (!owner) {
        addChild(content_);
        onChildRemoved().connect(contentToken_, [this](UIComponent&, int, std::shared_ptr<UIComponent> child) {
            onContentRemoved(child);
        });
    } else if (ownerWindow) {
        window_ = std::make_shared<UIWindowX11>();
        popupUI_ = std::make_shared<UI>();
        const auto& root = popupUI_->root();
        // The root, and with it the window, takes the content's size.
        root->clearFixedSize();
        root->addChild(content_);
        root->onChildRemoved().connect(contentToken_, [this](UIComponent&, int, std::shared_ptr<UIComponent> child) {
            onContentRemoved(child);
        });
        root->setStyles(defaultStyleSheet());
        root->setStyle<styles::OwningPopupHost>(std::static_pointer_cast<PopupHost>(self));
        popupUI_->setUIScale(owner->uiScale());

        window_->setChildOfParentWindow(true);
        // Opened without activation whatever the options say; the window comes to the front
        // further down, after it has been placed.
        window_->open(titled ? WindowKind::Window : WindowKind::Borderless, windowOptions | NoActivation,
                      ownerWindow->getNativeView(), popupUI_);
        // A close request only reaches close(), which closes the window itself, so the content and
        // the host are taken down along with it.
        window_->setCloseOnRequest(false);
        window_->onCloseRequested.connect(windowToken_, [this] { close(); });
        window_->onClosed.connect(windowToken_, [this] { close(); });
        // Has to precede placeWindow(), which reads the UI's pixel size to choose between below
        // and above.
        popupUI_->validate();

        placeWindow(*ownerWindow, placement);
        if (!(windowOptions & NoActivation))
            window_->bringToFront();
        // The second half of requestClose(): the trigger made there arrives here later, outside
        // the event that asked for it.
        closeCaller_.fired.connect(windowToken_, [this] { close(); });
    }

    // Matches the initial value of flags_, so a host whose setFlags() is never called still closes
    // on an outside click.
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble)
        .connect(backgroundToken_, [this](MouseEvent& e) { onBackgroundMouse(e); });
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) { onAttachedToUI(ui); });
    onDetaching().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) { onDetachingFromUI(ui); });
    setMetaModeFiltered(false);
}

// Disconnects before closing the window, so its signals cannot call close() on a host being
// destroyed.
PopupHost::~PopupHost() { releaseWindow(); }

// Works in three steps: screen units from the owner, X pixels for comparing with the screens, then
// units of the popup window for setPosition().
void PopupHost::placeWindow(UIWindow& ownerWindow, const Placement& placement)
{
    const Rect& area = placement.area;
    const Point below = ownerWindow.uiToScreen(area.left, area.bottom);
    // This position stands for a point placement, and also when no screens are listed.
    window_->setPosition(below.x, below.y);
    if (!placement.flips) {
        window_->keepOnScreen(OptionalPoint{true, 0, 0});
        return;
    }
    // In X pixels from here, on the screen that holds the control.
    const auto screens = listScreens();
    if (screens.empty())
        return;
    const float b = ownerWindow.getBackingScale();
    const Point above = ownerWindow.uiToScreen(area.left, area.top);
    const int x = int(std::lround(below.x * b));
    const int top = int(std::lround(above.y * b));
    const int bottom = int(std::lround(below.y * b));
    // Prefers the screen with the area's top-left corner, then the one found for a one-pixel-wide
    // strip down its left edge, then the first in the list.
    const std::size_t index = screenContaining(screens, x, top)
                                  .value_or(screenHolding(screens, IRect{x, top, x + 1, bottom}).value_or(0));
    const IRect& screen = screens[index];
    const ISize size = popupUI_->pixelSizeRounded();
    int y = bottom;
    // Flips only if the popup does not fit below and there is more room above. On a screen from 0
    // to 1080, a control from 900 to 930 with a popup 200 high gives 1130 > 1080 and 900 > 150, so
    // y becomes 700. With a control from 300 to 330 and a height of 900, y stays 330 and
    // keptOnScreen() deals with the overflow.
    if (bottom + size.height > screen.bottom && top - screen.top > screen.bottom - bottom)
        y = top - size.height;
    const IRect kept = keptOnScreen(IRect::makeXYWH(x, y, size.width, size.height), screen);
    // The popup window has its own scale, which need not equal the owner's: pixel 700 at scale 2
    // is position 350.
    const float k = window_->getBackingScale();
    window_->setPosition(float(kept.left) / k, float(kept.top) / k);
}

void PopupHost::releaseWindow()
{
    if (!window_)
        return;
    // Moved out first, so window_ is already empty while the window closes and a nested or
    // repeated call returns at once. The local pointer keeps the window alive until close() is
    // done.
    std::shared_ptr<UIWindow> window = std::move(window_);
    // Closed here, the window must not call back into the host.
    window->onCloseRequested.disconnect(windowToken_);
    window->onClosed.disconnect(windowToken_);
    window->close();
}

// May be called repeatedly: each connection is dropped before it is made again, so none doubles
// and a cleared flag takes effect.
void PopupHost::setFlags(unsigned flags)
{
    flags_ = flags;
    setVisibility((flags & NonModal) ? Gone : Visible);

    auto& down = mouseEventSlot(MouseEvent::Down, EventPhase::Bubble);
    down.disconnect(backgroundToken_);
    if (flags & CloseOnClickOutside)
        down.connect(backgroundToken_, [this](MouseEvent& e) { onBackgroundMouse(e); });

    // A host not yet in a UI skips this; onAttachedToUI() makes the connection from the stored
    // flags.
    if (auto attached = ui()) {
        attached->onViewFocusLost.disconnect(focusToken_);
        if (flags & CloseOnFocusLoss)
            attached->onViewFocusLost.connect(focusToken_, [this] { close(); });
    }
    if (window_ && popupUI_) {
        popupUI_->onViewFocusLost.disconnect(popupFocusToken_);
        // A click outside the popup's window may never reach the host, so there it shows as lost
        // focus and both flags listen for it. The signal comes from the popup's own UI, hence the
        // deferred close.
        if (flags & (CloseOnClickOutside | CloseOnFocusLoss))
            popupUI_->onViewFocusLost.connect(popupFocusToken_, [this] { requestClose(); });
    }
}

void PopupHost::onBackgroundMouse(MouseEvent& event)
{
    // Presses on the content inside the host bubble up to here too; comparing the target keeps
    // them from closing the popup.
    if ((event.button() == 0 || event.button() == 1) && event.target().get() == this) {
        close();
        event.stopPropagation();
    }
}

void PopupHost::onAttachedToUI(const std::shared_ptr<UI>& ui)
{
    if (flags_ & CloseOnFocusLoss)
        ui->onViewFocusLost.connect(focusToken_, [this] { close(); });
    // Starts the fade and ends it in the same call, so the popup appears at full opacity.
    if (flags_ & ShowImmediately) {
        fadeTo(1, true);
        finishFade();
    }
    ui->onWindowChanged.connect(focusToken_, [this](UI&, std::shared_ptr<UIWindow> window) {
        // The host application closed the editor: its popups go with it.
        if (!window)
            close();
    });
    // Sent once attached, so that it can travel up to the root. A host without its own window
    // needs no event, as it covers the editor itself.
    if (hasOwnWindow_ && !(flags_ & NonModal)) {
        ModalModeEvent event(true);
        sendEvent(event);
    }
}

void PopupHost::onDetachingFromUI(const std::shared_ptr<UI>& ui)
{
    ui->onViewFocusLost.disconnect(focusToken_);
    ui->onWindowChanged.disconnect(focusToken_);
    // Still attached: the event reaches the root.
    if (hasOwnWindow_ && !(flags_ & NonModal)) {
        ModalModeEvent event(false);
        sendEvent(event);
    }
}

void PopupHost::requestClose()
{
    if (window_)
        closeCaller_.trigger();
    else
        close();
}

void PopupHost::onContentRemoved(const std::shared_ptr<UIComponent>& child)
{
    // Other children may come and go; losing the content itself ends the popup.
    if (child == content_)
        requestClose();
}

void PopupHost::close()
{
    auto keep = tracker(); // the fade-out may remove the last owner
    releaseWindow();
    // Popup UI and content outlive the window, so the content is still attached here unless
    // someone removed it earlier. On a second call it has no UI and this part is skipped.
    if (content_ && content_->ui()) {
        if (popupUI_)
            popupUI_->root()->onChildRemoved().disconnect(contentToken_);
        // Both possible parents are disconnected before the removal, which would otherwise come
        // back through onContentRemoved() and ask for another close.
        onChildRemoved().disconnect(contentToken_);
        content_->removeFromParent();
    }
    // The host remains in the tree while it fades and must not catch clicks meant for what lies
    // beneath.
    setMouseEnabled(false);
    setMouseChildren(false);
    // The closing ModalModeEvent goes out on detaching, so a modal popup window keeps the editor
    // blocked until the fade is over.
    fadeOutAndRemove();
    if (flags_ & CloseImmediately)
        finishFade();
}

// ---- showing ----

std::shared_ptr<PopupHost> showPopupAt(const std::shared_ptr<UIComponent>& root,
                                       const std::shared_ptr<UIComponent>& content, unsigned flags,
                                       uint32_t backgroundColor)
{
    if (!root || !content)
        return nullptr;
    auto host = std::make_shared<PopupHost>(content);
    host->setMargins(0);
    // Flags are set before addChild(), because attaching already reads ShowImmediately and
    // NonModal.
    host->setFlags(flags);
    host->setBackgroundColor(backgroundColor);
    root->addChild(host);
    return host;
}

std::shared_ptr<PopupHost> showPopup(const std::shared_ptr<UIComponent>& anchor,
                                     const std::shared_ptr<UIComponent>& content, unsigned flags,
                                     uint32_t backgroundColor)
{
    if (!anchor)
        return nullptr;
    // An unset or expired popup root locks to null and falls back to the UI's root; if that is
    // missing too, showPopupAt() returns null.
    std::shared_ptr<UIComponent> root = anchor->getStyle<styles::PopupRoot>().lock();
    if (!root)
        if (auto ui = anchor->ui())
            root = ui->root();
    return showPopupAt(root, content, flags, backgroundColor);
}

std::shared_ptr<PopupHost> showPopupWindow(const std::shared_ptr<UIComponent>& anchor,
                                           const std::shared_ptr<UIComponent>& content, unsigned flags,
                                           unsigned windowOptions, uint32_t backgroundColor, float x, float y)
{
    auto owner = anchor ? anchor->ui() : nullptr;
    // Checked ahead of the constructor, which would log a warning and leave a host that shows
    // nothing.
    if (!owner || !owner->window() || !content)
        return nullptr;
    const Point at = anchor->localToWindow({x, y});
    auto host = std::make_shared<PopupHost>(content, owner, (flags & PopupHost::TitledWindow) != 0, windowOptions,
                                            at.x, at.y);
    host->setMargins(0);
    host->setFlags(flags);
    host->setBackgroundColor(backgroundColor);
    anchor->addChild(host);
    return host;
}

std::shared_ptr<PopupHost> showPopupWindowBelow(const std::shared_ptr<UIComponent>& anchor,
                                                const std::shared_ptr<UIComponent>& content, unsigned flags,
                                                unsigned windowOptions, uint32_t backgroundColor, const Rect& area)
{
    auto owner = anchor ? anchor->ui() : nullptr;
    if (!owner || !owner->window() || !content)
        return nullptr;
    // Both corners are converted separately, so the area follows the anchor's scale as well as its
    // position.
    const Point topLeft = anchor->localToWindow({area.left, area.top});
    const Point bottomRight = anchor->localToWindow({area.right, area.bottom});
    auto host = std::make_shared<PopupHost>(content, owner, (flags & PopupHost::TitledWindow) != 0, windowOptions,
                                            Rect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y});
    host->setMargins(0);
    host->setFlags(flags);
    host->setBackgroundColor(backgroundColor);
    anchor->addChild(host);
    return host;
}

std::shared_ptr<PopupHost> showPopupWindow(const std::shared_ptr<UI>& ui, const std::shared_ptr<UIComponent>& content,
                                           unsigned flags, unsigned windowOptions, uint32_t backgroundColor, float x,
                                           float y)
{
    if (!ui)
        return nullptr;
    return showPopupWindow(std::static_pointer_cast<UIComponent>(ui->root()), content, flags, windowOptions,
                           backgroundColor, x, y);
}

} // namespace corvid
