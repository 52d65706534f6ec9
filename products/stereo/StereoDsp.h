#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/process/TipletDsp.h"
#include "products/stereo/StereoModels.h"

namespace corvid::stereo {

// Scales the mid (sum) part by Mid and the side (difference) part by Width, rebuilds left
// and right and pans them with a constant-power law; meters the balance and the channel
// correlation of the rebuilt pair. Audio thread; allocates and locks nothing.
class StereoDsp : public TipletDsp<StereoDspModel>
{
public:
    // The gains of the constant-power law for a pan position p (0 left, 0.5 centre, 1 right):
    // √2·cos and √2·sin of p·π/2, so a centred signal keeps its level.
    struct PanGains
    {
        float cosGain = 1.0f;
        float sinGain = 1.0f;
    };
    static PanGains panGains(float position) noexcept;

    StereoDsp(StereoDspModel* model, HostContext context, int index);
    ~StereoDsp() override;

    void prepare(float sampleRate) override;
    void process(ProcessContext& ctx) override;
    void processSilence(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    BlockRamp widthRamp;
    BlockRamp leftGainRamp;
    BlockRamp rightGainRamp;
    float meanProduct = 0.0f;
    float meanSquareLeft = 0.0f;
    float meanSquareRight = 0.0f;
    float smoothing = 0.0f; // set by prepare
    float sampleRate = 1.0f;

    // What n silent frames multiply the averages by, kept for the last n and smoothing.
    int decayFrames = -1;
    float decaySmoothing = 0.0f;
    float decay = 1.0f;
    // The pan gains of the last position asked for.
    float gainsPosition = -1.0f;
    PanGains cachedGains;

private:
    void publishMeters(PanGains gains) noexcept;
    float decayOver(int n) noexcept;
    PanGains gainsAt(float position) noexcept;
};

} // namespace corvid::stereo
