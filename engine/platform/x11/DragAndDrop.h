#pragma once

#include "engine/platform/x11/UIWindow.h"

#include <boost/filesystem/path.hpp>

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace corvid {

// A component's styles as the meta-mode filters read them: bool-valued style keys
// looked up by type.
class StyleCollection {
public:
    struct BoolStyle {
        bool setLocally = false;
        bool value = false; // the local value when set locally, else the inherited one
    };
    virtual ~StyleCollection() = default;
    virtual std::optional<BoolStyle> findBool(std::type_index key) const = 0;
};

namespace styles {
// Opts one component into a meta mode carrying payload P (not passed on to children).
template <typename P>
struct MetaModeFilter {};
// The same for a whole subtree (inherited by children).
template <typename P>
struct InheritedMetaModeFilter {};
} // namespace styles

// The payload of a drag inside the toolkit; drop targets set the flags.
class DragDropMetaModePayload {
public:
    virtual ~DragDropMetaModePayload() = default;
    bool accepted = false;   // some drop target takes this payload
    bool dropped = false;    // a target took the drop
    bool overTarget = false; // the pointer is over an accepting target
};

// Files dragged in from the desktop, in the order the drag source listed them. The
// narrow form of each path is its UTF-8 file name.
class FileDragDropMetaModePayload : public DragDropMetaModePayload {
public:
    std::vector<boost::filesystem::path> files;
};

// Which components take part in a meta mode carrying P.
template <typename P>
class FilterTesterImpl;

template <>
class FilterTesterImpl<FileDragDropMetaModePayload> final : public MetaModePayload::FilterTester {
public:
    bool test(const StyleCollection& styles) const override;
};

// Takes ownership of a new payload.
std::shared_ptr<FileDragDropMetaModePayload> makeFileDragPayload(std::unique_ptr<FileDragDropMetaModePayload> payload);

// Starts the UI's meta mode with the payload and its filter.
void beginFileDragMetaMode(UI& ui, const std::shared_ptr<FileDragDropMetaModePayload>& payload);

// The file paths of a text/uri-list: file URIs only (with an empty or "localhost"
// host), percent-decoded, absolute; comments, other schemes and malformed entries
// are skipped.
std::vector<boost::filesystem::path> decodeUriList(const std::string& uriList);

// What a view does with a file drag (positions in pixels of the view). The answers
// say whether a copy is offered / the drop was taken.
class FileDropReceiver {
public:
    virtual ~FileDropReceiver() = default;
    virtual bool draggingEntered(std::vector<boost::filesystem::path> files) = 0;
    virtual bool draggingUpdated(float x, float y) = 0;
    virtual void draggingExited() = 0;
    virtual bool performDragOperation(float x, float y) = 0;
    virtual void draggingEnded() = 0;
};

// The XDND target side for one window: announces the window as a drop target and
// turns the protocol's messages into calls on the receiver. The dragged data
// (text/uri-list) is fetched once per drag, asynchronously, before the first answer
// to the source. Main thread only.
class XdndDropTarget {
public:
    XdndDropTarget(::Window window, FileDropReceiver& receiver);
    ~XdndDropTarget();
    XdndDropTarget(const XdndDropTarget&) = delete;
    XdndDropTarget& operator=(const XdndDropTarget&) = delete;

    static constexpr long protocolVersion = 5;

private:
    enum class Phase { Idle, Fetching, Entered };

    void handle(XEvent& event);
    void onEnter(const XClientMessageEvent& message);
    void onPosition(const XClientMessageEvent& message);
    void onLeave(const XClientMessageEvent& message);
    void onDrop(const XClientMessageEvent& message);
    void onData(const XSelectionEvent& notify);
    void answerPosition();
    void finishDrop();
    void sendStatus(bool accept);
    void sendFinished(bool accepted);
    void reset();

    ::Window window_;
    FileDropReceiver& receiver_;
    std::uint64_t handler_ = 0;

    Phase phase_ = Phase::Idle;
    ::Window source_ = None;
    long sourceVersion_ = 0;
    bool offersFiles_ = false;
    bool positionPending_ = false;
    bool dropPending_ = false;
    float x_ = 0, y_ = 0;
    Time time_ = CurrentTime;
};

} // namespace corvid
