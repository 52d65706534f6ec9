#include "engine/core/dsp/StereoMatrix.h"

#include "engine/core/dsp/StereoKernels.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace corvid {

namespace {

void forwardMatrix(float x, float* m)
{
    const float a = 1.f - 0.5f * x;
    m[0] = a;
    m[1] = 0.5f * x;
    m[2] = -0.5f * x;
    m[3] = a;
}

void inverseMatrix(float x, float* m)
{
    const float a = 1.f - 0.5f * x;
    const float det = a * a + 0.25f * x * x;
    m[0] = a / det;
    m[1] = -0.5f * x / det;
    m[2] = 0.5f * x / det;
    m[3] = a / det;
}

// Whether target × f + start × (1 − f) gives the target to the bit at every frame: the ramp
// holds still (start = target) on finite values, and either does not move (step 0: the
// target × 0 + target) or holds zeros and powers of two, which scale f + (1 − f) exactly; that
// rounds to 1 for every count up to 256 (a search over all of them shows it). The glide
// between Left/Right and Mid/Side settles on such matrices.
bool heldExactly(const MatrixRamp& ramp, int count) noexcept
{
    for (int k = 0; k < 4; ++k) {
        const uint32_t bits = std::bit_cast<uint32_t>(ramp.target[k]);
        const uint32_t exponent = (bits >> 23) & 0xff;
        if (bits != std::bit_cast<uint32_t>(ramp.start[k]) || exponent == 0xff)
            return false;
        // Otherwise zero, or a power of two far from the subnormals.
        if (ramp.step != 0.0f &&
            (count > 256 || ((bits & 0x7fffffff) != 0 && ((bits & 0x7fffff) != 0 || exponent < 64))))
            return false;
    }
    return true;
}

void applyRamp(MatrixRamp& ramp, const float* matrix, StereoFrame* out, const StereoFrame* in, int count)
{
    if (count <= 0)
        return;
    if (ramp.first) {
        std::copy(matrix, matrix + 4, ramp.start);
        std::copy(matrix, matrix + 4, ramp.target);
        std::copy(matrix, matrix + 4, ramp.current);
        ramp.counter = ramp.step = 0.f;
        ramp.first = false;
    } else {
        std::copy(ramp.target, ramp.target + 4, ramp.start);
        std::copy(ramp.target, ramp.target + 4, ramp.current);
        std::copy(matrix, matrix + 4, ramp.target);
        ramp.step = 1.f / float(count);
        ramp.counter = 0.f;
    }
    if (heldExactly(ramp, count))
        applyMatrix(ramp.target, out, in, count);
    else
        applyMatrixRamp(ramp.start, ramp.target, ramp.step, out, in, count);
    // Where counting frame by frame leaves the ramp (the count is exact).
    ramp.counter = float(count);
    const float f = ramp.counter * ramp.step;
    for (int k = 0; k < 4; ++k)
        ramp.current[k] = ramp.target[k] * f + ramp.start[k] * (1.f - f);
}

} // namespace

void packFrames(StereoFrame* out, const float* left, const float* right, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = {left[i], right[i]};
}

void packFrames(StereoFrame* out, const StereoBuffer& in, int count) noexcept
{
    packFrames(out, in.left, in.right, count);
}

void unpackFrames(float* left, float* right, const StereoFrame* in, int count) noexcept
{
    for (int i = 0; i < count; ++i) {
        left[i] = in[i].left;
        right[i] = in[i].right;
    }
}

void unpackFrames(const StereoBuffer& out, const StereoFrame* in, int count) noexcept
{
    unpackFrames(out.left, out.right, in, count);
}

void toMidSide(StereoFrame* frames, int count) noexcept
{
    for (int i = 0; i < count; ++i) {
        const float l = frames[i].left, r = frames[i].right;
        frames[i] = {(l + r) * 0.5f, (l - r) * 0.5f};
    }
}

void encode(MatrixRamp& ramp, StereoFrame* out, const StereoFrame* in, int count, float x) noexcept
{
    float m[4];
    forwardMatrix(x, m);
    applyRamp(ramp, m, out, in, count);
}

void encode(MatrixRamp& ramp, StereoFrame* frames, int count, float x) noexcept
{
    encode(ramp, frames, frames, count, x);
}

void decode(MatrixRamp& ramp, StereoFrame* out, const StereoFrame* in, int count, float x) noexcept
{
    float m[4];
    inverseMatrix(x, m);
    applyRamp(ramp, m, out, in, count);
}

void decode(MatrixRamp& ramp, StereoFrame* frames, int count, float x) noexcept
{
    decode(ramp, frames, frames, count, x);
}

} // namespace corvid
