#include "engine/core/dsp/Oversampler.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <emmintrin.h>

// Four-double vectors pass only between always-inlined helpers inside this file, so the
// calling convention the baseline build would give them never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace corvid {

namespace {

constexpr double kCutoffTolerance = 0.001;
constexpr double kGlidePerSample = 0.00025;

// One step of a logarithmic glide; lands exactly on the target once it is
// within reach, so that a finished glide stops redesigning the filters.
double glideTowards(double current, double target, double limit)
{
    const double from = std::log(std::max(current, 1.0));
    const double to = std::log(std::max(target, 1.0));
    if (std::fabs(to - from) <= limit)
        return target;
    return std::exp(from + std::clamp(to - from, -limit, limit));
}

} // namespace

Oversampler::Oversampler(float targetRate, double upCutoff, double downCutoff, float attenuation)
    : targetRate(targetRate), upCutoff(upCutoff), downCutoff(downCutoff), attenuation(attenuation)
{
}

void Oversampler::setSampleRate(float rate) noexcept
{
    if (!std::isfinite(rate) || rate <= 0.f)
        return;
    if (std::fabs(sampleRate - rate) > 0.001f) {
        sampleRate = rate;
        const float wanted = std::ceil(targetRate / rate);
        factor = wanted >= float(kMaxFactor) ? kMaxFactor : wanted > 1.f ? int32_t(wanted) : 1;
        upDirty = downDirty = true;
    } else if (!upDirty && !downDirty) {
        return;
    }
    design();
}

void Oversampler::setCutoffs(double up, double down) noexcept
{
    if (std::fabs(upCutoff - up) > kCutoffTolerance) {
        upCutoff = up;
        upDirty = true;
    }
    if (std::fabs(downCutoff - down) > kCutoffTolerance) {
        downCutoff = down;
        downDirty = true;
    }
    design();
}

void Oversampler::glideCutoffs(int32_t n, double up, double down) noexcept
{
    const double limit = kGlidePerSample * factor * std::max(n, 0);
    if (std::fabs(upCutoff - up) > kCutoffTolerance) {
        upCutoff = glideTowards(upCutoff, up, limit);
        upDirty = true;
    }
    if (std::fabs(downCutoff - down) > kCutoffTolerance) {
        downCutoff = glideTowards(downCutoff, down, limit);
        downDirty = true;
    }
    design();
}

void Oversampler::reset() noexcept
{
    std::fill(std::begin(upState), std::end(upState), SectionState{});
    std::fill(std::begin(downState), std::end(downState), SectionState{});
    upDirty = downDirty = true;
    design();
}

void Oversampler::designSide(BiquadCoefficients* sections, double cutoff) noexcept
{
    const double edge = std::min(0.55 * sampleRate, std::max(cutoff, 1.0));
    designInverseChebyshevLowPass(kSectionCount, sections, sampleRate * float(factor), float(edge), attenuation);
}

// Only the sides whose edge or rate changed: a design costs microseconds.
void Oversampler::design() noexcept
{
    if (!upDirty && !downDirty)
        return;
    if (upDirty)
        designSide(upSections, upCutoff);
    if (downDirty)
        designSide(downSections, downCutoff);
    upDirty = downDirty = false;
    ++designCount;
}

namespace oversampling {

using SectionPair = double __attribute__((vector_size(16)));
using SectionQuad = double __attribute__((vector_size(32)));
using RoundedPair = float __attribute__((vector_size(8)));
using RoundedQuad = float __attribute__((vector_size(16)));

constexpr int kSections = Oversampler::kSectionCount;
// Section s works on frame t − kSkew·s at step t: it takes what the section before it wrote
// kSkew steps earlier, long enough for that result to be ready, so the sections' recursions
// overlap and each step waits only on one section's own last output.
constexpr int kSkew = 3;
constexpr int kSpan = kSkew * (kSections - 1);
// The wide vectors hold sections {0, 1}, {2, 3} and {4, 4 again}.
constexpr int kQuads = (kSections + 1) / 2;

// One frame through one section, both channels at once; the output is rounded to float.
template <typename State>
CORVID_KERNEL void sectionStep(const BiquadCoefficients& c, State& h, StereoFrame& frame) noexcept
{
    const SectionPair x{frame.left, frame.right};
    const SectionPair y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
    h.x2 = h.x1, h.x1 = x, h.y2 = h.y1, h.y1 = y;
    const RoundedPair rounded = __builtin_convertvector(y, RoundedPair);
    frame = StereoFrame{rounded[0], rounded[1]};
}

// One frame through every section in turn: for runs too short to fill the wavefront.
template <typename State>
CORVID_KERNEL void framesInTurn(const BiquadCoefficients* c, State* state, StereoFrame* frames, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        for (int s = 0; s < kSections; ++s)
            sectionStep(c[s], state[s], frames[i]);
}

CORVID_KERNEL SectionQuad joinPairs(SectionPair a, SectionPair b) noexcept
{
    return __builtin_shufflevector(a, b, 0, 1, 2, 3);
}
CORVID_KERNEL SectionPair lowPair(SectionQuad q) noexcept { return __builtin_shufflevector(q, q, 0, 1); }
CORVID_KERNEL SectionPair highPair(SectionQuad q) noexcept { return __builtin_shufflevector(q, q, 2, 3); }

// One frame widened to double with one conversion straight from memory (left to themselves,
// compilers split it into a conversion per sample).
CORVID_KERNEL SectionPair widenFrame(const StereoFrame* f) noexcept
{
    return SectionPair(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)))));
}

CORVID_KERNEL SectionQuad loadTwoFrames(const StereoFrame* a, const StereoFrame* b) noexcept
{
    return joinPairs(widenFrame(a), widenFrame(b));
}

// The same operations in the same order per lane as sectionStep, so every frame gets the
// bits of a section-after-section pass rounded to float between sections.
template <typename State>
CORVID_KERNEL void wavefrontBody(const BiquadCoefficients* c, State* state, StereoFrame* f, int n) noexcept
{
    if (n <= kSpan) {
        framesInTurn(c, state, f, n);
        return;
    }
    // Filling: section s starts at step kSkew·s.
    for (int t = 0; t < kSpan; ++t)
        for (int s = 0; s <= t / kSkew; ++s)
            sectionStep(c[s], state[s], f[t - kSkew * s]);

    SectionQuad b0[kQuads], b1[kQuads], b2[kQuads], a1[kQuads], a2[kQuads];
    SectionQuad x1[kQuads], x2[kQuads], y1[kQuads], y2[kQuads];
    for (int v = 0; v < kQuads; ++v) {
        const int s0 = 2 * v;
        const int s1 = std::min(s0 + 1, kSections - 1);
        const BiquadCoefficients& p = c[s0];
        const BiquadCoefficients& q = c[s1];
        b0[v] = SectionQuad{p.b0, p.b0, q.b0, q.b0};
        b1[v] = SectionQuad{p.b1, p.b1, q.b1, q.b1};
        b2[v] = SectionQuad{p.b2, p.b2, q.b2, q.b2};
        a1[v] = SectionQuad{p.a1, p.a1, q.a1, q.a1};
        a2[v] = SectionQuad{p.a2, p.a2, q.a2, q.a2};
        x1[v] = joinPairs(state[s0].x1, state[s1].x1);
        x2[v] = joinPairs(state[s0].x2, state[s1].x2);
        y1[v] = joinPairs(state[s0].y1, state[s1].y1);
        y2[v] = joinPairs(state[s0].y2, state[s1].y2);
    }
    for (int t = kSpan; t < n; ++t) {
        StereoFrame* at[kQuads * 2];
        for (int s = 0; s < kQuads * 2; ++s)
            at[s] = f + t - kSkew * std::min(s, kSections - 1);
        for (int v = 0; v < kQuads; ++v) {
            const SectionQuad x = loadTwoFrames(at[2 * v], at[2 * v + 1]);
            const SectionQuad y = b0[v] * x + b1[v] * x1[v] + b2[v] * x2[v] - a1[v] * y1[v] - a2[v] * y2[v];
            x2[v] = x1[v], x1[v] = x, y2[v] = y1[v], y1[v] = y;
            const RoundedQuad rounded = __builtin_convertvector(y, RoundedQuad);
            std::memcpy(at[2 * v + 1], reinterpret_cast<const char*>(&rounded) + sizeof(StereoFrame),
                        sizeof(StereoFrame));
            std::memcpy(at[2 * v], &rounded, sizeof(StereoFrame));
        }
    }
    for (int v = 0; v < kQuads; ++v) {
        const int s0 = 2 * v;
        state[s0].x1 = lowPair(x1[v]), state[s0].x2 = lowPair(x2[v]);
        state[s0].y1 = lowPair(y1[v]), state[s0].y2 = lowPair(y2[v]);
        if (s0 + 1 < kSections) {
            state[s0 + 1].x1 = highPair(x1[v]), state[s0 + 1].x2 = highPair(x2[v]);
            state[s0 + 1].y1 = highPair(y1[v]), state[s0 + 1].y2 = highPair(y2[v]);
        }
    }

    // Draining: section s finishes at step n − 1 + kSkew·s.
    for (int t = n; t < n + kSpan; ++t)
        for (int s = (t - n) / kSkew + 1; s < kSections; ++s)
            sectionStep(c[s], state[s], f[t - kSkew * s]);
}

} // namespace oversampling

void Oversampler::filterBaseline(const BiquadCoefficients* sections, SectionState* state, StereoFrame* frames,
                                 int n) noexcept
{
    oversampling::wavefrontBody(sections, state, frames, n);
}

CORVID_TARGET_FMA void Oversampler::filterFma(const BiquadCoefficients* sections, SectionState* state,
                                              StereoFrame* frames, int n) noexcept
{
    oversampling::wavefrontBody(sections, state, frames, n);
}

void Oversampler::filter(const BiquadCoefficients* sections, SectionState* state, StereoFrame* frames, int n) noexcept
{
    dsp::pick(filterBaseline, filterFma)(sections, state, frames, n);
}

void Oversampler::upsample(StereoFrame* out, const StereoFrame* in, int count) noexcept
{
    if (count <= 0)
        return;
    // Backwards, so that out may share its array with in.
    for (int i = count - 1; i >= 0; --i) {
        const StereoFrame frame = in[i];
        for (int k = factor - 1; k >= 0; --k)
            out[i * factor + k] = frame;
    }
    filter(upSections, upState, out, count * factor);
}

void Oversampler::downsample(StereoFrame* out, StereoFrame* work, int count) noexcept
{
    if (count <= 0)
        return;
    filter(downSections, downState, work, count * factor);
    for (int i = 0; i < count; ++i)
        out[i] = work[i * factor];
}

} // namespace corvid

#pragma GCC diagnostic pop
