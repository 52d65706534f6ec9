#pragma once

#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/HalfBandResampler.h"
#include "engine/core/process/TipletDsp.h"
#include "products/ringmod/RingModGenerator.h"
#include "products/ringmod/RingModModels.h"

#include <cstdint>

namespace corvid::ringmod {

// The ring modulator: the input, raised to twice the host rate by the half-band pair, times
// the gain the generator shapes from the chosen modulator (the internal sine or noise at the
// raised rate, or the input or the key input raised by a second up step, so they stay
// aligned), brought down again and through a 15 Hz high-pass that takes out the DC a bias or
// a rectified modulator leaves. Latency 7 samples at every rate. Audio thread: allocates and
// locks nothing.
class RingModDsp : public TipletDsp<RingModDspModel>
{
public:
    static constexpr int latencySamples = HalfBandResampler::kLatency;
    static constexpr int maxFrames = RingModPlanes::capacity;
    // Matches no source: the next block starts from cleared state.
    static constexpr int32_t noSource = -100000;

    RingModDsp(RingModDspModel* model, HostContext context, int index);
    ~RingModDsp() override;

    void prepare(float sampleRate) override;
    void updateParameters(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    bool isInputSilent(ProcessContext& ctx) override;

    float sampleRate = 1.0f;
    int32_t lastSource = noSource;
    RingModGenerator generator;
    // The half-band pair's histories, per channel, oldest first: the input's and the key
    // input's last frames for their up steps, and the products at twice the rate the down
    // step still reads.
    static constexpr int upHistory = 7;
    static constexpr int downEvenHistory = 3;
    static constexpr int downOddHistory = 7;
    float inputHistory[2][upHistory] = {};
    float keyHistory[2][upHistory] = {};
    float evenHistory[2][downEvenHistory] = {};
    float oddHistory[2][downOddHistory] = {};
    BiquadCoefficients highPass;
    double highPassState[2][2] = {}; // per channel: w1, w2

private:
    void processPiece(float* left, float* right, const StereoBuffer& key, int n, int32_t source) noexcept;

    alignas(16) RingModFrame frames[2 * maxFrames] = {};
    RingModPlanes inputPlanes;
    RingModPlanes modulatorPlanes;
    // Per channel: a piece's input (and key) behind its up step's history; the input at twice
    // the rate times the gain; the high-pass's input.
    alignas(32) float inputRows[2][upHistory + maxFrames + RingModPlanes::spare] = {};
    alignas(32) float keyRows[2][upHistory + maxFrames + RingModPlanes::spare] = {};
    alignas(32) float evenProducts[2][downEvenHistory + maxFrames + RingModPlanes::spare] = {};
    alignas(32) float oddProducts[2][downOddHistory + maxFrames + RingModPlanes::spare] = {};
    alignas(32) float downRows[2][maxFrames + RingModPlanes::spare] = {};
};

} // namespace corvid::ringmod
