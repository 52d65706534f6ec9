#include "engine/core/dsp/Oversampler.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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
        dirty = true;
    } else if (!dirty) {
        return;
    }
    design();
}

void Oversampler::setCutoffs(double up, double down) noexcept
{
    if (std::fabs(upCutoff - up) > kCutoffTolerance) {
        upCutoff = up;
        dirty = true;
    }
    if (std::fabs(downCutoff - down) > kCutoffTolerance) {
        downCutoff = down;
        dirty = true;
    }
    if (dirty)
        design();
}

void Oversampler::glideCutoffs(int32_t n, double up, double down) noexcept
{
    const double limit = kGlidePerSample * factor * std::max(n, 0);
    if (std::fabs(upCutoff - up) > kCutoffTolerance) {
        upCutoff = glideTowards(upCutoff, up, limit);
        dirty = true;
    }
    if (std::fabs(downCutoff - down) > kCutoffTolerance) {
        downCutoff = glideTowards(downCutoff, down, limit);
        dirty = true;
    }
    if (dirty)
        design();
}

void Oversampler::reset() noexcept
{
    std::fill(std::begin(upState), std::end(upState), SectionState{});
    std::fill(std::begin(downState), std::end(downState), SectionState{});
    dirty = true;
    design();
}

void Oversampler::designSide(BiquadCoefficients* sections, double cutoff) noexcept
{
    const double edge = std::min(0.55 * sampleRate, std::max(cutoff, 1.0));
    designInverseChebyshevLowPass(kSectionCount, sections, sampleRate * float(factor), float(edge), attenuation);
}

void Oversampler::design() noexcept
{
    designSide(upSections, upCutoff);
    designSide(downSections, downCutoff);
    dirty = false;
}

void Oversampler::filter(const BiquadCoefficients* sections, SectionState* state, StereoFrame* frames, int n) noexcept
{
    // Sample by sample through all sections, left and right side by side in one vector:
    // each section's recurrence is the only chain, so the sections of neighbouring samples
    // overlap in the processor. Every lane computes exactly what a section-by-section pass
    // would (the same operations in the same order); the signal is rounded to float between
    // sections.
    using Pair = double __attribute__((vector_size(16)));
    using FloatPair = float __attribute__((vector_size(8)));
    Pair b0[kSectionCount], b1[kSectionCount], b2[kSectionCount], a1[kSectionCount], a2[kSectionCount];
    Pair x1[kSectionCount], x2[kSectionCount], y1[kSectionCount], y2[kSectionCount];
    for (int s = 0; s < kSectionCount; ++s) {
        const BiquadCoefficients& c = sections[s];
        b0[s] = Pair{c.b0, c.b0};
        b1[s] = Pair{c.b1, c.b1};
        b2[s] = Pair{c.b2, c.b2};
        a1[s] = Pair{c.a1, c.a1};
        a2[s] = Pair{c.a2, c.a2};
        const SectionState& h = state[s];
        x1[s] = Pair{h.x1[0], h.x1[1]};
        x2[s] = Pair{h.x2[0], h.x2[1]};
        y1[s] = Pair{h.y1[0], h.y1[1]};
        y2[s] = Pair{h.y2[0], h.y2[1]};
    }
    for (int i = 0; i < n; ++i) {
        FloatPair v{frames[i].left, frames[i].right};
        for (int s = 0; s < kSectionCount; ++s) {
            const Pair x = __builtin_convertvector(v, Pair);
            const Pair y = b0[s] * x + b1[s] * x1[s] + b2[s] * x2[s] - a1[s] * y1[s] - a2[s] * y2[s];
            x2[s] = x1[s];
            x1[s] = x;
            y2[s] = y1[s];
            y1[s] = y;
            v = __builtin_convertvector(y, FloatPair);
        }
        frames[i] = StereoFrame{v[0], v[1]};
    }
    for (int s = 0; s < kSectionCount; ++s) {
        SectionState& h = state[s];
        h.x1[0] = x1[s][0], h.x1[1] = x1[s][1];
        h.x2[0] = x2[s][0], h.x2[1] = x2[s][1];
        h.y1[0] = y1[s][0], h.y1[1] = y1[s][1];
        h.y2[0] = y2[s][0], h.y2[1] = y2[s][1];
    }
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
