#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/process/TipletDsp.h"
#include "products/resonator/ResonatorModels.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvid::resonator {

// Where lines come from: new[], which throws std::bad_alloc when it cannot.
float* allocateResonatorLine(std::size_t floats);
using ResonatorLineAllocator = float* (*)(std::size_t floats);

// The loop's stereo line: frame k holds left at 2k and right at 2k + 1, so one tap reads
// both channels. A power of two long, so every index wraps with one AND.
struct ResonatorLine
{
    // One period of pitch 0 with all harmonics (8.1758 Hz).
    static constexpr float maxDelay = 0.12231221f;

    int32_t length = 0;
    int32_t mask = 0;
    // The most recently written frame.
    int32_t writePosition = 0;
    float sampleRate = 0.0f;
    std::unique_ptr<float[]> frames;

    // The length `prepare` gives for a rate: room for the longest loop plus the cubic's taps.
    static int32_t lengthFor(float rate) noexcept;
};

// A feedback comb whose loop is one period of the chosen pitch (all harmonics), or half of it
// with negated feedback (odd harmonics), blended from an all-pass form to the plain comb and
// mixed with the dry signal. Audio thread: allocates and locks nothing; without a line
// (before a successful prepare) it outputs silence.
class ResonatorDsp : public TipletDsp<ResonatorDspModel>
{
public:
    ResonatorDsp(ResonatorDspModel* model, HostContext context, int index);
    ~ResonatorDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    bool hasLine() const noexcept { return line.frames != nullptr; }

    float sampleRate = 1.0f;
    // What prepare takes lines from (tests make it fail).
    ResonatorLineAllocator lineAllocator = &allocateResonatorLine;
    ResonatorLine line;
    BlockRamp feedback;
    BlockRamp cross;
    BlockRamp delayTime;
    BlockRamp dry;
    BlockRamp wet;

private:
    void armRamps() noexcept;
};

// One sub-block of the loop over the line, in place on the two channels; returns the new
// write position. `held`: the five ramps hold for the whole sub-block (their values are the
// ramps' current ones); else each frame advances them. The same output bits either way.
struct ResonatorLoopArgs
{
    float* left;
    float* right;
    int n;
    float* frames;
    int32_t length;
    int32_t position;
    float lineRate;
    BlockRamp* delay;
    BlockRamp* feedback;
    BlockRamp* cross;
    BlockRamp* dry;
    BlockRamp* wet;
};
int32_t runResonatorLoop(const ResonatorLoopArgs& args, bool held) noexcept;

// The loop frequency at a pitch and timbre (440 Hz at 69 with all harmonics, twice that odd).
float resonatorLoopHz(float pitch, bool odd) noexcept;

} // namespace corvid::resonator
