#include "engine/platform/BinaryStrings.h"

#include "engine/platform/TextConversions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace corvid {

namespace {

// Bytes are read in chunks of this size so a corrupt count never reserves
// more memory than the stream actually holds.
constexpr size_t readChunk = 64 * 1024;

} // namespace

void writeString(const std::string& text, std::ostream& out)
{
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        out.setstate(std::ios::failbit);
        return;
    }
    const auto count = static_cast<int32_t>(text.size());
    char prefix[sizeof count];
    std::memcpy(prefix, &count, sizeof count);
    out.write(prefix, sizeof prefix);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string readString(std::istream& in)
{
    char prefix[sizeof(int32_t)];
    if (!in.read(prefix, sizeof prefix))
        return {};
    int32_t count;
    std::memcpy(&count, prefix, sizeof count);
    if (count < 0) {
        in.setstate(std::ios::failbit);
        return {};
    }
    std::string result;
    size_t remaining = static_cast<size_t>(count);
    while (remaining > 0) {
        const size_t chunk = std::min(remaining, readChunk);
        const size_t offset = result.size();
        result.resize(offset + chunk);
        if (!in.read(result.data() + offset, static_cast<std::streamsize>(chunk)))
            return {}; // read() has set failbit: the stream ended inside the string
        remaining -= chunk;
    }
    return result;
}

void writeWideString(const std::wstring& text, std::ostream& out)
{
    writeString(toUtf8(text), out);
}

std::wstring readWideString(std::istream& in)
{
    return fromUtf8(readString(in));
}

} // namespace corvid
