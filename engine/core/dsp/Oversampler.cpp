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

void Oversampler::filter(const BiquadCoefficients* sections, SectionState* state, StereoFrame* frames, int n) noexcept
{
    // Left and right side by side, and the sections staggered: in step i section s filters
    // frame i − 4s in place, which section s − 1 finished four steps before. So the work of
    // one step is five independent recurrences instead of one long chain through all five
    // sections, and they overlap. Each channel sees the same operations in the same order as
    // section by section on its own, rounded to float between sections: the same bits.
    using Pair = double __attribute__((vector_size(16)));
    constexpr int stagger = 4;
    Pair b0[kSectionCount], b1[kSectionCount], b2[kSectionCount], a1[kSectionCount], a2[kSectionCount];
    Pair x1[kSectionCount], x2[kSectionCount], y1[kSectionCount], y2[kSectionCount];
    for (int s = 0; s < kSectionCount; ++s) {
        const BiquadCoefficients& c = sections[s];
        b0[s] = Pair{c.b0, c.b0}, b1[s] = Pair{c.b1, c.b1}, b2[s] = Pair{c.b2, c.b2};
        a1[s] = Pair{c.a1, c.a1}, a2[s] = Pair{c.a2, c.a2};
        const SectionState& h = state[s];
        x1[s] = Pair{h.x1[0], h.x1[1]}, x2[s] = Pair{h.x2[0], h.x2[1]};
        y1[s] = Pair{h.y1[0], h.y1[1]}, y2[s] = Pair{h.y2[0], h.y2[1]};
    }
    const auto step = [&](int s, int j) __attribute__((always_inline)) {
        const Pair x = {frames[j].left, frames[j].right};
        const Pair y = b0[s] * x + b1[s] * x1[s] + b2[s] * x2[s] - a1[s] * y1[s] - a2[s] * y2[s];
        x2[s] = x1[s], x1[s] = x, y2[s] = y1[s], y1[s] = y;
        frames[j] = StereoFrame{float(y[0]), float(y[1])};
    };
    const int steps = n + stagger * (kSectionCount - 1);
    int i = 0;
    // Filling and draining the stagger.
    const auto partial = [&](int to) {
        for (; i < to; ++i)
            for (int s = 0; s < kSectionCount; ++s)
                if (const int j = i - stagger * s; j >= 0 && j < n)
                    step(s, j);
    };
    if (n < 2 * stagger * kSectionCount) {
        // Too short to gain from the stagger (a processor that upsamples frame by frame):
        // frame by frame through all sections.
        for (; i < n; ++i)
            for (int s = 0; s < kSectionCount; ++s)
                step(s, i);
        i = steps;
    }
    partial(std::min(stagger * (kSectionCount - 1), steps));
    for (; i < n; ++i) {
        step(0, i);
        step(1, i - stagger);
        step(2, i - 2 * stagger);
        step(3, i - 3 * stagger);
        step(4, i - 4 * stagger);
    }
    partial(steps);
    for (int s = 0; s < kSectionCount; ++s) {
        SectionState& h = state[s];
        h.x1[0] = x1[s][0], h.x1[1] = x1[s][1], h.x2[0] = x2[s][0], h.x2[1] = x2[s][1];
        h.y1[0] = y1[s][0], h.y1[1] = y1[s][1], h.y2[0] = y2[s][0], h.y2[1] = y2[s][1];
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
