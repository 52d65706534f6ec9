/*
 * Puts sample files together as strings, from single integers through chunks up to whole files.
 * The small helpers write fields in a given byte order, chunk and the format bodies wrap them, and
 * riff, form and wavetable add the outer header with its size. FLAC bytes come from libFLAC
 * instead: encodeFlac feeds a FlacSettings to the encoder, whose write callback fills a FlacFile
 * and notes where the audio frames lie. Some parameters make a stated size or count disagree with
 * the content, so that tests can build damaged files.
 */
#pragma once

// Sample files built byte by byte (WAV, AIFF, wavetable) or through libFLAC's encoder, for
// the loader's tests, fuzz seeds and benchmark.

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace corvid::samplefiles {

// The masks drop the bits above the low 16, and the braced list makes a string of exactly two
// chars, zeros included: 0x1234 becomes 34 12.
inline std::string le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
inline std::string be16(uint32_t v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }
inline std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}
inline std::string f64le(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // Low word first: -0.125 has the bits 0xBFC0000000000000, so four zero bytes come before
    // le32(0xBFC00000).
    return le32(uint32_t(bits)) + le32(uint32_t(bits >> 32));
}

// A RIFF-style chunk: id, size, body and the pad byte of an odd body unless `pad` is off.
inline std::string chunk(const std::string& id, const std::string& body, bool bigEndian = false, bool pad = true)
{
    // The size counts the body without its pad byte: "abc" states 3 but takes 12 bytes in the
    // file.
    std::string out = id + (bigEndian ? be32(uint32_t(body.size())) : le32(uint32_t(body.size()))) + body;
    if (pad && (body.size() & 1))
        out.push_back('\0');
    return out;
}

inline std::string fmtBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits)
{
    // Whole bytes per sample, rounded down, times the channels: 16-bit stereo gives 4, and so
    // 176400 bytes per second at 44100, while 12-bit stereo gives only 2.
    const uint32_t align = bits / 8 * channels;
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// WAVE_FORMAT_EXTENSIBLE with a sub-format whose first GUID field is `subFormat`.
inline std::string extensibleFmtBody(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t subFormat,
                                     uint32_t extensionSize = 22)
{
    // extensionSize changes only the stated length; the extension itself is written in full, 2 + 4
    // + 16 = 22 bytes.
    return fmtBody(0xFFFE, channels, rate, bits) + le16(extensionSize) + le16(bits) + le32(0) + le32(subFormat) +
           bytes({0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
}

inline std::string riff(const std::string& chunks, int32_t sizeSlack = 0)
{
    // The size counts the four letters WAVE as well as the chunks. sizeSlack then makes the header
    // claim more or less than the file holds.
    return "RIFF" + le32(uint32_t(int32_t(chunks.size() + 4) + sizeSlack)) + "WAVE" + chunks;
}

inline std::string wav(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, const std::string& data,
                       const std::string& before = {}, const std::string& after = {})
{
    return riff(before + chunk("fmt ", fmtBody(tag, channels, rate, bits)) + chunk("data", data) + after);
}

// AIFF's 80-bit extended float.
inline std::string extended(double value)
{
    // Zero has no leading one bit for the code below to normalise, so its ten zero bytes are
    // written directly.
    if (value == 0.0)
        return std::string(10, '\0');
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(value), &exponent); // [0.5, 1)
    // The scaled mantissa lies in [2^63, 2^64), so its top bit is the format's explicit leading
    // one. For 44100 frexp gives about 0.673 and 16: the exponent field becomes 16 - 1 + 16383 =
    // 0x400E and the mantissa begins with 0xAC44.
    const auto bits = uint64_t(std::ldexp(mantissa, 64));
    const uint32_t e = uint32_t(exponent - 1 + 16383) | (value < 0 ? 0x8000u : 0u);
    return be16(e) + be32(uint32_t(bits >> 32)) + be32(uint32_t(bits));
}

inline std::string comm(uint32_t channels, uint32_t frames, uint32_t bits, const std::string& rate,
                        const std::string& compression = {})
{
    std::string body = be16(channels) + be32(frames) + be16(bits) + rate;
    // Four letters and the zero make the body 18 + 5 = 23 bytes, so chunk pads it.
    if (!compression.empty())
        body += compression + bytes({0}); // the type and an empty name
    return chunk("COMM", body, true);
}

inline std::string ssnd(const std::string& data, uint32_t offset = 0)
{
    // The offset is only stated; no bytes are put in front of the data to match it.
    return chunk("SSND", be32(offset) + be32(0) + data, true);
}

inline std::string form(const std::string& type, const std::string& chunks)
{
    return "FORM" + be32(uint32_t(chunks.size() + 4)) + type + chunks;
}

inline std::string aiff(uint32_t channels, uint32_t bits, double rate, const std::string& data)
{
    // Bytes per sample are rounded up here, unlike in fmtBody: 12 bits take (12 + 7) / 8 = 2.
    // channels must not be 0, so a file that states zero channels has to be built from form and
    // comm.
    const uint32_t frames = uint32_t(data.size() / ((bits + 7) / 8 * channels));
    return form("AIFF", comm(channels, frames, bits, extended(rate)) + ssnd(data));
}

inline std::string aifc(uint32_t channels, uint32_t bits, double rate, const std::string& compression,
                        const std::string& data)
{
    const uint32_t frames = uint32_t(data.size() / ((bits + 7) / 8 * channels));
    return form("AIFC", comm(channels, frames, bits, extended(rate), compression) + ssnd(data));
}

// Our wavetable file: "WUWT", size, 8 bytes nothing reads, then unpadded chunks.
inline std::string wavetable(const std::string& chunks)
{
    const std::string rest = std::string(8, '\0') + chunks;
    return "WUWT" + le32(uint32_t(rest.size())) + rest;
}

// --- FLAC through libFLAC's encoder ---

struct FlacFile
{
    std::string bytes;
    // Where each audio frame lies in `bytes`, in order.
    std::vector<std::pair<size_t, size_t>> frames;
    // The marker and metadata end where the first audio frame starts; with no frame they are the
    // whole file.
    size_t headerLength() const { return frames.empty() ? bytes.size() : frames.front().first; }
    std::string frame(size_t index) const { return bytes.substr(frames[index].first, frames[index].second); }
};

// Callers use designated initialisers, which C++ requires in declaration order, so moving a member
// breaks them. The mark for an unset statedTotal is the largest value because 0 is itself a total
// that tests state.
struct FlacSettings
{
    uint32_t channels = 2;
    uint32_t bits = 16;
    uint32_t rate = 44100;
    std::vector<int32_t> samples; // interleaved
    uint32_t blockSize = 0;       // 0: the encoder's choice
    int compression = 0;
    // The stream information states this total when set, else the real one.
    uint64_t statedTotal = ~uint64_t(0);
    std::vector<FLAC__StreamMetadata*> metadata; // taken over and deleted
};

inline FLAC__StreamMetadata* applicationBlock(const char id[4], const std::string& data)
{
    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
    std::memcpy(block->data.application.id, id, 4);
    // The final true makes libFLAC copy the bytes, so data may go away after the call. The block
    // belongs to the caller until encodeFlac takes it.
    FLAC__metadata_object_application_set_data(
        block, reinterpret_cast<FLAC__byte*>(const_cast<char*>(data.data())), unsigned(data.size()), true);
    return block;
}

inline FLAC__StreamMetadata* commentBlock(const std::vector<std::string>& comments)
{
    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const std::string& text : comments) {
        FLAC__StreamMetadata_VorbisComment_Entry entry{
            FLAC__uint32(text.size()), reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.data()))};
        FLAC__metadata_object_vorbiscomment_append_comment(block, entry, true);
    }
    return block;
}

inline FlacFile encodeFlac(FlacSettings settings)
{
    FlacFile file;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, settings.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, settings.bits);
    FLAC__stream_encoder_set_sample_rate(encoder, settings.rate);
    FLAC__stream_encoder_set_compression_level(encoder, unsigned(settings.compression));
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    if (settings.blockSize)
        FLAC__stream_encoder_set_blocksize(encoder, settings.blockSize);
    // libFLAC counts frames, not single values: 8192 stereo values are 4096.
    const uint64_t frames = settings.samples.size() / settings.channels;
    // Without a seek callback the encoder cannot rewrite the stream information, so it keeps
    // this estimate.
    FLAC__stream_encoder_set_total_samples_estimate(encoder, settings.statedTotal == ~uint64_t(0) ? frames
                                                                                                : settings.statedTotal);
    if (!settings.metadata.empty())
        FLAC__stream_encoder_set_metadata(encoder, settings.metadata.data(), unsigned(settings.metadata.size()));
    FLAC__stream_encoder_init_stream(
        encoder,
        [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t length, uint32_t samples, uint32_t,
           void* client) {
            auto& out = *static_cast<FlacFile*>(client);
            // Metadata arrives with a sample count of 0. The offset has to be noted before the
            // append, while the size of bytes is still the frame's start.
            if (samples > 0)
                out.frames.emplace_back(out.bytes.size(), length);
            out.bytes.append(reinterpret_cast<const char*>(buffer), length);
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        },
        nullptr, nullptr, nullptr, &file);
    if (frames > 0)
        FLAC__stream_encoder_process_interleaved(encoder, settings.samples.data(), uint32_t(frames));
    // Sends the last partial block through the callback, so file is complete only after this. The
    // metadata blocks are deleted later still, as the encoder refers to them by pointer.
    FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    for (FLAC__StreamMetadata* block : settings.metadata)
        FLAC__metadata_object_delete(block);
    return file;
}

} // namespace corvid::samplefiles
