#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/SampleBuffers.h"
#include "engine/core/process/TipletDsp.h"
#include "products/delay/DelayModels.h"

#include <cstdint>
#include <memory>

namespace corvid::delay {

// The 50 ms glide of the delay time, moved once per sub-block: a new target restarts it
// from wherever the time stands.
struct TimeGlide
{
    bool first = true;
    float start = 0.0f;
    float lastTarget = 0.0f;
    float current = 0.0f;
    float position = 0.0f;
    float duration = 0.05f;

    // The glided time after a sub-block of n frames heading for `target`.
    float advance(float target, int n, float sampleRate) noexcept;
};

// One sub-block of the echo: the lines, the newest sample's place, the level follower and
// the six ramps, begun for this sub-block. runEchoFrames moves `newest` and `level` on.
struct EchoFrames
{
    // Below this many samples the read would reach the newest ones the interpolation needs.
    static constexpr float shortestRead = 6.0f;
    static constexpr float quietestSquare = 9.5367431640625e-7f; // 2^−20
    // Far above any signal, and far enough below the float range that the follower's
    // square over its level stays finite: a huge sample must not turn the level into
    // infinity and then NaN for good.
    static constexpr float loudestSquare = 18446744073709551616.0f; // 2^64
    // What the lines hold at most, either sign: far above any signal, and far enough below
    // the float range that a huge input sample plus the echo fed back never overflows to an
    // infinity that feedback would keep for good.
    static constexpr float loudestSample = 18446744073709551616.0f; // 2^64

    float* lineLeft = nullptr;
    float* lineRight = nullptr;
    uint32_t mask = 0;
    uint32_t newest = 0;
    float level = 0.0f;
    float coefficient = 0.0f;
    float sampleRate = 1.0f;
    const BlockRamp* time = nullptr;
    const BlockRamp* feedback = nullptr;
    const BlockRamp* leftGain = nullptr;
    const BlockRamp* rightGain = nullptr;
    const BlockRamp* duck = nullptr;
    const BlockRamp* mix = nullptr;
    bool moving = false; // the time ramps: every frame reads through the windowed sinc
    bool pingPong = false;
    bool nonFinite = false; // the block may hold NaN or infinite samples
};

// Runs n frames (n > 0) of l and r through the lines, in the build the CPU takes.
void runEchoFrames(EchoFrames& e, float* l, float* r, int n) noexcept;

// A stereo echo: one line per channel read at a free or tempo-synchronised time, the echo
// fed back (crossed between the channels with ping-pong), the input balanced into the lines
// by a constant-power pan, the echo mixed with the dry signal and lowered while the input is
// loud. While the time moves the lines are read through a 14-tap windowed sinc, otherwise at
// whole samples. Audio thread: allocates and locks nothing; without lines (before a
// successful prepare) the signal passes untouched.
class DelayDsp : public TipletDsp<DelayDspModel>
{
public:
    static constexpr float followerTime = 0.05f;
    static constexpr float restingLevel = 0.005f;

    // `allocate` is for tests that make the lines' allocation fail; null takes the heap.
    DelayDsp(DelayDspModel* model, HostContext context, int index, SampleBufferAllocator allocate = nullptr);
    ~DelayDsp() override;

    // Grows the lines when the rate needs longer ones; throws std::bad_alloc when they cannot
    // be had, leaving the lines (and rate) it had before.
    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    bool hasLines() const noexcept { return size > 0; }
    uint32_t lineSize() const noexcept { return size; }
    // The delay time in seconds the settings ask for at this tempo (beats per second).
    float targetTime(double beatsPerSecond) const noexcept;
    // Whether the last processed sub-block read between samples.
    bool readBetweenSamples() const noexcept { return interpolated; }

    float sampleRate = 1.0f;
    float coefficient = 0.0f; // the level follower's
    float level = restingLevel;
    TimeGlide glide;
    BlockRamp timeRamp;
    BlockRamp feedbackRamp;
    BlockRamp leftGainRamp;
    BlockRamp rightGainRamp;
    BlockRamp duckRamp;
    BlockRamp mixRamp;

private:
    struct Free
    {
        void operator()(float* p) const noexcept { delete[] p; }
    };
    using Line = std::unique_ptr<float[], Free>;

    void restart() noexcept;

    SampleBufferAllocator allocate;
    Line left;
    Line right;
    uint32_t size = 0;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;
    bool interpolated = false;
};

} // namespace corvid::delay
