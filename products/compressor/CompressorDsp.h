#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/Followers.h"
#include "engine/core/process/TipletDsp.h"
#include "products/compressor/CompressorModels.h"

namespace corvid::compressor {

// Detects the level of the main or the key input (RMS, Peak or Fast), turns it into a
// hard-knee gain from Threshold and Ratio (limiting at the top of the Ratio range), smooths
// that gain with the attack and release half-lives and applies it with the make-up gain to
// the main signal. Audio thread; allocates and locks nothing.
class CompressorDsp : public TipletDsp<CompressorDspModel>
{
public:
    static constexpr float rmsTime = 0.05f;
    static constexpr float rmsReset = 0.005f;
    static constexpr float meanSquareFloor = 0x1p-20f;
    static constexpr float detectorFloor = 0.01f;
    static constexpr float peakRiseTime = 0.002f;
    static constexpr float fallTime = 0.05f;
    static constexpr float awakeGain = 0.9999f; // below it a release is still under way

    CompressorDsp(CompressorDspModel* model, HostContext context, int index);
    ~CompressorDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void updateParameters(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void processSilence(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;
    bool isInputSilent(ProcessContext& ctx) override;

    float sampleRate = 1.0f;
    float rmsCoefficient = 0.0f;
    float rmsLevel = rmsReset;
    HalfLifeFollower peakDetector{peakRiseTime, fallTime, detectorFloor};
    PeakHoldMeter peakMeter{fallTime, detectorFloor};
    float gain = 1.0f;
    BlockRamp makeupRamp;

private:
    void publishMeters(float level) noexcept;
};

} // namespace corvid::compressor
