#pragma once

#include "engine/presets/BrowserTypes.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvid {

// SHA-1 (FIPS 180-4) of `count` bytes into 20 bytes.
void computeSha1(const void* data, size_t count, uint8_t digest[20]);
// 40 lower-case hexadecimal digits and a NUL into `text` (41 characters).
void sha1ToHex(const uint8_t digest[20], char text[41]);
// Both at once, for identifiers.
std::string sha1Hex(const std::string& bytes);

// Decoded pictures by the caller's name, shared through the SHA-1 of their encoded bytes
// so that identical pictures are decoded and held once. Names must change when their
// source does (bank pictures carry the bank file's stamp). Entries live until the process
// ends. Safe from any thread.
class ImageCache
{
public:
    // Encoded pictures larger than this are not read.
    static constexpr uint64_t maxEncodedBytes = uint64_t(16) << 20;

    using Opener = std::function<std::unique_ptr<std::istream>()>;

    static ImageCache& getInstance();

    // The picture known under `name`; the first time, `open` supplies its bytes (null
    // when it cannot). Null for a source that cannot be read or decoded, and that answer
    // is kept too. An empty `open` throws std::bad_function_call for an unknown name.
    ImageRef get(const std::wstring& name, const Opener& open);

private:
    ImageCache() = default;

    std::mutex mutex;
    std::unordered_map<std::wstring, ImageRef> byName;
    std::unordered_map<std::string, ImageRef> byDigest;
};

} // namespace corvid
