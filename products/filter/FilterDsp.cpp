#include "products/filter/FilterDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>

namespace corvid::filter {

FilterDsp::FilterDsp(FilterDspModel* model, HostContext, int index) : TipletDsp<FilterDspModel>(model, index) {}

FilterDsp::~FilterDsp() = default;

void FilterDsp::prepare(float rate)
{
    sampleRate = rate;
    TipletDsp::reset(); // ends with clearState
}

int FilterDsp::getTailLength(double) { return latency + 64; }

void FilterDsp::clearState()
{
    active = 0;
    crossfading = false;
    elapsed = 0.0f;
    mix = {};
    banks[0].reset();
    banks[1].reset();
}

// Two processors of one instance share the stream, which takes one writer: only the first
// writes, and only while a panel reads.
bool FilterDsp::publishing(const ProcessContext& ctx) const noexcept
{
    return ctx.publishOutputs && index == 0 && productModel->analysisStream &&
           productModel->panelAttached && productModel->panelAttached->load(std::memory_order_relaxed);
}

void FilterDsp::publish(const FloatLanes* frames, int n) noexcept
{
    float mono[blockFrames];
    for (int i = 0; i < n; ++i)
        mono[i] = (frames[i][0] + frames[i][1]) * 0.5f;
    productModel->analysisStream->write(mono, n);
}

// Asleep the filter keeps its state; the spectrum sees silence.
void FilterDsp::processSilence(ProcessContext& ctx)
{
    const int n = std::min(ctx.frames, blockFrames);
    if (n <= 0 || !publishing(ctx))
        return;
    const FloatLanes zeros[blockFrames] = {};
    publish(zeros, n);
}

void FilterDsp::process(ProcessContext& ctx)
{
    const int n = std::min(ctx.frames, blockFrames);
    if (n <= 0)
        return;
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    // A NaN or infinite sample would stay in every section's state: it enters as silence.
    for (int i = 0; i < n; ++i)
        work[i] = FloatLanes{finiteOrZero(left[i]), finiteOrZero(right[i]), 0.0f, 0.0f};

    const FilterDspModel& m = *productModel;
    const int32_t type = fromRawData<int32_t>(m.type.raw);
    const int32_t order = 2 * fromRawData<int32_t>(m.slope.raw);
    bool design = true;
    if (banks[active].needsCrossfade(type, order)) {
        if (crossfading) {
            design = false; // the change waits until the running crossfade ends
        } else {
            active ^= 1;
            crossfading = true;
            elapsed = 0.0f;
            mix = {};
            mix.first = false;
        }
    }
    if (design)
        banks[active].design(type, order, fromRawData<float>(m.cutoff.raw), fromRawData<float>(m.q.raw),
                             fromRawData<float>(m.gain.raw), sampleRate);

    if (!crossfading) {
        banks[active].process(work, n);
    } else {
        elapsed += static_cast<float>(n) / sampleRate;
        std::copy(work, work + n, copy);
        banks[active].process(copy, n);
        banks[active ^ 1].process(work, n);
        mix.begin(std::clamp(10.0f * elapsed, 0.0f, 1.0f), n);
        for (int i = 0; i < n; ++i)
            work[i] = work[i] + (copy[i] - work[i]) * mix.next();
        if (10.0f * elapsed > 1.0f) {
            crossfading = false;
            banks[active ^ 1].reset();
        }
    }

    for (int i = 0; i < n; ++i) {
        left[i] = work[i][0];
        right[i] = work[i][1];
    }
    if (publishing(ctx))
        publish(work, n);
}

} // namespace corvid::filter
