#pragma once

#include "engine/core/model/StateStream.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid {

// An instance's current preset: where it sits in the preset browser's tree (outermost
// component first) and its name. The empty value means "no current preset".
struct PresetFile
{
    std::vector<std::wstring> location;
    std::wstring name;

    bool empty() const { return location.empty() && name.empty(); }
    bool operator==(const PresetFile&) const = default;
};

// What became of a state or preset blob handed to the controller.
enum class LoadResult
{
    accepted, // read, or (host state from a newer version) kept as it is
    refused,  // the header is not for this operation; nothing changed
    error,    // truncated or corrupt, or a reader failed; nothing changed
};

// A blob that cannot be read as it claims to be.
class StateBlobError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace StateBlob {

inline constexpr int32_t hostStateMode = 1;
inline constexpr int32_t presetMode = 2;
// The newest format the readers take; 7..1000 are newer formats, above 1000 is the
// state version itself.
inline constexpr int32_t newestKnownFormat = 6;
inline constexpr int32_t newerFormatMarker = 1000;

// The blob's header as found, with the rules of the older formats applied.
struct Header
{
    int32_t formatVersion = 0;
    int32_t stateVersion = 0;
    int32_t mode = 0;
    bool hasModeField = false;
};

// Reads the header of a blob for an operation of `operationMode`. Empty when fewer than
// 8 bytes remain. A mode field that is cut off reads as 0. `consumed` receives the bytes
// read, so a kept blob can be rebuilt without seeking back.
std::optional<Header> readHeader(std::istream& in, int32_t operationMode, std::string& consumed);

// Whether a host state of this header comes from a newer version than `productVersion`.
bool isNewer(const Header& header, int32_t productVersion);

// How far past the product's own state version a newer version's blob may be: later releases
// move a product's state version a few steps at a time. A version further on is no state of
// this product (random bytes read as a version, another product's much later state).
inline constexpr uint32_t newerVersionReach = 16;

// Whether a blob that isNewer claims a version this product can have reached: the state
// version it stands for (the format word above 1000, else the second word) is at most
// newerVersionReach past `productVersion`, compared unsigned.
bool isReachableVersion(const Header& header, int32_t productVersion);

// The most bytes a state or preset of a product can take: far above any real one, refused
// before anything is read or copied. A product's state is its values (under 2 kB), its preset
// reference and, for the products with a preset browser, the preset's metadata text (up to
// 1 MiB); a product that hosts modules holds up to 1024 of their states besides.
inline constexpr uint64_t maxStateSize = 4u << 20;
inline constexpr uint64_t maxModuleHostStateSize = 64u << 20;

void writeText(std::ostream& out, const std::wstring& text);
// One stored text; throws StateBlobError for a negative length or one that runs past
// the end of the data.
std::wstring readText(std::istream& in);
int32_t readInt32(std::istream& in);
uint8_t readByte(std::istream& in);

// Appends the bytes from the read position to the end of the stream to `bytes` (reusing
// its room); grows with what is actually there, never with a claimed length. False (with
// what was appended taken back) when `bytes` would grow past `limit`.
bool appendRemaining(std::istream& in, std::string& bytes, uint64_t limit);

// The file name of an old-style preset path without its extension; "." and ".." stay whole.
std::wstring presetNameFromPath(const std::wstring& path);

} // namespace StateBlob

} // namespace corvid
