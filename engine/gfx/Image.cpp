#include "engine/gfx/Image.h"

#include "engine/gfx/Crc32.h"
#include "engine/gfx/PixelUtils.h"
#include "engine/platform/Logger.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace corvid {

namespace {

bool withinCaps(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= Image::maxDimension && height <= Image::maxDimension &&
           uint64_t(width) * uint64_t(height) * 4u <= Image::maxBytes;
}

void setError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace

std::shared_ptr<const Image> Image::makeFromPixels(int32_t width, int32_t height,
                                                   std::vector<uint32_t> premultipliedPixels)
{
    if (!withinCaps(width, height) || premultipliedPixels.size() != size_t(width) * size_t(height))
        return nullptr;
    return std::shared_ptr<const Image>(new Image(width, height, std::move(premultipliedPixels)));
}

namespace {

// libpng's decoding of a whole PNG into premultiplied pixels, in the memory `place(count)` gives
// for that many pixels (null: out of memory).
template <typename Place>
bool decodeWhole(const void* data, size_t size, std::string* error, int32_t& w, int32_t& h, Place&& place)
{
    if (!data || size == 0)
    {
        setError(error, "no PNG data");
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
    {
        setError(error, std::string("not a PNG: ") + image.message);
        png_image_free(&image);
        return false;
    }
    // Checked before anything is allocated for the pixels.
    if (!withinCaps(image.width, image.height))
    {
        setError(error, "PNG of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                            " exceeds the image size limit");
        png_image_free(&image);
        return false;
    }
    // Little-endian 32-bit ARGB words are B, G, R, A in memory.
    image.format = PNG_FORMAT_BGRA;
    const size_t count = size_t(image.width) * size_t(image.height);
    uint32_t* const pixels = place(count);
    if (!pixels)
    {
        setError(error, "out of memory for PNG pixels");
        png_image_free(&image);
        return false;
    }
    if (!png_image_finish_read(&image, nullptr, pixels, png_int_32(image.width * 4), nullptr))
    {
        setError(error, std::string("bad PNG: ") + image.message);
        png_image_free(&image);
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        pixels[i] = premultiply(pixels[i]);
    w = int32_t(image.width);
    h = int32_t(image.height);
    png_image_free(&image);
    return true;
}

// Room for `count` pixels in `pixels`; null when there is no memory for them.
uint32_t* vectorOf(std::vector<uint32_t>& pixels, size_t count)
{
    try {
        pixels.resize(count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return pixels.data();
}

// From this size on a picture decoded whole is written into memory straight from the system (on
// huge pages where it allows them), not cleared first: first touching megabytes page by page is
// most of what decoding a window-sized picture costs.
constexpr size_t largeWholePicture = size_t(2) << 20;

// ---- PNGs written in bands ----------------------------------------------------------------
// The compressed data starts afresh (a full flush: no reference to earlier data, byte
// aligned) at the first row of every band, and that row's filter does not read the row
// above. A private ancillary chunk, not safe to copy (a tool that rewrites the pixels must
// drop it), lists the band height and where in the zlib stream each band's data starts.
constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char bandChunk[] = "cvBN";

uint32_t readBigEndian(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void appendBigEndian(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void appendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size)
{
    appendBigEndian(out, uint32_t(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size)
        out.insert(out.end(), data, data + size);
    appendBigEndian(out, crc32Of(0, out.data() + start, out.size() - start));
}

uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters `row` (4 bytes a pixel) against `prior` (null: zeros) with PNG filter `type`.
void filterRow(int type, const uint8_t* row, const uint8_t* prior, size_t n, uint8_t* out)
{
    out[0] = uint8_t(type);
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= 4 ? row[i - 4] : 0, b = prior ? prior[i] : 0, c = prior && i >= 4 ? prior[i - 4] : 0;
        const int predictor = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? paeth(a, b, c) : 0;
        out[i + 1] = uint8_t(row[i] - predictor);
    }
}

// Undoes filterRow in place; false for an unknown filter. One loop per filter: this runs over
// every byte of a decoded picture.
bool unfilterRow(uint8_t* row, const uint8_t* prior, size_t n)
{
    uint8_t* x = row + 1;
    const size_t start = std::min<size_t>(4, n);
    switch (row[0]) {
    case 0:
        return true;
    case 1:
        for (size_t i = 4; i < n; ++i)
            x[i] = uint8_t(x[i] + x[i - 4]);
        return true;
    case 2:
        if (prior)
            for (size_t i = 0; i < n; ++i)
                x[i] = uint8_t(x[i] + prior[i]);
        return true;
    case 3:
        if (!prior) {
            for (size_t i = 4; i < n; ++i)
                x[i] = uint8_t(x[i] + x[i - 4] / 2);
            return true;
        }
        for (size_t i = 0; i < start; ++i)
            x[i] = uint8_t(x[i] + prior[i] / 2);
        for (size_t i = 4; i < n; ++i)
            x[i] = uint8_t(x[i] + (x[i - 4] + prior[i]) / 2);
        return true;
    case 4:
        // With no row above the predictor is the left byte; at the left edge, the byte above.
        if (!prior) {
            for (size_t i = 4; i < n; ++i)
                x[i] = uint8_t(x[i] + x[i - 4]);
            return true;
        }
        for (size_t i = 0; i < start; ++i)
            x[i] = uint8_t(x[i] + prior[i]);
        for (size_t i = 4; i < n; ++i)
            x[i] = uint8_t(x[i] + paeth(x[i - 4], prior[i], prior[i - 4]));
        return true;
    default:
        return false;
    }
}

} // namespace

struct Image::Bands
{
    // The file, kept to decode bands from (png: its bytes), and where its IDAT chunks' data lies
    // in it.
    std::shared_ptr<const LargeBuffer> file;
    const uint8_t* png = nullptr;
    std::vector<std::pair<size_t, size_t>> idat;
    int32_t bandRows = 0;
    std::vector<uint32_t> starts;
    // Mapped without being written: pages of bands never decoded are never touched. A small
    // picture's pixels share huge pages with others (LargeBuffer carves them from its blocks).
    LargeBuffer pixelMemory;
    uint32_t* pixels = nullptr;
    std::vector<std::atomic<bool>> decoded;
    std::atomic<bool> whole{false};
    std::atomic<int32_t> decodedRows{0};
    std::mutex mutex;

    bool decodeBand(int32_t band, int32_t width, int32_t height);
    void decodeAll(int32_t width, int32_t height);
    // Marks every band decoded: the pixels are all there.
    void markWhole(int32_t height);
};

bool Image::Bands::decodeBand(int32_t band, int32_t width, int32_t height)
{
    const int32_t top = band * bandRows, count = std::min(bandRows, height - top);
    const size_t rowBytes = size_t(width) * 4;
    // Inflated a row at a time into two rows, each behind its filter byte: the row and the one
    // above, which its filter reads. Not cleared first: inflate writes every byte that is read.
    std::unique_ptr<uint8_t[]> rowMemory(new (std::nothrow) uint8_t[2 * (rowBytes + 1)]);
    z_stream z{};
    if (!rowMemory || inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    uint8_t* row = rowMemory.get();
    uint8_t* above = row + rowBytes + 1;
    size_t chunk = 0, skip = starts[size_t(band)];
    while (chunk < idat.size() && skip >= idat[chunk].second)
        skip -= idat[chunk++].second;
    uint32_t* out = pixels + size_t(top) * size_t(width);
    bool ok = true;
    for (int32_t y = 0; y < count && ok; ++y) {
        z.next_out = row;
        z.avail_out = uInt(rowBytes + 1);
        while (z.avail_out != 0) {
            if (z.avail_in == 0) {
                if (chunk == idat.size()) {
                    ok = false;
                    break;
                }
                z.next_in = const_cast<uint8_t*>(png) + idat[chunk].first + skip;
                z.avail_in = uInt(idat[chunk].second - skip);
                skip = 0;
                ++chunk;
            }
            const int result = inflate(&z, Z_NO_FLUSH);
            if (z.avail_out != 0 && result != Z_OK && result != Z_BUF_ERROR) {
                ok = false;
                break;
            }
        }
        // Only the image's first row may read the (zero) row above: a band's starts afresh.
        if (!ok || (y == 0 && band > 0 && row[0] >= 2) || !unfilterRow(row, y > 0 ? above + 1 : nullptr, rowBytes)) {
            ok = false;
            break;
        }
        const uint8_t* x = row + 1;
        for (int32_t i = 0; i < width; ++i, x += 4)
            out[i] = premultiply((uint32_t(x[3]) << 24) | (uint32_t(x[0]) << 16) | (uint32_t(x[1]) << 8) | x[2]);
        out += width;
        std::swap(row, above);
    }
    inflateEnd(&z);
    return ok;
}

void Image::Bands::markWhole(int32_t height)
{
    for (auto& flag : decoded)
        flag.store(true, std::memory_order_release);
    decodedRows.store(height, std::memory_order_relaxed);
    whole.store(true, std::memory_order_release);
}

void Image::Bands::decodeAll(int32_t width, int32_t height)
{
    std::string error;
    int32_t w = 0, h = 0;
    std::vector<uint32_t> all;
    const size_t count = size_t(width) * size_t(height);
    if (decodeWhole(file->data(), file->size(), &error, w, h, [&](size_t n) { return vectorOf(all, n); }) &&
        w == width && h == height) {
        std::memcpy(pixels, all.data(), count * 4);
    } else {
        std::memset(pixels, 0, count * 4);
        logWarning(L"PNG image left transparent: its data does not decode");
    }
    markWhole(height);
}

// Only 8-bit RGBA without colour-space chunks other than sRGB, whose pixels come out of
// libpng unchanged. A file of that kind without the chunk of bands is one band (decodePng
// decodes it at once).
std::unique_ptr<Image::Bands> Image::readBands(const uint8_t* data, size_t size, int32_t& width, int32_t& height)
{
    if (size < 8 || std::memcmp(data, pngSignature, 8) != 0)
        return nullptr;
    auto bands = std::make_unique<Image::Bands>();
    bool header = false, ended = false;
    size_t streamSize = 0, bandCount = 0;
    for (size_t at = 8; at < size && !ended;) {
        if (size - at < 12)
            return nullptr;
        const uint32_t length = readBigEndian(data + at);
        if (length > size - at - 12)
            return nullptr;
        const uint8_t* type = data + at + 4;
        const uint8_t* body = data + at + 8;
        if (readBigEndian(body + length) != crc32Of(0, type, size_t(length) + 4))
            return nullptr;
        const std::string name(reinterpret_cast<const char*>(type), 4);
        if (!header) {
            if (name != "IHDR" || length != 13)
                return nullptr;
            width = int32_t(readBigEndian(body));
            height = int32_t(readBigEndian(body + 4));
            if (!withinCaps(readBigEndian(body), readBigEndian(body + 4)) || body[8] != 8 || body[9] != 6 ||
                body[10] != 0 || body[11] != 0 || body[12] != 0)
                return nullptr;
            header = true;
        } else if (name == bandChunk) {
            if (bands->bandRows || !bands->idat.empty() || length < 8)
                return nullptr;
            bands->bandRows = int32_t(std::min<uint32_t>(readBigEndian(body), uint32_t(height)));
            if (bands->bandRows <= 0)
                return nullptr;
            bandCount = size_t((height + bands->bandRows - 1) / bands->bandRows);
            if (length != 4 + 4 * bandCount)
                return nullptr;
            for (size_t i = 0; i < bandCount; ++i)
                bands->starts.push_back(readBigEndian(body + 4 + 4 * i));
        } else if (name == "IDAT") {
            bands->idat.emplace_back(at + 8, length);
            streamSize += length;
        } else if (name == "IEND") {
            ended = true;
        } else if (name != "sRGB" || !bands->idat.empty()) {
            return nullptr;
        }
        at += 12 + size_t(length);
    }
    if (!ended || bands->idat.empty())
        return nullptr;
    if (!bands->bandRows) {
        bands->bandRows = height;
        bandCount = 1;
        bands->starts = {2};
    }
    // A zlib header without a preset dictionary, then bands in order within the stream.
    const uint8_t* zlib = data + bands->idat.front().first;
    if (bands->idat.front().second < 2 || (zlib[0] & 0x0F) != 8 || (zlib[1] & 0x20) != 0 ||
        ((uint32_t(zlib[0]) << 8) | zlib[1]) % 31 != 0)
        return nullptr;
    for (size_t i = 0; i < bandCount; ++i)
        if (bands->starts[i] < (i == 0 ? 2u : bands->starts[i - 1] + 1) || bands->starts[i] >= streamSize)
            return nullptr;
    const size_t count = size_t(width) * size_t(height);
    bands->pixelMemory = LargeBuffer(count * 4);
    bands->pixels = reinterpret_cast<uint32_t*>(bands->pixelMemory.data());
    if (!bands->pixels)
        return nullptr;
    bands->decoded = std::vector<std::atomic<bool>>(bandCount);
    // One band (no chunk of bands): decoded here, whole; what does not decode is left to libpng.
    if (bandCount == 1) {
        bands->png = data;
        if (!bands->decodeBand(0, width, height))
            return nullptr;
        bands->png = nullptr;
        bands->markWhole(height);
    }
    return bands;
}

Image::Image(int32_t width, int32_t height, std::vector<uint32_t> pixels)
    : w(width), h(height), data(std::move(pixels))
{
}

Image::Image(int32_t width, int32_t height, std::unique_ptr<Bands> b) : w(width), h(height), bands(std::move(b)) {}

Image::~Image() = default;

std::shared_ptr<const Image> Image::decodePng(const void* data, size_t size, std::string* error)
{
    int32_t w = 0, h = 0;
    if (data && size > 0)
        if (auto bands = readBands(static_cast<const uint8_t*>(data), size, w, h)) {
            if (bands->whole.load(std::memory_order_relaxed))
                return std::shared_ptr<const Image>(new Image(w, h, std::move(bands)));
            auto copy = std::make_shared<LargeBuffer>(size);
            if (!*copy)
                return nullptr;
            std::memcpy(copy->data(), data, size);
            bands->png = copy->data();
            bands->file = std::move(copy);
            return std::shared_ptr<const Image>(new Image(w, h, std::move(bands)));
        }
    // A large picture decoded whole goes into memory of its own, held as bands all decoded.
    std::vector<uint32_t> pixels;
    std::unique_ptr<Bands> large;
    const auto place = [&](size_t count) -> uint32_t* {
        if (count * 4 < largeWholePicture)
            return vectorOf(pixels, count);
        large = std::make_unique<Bands>();
        large->pixelMemory = LargeBuffer(count * 4);
        large->pixels = reinterpret_cast<uint32_t*>(large->pixelMemory.data());
        return large->pixels;
    };
    if (!decodeWhole(data, size, error, w, h, place))
        return nullptr;
    if (!large)
        return std::shared_ptr<const Image>(new Image(w, h, std::move(pixels)));
    large->bandRows = h;
    large->decoded = std::vector<std::atomic<bool>>(1);
    large->decoded[0].store(true);
    large->decodedRows.store(h);
    large->whole.store(true);
    return std::shared_ptr<const Image>(new Image(w, h, std::move(large)));
}

std::shared_ptr<const Image> Image::decodePng(std::shared_ptr<const LargeBuffer> file, std::string* error)
{
    if (!file || !*file)
        return decodePng(nullptr, 0, error);
    int32_t w = 0, h = 0;
    if (auto bands = readBands(file->data(), file->size(), w, h)) {
        if (!bands->whole.load(std::memory_order_relaxed)) {
            bands->png = file->data();
            bands->file = std::move(file);
        }
        return std::shared_ptr<const Image>(new Image(w, h, std::move(bands)));
    }
    return decodePng(file->data(), file->size(), error);
}

const uint32_t* Image::rows(int32_t top, int32_t bottom) const
{
    if (!bands)
        return data.data();
    Bands& b = *bands;
    if (b.whole.load(std::memory_order_acquire))
        return b.pixels;
    top = std::max(top, 0);
    bottom = std::min(bottom, h);
    const int32_t first = top / b.bandRows, last = (bottom - 1) / b.bandRows;
    std::vector<int32_t> missing;
    for (int32_t band = first; band <= last && top < bottom; ++band)
        if (!b.decoded[size_t(band)].load(std::memory_order_acquire))
            missing.push_back(band);
    if (!missing.empty()) {
        std::lock_guard<std::mutex> lock(b.mutex);
        std::erase_if(missing, [&](int32_t band) { return b.decoded[size_t(band)].load(std::memory_order_relaxed); });
        // Bands decode independently: a whole picture's many bands are shared among a few threads.
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        auto work = [&] {
            for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < missing.size();) {
                const int32_t band = missing[i];
                if (!b.decodeBand(band, w, h)) {
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
                b.decodedRows.fetch_add(std::min(b.bandRows, h - band * b.bandRows), std::memory_order_relaxed);
                b.decoded[size_t(band)].store(true, std::memory_order_release);
            }
        };
        const unsigned cores = std::thread::hardware_concurrency();
        const size_t helpers = missing.size() >= 8 && cores > 1 ? std::min<size_t>({3, cores - 1, missing.size() / 4}) : 0;
        std::vector<std::thread> threads;
        for (size_t i = 0; i < helpers; ++i) {
            try {
                threads.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
        for (auto& thread : threads)
            thread.join();
        if (failed.load()) {
            logWarning(L"PNG band does not decode alone: decoding the whole image");
            b.decodeAll(w, h);
        }
    }
    bool all = true;
    if (top == 0 && bottom == h) {
        for (const auto& flag : b.decoded)
            all = all && flag.load(std::memory_order_acquire);
        if (all)
            b.whole.store(true, std::memory_order_release);
    }
    return b.pixels;
}

int32_t Image::decodedRows() const { return bands ? bands->decodedRows.load(std::memory_order_relaxed) : h; }

std::vector<uint8_t> Image::encodeBands(int32_t bandRows) const
{
    const size_t rowBytes = size_t(w) * 4;
    std::vector<uint8_t> stream;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS, 8, Z_FILTERED) != Z_OK)
        return {};
    auto compress = [&](const uint8_t* in, size_t n, int flush) {
        z.next_in = const_cast<uint8_t*>(in);
        z.avail_in = uInt(n);
        uint8_t out[1 << 16];
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            deflate(&z, flush);
            stream.insert(stream.end(), out, out + (sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    };
    std::vector<uint8_t> band;
    appendBigEndian(band, uint32_t(bandRows));
    std::vector<uint8_t> prior(rowBytes), row(rowBytes), best(rowBytes + 1), trial(rowBytes + 1);
    for (int32_t y = 0; y < h; ++y) {
        const bool first = y % bandRows == 0;
        if (first && y > 0)
            compress(nullptr, 0, Z_FULL_FLUSH);
        if (first)
            appendBigEndian(band, y == 0 ? 2u : uint32_t(stream.size()));
        const uint32_t* p = pixels() + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = unpremultiply(p[x]);
            row[size_t(x) * 4] = uint8_t(c >> 16);
            row[size_t(x) * 4 + 1] = uint8_t(c >> 8);
            row[size_t(x) * 4 + 2] = uint8_t(c);
            row[size_t(x) * 4 + 3] = uint8_t(c >> 24);
        }
        // The filter with the smallest sum of signed bytes; a band's first row reads no row above.
        long bestSum = -1;
        for (int type = 0; type <= (first ? 1 : 4); ++type) {
            filterRow(type, row.data(), y > 0 ? prior.data() : nullptr, rowBytes, trial.data());
            long sum = 0;
            for (size_t i = 1; i <= rowBytes; ++i)
                sum += std::abs(int(int8_t(trial[i])));
            if (bestSum < 0 || sum < bestSum) {
                bestSum = sum;
                best.swap(trial);
            }
        }
        compress(best.data(), best.size(), Z_NO_FLUSH);
        prior.swap(row);
    }
    compress(nullptr, 0, Z_FINISH);
    deflateEnd(&z);

    std::vector<uint8_t> png(pngSignature, pngSignature + 8);
    std::vector<uint8_t> header;
    appendBigEndian(header, uint32_t(w));
    appendBigEndian(header, uint32_t(h));
    header.insert(header.end(), {8, 6, 0, 0, 0});
    appendChunk(png, "IHDR", header.data(), header.size());
    const uint8_t perceptual = 0;
    appendChunk(png, "sRGB", &perceptual, 1);
    appendChunk(png, bandChunk, band.data(), band.size());
    for (size_t at = 0; at < stream.size(); at += size_t(1) << 16)
        appendChunk(png, "IDAT", stream.data() + at, std::min(stream.size() - at, size_t(1) << 16));
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

std::vector<uint8_t> Image::encodePng(int32_t bandRows) const
{
    if (bandRows > 0 && bandRows < h)
        return encodeBands(bandRows);
    const uint32_t* from = pixels();
    std::vector<uint32_t> straight(size_t(w) * size_t(h));
    for (size_t i = 0; i < straight.size(); ++i)
        straight[i] = unpremultiply(from[i]);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), png_int_32(stride()), nullptr))
        return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, straight.data(), png_int_32(stride()), nullptr))
        return {};
    out.resize(size);
    return out;
}

} // namespace corvid
