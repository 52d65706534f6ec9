/*
 * Builds FLAC and wavetable files in memory with the helpers of SampleFiles.h, loads them through
 * SampleLoader and compares state, error text, decoded floats and metadata with tables of expected
 * results. A FLAC test encodes its samples with encodeFlac, hands the bytes to loadBytes, which
 * fills in the loader and runs one step, and then reads the loader's public fields. The order
 * counts: data and infoOnly have to be set before the step, and the samples are read only after
 * it. Metadata blocks are made anew for each case, since encodeFlac deletes those it is given.
 */
#include "engine/reference/SampleLoader.h"

#include "reference/SampleFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using corvid::SampleLoader;
using corvid::TaskState;
using namespace corvid::samplefiles;

namespace {

// One step() runs the whole load, so the tests find a final state right after it. With infoOnly
// set the loader fills in the format fields but leaves the sample empty.
std::shared_ptr<SampleLoader> loadBytes(const std::string& file, bool infoOnly = false)
{
    auto loader = std::make_shared<SampleLoader>();
    loader->data = file;
    loader->infoOnly = infoOnly;
    loader->step();
    return loader;
}

// Narrows each wide character to a char, which keeps ASCII error texts readable in a failure
// message but would garble other letters.
std::string text(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

std::vector<float> samplesOf(const SampleLoader& loader)
{
    // frameCount counts frames, not floats, so the range ends frameCount * channelCount floats on:
    // two stereo frames give four floats. Both factors are widened before they are multiplied.
    const auto& s = loader.sample;
    return std::vector<float>(s.samples, s.samples + size_t(s.frameCount) * size_t(s.channelCount));
}

// Full scale is 2^(bits - 1) at each depth: 1024 at 12 bits gives 1024 / 2048 = 0.5, and 262144 at
// 20 bits gives 262144 / 524288 = 0.5. The divisors are powers of two and the samples fit a
// float's 24-bit significand, so exact comparison holds.
TEST(FlacReader, DecodesInterleavedFramesAtTheirBitDepth)
{
    const struct
    {
        const char* name;
        uint32_t channels;
        uint32_t bits;
        std::vector<int32_t> samples;
        std::vector<float> expected;
    } cases[] = {
        {"16-bit stereo", 2, 16, {32767, -32768, 0, 16384}, {32767.0f / 32768.0f, -1.0f, 0.0f, 0.5f}},
        {"12-bit mono", 1, 12, {2047, -2048, 1024}, {2047.0f / 2048.0f, -1.0f, 0.5f}},
        {"20-bit mono", 1, 20, {-524288, 262144}, {-1.0f, 0.5f}},
        {"24-bit mono", 1, 24, {-8388608, 4194304}, {-1.0f, 0.5f}},
        {"8-bit mono", 1, 8, {-128, 64}, {-1.0f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loader = loadBytes(encodeFlac({.channels = c.channels, .bits = c.bits, .rate = 48000, .samples = c.samples}).bytes);
        ASSERT_EQ(loader->getState(), TaskState::Done) << text(loader->getErrorText());
        EXPECT_EQ(loader->format, 2);
        EXPECT_EQ(loader->bitsPerSample, c.bits);
        EXPECT_EQ(loader->channelCount, c.channels);
        // The table lists interleaved samples, so the four values of the stereo case are two
        // frames.
        EXPECT_EQ(loader->frameCount, c.samples.size() / c.channels);
        EXPECT_EQ(loader->sample.sampleRate, 48000.0f);
        EXPECT_EQ(loader->sample.channelCount, int32_t(c.channels));
        EXPECT_EQ(samplesOf(*loader), c.expected);
    }
}

TEST(FlacReader, DecodesMoreFramesThanTheStreamInformationStates)
{
    // 3000 frames in blocks of 256 make eleven full blocks and one of 184. A buffer sized from the
    // stated 300 frames is already too small for the second block, so the loader has to go by what
    // it decodes.
    std::vector<int32_t> samples(3000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int32_t(i % 2000) - 1000;
    // A stream information that states too few frames, and one that states none.
    for (uint64_t stated : {uint64_t(300), uint64_t(0)}) {
        SCOPED_TRACE(stated);
        auto loader = loadBytes(
            encodeFlac({.channels = 1, .samples = samples, .blockSize = 256, .statedTotal = stated}).bytes);
        ASSERT_EQ(loader->getState(), TaskState::Done) << text(loader->getErrorText());
        ASSERT_EQ(loader->sample.frameCount, 3000);
        // The last frame shows that the tail was kept: 2999 % 2000 - 1000 = -1, so -1 / 32768 is
        // expected.
        EXPECT_EQ(loader->sample.samples[2999], float(2999 % 2000 - 1000) / 32768.0f);
    }
}

// The field name is matched whole and without regard to case, so ARTISTS does not count, and of
// several artist fields the last one wins. The text is cut at kMaxArtistLength; the 3000 letters
// test that only while the limit stays below 3000.
TEST(FlacReader, TakesTheArtistFromItsComment)
{
    const struct
    {
        std::vector<std::string> comments;
        std::wstring artist;
    } cases[] = {
        {{"ARTIST=x"}, L"x"},
        {{"Artist=x"}, L"x"},
        {{"ARTISTS=x"}, L""},
        {{"ARTIS"}, L""},
        {{"artist=first", "TITLE=t", "ARTIST=last"}, L"last"},
        {{"ARTIST=\xC3\xA9t\xC3\xA9"}, L"\u00E9t\u00E9"},
        {{"ARTIST=\xC3\x28"}, L""},
        {{"ARTIST=" + std::string(3000, 'z')}, std::wstring(SampleLoader::kMaxArtistLength, L'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comments.front());
        // The two samples are there so that the stream has an audio frame, without which the load
        // would fail.
        auto loader = loadBytes(encodeFlac({.channels = 1, .samples = {1, 2}, .metadata = {commentBlock(c.comments)}}).bytes);
        ASSERT_EQ(loader->getState(), TaskState::Done);
        EXPECT_EQ(loader->artist, c.artist);
    }
}

std::string gainRecord(int32_t version, float gain)
{
    // The record is the version and then the gain's bit pattern, four bytes each. memcpy takes the
    // float's bits instead of converting its value: 0.5f becomes 0x3F000000.
    uint32_t bits;
    std::memcpy(&bits, &gain, 4);
    return le32(uint32_t(version)) + le32(bits);
}

// 16384 decodes to 0.5 and -32768 to -1.0, so a gain of 0.5 leaves 0.25 and -0.5; that is why the
// second expected value is -2 times the first. Another version, or a record that ends inside the
// gain (6 of 8 bytes), leaves the samples unscaled and does not fail the load.
TEST(FlacReader, AppliesAGainRecordOfVersionOne)
{
    const struct
    {
        const char* name;
        std::string record;
        float first;
    } cases[] = {
        {"version 1, half", gainRecord(1, 0.5f), 0.25f},
        {"version 2", gainRecord(2, 0.5f), 0.5f},
        {"cut after the version", gainRecord(1, 0.5f).substr(0, 6), 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loader = loadBytes(
            encodeFlac({.channels = 1, .samples = {16384, -32768}, .metadata = {applicationBlock("MjUw", c.record)}}).bytes);
        ASSERT_EQ(loader->getState(), TaskState::Done);
        EXPECT_EQ(samplesOf(*loader), (std::vector<float>{c.first, -2.0f * c.first}));
    }
}

std::string samplerBody(uint32_t unity, uint32_t loops)
{
    // Nine 32-bit words, with the unity note in bytes 12 to 15 and the loop count in bytes 28 to
    // 31. A nonzero count adds a single loop record, whatever the number, with its start of 10 at
    // byte 44. Cutting the body at 16 bytes thus leaves the unity note as its last whole field.
    std::string body = le32(0) + le32(0) + le32(0) + le32(unity) + le32(0) + le32(0) + le32(0) + le32(loops) + le32(0);
    if (loops)
        body += le32(0) + le32(0) + le32(10) + le32(20) + le32(0) + le32(0);
    return body;
}

TEST(FlacReader, ReadsLoopBlocksSettingsWinningInEitherOrder)
{
    const std::string settings = f64le(70) + le32(1) + f64le(5) + f64le(6) + f64le(7) + f64le(8);
    // Source 2 marks values from the settings block and 1 those from the sampler block; 0 with
    // fields of -1 means that neither was read. Both orders expect 70 and 5 rather than 60 and 10,
    // so a sampler block that comes later must not overwrite the settings.
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, std::string>> blocks;
        int32_t source;
        double rootNote;
        double loopStart;
    } cases[] = {
        {"sampler then settings", {{"lpms", samplerBody(60, 1)}, {"SjUw", settings}}, 2, 70, 5},
        {"settings then sampler", {{"SjUw", settings}, {"lpms", samplerBody(60, 1)}}, 2, 70, 5},
        {"sampler alone", {{"lpms", samplerBody(60, 1)}}, 1, 60, 10},
        {"sampler cut to its unity note", {{"lpms", samplerBody(61, 1).substr(0, 16)}}, 1, 61, -1},
        {"other application ids are not read", {{"lpmx", samplerBody(60, 1)}}, 0, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hides the record string of the same name outside the loop; c.blocks holds its own copy
        // of that.
        FlacSettings settings{.channels = 1, .samples = {1, 2}};
        for (const auto& [id, body] : c.blocks)
            settings.metadata.push_back(applicationBlock(id, body));
        auto loader = loadBytes(encodeFlac(settings).bytes);
        ASSERT_EQ(loader->getState(), TaskState::Done);
        EXPECT_EQ(loader->loopInfo.source, c.source);
        EXPECT_EQ(loader->loopInfo.rootNote, c.rootNote);
        EXPECT_EQ(loader->loopInfo.loopStart, c.loopStart);
        // Application blocks are not collected as chunks, not even the one whose id is not read.
        EXPECT_TRUE(loader->chunks.empty());
    }
}

TEST(FlacReader, RefusesBrokenStreamsWithTheirReason)
{
    // Both streams have 32 frames in blocks of 16, hence two audio frames each. The first case
    // joins the stereo header and frame 0 to the mono stream's frame 1, so the frame numbers still
    // run on and it is the channel count that changes.
    std::vector<int32_t> stereo(64, 5), mono(32, 7);
    const FlacFile two = encodeFlac({.channels = 2, .samples = stereo, .blockSize = 16});
    const FlacFile one = encodeFlac({.channels = 1, .samples = mono, .blockSize = 16});
    const struct
    {
        const char* name;
        std::string file;
        std::wstring error;
    } cases[] = {
        {"channel count changes", two.bytes.substr(0, two.headerLength()) + two.frame(0) + one.frame(1),
         L"Error decoding FLAC stream: FLAC__STREAM_DECODER_ABORTED"},
        {"no audio frame", encodeFlac({.channels = 2, .samples = {}}).bytes, L"FLAC stream holds no audio frames."},
        // Silence that states 2^28 stereo frames is refused before its block is allocated.
        {"over the sample cap", encodeFlac({.channels = 2, .samples = std::vector<int32_t>(8192, 0),
                                            .statedTotal = uint64_t(1) << 28})
                                    .bytes,
         L"Sample file is too large."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loader = loadBytes(c.file);
        EXPECT_EQ(loader->getState(), TaskState::Failed);
        EXPECT_EQ(loader->getErrorText(), c.error);
        // A failure leaves the sample in its initial state, even in the first case, where a good
        // block precedes the failing one.
        EXPECT_EQ(loader->sample.frameCount, 0);
        EXPECT_EQ(loader->sample.channelCount, 1);
        EXPECT_EQ(loader->sample.sampleRate, 44100.0f);
    }
}

TEST(FlacReader, InfoOnlyStopsAfterTheFirstFrame)
{
    auto loader = loadBytes(encodeFlac({.channels = 2, .bits = 24, .rate = 96000, .samples = std::vector<int32_t>(8192, 3)}).bytes,
                            true);
    EXPECT_EQ(loader->getState(), TaskState::Done);
    EXPECT_EQ(loader->format, 2);
    EXPECT_EQ(loader->bitsPerSample, 24u);
    EXPECT_EQ(loader->channelCount, 2u);
    // 8192 interleaved values over 2 channels are 4096 frames.
    EXPECT_EQ(loader->frameCount, 4096u);
    EXPECT_EQ(loader->sampleRate, 96000.0f);
    EXPECT_EQ(loader->sample.frameCount, 0);
    EXPECT_EQ(loader->sample.samples, nullptr);
}

TEST(Wavetable, ReadsOneCycleOfOneChannel)
{
    std::string cycle;
    // Samples are written as float bit patterns, so the cycle is 2048 * 4 = 8192 bytes; the cut
    // case at 8188 is one float short.
    for (int i = 0; i < 2048; ++i)
        cycle += le32(i == 1 ? 0x3F000000 : 0); // 0.5 at frame 1
    const std::string fmt = chunk("fmt ", le32(1), false, false);
    const struct
    {
        const char* name;
        std::string file;
        std::wstring error;
    } cases[] = {
        {"one cycle", wavetable(fmt + chunk("data", cycle, false, false)), L""},
        // The next chunk follows an odd body directly, with no pad byte.
        {"after an odd chunk", wavetable(chunk("abcd", "xyz", false, false) + fmt + chunk("data", cycle, false, false)),
         L""},
        {"cut data", wavetable(fmt + chunk("data", cycle.substr(0, 8188), false, false)),
         L"Incorrect data size (8188) in Brunnel Wavetable file."},
        {"version 2", wavetable(chunk("fmt ", le32(2), false, false) + chunk("data", cycle, false, false)),
         L"Unsupported Brunnel Wavetable file version: 2."},
        {"no fmt", wavetable(chunk("data", cycle, false, false)), L"Could not find format chunk in Brunnel Wavetable file."},
        {"no data", wavetable(fmt), L"Could not find data chunk in Brunnel Wavetable file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loader = loadBytes(c.file);
        EXPECT_EQ(loader->getErrorText(), c.error);
        // A wavetable leaves format and the loader's own frameCount at 0 even when it loads, so
        // its length has to be taken from sample.frameCount.
        EXPECT_EQ(loader->format, 0);
        EXPECT_EQ(loader->frameCount, 0u);
        // An empty error text marks a case that should succeed.
        if (!c.error.empty()) {
            EXPECT_EQ(loader->getState(), TaskState::Failed);
            continue;
        }
        ASSERT_EQ(loader->getState(), TaskState::Done);
        EXPECT_EQ(loader->sample.frameCount, 2048);
        EXPECT_EQ(loader->sample.channelCount, 1);
        // The file states no rate, so 44100 comes from the loader itself.
        EXPECT_EQ(loader->sample.sampleRate, 44100.0f);
        EXPECT_EQ(loader->sample.samples[1], 0.5f);
    }
}

} // namespace
