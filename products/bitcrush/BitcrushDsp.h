#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/Oversampler.h"
#include "engine/core/dsp/StereoMatrix.h"
#include "engine/core/process/TipletDsp.h"
#include "engine/platform/Random.h"
#include "products/bitcrush/BitcrushModels.h"

#include <cstdint>

namespace corvid::bitcrush {

// Lo-fi by resampling and requantising: the signal is oversampled, held at "Rate" with the
// sampling instants placed between oversampled frames (so the reduced rate is exact even
// when it does not divide the host rate), quantised to a continuous number of bits with
// optional dither, and brought back. The oversampler's input filter is the converter's
// anti-aliasing filter and its output filter the reconstruction filter; the two quality
// controls move their edges between 22 kHz and half the reduced rate. Left and right share
// every decision and are handled as one 4-lane vector. Audio thread; allocates and locks
// nothing.
class BitcrushDsp : public TipletDsp<BitcrushDspModel>
{
public:
    static constexpr int maxFrames = 64;
    static constexpr int latencySamples = 3;
    static constexpr double logEdgeTop = 9.998797732340453; // ln 22000

    BitcrushDsp(BitcrushDspModel* model, HostContext context, int index);
    ~BitcrushDsp() override;

    void prepare(float sampleRate) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    // Reads the controls for a sub-block of n frames (n > 0): the hold's increment, the
    // quantiser's resolution and switch, the converter edges and both ramps.
    void setUpBlock(int32_t n) noexcept;
    // Holds and quantises `hostFrames` × `factor` oversampled frames in place with the
    // settings of setUpBlock; `dither[i]` is the offset shared by host frame i's frames.
    void reduce(StereoFrame* frames, int32_t hostFrames, int32_t factor, const float* dither) noexcept;

    float sampleRate = 1.0f;
    Oversampler oversampler{150000.0f, 20000.0, 20000.0, 45.0f};
    Random random{1};
    FloatLanes heldFrame{};
    FloatLanes previousInput{};
    // Oversampled frames until the next sampling instant.
    double phase = 0.0;
    BlockRamp quantizeRamp;
    BlockRamp mixRamp;
    // The next sub-block places the converter edges at once instead of gliding them.
    bool placeEdges = true;

    // The current sub-block's settings (setUpBlock).
    double increment = 1.0;  // reduced rate over oversampled rate
    bool reducing = false;   // the hold is on
    bool quantising = false; // the quantiser is on
    float levels = 32768.0f; // quantiser steps per unit of amplitude
    float ditherLow = 0.5f;
    float ditherHigh = 0.5f;
    double adcEdge = 0.0;
    double dacEdge = 0.0;
};

} // namespace corvid::bitcrush
