#include "products/filter/FilterDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cfloat>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvid::filter {

namespace {

// The channels into frames {left, right, 0, 0}, NaN and ±Inf as 0 (as finiteOrZero), four
// frames at a time.
void toFrames(const float* left, const float* right, FloatLanes* frames, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(FLT_MAX);
    const __m128 zero = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        __m128 l = _mm_loadu_ps(left + i);
        __m128 r = _mm_loadu_ps(right + i);
        // A NaN fails the compare, so it is masked to 0 like an infinity.
        l = _mm_and_ps(l, _mm_cmple_ps(_mm_and_ps(l, magnitude), largest));
        r = _mm_and_ps(r, _mm_cmple_ps(_mm_and_ps(r, magnitude), largest));
        const __m128 low = _mm_unpacklo_ps(l, r);  // l0 r0 l1 r1
        const __m128 high = _mm_unpackhi_ps(l, r); // l2 r2 l3 r3
        _mm_store_ps(reinterpret_cast<float*>(frames + i), _mm_movelh_ps(low, zero));
        _mm_store_ps(reinterpret_cast<float*>(frames + i + 1), _mm_movehl_ps(zero, low));
        _mm_store_ps(reinterpret_cast<float*>(frames + i + 2), _mm_movelh_ps(high, zero));
        _mm_store_ps(reinterpret_cast<float*>(frames + i + 3), _mm_movehl_ps(zero, high));
    }
#endif
    for (; i < n; ++i)
        frames[i] = FloatLanes{finiteOrZero(left[i]), finiteOrZero(right[i]), 0.0f, 0.0f};
}

void fromFrames(const FloatLanes* frames, float* left, float* right, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128 f0 = _mm_load_ps(reinterpret_cast<const float*>(frames + i));
        const __m128 f1 = _mm_load_ps(reinterpret_cast<const float*>(frames + i + 1));
        const __m128 f2 = _mm_load_ps(reinterpret_cast<const float*>(frames + i + 2));
        const __m128 f3 = _mm_load_ps(reinterpret_cast<const float*>(frames + i + 3));
        const __m128 a = _mm_unpacklo_ps(f0, f1); // l0 l1 r0 r1
        const __m128 b = _mm_unpacklo_ps(f2, f3); // l2 l3 r2 r3
        _mm_storeu_ps(left + i, _mm_movelh_ps(a, b));
        _mm_storeu_ps(right + i, _mm_movehl_ps(b, a));
    }
#endif
    for (; i < n; ++i) {
        left[i] = frames[i][0];
        right[i] = frames[i][1];
    }
}

} // namespace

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
    designHolds = false;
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

void FilterDsp::redesign(const std::array<ParameterRawData, 5>& raw) noexcept
{
    const int32_t type = fromRawData<int32_t>(raw[0]);
    const int32_t order = 2 * fromRawData<int32_t>(raw[1]);
    designHolds = false;
    if (banks[active].needsCrossfade(type, order)) {
        if (crossfading)
            return; // the change waits until the running crossfade ends
        active ^= 1;
        crossfading = true;
        elapsed = 0.0f;
        mix = {};
        mix.first = false;
    }
    banks[active].design(type, order, fromRawData<float>(raw[2]), fromRawData<float>(raw[3]),
                         fromRawData<float>(raw[4]), sampleRate);
    designedRaw = raw;
    designHolds = banks[active].sectionCount() > 0;
}

void FilterDsp::process(ProcessContext& ctx)
{
    const int n = std::min(ctx.frames, blockFrames);
    if (n <= 0)
        return;
    float* left = ctx.main.left;
    float* right = ctx.main.right;

    const FilterDspModel& m = *productModel;
    const std::array<ParameterRawData, 5> raw{m.type.raw, m.slope.raw, m.cutoff.raw, m.q.raw, m.gain.raw};
    if (!designHolds || raw != designedRaw)
        redesign(raw);

    // One held section and no one reading the output: filtered in the channels themselves.
    if (!crossfading && !publishing(ctx) && banks[active].processChannels(left, right, n))
        return;
    // A NaN or infinite sample would stay in every section's state: it enters as silence.
    toFrames(left, right, work, n);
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

    fromFrames(work, left, right, n);
    if (publishing(ctx))
        publish(work, n);
}

} // namespace corvid::filter
