#pragma once

#include "engine/core/dsp/AdsrEnvelope.h"
#include "engine/core/process/TipletDsp.h"
#include "engine/registry/HostContext.h"
#include "products/trancegate/TranceGateModels.h"

#include <cstdint>

namespace corvid::trancegate {

// Opens and closes the audio in time with the song: the host's position, in steps of the
// selected "Resolution", picks a step of the selected pattern; a step that is on opens the
// envelope (a tied step before it lets the note run on), a step that is off closes it, and
// both channels are scaled by 1 − Mix·(1 − envelope). After every sub-block the step the
// next sample plays goes out as "Position". Audio thread: allocates and locks nothing.
class TranceGateDsp : public TipletDsp<TranceGateDspModel>
{
public:
    TranceGateDsp(TranceGateDspModel* model, HostContext context, int index);
    ~TranceGateDsp() override;

    void prepare(float sampleRate) override;
    // The driver's reset, then the gate's own: no step, the envelope closed at 0, "Position" −1.
    void reset() override;
    void process(ProcessContext& ctx) override;
    // The steps go on while the input is silent: the gate must be in time when it returns.
    void processSilence(ProcessContext& ctx) override { process(ctx); }
    // The driver also calls this when a bypass fade reaches the dry side. The gate keeps its
    // step and envelope through a bypass instead, and compares the step it left with the
    // one it plays when processing resumes: only reset and prepare clear them.
    void clearState() override {}

    // A step position folded into [0, length): floored, so that a count-in before the song's
    // start plays the pattern's last steps; a non-finite position counts as 0.
    static double foldPosition(double steps, int32_t length) noexcept;

    float sampleRate = 1.0f;
    int32_t currentStep = -1; // −1: no step yet
    AdsrEnvelope envelope;

private:
    void clearGate() noexcept;
    void publishPosition(int32_t step) noexcept;
};

} // namespace corvid::trancegate
