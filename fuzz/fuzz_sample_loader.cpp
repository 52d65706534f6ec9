// Arbitrary bytes into the sample loader's in-memory source, with and without infoOnly: it
// must refuse with a reason or load a sample whose counts match its block, never crash,
// read out of bounds or exceed its sample cap.
#include "engine/reference/SampleLoader.h"
#include "fuzz/FuzzSeeds.h"
#include "reference/SampleFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Runs each input through a fresh SampleLoader twice, first as a full load and then with infoOnly,
// and checks how the task ended. A failure needs an error text and an empty sample; a success
// needs counts within the cap and a block that can be read to its end. Anything else aborts. The
// seeds wrap small generated waveforms and shared metadata in several audio containers, so
// mutation starts from structured files.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool infoOnly : {false, true}) {
        auto loader = std::make_shared<corvid::SampleLoader>();
        loader->data.assign(reinterpret_cast<const char*>(data), size);
        loader->infoOnly = infoOnly;
        // One step has to finish the task: any state other than Failed or Done aborts below.
        loader->step();
        const corvid::SampleData& sample = loader->sample;
        const auto state = loader->getState();
        if (state == corvid::TaskState::Failed) {
            // An empty sample has one channel, not zero, which matches the lower bound checked for
            // every outcome below.
            if (loader->getErrorText().empty() || sample.frameCount != 0 || sample.channelCount != 1 ||
                sample.samples)
                std::abort(); // a refusal says why and leaves the sample empty
        } else if (state != corvid::TaskState::Done) {
            std::abort();
        }
        // Signs are tested first, since a negative count would become huge as unsigned.
        // Multiplying in 64 bits keeps large counts from wrapping to a small product that passes
        // the cap.
        if (sample.frameCount < 0 || sample.channelCount < 1 ||
            uint64_t(sample.frameCount) * uint64_t(sample.channelCount) > corvid::SampleLoader::kMaxSampleCount)
            std::abort();
        // Touch every sample so a short block would be caught.
        float sum = 0.0f;
        // After a failure frameCount is 0, so the null block is not touched. With infoOnly the
        // reads happen too, so a nonzero frame count needs a real block there as well.
        for (int64_t i = 0; i < int64_t(sample.frameCount) * sample.channelCount; ++i)
            sum += sample.samples[i];
        // The volatile store keeps the reads above from being optimised away.
        volatile float sink = sum;
        (void)sink;
    }
    return 0;
}

std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    using namespace corvid::samplefiles;
    std::string pcm16, pcm24;
    // This yields 128 bytes of 16-bit and 192 bytes of 24-bit data, the latter built from a
    // big-endian upper half and a low byte.
    for (int i = 0; i < 64; ++i) {
        pcm16 += le16(uint32_t(i * 997));
        pcm24 += be16(uint32_t(i * 613)) + std::string(1, char(i));
    }
    // The values stay between -2000 and 1999, well inside 16 bits.
    std::vector<int32_t> flacSamples;
    for (int i = 0; i < 256; ++i)
        flacSamples.push_back((i * 131) % 4000 - 2000);
    // The same settings bytes go into the WAV, AIFC and FLAC seeds, under different chunk or block
    // names.
    const std::string settings = f64le(60.5) + le32(1) + f64le(10) + f64le(200) + f64le(-1) + f64le(-1);
    // In the order of a WAV "smpl" chunk: nine header words with unity note 60 and one loop, then
    // six loop words with start 4 and end 40.
    const std::string sampler = le32(0) + le32(0) + le32(0) + le32(60) + le32(0) + le32(0) + le32(0) + le32(1) +
                                le32(0) + le32(0) + le32(0) + le32(4) + le32(40) + le32(0) + le32(0);
    // The sizes must agree: the frame's 4 counts the encoding byte and "Abc", and the tag's 14
    // adds the 10-byte frame header.
    const std::string id3 = "ID3" + bytes({3, 0, 0, 0, 0, 0, 14}) + "TPE1" + be32(4) + bytes({0, 0, 0}) + "Abc";
    // These are float bit patterns alternating between -0.5 for even i and 0.5 for odd, 8192 bytes
    // in all.
    std::string cycle;
    for (int i = 0; i < 2048; ++i)
        cycle += le32(i % 2 ? 0x3F000000u : 0xBF000000u);
    return {
        {"wav-16-stereo", wav(1, 2, 44100, 16, pcm16, chunk("smpl", sampler) + chunk("wUjS", settings),
                              chunk("ID3 ", id3) + chunk("LIST", "INFO"))},
        {"wav-float-extensible", riff(chunk("fmt ", extensibleFmtBody(1, 48000, 32, 3)) + chunk("data", pcm16))},
        {"aiff-24", aiff(1, 24, 44100, pcm24)},
        {"aifc-sowt", form("AIFC", comm(2, 32, 16, extended(22050), "sowt") + chunk("ID3 ", id3, true) +
                                       chunk("wUjS", settings, true) + ssnd(pcm16))},
        {"flac-16-metadata",
         encodeFlac({.channels = 2, .samples = flacSamples, .blockSize = 64,
                     .metadata = {commentBlock({"ARTIST=Someone", "TITLE=t"}), applicationBlock("lpms", sampler),
                                  applicationBlock("SjUw", settings), applicationBlock("MjUw", le32(1) + le32(0x3F000000))}})
             .bytes},
        {"wavetable", wavetable(chunk("fmt ", le32(1), false, false) + chunk("data", cycle, false, false))},
    };
}
