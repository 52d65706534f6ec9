#pragma once

#include "engine/platform/MainThreadCaller.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <cstdint>
#include <memory>

namespace corvid {

class UI;
class UIWindow;

// Sent up the tree by a popup with a window of its own: true when it opens, false when
// it goes. ModalBlockers at the root of the editor listen for it.
class ModalModeEvent : public UIEvent
{
public:
    explicit ModalModeEvent(bool modal) : modal(modal) {}
    bool modal;
};

// Covers an editor and takes its mouse input while modal popups are open. Gone at first;
// visible while more modal popups have opened than closed, so nested ones keep it up
// until the last closes. Its creator gives it margins 0 and adds it to the top of the
// editor's tree, after the content, before any popup opens.
class ModalBlocker : public UIComponent
{
public:
    ModalBlocker();

    // Modal popups open now, as counted while attached.
    int modalDepth() const { return depth_; }

private:
    void onAttachedToUI(const std::shared_ptr<UI>& ui);
    void onDetachedFromUI(const std::shared_ptr<UI>& ui);
    void onModalMode(ModalModeEvent& event);

    int depth_ = 0;
};

// Shows a component (its content) over an editor for a while: suggestion lists, context
// popups, pickers, dialogs, detached windows. Inside the editor's window the host covers
// a root component with an optional background colour and holds the content; with a
// window of its own the host opens a platform window with a fresh UI for the content,
// placed next to a point of the editor and kept on the screen, and stays in the editor's
// tree as a cover over its anchor. Unless non-modal, a popup window makes the editor
// modal while it is open (ModalModeEvent). The host fades in, and on closing drops its
// content at once and fades out before leaving the tree.
class PopupHost : public FadeContainer
{
public:
    enum Flags : uint32_t {
        CloseOnClickOutside = 1, // a left or right press on the host beside the content
        CloseOnFocusLoss = 2,    // the editor's view loses the keyboard
        ShowImmediately = 4,
        CloseImmediately = 8,
        NonModal = 16,           // a popup window leaves the editor usable; the host is Gone
        TitledWindow = 32,       // read by showPopupWindow
    };
    enum WindowOptions : uint32_t {
        Resizable = 1,
        NoActivation = 2, // the window is not brought to the front
    };

    // In the editor's window: the content becomes the host's child.
    explicit PopupHost(std::shared_ptr<UIComponent> content);
    // In a window of its own, placed at (x, y) of the owner UI. An owner that is shown in
    // no window gets no popup window: the content is then not shown.
    PopupHost(std::shared_ptr<UIComponent> content, const std::shared_ptr<UI>& owner, bool titled,
              unsigned windowOptions, float x, float y);
    // In a window of its own under the area (owner UI units) of a control: its top-left at
    // the area's bottom-left or, where the screen has no room below, its bottom-left at the
    // area's top-left; kept on the screen.
    PopupHost(std::shared_ptr<UIComponent> content, const std::shared_ptr<UI>& owner, bool titled,
              unsigned windowOptions, const Rect& area);
    ~PopupHost() override;

    // Closes the window, drops the content, stops taking input and fades out before
    // leaving the parent. Safe to call again.
    void close();

    // The popup's own window; empty inside the editor's window or once closed.
    std::shared_ptr<UIWindow> window() const { return window_; }
    const std::shared_ptr<UI>& popupUI() const { return popupUI_; }
    const std::shared_ptr<UIComponent>& content() const { return content_; }
    unsigned flags() const { return flags_; }
    void setFlags(unsigned flags);

    // A press on the host itself (not the content) with the left or right button closes
    // the popup, while CloseOnClickOutside is set.
    virtual void onBackgroundMouse(MouseEvent& event);

private:
    struct Placement
    {
        Rect area;         // a point when the popup does not flip
        bool flips = false; // above the area when there is no room below
    };
    PopupHost(std::shared_ptr<UIComponent> content, const std::shared_ptr<UI>& owner, bool titled,
              unsigned windowOptions, const Placement& placement);
    void placeWindow(UIWindow& ownerWindow, const Placement& placement);
    // Closes at once, or from the main loop while the window is open, so that the
    // window and its UI outlive the event being handled in them.
    void requestClose();
    void onAttachedToUI(const std::shared_ptr<UI>& ui);
    void onDetachingFromUI(const std::shared_ptr<UI>& ui);
    void onContentRemoved(const std::shared_ptr<UIComponent>& child);
    void releaseWindow();

    std::shared_ptr<UIComponent> content_;
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<UI> popupUI_;
    unsigned flags_ = CloseOnClickOutside;
    MainThreadCaller closeCaller_;
    bool hasOwnWindow_ = false;
    // Each group of connections has its own tracker, so that one can be dropped alone.
    std::shared_ptr<int> backgroundToken_ = std::make_shared<int>(0);
    std::shared_ptr<int> focusToken_ = std::make_shared<int>(0);
    std::shared_ptr<int> popupFocusToken_ = std::make_shared<int>(0);
    std::shared_ptr<int> windowToken_ = std::make_shared<int>(0);
    std::shared_ptr<int> contentToken_ = std::make_shared<int>(0);
};

// Shows the content over the anchor's popup root (its styles::PopupRoot, own or
// inherited, else the root of its UI). Empty when the anchor has neither.
std::shared_ptr<PopupHost> showPopup(const std::shared_ptr<UIComponent>& anchor,
                                     const std::shared_ptr<UIComponent>& content, unsigned flags,
                                     uint32_t backgroundColor);
// Shows the content over `root`: the host covers it (margins 0) as its last child.
std::shared_ptr<PopupHost> showPopupAt(const std::shared_ptr<UIComponent>& root,
                                       const std::shared_ptr<UIComponent>& content, unsigned flags,
                                       uint32_t backgroundColor);
// Shows the content in a window of its own at the point (x, y) of the anchor; the host
// covers the anchor. Empty when the anchor is in no UI or its UI is shown in no window.
std::shared_ptr<PopupHost> showPopupWindow(const std::shared_ptr<UIComponent>& anchor,
                                           const std::shared_ptr<UIComponent>& content, unsigned flags,
                                           unsigned windowOptions, uint32_t backgroundColor, float x, float y);
// Shows the content in a window of its own under the rectangle `area` of the anchor (local
// coordinates), flipped above it where the screen has no room below (see the constructor);
// the host covers the anchor. Empty when the anchor is in no UI or its UI is shown in no window.
std::shared_ptr<PopupHost> showPopupWindowBelow(const std::shared_ptr<UIComponent>& anchor,
                                                const std::shared_ptr<UIComponent>& content, unsigned flags,
                                                unsigned windowOptions, uint32_t backgroundColor, const Rect& area);
// The same anchored at the root of a UI.
std::shared_ptr<PopupHost> showPopupWindow(const std::shared_ptr<UI>& ui, const std::shared_ptr<UIComponent>& content,
                                           unsigned flags, unsigned windowOptions, uint32_t backgroundColor, float x,
                                           float y);

} // namespace corvid
