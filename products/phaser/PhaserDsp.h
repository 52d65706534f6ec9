#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/process/TipletDsp.h"
#include "products/phaser/PhaserKernels.h"
#include "products/phaser/PhaserModels.h"

#include <cstdint>

namespace corvid::phaser {

// A stereo phaser without feedback: "Order" identical all-pass sections per channel whose
// centre frequency a triangle LFO, evaluated once per sub-block, sweeps around "Cutoff" in
// the Cutoff knob's logarithmic travel, the right channel "Spread" half cycles ahead. The
// output is the dry signal plus "Mix" times half the difference to the all-pass chain.
// Audio thread: allocates and locks nothing.
class PhaserDsp : public TipletDsp<PhaserDspModel>
{
public:
    static constexpr int maxStages = 7;
    static constexpr int maxFrames = 64;

    PhaserDsp(PhaserDspModel* model, HostContext context, int index);
    ~PhaserDsp() override;

    void prepare(float sampleRate) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    // The frequency a channel's sections are designed at for a normalised cutoff position
    // (not limited to 0..1), capped at 0.49 of the rate.
    float sectionFrequency(float position) const noexcept;

    float sampleRate = 1.0f;
    BlockRamp mixRamp;
    AllpassStage stages[maxStages];
    // Each channel's coefficients, gliding across a block from the last design to the next;
    // every section that is not fresh runs with them (they all end a block on its design).
    CoefficientRamp leftRamp;
    CoefficientRamp rightRamp;
    // In cycles; its whole part is dropped at the next use.
    float lfoPhase = 0.0f;

private:
    void processPiece(float* left, float* right, int n, int order) noexcept;
    void runStages(int order, int n) noexcept;

    // The block's frames between sections.
    FloatPair scratch[maxFrames] = {};
    // Both channels' designs, and their gliding coefficients frame by frame.
    SvfCoefficientPair design{};
    SvfCoefficientPair gliding[maxFrames] = {};
};

} // namespace corvid::phaser
