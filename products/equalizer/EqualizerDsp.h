#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/Followers.h"
#include "engine/core/dsp/StereoKernels.h"
#include "engine/core/dsp/StereoMatrix.h"
#include "engine/core/process/TipletDsp.h"
#include "products/equalizer/EqualizerKernels.h"
#include "products/equalizer/EqualizerModels.h"
#include "products/equalizer/FilterBank.h"

#include <cstdint>

namespace corvid::equalizer {

// The parametric equaliser: optional 2x oversampling, a 100 ms glide between Left/Right and
// Mid/Side, 32 sections in one of two banks (a structural change fades to the other bank over
// 100 ms, continuous changes glide in place), output gain, meters and the views' streams.
// Audio thread; allocates and locks nothing.
class EqualizerDsp : public TipletDsp<EqualizerDspModel>
{
public:
    static constexpr int maxFrames = 64;
    static constexpr int oversampledLatency = HalfBandUpsampler::delay;
    static constexpr float fadeSeconds = 0.1f;
    static constexpr float matrixSeconds = 0.1f;
    static constexpr float meanSquareSeconds = 0.1f;
    static constexpr float peakFallSeconds = 0.05f;
    static constexpr float peakResetValue = 0.01f;

    EqualizerDsp(EqualizerDspModel* model, HostContext context, int index);
    ~EqualizerDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    bool isOversampling() const noexcept { return oversampling; }
    const FilterBank& bank(int i) const noexcept { return banks[i]; }
    int currentBankIndex() const noexcept { return currentBank; }
    bool isSwitching() const noexcept { return switching; }
    float matrixPosition() const noexcept { return msPosition; }
    const HalfLifeFollower& meanSquare(int channel) const noexcept { return meanSquares[channel]; }
    const PeakHoldMeter& peak(int channel) const noexcept { return peaks[channel]; }

private:
    void processPiece(ProcessContext& ctx, int offset, int n) noexcept;
    void updateOversampling() noexcept;
    void applyMatrix(MatrixRamp& ramp, float from, float to, int count, bool forward) noexcept;
    void stepMeters(const float* left, const float* right, int n) noexcept;
    void publishMeters() noexcept;
    bool streaming(const ProcessContext& ctx) const noexcept;
    void pushSidechain(const ProcessContext& ctx, int offset, int n) noexcept;

    FilterBank banks[2];
    HalfLifeFollower meanSquares[2]{{meanSquareSeconds, meanSquareSeconds, 0.0f},
                                    {meanSquareSeconds, meanSquareSeconds, 0.0f}};
    PeakHoldMeter peaks[2]{{peakFallSeconds, peakResetValue}, {peakFallSeconds, peakResetValue}};
    MeanSquareWeights meanSquareForm; // the mean squares' closed form at the prepared rate
    alignas(16) StereoFrame work[2 * maxFrames];
    alignas(16) StereoFrame fresh[2 * maxFrames];
    HalfBandUpsampler upsampler;
    int32_t currentBank = 0;
    // The current bank was built from the model's values as they stood at `valuesChecked`
    // (its DspModel::valuesWritten) and from `rateChecked`.
    bool bankMatches = false;
    uint32_t valuesChecked = 0;
    float rateChecked = 0.0f;
    bool switching = false;
    float crossfadeTime = 0.0f;
    float msPosition = 0.0f;
    float lastShape = 0.0f; // the blend the matrices reached at the end of the last block
    float hostRate = 1.0f;
    bool oversampling = false;
    LinearRamp<float, true, RampTiming::startOfFrame> outputGain;
    LinearRamp<float, true, RampTiming::startOfFrame> crossfade;
    StereoMatrix matrix;
};

} // namespace corvid::equalizer
