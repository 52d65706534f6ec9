#include "engine/core/dsp/StereoMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace corvid;

namespace {

std::vector<StereoFrame> testFrames(int n)
{
    std::vector<StereoFrame> frames(n);
    for (int i = 0; i < n; ++i)
        frames[i] = {0.1f * float(i) - 0.7f, 0.5f - 0.03f * float(i * i % 17)};
    return frames;
}

// The products with a matrix on frames of magnitude ≤ 1 round to float once or
// twice per term: a few ulps of 1.
constexpr float kTolerance = 1e-6f;

} // namespace

TEST(StereoMatrix, PackAndUnpackRoundTrip)
{
    float left[5] = {1, 2, 3, 4, 5}, right[5] = {-1, -2, -3, -4, -5};
    StereoFrame frames[5];
    packFrames(frames, StereoBuffer(left, right), 5);
    EXPECT_EQ(frames[3].left, 4.f);
    EXPECT_EQ(frames[3].right, -4.f);
    float l2[5] = {}, r2[5] = {};
    unpackFrames(StereoBuffer(l2, r2), frames, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(l2[i], left[i]);
        EXPECT_EQ(r2[i], right[i]);
    }
    float l3[5] = {}, r3[5] = {};
    packFrames(frames, right, left, 5);
    unpackFrames(l3, r3, frames, 5);
    EXPECT_EQ(l3[2], right[2]);
    EXPECT_EQ(r3[2], left[2]);
}

TEST(StereoMatrix, ToMidSide)
{
    StereoFrame f[2] = {{1.f, 0.5f}, {-2.f, 2.f}};
    toMidSide(f, 2);
    EXPECT_EQ(f[0].left, 0.75f);
    EXPECT_EQ(f[0].right, 0.25f);
    EXPECT_EQ(f[1].left, 0.f);
    EXPECT_EQ(f[1].right, -2.f);
}

TEST(StereoMatrix, ZeroBlendPassesFramesUnchanged)
{
    const auto in = testFrames(64);
    StereoMatrix matrix;
    std::vector<StereoFrame> out(64), back(64);
    encode(matrix.encode, out.data(), in.data(), 64, 0.f);
    decode(matrix.decode, back.data(), out.data(), 64, 0.f);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(out[i].left, in[i].left);
        EXPECT_EQ(out[i].right, in[i].right);
        EXPECT_EQ(back[i].left, in[i].left);
        EXPECT_EQ(back[i].right, in[i].right);
    }
}

TEST(StereoMatrix, FullBlendIsMidAndSide)
{
    const auto in = testFrames(16);
    StereoMatrix matrix;
    auto frames = in;
    encode(matrix.encode, frames.data(), 16, 1.f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(frames[i].left, (in[i].left + in[i].right) / 2, kTolerance);
        EXPECT_NEAR(frames[i].right, (in[i].right - in[i].left) / 2, kTolerance);
    }
    decode(matrix.decode, frames.data(), 16, 1.f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(frames[i].left, in[i].left, kTolerance);
        EXPECT_NEAR(frames[i].right, in[i].right, kTolerance);
    }
}

TEST(StereoMatrix, DecodeUndoesEncodeForAnyBlend)
{
    const auto in = testFrames(32);
    for (float x : {0.1f, 0.25f, 0.5f, 0.9f, 1.f}) {
        StereoMatrix matrix;
        auto frames = in;
        encode(matrix.encode, frames.data(), 32, x);
        decode(matrix.decode, frames.data(), 32, x);
        for (int i = 0; i < 32; ++i) {
            EXPECT_NEAR(frames[i].left, in[i].left, kTolerance) << x;
            EXPECT_NEAR(frames[i].right, in[i].right, kTolerance) << x;
        }
    }
}

// A changed blend moves linearly across the next block: frame i of n uses
// start + (target − start)·(i + 1)/n, so the last frame uses the new matrix.
TEST(StereoMatrix, ChangedBlendRampsAcrossTheNextBlock)
{
    const int n = 8;
    std::vector<StereoFrame> ones(n, StereoFrame{1.f, 0.f}), out(n);
    MatrixRamp ramp;
    encode(ramp, out.data(), ones.data(), n, 0.f);
    encode(ramp, out.data(), ones.data(), n, 1.f);
    // With input {1, 0} the output is the matrix's first column {m00, m10}:
    // m00 goes from 1 to 0.5, m10 from 0 to −0.5.
    for (int i = 0; i < n; ++i) {
        const float f = float(i + 1) / n;
        EXPECT_NEAR(out[i].left, 1.f - 0.5f * f, kTolerance) << i;
        EXPECT_NEAR(out[i].right, -0.5f * f, kTolerance) << i;
    }
    // The next block with the same blend holds the new matrix throughout.
    encode(ramp, out.data(), ones.data(), n, 1.f);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(out[i].left, 0.5f, kTolerance);
        EXPECT_NEAR(out[i].right, -0.5f, kTolerance);
    }
}

TEST(StereoMatrix, FirstBlockDoesNotRamp)
{
    std::vector<StereoFrame> ones(4, StereoFrame{1.f, 0.f}), out(4);
    MatrixRamp ramp;
    decode(ramp, out.data(), ones.data(), 4, 1.f);
    for (const auto& f : out) {
        EXPECT_NEAR(f.left, 1.f, kTolerance);
        EXPECT_NEAR(f.right, 1.f, kTolerance);
    }
}

TEST(StereoMatrix, EmptyBlockLeavesTheRampAlone)
{
    std::vector<StereoFrame> ones(4, StereoFrame{1.f, 0.f}), out(4);
    MatrixRamp ramp;
    encode(ramp, out.data(), ones.data(), 4, 0.f);
    encode(ramp, out.data(), ones.data(), 0, 1.f);
    EXPECT_EQ(ramp.target[0], 1.f);
    encode(ramp, out.data(), ones.data(), 4, 0.f);
    for (const auto& f : out) {
        EXPECT_TRUE(std::isfinite(f.left));
        EXPECT_EQ(f.left, 1.f);
    }
}

// A blend held from one block to the next gives, to the bit, what the ramp's own formula gives
// frame by frame (target × f + start × (1 − f), then the products), for the settled blends and
// one in between, over block lengths up to the longest ramp, in and out of place.
TEST(StereoMatrix, HeldBlendMatchesTheRampFrameByFrame)
{
    for (const float x : {0.f, 1.f, 0.3f})
        for (const int n : {1, 3, 7, 64, 128, 255, 256, 300})
            for (const bool forward : {true, false})
                for (const bool inPlace : {true, false}) {
                    std::vector<StereoFrame> in = testFrames(n), out(static_cast<size_t>(n));
                    // A negative zero keeps its sign through an exact path.
                    in[0] = {-0.f, 0.25f};
                    MatrixRamp ramp;
                    const auto run = [&](StereoFrame* o, const StereoFrame* i) {
                        if (forward)
                            encode(ramp, o, i, n, x);
                        else
                            decode(ramp, o, i, n, x);
                    };
                    run(out.data(), in.data());
                    const std::vector<float> start(ramp.target, ramp.target + 4);
                    StereoFrame* o = out.data();
                    if (inPlace) {
                        out = in;
                        run(o, o);
                    } else {
                        run(o, in.data());
                    }
                    const float step = 1.f / float(n);
                    for (int i = 0; i < n; ++i) {
                        const float f = float(i + 1) * step;
                        float m[4];
                        for (int k = 0; k < 4; ++k)
                            m[k] = ramp.target[k] * f + start[static_cast<size_t>(k)] * (1.f - f);
                        const StereoFrame& s = in[static_cast<size_t>(i)];
                        const float l = m[0] * s.left + m[1] * s.right, r = m[2] * s.left + m[3] * s.right;
                        ASSERT_EQ(std::signbit(out[static_cast<size_t>(i)].left), std::signbit(l)) << x << " " << n << " " << i;
                        ASSERT_EQ(out[static_cast<size_t>(i)].left, l) << x << " " << n << " " << i;
                        ASSERT_EQ(out[static_cast<size_t>(i)].right, r) << x << " " << n << " " << i;
                    }
                }
}
