/*
 * Exchanges UTF-8 text with other X clients through the CLIPBOARD selection. Setting text stores
 * it and claims the selection for a hidden window; the data itself moves only when another client
 * asks, and the window's handler then answers from the stored text. Reading returns that stored
 * text directly if this process owns the selection, otherwise it requests a conversion and waits
 * for the reply. The stored text is therefore dropped as soon as ownership is lost.
 */
#include "engine/platform/x11/Clipboard.h"

#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/Display.h"

#include <X11/Xatom.h>

#include <chrono>
#include <optional>

namespace corvid {

namespace {

// The longest getClipboardText waits for another client's reply.
constexpr auto answerTimeout = std::chrono::milliseconds(1000);

// The hidden window that owns the selection and receives conversions.
class ClipboardOwner {
public:
    // The handler registered in window() captures this, so the owner must outlive it; it is never
    // deleted.
    static ClipboardOwner& instance()
    {
        static ClipboardOwner* owner = new ClipboardOwner(); // lives as long as the process
        return *owner;
    }

    ::Window window()
    {
        X11Display& shared = X11Display::shared();
        ::Display* display = shared.display();
        if (!display)
            return None;
        // A changed generation makes the old window id and any ownership tied to it stale, so the
        // text goes too. Callers must call window() before they store text, or this reset could
        // discard it.
        if (window_ == None || generation_ != shared.generation()) {
            generation_ = shared.generation();
            text_.reset();
            XSetWindowAttributes attributes{};
            attributes.event_mask = PropertyChangeMask;
            // An InputOnly window must have depth 0 and border width 0, or the server rejects it.
            window_ = XCreateWindow(display, shared.rootWindow(), -10, -10, 1, 1, 0, 0, InputOnly,
                                    CopyFromParent, CWEventMask, &attributes);
            shared.addHandler(window_, [this](XEvent& event) { handle(event); });
        }
        return window_;
    }

    std::optional<std::string>& text() { return text_; }

private:
    // Only losing CLIPBOARD drops the text. SelectionNotify has no branch because getClipboardText
    // waits for it itself.
    void handle(XEvent& event)
    {
        if (event.type == SelectionClear) {
            if (event.xselectionclear.selection == X11Display::shared().atom("CLIPBOARD"))
                text_.reset();
        } else if (event.type == SelectionRequest) {
            answer(event.xselectionrequest);
        }
    }

    // Sends a reply in each case once a display exists, with property None as the refusal, since
    // the requestor would otherwise wait in vain. The property has to be written before the
    // notification that tells the requestor to read it.
    void answer(const XSelectionRequestEvent& request)
    {
        X11Display& shared = X11Display::shared();
        ::Display* display = shared.display();
        if (!display)
            return;
        const Atom utf8 = shared.atom("UTF8_STRING");
        const Atom targets = shared.atom("TARGETS");
        // Clients from before ICCCM 2 leave the property out: the target names it.
        Atom property = request.property != None ? request.property : request.target;

        bool served = false;
        if (request.selection == shared.atom("CLIPBOARD") && text_) {
            X11Display::ErrorTrap trap; // the requestor may be gone already
            if (request.target == targets) {
                const Atom offered[] = {targets, utf8};
                // Format 32 data is passed to Xlib as an array of long, which Atom matches; the
                // count is in elements, not bytes.
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 2);
                served = true;
            } else if (request.target == utf8) {
                // No incremental transfer: text beyond one request is refused.
                const long limit = std::max(XExtendedMaxRequestSize(display), XMaxRequestSize(display)) * 4 - 1024;
                if (long(text_->size()) <= limit) {
                    XChangeProperty(display, request.requestor, property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text_->data()), int(text_->size()));
                    served = true;
                } else {
                    logWarning(L"Clipboard text too large to hand over");
                }
            }
            // Asked while the trap is still in place, so a failed property write turns into a
            // refusal.
            served = served && !trap.failed();
        }

        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        // Selection, target and time are echoed so that the requestor can match the reply to its
        // request.
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = served ? property : None;
        reply.xselection.time = request.time;
        X11Display::ErrorTrap trap;
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        // The outcome is ignored: if the requestor has gone, there is nobody left to tell.
        trap.failed();
    }

    ::Window window_ = None;
    std::uint64_t generation_ = 0;
    std::optional<std::string> text_; // UTF-8; set while we own the selection
};

} // namespace

std::wstring getClipboardText()
{
    X11Display& shared = X11Display::shared();
    ClipboardOwner& owner = ClipboardOwner::instance();
    ::Window window = owner.window();
    if (window == None)
        return {};
    ::Display* display = shared.display();
    const Atom clipboard = shared.atom("CLIPBOARD");
    ::Window current = XGetSelectionOwner(display, clipboard);
    if (current == None)
        return {};
    // Going through the server would need our own handler to answer during the wait.
    if (current == window)
        return owner.text() ? fromUtf8(*owner.text()) : std::wstring();

    const Atom utf8 = shared.atom("UTF8_STRING");
    const Atom property = shared.atom("CORVID_CLIPBOARD");
    // Removes what an earlier, late reply may have left, so it cannot be taken for this one.
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XEvent event;
    if (!shared.waitForEvent(window, SelectionNotify, event, answerTimeout)) {
        logWarning(L"The clipboard owner did not answer");
        return {};
    }
    // None means that the owner refused or cannot supply UTF-8.
    if (event.xselection.property == None)
        return {};

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::wstring result;
    // The length is in units of four bytes, so the property is read in one piece of up to about 2
    // GiB. True deletes it once it has been read to the end.
    if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format,
                           &count, &remaining, &data) == Success) {
        if (type == utf8 && format == 8 && data)
            result = fromUtf8(std::string(reinterpret_cast<const char*>(data), count));
        else if (type == shared.atom("INCR"))
            logWarning(L"Clipboard text too large to take over");
        if (data)
            XFree(data);
    }
    shared.flush();
    return result;
}

bool setClipboardText(const std::wstring& text)
{
    X11Display& shared = X11Display::shared();
    ClipboardOwner& owner = ClipboardOwner::instance();
    ::Window window = owner.window();
    if (window == None)
        return false;
    // toUtf8 returns an empty result for ill-formed input, which the next test tells apart from a
    // text that is really empty; that one is allowed.
    std::string utf8 = toUtf8(text);
    if (utf8.empty() && !text.empty())
        return false; // not Unicode text
    ::Display* display = shared.display();
    const Atom clipboard = shared.atom("CLIPBOARD");
    // Stored before the claim, so a request that follows at once finds the text.
    owner.text() = std::move(utf8);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    // XSetSelectionOwner reports no result, so ownership is read back. On failure the text is
    // dropped, because it may be set only while we own the selection.
    if (XGetSelectionOwner(display, clipboard) != window) {
        owner.text().reset();
        return false;
    }
    shared.flush();
    return true;
}

} // namespace corvid
