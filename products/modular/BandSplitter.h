#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "products/modular/BandLayout.h"

#include <cstdint>

namespace corvid::modular {

// Both channels of one frame, computed as one vector operation; stored as a float pair.
using DoublePair = double __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

// One state-variable stage for two channels; its coefficients glide across each block.
struct SvfStage
{
    DoublePair s1{};
    DoublePair s2{};
    CoefficientRamp coefficients; // `first` makes the next block take its design at once

    void clear() noexcept
    {
        s1 = DoublePair{};
        s2 = DoublePair{};
        coefficients.first = true;
    }
};

// One crossover: a fourth-order Linkwitz-Riley low and high pair, and the all-passes that
// give the bands already split off below it the phase turn the pair gives the bands above.
struct SplitSection
{
    enum Stage
    {
        lowPass1,
        lowPass2,
        highPass1,
        highPass2,
        allPass1,
        allPass2,
        allPass3,
        stageCount
    };

    float sampleRate = 48000.0f;
    SvfStage stages[stageCount];

    // The last designs, so a settled frequency costs no design per block.
    float designedFrequency = -1.0f;
    float designedRate = -1.0f;
    SvfCoefficients lowPass, highPass, allPass;
    // The last block's ramps: whether any moved, whether the low and high stages weigh only
    // lp and hp; `steady` when they ended on an unchanged design and need no new begin.
    bool gliding = false;
    bool paired = false;
    bool steady = false;
};

// Where the splitter's passes read the input and leave the bands (BandSplitter.cpp).
struct SplitEnds;

// Splits stereo audio into up to five bands whose sum is an all-pass (flat magnitude).
// The caller sets `bandCount` and the crossover frequencies before each process; a
// changed frequency or layout glides the coefficients across the next block, keeping
// every section's states. Audio thread; allocates nothing.
class BandSplitter
{
public:
    static constexpr int maxBlock = 64;

    // Tests and benchmarks: whether the wide build runs four crossovers on eight doubles at a
    // time where the CPU has 512-bit vectors (the default there). Returns the setting in force
    // afterwards. Not while processing runs.
    static bool useEightWide(bool on) noexcept;

    void setSampleRate(float rate) noexcept;
    // Every stage's states 0; the next block takes its designs without gliding.
    void reset() noexcept;

    // Writes bandCount outputs, in active order; the outputs may be the inputs.
    void process(const float* left, const float* right, float* const* outLeft, float* const* outRight,
                 int frames) noexcept;

    int32_t bandCount = 0;
    float crossoverFrequencies[kSplits] = {};
    SplitSection sections[kSplits];

private:
    void processChunk(const float* left, const float* right, float* const* outLeft, float* const* outRight,
                      int offset, int frames) noexcept;
    // The crossover's designs and ramps for the block, and whether it glides or weighs pairs.
    void prepareSection(int crossover, int frames) noexcept;

    // Interleaved (left, right) pairs per band.
    alignas(16) FloatPair work[kBandLanes][maxBlock];
};

} // namespace corvid::modular
