#pragma once

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace corvid {

// The largest room a save keeps for the next one whatever the state's size.
inline constexpr std::size_t kKeptSaveRoom = std::size_t{1} << 20;

// Lets `write` save into the string the last save left there, its room kept: once the
// state has reached its size a save allocates nothing, where a fresh string stream grows a
// buffer step by step and copies it once more at the end. Returns the bytes written. If
// `write` throws, the string is left empty.
template <typename Write>
const std::string& saveIntoRoom(std::string& room, Write&& write)
{
    std::string bytes = std::move(room);
    bytes.clear();
    std::ostringstream out(std::move(bytes));
    std::forward<Write>(write)(static_cast<std::ostream&>(out));
    room = std::move(out).str();
    // A room far larger than the state (a big state saved once) is not held for good.
    if (room.capacity() > kKeptSaveRoom && room.capacity() / 4 > room.size())
        room.shrink_to_fit();
    return room;
}

} // namespace corvid
