// The reference computation: how many frames a section gives, the levels and the four
// signals' relations, a cancel before the first frame, and bounds or samples that do not fit.
#include "engine/reference/CalcReferenceTask.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace corvid {
namespace {

// Runs the reference computation on generated samples and checks the number of frames it averages
// and the spectra it returns. makeSample turns a function of channel and frame into a sample, and
// compute builds a task, optionally cancels it, steps it once on the calling thread and collects
// state, count and record in a Result. Since the signals depend only on their arguments, samples
// built separately agree exactly and their records can be compared bit for bit.
constexpr int kFrame = 8192;
// 8192 / 2 + 1: the bins from 0 Hz up to and including half the sample rate.
constexpr int kBins = 4097;

// A sample of `frames` frames whose value at (channel, frame) is f(channel, frame).
std::shared_ptr<const SampleData> makeSample(int32_t frames, int32_t channels, const std::function<float(int, int)>& f)
{
    float* block = SampleData::allocateSamples(frames, channels);
    // Samples are interleaved: in stereo, channel 1 of frame 2 lands at 2 * 2 + 1 = 5. The product
    // is formed in 64 bits so that a long sample cannot overflow it.
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            block[int64_t(i) * channels + c] = f(c, i);
    return std::make_shared<const SampleData>(frames, block, channels, 48000.0f);
}

float sineOnBin(int k, int frame)
{
    // k whole periods fit in one frame, so taking the remainder changes nothing in theory and
    // makes every frame hold exactly the same values.
    return float(std::sin(2.0 * std::numbers::pi * double(k) * double(frame % kFrame) / kFrame));
}

float noise(int channel, int frame)
{
    // A hash of the position instead of a generator with state: the order of calls does not
    // matter, and channel 0 is the same in a mono, stereo or three-channel sample. Unsigned
    // arithmetic wraps by definition, and the result lies from -1 to just under 1.
    uint32_t x = uint32_t(frame) * 2654435761u + uint32_t(channel) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return float(x & 0xFFFF) / 32768.0f - 1.0f;
}

struct Result
{
    TaskState state;
    double frameCount;
    ReferenceSpectrum record;
    // The record holds four blocks in a row, left, right, mid and side, so side starts at 3 * 4097
    // = 12291.
    const float* block(int b) const { return record.data() + b * kBins; }
    bool blockIs(int b, const float* other) const { return std::memcmp(block(b), other, kBins * sizeof(float)) == 0; }
    bool blockZero(int b) const
    {
        // A NaN fails this test too, since it is unequal to zero.
        for (int k = 0; k < kBins; ++k)
            if (block(b)[k] != 0.0f)
                return false;
        return true;
    }
};

Result compute(std::shared_ptr<const SampleData> sample, int64_t start, int64_t end, bool cancelFirst = false)
{
    auto task = std::make_shared<CalcReferenceTask>(std::move(sample), start, end);
    // Has to come before step, which does the whole computation in one call.
    if (cancelFirst)
        task->cancel();
    task->step();
    return {task->getState(), task->accumulator(CalcReferenceTask::Left).frameCount, toReferenceSpectrum(*task)};
}

struct CountCase
{
    const char* what;
    int32_t frames, channels;
    int64_t start, end;
    double frameCount;
};

TEST(CalcReferenceTask, SectionsGiveWholeFramesInsideTheSample)
{
    // Only whole frames inside the sample count. From 100 to 24776 are 24676 samples: three frames
    // and 100 unused. The section near 2^31 is 9100 long and would hold a frame by length alone;
    // it gives 0 because it lies beyond the sample, which requires 64-bit bounds.
    const CountCase cases[] = {
        {"8191 frames", 40000, 2, 0, 8191, 0},
        {"8192 frames", 40000, 2, 0, 8192, 1},
        {"3 frames and 100 left over", 40000, 2, 100, 100 + 3 * 8192 + 100, 3},
        {"section past the end", 2 * 8192 + 5, 2, 0, 10 * 8192, 2},
        {"start past the end", 20000, 2, 30000, 50000, 0},
        {"start near 2^31", 20000, 2, (int64_t(1) << 31) - 100, (int64_t(1) << 31) + 9000, 0},
        {"negative start", 20000, 2, -5000, 9000, 1},
        {"end before start", 40000, 2, 30000, 100, 0},
        {"mono section past the end", 8192 + 10, 1, 5, 8192 + 400, 1},
        {"empty sample", 0, 2, 0, 8192, 0},
    };
    for (const CountCase& c : cases) {
        const Result r = compute(makeSample(c.frames, c.channels, noise), c.start, c.end);
        EXPECT_EQ(r.state, TaskState::Done) << c.what;
        EXPECT_EQ(r.frameCount, c.frameCount) << c.what;
        // Nothing was averaged, so the blocks must be plain zeros; dividing by a count of 0 would
        // leave NaN.
        if (c.frameCount == 0)
            for (int b = 0; b < 4; ++b)
                EXPECT_TRUE(r.blockZero(b)) << c.what << ", block " << b;
    }
}

TEST(CalcReferenceTask, AFullScaleSineOnABinReadsOneInLeftRightAndMid)
{
    constexpr int k0 = 1000;
    const Result r = compute(makeSample(2 * kFrame, 2, [](int, int i) { return sineOnBin(k0, i); }), 0, 2 * kFrame);
    ASSERT_EQ(r.frameCount, 2);
    // Two frames still read 1, so the frames are averaged rather than summed, and mid is scaled to
    // match a single channel.
    for (int b : {0, 1, 2})
        EXPECT_NEAR(r.block(b)[k0], 1.0f, 0.02f) << "block " << b;
    EXPECT_TRUE(r.blockZero(3));
    // The window keeps the power near the bin.
    EXPECT_LT(r.block(0)[k0 + 3], 1e-6f);
}

struct SignalCase
{
    const char* what;
    int32_t channels;
    std::function<float(int, int)> value;
    // Which blocks equal which (bit for bit), and which are all zero.
    std::vector<std::pair<int, int>> equal;
    std::vector<int> zero;
};

TEST(CalcReferenceTask, LeftRightMidAndSideFollowTheChannels)
{
    // With opposite channels mid cancels and side carries the signal. In the last case the third
    // channel is a huge constant, which would swamp the result if it leaked in.
    const SignalCase cases[] = {
        {"identical channels", 2, [](int, int i) { return noise(0, i); }, {{0, 1}, {0, 2}}, {3}},
        {"left = -right", 2, [](int c, int i) { return c == 0 ? noise(0, i) : -noise(0, i); }, {{0, 1}, {0, 3}}, {2}},
        {"mono is doubled", 1, noise, {{0, 1}, {0, 2}}, {3}},
        {"three channels give the first two", 3, [](int c, int i) { return c == 2 ? 1e6f : noise(c, i); }, {}, {}},
    };
    for (const SignalCase& c : cases) {
        const Result r = compute(makeSample(3 * kFrame, c.channels, c.value), 0, 3 * kFrame);
        ASSERT_EQ(r.frameCount, 3) << c.what;
        for (auto [a, b] : c.equal)
            EXPECT_TRUE(r.blockIs(a, r.block(b))) << c.what << ": blocks " << a << " and " << b;
        for (int b : c.zero)
            EXPECT_TRUE(r.blockZero(b)) << c.what << ": block " << b;
        // Blocks not listed as zero must hold some power; otherwise empty blocks would satisfy the
        // equalities above.
        for (int b = 0; b < 4; ++b)
            if (std::find(c.zero.begin(), c.zero.end(), b) == c.zero.end())
                EXPECT_GT(r.block(b)[100], 0.0f) << c.what << ": block " << b;
    }
    // Three channels: the same as a stereo sample of the first two.
    const Result three = compute(makeSample(3 * kFrame, 3, [](int c, int i) { return c == 2 ? 1e6f : noise(c, i); }),
                                 0, 3 * kFrame);
    const Result two = compute(makeSample(3 * kFrame, 2, noise), 0, 3 * kFrame);
    EXPECT_EQ(three.record, two.record);
}

TEST(CalcReferenceTask, NonFiniteSamplesReadAsSilence)
{
    auto clean = [](int c, int i) { return i % 97 == 0 ? 0.0f : noise(c, i); };
    auto poisoned = [](int c, int i) {
        // The bad values take turns: frame 0 is NaN, 97 plus infinity, 194 minus infinity. The
        // clean signal has 0 at exactly these frames, so equal records mean each was read as 0.
        if (i % 97 == 0)
            return i % 3 == 0   ? std::numeric_limits<float>::quiet_NaN()
                   : i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                : -std::numeric_limits<float>::infinity();
        return noise(c, i);
    };
    const Result want = compute(makeSample(2 * kFrame, 2, clean), 0, 2 * kFrame);
    const Result got = compute(makeSample(2 * kFrame, 2, poisoned), 0, 2 * kFrame);
    EXPECT_EQ(got.record, want.record);
}

TEST(CalcReferenceTask, CancelledBeforeTheFirstFrameAddsNothing)
{
    const Result r = compute(makeSample(4 * kFrame, 2, noise), 0, 4 * kFrame, true);
    EXPECT_EQ(r.state, TaskState::Cancelled);
    EXPECT_EQ(r.frameCount, 0);
    // An empty record is the expected result, not a partial average.
    EXPECT_EQ(r.record, ReferenceSpectrum{});
}

TEST(CalcReferenceTask, RunAllocatesNothing)
{
    auto task = std::make_shared<CalcReferenceTask>(makeSample(3 * kFrame, 1, noise), 0, 3 * kFrame);
    // Created after the task and its sample, so their allocations are not counted, only those made
    // by step.
    test::AllocationCounter counter;
    task->step();
    EXPECT_EQ(counter.allocations(), 0u);
    // Shows the three frames were really computed; a step that did nothing would allocate nothing
    // either.
    EXPECT_EQ(task->accumulator(CalcReferenceTask::Side).frameCount, 3);
}

} // namespace
} // namespace corvid
