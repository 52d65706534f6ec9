#pragma once

#include "engine/platform/x11/DragPayload.h"

#include <boost/filesystem/path.hpp>

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvid {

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
