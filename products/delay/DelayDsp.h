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
    template <bool Moving, bool PingPong>
    void frames(float* l, float* r, int n, bool nonFinite) noexcept;

    SampleBufferAllocator allocate;
    Line left;
    Line right;
    uint32_t size = 0;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;
    bool interpolated = false;
};

} // namespace corvid::delay
