#pragma once

#include <boost/filesystem/path.hpp>

#include <vector>

namespace corvid {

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

} // namespace corvid
