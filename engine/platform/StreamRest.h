#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <streambuf>
#include <string>

namespace corvid {

// Appends the rest of a stream buffer to `bytes`, as many bytes at a time as the buffer holds
// ready: one step for a blob that lies in memory, where a byte at a time grows the string
// step by step. The string grows only by bytes actually read, and never past `limit` bytes:
// false, with what this call appended taken back, when the rest does not fit.
inline bool appendStreamRest(std::streambuf& buffer, std::string& bytes,
                             uint64_t limit = std::numeric_limits<uint64_t>::max())
{
    using Traits = std::streambuf::traits_type;
    const std::size_t start = bytes.size();
    for (;;) {
        std::streamsize ready = buffer.in_avail();
        if (ready <= 0) {
            if (ready < 0 || Traits::eq_int_type(buffer.sgetc(), Traits::eof()))
                break;
            ready = std::max<std::streamsize>(buffer.in_avail(), 1);
        }
        if (static_cast<uint64_t>(ready) > limit - std::min<uint64_t>(limit, bytes.size())) {
            bytes.resize(start);
            return false;
        }
        const std::size_t at = bytes.size();
        bytes.resize(at + static_cast<std::size_t>(ready));
        const std::streamsize got = buffer.sgetn(bytes.data() + at, ready);
        bytes.resize(at + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
        if (got < ready)
            break;
    }
    return true;
}

} // namespace corvid
