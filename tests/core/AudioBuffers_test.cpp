#include "engine/core/AudioBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

using namespace corvid;

namespace {

// A sample whose value at (channel c, frame f) is 100 f + c.
SampleData numbered(int32_t frames, int32_t channels, float rate = 48000.0f)
{
    float* block = SampleData::allocateSamples(frames, channels);
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c)
            block[c + f * channels] = 100.0f * f + c;
    return SampleData(frames, block, channels, rate);
}

TEST(SampleData, AllocateSamplesRoundsUpToFourFloats)
{
    struct Case
    {
        int32_t frames, channels;
        size_t wantFloats; // 0: null
    };
    const Case cases[] = {{1, 2048, 2048}, {3, 1, 4}, {0, 2, 0}, {5, 0, 0}, {-4, 2, 0}, {2, -1, 0}, {5, 2, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " x " << c.channels);
        float* block = SampleData::allocateSamples(c.frames, c.channels);
        if (c.wantFloats == 0) {
            EXPECT_EQ(block, nullptr);
            continue;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        for (size_t i = 0; i < c.wantFloats; ++i)
            EXPECT_EQ(block[i], 0.0f) << i; // every float of the rounded length is there and zero
        std::free(block);
    }
}

TEST(SampleData, AllocateSamplesRefusesBlocksBeyond32BitCounts)
{
    EXPECT_THROW(SampleData::allocateSamples(std::numeric_limits<int32_t>::max(), 4), std::bad_alloc);
}

TEST(SampleData, EmptyMonoStart)
{
    SampleData s;
    EXPECT_EQ(s.sampleRate, 44100.0f);
    EXPECT_EQ(s.channelCount, 1);
    EXPECT_EQ(s.frameCount, 0);
    EXPECT_EQ(s.samples, nullptr);
}

TEST(SampleData, CopyIsDeep)
{
    SampleData a = numbered(7, 3);
    SampleData b(a);
    ASSERT_NE(b.samples, nullptr);
    EXPECT_NE(b.samples, a.samples);
    EXPECT_EQ(b.frameCount, 7);
    EXPECT_EQ(b.channelCount, 3);
    EXPECT_EQ(b.sampleRate, 48000.0f);
    for (int f = 0; f < 7; ++f)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(b.sampleAt(c, f), 100.0f * f + c);
    a.samples[0] = -1.0f;
    EXPECT_EQ(b.samples[0], 0.0f);
}

TEST(SampleData, CopyOfEmptyKeepsRateAndChannels)
{
    SampleData empty(0, nullptr, 2, 96000.0f);
    SampleData copy(empty);
    EXPECT_EQ(copy.samples, nullptr);
    EXPECT_EQ(copy.channelCount, 2);
    EXPECT_EQ(copy.sampleRate, 96000.0f);
    EXPECT_EQ(copy.frameCount, 0);
}

TEST(SampleData, AssignFromExchangesBlocks)
{
    SampleData slot = numbered(4, 1, 44100.0f);
    float* previous = slot.samples;
    {
        SampleData incoming = numbered(3, 2, 22050.0f);
        float* fresh = incoming.samples;
        slot.assignFrom(incoming);
        EXPECT_EQ(slot.samples, fresh);
        EXPECT_EQ(incoming.samples, previous); // freed when `incoming` goes
    }
    EXPECT_EQ(slot.frameCount, 3);
    EXPECT_EQ(slot.channelCount, 2);
    EXPECT_EQ(slot.sampleRate, 22050.0f);
    EXPECT_EQ(slot.sampleAt(1, 2), 201.0f);
}

TEST(SampleData, MonoToStereoDoublesEverySample)
{
    SampleData mono = numbered(5, 1);
    SampleData stereo = mono.toStereo();
    EXPECT_EQ(stereo.channelCount, 2);
    EXPECT_EQ(stereo.frameCount, 5);
    EXPECT_EQ(stereo.sampleRate, 48000.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(stereo.samples[i], 100.0f * (i / 2)) << i;
}

TEST(SampleData, ToStereoOfStereoAndWiderSources)
{
    for (int channels : {2, 3, 6}) {
        SCOPED_TRACE(channels);
        SampleData source = numbered(4, channels);
        SampleData stereo = source.toStereo();
        ASSERT_EQ(stereo.channelCount, 2);
        ASSERT_EQ(stereo.frameCount, 4);
        EXPECT_NE(stereo.samples, source.samples);
        for (int f = 0; f < 4; ++f)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(stereo.sampleAt(c, f), 100.0f * f + c);
    }
}

TEST(SampleData, ToStereoOfEmptyHasNoBlock)
{
    SampleData stereo = SampleData(0, nullptr, 1, 44100.0f).toStereo();
    EXPECT_EQ(stereo.samples, nullptr);
    EXPECT_EQ(stereo.channelCount, 2);
    EXPECT_EQ(stereo.frameCount, 0);
}

TEST(SampleData, ExtractChannel)
{
    SampleData stereo = numbered(6, 2);
    SampleData right = stereo.extractChannel(1);
    EXPECT_EQ(right.channelCount, 1);
    EXPECT_EQ(right.frameCount, 6);
    EXPECT_EQ(right.sampleRate, 48000.0f);
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(right.sampleAt(0, f), 100.0f * f + 1);

    SampleData mono = numbered(3, 1);
    SampleData copy = mono.extractChannel(0);
    EXPECT_NE(copy.samples, mono.samples);
    EXPECT_EQ(copy.sampleAt(0, 2), 200.0f);

    for (int bad : {-1, 2})
        EXPECT_THROW(stereo.extractChannel(bad), std::out_of_range) << bad;
}

TEST(StereoBuffer, SilenceThreshold)
{
    constexpr float edge = 9.5367431640625e-7f; // 2^-20
    struct Case
    {
        const char* name;
        float left, right;
        bool silent;
    };
    const Case cases[] = {
        {"zeros", 0.0f, 0.0f, true},
        {"just inside", std::nextafter(edge, 0.0f), -std::nextafter(edge, 0.0f), true},
        {"positive edge", edge, 0.0f, false},
        {"negative edge", 0.0f, -edge, false},
        {"NaN", std::nanf(""), 0.0f, false},
        {"infinity", 0.0f, std::numeric_limits<float>::infinity(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> left(16, 0.0f), right(16, 0.0f);
        left[9] = c.left;
        right[9] = c.right;
        StereoBuffer b(left.data(), right.data());
        EXPECT_FALSE(b.silent);
        EXPECT_EQ(b.checkSilence(16), c.silent);
        EXPECT_EQ(b.silent, c.silent);
        EXPECT_TRUE(b.checkSilence(9)); // the loud sample lies beyond the first 9 frames
    }
}

// The flag covers every checked frame, also those after the first loud one, and only those.
TEST(StereoBuffer, NonFiniteFlagCoversExactlyTheCheckedFrames)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        int n;
        int frame;
        bool rightChannel;
        float value;
        bool nonFinite;
    };
    const Case cases[] = {
        {"NaN in the last frame, after loud ones", 64, 63, false, nan, true},
        {"NaN with its sign bit set", 64, 40, true, -nan, true},
        {"infinity in the second chunk", 64, 20, true, inf, true},
        {"minus infinity in the frames after the chunks", 23, 21, false, -inf, true},
        {"a one-frame block", 1, 0, true, nan, true},
        {"the largest float", 64, 30, false, std::numeric_limits<float>::max(), false},
        {"a denormal", 64, 30, false, 1e-40f, false},
        {"NaN beyond the checked frames", 48, 48, false, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> left(64, 0.5f), right(64, -0.25f);
        (c.rightChannel ? right : left)[static_cast<size_t>(c.frame)] = c.value;
        StereoBuffer b(left.data(), right.data());
        EXPECT_FALSE(b.checkSilence(c.n));
        EXPECT_EQ(b.nonFinite, c.nonFinite);
        // The output's check answers silence alone and keeps the input's flag.
        EXPECT_FALSE(b.checkOutputSilence(c.n));
        EXPECT_EQ(b.nonFinite, c.nonFinite);

        // Checked again over clean frames, the flag clears.
        (c.rightChannel ? right : left)[static_cast<size_t>(c.frame)] = 0.0f;
        b.checkSilence(c.n);
        EXPECT_FALSE(b.nonFinite);
    }
}

TEST(StereoBuffer, NoFramesIsSilent)
{
    StereoBuffer b;
    EXPECT_TRUE(b.checkSilence(0));
    EXPECT_TRUE(b.checkSilence(-5));
}

} // namespace
