#pragma once

#include "engine/core/ParameterRawData.h"
#include "engine/core/dsp/LatencyDelay.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/process/Dsp.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace corvid {

// The fade between the processed signal and the dry one, ramped linearly across a sub-block.
struct DryWetMix
{
    // Mixes n frames of `main` towards the dry channels by `amount` (0 processed, 1 dry).
    void apply(StereoBuffer& main, const float* dryLeft, const float* dryRight, int n, float amount) noexcept;
    // Whether apply with this amount would only copy the dry channels over `main` (no ramp,
    // all dry); then hold leaves the ramp as that apply would, for a caller that has put the
    // dry channels in `main` itself.
    bool copiesDry(float amount) const noexcept;
    void hold(float amount) noexcept;

    float counter = 0.0f;
    float step = 0.0f;
    float start = 0.5f;
    float target = 0.5f;
    float current = 0.5f;
    bool first = false;
};

namespace detail {
inline constexpr float fadeEpsilon = 9.5367431640625e-7f; // 2^−20
inline constexpr float fadeTop = 1.0f - fadeEpsilon;
inline constexpr int32_t silentForever = 2147483647;

// The instance is on: not bypassed by the host, "Enabled", and not holding a newer version's state.
// `defaults` is the model's defaults part, null without a model.
inline bool isInstanceOn(const DefaultsDspModel* defaults, bool hostBypass) noexcept
{
    if (hostBypass)
        return false;
    if (!defaults)
        return true;
    return fromRawData<int32_t>(defaults->enabled.raw) != 0 && fromRawData<int32_t>(defaults->heldState.raw) == 0;
}
} // namespace detail

// The base of every product's processor. run() is the block driver shared by all products:
// MIDI dispatch, parameter update, bypass fade against a latency-compensated dry path,
// sleep on silence and the call of the product's process/processSilence. Audio thread only;
// allocates nothing, throws nothing of its own. Sub-blocks never exceed 64 frames.
template <typename Model>
class TipletDsp : public Dsp
{
public:
    TipletDsp(DspModel* model, int index)
        : Dsp(model), productModel(static_cast<Model*>(model)), index(index)
    {
        static_assert(std::is_base_of_v<DspModel, Model>, "a processor's model is a DspModel");
    }

    void reset() override
    {
        firstBlock = true;
        sleeping = false;
        silentSamples = detail::silentForever;
        for (LatencyDelay& line : dryDelay)
            line.written = 0;
        mix.first = true;
        clearState();
    }

    void run(ProcessContext& ctx) override;

    int getLatency() override { return latency; }
    bool isSleeping() override { return sleeping; }

    virtual void updateParameters(ProcessContext& ctx) { productModel->applyModulations(ctx, nullptr); }
    // Asleep on silent input: meters and state move on; the main channels must stay as they came.
    virtual void processSilence(ProcessContext&) {}
    virtual void process(ProcessContext&) {}
    virtual void clearState() = 0;
    virtual void onSleep() {}
    virtual void onWake() {}
    virtual bool isInputSilent(ProcessContext& ctx) { return ctx.main.silent; }

    // Products call this from prepare, clearState or process when their latency changes.
    void setLatency(int samples) noexcept
    {
        if (samples == latency)
            return;
        latency = samples;
        for (LatencyDelay& line : dryDelay)
            line.setDelay(samples);
    }

    bool firstBlock = true;
    LatencyDelay dryDelay[2];
    int32_t latency = 0;
    int32_t silentSamples = 0;
    bool sleeping = false;
    Model* productModel;
    int32_t index;
    DryWetMix mix;
    float bypassAmount = 0.0f;

private:
    void processWithSleep(ProcessContext& ctx, int n)
    {
        // A loud input on an awake processor, the usual sub-block, costs no further call.
        const bool silent = isInputSilent(ctx);
        if (!silent && !sleeping) {
            silentSamples = 0;
            process(ctx);
        } else {
            processWithSleepOrSilence(ctx, n, silent);
        }
    }
    void processWithSleepOrSilence(ProcessContext& ctx, int n, bool silent);
    void runProcessed(ProcessContext& ctx, int n);
    __attribute__((noinline)) void runBypassStep(ProcessContext& ctx, int n, bool on);
    __attribute__((noinline)) void runFading(ProcessContext& ctx, int n);

    DefaultsDspModel* defaultsModel = nullptr;
};

template <typename Model>
void TipletDsp<Model>::run(ProcessContext& ctx)
{
    using detail::fadeEpsilon;
    // The local dry buffers hold one sub-block; the front end never sends more.
    const int n = std::clamp<int>(ctx.frames, 0, LatencyDelay::maxBlock);

    if (ctx.eventCount > 0)
        handleEvents(ctx.events, ctx.eventCount, &ctx.transport);
    updateParameters(ctx);

    // The defaults part lives as long as the model: asked for once.
    if (!defaultsModel && model)
        defaultsModel = &model->getDefaults();
    const bool on = detail::isInstanceOn(defaultsModel, ctx.hostBypass);
    if (on && !firstBlock && bypassAmount == 0.0f && mix.current < fadeEpsilon) {
        // Fully processed and staying so, the usual sub-block: where the steps of runBypassStep
        // lead for it, without them.
        runProcessed(ctx, n);
        // Asleep now, it slept through the sub-block (processSilence ran). On silent input the
        // channels are that input still (processSilence leaves them), so the check below
        // would find them silent and change nothing.
        if (sleeping && ctx.main.silent) [[unlikely]]
            return;
    } else {
        runBypassStep(ctx, n, on);
    }

    if (ctx.main.checkOutputSilence(n)) {
        if (!on)
            sleeping = true;
    } else {
        silentSamples = 0;
    }
}

// The bypass fade's step for one sub-block and the processing that goes with it.
template <typename Model>
void TipletDsp<Model>::runBypassStep(ProcessContext& ctx, int n, bool on)
{
    using detail::fadeEpsilon;
    using detail::fadeTop;
    float startAmount = bypassAmount;
    if (firstBlock) {
        firstBlock = false;
        startAmount = on ? 0.0f : 1.0f;
    }
    if (on && startAmount == 0.0f) {
        bypassAmount = 0.0f; // fully processed and staying so: what the clamp below gives
    } else {
        const double moved = static_cast<double>(n) * 0.001; // a full fade takes 1000 samples
        bypassAmount = static_cast<float>(std::clamp(on ? startAmount - moved : startAmount + moved, 0.0, 1.0));
    }

    // Read one pointer at a time: the front end has just stored them one at a time, and a
    // wider load of both would wait for those stores to complete.
    const auto channel = [&ctx](int c) { return c == 0 ? ctx.main.left : ctx.main.right; };
    if (bypassAmount > fadeTop && mix.current > fadeTop) {
        for (int c = 0; c < 2; ++c)
            if (dryDelay[c].delay > 0)
                dryDelay[c].writeAndRead(channel(c), channel(c), n);
    } else if (bypassAmount < fadeEpsilon && mix.current < fadeEpsilon) {
        runProcessed(ctx, n);
    } else {
        runFading(ctx, n);
    }
}

// A fully processed sub-block: the dry delay keeps up with the input, the processor runs.
template <typename Model>
inline void TipletDsp<Model>::runProcessed(ProcessContext& ctx, int n)
{
    // Read one pointer at a time (see runBypassStep).
    for (int c = 0; c < 2; ++c)
        if (dryDelay[c].delay > 0)
            dryDelay[c].write(c == 0 ? ctx.main.left : ctx.main.right, n);
    processWithSleep(ctx, n);
}

// Kept apart from run, so that the sub-blocks that do not fade carry no room for the dry copies.
template <typename Model>
void TipletDsp<Model>::runFading(ProcessContext& ctx, int n)
{
    using detail::fadeTop;
    const auto channel = [&ctx](int c) { return c == 0 ? ctx.main.left : ctx.main.right; };
    float dry[2][LatencyDelay::maxBlock];
    for (int c = 0; c < 2; ++c) {
        if (dryDelay[c].delay > 0)
            dryDelay[c].writeAndRead(channel(c), dry[c], n);
        else
            std::copy(channel(c), channel(c) + n, dry[c]);
    }
    processWithSleep(ctx, n);
    mix.apply(ctx.main, dry[0], dry[1], n, bypassAmount);
    if (bypassAmount > fadeTop && mix.current > fadeTop)
        clearState(); // the dry side is reached: switching on again starts clean
}

template <typename Model>
void TipletDsp<Model>::processWithSleepOrSilence(ProcessContext& ctx, int n, bool silent)
{
    if (!silent) {
        silentSamples = 0;
        if (sleeping) {
            onWake();
            sleeping = false;
        }
        process(ctx);
    } else if (sleeping) {
        processSilence(ctx);
    } else {
        const int tail = getTailLength(ctx.transport.beatsPerSecond);
        if (tail >= 0 && silentSamples > tail) {
            sleeping = true;
            onSleep();
            processSilence(ctx);
        } else {
            // Saturates: right after a reset the counter starts at its maximum.
            silentSamples = silentSamples > detail::silentForever - n ? detail::silentForever : silentSamples + n;
            process(ctx);
        }
    }
}

} // namespace corvid
