#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/process/TipletDsp.h"
#include "products/dualdelay/DualDelayModels.h"

#include <cstddef>
#include <cstdint>

namespace corvid::dualdelay {

// Gives `count` floats, 16-byte aligned, from the aligned array new, or null when it cannot;
// the lines release them with the matching aligned delete. Tests pass their own to make
// sizing fail.
using LineFrameAllocator = float* (*)(std::size_t count);
float* allocateLineFrames(std::size_t count) noexcept;

// A ring of interleaved left/right frames, a power of two long, so that a tap read and a
// write each move one pair.
struct StereoDelayLine
{
    StereoDelayLine(float maxSeconds) noexcept : maxSeconds(maxSeconds) {}
    StereoDelayLine(const StereoDelayLine&) = delete;
    StereoDelayLine& operator=(const StereoDelayLine&) = delete;
    ~StereoDelayLine();

    // Frames this line needs at `sampleRate`: the longest delay plus a margin, rounded up to a
    // power of two.
    int32_t framesFor(float sampleRate) const noexcept;
    bool ready() const noexcept { return size > 0; }
    // Takes `fresh` (size × 2 floats) in place of the frames it had.
    void adopt(float* fresh, int32_t frames) noexcept;

    float maxSeconds;
    int32_t size = 0;
    int32_t mask = -1;
    int32_t writePosition = 0; // the frame written last
    float* frames = nullptr;
};

// Two stereo lines side by side: line A delayed by Time, line B by Time × Ratio. Both lines'
// taps feed back into both lines through a rotation by Crosstalk scaled by a loop gain that
// loses 60 dB in Decay seconds; what a line takes first passes a tone shelf (both channels of
// both lines in one four-lane double filter) whose strength grows with the delay. A change of
// Time or Ratio crossfades the taps over 50 ms with a smoothstep. No latency. Audio thread:
// allocates and locks nothing; without lines (before a successful prepare) the input passes
// untouched. Asleep it keeps everything as it was and goes on from there.
class alignas(16) DualDelayDsp : public TipletDsp<DualDelayDspModel>
{
public:
    static constexpr float crossfadeSeconds = 0.05f;
    static constexpr int32_t tailMargin = 64;
    // The longest delay each line must hold: the longest Time (and Time × the largest Ratio)
    // and 10 ms more.
    static constexpr float lineASeconds = DualDelayConstants::timeMax + 0.01f;
    static constexpr float lineBSeconds = DualDelayConstants::ratioMax * DualDelayConstants::timeMax + 0.01f;

    DualDelayDsp(DualDelayDspModel* model, HostContext context, int index,
                 LineFrameAllocator allocate = allocateLineFrames);
    ~DualDelayDsp() override;

    // Sizes both lines for the rate (both new ones had before the old go); throws
    // std::bad_alloc when one cannot be had, leaving the lines and the rate it had before.
    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    bool hasLines() const noexcept { return lineA.ready() && lineB.ready(); }

    // The per-call values, as the last call left them (public for tests).
    struct Gains
    {
        float time = 0.0f; // the effective time t, seconds
        float loop = 0.0f; // g
        float direct = 0.0f;
        float cross = 0.0f;
        float dry = 0.0f;
        float wetSame = 0.0f;  // wS: line A to the left, line B to the right
        float wetCross = 0.0f; // wC: line A to the right, line B to the left
        float lowGain = 1.0f;
        float highGain = 1.0f;
        float bandGain = 2.0f;
    };

    float sampleRate = 1.0f;
    StereoDelayLine lineA{lineASeconds};
    StereoDelayLine lineB{lineBSeconds};
    // Tap delays in frames; −1 before the first call after a clear.
    int32_t currentA = -1;
    int32_t currentB = -1;
    int32_t previousA = -1;
    int32_t previousB = -1;
    int32_t crossfadeLeft = 0;
    int32_t crossfadeLength = 1;
    LinearRamp<float> directRamp;
    LinearRamp<float> crossRamp;
    LinearRamp<float> dryRamp;
    // The wet weights always ramp from their previous targets.
    LinearRamp<float, false> wetSameRamp;
    LinearRamp<float, false> wetCrossRamp;
    Gains gains;
    // The shelf's corner: k = tan(π·fc/fs), a1 = 1/((k + 2)k + 1), a2 = a1·k.
    double shelfK = 0.0;
    double shelfA1 = 1.0;
    double shelfA2 = 0.0;
    // Tone filter states, lanes line A left, line A right, line B left, line B right.
    double toneS1[4] = {};
    double toneS2[4] = {};

private:
    // The frame loop over n ≥ 1 frames in place; `nonFinite` blocks feed NaN and ±Inf to the
    // lines as 0.
    void runFrames(float* left, float* right, int n, bool nonFinite) noexcept;

    LineFrameAllocator allocate;
};

} // namespace corvid::dualdelay
