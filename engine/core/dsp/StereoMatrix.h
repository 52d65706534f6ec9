#pragma once

#include "engine/core/AudioBuffers.h"

namespace corvid {

// One stereo sample. Arrays of frames are kept 16-byte aligned by their owners.
struct StereoFrame
{
    float left;
    float right;
};

// A 2×2 matrix {m00, m01, m10, m11} that moves linearly from start to target
// over one block.
struct MatrixRamp
{
    float counter = 0.f;
    float step = 0.f;
    float start[4] = {};
    float target[4] = {};
    float current[4] = {};
    bool first = true;
};

// The left/right ↔ mid/side blend of the equalisers: encode goes forward,
// decode applies the exact inverse.
struct StereoMatrix
{
    MatrixRamp encode;
    MatrixRamp decode;
};

// All of the following run on the audio thread: no allocation, no locks.

void packFrames(StereoFrame* out, const float* left, const float* right, int count) noexcept;
void packFrames(StereoFrame* out, const StereoBuffer& in, int count) noexcept;
void unpackFrames(float* left, float* right, const StereoFrame* in, int count) noexcept;
void unpackFrames(const StereoBuffer& out, const StereoFrame* in, int count) noexcept;

// In place: {L, R} becomes {(L + R)/2, (L − R)/2}.
void toMidSide(StereoFrame* frames, int count) noexcept;

// x blends from 0 (plain left/right) to 1 (mid/side). A change of x between
// calls ramps the matrix across the next block, reaching it on its last frame.
// A block of no frames leaves the ramp untouched.
void encode(MatrixRamp& ramp, StereoFrame* out, const StereoFrame* in, int count, float x) noexcept;
void encode(MatrixRamp& ramp, StereoFrame* frames, int count, float x) noexcept;
void decode(MatrixRamp& ramp, StereoFrame* out, const StereoFrame* in, int count, float x) noexcept;
void decode(MatrixRamp& ramp, StereoFrame* frames, int count, float x) noexcept;

} // namespace corvid
