/*
 * Decodes the header and the single fields of a state or preset blob from a stream, and writes its
 * text fields. `readHeader` settles the format, version and mode, `isNewer` and
 * `isReachableVersion` judge that header alone, and the remaining readers take one field each from
 * wherever the stream stands. The functions share only the stream's position and error bits. A
 * short header gives an empty result, a cut-off field a StateBlobError, and a rest past its limit
 * false.
 */
#include "engine/control/StateBlob.h"

#include "engine/platform/BinaryStrings.h"
#include "engine/platform/StreamRest.h"
#include "engine/platform/TextConversions.h"

#include <algorithm>
#include <streambuf>

namespace corvid::StateBlob {

namespace {

// The reader's rule for newer blobs counts on the same newest format.
static_assert(newestKnownFormat == StateStream::currentFormatVersion);

bool readLittleEndian(std::istream& in, int32_t& value, std::string* consumed)
{
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    const auto got = in.gcount();
    // A partial word is kept too, so `consumed` matches what left the stream even on failure.
    if (consumed && got > 0)
        consumed->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(got));
    if (got != static_cast<std::streamsize>(sizeof bytes))
        return false;
    // Bytes 2C 01 00 00 give 300. The shifts are unsigned, so a top byte of 80 or more stays well
    // defined.
    value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
                                 | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
    return true;
}

} // namespace

std::optional<Header> readHeader(std::istream& in, int32_t operationMode, std::string& consumed)
{
    Header header;
    if (!readLittleEndian(in, header.formatVersion, &consumed) || !readLittleEndian(in, header.stateVersion, &consumed))
        return std::nullopt;
    const int32_t a = header.formatVersion;
    // First words 2 to 999 are followed by a mode word; for any other, such as 1 or 1200, the
    // caller's mode stands.
    if (a >= 2 && a <= newerFormatMarker - 1) {
        header.hasModeField = true;
        int32_t mode = 0;
        if (!readLittleEndian(in, mode, &consumed)) {
            // Only failbit is lifted, so the header still counts as read while eofbit keeps
            // marking the end.
            in.clear(in.rdstate() & ~std::ios::failbit);
            mode = 0;
        }
        header.mode = mode;
    } else {
        header.mode = operationMode;
    }
    return header;
}

bool isNewer(const Header& header, int32_t productVersion)
{
    return isFromNewerVersion(header.formatVersion, header.stateVersion, productVersion);
}

bool isReachableVersion(const Header& header, int32_t productVersion)
{
    const int32_t claimed = header.formatVersion > newerFormatMarker ? header.formatVersion : header.stateVersion;
    // The 64-bit sum cannot wrap. With product version 40, 56 passes and 57 does not; a negative
    // claim turns into a huge number and fails.
    return static_cast<uint64_t>(static_cast<uint32_t>(claimed))
        <= static_cast<uint64_t>(static_cast<uint32_t>(productVersion)) + newerVersionReach;
}

void writeText(std::ostream& out, const std::wstring& text)
{
    writeWideString(text, out);
}

std::wstring readText(std::istream& in)
{
    std::string bytes = readString(in);
    if (!in)
        throw StateBlobError("stored text is cut off or has a negative length");
    return fromUtf8(bytes);
}

int32_t readInt32(std::istream& in)
{
    int32_t value = 0;
    if (!readLittleEndian(in, value, nullptr)) {
        in.setstate(std::ios::failbit);
        throw StateBlobError("stored number is cut off");
    }
    return value;
}

uint8_t readByte(std::istream& in)
{
    char c = 0;
    if (!in.get(c))
        throw StateBlobError("stored flag is cut off");
    return static_cast<uint8_t>(c);
}

bool appendRemaining(std::istream& in, std::string& bytes, uint64_t limit)
{
    if (!in)
        return true;
    if (!appendStreamRest(*in.rdbuf(), bytes, limit)) {
        in.setstate(std::ios::failbit);
        return false;
    }
    // The bytes were taken from the buffer directly, which leaves the stream's own flags
    // untouched.
    in.setstate(std::ios::eofbit);
    return true;
}

std::wstring presetNameFromPath(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    std::wstring last = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (last == L"." || last == L"..")
        return last;
    // Only the last extension goes: "a/lead.v2.x" gives "lead.v2", and ".x" gives an empty name.
    const size_t dot = last.find_last_of(L'.');
    if (dot != std::wstring::npos)
        last.erase(dot);
    return last;
}

} // namespace corvid::StateBlob
