#pragma once

// The saved states a state-reader target has already shown to load back to themselves: an
// accepted input that leaves the instance holding the same bytes as one of them needs no
// second load to show it again (a load costs more than the rest of an input).
//
// The room is made before the fuzzer runs and never grows: an input that allocates more than
// it frees is run a second time under the leak checker, which would cost more than the load
// saved. A state larger than a slot is simply not remembered.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvid::fuzz {

class RoundTripsShown
{
public:
    RoundTripsShown(std::size_t slots, std::size_t slotBytes) : hashes_(slots, 0), states_(slots)
    {
        for (std::string& state : states_)
            state.reserve(slotBytes);
    }

    bool contains(std::string_view state) const
    {
        const std::size_t hash = std::hash<std::string_view>{}(state);
        for (std::size_t i = 0; i < used_; ++i)
            if (hashes_[i] == hash && states_[i] == state)
                return true;
        return false;
    }

    // Remembers a state that was shown to load back to itself; the oldest goes when full.
    void add(std::string_view state)
    {
        std::string& slot = states_[next_];
        if (state.size() > slot.capacity())
            return;
        slot.assign(state);
        hashes_[next_] = std::hash<std::string_view>{}(state);
        next_ = (next_ + 1) % states_.size();
        if (used_ < states_.size())
            ++used_;
    }

private:
    std::vector<std::size_t> hashes_;
    std::vector<std::string> states_;
    std::size_t next_ = 0;
    std::size_t used_ = 0;
};

} // namespace corvid::fuzz
