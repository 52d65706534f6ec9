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
    // Section by section over the whole block; the signal is rounded to float
    // between sections.
    for (int s = 0; s < kSectionCount; ++s) {
        const BiquadCoefficients& c = sections[s];
        SectionState& h = state[s];
        for (int ch = 0; ch < 2; ++ch) {
            float StereoFrame::*const channel = ch == 0 ? &StereoFrame::left : &StereoFrame::right;
            double x1 = h.x1[ch], x2 = h.x2[ch], y1 = h.y1[ch], y2 = h.y2[ch];
            for (int i = 0; i < n; ++i) {
                float& slot = frames[i].*channel;
                const double x = slot;
                const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
                x2 = x1, x1 = x, y2 = y1, y1 = y;
                slot = float(y);
            }
            h.x1[ch] = x1, h.x2[ch] = x2, h.y1[ch] = y1, h.y2[ch] = y2;
        }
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
