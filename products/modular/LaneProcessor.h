#pragma once

#include "engine/core/AudioBuffers.h"
#include "engine/core/ProcessContext.h"
#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/LatencyDelay.h"
#include "engine/core/process/TipletDsp.h"

#include <cstdint>
#include <limits>

namespace corvid {
class SlaveTipletList;
}

namespace corvid::modular {

// What a lane does while muted, or while another lane is soloed.
enum class MuteMode
{
    silent,      // its output fades to silence
    transparent, // it passes its input, aligned: Gain 1, Pan 0, Mix 0
};

// A lane's parameters as its processor reads them, and what the processor publishes.
struct LaneParameters
{
    bool enabled = true;
    float gain = 1.0f; // linear, 0 to 3.1622777
    float pan = 0.0f;  // −1 to 1
    float mix = 1.0f;  // 0 dry to 1 processed
    bool mute = false;
    bool solo = false;
    int32_t latencyWord = 0; // the latency before the lane: its modules' offsets start here
    SlaveTipletList* modules = nullptr;

    float vuLevel = 0.0f; // mean power of the lane input
    bool vuChanged = false;
};

// One lane of a modular host for one processor: runs its module chain on a copy of the lane
// input, mixes it with the dry path delayed by the chain's latency, delays the result to the
// lanes' common latency and applies gain, pan, mute and solo. Audio thread, except
// construction and bind; nothing is allocated after construction.
class LaneProcessor
{
public:
    static constexpr int maxBlock = LatencyDelay::maxBlock;
    static constexpr int32_t maxLatency = LatencyDelay::maxDelay;

    LaneProcessor();

    void bind(LaneParameters& parameters, int processor) noexcept;
    void setSampleRate(float rate) noexcept;
    // Acts only on a lane that has processed since its last reset.
    void reset();
    // Sums the modules' latencies and tells each module the latency before it.
    void updateLatency() noexcept;
    // In place on the context's main buffers (at most maxBlock frames).
    void process(ProcessContext& context, bool anySoloed, MuteMode muteMode = MuteMode::silent);
    // The host sleeps: the modules see silent blocks, the meter decays.
    void processSilent(ProcessContext& context);

    int32_t latency = 0;       // of the module chain, at most maxLatency
    int32_t targetLatency = 0; // every band lane is aligned to this
    bool asleep = false;       // every module reported asleep after the last block

    float vuCoefficient = 0.0f;
    float vuPower = 0.0f;
    // The meter's per-sample weights and decay over a block, made for the coefficient and
    // length in use.
    float meterWeights[maxBlock] = {};
    float meterDecay = 1.0f;
    float meterCoefficient = -1.0f;
    int meterFrames = -1;
    // The meter's decay over a silent block, kept for the coefficient and length it was made for.
    double silentDecay = 1.0;
    float silentDecayCoefficient = -1.0f;
    int silentDecayFrames = -1;
    DryWetMix mix;
    LinearRamp<float, true, RampTiming::startOfFrame> leftGain, rightGain;
    // The pan law's angle and its cosine and sine, worked out again only when the angle moves.
    float panTheta = std::numeric_limits<float>::quiet_NaN();
    float panCos = 0.0f;
    float panSin = 0.0f;

private:
    // The work buffers and their scan's answers as plain values: a buffer passed by value
    // would read the flags it was just given, byte by byte, back as one wider word, which
    // waits until those stores are done.
    void runModules(ProcessContext& context, float* left, float* right, bool silent, bool nonFinite, int frames,
                    bool publish);
    // Out of an empty lane's silent block, which then keeps its registers: the modules run on
    // zeros, and the meter's decay for a new coefficient or length.
    [[gnu::noinline]] void runModulesOnSilence(ProcessContext& context, int frames);
    [[gnu::noinline]] void updateSilentDecay(int frames) noexcept;

    LaneParameters* lane = nullptr;
    int processorIndex = 0;
    bool ran = true;
    float workLeft[maxBlock];
    float workRight[maxBlock];
    LatencyDelay dryDelays[2];
    LatencyDelay outputDelays[2];
};

// A band's output split between the bypass sum and the main buffers by the lane's Post
// share, ramped across the block when it moves; the first call takes it at once.
struct LaneCrossfade
{
    void apply(StereoBuffer& bypassSum, StereoBuffer& main, const StereoBuffer& band, int frames, float post) noexcept;

    LinearRamp<float, true, RampTiming::startOfFrame> share;
};

} // namespace corvid::modular
