/*
 * Runs one window from open() to close(): open() builds state_, connects the UI's events and
 * starts the timer; each tick validates the UI, whose dirty regions come back through
 * invalidateRegion() and are painted later by the view. A non-null state_ is what being open
 * means, and close() moves it out before anything else. UI calls and event listeners can close the
 * window from inside, so open() and tick() test state_ again after them, and code that goes on
 * using the UI holds its own reference.
 */
#include "engine/platform/x11/UIWindowX11.h"

#include "engine/gfx/Region.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/FileChooser.h"
#include "engine/platform/x11/Pointer.h"
#include "engine/platform/x11/Screen.h"
#include "engine/platform/x11/View.h"
#include "engine/platform/x11/Window.h"

#include <cmath>

namespace corvid {

// Exists from open() to close(). close() releases the members by hand, the view before the window,
// because X destroys child windows together with their parent.
struct UIWindowX11::OpenWindowState
{
    std::unique_ptr<X11View> view;
    std::unique_ptr<TopLevelWindow> window; // null when embedded
    std::shared_ptr<platform::UI> ui;
    MouseCursor cursor;
};

namespace {

// Halves go away from zero: 10.5 gives 11 and -10.5 gives -11.
int toPixels(float value) { return int(std::lround(value)); }

} // namespace

UIWindowX11::UIWindowX11()
{
    refreshTimer_.fired.connect(selfReference(), [this](RunLoopTimer&) { tick(); });
}

// alive_ is cleared first, so that a file dialog still running further up the stack finds out,
// once it returns, that the window is gone. The close() called here is this class's own, since any
// derived part has been destroyed already.
UIWindowX11::~UIWindowX11()
{
    *alive_ = false;
    if (state_) {
        close();
        onClosed.emit(*this, -1);
    }
    stopRefresh();
}

TopLevelWindow* UIWindowX11::ownWindow() const { return state_ ? state_->window.get() : nullptr; }
X11View* UIWindowX11::view() const { return state_ ? state_->view.get() : nullptr; }

void UIWindowX11::open(WindowKind kind, unsigned flags, NativeView parent, std::shared_ptr<platform::UI> ui)
{
    // A second open() is ignored: the first UI and parent stay in place.
    if (state_)
        return;
    if (!ui) {
        logWarning(L"A window was asked to open without a UI");
        return;
    }
    // Set before the validation, so that handlers running in it find the window open and can close
    // it.
    state_ = std::make_unique<OpenWindowState>();
    state_->ui = ui;
    // Done before the events are connected, because there is no view yet to take a dirty region.
    // The whole root is invalidated at the end of open() instead.
    ui->validate();
    if (!state_)
        return; // closed by the validation

    const SizeF size = ui->pixelSize();
    // X refuses a window with a zero side, so an empty UI still gets a view of 1 by 1.
    const int width = std::max(1, toPixels(size.width));
    const int height = std::max(1, toPixels(size.height));

    // The connections are keyed by this reference, and close() disconnects with the same one.
    auto self = selfReference();
    ui->onDirtyRegion.connect(self, [this](const Region& r) { invalidateRegion(r); });
    ui->onPixelSizeChanged.connect(self, [this] { onUIResized(); });
    ui->onCursorChanged.connect(self, [this](const MouseCursor& c) { onUICursor(c); });
    ui->onMetaModeEnd.connect(self, [this] { onUIMetaModeEnded(); });

    if (kind == WindowKind::Embedded) {
        state_->view = std::make_unique<X11View>(ui, weakSelf(), parent, width, height);
    } else {
        // Embedded was handled above, so what is left here besides Window is a value outside the
        // enum; it is treated as a plain window.
        if (kind != WindowKind::Borderless && kind != WindowKind::Panel)
            kind = WindowKind::Window;
        WindowData data{ui, weakSelf(), parent};
        const ISize pixels = ui->pixelSizeRounded();
        state_->window = std::make_unique<TopLevelWindow>(kind, (flags & WindowFlags::Resizable) != 0,
                                                          std::max(1, pixels.width), std::max(1, pixels.height),
                                                          getBackingScale(), std::move(data));
        // The top-level window must exist first, since its id is the view's parent. The view is
        // built before show(), so the window does not appear without it.
        state_->view = std::make_unique<X11View>(ui, weakSelf(), state_->window->id(), width, height);
        state_->window->show();
    }
    // The view now has its place: the UI takes the display's scale.
    state_->view->backingPropertiesChanged();
    // The new scale validates the UI, and a handler may have closed the window in the meantime.
    if (!state_)
        return;

    startRefresh();
    ui->setWindow(self);
    if (!state_)
        return;
    // The root's bounds are in UI units, hence invalidateRect() and not the pixel variant.
    if (auto root = ui->rootComponent())
        ui->invalidateRect(root->bounds());
}

void UIWindowX11::close()
{
    if (!state_)
        return;
    // Held by a local from here on: a nested close() returns at the check above, and the rest of
    // the teardown works even if a listener destroys this window.
    std::unique_ptr<OpenWindowState> state = std::move(state_);

    // runModal() shares this flag and waits on it. It is set before quit(), so the loop finds it
    // true when run() returns.
    if (state->window && modalEnded_) {
        *modalEnded_ = true;
        modalEnded_.reset();
        MainLoop::current()->quit();
    }
    // The UI may belong to another window by now; that link is left alone.
    if (state->ui->window().get() == this)
        state->ui->setWindow({});
    state->ui->onDirtyRegion.disconnect(selfReference());
    state->ui->onPixelSizeChanged.disconnect(selfReference());
    state->ui->onCursorChanged.disconnect(selfReference());
    state->ui->onMetaModeEnd.disconnect(selfReference());
    stopRefresh();
    // The view destroys its X window while the top-level parent still exists.
    state->view.reset();
    if (state->window) {
        // Its controller runs close (nothing left to do) and emits onClosed, whose
        // listeners may destroy this window: touch no member afterwards.
        state->window->close();
        state->window.reset();
    }
    // The cursor, then the UI reference (the UI may go here).
    state->cursor = MouseCursor();
    state->ui.reset();
}

void UIWindowX11::tick()
{
    if (!state_)
        return;
    onTick.emit(*this, -1);
    // A listener may have closed the window during the tick event.
    if (!state_)
        return;
    // A handler may close the window while the UI validates: the UI stays alive meanwhile.
    auto ui = state_->ui;
    ui->validate();
}

void UIWindowX11::startRefresh()
{
    if (!state_)
        return;
    // If start() throws, refreshing_ keeps its old value, so it does not claim a timer that never
    // started. At 20 ms the UI gets up to 50 ticks a second.
    runGuarded([&] {
        refreshTimer_.start(20, true);
        refreshing_ = true;
    });
}

void UIWindowX11::stopRefresh()
{
    refreshTimer_.stop();
    refreshing_ = false;
}

void UIWindowX11::invalidateRect(const IRect& pixels) { invalidateRegion(Region(pixels)); }

void UIWindowX11::invalidateRegion(const Region& pixels)
{
    // state_ exists before its view does while open() is at work; a region that arrives then is
    // dropped.
    if (!state_ || !state_->view || pixels.isEmpty())
        return;
    // refresh() gathers the pixels and setNeedsDisplay() posts a single draw for them, so several
    // regions in a row end in one paint.
    state_->view->refresh(pixels);
    state_->view->setNeedsDisplay();
}

void UIWindowX11::onUIResized()
{
    if (!state_)
        return;
    const ISize size = state_->ui->pixelSizeRounded();
    // Only the X windows are held to at least 1 by 1. The repaint below uses the UI's real size,
    // which may be 0.
    const int width = std::max(1, size.width);
    const int height = std::max(1, size.height);
    state_->view->setSize(width, height);
    // X keeps the top-left corner: the own window's top edge stays where it was.
    if (state_->window)
        state_->window->resize(width, height);
    // The whole new area is repainted, not just the part that was added.
    state_->ui->invalidatePixelRect(IRect::makeWH(size.width, size.height));
}

void UIWindowX11::onUICursor(const MouseCursor& cursor)
{
    if (!state_ || !(cursor != state_->cursor))
        return;
    state_->cursor = cursor;
    // An empty cursor is remembered but leaves the one on screen as it is.
    if (cursor)
        showCursorInWindow(::Window(state_->view->nativeView()), cursor);
}

void UIWindowX11::onUIMetaModeEnded()
{
    // The event comes for any meta mode that ends, with or without a file drag behind it.
    if (state_ && state_->view)
        state_->view->clearDragPayload();
}

bool UIWindowX11::setTitle(const std::wstring& title)
{
    // An embedded view has no title bar of its own, so the answer is false.
    if (!state_ || !state_->window)
        return false;
    state_->window->setTitle(title);
    return true;
}

NativeView UIWindowX11::getNativeView() { return state_ ? state_->view->nativeView() : 0; }

std::shared_ptr<platform::UI> UIWindowX11::getUI() { return state_ ? state_->ui : nullptr; }

// The first case that applies wins: scaling turned off gives 1, then a scale from the host, then
// the desktop's. With a host scale of 1.5 on a desktop at 2 the result is 1.5, and it is 1 while
// scaling is off.
float UIWindowX11::getBackingScale()
{
    if (!backingScaleEnabled_)
        return 1.0f;
    return hostBackingScale_ > 0 ? hostBackingScale_ : displayScaleFactor();
}

void UIWindowX11::setBackingScaleEnabled(bool on)
{
    if (on == backingScaleEnabled_)
        return;
    // The host's scale is kept while scaling is off and applies again when it is turned on.
    backingScaleEnabled_ = on;
    applyBackingScale();
}

void UIWindowX11::setHostBackingScale(float scale)
{
    // NaN fails the comparison and infinity fails isfinite(), so both become 0 like a negative
    // value, which means no host scale. Going from 0 to -1 is therefore no change.
    const float chosen = scale > 0 && std::isfinite(scale) ? scale : 0.0f;
    if (chosen == hostBackingScale_)
        return;
    hostBackingScale_ = chosen;
    applyBackingScale();
}

void UIWindowX11::applyBackingScale()
{
    if (state_) {
        // Keeps the UI alive if a handler closes the window during either call.
        auto ui = state_->ui;
        ui->setBackingScale(getBackingScale());
        ui->validate();
    }
}

void UIWindowX11::setChildOfParentWindow(bool on) { childOfParentWindow_ = on; }
void UIWindowX11::setPointerLocked(bool) {}
bool UIWindowX11::supportsPointerLock() { return false; }

// ---- file panels ----

void UIWindowX11::releaseMouseButtons()
{
    if (!state_)
        return;
    auto ui = state_->ui;
    // The dialog swallows the release of a button pressed in the editor.
    runGuarded([&] {
        ui->mouseUp(0);
        ui->mouseUp(1);
    });
}

std::wstring UIWindowX11::runFileDialog(bool save, const std::wstring& defaultName, const std::wstring& fileType,
                                        const std::wstring& title)
{
    if (!state_)
        return {};
    DesktopRequest request;
    request.kind = DesktopRequest::Kind::ChooseFile;
    request.save = save;
    request.title = title;
    if (!fileType.empty())
        request.extensions.push_back(fileType);
    request.otherTypesAllowed = false;
    request.defaultName = save ? defaultName : std::wstring();
    request.owner = getNativeView();

    // Copied to the stack because the window may be destroyed while the dialog runs; after that no
    // member may be read, alive_ included.
    auto alive = alive_;
    stopRefresh();
    releaseMouseButtons();
    const boost::filesystem::path chosen = runDesktopRequest(request);
    // If the window was closed but not destroyed meanwhile, startRefresh() returns without
    // starting the timer.
    if (*alive)
        startRefresh();
    return fromUtf8(chosen.string());
}

std::wstring UIWindowX11::openFileDialog(const std::wstring&, const std::wstring& fileType, const std::wstring& title)
{
    return runFileDialog(false, {}, fileType, title);
}

std::wstring UIWindowX11::saveFileDialog(const std::wstring& defaultName, const std::wstring&,
                                         const std::wstring& fileType, const std::wstring& title)
{
    return runFileDialog(true, defaultName, fileType, title);
}

// ---- placement ----

bool UIWindowX11::bringToFront()
{
    if (!state_)
        return false;
    // The stacking of an embedded view is the host's affair, so nothing is raised and the answer
    // is still true.
    if (state_->window)
        state_->window->raise();
    return true;
}

bool UIWindowX11::center()
{
    if (!state_)
        return false;
    if (!state_->window)
        return true;
    const IRect frame = state_->window->frame();
    const auto screens = listScreens();
    if (screens.empty())
        return true;
    // A frame that lies on no screen falls back to the first one, which exists because the list is
    // not empty here.
    const IRect screen = screens[screenHolding(screens, frame).value_or(0)];
    const IRect centred = centeredOnScreen(frame, screen);
    state_->window->move(centred.left, centred.top);
    return true;
}

bool UIWindowX11::keepOnScreen(OptionalPoint reference)
{
    if (!state_ || !state_->window)
        return false;
    const IRect frame = state_->window->frame();
    const auto screens = listScreens();
    if (screens.empty())
        return true;
    std::size_t target = screenHolding(screens, frame).value_or(0);
    // The reference picks the screen by where its point lands. k turns UI units into pixels: with
    // a UI scale of 1.5 and a backing scale of 2, an x of 10 lies 30 pixels right of the view's
    // origin. A point on no screen leaves the frame's own screen chosen.
    if (reference.isSet) {
        const auto origin = windowOriginOnRoot(::Window(state_->view->nativeView()));
        const float k = state_->ui->uiScale() * state_->ui->backingScale();
        if (origin) {
            // Rounded down and not toward zero, so that -0.5 belongs to pixel -1 and not to pixel
            // 0.
            const int px = int(std::floor(origin->x + reference.x * k));
            const int py = int(std::floor(origin->y + reference.y * k));
            if (auto found = screenContaining(screens, px, py))
                target = *found;
        }
    }
    const IRect kept = keptOnScreen(frame, screens[target]);
    state_->window->move(kept.left, kept.top);
    return true;
}

void UIWindowX11::runModal()
{
    // A set modalEnded_ means a modal run is already under way; a second one is refused.
    if (!state_ || !state_->window || modalEnded_)
        return;
    // Shared by the stack and the member, so it can still be read after close() has dropped the
    // member. The loop runs again until it is true, because some other quit() may end run() early.
    auto ended = std::make_shared<bool>(false);
    modalEnded_ = ended;
    auto loop = MainLoop::current();
    // close() ends the run; it may also destroy this window meanwhile.
    while (!*ended)
        loop->run();
}

Point UIWindowX11::getPosition()
{
    if (!state_)
        return {};
    // The top-level ancestor is measured, so an embedded view reports the position of the host's
    // window and not its own.
    const auto origin = windowOriginOnRoot(topLevelAncestor(::Window(state_->view->nativeView())));
    if (!origin)
        return {};
    const float b = getBackingScale();
    return {origin->x / b, origin->y / b};
}

Point UIWindowX11::uiToScreen(float x, float y)
{
    if (!state_)
        return {};
    const auto origin = windowOriginOnRoot(::Window(state_->view->nativeView()));
    if (!origin)
        return {};
    // The pixel offset x * s * b divided by b leaves x * s. With the origin at pixel 200, b = 2, s
    // = 1.5 and x = 10, the result is 100 + 15 = 115 points.
    const float b = getBackingScale();
    const float s = state_->ui->uiScale();
    return {origin->x / b + x * s, origin->y / b + y * s};
}

void UIWindowX11::setPosition(float x, float y)
{
    if (!state_)
        return;
    // Only an own window scales from points to pixels; an embedded view takes x and y as pixels
    // within its parent.
    if (state_->window) {
        const float b = getBackingScale();
        state_->window->move(toPixels(x * b), toPixels(y * b));
    } else {
        state_->view->setPosition(toPixels(x), toPixels(y));
    }
}

SizeF UIWindowX11::getScreenSize() { return largestScreenSize(listScreens(), getBackingScale()); }

// ---- pointer and cursor ----

bool UIWindowX11::warpPointer(float& x, float& y)
{
    if (!state_)
        return false;
    const auto origin = windowOriginOnRoot(::Window(state_->view->nativeView()));
    if (!origin)
        return true;
    // Example for b = 1.5 and a target at root pixel 100: 66.67 points round to 67, which is 100.5
    // pixels and so pixel 101. The caller gets x back one larger.
    const double b = getBackingScale();
    // The pixel the pointer really lands on, which a fractional backing scale rounds.
    const long px = std::lround(roundHalfAwayFromZero((origin->x + x) / b) * b);
    const long py = std::lround(roundHalfAwayFromZero((origin->y + y) / b) * b);
    x = float(px) - origin->x;
    y = float(py) - origin->y;
    // The replay is stored in UI units, so it still names the same spot if the scale changes
    // before flushAfterEvent() plays it. A k of 0 would divide by zero, so no replay is asked for
    // then.
    const float k = state_->ui->uiScale() * state_->ui->backingScale();
    if (k > 0)
        state_->view->requestPointerReplay(x / k, y / k);
    warpPointerTo(int(px), int(py));
    return true;
}

// True tells that the window is open; the outcome of the cursor call itself is not reported.
bool UIWindowX11::hideCursor()
{
    if (!state_)
        return false;
    const ::Window view = ::Window(state_->view->nativeView());
    runGuarded([&] { setCursorHidden(view, true); });
    return true;
}

bool UIWindowX11::showCursor()
{
    if (!state_)
        return false;
    const ::Window view = ::Window(state_->view->nativeView());
    runGuarded([&] { setCursorHidden(view, false); });
    return true;
}

} // namespace corvid
