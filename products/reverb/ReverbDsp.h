#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/process/TipletDsp.h"
#include "products/reverb/ReverbModels.h"

#include <cstddef>
#include <cstdint>

namespace corvid::reverb {

// The smallest prime not below n (2 below 3); values from 262144 on come back unchanged.
int32_t nextPrime(int32_t n) noexcept;

// Gives `count` floats, 16-byte aligned, from the aligned array new, or null when it cannot;
// the network releases them with the matching aligned delete. Tests pass their own to make
// sizing fail.
using LineBufferAllocator = float* (*)(std::size_t count);
float* allocateLineBuffer(std::size_t count) noexcept;

// Sixteen delay lines of prime lengths, fed back through a scaled 16×16 Hadamard matrix and
// one shared damping shelf (run in double). Line k is lane k mod 4 of buffer k div 4, so one
// sample of the network reads and writes one four-lane frame per buffer.
struct alignas(16) ReverbNetwork
{
    using Lanes = float __attribute__((vector_size(16)));

    static constexpr int lines = 16;
    static constexpr int groups = 4;

    ReverbNetwork() = default;
    ReverbNetwork(const ReverbNetwork&) = delete;
    ReverbNetwork& operator=(const ReverbNetwork&) = delete;
    ~ReverbNetwork();

    // Makes room for at least `minimumFrames` frames (a power of two; never shrinks). All four
    // buffers are had before the old ones go: when one cannot be had, the network is left
    // without buffers (frames 0) and false comes back. New buffers are not cleared here.
    bool reserve(int32_t minimumFrames, LineBufferAllocator allocate = allocateLineBuffer) noexcept;
    bool ready() const noexcept { return frames > 0; }
    void release() noexcept;
    // Zeroes every line and filter state; the write position returns to 0.
    void clear() noexcept;
    // Zeroes n frames from the write position on, which moves past them.
    void silence(int32_t n) noexcept;

    // One sample: out(k) = line k's oldest sample, then each line takes the damped feedback
    // plus in(k).
    void tick(float out[lines], const float in[lines]) noexcept;

    int32_t writeIndex = 0;
    int32_t frames = 0;
    int32_t mask = 0;
    Lanes* buffers[groups] = {};
    int32_t lengths[lines] = {};
    // Every matrix entry is ±entryGain (the loop gain / 4).
    float loopGain = 0.0f;
    float entryGain = 0.0f;
    // The direct-form-II states w1 and w2 of each line.
    double w1[lines] = {};
    double w2[lines] = {};
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// A stereo reverb: the network fed from both inputs by fixed weights ("Early" balancing the
// lines that reach the output directly against the others), two decorrelated taps spread by
// "Width", equal-power "Mix". No latency. Audio thread: allocates and locks nothing.
class alignas(16) ReverbDsp : public TipletDsp<ReverbDspModel>
{
public:
    // Line lengths at Size 1, in seconds.
    static constexpr float lineSeconds[ReverbNetwork::lines] = {
        0.013465823f, 0.017605359f, 0.023365127f, 0.02958211f, 0.030465823f, 0.0316978f,
        0.034605358f, 0.03636513f,  0.03958211f,  0.0416978f,  0.05234523f,  0.06200304f,
        0.0701504f,   0.08322542f,  0.09005223f,  0.100370884f};

    ReverbDsp(ReverbDspModel* model, HostContext context, int index,
              LineBufferAllocator allocate = allocateLineBuffer);
    ~ReverbDsp() override;

    void prepare(float rate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    // Lengths, loop gain, damping shelf and tail base for these values at the stored rate.
    void updateCoefficients(float size, float decay, float dampen) noexcept;
    // The sixteen lengths `updateCoefficients` gives at this rate and size.
    static void lineLengths(float rate, float size, int32_t out[ReverbNetwork::lines]) noexcept;

    float sampleRate = 1.0f;
    float lastSize = -1.0f;
    float lastDecay = -1.0f;
    float lastDampen = -1.0f;
    BlockRamp dryRamp;
    BlockRamp wetRamp;
    BlockRamp widthRamp;
    BlockRamp earlyRamp;
    ReverbNetwork network;
    int32_t tailBase = 0;

private:
    // The frame loop over n ≥ 1 frames in place; `nonFinite` blocks feed NaN and ±Inf as 0.
    void runBlock(float* left, float* right, int n, bool nonFinite) noexcept;

    LineBufferAllocator allocate;
};

} // namespace corvid::reverb
