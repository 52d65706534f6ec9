#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/CatmullRomRing.h"
#include "engine/core/dsp/HalfSampleInterpolator.h"
#include "engine/core/dsp/HilbertPair.h"
#include "engine/core/process/TipletDsp.h"
#include "products/flanger/FlangerModels.h"

#include <cstdint>

namespace corvid::flanger {

// A stereo flanger run at twice the host rate: each input sample becomes two (the input 16
// samples back and the value half a sample newer), each channel passes a delay line swept
// by a sine LFO between "Delay" and "Delay" + "Depth", with feedback, and the output mixes
// the dry and the delayed signal at equal power, from the first of the two internal
// samples. With "Scroll" on, each channel is split into a 90° pair first, both parts are
// delayed, and the delayed and the dry pair turn against each other at the "Motion" rate:
// the endless rising or falling sweep. After every block the processor publishes the
// delay time and the phase the panel draws. The latency is 16 samples at every rate.
// Audio thread: allocates and locks nothing; without lines (no successful prepare) the
// output is the delayed dry signal.
class FlangerDsp : public TipletDsp<FlangerDspModel>
{
public:
    static constexpr float lineSeconds = 0.03f;
    static constexpr int latencySamples = HalfSampleInterpolator::kDelay;
    static constexpr int maxFrames = 64;

    // `allocate` is for tests that make the lines' allocation fail; null takes the heap.
    FlangerDsp(FlangerDspModel* model, HostContext context, int index, CatmullRomRing::Allocate allocate = nullptr);
    ~FlangerDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    float sampleRate = 1.0f;
    // Lines 0 and 1 (left, right) carry the signal in both modes, 2 and 3 the second part
    // of the 90° pair with "Scroll" on.
    CatmullRomRing lines[4];
    HilbertPair hilbert;
    HalfSampleInterpolator upsampler;
    BlockRamp feedbackRamp;
    BlockRamp dryRamp;
    BlockRamp wetRamp;
    BlockRamp depthRamp;
    BlockRamp delayRamp;
    BlockRamp offsetRamp; // the negated "Offset"
    // The two channels' LFO offsets in cycles: −¼·Spread left, +¼·Spread right.
    LinearRamp<FloatLanes, false> spreadRamp;
    // Both in cycles, in [0, 1) between blocks.
    double scrollPhase = 0.0;
    double lfoPhase = 0.0;
    bool scrollWasOn = false;

    // What every piece of one call shares.
    struct Block
    {
        bool scroll = false;
        double lfoStep = 0.0;
        double scrollStep = 0.0;
        float lineRate = 0.0f;
        float lead = 0.0f; // 2/fs: the delay the stages ahead of the lines already give
    };

    // The piece loop's two builds (FlangerDsp.cpp).
    friend struct FlangerKernel;

private:
    void runPiece(float* l, float* r, int first, int count, const Block& block) noexcept;

    // One piece's internal samples (two per frame) and what each internal step reads.
    struct Scratch
    {
        float inLeft[2 * maxFrames];
        float inRight[2 * maxFrames];
        float aLeft[2 * maxFrames];
        float aRight[2 * maxFrames];
        float timeLeft[2 * maxFrames];
        float timeRight[2 * maxFrames];
        float feedback[2 * maxFrames];
        float cosLeft[2 * maxFrames];
        float sinLeft[2 * maxFrames];
        float cosRight[2 * maxFrames];
        float sinRight[2 * maxFrames];
        float delayedLeft[maxFrames];
        float halfLeft[maxFrames];
        float delayedRight[maxFrames];
        float halfRight[maxFrames];
        float dry[maxFrames];
        float wet[maxFrames];
    } scratch{};
};

} // namespace corvid::flanger
