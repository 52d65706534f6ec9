#include "products/modular/BandSplitter.h"

#include <algorithm>
#include <cmath>

namespace corvid::modular {

namespace {

constexpr double kButterworthQ = static_cast<double>(0.70710677f);

// A stage's coefficients for the frames of one block, kept in registers. The divisor
// 1 + 2Rg + g² is taken as a reciprocal: once per block while settled, once per frame and
// design while gliding.
struct RunningStage
{
    SvfStage* stage;
    DoublePair s1, s2;
    SvfCoefficients c, increment;
    double damping, scale;

    explicit RunningStage(SvfStage& st) noexcept
        : stage(&st), s1(st.s1), s2(st.s2), c(st.coefficients.current), increment(st.coefficients.increment)
    {
        damping = 2.0 * c.R + c.g;
        scale = 1.0 / (1.0 + c.g * damping);
    }

    // While gliding: the divisor of this frame's coefficients.
    void frame() noexcept
    {
        damping = 2.0 * c.R + c.g;
        scale = 1.0 / (1.0 + c.g * damping);
    }
    // A stage of the same design glides in step with `leader`, so it shares its divisor.
    void follow(const RunningStage& leader) noexcept
    {
        damping = leader.damping;
        scale = leader.scale;
    }

    template <bool Glide> DoublePair step(DoublePair x) noexcept
    {
        const DoublePair hp = (x - damping * s1 - s2) * scale;
        const DoublePair bp = s1 + c.g * hp;
        const DoublePair lp = s2 + c.g * bp;
        s1 = s1 + (2.0 * c.g) * hp;
        s2 = s2 + (2.0 * c.g) * bp;
        const DoublePair y = c.cHP * hp + c.cBP * bp + c.cLP * lp;
        if constexpr (Glide) {
            c.g += increment.g;
            c.R += increment.R;
            c.cHP += increment.cHP;
            c.cBP += increment.cBP;
            c.cLP += increment.cLP;
        }
        return y;
    }

    // Stores the states; a state left non-finite by a bad sample starts over from 0.
    void finish() noexcept
    {
        const bool finite = std::isfinite(s1[0]) && std::isfinite(s1[1]) && std::isfinite(s2[0]) &&
                            std::isfinite(s2[1]);
        stage->s1 = finite ? s1 : DoublePair{};
        stage->s2 = finite ? s2 : DoublePair{};
        stage->coefficients.end();
    }
};

inline DoublePair widen(FloatPair f) noexcept
{
    return __builtin_convertvector(f, DoublePair);
}

inline FloatPair narrow(DoublePair v) noexcept
{
    return __builtin_convertvector(v, FloatPair);
}

// Each stage stores its result as a float pair, so the next one reads it rounded.
inline DoublePair roundPair(DoublePair v) noexcept
{
    return widen(narrow(v));
}

// Crossover j over one block: band j holds what the crossovers below passed upwards; its
// low part stays in band j, its high part goes to band j + 1, and bands 0 .. j − 1 pass
// through all-pass stages 1 .. j. All stages of a frame run in one pass, so their
// independent recursions overlap.
template <int J, bool Glide>
void crossoverKernel(SplitSection& section, FloatPair (*work)[BandSplitter::maxBlock], int frames) noexcept
{
    RunningStage low1(section.stages[SplitSection::lowPass1]), low2(section.stages[SplitSection::lowPass2]);
    RunningStage high1(section.stages[SplitSection::highPass1]), high2(section.stages[SplitSection::highPass2]);
    RunningStage all[3] = {RunningStage(section.stages[SplitSection::allPass1]),
                           RunningStage(section.stages[SplitSection::allPass2]),
                           RunningStage(section.stages[SplitSection::allPass3])};
    FloatPair* band = work[J];
    FloatPair* above = work[J + 1];
    for (int i = 0; i < frames; ++i) {
        if constexpr (Glide) {
            // Stages of one design always begin their glides together: one divisor each.
            low1.frame();
            low2.follow(low1);
            high1.frame();
            high2.follow(high1);
            if constexpr (J > 0) {
                all[0].frame();
                for (int k = 1; k < J; ++k)
                    all[k].follow(all[0]);
            }
        }
        const DoublePair x = widen(band[i]);
        const DoublePair low = low2.step<Glide>(roundPair(low1.step<Glide>(x)));
        const DoublePair high = high2.step<Glide>(roundPair(high1.step<Glide>(x)));
        band[i] = narrow(low);
        above[i] = narrow(high);
        for (int k = 0; k < J; ++k)
            work[k][i] = narrow(all[k].step<Glide>(widen(work[k][i])));
    }
    low1.finish();
    low2.finish();
    high1.finish();
    high2.finish();
    for (int k = 0; k < J; ++k)
        all[k].finish();
}

template <int J>
void runKernel(bool glide, SplitSection& section, FloatPair (*work)[BandSplitter::maxBlock], int frames) noexcept
{
    if (glide)
        crossoverKernel<J, true>(section, work, frames);
    else
        crossoverKernel<J, false>(section, work, frames);
}

bool moves(const SvfCoefficients& increment) noexcept
{
    return increment.g != 0.0 || increment.R != 0.0 || increment.cHP != 0.0 || increment.cBP != 0.0 ||
           increment.cLP != 0.0;
}

} // namespace

void BandSplitter::setSampleRate(float rate) noexcept
{
    for (SplitSection& section : sections)
        section.sampleRate = rate;
}

void BandSplitter::reset() noexcept
{
    for (SplitSection& section : sections)
        for (SvfStage& stage : section.stages)
            stage.clear();
}

void BandSplitter::process(const float* left, const float* right, float* const* outLeft, float* const* outRight,
                           int frames) noexcept
{
    const int n = std::clamp<int32_t>(bandCount, 0, kBandLanes);
    if (n == 0 || frames <= 0)
        return;
    if (n == 1) {
        if (outLeft[0] != left)
            std::copy(left, left + frames, outLeft[0]);
        if (outRight[0] != right)
            std::copy(right, right + frames, outRight[0]);
        return;
    }
    // Longer blocks than the processor's sub-blocks are split; the first piece glides.
    for (int offset = 0; offset < frames; offset += maxBlock)
        processChunk(left, right, outLeft, outRight, offset, std::min(maxBlock, frames - offset));
}

void BandSplitter::processChunk(const float* left, const float* right, float* const* outLeft,
                                float* const* outRight, int offset, int frames) noexcept
{
    const int n = std::clamp<int32_t>(bandCount, 0, kBandLanes);
    for (int i = 0; i < frames; ++i)
        work[0][i] = FloatPair{left[offset + i], right[offset + i]};
    for (int j = 0; j < n - 1; ++j)
        runCrossover(j, frames);
    for (int k = 0; k < n; ++k) {
        float* l = outLeft[k] + offset;
        float* r = outRight[k] + offset;
        for (int i = 0; i < frames; ++i) {
            l[i] = work[k][i][0];
            r[i] = work[k][i][1];
        }
    }
}

void BandSplitter::runCrossover(int j, int frames) noexcept
{
    SplitSection& section = sections[j];
    const float frequency = crossoverFrequencies[j];
    if (frequency != section.designedFrequency || section.sampleRate != section.designedRate) {
        const double rate = section.sampleRate;
        section.lowPass = svfFromBiquad(designBiquad(kLowPass, rate, frequency, kButterworthQ, 0.0));
        section.highPass = svfFromBiquad(designBiquad(kHighPass, rate, frequency, kButterworthQ, 0.0));
        section.allPass = svfFromBiquad(designBiquad(kAllPass, rate, frequency, kButterworthQ, 0.0));
        section.designedFrequency = frequency;
        section.designedRate = section.sampleRate;
    }
    SvfStage* stages = section.stages;
    stages[SplitSection::lowPass1].coefficients.begin(section.lowPass, frames);
    stages[SplitSection::lowPass2].coefficients.begin(section.lowPass, frames);
    stages[SplitSection::highPass1].coefficients.begin(section.highPass, frames);
    stages[SplitSection::highPass2].coefficients.begin(section.highPass, frames);
    for (int k = 0; k < j; ++k)
        stages[SplitSection::allPass1 + k].coefficients.begin(section.allPass, frames);
    bool glide = false;
    for (int s = 0; s < SplitSection::allPass1 + j; ++s)
        glide = glide || moves(stages[s].coefficients.increment);
    switch (j) {
    case 0: runKernel<0>(glide, section, work, frames); break;
    case 1: runKernel<1>(glide, section, work, frames); break;
    case 2: runKernel<2>(glide, section, work, frames); break;
    default: runKernel<3>(glide, section, work, frames); break;
    }
}

} // namespace corvid::modular
