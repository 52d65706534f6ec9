/*
 * Loads audio from a path, a byte string or a stream into interleaved floats, choosing the reader
 * by the leading bytes and not by the file name. run() picks the source, and load() calls
 * detectFormat() and passes the stream to the matching reader. The WAV and AIFF readers walk the
 * chunks, set the format fields and then convert the sound data in blocks. The helpers share the
 * stream's position and error flags, so the readers clear and seek before each jump. The sample is
 * assigned as the last step, so a failed or cancelled load leaves it untouched.
 */
#include "engine/reference/SampleLoader.h"

#include "engine/reference/ByteFields.h"
#include "engine/reference/SampleBlock.h"

#include "engine/platform/TextConversions.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include <sys/mman.h>

namespace corvid {

namespace {

// Puts the first letter in the top byte, as be32 does with bytes from a file, so "RIFF" is
// 0x52494646 on either side of a comparison. The array of five is four letters and the terminator.
constexpr uint32_t fourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The bytes from the current position to the end; the position is kept. Positions are
// 32-bit, so a longer stream counts as ending at 4 GiB.
uint64_t bytesLeft(std::istream& in)
{
    // tellg gives −1 on a failed stream, which counts as nothing left.
    const std::streamoff pos = in.tellg();
    if (pos < 0)
        return 0;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(pos);
    if (end < pos)
        return 0;
    return uint64_t(std::min<std::streamoff>(end, std::numeric_limits<uint32_t>::max()) -
                    std::min<std::streamoff>(pos, std::numeric_limits<uint32_t>::max()));
}

// Up to n bytes from the current position; fewer when the stream ends.
std::string readBytes(std::istream& in, uint32_t n)
{
    // The full n bytes are allocated before anything is read, so callers limit n instead of
    // passing a size straight from the file.
    std::string bytes(n, '\0');
    in.read(bytes.data(), std::streamsize(n));
    bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

bool readFourCC(std::istream& in, uint32_t& code)
{
    uint8_t b[4];
    in.read(reinterpret_cast<char*>(b), 4);
    // A short read leaves code as it was, so a caller's default survives.
    if (in.gcount() != 4)
        return false;
    code = be32(b);
    return true;
}

bool isValidRate(float rate) { return std::isfinite(rate) && rate > 0.0f; }

// One sample of N bytes; the table of convertSample, fixed at compile time so the block
// loops inline it.
template <uint32_t N, ByteOrder Order, SampleKind Kind>
inline float convertOne(const uint8_t* p)
{
    // Gathers the bytes so that the least significant one lands in the low bits; for big-endian
    // data the index runs from the other end.
    uint64_t v = 0;
    for (uint32_t i = 0; i < N; ++i)
        v |= uint64_t(p[Order == ByteOrder::Big ? N - 1 - i : i]) << (8 * i);
    // Widths without an integer type of their own are shifted to the top of the next larger one,
    // which puts their sign bit in place and lets one scale serve both. The little-endian 24-bit
    // bytes 00 00 C0 become 0xC0000000, which is −2^30, and × 2^−31 gives −0.5.
    if constexpr (Kind == SampleKind::Signed) {
        if constexpr (N == 1)
            return float(int8_t(uint8_t(v))) * 0x1p-7f;
        else if constexpr (N == 2)
            return float(int16_t(uint16_t(v))) * 0x1p-15f;
        else if constexpr (N <= 4)
            return float(int32_t(uint32_t(v << (8 * (4 - N))))) * 0x1p-31f;
        else
            return float(int64_t(v << (8 * (8 - N)))) * 0x1p-63f;
    } else if constexpr (Kind == SampleKind::Unsigned) {
        // Unsigned samples are centred on half their range: at 8 bits, 0 gives −1.0, 128 gives 0.0
        // and 255 gives 0.9921875. The fused operation scales and shifts with a single rounding.
        if constexpr (N == 1)
            return std::fma(float(uint8_t(v)), 0x1p-7f, -1.0f);
        else if constexpr (N == 2)
            return std::fma(float(uint16_t(v)), 0x1p-15f, -1.0f);
        else if constexpr (N <= 4)
            return std::fma(float(uint32_t(v << (8 * (4 - N)))), 0x1p-31f, -1.0f);
        else
            return std::fma(float(v << (8 * (8 - N))), 0x1p-63f, -1.0f);
    } else {
        // Only 4 and 8 bytes are float formats here; any other width gives 0. NaN and infinity
        // pass through unchanged.
        if constexpr (N == 4)
            return std::bit_cast<float>(uint32_t(v));
        else if constexpr (N == 8)
            return float(std::bit_cast<double>(v));
        else
            return 0.0f;
    }
}

using BlockConverter = void (*)(const uint8_t* in, float* out, size_t count);

template <uint32_t N, ByteOrder Order, SampleKind Kind>
void convertBlock(const uint8_t* in, float* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = convertOne<N, Order, Kind>(in + i * N);
}

template <ByteOrder Order, SampleKind Kind>
BlockConverter converterFor(uint32_t n)
{
    switch (n) {
    case 1: return convertBlock<1, Order, Kind>;
    case 2: return convertBlock<2, Order, Kind>;
    case 3: return convertBlock<3, Order, Kind>;
    case 4: return convertBlock<4, Order, Kind>;
    case 5: return convertBlock<5, Order, Kind>;
    case 6: return convertBlock<6, Order, Kind>;
    case 7: return convertBlock<7, Order, Kind>;
    case 8: return convertBlock<8, Order, Kind>;
    default: return nullptr;
    }
}

template <ByteOrder Order>
BlockConverter converterFor(uint32_t n, SampleKind kind)
{
    switch (kind) {
    case SampleKind::Signed: return converterFor<Order, SampleKind::Signed>(n);
    case SampleKind::Unsigned: return converterFor<Order, SampleKind::Unsigned>(n);
    case SampleKind::Float: return converterFor<Order, SampleKind::Float>(n);
    }
    return nullptr;
}

// Turns three run-time values into one compiled loop: the order is settled here, the kind in the
// next overload and the width in the last. The choice is thus made once per call and not for every
// sample. Null means a width outside 1 to 8.
BlockConverter converterFor(uint32_t n, ByteOrder order, SampleKind kind)
{
    switch (order) {
    case ByteOrder::Little: return converterFor<ByteOrder::Little>(n, kind);
    case ByteOrder::Big: return converterFor<ByteOrder::Big>(n, kind);
    }
    return nullptr;
}

struct FreeSamples
{
    void operator()(float* samples) const { std::free(samples); }
};
using SampleBlock = std::unique_ptr<float, FreeSamples>;

// The valid prefix of UTF-8 bytes cut at an arbitrary point: an incomplete last sequence
// is dropped.
void dropIncompleteTail(std::string& bytes)
{
    // Steps back over at most three continuation bytes to the byte that should lead them.
    size_t i = bytes.size();
    size_t continuation = 0;
    while (i > 0 && (uint8_t(bytes[i - 1]) & 0xC0) == 0x80 && continuation < 3) {
        --i;
        ++continuation;
    }
    if (i == 0)
        return;
    const uint8_t lead = uint8_t(bytes[i - 1]);
    // The lead byte tells how long the sequence should be. For a tail of E2 82 that is 3 with only
    // 2 present, so both bytes go; with the third byte AC it would stay.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (continuation + 1 < length)
        bytes.resize(i - 1);
}

} // namespace

float* allocateSampleBlock(uint64_t frames, uint64_t channels)
{
    const uint64_t count = frames * channels;
    const uint64_t length = (count + 3) & ~uint64_t(3);
    if (length == 0)
        return nullptr;
    // Sample counts are handed on as int32_t, so a larger block is refused as if memory had run
    // out.
    if (length > uint64_t(std::numeric_limits<int32_t>::max()))
        throw std::bad_alloc();
    constexpr size_t hugePage = size_t(2) << 20;
    size_t bytes = size_t(length) * sizeof(float);
    const bool huge = bytes >= 2 * hugePage;
    // From 4 MiB (1,048,576 floats) up, the size is rounded to whole 2 MiB pages, because
    // aligned_alloc wants a multiple of the alignment. Smaller blocks meet this already, as four
    // floats are 16 bytes.
    if (huge)
        bytes = (bytes + hugePage - 1) & ~(hugePage - 1);
    void* block = std::aligned_alloc(huge ? hugePage : 16, bytes);
    if (!block)
        throw std::bad_alloc();
    if (huge)
        ::madvise(block, bytes, MADV_HUGEPAGE); // a hint; without it the block is still whole
    float* samples = static_cast<float*>(block);
    // For 10 samples the length is 12 and the last two floats are cleared. Bytes added by the page
    // rounding are left alone.
    std::memset(samples + count, 0, size_t(length - count) * sizeof(float));
    return samples;
}

// --- shared steps ---

ChunkHeader readChunkHeader(std::istream& in, bool bigEndianSize)
{
    // On success the position is at the first byte of the body, which is also the offset returned.
    // Every refusal returns an all-zero header, the sign for the callers' walks to stop.
    uint8_t b[8];
    in.read(reinterpret_cast<char*>(b), 8);
    if (in.gcount() != 8)
        return {};
    const std::streamoff pos = in.tellg();
    if (pos < 0 || pos > std::numeric_limits<uint32_t>::max())
        return {};
    const uint32_t size = bigEndianSize ? be32(b + 4) : le32(b + 4);
    // With 100 bytes left, sizes up to 100 pass and so does 104, while 101 to 103 and anything
    // above 104 are refused.
    const uint64_t left = bytesLeft(in);
    // A size that counts 4 bytes more than the file holds is tolerated.
    if (size > left && uint64_t(size) != left + 4)
        return {};
    // The id is read big-endian whatever the order of the size, to match fourCC().
    return {be32(b), uint32_t(pos), size};
}

float SampleLoader::convertSample(const uint8_t* bytes, uint32_t n, ByteOrder order, SampleKind kind)
{
    const BlockConverter convert = converterFor(n, order, kind);
    if (!convert)
        return 0.0f;
    float value = 0.0f;
    convert(bytes, &value, 1);
    return value;
}

bool SampleLoader::convertSamples(float* out, std::istream& in, uint64_t count, uint32_t n, ByteOrder order,
                                  SampleKind kind)
{
    const BlockConverter convert = converterFor(n, order, kind);
    // Room for the widest sample of 8 bytes, so n must not exceed 8; readWav and readAiff check
    // the width before they call.
    uint8_t block[kBlockSamples * 8];
    for (uint64_t done = 0; done < count;) {
        if (isCancelled())
            return false;
        const uint32_t samples = uint32_t(std::min<uint64_t>(count - done, kBlockSamples));
        const size_t bytes = size_t(samples) * n;
        // Once the stream has ended, each later read delivers nothing, so the remaining blocks are
        // filled with zeros and the full count is still produced.
        in.read(reinterpret_cast<char*>(block), std::streamsize(bytes));
        const size_t got = size_t(std::max<std::streamsize>(in.gcount(), 0));
        if (got < bytes) // cut data reads as silence, never as the last block's bytes
            std::memset(block + got, 0, bytes - got);
        if (convert)
            convert(block, out + done, samples);
        done += samples;
    }
    return true;
}

LoopInfo SampleLoader::parseSampleSettings(const std::string& body)
{
    LoopInfo info;
    // Marks the record as our own settings. The readers take a sampler chunk only while source is
    // 0, so it cannot replace these.
    info.source = 2;
    const auto* b = reinterpret_cast<const uint8_t*>(body.data());
    const size_t size = body.size();
    // A field is set only when all its bytes are present, so a cut record keeps the defaults for
    // the rest. The fields end at 36 + 8 = 44 bytes, the length the readers ask for.
    const auto f64 = [&](size_t at, double& field) {
        if (at + 8 <= size)
            field = std::bit_cast<double>(le64(b + at));
    };
    f64(0, info.rootNote);
    if (12 <= size)
        info.loopMode = int32_t(le32(b + 8));
    f64(12, info.loopStart);
    f64(20, info.loopEnd);
    f64(28, info.extra1);
    f64(36, info.extra2);
    return info;
}

void readSamplerChunk(const std::string& body, LoopInfo& info)
{
    // Built apart and copied over at the end, so nothing of the earlier info remains, whatever the
    // body lacks.
    LoopInfo result;
    result.source = 1;
    const auto* b = reinterpret_cast<const uint8_t*>(body.data());
    const auto has = [&](size_t at) { return at + 4 <= body.size(); };
    // The fraction is in units of 2^−32: a note of 60 with 0x80000000 after it gives 60.5. A
    // missing field adds nothing.
    const auto fraction = [&](size_t at) { return has(at) ? double(le32(b + at)) / 4294967296.0 : 0.0; };
    if (has(12))
        result.rootNote = double(le32(b + 12)) + fraction(16);
    // The loop fields count only when the number of loops at 28 is not zero, and only the first
    // loop is read. Its last field ends at byte 56, which is why the readers cut the body there.
    if (has(28) && le32(b + 28) != 0) {
        if (has(40))
            result.loopMode = int32_t(le32(b + 40));
        if (has(44))
            result.loopStart = double(le32(b + 44));
        if (has(48))
            result.loopEnd = double(le32(b + 48)) + fraction(52);
    }
    info = result;
}

double readExtended(const uint8_t bytes[10])
{
    const bool negative = (bytes[0] & 0x80) != 0;
    // The 15-bit exponent has a bias of 16383, and the 64-bit mantissa that follows carries its
    // leading 1 explicitly.
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const uint32_t hi = be32(bytes + 2);
    const uint32_t lo = be32(bytes + 6);
    double value;
    // Each half of the mantissa is scaled by itself, as 32 bits fit a double exactly. For 44100
    // the exponent is 16398 and hi is 0xAC440000, scaled by 2^(15 − 31), which gives 44100. The
    // top exponent gives infinity even for NaN patterns, and isValidRate() then refuses it as a
    // rate.
    if (exponent == 0 && hi == 0 && lo == 0)
        value = 0.0;
    else if (exponent == 0x7FFF)
        value = std::numeric_limits<double>::infinity();
    else
        value = std::ldexp(double(hi), exponent - 16383 - 31) + std::ldexp(double(lo), exponent - 16383 - 63);
    return negative ? -value : value;
}

std::wstring readId3Text(std::istream& in, uint32_t size)
{
    std::wstring text;
    if (size == 0)
        return text;
    // The first byte names the encoding and counts towards size, so consumed starts at 1.
    const int encoding = in.get();
    uint32_t consumed = 1;
    const auto full = [&] { return text.size() >= SampleLoader::kMaxArtistLength; };
    switch (encoding) {
    case 0:
        // One byte is one character here, and its value is used directly as the code point.
        while (consumed < size && !full()) {
            const int c = in.get();
            if (c == std::char_traits<char>::eof() || c == 0)
                break;
            ++consumed;
            text.push_back(wchar_t(c));
        }
        break;
    case 1:
    case 2: {
        bool bigEndian = encoding == 2;
        uint8_t unit[2];
        const auto readUnit = [&](uint32_t& value) {
            // A unit must lie wholly inside the frame, so an odd last byte is not paired with the
            // first byte of the next frame.
            if (consumed + 2 > size)
                return false;
            in.read(reinterpret_cast<char*>(unit), 2);
            if (in.gcount() != 2)
                return false;
            consumed += 2;
            value = bigEndian ? be16(unit) : le16(unit);
            return true;
        };
        uint32_t value = 0;
        if (encoding == 1) {
            if (!readUnit(value))
                break;
            // The first unit is the byte order mark and is not text. FF FE means little-endian;
            // anything else is taken as big-endian.
            bigEndian = !(unit[0] == 0xFF && unit[1] == 0xFE);
        }
        uint32_t high = 0; // a high surrogate waiting for its pair
        while (!full() && readUnit(value) && value != 0) {
            if (value >= 0xD800 && value <= 0xDBFF) {
                // Two high halves in a row: the first can no longer find its pair and becomes
                // U+FFFD.
                if (high)
                    text.push_back(wchar_t(0xFFFD));
                high = value;
                continue;
            }
            if (value >= 0xDC00 && value <= 0xDFFF) {
                // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A low half
                // without a high one becomes U+FFFD. One wchar_t must hold the whole code point,
                // as it does on Linux.
                text.push_back(high ? wchar_t(0x10000 + ((high - 0xD800) << 10) + (value - 0xDC00)) : wchar_t(0xFFFD));
                high = 0;
                continue;
            }
            if (high)
                text.push_back(wchar_t(0xFFFD));
            high = 0;
            // The replacement character just added may have filled the text, so the limit is
            // tested again.
            if (!full())
                text.push_back(wchar_t(value));
        }
        if (high && !full())
            text.push_back(wchar_t(0xFFFD));
        break;
    }
    case 3: {
        std::string bytes;
        // UTF-8 needs at most four bytes per character, so this limit cannot cut valid text below
        // the allowed length.
        const size_t byteCap = SampleLoader::kMaxArtistLength * 4;
        while (consumed < size && bytes.size() < byteCap) {
            const int c = in.get();
            if (c == std::char_traits<char>::eof() || c == 0)
                break;
            ++consumed;
            bytes.push_back(char(c));
        }
        // Only a stop at the limit can have split a character that was whole in the file.
        if (bytes.size() >= byteCap)
            dropIncompleteTail(bytes);
        text = fromUtf8(bytes);
        break;
    }
    default:
        break;
    }
    // Short characters can fill the byte limit with up to four times the allowed count, so the
    // text is trimmed after decoding.
    if (text.size() > SampleLoader::kMaxArtistLength)
        text.resize(SampleLoader::kMaxArtistLength);
    return text;
}

std::wstring readId3Artist(std::istream& in)
{
    uint8_t header[10];
    in.read(reinterpret_cast<char*>(header), 10);
    if (in.gcount() != 10 || std::memcmp(header, "ID3", 3) != 0)
        return {};
    const uint8_t major = header[3];
    const uint8_t flags = header[5];
    // Returns no artist for major versions from 5 up and for tags with the unsynchronisation flag,
    // whose inserted bytes are not removed here.
    if (major >= 5 || (flags & 0x80))
        return {};
    // Such sizes carry seven bits per byte: 00 00 02 01 is 2 × 128 + 1 = 257.
    const uint32_t tagSize = syncsafe32(header + 6);
    const std::streamoff bodyStart = in.tellg();
    if (bodyStart < 0)
        return {};
    if (major == 4 && (flags & 0x40)) {
        uint8_t sizeBytes[4];
        in.read(reinterpret_cast<char*>(sizeBytes), 4);
        in.seekg(bodyStart + std::streamoff(syncsafe32(sizeBytes))); // the size counts its own bytes
    }
    std::wstring artist;
    const uint32_t idLength = major == 2 ? 3 : 4;
    while (in.good()) {
        const std::streamoff pos = in.tellg();
        if (pos < 0 || pos - bodyStart >= std::streamoff(tagSize))
            break;
        uint8_t frame[10] = {};
        // Version 2 frames have a three-letter id and a three-byte size; later ones have four of
        // each and two flag bytes.
        const uint32_t headerLength = major == 2 ? 6 : 10;
        in.read(reinterpret_cast<char*>(frame), headerLength);
        if (uint32_t(in.gcount()) != headerLength)
            break;
        if (frame[0] == 0 && frame[1] == 0 && frame[2] == 0 && (idLength == 3 || frame[3] == 0))
            break; // padding
        const uint8_t* sizeBytes = frame + idLength;
        // Version 3 stores plain 32-bit sizes and version 4 seven bits per byte. Reading one as
        // the other goes wrong from 128 bytes up, and the walk would land inside a frame.
        const uint32_t frameSize = major == 3 ? be32(sizeBytes) : major == 4 ? syncsafe32(sizeBytes) : be24(sizeBytes);
        const std::streamoff frameStart = pos + headerLength;
        if ((major == 2 && std::memcmp(frame, "TP1", 3) == 0) || (major != 2 && std::memcmp(frame, "TPE1", 4) == 0))
            artist = readId3Text(in, frameSize);
        // Counted from the frame's start, because readId3Text may stop early at a zero or at its
        // length limit.
        in.seekg(frameStart + std::streamoff(frameSize));
    }
    return artist;
}

// --- the task ---

SampleLoader::SampleLoader(std::string path) : path(std::move(path)) {}

SampleLoader::~SampleLoader() = default;

const std::vector<std::wstring>& SampleLoader::getExtensions()
{
    static const std::vector<std::wstring> extensions{L"wav", L"wave", L"flac", L"aif", L"aiff", L"aifc"};
    return extensions;
}

const FileType& SampleLoader::getFileType()
{
    static const FileType type(L"Sample Files", getExtensions());
    return type;
}

TaskState SampleLoader::fail(const std::wstring& text)
{
    setErrorText(text);
    return TaskState::Failed;
}

TaskState SampleLoader::run()
{
    try {
        // The first source present wins, in the order path, bytes, owned stream, borrowed stream.
        // The local streams live until load() returns, so a reader must not keep a reference to
        // them.
        if (!path.empty()) {
            std::ifstream file(path, std::ios::in | std::ios::binary);
            return load(file);
        }
        if (!data.empty()) {
            std::istringstream bytes(data, std::ios::in | std::ios::binary);
            return load(bytes);
        }
        if (ownedStream)
            return load(*ownedStream);
        if (stream)
            return load(*stream);
        return fail(L"No data available-");
    } catch (const std::ios_base::failure&) {
        // Taken before the string work below, which could change errno.
        const int error = errno;
        return fail(L"Error reading file '" + fromUtf8(path) + L"': [" + std::to_wstring(error) + L"] " +
                    fromUtf8(std::generic_category().message(error)) + L".");
    }
}

TaskState SampleLoader::load(std::istream& in)
{
    switch (detectFormat(in)) {
    case SampleFormat::Wav: return readWav(in);
    case SampleFormat::Aiff: return readAiff(in);
    case SampleFormat::Flac: return readFlac(in);
    case SampleFormat::Wavetable: return readWavetable(in);
    case SampleFormat::Unknown: break;
    }
    return fail(L"Unrecognized sample format.");
}

SampleFormat SampleLoader::detectFormat(std::istream& in)
{
    SampleFormat format = SampleFormat::Unknown;
    uint32_t code = 0, form = 0;
    in.clear();
    in.seekg(0);
    // FLAC is tested on four bare bytes, since no chunk size follows its mark.
    if (readFourCC(in, code) && code == fourCC("fLaC")) {
        format = SampleFormat::Flac;
    } else {
        in.clear();
        in.seekg(0);
        // readChunkHeader refuses sizes that do not fit the stream, so the byte order matters even
        // for the id: RIFF sizes are little-endian and FORM sizes big-endian. That is why the same
        // eight bytes are read again below with the other order.
        ChunkHeader header = readChunkHeader(in, false);
        if (header.id == fourCC("WUWT")) {
            format = SampleFormat::Wavetable;
        } else if (header.id == fourCC("RIFF") && readFourCC(in, form) && form == fourCC("WAVE")) {
            format = SampleFormat::Wav;
        } else {
            in.clear();
            in.seekg(0);
            header = readChunkHeader(in, true);
            if (header.id == fourCC("FORM") && readFourCC(in, form) && (form == fourCC("AIFF") || form == fourCC("AIFC")))
                format = SampleFormat::Aiff;
        }
    }
    // Failed attempts leave error flags behind, so the stream is cleared and rewound for the
    // reader.
    in.clear();
    in.seekg(0);
    return format;
}

void SampleLoader::keepChunk(std::istream& in, const ChunkHeader& header)
{
    // The inner minimum keeps the unsigned subtraction from wrapping. When the total is used up, a
    // chunk is still listed with its id and an empty body.
    const uint64_t room = kMaxKeptChunkTotal - std::min(keptChunkBytes_, kMaxKeptChunkTotal);
    const uint32_t take = uint32_t(std::min<uint64_t>({header.size, kMaxKeptChunkBytes, room}));
    RawChunk chunk{header.id, readBytes(in, take)};
    keptChunkBytes_ += chunk.body.size();
    chunks.push_back(std::move(chunk));
}

// --- WAV ---

TaskState SampleLoader::readWav(std::istream& in)
{
    in.clear();
    in.seekg(0);
    const ChunkHeader riff = readChunkHeader(in, false);
    if (riff.id != fourCC("RIFF"))
        return fail(L"File does not seem to be a valid WAV file.");
    uint32_t form = 0;
    if (!readFourCC(in, form) || form != fourCC("WAVE"))
        return fail(L"WAV file is not in a supported format.");

    ChunkHeader fmt, dataChunk;
    // The walk only notes where these chunks are; their bodies are read after it, once both the
    // format and the data chunk are known to exist.
    std::vector<ChunkHeader> listed;
    while (!in.eof()) {
        if (bytesLeft(in) < 8)
            break;
        const ChunkHeader header = readChunkHeader(in, false);
        if (header.id == 0 && header.offset == 0 && header.size == 0)
            break;
        if (header.id == fourCC("fmt "))
            fmt = header;
        else if (header.id == fourCC("data"))
            dataChunk = header;
        else
            listed.push_back(header);
        // Bodies are padded to an even length: one of 5 bytes at offset 100 is followed by a
        // header at 106. The pad byte is not part of the size.
        in.seekg(std::streamoff(header.offset) + header.size + (header.size & 1));
    }
    if (fmt.offset == 0)
        return fail(L"Could not find format chunk in WAV file.");
    if (dataChunk.offset == 0)
        return fail(L"Could not find data chunk in WAV file.");

    for (const ChunkHeader& header : listed) {
        in.clear();
        in.seekg(header.offset);
        if (header.id == fourCC("smpl")) {
            // Taken only when nothing is set yet, while our own settings below always replace what
            // is there, so the order of the two chunks does not matter.
            if (loopInfo.source == 0)
                readSamplerChunk(readBytes(in, std::min<uint32_t>(header.size, 56)), loopInfo);
        } else if (header.id == fourCC("wUjS")) {
            loopInfo = parseSampleSettings(readBytes(in, std::min<uint32_t>(header.size, 44)));
        } else if (header.id == fourCC("ID3 ")) {
            artist = readId3Artist(in);
        } else {
            keepChunk(in, header);
        }
    }

    in.clear();
    in.seekg(fmt.offset);
    // Zeroed first, so a 16-byte format chunk reads as having an extension size of 0.
    uint8_t record[18] = {};
    in.read(reinterpret_cast<char*>(record), std::min<uint32_t>(fmt.size, 18));
    uint32_t tag = le16(record);
    const uint32_t channels = le16(record + 2);
    const uint32_t rate = le32(record + 4);
    const uint32_t bits = le16(record + 14);
    const uint32_t extensionSize = le16(record + 16);
    // Tag 0xFFFE is the extensible form, whose real format stands in a GUID after the first six
    // bytes of the extension. If the GUID does not match, the tag stays 0xFFFE and is refused
    // below as unsupported.
    if (tag == 0xFFFE && extensionSize >= 22 && fmt.size >= 18 + 22) {
        uint8_t extension[22] = {};
        in.read(reinterpret_cast<char*>(extension), 22);
        static const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        const uint8_t* guid = extension + 6;
        if (guid[1] == 0 && std::memcmp(guid + 2, guidTail, sizeof guidTail) == 0) {
            if (guid[0] == 1)
                tag = 1;
            else if (guid[0] == 3)
                tag = 3;
        }
    }

    format = int32_t(SampleFormat::Wav);
    bitsPerSample = bits;
    channelCount = channels;
    const uint32_t frameBytes = bits / 8 * channels;
    // A frame of zero bytes gives no frames instead of a division by zero. An incomplete last
    // frame is dropped: 100 bytes of 24-bit stereo are 16 frames of 6 bytes.
    const uint32_t frames = frameBytes ? dataChunk.size / frameBytes : 0;
    frameCount = frames;
    sampleRate = float(rate);
    if (!isValidRate(sampleRate))
        return fail(L"Unsupported sample rate.");
    // The information is complete here, so such a run also succeeds for encodings that the checks
    // below refuse.
    if (infoOnly)
        return TaskState::Done;

    SampleKind kind;
    if (tag == 1) {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
            return fail(L"Unsupported WAV bit depth '" + std::to_wstring(bits) + L"'.");
        // WAV stores 8-bit samples unsigned and wider ones signed.
        kind = bits == 8 ? SampleKind::Unsigned : SampleKind::Signed;
    } else if (tag == 3) {
        if (bits != 32 && bits != 64)
            return fail(L"Unsupported WAV float bit depth '" + std::to_wstring(bits) + L"'.");
        kind = SampleKind::Float;
    } else {
        return fail(L"Unsupported WAV data format '" + std::to_wstring(tag) + L"'.");
    }
    if (channels == 0)
        return fail(L"Invalid WAV data format (zero channels).");
    const uint64_t count = uint64_t(channels) * frames;
    if (count > kMaxSampleCount)
        return fail(L"Sample file is too large.");

    // Owns the block through a cancel or an exception, until release() hands it on. With no frames
    // it is null, and convertSamples() then writes nothing.
    SampleBlock buffer(allocateSampleBlock(frames, channels));
    in.clear();
    in.seekg(dataChunk.offset);
    if (!convertSamples(buffer.get(), in, count, bits / 8, ByteOrder::Little, kind))
        return TaskState::Cancelled;
    SampleData loaded(int32_t(frames), buffer.release(), int32_t(channels), sampleRate);
    sample.assignFrom(loaded);
    return TaskState::Done;
}

// --- AIFF and AIFF-C ---

TaskState SampleLoader::readAiff(std::istream& in)
{
    static const std::wstring unsupported = L"AIFF file is not in a supported format.";
    static const std::wstring unexpected = L"Unexpected error when loading AIFF file.";
    in.clear();
    in.seekg(0);
    const ChunkHeader formHeader = readChunkHeader(in, true);
    if (formHeader.id != fourCC("FORM"))
        return fail(L"File does not seem to be a valid AIFF file.");
    uint32_t form = 0;
    if (!readFourCC(in, form) || (form != fourCC("AIFF") && form != fourCC("AIFC")))
        return fail(unsupported);

    uint32_t channels = 0, frames = 0, sampleSize = 0, bytesPerSample = 0;
    double rate = 0.0;
    // Plain AIFF has no compression field, so it takes the same path as AIFF-C marked "NONE".
    uint32_t compression = fourCC("NONE");
    // −1 stands for no sound chunk found and is refused after the walk, as is the negative length
    // of a chunk shorter than its 8 leading bytes.
    int64_t soundStart = -1, soundLength = -1;
    for (;;) {
        if (!in.good())
            return fail(unexpected);
        if (bytesLeft(in) < 8)
            break;
        const ChunkHeader header = readChunkHeader(in, true);
        if (header.id == 0 && header.offset == 0 && header.size == 0) {
            if (!in.good())
                return fail(unexpected);
            break;
        }
        if (header.id == fourCC("COMM")) {
            if (header.size < 18)
                return fail(unsupported);
            uint8_t comm[18];
            in.read(reinterpret_cast<char*>(comm), 18);
            channels = be16(comm);
            frames = be32(comm + 2);
            sampleSize = be16(comm + 6);
            rate = readExtended(comm + 8);
            // Sample sizes are rounded up to whole bytes, so 12 bits take 2 and 20 bits take 3.
            bytesPerSample = (sampleSize + 7) / 8;
            if (form == fourCC("AIFC") && header.size >= 23)
                readFourCC(in, compression);
        } else if (header.id == fourCC("SSND")) {
            uint8_t fields[8];
            in.read(reinterpret_cast<char*>(fields), 8);
            // The sound chunk starts with an offset and a block size. Only zeros are accepted, so
            // the samples begin right after these 8 bytes and a chunk of 1008 bytes holds 1000
            // bytes of sound.
            if (be32(fields) != 0 || be32(fields + 4) != 0)
                return fail(unsupported);
            soundStart = int64_t(header.offset) + 8;
            soundLength = int64_t(header.size) - 8;
        } else if (header.id == fourCC("ID3 ")) {
            artist = readId3Artist(in);
        } else if (header.id == fourCC("wUjS")) {
            // The record is read only when all 44 bytes are declared; otherwise the loop
            // information stays as it was.
            if (header.size >= 44)
                loopInfo = parseSampleSettings(readBytes(in, 44));
        } else if (header.id != fourCC("INST") && header.id != fourCC("MARK")) {
            keepChunk(in, header);
        }
        // A body cut by the end of the file is no failure of the walk, and a last odd chunk
        // may lack its pad byte: every source then ends the walk alike.
        in.clear();
        const uint64_t next = uint64_t(header.offset) + header.size + (header.size & 1);
        const std::streamoff here = in.tellg();
        const uint64_t end = here >= 0 ? uint64_t(here) + bytesLeft(in) : next;
        // Stopping at the end of the stream lets the next round see fewer than 8 bytes left and
        // finish the walk normally.
        in.seekg(std::streamoff(std::min(next, end)));
    }
    if (soundStart < 0 || soundLength < 0)
        return fail(unsupported);

    format = int32_t(SampleFormat::Aiff);
    bitsPerSample = sampleSize;
    channelCount = channels;
    frameCount = frames;
    sampleRate = float(rate);
    if (!isValidRate(sampleRate))
        return fail(L"Unsupported sample rate.");
    if (infoOnly)
        return TaskState::Done;

    ByteOrder order = ByteOrder::Big;
    SampleKind kind = SampleKind::Signed;
    bool supported = false;
    if (compression == fourCC("NONE") || compression == fourCC("sowt")) {
        // Limits the width to what convertSamples() has room for, and rules out 0, which would
        // make frameBytes zero below.
        supported = bytesPerSample >= 1 && bytesPerSample <= 8;
        if (compression == fourCC("sowt"))
            order = ByteOrder::Little;
    } else if (compression == fourCC("fl32") || compression == fourCC("FL32")) {
        supported = sampleSize == 32;
        kind = SampleKind::Float;
    } else if (compression == fourCC("fl64") || compression == fourCC("FL64")) {
        supported = sampleSize == 64;
        kind = SampleKind::Float;
    }
    if (!supported || channels == 0)
        return fail(unsupported);

    // The declared frames, but never more than the sound data holds.
    const uint64_t frameBytes = uint64_t(channels) * bytesPerSample;
    // 1000 bytes of 16-bit stereo hold 250 frames, so a declared 300 loads 250. The frameCount
    // field keeps the declared 300.
    const uint64_t held = uint64_t(soundLength) / frameBytes;
    const uint64_t loadFrames = std::min<uint64_t>(frames, held);
    const uint64_t count = loadFrames * channels;
    if (count > kMaxSampleCount)
        return fail(L"Sample file is too large.");

    SampleBlock buffer(allocateSampleBlock(loadFrames, channels));
    in.clear();
    in.seekg(soundStart);
    if (!convertSamples(buffer.get(), in, count, bytesPerSample, order, kind))
        return TaskState::Cancelled;
    SampleData loaded(int32_t(loadFrames), buffer.release(), int32_t(channels), sampleRate);
    sample.assignFrom(loaded);
    return TaskState::Done;
}

} // namespace corvid
