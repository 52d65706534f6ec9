/*
 * Compares the gain-ramp, dry-mix and matrix-ramp kernels with plain loops written out in the
 * tests, bit for bit. The fixture selects the build with or without fused multiply-add before each
 * test, and the suite runs once for each. Inputs come from a seeded generator, so a failure
 * repeats exactly. The loops keep a fixed order of operations, since regrouping a product or sum
 * can change its rounding and so its bits.
 */
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/StereoKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

using namespace corvid;

namespace {

// Each build of the kernels must give the bits of the frame-by-frame definition.
class StereoKernels : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so the fused build is not selected on a CPU that lacks
        // it, and the test body does not run.
        if (GetParam() && !dsp::cpuHasFma())
            GTEST_SKIP() << "this CPU has no fused multiply-add";
        dsp::useFma(GetParam());
    }
    // Runs after a skipped SetUp too, and leaves the same setting behind whichever build was
    // tested.
    void TearDown() override { dsp::useFma(true); }
};

std::vector<float> signal(int n, float scale, unsigned seed)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[static_cast<size_t>(i)] = scale * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Comparing bits tells -0 from +0, which == would not. A failed ASSERT leaves only this helper, so
// the calling test goes on.
void expectSameBits(const std::vector<float>& expected, const std::vector<float>& actual, const char* what, int n)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(expected[i]), std::bit_cast<uint32_t>(actual[i]))
            << what << ", " << n << " frames, frame " << i;
}

// Lengths on and beside multiples of 8 cover blocks with and without leftover frames, as well as
// blocks shorter than 8.
const int lengths[] = {1, 2, 3, 7, 8, 9, 31, 33, 63, 64};

} // namespace

TEST_P(StereoKernels, BlockRampGivesTheValuesOfNextFrameByFrame)
{
    // Held ramps too, signed zeros among them: a held ramp takes a shorter way.
    const float targets[][2] = {{1.0f, 2.0f},   {0.031622775f, 31.622776f}, {0.7f, 0.7f},
                                {5.6234f, 1.5f}, {-0.0f, -0.0f},             {0.0f, 0.0f}};
    for (const int n : lengths) {
        for (const auto& t : targets) {
            BlockRamp ramp, reference;
            // Both ramps get the same two begin calls before any frame is processed, so they enter
            // the block in equal states.
            ramp.begin(t[0], n);
            reference.begin(t[0], n);
            ramp.begin(t[1], n);
            reference.begin(t[1], n);
            std::vector<float> left = signal(n, 0.9f, 1), right = signal(n, 0.5f, 2);
            std::vector<float> expectedLeft = left, expectedRight = right;
            for (int i = 0; i < n; ++i) {
                // next() is called once per frame, as a second call would advance the ramp; the
                // right side therefore reads the gain from current.
                const float g = reference.next();
                expectedLeft[static_cast<size_t>(i)] *= g;
                expectedRight[static_cast<size_t>(i)] *= reference.current;
            }
            applyBlockRamp(ramp, left.data(), right.data(), n);
            expectSameBits(expectedLeft, left, "left", n);
            expectSameBits(expectedRight, right, "right", n);
            // The kernel must also leave the ramp as n calls of next() would, not just produce the
            // right samples.
            EXPECT_EQ(std::bit_cast<uint32_t>(ramp.current), std::bit_cast<uint32_t>(reference.current));
            EXPECT_EQ(ramp.counter, reference.counter);
        }
    }
}

TEST_P(StereoKernels, DryMixFollowsTheFadeCountedFrameByFrame)
{
    struct Fade
    {
        float first, start, target;
    };
    const Fade fades[] = {{0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, {0.3f, 0.3f, 0.31f}, {0.5f, 0.5f, 0.5f}};
    for (const int n : lengths) {
        for (const Fade& f : fades) {
            const float step = 1.0f / static_cast<float>(n);
            const std::vector<float> dryLeft = signal(n, 1.0f, 5), dryRight = signal(n, 1.0f, 6);
            std::vector<float> left = signal(n, 0.7f, 7), right = signal(n, 0.7f, 8);
            std::vector<float> expectedLeft = left, expectedRight = right;
            float current = f.first, counter = 0.0f;
            for (int i = 0; i < n; ++i) {
                const size_t k = static_cast<size_t>(i);
                // A gain of 0 keeps the wet sample and 1 moves it to the dry one. The gain is
                // updated after use, so frame 0 takes first and frame i takes start + i * step *
                // (target - start). For 0 to 1 over 8 frames that is 0, 0.125 and so on to 0.875;
                // the target is not reached within the block.
                expectedLeft[k] += (dryLeft[k] - expectedLeft[k]) * current;
                expectedRight[k] += (dryRight[k] - expectedRight[k]) * current;
                counter += 1.0f;
                current = f.start + counter * step * (f.target - f.start);
            }
            mixTowardsDry(left.data(), right.data(), dryLeft.data(), dryRight.data(), n, f.first, f.start, step,
                          f.target - f.start);
            expectSameBits(expectedLeft, left, "left", n);
            expectSameBits(expectedRight, right, "right", n);
        }
    }
}

TEST_P(StereoKernels, DryMixOnOneBufferForBothSidesMixesItTwice)
{
    // A host may hand the same buffer as left and right output: left is mixed, then right
    // mixes the result again, frame by frame.
    const int n = 37;
    const std::vector<float> dryLeft = signal(n, 1.0f, 9), dryRight = signal(n, 1.0f, 10);
    std::vector<float> both = signal(n, 0.7f, 11), expected = both;
    const float start = 0.2f, target = 0.9f, step = 1.0f / n;
    float current = start, counter = 0.0f;
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        expected[k] += (dryLeft[k] - expected[k]) * current;
        // Reads the sample the line above has just written. With a gain of 0.5, a sample of 1 and
        // both dry values 0, it goes to 0.5 and then 0.25; loading both sides beforehand would
        // lose the left mix.
        expected[k] += (dryRight[k] - expected[k]) * current;
        counter += 1.0f;
        current = start + counter * step * (target - start);
    }
    mixTowardsDry(both.data(), both.data(), dryLeft.data(), dryRight.data(), n, start, start, step, target - start);
    expectSameBits(expected, both, "shared", n);
}

TEST_P(StereoKernels, MatrixRampFollowsTheMatrixCountedFrameByFrame)
{
    const float start[4] = {1.0f, 0.0f, 0.0f, 1.0f}, target[4] = {0.5f, 0.5f, 0.5f, -0.5f};
    for (const int n : lengths) {
        for (const bool inPlace : {false, true}) {
            const std::vector<float> l = signal(n, 1.0f, 12), r = signal(n, 0.6f, 13);
            std::vector<StereoFrame> in(static_cast<size_t>(n)), out(static_cast<size_t>(n)), expected(in.size());
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = {l[i], r[i]};
            const float step = 1.f / float(n);
            float counter = 0.f, m[4];
            for (int i = 0; i < n; ++i) {
                // Counts from 1, unlike the dry mix, so the first frame has already moved and the
                // last reaches the target. For n = 2, frame 0 has f = 0.5 and the matrix {0.75,
                // 0.25, 0.25, 0.25}.
                const float f = (counter + 1.f) * step;
                counter += 1.f;
                for (int k = 0; k < 4; ++k)
                    m[k] = target[k] * f + start[k] * (1.f - f);
                const StereoFrame x = in[static_cast<size_t>(i)];
                expected[static_cast<size_t>(i)] = {m[0] * x.left + m[1] * x.right, m[2] * x.left + m[3] * x.right};
            }
            if (inPlace) {
                // Working on a copy leaves in unchanged. In place, both inputs of a frame must be
                // read before either output is stored, since each output needs both.
                out = in;
                applyMatrixRamp(start, target, step, out.data(), out.data(), n);
            } else {
                applyMatrixRamp(start, target, step, out.data(), in.data(), n);
            }
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(out[i].left), std::bit_cast<uint32_t>(expected[i].left)) << n << " " << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(out[i].right), std::bit_cast<uint32_t>(expected[i].right)) << n << " " << i;
            }
        }
    }
}

// The generated names mark each result as Fma or Baseline, which tells which build failed.
INSTANTIATE_TEST_SUITE_P(Builds, StereoKernels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fma" : "Baseline"; });
