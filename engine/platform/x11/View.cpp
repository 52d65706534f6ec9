/*
 * Owns one X window and carries traffic both ways between it and the UI. Events enter at
 * handleEvent() and become UI input calls, usually followed by flushAfterEvent(), which validates
 * the UI and plays a pending pointer replay; keys the UI does not take go on to the parent. For
 * painting, refresh() gathers dirty pixels, setNeedsDisplay() posts one draw, and drawRect()
 * paints into the blitter and copies to the window. The UI and the UIWindow are held weakly and
 * locked before use, and xWindow_ turns to None when the host's window takes this one down with
 * it.
 */
#include "engine/platform/x11/View.h"

#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/Cursor.h"
#include "engine/platform/x11/Display.h"

#include <X11/Xutil.h>

#include <algorithm>

namespace corvid {

namespace {

// StructureNotifyMask is what delivers DestroyNotify, by which the view learns that its X window
// is gone.
constexpr long viewEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                               EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                               FocusChangeMask | StructureNotifyMask;

// The input method for typed text (compose and dead keys, any layout). Opened once
// per connection; without one, keysyms are converted directly.
XIM inputMethod()
{
    static XIM method = nullptr;
    static std::uint64_t generation = 0;
    static bool tried = false;
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display)
        return nullptr;
    // A new generation means a new connection. The old input method belonged to the old display,
    // so it is forgotten and not closed.
    if (generation != shared.generation()) {
        generation = shared.generation();
        method = nullptr;
        tried = false;
    }
    // A failed attempt is remembered too, so later views on the same connection do not try again.
    if (!tried) {
        tried = true;
        method = XOpenIM(display, nullptr, nullptr, nullptr);
    }
    return method;
}

const unsigned int anyButtonMask = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

} // namespace

X11View::X11View(std::weak_ptr<platform::UI> ui, std::weak_ptr<UIWindow> window, NativeView parent, int32_t width,
                 int32_t height)
    : ui_(std::move(ui)), window_(std::move(window)), parent_(::Window(parent))
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display)
        return;
    const bool placed = parent_ != None;
    const int screen = shared.screen();
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None; // we paint every pixel; no flash of background
    // Given explicitly because X would otherwise copy the border from the parent, which fails with
    // BadMatch when the host's window has another depth.
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(display, screen);
    attributes.event_mask = viewEventMask;
    X11Display::ErrorTrap trap; // the host's window may be gone already
    xWindow_ = XCreateWindow(display, placed ? parent_ : shared.rootWindow(), 0, 0, unsigned(std::max(1, width)),
                             unsigned(std::max(1, height)), 0, shared.depth(), InputOutput, shared.visual(),
                             CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    // Xlib hands out the id before the server has accepted the request, so the trap is what tells
    // whether the window exists.
    if (trap.failed()) {
        logWarning(L"Cannot create the editor view in the host's window");
        xWindow_ = None;
        return;
    }
    gc_ = XCreateGC(display, xWindow_, 0, nullptr);
    // The handler captures this, so it has to be removed before the view goes: in the destructor,
    // or earlier on DestroyNotify.
    handler_ = shared.addHandler(xWindow_, [this](XEvent& event) { handleEvent(event); });

    if (XIM method = inputMethod()) {
        // These styles mean that the view draws no preedit or status text for the input method.
        inputContext_ = XCreateIC(method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                  xWindow_, XNFocusWindow, xWindow_, nullptr);
        // The input method may need events the view did not select. XSelectInput replaces the
        // whole mask, so both sets are passed together. XGetICValues returns null on success.
        long filterMask = 0;
        if (inputContext_ && !XGetICValues(inputContext_, XNFilterEvents, &filterMask, nullptr) && filterMask)
            XSelectInput(display, xWindow_, viewEventMask | filterMask);
    }

    showCursorInWindow(xWindow_, MouseCursor::getSystemCursor(SystemMouseCursor::Arrow));
    dropTarget_ = std::make_unique<XdndDropTarget>(xWindow_, static_cast<FileDropReceiver&>(*this));
    // Without a parent the window was made under the root, and it stays unmapped so that it does
    // not show up on the desktop.
    if (placed)
        XMapWindow(display, xWindow_);
    shared.flush();
}

X11View::~X11View()
{
    *alive_ = false;
    // The drop target and the event handler go first, so that no event reaches a view that is
    // partly torn down.
    dropTarget_.reset();
    X11Display& shared = X11Display::shared();
    if (handler_)
        shared.removeHandler(handler_);
    ::Display* display = shared.display();
    // The input context refers to the X window, so it is destroyed ahead of it.
    if (inputContext_)
        XDestroyIC(inputContext_);
    if (!display)
        return;
    X11Display::ErrorTrap trap; // the host may have destroyed our window with its own
    if (gc_)
        XFreeGC(display, gc_);
    if (xWindow_ != None)
        XDestroyWindow(display, xWindow_);
    // The answer is dropped: a window that is already gone is no failure here.
    trap.failed();
}

void X11View::setSize(int32_t width, int32_t height)
{
    ::Display* display = X11Display::shared().display();
    if (!display || xWindow_ == None)
        return;
    X11Display::ErrorTrap trap;
    XResizeWindow(display, xWindow_, unsigned(std::max(1, width)), unsigned(std::max(1, height)));
    trap.failed();
}

void X11View::setPosition(int32_t x, int32_t y)
{
    ::Display* display = X11Display::shared().display();
    if (!display || xWindow_ == None)
        return;
    X11Display::ErrorTrap trap;
    // The position counts from the top-left corner of the parent window.
    XMoveWindow(display, xWindow_, x, y);
    trap.failed();
}

// Only gathers pixels; a draw happens once setNeedsDisplay() has been called as well.
void X11View::refresh(const Region& region) { dirtyRegion_.op(region, Region::Op::Union); }

void X11View::setNeedsDisplay()
{
    // One draw at most is waiting, and it paints whatever has been gathered by the time it runs.
    if (drawScheduled_)
        return;
    drawScheduled_ = true;
    // The posted task can outlive the view. The weak copy expires together with alive_, and the
    // task then leaves without touching this.
    std::weak_ptr<bool> alive = alive_;
    MainLoop::current()->post([this, alive] {
        if (alive.expired())
            return;
        // Cleared before drawing, so that an exception in drawRect() cannot leave it set and block
        // later draws.
        drawScheduled_ = false;
        runGuarded([this] { drawRect(); });
    });
}

void X11View::drawRect()
{
    auto ui = ui_.lock();
    if (!ui)
        return;
    const ISize size = ui->pixelSizeRounded();
    if (size.width <= 0 || size.height <= 0) {
        dirtyRegion_.setEmpty();
        return;
    }
    // The blitter has exactly the size of the UI's raster. The old one is passed to the
    // constructor of the new one and so must live until that is done, hence the separate variable.
    if (!blitter_ || blitter_->width() != size.width || blitter_->height() != size.height) {
        auto replacement = std::make_unique<ViewBlitter>(size.width, size.height, blitter_.get());
        blitter_ = std::move(replacement);
    }
    if (blitter_->isValid()) {
        // Only what changed is painted and sent; the rest of the window keeps its pixels.
        const IRect area = dirtyRegion_.bounds().intersected(IRect::makeWH(size.width, size.height));
        // The region limits what is painted, but what is sent is its bounding rectangle cut to the
        // raster. Two 10 by 10 squares in opposite corners of a 100 by 100 view send the full 100
        // by 100.
        blitter_->update(*ui, dirtyRegion_);
        X11Display& shared = X11Display::shared();
        if (::Display* display = shared.display(); display && xWindow_ != None && !area.isEmpty()) {
            blitter_->blit(display, xWindow_, gc_, area);
            ++blitCount_;
            shared.flush();
        }
    }
    dirtyRegion_.setEmpty();
}

void X11View::backingPropertiesChanged()
{
    auto window = window_.lock();
    if (!window)
        return;
    // The local reference keeps the UI alive if validate() runs a handler that closes the window.
    if (auto ui = window->getUI()) {
        ui->setBackingScale(window->getBackingScale());
        ui->validate();
    }
}

void X11View::requestPointerReplay(float x, float y)
{
    // There is room for one request: a second one before the next flush replaces the first.
    replayPending_ = true;
    replayX_ = x;
    replayY_ = y;
}

// Validates the UI and, if a warp asked for it, reports the pointer at its new place. That move
// may change the layout or ask for another replay, so the loop goes round again until nothing is
// pending or the window has closed.
void X11View::flushAfterEvent()
{
    auto window = window_.lock();
    if (!window)
        return;
    // The window is open while it has a UI.
    while (auto ui = window->getUI()) {
        ui->validate();
        if (!replayPending_)
            return;
        // Cleared before the move, so that a request made by one of its handlers counts as a new
        // one.
        replayPending_ = false;
        // Back to pixels with the scale in force now: 20 units at k = 3 are pixel 60. The deltas
        // are 0 because the pointer was placed, not dragged.
        const float k = ui->uiScale() * ui->backingScale();
        ui->mouseMove(replayX_ * k, replayY_ * k, 0, 0);
    }
}

void X11View::handleEvent(XEvent& event)
{
    switch (event.type) {
    case ButtonPress: onButtonPress(event.xbutton); break;
    case ButtonRelease: onButtonRelease(event.xbutton); break;
    case MotionNotify: onMotion(event.xmotion.x, event.xmotion.y, event.xmotion.state); break;
    case LeaveNotify: onLeave(event.xcrossing); break;
    case KeyPress: onKey(event.xkey, true); break;
    case KeyRelease: onKey(event.xkey, false); break;
    case FocusIn:
    case FocusOut:
        // Grabs (window manager shortcuts) and pointer-root focus are not focus changes of ours.
        if (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed)
            if (event.xfocus.detail != NotifyPointer)
                onFocus(event.type == FocusIn);
        break;
    case Expose: onExpose(event.xexpose); break;
    case DestroyNotify:
        if (event.xdestroywindow.window == xWindow_) {
            // Destroyed with the host's window: nothing of it may be touched again.
            X11Display::shared().removeHandler(handler_);
            handler_ = 0;
            dropTarget_.reset();
            if (inputContext_) {
                XDestroyIC(inputContext_);
                inputContext_ = nullptr;
            }
            // With None, setSize(), setPosition(), drawRect() and the destructor skip their
            // requests for the window.
            xWindow_ = None;
        }
        break;
    default: break;
    }
}

void X11View::onButtonPress(const XButtonEvent& event)
{
    // Kept for onMotion(), so that the first step of a drag is measured from the press.
    lastX_ = event.x;
    lastY_ = event.y;
    float dx = 0, dy = 0;
    // The X core protocol reports wheel steps as presses of the higher button numbers, so they are
    // sorted out before the real buttons.
    if (wheelDelta(event.button, dx, dy)) {
        if (auto ui = ui_.lock()) {
            // A modifier pressed while the pointer stood still is known only from this event.
            reportModifiers(*ui, event.state);
            ui->mouseWheel(false, dx, dy);
            flushAfterEvent();
        }
        return;
    }
    const int button = mouseButtonOf(event.button);
    if (button < 0)
        return;
    // Uses the server's time of the press, so a busy main loop does not turn a double click into
    // two single ones.
    const int clickCount = clicks_.press(event.button, event.time, event.x, event.y);
    if (button == 0 && xWindow_ != None) {
        // A click gives the view the keyboard, even when the UI is gone.
        X11Display::ErrorTrap trap; // not viewable yet: the focus stays where it is
        // With the time of the press, the server ignores the request if the focus has moved since.
        // RevertToParent hands the focus back to the parent when the view disappears.
        XSetInputFocus(X11Display::shared().display(), xWindow_, RevertToParent, event.time);
        trap.failed();
    }
    auto ui = ui_.lock();
    if (!ui)
        return;
    ui->setPenInput(false); // core events carry no pen information
    reportModifiers(*ui, event.state);
    // A double click that the UI refuses is delivered as an ordinary press.
    if (clickCount == 2 && ui->mouseDoubleClick(button))
        return;
    ui->mouseDown(button);
    flushAfterEvent();
}

void X11View::onButtonRelease(const XButtonEvent& event)
{
    const int button = mouseButtonOf(event.button);
    if (button < 0)
        return;
    auto ui = ui_.lock();
    if (!ui)
        return;
    ui->setPenInput(false);
    reportModifiers(*ui, event.state);
    ui->mouseUp(button);
    flushAfterEvent();
}

void X11View::reportModifiers(platform::UI& ui, unsigned int state)
{
    // The state of each modifier is sent every time and not just its changes, so the UI catches up
    // with keys pressed or released while another window had the keyboard.
    for (int modifier : {Modifiers::Shift, Modifiers::Command, Modifiers::Option}) {
        if (isModifierHeld(modifier, state))
            ui.modifierDown(modifier);
        else
            ui.modifierUp(modifier);
    }
}

void X11View::onMotion(int x, int y, unsigned int state)
{
    // Computed before the last position is overwritten: from (100, 50) to (103, 48) gives dx = 3
    // and dy = -2. The deltas are used only when the UIWindow is gone.
    const int dx = x - lastX_, dy = y - lastY_;
    lastX_ = x;
    lastY_ = y;
    auto ui = ui_.lock();
    if (!ui)
        return;
    ui->setPenInput(false);
    reportModifiers(*ui, state);
    if (!window_.expired())
        ui->mouseMoveTo(float(x), float(y));
    else
        ui->mouseMove(float(x), float(y), float(dx), float(dy));
    flushAfterEvent();
}

void X11View::onLeave(const XCrossingEvent& event)
{
    // The pointer went into a child window of the view and so is still inside it.
    if (event.detail == NotifyInferior)
        return;
    auto ui = ui_.lock();
    if (!ui)
        return;
    // A drag that leaves the view keeps its hover and capture.
    if ((event.state & anyButtonMask) == 0)
        ui->mouseLeave();
    flushAfterEvent();
}

void X11View::onKey(XKeyEvent& event, bool press)
{
    // A release goes where its press went: a host that sees only one of the two takes the
    // key as stuck, or acts on a release it never saw pressed.
    const size_t key = event.keycode % keysTaken_.size();
    XEvent asEvent;
    asEvent.xkey = event;
    if (inputContext_ && XFilterEvent(&asEvent, xWindow_)) {
        // Taken by the input method (a compose sequence in progress).
        if (press) {
            // Marked as taken, so that the release of this key stays away from the host as well.
            keysTaken_.set(key);
        } else {
            // The method can filter the release of a key whose press went to the host; the host
            // still gets that release.
            if (!keysTaken_.test(key))
                forwardToParent(event);
            keysTaken_.reset(key);
        }
        return;
    }

    KeySym keysym = NoSymbol;
    std::wstring text;
    if (press && inputContext_) {
        char buffer[64];
        Status status = 0;
        // Text of more than 63 bytes sets XBufferOverflow, which yields no text here; the keysym
        // then comes from the keycode alone.
        int length = Xutf8LookupString(inputContext_, &event, buffer, sizeof buffer - 1, &keysym, &status);
        if (status == XLookupChars || status == XLookupBoth)
            text = fromUtf8(std::string(buffer, size_t(std::max(0, length))));
        // No keysym came with the text. Index 0 gives the key's unshifted symbol.
        if (status != XLookupKeySym && status != XLookupBoth)
            keysym = XLookupKeysym(&event, 0);
    } else {
        // Releases come this way even with an input context, because Xutf8LookupString is defined
        // for presses only.
        char buffer[8];
        XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
        if (press)
            if (char32_t c = keysymToCodePoint(keysym))
                text.push_back(wchar_t(c));
    }

    auto ui = ui_.lock();
    bool handled = false;
    const int code = mapKeyCode(keysym, event.state);
    if (ui) {
        handled = press ? ui->keyDown(code) : ui->keyUp(code);
        // Keys with a code of their own produce keyDown() alone, except Space, which produces text
        // as well. textInput() stands first in the expression so that it runs for each character
        // even after one was handled.
        if (press && (code == KeyCodes::NoKey || code == KeyCodes::Space))
            for (wchar_t c : filterTypedText(text))
                handled = ui->textInput(int(c)) || handled;
    }
    // A press is judged by the UI's answer, a release by the record of its press, whatever keyUp()
    // returned.
    const bool taken = press ? handled && ui : keysTaken_.test(key);
    if (press)
        keysTaken_.set(key, taken);
    else
        keysTaken_.reset(key);
    if (!taken)
        forwardToParent(event);
    if (ui)
        flushAfterEvent();
}

void X11View::forwardToParent(XKeyEvent event)
{
    // The host gets the keys the editor does not use.
    X11Display& shared = X11Display::shared();
    // Without a parent, or directly under the root, there is no host to pass keys to.
    if (parent_ == None || parent_ == shared.rootWindow() || !shared.display())
        return;
    event.window = parent_;
    event.subwindow = None;
    XEvent forwarded;
    forwarded.xkey = event;
    X11Display::ErrorTrap trap;
    // True lets the event climb to the nearest ancestor that selected key events if the parent
    // itself did not.
    XSendEvent(shared.display(), parent_, True, event.type == KeyPress ? KeyPressMask : KeyReleaseMask, &forwarded);
    trap.failed();
}

void X11View::onFocus(bool gained)
{
    if (inputContext_) {
        if (gained)
            XSetICFocus(inputContext_);
        else
            XUnsetICFocus(inputContext_);
    }
    // X may report the same state again, and the UI hears only real changes. The input context
    // above is told either way.
    if (gained == focused_)
        return;
    focused_ = gained;
    // Releases of keys pressed before now go to the window that has the focus then.
    keysTaken_.reset();
    if (auto ui = ui_.lock()) {
        if (gained)
            ui->viewFocusGained();
        else
            ui->viewFocusLost();
    }
}

void X11View::onExpose(const XExposeEvent& event)
{
    // The last frame is still in the target: show it again without repainting.
    if (blitter_ && blitter_->isValid()) {
        X11Display& shared = X11Display::shared();
        blitter_->blit(shared.display(), xWindow_, gc_, IRect::makeXYWH(event.x, event.y, event.width, event.height));
        shared.flush();
    } else {
        // There is no frame to show yet, so a draw is posted; it paints what refresh() has
        // gathered.
        setNeedsDisplay();
    }
}

bool X11View::draggingEntered(std::vector<boost::filesystem::path> files)
{
    auto ui = ui_.lock();
    if (!ui)
        return false;
    std::shared_ptr<FileDragDropMetaModePayload> payload;
    // A drag without files starts no meta mode. The payload then stays null and replaces whatever
    // an earlier drag left behind.
    if (!files.empty()) {
        auto made = std::make_unique<FileDragDropMetaModePayload>();
        made->files = std::move(files);
        payload = std::move(made);
        ui->beginMetaMode(payload);
        // Drop targets the drag showed are laid out before the pointer is tested against them.
        flushAfterEvent();
    }
    payload_ = payload;
    if (!payload)
        return false;
    // Read only after the UI has handled the start of the mode and the flush, so handlers have had
    // their chance to accept.
    if (payload->accepted)
        return true;
    // Nothing accepted the files, so the mode ends at once and does not wait for the drag to
    // leave.
    ui->endMetaMode();
    return false;
}

bool X11View::draggingUpdated(float x, float y)
{
    auto ui = ui_.lock();
    if (!ui)
        return false;
    // The local reference keeps the payload readable if a handler ends the mode and payload_ is
    // cleared meanwhile.
    auto payload = payload_;
    // Reset before the move, so that it is true afterwards only if this very position set it; that
    // is how leaving a target is noticed.
    if (payload)
        payload->overTarget = false;
    ui->mouseMoveTo(x, y);
    flushAfterEvent();
    return payload && payload->accepted && payload->overTarget;
}

void X11View::draggingExited()
{
    auto ui = ui_.lock();
    // Without a payload no meta mode was begun for the drag, so there is none to end.
    if (payload_ && ui) {
        ui->endMetaMode();
        flushAfterEvent();
    }
}

bool X11View::performDragOperation(float x, float y)
{
    auto ui = ui_.lock();
    if (!ui)
        return false;
    // The release below can end the mode and clear payload_; the local reference still allows
    // dropped to be read.
    auto payload = payload_;
    if (payload)
        payload->overTarget = false;
    ui->mouseMoveTo(x, y);
    // The drop is played to the UI as a release of the main button at the final position, like the
    // end of a drag inside the view.
    ui->mouseUp(0);
    flushAfterEvent();
    return payload && payload->dropped;
}

// Does nothing if payload_ has already been cleared by the end of the mode.
void X11View::draggingEnded() { draggingExited(); }

} // namespace corvid
