/*
 * Reads and writes the 32-bit integers of saved state, measures the input left, and decides from
 * version numbers whether a blob is too new or holds a given item.
 */
#include "engine/core/model/StateStream.h"

namespace corvid {

bool StateStream::readInt32(int32_t& value)
{
    if (!in)
        return false;
    unsigned char bytes[4] = {};
    in->read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    if (in->gcount() != static_cast<std::streamsize>(sizeof(bytes))) {
        in->setstate(std::ios::failbit);
        return false;
    }
    // Lowest byte first: 2C 01 00 00 gives 44 + 256 = 300. The casts to unsigned come before the
    // shifts, since a top byte of 0x80 or more would not fit a signed int.
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
        | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    value = static_cast<int32_t>(bits);
    return true;
}

void StateStream::writeInt32(int32_t value)
{
    if (!out)
        return;
    const auto bits = static_cast<uint32_t>(value);
    const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                           static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
    out->write(bytes, sizeof(bytes));
}

uint64_t StateStream::remaining()
{
    if (!in || !*in)
        return 0;
    const std::streampos here = in->tellg();
    if (here == std::streampos(-1))
        return 0;
    // Measures by seeking to the end and back: position 10 in a 50-byte input gives 40.
    in->seekg(0, std::ios::end);
    const std::streampos end = in->tellg();
    in->seekg(here);
    if (end == std::streampos(-1) || !*in || end < here) {
        // A failed probe must not leave the stream unreadable, so failbit is dropped and the
        // position restored.
        in->clear(in->rdstate() & ~std::ios::failbit);
        in->seekg(here);
        return 0;
    }
    return static_cast<uint64_t>(end - here);
}

bool isFromNewerVersion(int32_t formatVersion, int32_t stateVersion, int32_t productVersion)
{
    constexpr int32_t newerFormatMarker = 1000;
    const int32_t version = formatVersion > newerFormatMarker ? formatVersion : stateVersion;
    // Unsigned, a negative version becomes huge and counts as newer: -1 turns into 4294967295.
    if (static_cast<uint32_t>(version) > static_cast<uint32_t>(productVersion))
        return true;
    return formatVersion > StateStream::currentFormatVersion && formatVersion <= newerFormatMarker;
}

const ParameterVersionRange* findVersionRange(const std::vector<ParameterVersionRange>& ranges, int32_t stateVersion)
{
    // Both ends are inclusive, and where ranges overlap the earlier one wins. The result points
    // into `ranges` and lives no longer than its elements.
    for (const auto& range : ranges)
        if (range.fromVersion <= stateVersion && stateVersion <= range.toVersion)
            return &range;
    return nullptr;
}

bool isStoredIn(const std::vector<ParameterVersionRange>& ranges, int32_t stateVersion, int32_t mode)
{
    const ParameterVersionRange* range = findVersionRange(ranges, stateVersion);
    // A preset scope (2) covers host state (1), but a host-state scope does not cover a preset.
    // Without a matching range nothing is stored.
    return range && range->saveScope >= mode;
}

} // namespace corvid
