#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/Followers.h"
#include "engine/core/process/TipletDsp.h"
#include "products/limiter/LimiterModels.h"

#include <cfloat>
#include <cstdint>

namespace corvid::limiter {

// A stereo-linked look-ahead brick-wall limiter. The input (times Input gain) passes through
// a delay of W − 1 samples (W about 2 ms); an envelope of the excess over the threshold
// follows a smoothstep over the window and reaches every peak when that peak leaves the
// delay, so no output sample exceeds Threshold × Output gain; then it falls back with the
// Release half-life. Audio thread; allocates and locks nothing.
class LimiterDsp : public TipletDsp<LimiterDspModel>
{
public:
    static constexpr int32_t ringSize = 1024;
    static constexpr int32_t ringMask = ringSize - 1;
    static constexpr float lookAheadSeconds = 0.002f;
    static constexpr float quietEnvelope = 0.0001f;

    LimiterDsp(LimiterDspModel* model, HostContext context, int index);
    ~LimiterDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void process(ProcessContext& ctx) override;
    void processSilence(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;
    bool isInputSilent(ProcessContext& ctx) override;

    // The window for a sample rate: about 2 ms, a multiple of 4 from 4 to 1024.
    static int32_t windowFor(float sampleRate) noexcept;
    // The attack share of the sample of age j (0 newest, W − 1 leaving the delay) along the
    // smoothstep t²(3 − 2t): the envelope moves this share of the way to that sample's excess.
    static float attackShare(int32_t age, int32_t window) noexcept;

    float sampleRate = 1.0f;
    int32_t window = 0;
    float envelope = 0.0f;
    int32_t writePosition = 0;
    BlockRamp inputGainRamp;   // Input gain: scales what enters the delay
    BlockRamp inverseThresholdRamp; // 1 / Threshold: scales the excess only
    BlockRamp outputGainRamp;  // Output gain: scales what leaves the delay
    HalfLifeFollower levelFollower{0.0f, 0.01f, 0.01f};
    PeakHoldMeter peakMeter{0.05f, 0.01f};

    // The delayed input (times Input gain), and the excess over the threshold of each sample;
    // the excess is written twice, `ringSize` apart, so that every window lies in one piece.
    alignas(16) float leftRing[ringSize] = {};
    alignas(16) float rightRing[ringSize] = {};
    alignas(16) float excessRing[2 * ringSize] = {};
    // Attack shares, oldest sample's first, so entry k goes with the window's k-th sample.
    alignas(16) float attackTable[ringSize] = {};

private:
    friend struct LimiterBlock;

    // The sliding maximum of the excess over the window, by segments of W samples: the largest
    // excess of the current segment so far, and that of every tail of the previous segment
    // (entry W lies below any excess). The window then takes the larger of two entries.
    static constexpr float belowAnyExcess = -FLT_MAX; // excess is never below −1
    int32_t segmentPosition = 0;
    float segmentPeak = belowAnyExcess;
    alignas(16) float tailPeaks[ringSize + 1] = {};
};

} // namespace corvid::limiter
