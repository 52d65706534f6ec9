#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/HalfBandResampler.h"
#include "engine/core/process/TipletDsp.h"
#include "products/torvax/TorvaxModels.h"

#include <cstdint>
#include <memory>

namespace corvid::torvax {

// Sample k of a sub-block of n takes start + k·(end − start)/n: a new value first acts in the
// next call, and a change below 1e-15 does not ramp.
using StageRamp = LinearRamp<float, true, RampTiming::startOfFrame>;

// Divides the oversampled signal by its own peak envelope (instant rise, 10 ms fall), keeping
// each sample's divisor so the level can be given back after the shapers.
struct EnvelopeFollower
{
    static constexpr int capacity = 128;

    void normalise(float* x, int count) noexcept;
    void restore(float* x, int count) const noexcept;

    alignas(16) float divisors[capacity] = {};
    float rate = 1.0f;
    float release = 3.7200760e-44f; // exp(−100 / rate)
    float state = 0.0f;
};

// The transfer curves, tabulated once per process: a folding curve over 0..15 and tanh over 0..3.
struct ShaperTables
{
    // One spare entry each: at the ends the fraction is 0 and the spare is never weighted.
    float curve[65];
    float tanh[66];

    static const ShaperTables& get();
};

// One of the three waveshapers, run over a buffer in place with its control value ramped.
struct ShaperStage
{
    enum class Mode
    {
        curve,        // odd folding curve driven by "Drive"
        positiveTanh, // tanh of the positive half-wave driven by "Drive"
        gap,          // a notch between 0.1 and 0.5, "Fuzz" deep
    };

    void run(Mode mode, float* x, int count, float control) noexcept;
    void clear() noexcept
    {
        ramp.first = true;
        previous = 0.0f;
    }

    float previous = 0.0f;
    StageRamp ramp;
};

// A peaking filter in double precision whose centre glides at most 5 Hz·2π per sample.
struct ColorFilter
{
    void run(float* x, int count, float frequency, float amplitude, float gainScale) noexcept;
    void clear() noexcept;

    float rate = 0.0f;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double w0 = 0.0;
    bool first = true;
};

// A stereo-linked look-ahead limiter at the oversampled rate: the weighted excess over the
// next L frames sets a gain 1 / (1 + s) that keeps the peaks below 1. A window whose
// excesses are all at or below 0 is not scanned (it weighs to 0).
struct LookaheadLimiter
{
    static constexpr int ringSize = 64;

    void prepare(float oversampledRate) noexcept;
    void clear() noexcept;
    void run(float* left, float* right, int count) noexcept;
    // The weighted peak of the window ending at the ring position `j` (the next write).
    float windowPeak(int j) const noexcept;

    static int windowLength(float oversampledRate) noexcept;

    float rate = 0.0f;
    int32_t length = 0;
    float reduction = 0.0f;
    int32_t writeIndex = 0;
    // Frames since the newest positive excess was written (up to ringSize).
    int32_t framesSinceExcess = ringSize;
    alignas(16) float leftRing[ringSize] = {};
    alignas(16) float rightRing[ringSize] = {};
    // Each excess twice, so a window is always contiguous.
    alignas(16) float excess[2 * ringSize] = {};
    alignas(16) float weights[ringSize] = {};
};

// A power-of-two ring of whole-sample delays, sized only in prepare.
struct DelayLine
{
    // Buffers of `samples` or more floats for the rate, not cleared; throws std::bad_alloc and
    // keeps the old buffer when the new one cannot be had.
    void prepare(float sampleRate, int32_t minimumSamples);
    void clear() noexcept;
    void write(float x) noexcept
    {
        writeIndex = (writeIndex + 1) & mask;
        buffer[writeIndex] = x;
    }
    float at(int32_t back) const noexcept { return buffer[(writeIndex - back) & mask]; }

    float maxSeconds = 0.01f;
    int32_t size = 0;
    int32_t mask = 0;
    int32_t writeIndex = 0;
    float rate = 0.0f;
    std::unique_ptr<float[]> buffer;
};

// Delays the left or the right channel by up to 10 ms, each delay time ramped.
struct StereoDelay
{
    void run(float* left, float* right, int count, float leftAmount, float rightAmount) noexcept;

    DelayLine lines[2];
    StageRamp times[2];
};

// The level-independent saturator at twice the host rate: envelope normalisation, colour
// filter, three shapers, the envelope given back, the look-ahead limiter, the mix with the
// aligned dry input and the width delay; input and output levels for the meters.
// Audio thread; allocates and locks nothing.
class alignas(16) TorvaxDsp : public TipletDsp<TorvaxDspModel>
{
public:
    static constexpr int maxFrames = 64;

    TorvaxDsp(TorvaxDspModel* model, HostContext context, int index);
    ~TorvaxDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onSleep() override;

    // The latency at this host rate: half the limiter's window and the resampling's 7 frames.
    static int32_t latencyAt(float sampleRate) noexcept;

    float sampleRate = 0.0f;
    alignas(16) float work[2][2 * maxFrames] = {};
    // Input left and right, output left and right.
    float followers[4] = {};
    float followerCoefficient = 0.0f;
    HalfBandResampler resampler;
    EnvelopeFollower envelopes[2];
    // Curve left and right, positive tanh left and right, gap left and right.
    ShaperStage shapers[6];
    ColorFilter colors[2];
    LookaheadLimiter limiter;
    StereoDelay width;
    DelayLine dry[2];
    StageRamp mixRamp;

private:
    void publishLevels(VuDspModel& meter, const float* levels, float fall) noexcept;
};

} // namespace corvid::torvax
