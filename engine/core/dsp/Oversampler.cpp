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

// The signal is rounded to float between sections. Each section's recursion waits only on its
// own last output, so over a run of frames the sections' work overlaps.
inline StereoFrame Oversampler::step(const BiquadCoefficients* sections, SectionState* state, StereoFrame frame) noexcept
{
    Pair x{frame.left, frame.right};
    FloatPair rounded{frame.left, frame.right};
    for (int s = 0; s < kSectionCount; ++s) {
        const BiquadCoefficients& c = sections[s];
        SectionState& h = state[s];
        const Pair y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
        h.x2 = h.x1, h.x1 = x, h.y2 = h.y1, h.y1 = y;
        rounded = __builtin_convertvector(y, FloatPair);
        x = __builtin_convertvector(rounded, Pair);
    }
    return StereoFrame{rounded[0], rounded[1]};
}

void Oversampler::filter(const BiquadCoefficients* sections, SectionState* state, StereoFrame* frames, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        frames[i] = step(sections, state, frames[i]);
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
