#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/SampleBuffers.h"
#include "engine/core/process/TipletDsp.h"
#include "products/combfilter/CombFilterModels.h"

#include <cstdint>
#include <memory>

namespace corvid::combfilter {

// The comb's length in samples, glided once per sub-block: linear in samples over `time`
// seconds from the moment the target last moved; a new target restarts from where it stands.
struct CombGlide
{
    float start = 0.0f;
    float target = 0.0f;
    float current = 0.0f;
    float progress = 0.0f;
    float time = 0.05f;
    bool first = true;

    // The length at the end of a sub-block of n frames heading for `length`.
    float advance(float length, int n, float sampleRate) noexcept;
};

// The two channel gains (lanes 0 and 1; 2 and 3 stay 0), ramped across every sub-block
// as end·w + start·(1 − w) with w = (k + 1)/n; only the first block after a clear jumps.
struct CombGainRamp
{
    FloatLanes start{};
    FloatLanes end{};
    FloatLanes current{};
    float step = 0.0f;
    float counter = 0.0f;
    bool first = true;

    void begin(FloatLanes gains, int n) noexcept;
};

// One sub-block of the comb: the ring, the newest frame's place and the ramps, begun.
struct CombFrames
{
    float* ring = nullptr; // interleaved frames, `mask` + 1 of them plus the mirrored head
    uint32_t mask = 0;
    uint32_t newest = 0;
    LinearRamp<float>* delay = nullptr;
    CombGainRamp* gains = nullptr;
    // The read's weights of one fraction (32 floats), kept while the length holds still.
    float* heldWeights = nullptr;
    float* heldFraction = nullptr;
};

// Runs n frames (n > 0) of l and r through the comb, in the build the CPU takes.
void runCombFrames(CombFrames& c, float* l, float* r, int n) noexcept;

// A feed-forward comb on a stereo signal: each output sample is the input 6 samples late
// plus a signed copy a further rate / Cutoff samples late, read between samples through a
// 16-tap windowed sinc. The length glides over 50 ms; "Stereo" gives the right channel the
// opposite sign. Audio thread: allocates and locks nothing; without a ring (before a
// successful prepare) it outputs silence.
class CombFilterDsp : public TipletDsp<CombFilterDspModel>
{
public:
    static constexpr int latencyFrames = 6;
    // Lengths above this many samples are whole: the fraction of a long comb is inaudible.
    static constexpr float longestFractional = 1000.0f;
    // The read's reach ahead of its integer position: frames the ring mirrors past its end.
    static constexpr uint32_t mirrored = 16;

    // `allocate` is for tests that make the ring's allocation fail; null takes the heap.
    CombFilterDsp(CombFilterDspModel* model, HostContext context, int index, SampleBufferAllocator allocate = nullptr);
    ~CombFilterDsp() override;

    // Grows the ring for the rate (never shrinks it) and resets. Throws std::bad_alloc when a
    // larger ring cannot be had; the processor then holds none until a later prepare succeeds.
    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    // The comb's length in samples for a Cutoff in Hz at the current rate, before gliding.
    float targetLength(float cutoff) const noexcept;

    bool hasRing() const noexcept { return capacity > 0; }
    uint32_t ringFrames() const noexcept { return capacity; }

    float sampleRate = 1.0f;
    CombGlide glide;
    LinearRamp<float> delayRamp;
    CombGainRamp gainRamp;

private:
    struct Free
    {
        void operator()(float* p) const noexcept { delete[] p; }
    };
    using Ring = std::unique_ptr<float[], Free>;

    SampleBufferAllocator allocate;
    Ring ring;
    uint32_t capacity = 0;
    uint32_t mask = 0;
    uint32_t writePosition = 0;
    // The read's weights, each twice (left and right), for `heldFraction`.
    alignas(32) float heldWeights[32] = {};
    float heldFraction = -1.0f;
};

} // namespace corvid::combfilter
