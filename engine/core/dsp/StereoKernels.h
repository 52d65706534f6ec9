#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/StereoMatrix.h"

namespace corvid {

// Per-block loops that products share, each in a fused multiply-add build and a baseline
// build (CpuDispatch.h) with bit-identical results.

// Multiplies frame i of both channels by the ramp's value i of this block (right by the same
// value as left) and leaves the ramp where n calls of next() would. The ramp must have just
// begun its block; the channels must not overlap.
void applyBlockRamp(BlockRamp& ramp, float* left, float* right, int n) noexcept;

// Follows the mean square of each channel over n frames: m = (x × x − m) × c + m per frame,
// summed in closed form per block in double, so it matches the frame-by-frame float
// recursion up to that recursion's rounding (its dead band, 2⁻²⁴ / c of the value).
void followMeanSquares(const float* left, const float* right, int n, float& leftMeanSquare, float leftCoefficient,
                       float& rightMeanSquare, float rightCoefficient) noexcept;

// The powers of a = 1 − c that the closed form weights its eight lanes with, for one
// coefficient. Worked out in a chain of multiplies that would otherwise open every call.
struct MeanSquareWeights
{
    float coefficient = 0.0f;
    double lane[8] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}; // a⁷⁻ʲ
    double round = 1.0;                                          // a⁸
};
MeanSquareWeights meanSquareWeights(float coefficient) noexcept;

// The same with each coefficient's weights worked out beforehand: the same bits.
void followMeanSquares(const float* left, const float* right, int n, float& leftMeanSquare,
                       const MeanSquareWeights& leftWeights, float& rightMeanSquare,
                       const MeanSquareWeights& rightWeights) noexcept;

// Moves both channels towards the dry ones: x += (dry − x) × f, with f = `first` for frame 0
// and start + i × step × span for frame i after it (a linear fade counted frame by frame).
void mixTowardsDry(float* left, float* right, const float* dryLeft, const float* dryRight, int n, float first,
                   float start, float step, float span) noexcept;

// Frame i (from 0) of `in` through the matrix target × f + start × (1 − f), f = (i + 1) × step,
// into frame i of `out` (which may be `in` itself). {m00, m01, m10, m11}.
void applyMatrixRamp(const float* start, const float* target, float step, StereoFrame* out, const StereoFrame* in,
                     int count) noexcept;

// The same with a matrix that holds throughout: where every frame's blend gives `matrix` to
// the bit, the same frames for less work.
void applyMatrix(const float* matrix, StereoFrame* out, const StereoFrame* in, int count) noexcept;

// What StereoBuffer::checkSilence finds over a copied stretch: both of its flags.
struct CopiedFrames
{
    bool silent;
    bool nonFinite;
};

// Copies n frames of both channels (a channel that is its own destination stays as it is; a
// destination must not overlap its source otherwise) and answers StereoBuffer::checkSilence
// for them: a front-end stretch of several sub-blocks, looked through during the copy. A loud
// stretch without a NaN or an infinity (the usual one) spares its sub-blocks the non-finite
// scan: each of them only asks whether it is silent.
CopiedFrames copyFramesChecked(const float* fromLeft, const float* fromRight, float* toLeft, float* toRight,
                               int n) noexcept;

} // namespace corvid
