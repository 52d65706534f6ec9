/*
 * Turns a caller's picture name into a decoded image, reading and decoding its source when the
 * name is new. The source bytes pass a size check and are hashed with SHA-1, and the raw digest
 * leads to an image that another name may already have brought in. Two maps under one mutex hold
 * the results, null ones included. The hashing functions stand alone and keep no state.
 */
#include "engine/presets/ImageCache.h"

#include "engine/gfx/Image.h"

#include <nettle/sha1.h>

namespace corvid {

namespace {

// The digest key of a source that could not be read.
const std::string unreadableKey;

// The stream's bytes when it holds no more than the limit; false otherwise.
bool readLimited(std::istream& in, std::string& bytes)
{
    // Seeking to the end and asking for the position gives the size before any memory is taken; a
    // stream that cannot seek reports -1.
    const std::istream::pos_type end = in.seekg(0, std::ios::end).tellg();
    if (end == std::istream::pos_type(-1))
        return false;
    const auto length = static_cast<uint64_t>(std::streamoff(end));
    if (length > ImageCache::maxEncodedBytes || !in.seekg(0, std::ios::beg))
        return false;
    bytes.resize(length);
    if (length > 0 && !in.read(bytes.data(), static_cast<std::streamsize>(length)))
        return false;
    return true;
}

} // namespace

void computeSha1(const void* data, size_t count, uint8_t digest[20])
{
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, count, static_cast<const uint8_t*>(data));
    sha1_digest(&context, SHA1_DIGEST_SIZE, digest);
}

void sha1ToHex(const uint8_t digest[20], char text[41])
{
    static const char digits[] = "0123456789abcdef";
    // The high half of the byte comes first: 0xA7 becomes 'a' and then '7'.
    for (int i = 0; i < 20; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    text[40] = '\0';
}

std::string sha1Hex(const std::string& bytes)
{
    uint8_t digest[20];
    char text[41];
    computeSha1(bytes.data(), bytes.size(), digest);
    sha1ToHex(digest, text);
    return std::string(text, 40);
}

ImageCache& ImageCache::getInstance()
{
    static ImageCache instance;
    return instance;
}

ImageRef ImageCache::get(const std::wstring& name, const Opener& open)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (const auto it = byName.find(name); it != byName.end())
            return it->second;
    }
    // Reading and decoding happen outside the lock; a racing caller's answer for the same
    // name wins and both get it.
    std::string bytes;
    bool readable = false;
    if (auto stream = open())
        readable = readLimited(*stream, bytes);
    std::string key = unreadableKey;
    if (readable) {
        uint8_t digest[20];
        computeSha1(bytes.data(), bytes.size(), digest);
        key.assign(reinterpret_cast<const char*>(digest), 20);
    }

    ImageRef image;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (const auto it = byDigest.find(key); it != byDigest.end()) {
            image = it->second;
            known = true;
        }
    }
    if (!known && readable && !bytes.empty())
        image = Image::decodePng(bytes.data(), bytes.size());

    std::lock_guard<std::mutex> lock(mutex);
    // emplace leaves an existing entry alone, so when two threads decoded the same bytes both take
    // the image stored first. A failed decode is stored as null, and later names with the same
    // bytes find it in the lookup above instead of decoding again.
    image = byDigest.emplace(key, image).first->second;
    return byName.emplace(name, image).first->second;
}

} // namespace corvid
