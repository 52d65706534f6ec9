/*
 * Rebuilds a stereo pair in place from its scaled sum and difference, follows three running
 * averages of the result and applies a gain ramp to each side. processStereoFrames lets dsp::pick
 * choose between two builds of one shared body, so a change to the arithmetic belongs in
 * stereoFramesBody. The averages come in from the caller and go back at the end of the block,
 * which lets them run on across calls.
 */
#include "products/stereo/StereoKernels.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <cmath>

namespace corvid::stereo {

namespace {

CORVID_KERNEL void stereoFramesBody(float* left, float* right, int n, const BlockRamp& leftGain,
                                    const BlockRamp& rightGain, const BlockRamp& width, float midGain, float k,
                                    StereoAverages& averages, bool keepInput) noexcept
{
    // Three independent recursions side by side; everything else is per frame.
    float product = averages.product;
    float squareLeft = averages.squareLeft;
    float squareRight = averages.squareRight;
    for (int i = 0; i < n; ++i) {
        const float inL = left[i];
        const float inR = right[i];
        // With midGain and width both at 0.5 the pair comes back as it was: L = 1, R = 0 gives mid
        // 0.5 and side 0.5, so l = 1 and r = 0.
        const float mid = (inL + inR) * midGain;
        const float side = (inL - inR) * width.at(i);
        const float l = mid + side;
        const float r = mid - side;
        // One-pole step, avg + k·(x − avg): k = 0 holds the average and k = 1 takes the new value
        // at once. It uses l and r before the output gains, so the gain ramps do not move the
        // averages.
        product = std::fma(l * r - product, k, product);
        squareLeft = std::fma(l * l - squareLeft, k, squareLeft);
        squareRight = std::fma(r * r - squareRight, k, squareRight);
        // The averages have moved by now in either case; keepInput skips just the writes.
        if (!keepInput) {
            left[i] = leftGain.at(i) * l;
            right[i] = rightGain.at(i) * r;
        }
    }
    averages.product = product;
    averages.squareLeft = squareLeft;
    averages.squareRight = squareRight;
}

void stereoFramesBaseline(float* left, float* right, int n, const BlockRamp& leftGain, const BlockRamp& rightGain,
                          const BlockRamp& width, float midGain, float k, StereoAverages& averages,
                          bool keepInput) noexcept
{
    stereoFramesBody(left, right, n, leftGain, rightGain, width, midGain, k, averages, keepInput);
}

CORVID_TARGET_FMA void stereoFramesFma(float* left, float* right, int n, const BlockRamp& leftGain,
                                       const BlockRamp& rightGain, const BlockRamp& width, float midGain, float k,
                                       StereoAverages& averages, bool keepInput) noexcept
{
    stereoFramesBody(left, right, n, leftGain, rightGain, width, midGain, k, averages, keepInput);
}

} // namespace

void processStereoFrames(float* left, float* right, int n, const BlockRamp& leftGain, const BlockRamp& rightGain,
                         const BlockRamp& width, float midGain, float smoothing, StereoAverages& averages,
                         bool keepInput) noexcept
{
    // An empty block leaves buffers and averages untouched.
    if (n > 0)
        dsp::pick(stereoFramesBaseline, stereoFramesFma)(left, right, n, leftGain, rightGain, width, midGain,
                                                          smoothing, averages, keepInput);
}

} // namespace corvid::stereo
