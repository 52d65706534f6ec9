/*
 * Accepts file drags from other X clients through the XDND protocol and turns the offered URI list
 * into local paths. Client messages drive a small state machine: an enter records the source and
 * whether it offers files, the first position asks for the data, and the data's arrival announces
 * the drag to the receiver. A position or drop that comes earlier is remembered and answered then.
 * A finished drop is reported to the source before the state is cleared for the next drag.
 */
#include "engine/platform/x11/DragAndDrop.h"

#include "engine/platform/Logger.h"
#include "engine/platform/x11/Display.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace corvid {

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, which percentDecode takes as a
// malformed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Empty when the escapes are malformed or decode to a NUL byte.
std::optional<std::string> percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: for "%4" the size is 2 and i + 2 is 2, so it
            // is refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%2F" gives 2 * 16 + 15 = 47, a slash. Adding 2 skips the digits and the loop's own
            // increment moves past the escape.
            c = char(high * 16 + low);
            i += 2;
        }
        // Tested after decoding, so it catches a raw NUL as well as "%00"; either would cut the
        // path short in C file calls.
        if (c == '\0')
            return std::nullopt;
        out.push_back(c);
    }
    return out;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

std::optional<boost::filesystem::path> decodeFileUri(std::string_view uri)
{
    if (!startsWithNoCase(uri, "file://"))
        return std::nullopt;
    std::string_view rest = uri.substr(7);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    // The length check turns the prefix test into a whole match, so "localhost.lan" is refused.
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost")))
        return std::nullopt; // a file on another machine
    std::string_view path = rest.substr(slash);
    // Query and fragment are not part of a file name.
    if (path.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    auto decoded = percentDecode(path);
    if (!decoded || decoded->empty() || decoded->front() != '/')
        return std::nullopt;
    return boost::filesystem::path(*decoded);
}

} // namespace

// Entries that are not usable local file URIs are skipped without losing the others; order and
// duplicates are kept.
std::vector<boost::filesystem::path> decodeUriList(const std::string& uriList)
{
    std::vector<boost::filesystem::path> paths;
    size_t start = 0;
    while (start < uriList.size()) {
        size_t end = uriList.find('\n', start);
        if (end == std::string::npos)
            end = uriList.size();
        std::string_view line(uriList.data() + start, end - start);
        start = end + 1;
        // The format ends lines with CR LF. Splitting at LF and trimming the CR here accepts bare
        // LF too.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // A leading # marks a comment line in a URI list.
        if (line.empty() || line.front() == '#')
            continue;
        if (auto path = decodeFileUri(line))
            paths.push_back(std::move(*path));
    }
    return paths;
}

XdndDropTarget::XdndDropTarget(::Window window, FileDropReceiver& receiver) : window_(window), receiver_(receiver)
{
    X11Display& shared = X11Display::shared();
    ::Display* display = shared.display();
    if (!display || window_ == None)
        return;
    // Xlib reads format 32 property data as an array of long, even where long has 64 bits, so the
    // version must be a long.
    const long version = protocolVersion;
    XChangeProperty(display, window_, shared.atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    handler_ = shared.addHandler(window_, [this](XEvent& event) { handle(event); });
    shared.flush();
}

XdndDropTarget::~XdndDropTarget()
{
    // Handler ids start at 1, so zero means none was registered. The handler captures `this` and
    // must not outlive the object.
    if (handler_)
        X11Display::shared().removeHandler(handler_);
}

void XdndDropTarget::handle(XEvent& event)
{
    X11Display& shared = X11Display::shared();
    if (event.type == SelectionNotify) {
        // Replies for other selections can reach the same window and are not part of a drag.
        if (event.xselection.selection == shared.atom("XdndSelection"))
            onData(event.xselection);
        return;
    }
    if (event.type != ClientMessage || event.xclient.format != 32)
        return;
    const Atom type = event.xclient.message_type;
    if (type == shared.atom("XdndEnter"))
        onEnter(event.xclient);
    else if (type == shared.atom("XdndPosition"))
        onPosition(event.xclient);
    else if (type == shared.atom("XdndLeave"))
        onLeave(event.xclient);
    else if (type == shared.atom("XdndDrop"))
        onDrop(event.xclient);
}

void XdndDropTarget::onEnter(const XClientMessageEvent& message)
{
    X11Display& shared = X11Display::shared();
    if (phase_ == Phase::Entered)
        receiver_.draggingExited(); // a new drag without a leave for the old one
    reset();
    source_ = ::Window(message.data.l[0]);
    // The top byte holds the protocol version: 0x05000001 gives 5, and its set bit 0 selects the
    // type list branch below.
    sourceVersion_ = (message.data.l[1] >> 24) & 0xff;
    const Atom uriList = shared.atom("text/uri-list");
    if (message.data.l[1] & 1) {
        // More than three types: the source lists them on its window.
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // The source is another client's window and may vanish at any moment; the error is then
        // trapped and offersFiles_ stays false.
        X11Display::ErrorTrap trap;
        if (XGetWindowProperty(shared.display(), source_, shared.atom("XdndTypeList"), 0, 1024, False, XA_ATOM,
                               &type, &format, &count, &remaining, &data) == Success &&
            data) {
            if (format == 32) {
                // Xlib hands back format 32 items as longs, the same width as Atom, so the cast
                // walks them correctly.
                const auto* atoms = reinterpret_cast<const Atom*>(data);
                offersFiles_ = std::find(atoms, atoms + count, uriList) != atoms + count;
            }
            XFree(data);
        }
    } else {
        // Up to three types travel in the message itself, in l[2] to l[4].
        for (int i = 2; i < 5; ++i)
            if (Atom(message.data.l[i]) == uriList)
                offersFiles_ = true;
    }
}

void XdndDropTarget::onPosition(const XClientMessageEvent& message)
{
    X11Display& shared = X11Display::shared();
    if (source_ == None || ::Window(message.data.l[0]) != source_)
        return;
    // Root coordinates are packed as x in the high 16 bits and y in the low: 0x012C00C8 is 300,
    // 200.
    const int rootX = int((message.data.l[2] >> 16) & 0xffff);
    const int rootY = int(message.data.l[2] & 0xffff);
    int x = 0, y = 0;
    ::Window child = None;
    XTranslateCoordinates(shared.display(), shared.rootWindow(), window_, rootX, rootY, &x, &y, &child);
    // Kept in window coordinates for the drop as well, since the drop message carries no position.
    x_ = float(x);
    y_ = float(y);
    // Without a timestamp from the source, time_ keeps the CurrentTime set by reset().
    if (sourceVersion_ >= 1 && message.data.l[3] != 0)
        time_ = Time(message.data.l[3]);
    positionPending_ = true;

    if (!offersFiles_) {
        positionPending_ = false;
        sendStatus(false);
        return;
    }
    // Only the first position requests the data. Those arriving during the fetch just update the
    // point and the pending flag, so one status answers them all.
    if (phase_ == Phase::Idle) {
        phase_ = Phase::Fetching;
        const Atom property = shared.atom("CORVID_XDND_DATA");
        // Removes anything an earlier transfer left, so it cannot be read as this reply.
        XDeleteProperty(shared.display(), window_, property);
        XConvertSelection(shared.display(), shared.atom("XdndSelection"), shared.atom("text/uri-list"), property,
                          window_, time_);
        shared.flush();
        return; // answered once the data is here
    }
    if (phase_ == Phase::Entered)
        answerPosition();
}

void XdndDropTarget::onData(const XSelectionEvent& notify)
{
    // A reply that arrives after the drag has ended finds the phase back at Idle and is dropped.
    if (phase_ != Phase::Fetching)
        return;
    X11Display& shared = X11Display::shared();
    std::string uriList;
    // None means the source refused the conversion. The list then stays empty, but the drag still
    // enters, so a waiting position or drop gets its answer.
    if (notify.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // The length counts 4-byte units, so 0x1fffffff allows just under 2 GiB in one read. True
        // deletes the property once it has been read to its end.
        if (XGetWindowProperty(shared.display(), window_, notify.property, 0, 0x1fffffff, True, AnyPropertyType,
                               &type, &format, &count, &remaining, &data) == Success &&
            data) {
            if (format == 8)
                uriList.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
    }
    phase_ = Phase::Entered;
    receiver_.draggingEntered(decodeUriList(uriList));
    // A waiting drop goes first: finishDrop() resets the pending position too, so no status
    // follows the finished message.
    if (dropPending_)
        finishDrop();
    else if (positionPending_)
        answerPosition();
}

void XdndDropTarget::answerPosition()
{
    positionPending_ = false;
    sendStatus(receiver_.draggingUpdated(x_, y_));
}

void XdndDropTarget::onLeave(const XClientMessageEvent& message)
{
    if (source_ == None || ::Window(message.data.l[0]) != source_)
        return;
    // While the data is still being fetched the receiver has not heard of the drag, so there is
    // nothing to exit.
    if (phase_ == Phase::Entered)
        receiver_.draggingExited();
    reset();
}

void XdndDropTarget::onDrop(const XClientMessageEvent& message)
{
    if (source_ == None || ::Window(message.data.l[0]) != source_)
        return;
    if (sourceVersion_ >= 1 && message.data.l[2] != 0)
        time_ = Time(message.data.l[2]);
    // The receiver has no paths yet; onData() completes the drop when they arrive.
    if (phase_ == Phase::Fetching) {
        dropPending_ = true;
        return;
    }
    finishDrop();
}

void XdndDropTarget::finishDrop()
{
    // Stays false for a drop that never entered, such as one offering no files; the source is
    // still told that it was refused.
    bool taken = false;
    if (phase_ == Phase::Entered) {
        taken = receiver_.performDragOperation(x_, y_);
        receiver_.draggingEnded();
    }
    // Must come before reset(), which clears the source_ the message is sent to.
    sendFinished(taken);
    reset();
}

void XdndDropTarget::sendStatus(bool accept)
{
    X11Display& shared = X11Display::shared();
    // Zeroed, so l[2] and l[3] describe an empty rectangle: no area in which the source may stop
    // sending positions.
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = shared.display();
    reply.xclient.window = source_;
    reply.xclient.message_type = shared.atom("XdndStatus");
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = long(window_);
    // Bit 1: keep sending positions, the answer depends on the target under the pointer.
    reply.xclient.data.l[1] = (accept ? 1 : 0) | 2;
    reply.xclient.data.l[4] = accept ? long(shared.atom("XdndActionCopy")) : long(None);
    X11Display::ErrorTrap trap;
    XSendEvent(shared.display(), source_, False, NoEventMask, &reply);
    // Called for its sync, which sends the message and collects any error; the result does not
    // matter, as a vanished source needs no answer.
    trap.failed();
}

void XdndDropTarget::sendFinished(bool accepted)
{
    X11Display& shared = X11Display::shared();
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = shared.display();
    reply.xclient.window = source_;
    reply.xclient.message_type = shared.atom("XdndFinished");
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = long(window_);
    // Bit 0 reports success, and l[2] names the action performed, or None after a refusal.
    reply.xclient.data.l[1] = accepted ? 1 : 0;
    reply.xclient.data.l[2] = accepted ? long(shared.atom("XdndActionCopy")) : long(None);
    X11Display::ErrorTrap trap;
    XSendEvent(shared.display(), source_, False, NoEventMask, &reply);
    trap.failed();
}

// With source_ at None, later position, leave and drop messages are ignored until the next enter.
void XdndDropTarget::reset()
{
    phase_ = Phase::Idle;
    source_ = None;
    sourceVersion_ = 0;
    offersFiles_ = false;
    positionPending_ = false;
    dropPending_ = false;
    time_ = CurrentTime;
}

} // namespace corvid
