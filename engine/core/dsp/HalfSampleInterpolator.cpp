/*
 * Builds the 32 interpolation taps and runs the block form of push(). pushBlock() picks one of two
 * wrappers around the same kernel, which cuts the input into pieces of at most 64 frames, filters
 * each channel from its past samples plus the piece, and then writes the piece into the doubled
 * history. Tap order, history layout and position must stay in step with push(), so that the two
 * can be mixed on one stream.
 */
#include "engine/core/dsp/HalfSampleInterpolator.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace corvid {

HalfSampleInterpolator::HalfSampleInterpolator() noexcept
{
    // A Hann-windowed sinc sampled at the half-sample positions i − 15.5.
    for (int i = 0; i < kTapCount; ++i) {
        // Equals (i − 15.5)·π, so x is never 0 and the largest taps are i = 15 and 16, at ∓π/2.
        const double x = (i - 16) * std::numbers::pi + std::numbers::pi / 2;
        const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
        // Phases run from 1 to 32 steps of 33, so neither end tap falls on the window's zero.
        const double window = 0.5 - 0.5 * std::cos(double(float(i + 1) * kWindowStep));
        taps[i] = float(sinc * window);
    }
}

void HalfSampleInterpolator::reset() noexcept
{
    position = 0;
    std::fill(std::begin(history), std::end(history), 0.f);
    delayedFrame = halfFrame = {0.f, 0.f};
}

// Frames side by side: each frame's sum runs over the taps in push()'s order, in its own lane.
struct HalfSampleInterpolatorKernel
{
    static constexpr int kPiece = 64;
    static constexpr int kTaps = HalfSampleInterpolator::kTapCount;

    CORVID_KERNEL static void run(HalfSampleInterpolator& h, const float* left, const float* right, int n,
                                  float* delayedLeft, float* halfLeft, float* delayedRight, float* halfRight) noexcept
    {
        // The piece size bounds the stack arrays in channel(); n = 150 runs as 64, 64 and 22.
        for (int done = 0; done < n; done += kPiece) {
            const int m = std::min(kPiece, n - done);
            channel(h, 0, left + done, m, delayedLeft + done, halfLeft + done);
            channel(h, 2 * kTaps, right + done, m, delayedRight + done, halfRight + done);
            // The history as push() leaves it.
            for (int i = 0; i < m; ++i) {
                // Must follow both channel() calls, which need the history from before this piece.
                // The inputs are read again here, after the outputs are written, so the two must
                // not overlap.
                const int32_t at = (h.position - 1) & (kTaps - 1);
                h.history[at] = h.history[at + kTaps] = left[done + i];
                h.history[at + 2 * kTaps] = h.history[at + 3 * kTaps] = right[done + i];
                h.position = at;
            }
        }
        // With n = 0 the last frames stay as they were.
        if (n > 0) {
            h.delayedFrame = {delayedLeft[n - 1], delayedRight[n - 1]};
            h.halfFrame = {halfLeft[n - 1], halfRight[n - 1]};
        }
    }

    CORVID_KERNEL static void channel(const HalfSampleInterpolator& h, int base, const float* in, int m,
                                      float* delayed, float* half) noexcept
    {
        // Oldest first: the 31 samples before the piece, then the piece.
        float line[kTaps - 1 + kPiece];
        // history[base + position] is the newest past sample and lands in line[30]; the oldest one
        // needed, 30 further on, lands in line[0].
        for (int j = 1; j < kTaps; ++j)
            line[kTaps - 1 - j] = h.history[base + h.position + j - 1];
        for (int i = 0; i < m; ++i)
            line[kTaps - 1 + i] = in[i];
        float sum[kPiece];
        for (int i = 0; i < m; ++i)
            sum[i] = 0.f;
        // Taps outside, frames inside: each sum still adds tap 0 first and tap 31 last, as
        // rounding depends on that order.
        for (int k = 0; k < kTaps; ++k) {
            const float tap = h.taps[k];
            const float* x = line + kTaps - 1 - k;
            for (int i = 0; i < m; ++i)
                sum[i] += tap * x[i];
        }
        for (int i = 0; i < m; ++i) {
            half[i] = sum[i];
            // For i = 0 this is line[15], the sample 16 before in[0].
            delayed[i] = line[kTaps - 1 + i - HalfSampleInterpolator::kDelay];
        }
    }
};

namespace {

void halfSampleBlockBaseline(HalfSampleInterpolator& h, const float* left, const float* right, int n, float* dl,
                             float* hl, float* dr, float* hr) noexcept
{
    HalfSampleInterpolatorKernel::run(h, left, right, n, dl, hl, dr, hr);
}

CORVID_TARGET_FMA void halfSampleBlockFma(HalfSampleInterpolator& h, const float* left, const float* right, int n,
                                          float* dl, float* hl, float* dr, float* hr) noexcept
{
    HalfSampleInterpolatorKernel::run(h, left, right, n, dl, hl, dr, hr);
}

} // namespace

void HalfSampleInterpolator::pushBlock(const float* left, const float* right, int n, float* delayedLeft,
                                       float* halfLeft, float* delayedRight, float* halfRight) noexcept
{
    dsp::pick(halfSampleBlockBaseline, halfSampleBlockFma)(*this, left, right, n, delayedLeft, halfLeft,
                                                           delayedRight, halfRight);
}

} // namespace corvid
