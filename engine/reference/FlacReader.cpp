// The FLAC reader (on libFLAC's stream decoder) and the wavetable reader of SampleLoader.
#include "engine/reference/SampleLoader.h"

#include "engine/reference/ByteFields.h"
#include "engine/reference/SampleBlock.h"

#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <vector>

namespace corvid {

// What every libFLAC callback of one decode sees.
struct FlacDecodeState
{
    FlacDecodeState(SampleLoader& loader, std::istream& stream, bool storeSamples)
        : loader(loader), stream(&stream), storeSamples(storeSamples)
    {
    }

    // The loader is held for its cancel flag, which the write callback polls once per frame.
    SampleLoader& loader;
    std::istream* stream;
    bool storeSamples;
    // Interleaved samples, straight into the final block when the stream information states
    // the total, else (or once the frames exceed that total) into a growable list.
    float* block = nullptr;
    // Counted in floats over all channels and without the block's padding, to be compared directly
    // with decoded.
    uint64_t blockCapacity = 0;
    std::vector<float> samples;
    // Samples over all channels, not frames; readFlac divides by the channel count to get frames.
    uint64_t decoded = 0;
    // Set by the first reserve(), so the choice between block and list is made once, when the
    // first frame's channel count is known.
    bool bufferChosen = false;

    // These three come from the frame numbered 0 and stay 0 until it arrives; readFlac takes zero
    // channels to mean that no frame was decoded.
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint64_t statedTotal = 0; // frames, from the stream information
    uint32_t statedChannels = 0;
    LoopInfo loopInfo;
    int32_t gainVersion = 1;
    // Multiplied into every stored sample; 1 leaves the level unchanged when no gain record is
    // present.
    float gain = 1.0f;
    std::wstring artist;
    std::vector<RawChunk> chunks;

    // Silence in the largest frames codes a few thousand samples per byte; no real stream
    // states more than this many per byte of its length.
    static constexpr uint64_t kMostSamplesPerByte = 8192;
    // In bytes. It stays 0 when the length cannot be found, and reserve() then believes no stated
    // total and uses the list.
    uint64_t streamLength = 0;

    // A callback can only tell libFLAC to abort, so the reason is left here for decodeError in
    // readFlac.
    bool tooLarge = false;
    bool outOfMemory = false;

    // Frees the block on every early return. Whoever takes the block over must set the pointer to
    // null first.
    ~FlacDecodeState() { std::free(block); }

    float* reserve(uint64_t count);
};

namespace {

struct DecoderDeleter
{
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

FlacDecodeState& stateOf(void* client) { return *static_cast<FlacDecodeState*>(client); }

// On entry *bytes is the room in the buffer, on return the count delivered. A short read at the
// end still returns its bytes as CONTINUE; the next call then gets none and reports the end of the
// stream.
FLAC__StreamDecoderReadStatus flacReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                               void* client)
{
    std::istream& in = *stateOf(client).stream;
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    in.read(reinterpret_cast<char*>(buffer), std::streamsize(*bytes));
    *bytes = size_t(std::max<std::streamsize>(in.gcount(), 0));
    if (in.bad())
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus flacSeekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
{
    std::istream& in = *stateOf(client).stream;
    in.seekg(std::streamoff(offset));
    return in.bad() ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus flacTellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    std::istream& in = *stateOf(client).stream;
    // tellg gives −1 on a failed stream, which must not be passed on as a huge unsigned offset.
    const std::streamoff pos = in.tellg();
    if (in.bad() || pos < 0)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = FLAC__uint64(pos);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flacLengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
{
    std::istream& in = *stateOf(client).stream;
    const std::streamoff pos = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // Measuring moves the shared read position, so it is put back before decoding goes on.
    in.seekg(pos);
    if (in.bad() || end < 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = FLAC__uint64(end);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flacEofCallback(const FLAC__StreamDecoder*, void* client) { return stateOf(client).stream->eof(); }

void flacErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
{
    // libFLAC decides whether decoding goes on.
}

FLAC__StreamDecoderWriteStatus flacWriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* client)
{
    FlacDecodeState& state = stateOf(client);
    const FLAC__FrameHeader& header = frame->header;
    // The number is a union whose valid member depends on number_type: frames are counted when the
    // block size is fixed, samples when it varies. Both counts start at 0, so either one
    // identifies the first frame.
    const uint64_t number = header.number_type == FLAC__FRAME_NUMBER_TYPE_FRAME_NUMBER
                                ? header.number.frame_number
                                : header.number.sample_number;
    if (number == 0) {
        state.channels = header.channels;
        state.sampleRate = header.sample_rate;
        state.bitsPerSample = header.bits_per_sample;
    } else if (header.channels != state.channels || header.sample_rate != state.sampleRate ||
               header.bits_per_sample != state.bitsPerSample) {
        // The output is interleaved with a single channel count and scaled for a single format, so
        // a change in mid-stream ends the decode. A stream whose first decoded frame is not number
        // 0 also ends here, since the stored channel count is still 0.
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // The abort makes the running libFLAC call return false, and decodeError then reports the
    // cancel instead of a decoding error.
    if (state.loader.isCancelled())
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    if (!state.storeSamples)
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

    const uint32_t channels = header.channels;
    const uint32_t blockSize = header.blocksize;
    // reserve() also advances the decoded count, so it is called once per frame. The pointer holds
    // only until the next call, which may move the list.
    float* out = state.reserve(uint64_t(blockSize) * channels);
    if (!out)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // v / 2^(bits − 1) at every depth libFLAC decodes (4 to 32 bits), then the gain.
    const uint32_t bits = header.bits_per_sample;
    // At 16 bits the factor is 2^−15, so with a gain of 1 the value −32768 becomes −1.0 and 16384
    // becomes 0.5.
    const float factor = bits >= 4 && bits <= 32 ? std::ldexp(1.0f, 1 - int(bits)) * state.gain : 0.0f;
    // libFLAC delivers one array per channel; sample i of channel c goes to i × channels + c.
    for (uint32_t c = 0; c < channels; ++c) {
        const FLAC__int32* in = buffer[c];
        for (uint32_t i = 0; i < blockSize; ++i)
            out[size_t(i) * channels + c] = float(in[i]) * factor;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Application blocks carry our records under their ids' reversed bytes.
bool isApplication(const FLAC__StreamMetadata* metadata, const char* id)
{
    return std::memcmp(metadata->data.application.id, id, 4) == 0;
}

void flacMetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    FlacDecodeState& state = stateOf(client);
    switch (metadata->type) {
    case FLAC__METADATA_TYPE_STREAMINFO:
        state.statedTotal = metadata->data.stream_info.total_samples;
        state.statedChannels = metadata->data.stream_info.channels;
        break;
    case FLAC__METADATA_TYPE_APPLICATION: {
        // The block length includes the four bytes of the id, so the body is that much shorter;
        // the test keeps the unsigned subtraction from wrapping.
        const size_t length = metadata->length >= 4 ? metadata->length - 4 : 0;
        const auto* data = metadata->data.application.data;
        const std::string body = data ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
        if (isApplication(metadata, "MjUw")) {
            // A cut record leaves the gain as it was.
            const auto* b = reinterpret_cast<const uint8_t*>(body.data());
            if (body.size() >= 8 && int32_t(le32(b)) == 1) {
                state.gainVersion = 1;
                state.gain = std::bit_cast<float>(le32(b + 4));
            }
        } else if (isApplication(metadata, "SjUw")) {
            // Replaces whatever was read before, while the sampler record below is taken only when
            // nothing is set yet. These settings therefore win in either order of the blocks.
            state.loopInfo = SampleLoader::parseSampleSettings(body);
        } else if (isApplication(metadata, "lpms")) {
            if (state.loopInfo.source == 0)
                readSamplerChunk(body.substr(0, 56), state.loopInfo);
        }
        break;
    }
    case FLAC__METADATA_TYPE_VORBIS_COMMENT: {
        const auto& comments = metadata->data.vorbis_comment;
        for (uint32_t i = 0; i < comments.num_comments; ++i) {
            const auto& entry = comments.comments[i];
            if (!entry.entry || entry.length < 7)
                continue;
            std::wstring text = fromUtf8(std::string(reinterpret_cast<const char*>(entry.entry), entry.length));
            // The length is checked again after the conversion, because seven bytes of UTF-8 can
            // be fewer than seven characters. When several entries match, the last one is kept.
            if (text.size() >= 7 && toLower(text.substr(0, 7)) == L"artist=") {
                state.artist = text.substr(7, SampleLoader::kMaxArtistLength);
            }
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

// Returns room for count more samples and counts them as decoded, or null with tooLarge or
// outOfMemory set. Exceptions are caught here because the caller is a libFLAC callback and must
// not throw through C code; decodeError throws std::bad_alloc again once libFLAC has returned.
float* FlacDecodeState::reserve(uint64_t count)
{
    if (decoded + count > SampleLoader::kMaxSampleCount) {
        tooLarge = true;
        return nullptr;
    }
    try {
        if (!bufferChosen) {
            bufferChosen = true;
            if (statedTotal > 0 && statedChannels == channels) {
                // A stated total over the limit fails at the first frame instead of after a long
                // decode.
                if (statedTotal * statedChannels > SampleLoader::kMaxSampleCount) {
                    tooLarge = true;
                    return nullptr;
                }
            }
            // A total far beyond what the stream's bytes could encode is not believed: the
            // samples then grow with what really decodes.
            if (statedTotal > 0 && statedChannels == channels &&
                statedTotal * statedChannels <= streamLength * kMostSamplesPerByte) {
                // A stream of 1000 bytes is believed up to 8,192,000 samples over all channels,
                // which is 4,096,000 stereo frames.
                block = allocateSampleBlock(statedTotal, statedChannels);
                blockCapacity = statedTotal * statedChannels;
            }
        }
        if (block && decoded + count > blockCapacity) {
            // More frames than the stream information states: go on in the growable list.
            samples.assign(block, block + decoded);
            // Freed only after the copy: if the assignment throws, the block still belongs to the
            // state and its destructor frees it. With block null, the code below continues in the
            // list, whose size now equals decoded.
            std::free(block);
            block = nullptr;
        }
        float* out;
        if (block) {
            out = block + decoded;
        } else {
            // Doubling keeps the number of moves small: with room for 8192 and a need of 12288,
            // 16384 are reserved. The cap cannot fall below the need, since the first test has
            // already limited decoded + count.
            if (decoded + count > samples.capacity())
                samples.reserve(size_t(std::min<uint64_t>(std::max<uint64_t>(samples.capacity() * 2, decoded + count),
                                                          SampleLoader::kMaxSampleCount)));
            samples.resize(size_t(decoded + count));
            out = samples.data() + decoded;
        }
        decoded += count;
        return out;
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
        return nullptr;
    }
}

TaskState SampleLoader::readFlac(std::istream& in)
{
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0);
    // Declared before the decoder, which keeps a pointer to it, so that the decoder is destroyed
    // first.
    FlacDecodeState state(*this, in, !infoOnly);
    state.streamLength = length > 0 ? uint64_t(length) : 0;

    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder)
        return fail(L"Could not allocate FLAC decoder.");
    FLAC__StreamDecoder* d = decoder.get();
    // By default libFLAC reports only the stream information, so comments and each application id
    // have to be asked for before the decoder is initialised.
    FLAC__stream_decoder_set_metadata_respond(d, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const char* id : {"lpms", "SjUw", "MjUw"})
        FLAC__stream_decoder_set_metadata_respond_application(d, reinterpret_cast<const FLAC__byte*>(id));
    const FLAC__StreamDecoderInitStatus status =
        FLAC__stream_decoder_init_stream(d, flacReadCallback, flacSeekCallback, flacTellCallback, flacLengthCallback,
                                         flacEofCallback, flacWriteCallback, flacMetadataCallback, flacErrorCallback,
                                         &state);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return fail(L"Error initializing FLAC decoder: " + widenBytes(FLAC__StreamDecoderInitStatusString[status]));

    // Finds out why a libFLAC call returned false. The order matters: running out of memory, a
    // cancel and the size limit all abort from a callback, so they are tested before the decoder's
    // own state is reported.
    const auto decodeError = [&] {
        if (state.outOfMemory)
            throw std::bad_alloc();
        if (isCancelled())
            return TaskState::Cancelled;
        if (state.tooLarge)
            return fail(L"Sample file is too large.");
        return fail(L"Error decoding FLAC stream: " +
                    widenBytes(FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(d)]));
    };

    // All metadata comes before the first frame, so the gain and the stated total are known when
    // the write callback first runs.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(d))
        return decodeError();
    artist = std::move(state.artist);
    loopInfo = state.loopInfo;
    chunks = std::move(state.chunks);

    // Decodes one frame so that the decoder can report its format. Unless only the information is
    // wanted, that frame's samples are stored too, and the later pass continues after it.
    if (!FLAC__stream_decoder_process_single(d))
        return decodeError();
    format = int32_t(SampleFormat::Flac);
    bitsPerSample = FLAC__stream_decoder_get_bits_per_sample(d);
    channelCount = FLAC__stream_decoder_get_channels(d);
    // This is the total the stream states, 0 when it states none; the loaded sample below uses the
    // count really decoded.
    frameCount = FLAC__stream_decoder_get_total_samples(d);
    sampleRate = float(FLAC__stream_decoder_get_sample_rate(d));
    // Without a frame the decoder reports no rate; that case fails below.
    if (state.channels != 0 && !(sampleRate > 0.0f))
        return fail(L"Unsupported sample rate.");
    if (infoOnly)
        return TaskState::Done;

    if (!FLAC__stream_decoder_process_until_end_of_stream(d))
        return decodeError();
    // Catches a cancel that came after the last frame was written, when no callback was left to
    // see it.
    if (isCancelled())
        return TaskState::Cancelled;
    if (state.channels == 0)
        return fail(L"FLAC stream holds no audio frames.");

    const uint32_t frames = uint32_t(state.decoded) / state.channels;
    float* samples = state.block;
    // The block is handed to loaded below, so the state's destructor must no longer free it.
    state.block = nullptr;
    if (samples) {
        // Fewer frames than stated: the padding after them is zeroed as in any sample block.
        const uint64_t used = uint64_t(frames) * state.channels;
        // Rounds up to a multiple of four: 10 used samples give 12, so two floats are cleared. The
        // block was rounded up the same way, so this stays inside it.
        std::memset(samples + used, 0, size_t(((used + 3) & ~uint64_t(3)) - used) * sizeof(float));
    } else {
        // The list's memory belongs to the vector, so its samples are copied into a block that
        // SampleData can take over.
        samples = SampleData::allocateSamples(int32_t(frames), int32_t(state.channels));
        if (samples)
            std::memcpy(samples, state.samples.data(), size_t(frames) * state.channels * sizeof(float));
    }
    SampleData loaded(int32_t(frames), samples, int32_t(state.channels), float(state.sampleRate));
    sample.assignFrom(loaded);
    return TaskState::Done;
}

// --- our single-cycle wavetable file ---

TaskState SampleLoader::readWavetable(std::istream& in)
{
    static const std::wstring fileName = L" in Brunnel Wavetable file.";
    in.clear();
    in.seekg(0);
    // readChunkHeader also returns a zero id when the size does not fit the stream, so such a file
    // is refused here as well.
    if (readChunkHeader(in, false).id != 0x57555754) // "WUWT"
        return fail(L"File does not seem to be a valid Brunnel Wavetable file.");
    // Called only to move the position on to the first chunk.
    readChunkHeader(in, false); // 8 bytes nothing reads

    ChunkHeader fmt, dataChunk;
    while (!in.eof()) {
        const ChunkHeader header = readChunkHeader(in, false);
        // An all-zero header means the end or an unusable header. A real one has an offset of at
        // least 8, which is also why offset 0 means "not found" below.
        if (header.id == 0 && header.offset == 0 && header.size == 0)
            break;
        if (header.id == 0x666D7420) // "fmt "
            fmt = header;
        else if (header.id == 0x64617461) // "data"
            dataChunk = header;
        in.seekg(std::streamoff(header.offset) + header.size); // no pad bytes in this format
    }
    if (fmt.offset == 0)
        return fail(L"Could not find format chunk" + fileName);
    if (dataChunk.offset == 0)
        return fail(L"Could not find data chunk" + fileName);

    // The walk usually ends on a failed read, and a stream with its fail flag set ignores seeks.
    in.clear();
    in.seekg(fmt.offset);
    uint8_t versionBytes[4] = {};
    in.read(reinterpret_cast<char*>(versionBytes), 4);
    const uint32_t version = le32(versionBytes);
    if (version != 1)
        return fail(L"Unsupported Brunnel Wavetable file version: " + std::to_wstring(version) + L".");

    in.clear();
    in.seekg(dataChunk.offset);
    // Exactly one mono cycle: 2048 frames of 4-byte floats.
    if (dataChunk.size != 8192)
        return fail(L"Incorrect data size (" + std::to_wstring(dataChunk.size) + L")" + fileName);
    constexpr int32_t frames = 2048;
    // Holds the block until release() hands it over, so an exception from the vector below does
    // not leak it.
    std::unique_ptr<float, void (*)(void*)> buffer(SampleData::allocateSamples(frames, 1), std::free);
    std::vector<uint8_t> bytes(8192, 0); // a cut body reads as silence
    in.read(reinterpret_cast<char*>(bytes.data()), 8192);
    for (int32_t i = 0; i < frames; ++i)
        buffer.get()[i] = std::bit_cast<float>(le32(bytes.data() + 4 * i));
    SampleData loaded(frames, buffer.release(), 1, 44100.0f);
    sample.assignFrom(loaded);
    return TaskState::Done;
}

} // namespace corvid
