#pragma once

#include <cstdint>
#include <unordered_map>

namespace corvid {

// The host's edit brackets (begin, values, end) around the editor's gestures, each opened
// with its gesture's first reported change. Hosts take a begin and an end with no value
// between as an edit of its own (an undo step), so a gesture that changes nothing (a click
// that does not move, a reset to the value already there) tells the host nothing. Keyed by
// the identifier the adapter gives the host. UI thread.
class HostEditBrackets
{
public:
    // A gesture began: its bracket waits for the first change.
    void gestureBegan(int32_t id) { opened_[id] = false; }

    // Before a change is reported: opens the bracket of a gesture that has reported none yet.
    // Changes outside a gesture open nothing.
    template <typename Begin>
    void beforeChange(int32_t id, Begin begin)
    {
        const auto gesture = opened_.find(id);
        if (gesture == opened_.end() || gesture->second)
            return;
        gesture->second = true;
        begin();
    }

    // The gesture ended: closes the bracket it opened, if any.
    template <typename End>
    void gestureEnded(int32_t id, End end)
    {
        const auto gesture = opened_.find(id);
        if (gesture == opened_.end())
            return;
        const bool opened = gesture->second;
        opened_.erase(gesture);
        if (opened)
            end();
    }

private:
    std::unordered_map<int32_t, bool> opened_;
};

} // namespace corvid
