#pragma once

#include "engine/core/AudioBuffers.h"
#include "engine/platform/FileType.h"
#include "engine/platform/Task.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

// The file formats the loader tells apart by content; the numbers are stored by callers.
enum class SampleFormat : int32_t {
    Unknown = 0,
    Wav = 1,
    Flac = 2,
    Wavetable = 3,
    Aiff = 4, // AIFF and AIFF-C
};

// Loop and root-note data of a sample file.
struct LoopInfo
{
    int32_t source = 0; // 0 none, 1 a sampler chunk ("smpl"), 2 our sample-settings record ("wUjS")
    double rootNote = -1.0;
    int32_t loopMode = -1;
    double loopStart = -1.0;
    double loopEnd = -1.0;
    double extra1 = -1.0;
    double extra2 = -1.0;
};

// A chunk kept unparsed; id is the four-character code, first character most significant.
struct RawChunk
{
    uint32_t id = 0;
    std::string body;
};

// All zero when no valid chunk was found.
struct ChunkHeader
{
    uint32_t id = 0;
    uint32_t offset = 0; // of the body in the stream
    uint32_t size = 0;
};

enum class ByteOrder { Little, Big };
enum class SampleKind { Signed, Unsigned, Float };

// Reads one sample file (WAV, AIFF/AIFF-C, FLAC or our wavetable file), recognised by its
// first bytes, into interleaved float audio, on a background task. One load per loader.
class SampleLoader : public Task {
public:
    // Samples (channels × frames) one load may produce: 1 GiB of floats.
    static constexpr uint64_t kMaxSampleCount = uint64_t(1) << 28;
    // Unparsed chunk bodies kept: each is cut to the first, all together to the second.
    static constexpr uint32_t kMaxKeptChunkBytes = 1u << 20;
    static constexpr uint64_t kMaxKeptChunkTotal = uint64_t(16) << 20;
    // Characters of artist text kept.
    static constexpr size_t kMaxArtistLength = 1024;
    // Samples converted between two looks at the cancel flag.
    static constexpr uint32_t kBlockSamples = 1024;

    // Sources, first that is set wins: the path, else `data`, else `ownedStream`, else `stream`.
    explicit SampleLoader(std::string path = {});
    ~SampleLoader() override;

    // "wav", "wave", "flac", "aif", "aiff", "aifc".
    static const std::vector<std::wstring>& getExtensions();
    // "Sample Files" with those extensions.
    static const FileType& getFileType();

    std::string path;                      // UTF-8
    std::string data;                      // a whole file image
    std::unique_ptr<std::istream> ownedStream;
    std::istream* stream = nullptr;        // borrowed

    // Results, read after `finished`.
    SampleData sample;
    std::vector<RawChunk> chunks;          // other chunks, in file order, bodies cut to the caps
    LoopInfo loopInfo;
    std::wstring artist;
    int32_t format = 0;                    // a SampleFormat
    uint64_t frameCount = 0;               // as the file declares them
    uint32_t channelCount = 0;
    uint32_t bitsPerSample = 0;
    float sampleRate = 0.0f;
    bool infoOnly = false;                 // stop after the format fields

    // n bytes (1 to 8) of one sample to a float; 0.0 for what the table does not cover.
    static float convertSample(const uint8_t* bytes, uint32_t n, ByteOrder order, SampleKind kind);
    // The sample-settings record; fields a short body does not reach keep their presets.
    static LoopInfo parseSampleSettings(const std::string& body);

protected:
    TaskState run() override;

private:
    friend struct FlacDecodeState;

    TaskState load(std::istream& in);
    static SampleFormat detectFormat(std::istream& in);
    TaskState readWav(std::istream& in);
    TaskState readAiff(std::istream& in);
    TaskState readFlac(std::istream& in);
    TaskState readWavetable(std::istream& in);

    // Converts count samples of n bytes from `in` into `out`, in blocks between looks at the
    // cancel flag; bytes the stream does not hold read as 0. False when cancelled.
    bool convertSamples(float* out, std::istream& in, uint64_t count, uint32_t n, ByteOrder order,
                        SampleKind kind);
    // Keeps a chunk's body within the caps; the stream is at the body.
    void keepChunk(std::istream& in, const ChunkHeader& header);
    TaskState fail(const std::wstring& text);

    uint64_t keptChunkBytes_ = 0;
};

// Exposed for tests and the readers.
ChunkHeader readChunkHeader(std::istream& in, bool bigEndianSize);
std::wstring readId3Artist(std::istream& in);
std::wstring readId3Text(std::istream& in, uint32_t size);
// A sampler-chunk body ("smpl", or the FLAC block that carries one) into loop data, source 1.
void readSamplerChunk(const std::string& body, LoopInfo& info);
// The 80-bit extended float of AIFF sample rates.
double readExtended(const uint8_t bytes[10]);

} // namespace corvid
