#include "engine/core/dsp/StereoKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace corvid {

namespace {

CORVID_KERNEL void applyBlockRampBody(BlockRamp& ramp, float* __restrict left, float* __restrict right,
                                      int n) noexcept
{
    if (ramp.step == 0.0f) {
        // A held ramp (no change since the last block) gives every frame the value of the first.
        const float g = ramp.at(0);
        for (int i = 0; i < n; ++i) {
            left[i] *= g;
            right[i] *= g;
        }
    } else {
        // No frame depends on another: one vector loop.
        for (int i = 0; i < n; ++i) {
            const float g = ramp.at(i);
            left[i] *= g;
            right[i] *= g;
        }
    }
    // Here, so that the fused multiply-adds of the ramp's end are instructions, not calls.
    ramp.skip(n);
}

void applyBlockRampBaseline(BlockRamp& ramp, float* left, float* right, int n) noexcept
{
    applyBlockRampBody(ramp, left, right, n);
}

CORVID_TARGET_FMA void applyBlockRampFma(BlockRamp& ramp, float* left, float* right, int n) noexcept
{
    applyBlockRampBody(ramp, left, right, n);
}

// m after n frames is aⁿ·m + c·Σ aⁿ⁻¹⁻ⁱ·xᵢ² with a = 1 − c. Summed in double over eight
// independent lanes (each a Horner chain in a⁸), so no frame waits for the one before it;
// separate multiplies and adds keep both builds to the same bits.
constexpr int meanSquareLanes = 8;

CORVID_KERNEL float followOne(const float* x, int n, float meanSquare, const MeanSquareWeights& weights) noexcept
{
    const double c = weights.coefficient;
    const double a = 1.0 - c;
    // The frames that do not fill a round of lanes, first.
    const int head = n % meanSquareLanes;
    double headSum = 0.0;
    double headDecay = 1.0;
    for (int i = 0; i < head; ++i) {
        const double v = x[i];
        const double square = v * v;
        headSum = headSum * a + square;
        headDecay *= a;
    }
    const double* const weight = weights.lane; // a to the power of the frames after lane j's in a round
    const double roundDecay = weights.round;
    double lane[meanSquareLanes] = {};
    double bodyDecay = 1.0;
    for (int i = head; i < n; i += meanSquareLanes) {
        for (int j = 0; j < meanSquareLanes; ++j) {
            const double v = x[i + j];
            const double square = v * v;
            const double kept = lane[j] * roundDecay;
            lane[j] = kept + square;
        }
        bodyDecay *= roundDecay;
    }
    double body = 0.0;
    for (int j = 0; j < meanSquareLanes; ++j)
        body += lane[j] * weight[j];
    const double beforeBody = static_cast<double>(meanSquare) * headDecay + c * headSum;
    return static_cast<float>(beforeBody * bodyDecay + c * body);
}

CORVID_KERNEL void followBody(const float* left, const float* right, int n, float& leftMs,
                              const MeanSquareWeights& leftW, float& rightMs, const MeanSquareWeights& rightW) noexcept
{
    leftMs = followOne(left, n, leftMs, leftW);
    rightMs = followOne(right, n, rightMs, rightW);
}

void followBaseline(const float* left, const float* right, int n, float& leftMs, const MeanSquareWeights& leftW,
                    float& rightMs, const MeanSquareWeights& rightW) noexcept
{
    followBody(left, right, n, leftMs, leftW, rightMs, rightW);
}

CORVID_TARGET_FMA void followFma(const float* left, const float* right, int n, float& leftMs,
                                 const MeanSquareWeights& leftW, float& rightMs,
                                 const MeanSquareWeights& rightW) noexcept
{
    followBody(left, right, n, leftMs, leftW, rightMs, rightW);
}

// The frames are independent: the count that the fade's factor follows is exact.
CORVID_KERNEL void mixBody(float* left, float* right, const float* dryLeft, const float* dryRight, int n, float first,
                           float start, float step, float span) noexcept
{
    left[0] += (dryLeft[0] - left[0]) * first;
    right[0] += (dryRight[0] - right[0]) * first;
    for (int i = 1; i < n; ++i) {
        const float f = start + static_cast<float>(i) * step * span;
        left[i] += (dryLeft[i] - left[i]) * f;
        right[i] += (dryRight[i] - right[i]) * f;
    }
}

void mixBaseline(float* left, float* right, const float* dryLeft, const float* dryRight, int n, float first,
                 float start, float step, float span) noexcept
{
    mixBody(left, right, dryLeft, dryRight, n, first, start, step, span);
}

CORVID_TARGET_FMA void mixFma(float* left, float* right, const float* dryLeft, const float* dryRight, int n,
                              float first, float start, float step, float span) noexcept
{
    mixBody(left, right, dryLeft, dryRight, n, first, start, step, span);
}

CORVID_KERNEL void matrixFrame(const float* start, const float* target, float step, StereoFrame& out,
                               const StereoFrame& in, int i) noexcept
{
    const float f = float(i + 1) * step;
    float m[4];
    for (int k = 0; k < 4; ++k)
        m[k] = target[k] * f + start[k] * (1.f - f);
    const float l = in.left, r = in.right;
    out = {m[0] * l + m[1] * r, m[2] * l + m[3] * r};
}

// In place and out of place apart, so the compiler need not guard against partial overlap.
CORVID_KERNEL void matrixBody(const float* start, const float* target, float step, StereoFrame* out,
                              const StereoFrame* in, int count) noexcept
{
    if (out == in) {
        for (int i = 0; i < count; ++i)
            matrixFrame(start, target, step, out[i], out[i], i);
    } else {
        for (int i = 0; i < count; ++i)
            matrixFrame(start, target, step, out[i], in[i], i);
    }
}

void matrixBaseline(const float* start, const float* target, float step, StereoFrame* out, const StereoFrame* in,
                    int count) noexcept
{
    matrixBody(start, target, step, out, in, count);
}

CORVID_TARGET_FMA void matrixFma(const float* start, const float* target, float step, StereoFrame* out,
                                 const StereoFrame* in, int count) noexcept
{
    matrixBody(start, target, step, out, in, count);
}

CORVID_KERNEL void heldMatrixBody(const float* matrix, StereoFrame* out, const StereoFrame* in, int count) noexcept
{
    const float m0 = matrix[0], m1 = matrix[1], m2 = matrix[2], m3 = matrix[3];
    for (int i = 0; i < count; ++i) {
        const float l = in[i].left, r = in[i].right;
        out[i] = {m0 * l + m1 * r, m2 * l + m3 * r};
    }
}

void heldMatrixBaseline(const float* matrix, StereoFrame* out, const StereoFrame* in, int count) noexcept
{
    heldMatrixBody(matrix, out, in, count);
}

CORVID_TARGET_FMA void heldMatrixFma(const float* matrix, StereoFrame* out, const StereoFrame* in, int count) noexcept
{
    heldMatrixBody(matrix, out, in, count);
}

// |x| < 2^−20 exactly when the bits shifted past the sign lie below those of 2^−20 shifted
// alike; a NaN's or an infinity's lie above. The largest of a span is compared once.
constexpr uint32_t silenceLimit = uint32_t{0x35800000} << 1; // 2^−20

CORVID_KERNEL uint32_t magnitudeBits(float x) noexcept
{
    return std::bit_cast<uint32_t>(x) << 1;
}

// The largest magnitude's bits of one channel, copied on the way where it has a place of its
// own (distinct pointers, so the loop need not guard against overlap). Each value is read
// once, as bits, for both the copy and the compare (read as a float for the copy, it was
// read a second time for the compare).
CORVID_KERNEL uint32_t copyChannelTop(const float* __restrict from, float* __restrict to, int n) noexcept
{
    uint32_t m = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t x = std::bit_cast<uint32_t>(from[i]);
        to[i] = std::bit_cast<float>(x);
        m = std::max(m, x << 1);
    }
    return m;
}

CORVID_KERNEL uint32_t channelTop(const float* x, int n) noexcept
{
    uint32_t m = 0;
    for (int i = 0; i < n; ++i)
        m = std::max(m, magnitudeBits(x[i]));
    return m;
}

// Both channels copied in one loop with one running largest: one reduction, not two.
CORVID_KERNEL uint32_t copyPairTop(const float* __restrict fromLeft, const float* __restrict fromRight,
                                   float* __restrict toLeft, float* __restrict toRight, int n) noexcept
{
    uint32_t m = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t l = std::bit_cast<uint32_t>(fromLeft[i]);
        const uint32_t r = std::bit_cast<uint32_t>(fromRight[i]);
        toLeft[i] = std::bit_cast<float>(l);
        toRight[i] = std::bit_cast<float>(r);
        m = std::max(m, std::max(l << 1, r << 1));
    }
    return m;
}

// An infinity's bits shifted alike; a NaN's lie above, every finite value's below.
constexpr uint32_t infinityLimit = uint32_t{0x7f800000} << 1;

CORVID_KERNEL CopiedFrames copyCheckedBody(const float* fromLeft, const float* fromRight, float* toLeft,
                                           float* toRight, int n) noexcept
{
    uint32_t top = 0;
    if (fromLeft != toLeft && fromRight != toRight) {
        top = copyPairTop(fromLeft, fromRight, toLeft, toRight, n);
    } else {
        const uint32_t left = fromLeft == toLeft ? channelTop(fromLeft, n) : copyChannelTop(fromLeft, toLeft, n);
        const uint32_t right = fromRight == toRight ? channelTop(fromRight, n) : copyChannelTop(fromRight, toRight, n);
        top = std::max(left, right);
    }
    return {top < silenceLimit, top >= infinityLimit};
}

CopiedFrames copyCheckedBaseline(const float* fromLeft, const float* fromRight, float* toLeft, float* toRight,
                                 int n) noexcept
{
    return copyCheckedBody(fromLeft, fromRight, toLeft, toRight, n);
}

CORVID_TARGET_FMA CopiedFrames copyCheckedFma(const float* fromLeft, const float* fromRight, float* toLeft,
                                              float* toRight, int n) noexcept
{
    return copyCheckedBody(fromLeft, fromRight, toLeft, toRight, n);
}

} // namespace

CopiedFrames copyFramesChecked(const float* fromLeft, const float* fromRight, float* toLeft, float* toRight,
                               int n) noexcept
{
    if (n <= 0)
        return {true, false};
    return dsp::pick(copyCheckedBaseline, copyCheckedFma)(fromLeft, fromRight, toLeft, toRight, n);
}

void applyBlockRamp(BlockRamp& ramp, float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;
    dsp::pick(applyBlockRampBaseline, applyBlockRampFma)(ramp, left, right, n);
}

MeanSquareWeights meanSquareWeights(float coefficient) noexcept
{
    MeanSquareWeights w;
    w.coefficient = coefficient;
    const double a = 1.0 - static_cast<double>(coefficient);
    w.lane[meanSquareLanes - 1] = 1.0;
    for (int j = meanSquareLanes - 2; j >= 0; --j)
        w.lane[j] = w.lane[j + 1] * a;
    w.round = w.lane[0] * a;
    return w;
}

void followMeanSquares(const float* left, const float* right, int n, float& leftMeanSquare, float leftCoefficient,
                       float& rightMeanSquare, float rightCoefficient) noexcept
{
    followMeanSquares(left, right, n, leftMeanSquare, meanSquareWeights(leftCoefficient), rightMeanSquare,
                      meanSquareWeights(rightCoefficient));
}

void followMeanSquares(const float* left, const float* right, int n, float& leftMeanSquare,
                       const MeanSquareWeights& leftWeights, float& rightMeanSquare,
                       const MeanSquareWeights& rightWeights) noexcept
{
    dsp::pick(followBaseline, followFma)(left, right, n, leftMeanSquare, leftWeights, rightMeanSquare, rightWeights);
}

} // namespace corvid

namespace corvid {

void mixTowardsDry(float* left, float* right, const float* dryLeft, const float* dryRight, int n, float first,
                   float start, float step, float span) noexcept
{
    if (n > 0)
        dsp::pick(mixBaseline, mixFma)(left, right, dryLeft, dryRight, n, first, start, step, span);
}

void applyMatrixRamp(const float* start, const float* target, float step, StereoFrame* out, const StereoFrame* in,
                     int count) noexcept
{
    if (count > 0)
        dsp::pick(matrixBaseline, matrixFma)(start, target, step, out, in, count);
}

void applyMatrix(const float* matrix, StereoFrame* out, const StereoFrame* in, int count) noexcept
{
    if (count > 0)
        dsp::pick(heldMatrixBaseline, heldMatrixFma)(matrix, out, in, count);
}

} // namespace corvid
