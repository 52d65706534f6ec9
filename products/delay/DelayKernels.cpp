#include "products/delay/DelayDsp.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"
#include "engine/core/dsp/WindowedSincRead.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace corvid::delay {

namespace {

using Doubles4 = double __attribute__((vector_size(32)));
using Doubles2 = double __attribute__((vector_size(16)));

// A ramp's per-frame value as BlockRamp::next() forms it, held in registers.
struct RampLine
{
    explicit RampLine(const BlockRamp& ramp) noexcept
        : start(ramp.start), delta(ramp.target - ramp.start), step(ramp.step)
    {
    }
    CORVID_KERNEL float at(float i) const noexcept
    {
        return ramp_detail::fusedMultiplyAdd(ramp_detail::fusedMultiplyAdd(i, step, step), delta, start);
    }
    float start;
    float delta;
    float step;
};

// A ramp that holds (step 0) gives the same value at every frame, so it is formed once.
template <bool Holding> struct RampValue
{
    CORVID_KERNEL explicit RampValue(const BlockRamp& ramp) noexcept : line(ramp), held(line.at(0.0f)) {}
    CORVID_KERNEL float at(float i) const noexcept
    {
        if constexpr (Holding)
            return held;
        else
            return line.at(i);
    }
    RampLine line;
    float held;
};

constexpr int echoTaps = 14; // taps −7..6

// Four consecutive reads, side by side in vector lanes: where each stands, and its weights
// tap by tap.
struct EchoGroup
{
    uint32_t whole[4];
    double fraction[4];
    Doubles4 weight[echoTaps];
};

// EchoSincRead's weights for the group's first m reads. Every lane takes the very operations
// the read's own form does, in the same order, so every weight is the same double.
CORVID_KERNEL void echoWeights(EchoGroup& group, int m) noexcept
{
    constexpr double pi = EchoSincRead::pi;
    Doubles4 f;
    bool whole = false;
    for (int lane = 0; lane < 4; ++lane) {
        // Past the sub-block, and at whole delays (set below), any fraction will do.
        const bool between = lane < m && group.fraction[lane] > 0.0;
        f[lane] = between ? group.fraction[lane] : 0.5;
        whole = whole || (lane < m && !between);
    }
    // θ = πf/7 by short series, then πf = 7θ from (c + is)^7.
    const Doubles4 t = f * (pi / 7.0), t2 = t * t;
    const Doubles4 s =
            t * (1.0 + t2 * (-1.0 / 6 + t2 * (1.0 / 120 + t2 * (-1.0 / 5040 + t2 * (1.0 / 362880 - t2 / 39916800)))));
    const Doubles4 c =
            1.0 + t2 * (-0.5 + t2 * (1.0 / 24 + t2 * (-1.0 / 720 + t2 * (1.0 / 40320 +
                                                                         t2 * (-1.0 / 3628800 + t2 / 479001600)))));
    const Doubles4 c2 = c * c - s * s, s2 = 2.0 * c * s;
    const Doubles4 c4 = c2 * c2 - s2 * s2, s4 = 2.0 * c2 * s2;
    const Doubles4 c3 = c2 * c - s2 * s, s3 = c2 * s + s2 * c;
    const Doubles4 sinPiF = s4 * c3 + c4 * s3;
    const Doubles4 cosPiF = c4 * c3 - s4 * s3;
    for (int k = 0; k < echoTaps; ++k) {
        const double tap = sinc_detail::tap[k];
        const Doubles4 x = f + tap;
        const Doubles4 window = 0.5 + 0.5 * (c * sinc_detail::stepCos[k] - s * sinc_detail::stepSin[k]);
        const Doubles4 numerator = sinc_detail::sign[k] * (sinPiF + cosPiF * (sinc_detail::excess * tap));
        group.weight[k] = numerator / (x * pi) * window;
    }
    if (whole) {
        // The true sinc's zeros: a whole delay returns the stored sample exactly.
        for (int lane = 0; lane < m; ++lane)
            if (!(group.fraction[lane] > 0.0))
                for (int k = 0; k < echoTaps; ++k)
                    group.weight[k][lane] = k == 7 ? 1.0 : 0.0;
    }
}

// The positions and weights of m reads from frame k0 on: they hang on the time alone, not
// on what the lines hold.
CORVID_KERNEL void echoPrepare(EchoGroup& group, const RampLine& time, float fs, uint32_t wrap, int k0, int m) noexcept
{
    for (int lane = 0; lane < m; ++lane) {
        const float t = time.at(static_cast<float>(k0 + lane));
        const float d = std::max(ramp_detail::fusedMultiplyAdd(fs, t, -EchoFrames::shortestRead), 0.0f) +
                        EchoFrames::shortestRead;
        const EchoSincRead::Position at = EchoSincRead::split(static_cast<double>(d), wrap);
        group.whole[lane] = at.whole;
        group.fraction[lane] = at.fraction;
    }
    echoWeights(group, m);
}

using Floats4 = float __attribute__((vector_size(16)));

// One read of both lines (lane `lane` of the group): left and right side by side, each
// summing its taps in the order EchoSincRead::apply does.
CORVID_KERNEL Doubles2 echoApply(const float* lineL, const float* lineR, uint32_t mask, uint32_t base,
                                 const EchoGroup& group, int lane) noexcept
{
    Doubles2 sum = {0.0, 0.0};
    const uint32_t first = (base - 7u) & mask;
    for (int k = 0; k < echoTaps; ++k) {
        const uint32_t at = (first + static_cast<uint32_t>(k)) & mask;
        const double w = group.weight[k][lane];
        sum += Doubles2{static_cast<double>(lineL[at]), static_cast<double>(lineR[at])} * Doubles2{w, w};
    }
    return sum;
}

// Four consecutive reads at one whole delay, lane j for the frame j places on, while none
// of them reaches a sample the four frames write: frame j's tap k sits at first + j + k.
CORVID_KERNEL void echoApplyFour(const float* lineL, const float* lineR, uint32_t first, const Doubles4 (&w)[echoTaps],
                                 Doubles4& outL, Doubles4& outR) noexcept
{
    Doubles4 sumL = {0.0, 0.0, 0.0, 0.0};
    Doubles4 sumR = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < echoTaps; ++k) {
        Floats4 a, b;
        std::memcpy(&a, lineL + first + k, sizeof a);
        std::memcpy(&b, lineR + first + k, sizeof b);
        sumL += __builtin_convertvector(a, Doubles4) * w[k];
        sumR += __builtin_convertvector(b, Doubles4) * w[k];
    }
    outL = sumL;
    outR = sumR;
}

// What a line takes: a sum beyond the float range would come back as infinity for good.
CORVID_KERNEL float lineValue(float v) noexcept
{
    return std::min(std::max(v, -EchoFrames::loudestSample), EchoFrames::loudestSample);
}

// One frame after its read: the lines take the input and the fed-back echo, the follower the
// input's level, and the output the mix of the dry signal and the ducked echo.
template <bool PingPong, bool NonFinite>
CORVID_KERNEL void echoFrame(float* lineL, float* lineR, uint32_t newest, float dL, float dR, float fb, float gL,
                             float gR, float ducking, float amount, float c, float& lvl, float& left,
                             float& right) noexcept
{
    const float dryL = left;
    const float dryR = right;
    // A NaN or an infinity would circulate in the lines and hold the follower for good.
    const float inL = NonFinite ? finiteOrZero(dryL) : dryL;
    const float inR = NonFinite ? finiteOrZero(dryR) : dryR;
    if constexpr (PingPong) {
        lineL[newest] = lineValue(dR * fb + inR * gL);
        lineR[newest] = lineValue(dL * fb + inL * gR);
    } else {
        lineL[newest] = lineValue(dL * fb + inL * gL);
        lineR[newest] = lineValue(dR * fb + inR * gR);
    }
    const float ms = std::min(std::max(0.5f * (inL * inL + inR * inR), EchoFrames::quietestSquare),
                              EchoFrames::loudestSquare);
    lvl = lvl + c * (ms / lvl - lvl);
    const float wet = std::clamp(1.0f - lvl * ducking, 0.0f, 1.0f) * amount;
    left = dryL + wet * (dL - dryL);
    right = dryR + wet * (dR - dryR);
}

template <bool Moving, bool PingPong, bool Holding, bool NonFinite>
CORVID_KERNEL void echoFramesBody(EchoFrames& e, float* l, float* r, int n) noexcept
{
    float* const lineL = e.lineLeft;
    float* const lineR = e.lineRight;
    const uint32_t wrap = e.mask;
    const float fs = e.sampleRate;
    const float c = e.coefficient;
    uint32_t newest = e.newest;
    float lvl = e.level;
    const RampValue<Holding> feedback(*e.feedback), gainL(*e.leftGain), gainR(*e.rightGain), duck(*e.duck),
            mix(*e.mix);
    if constexpr (!Moving) {
        // A held time reads one whole-sample position for the whole sub-block.
        const float d = std::max(ramp_detail::fusedMultiplyAdd(fs, e.time->target, -EchoFrames::shortestRead), 0.0f) +
                        EchoFrames::shortestRead;
        const auto whole = static_cast<uint32_t>(d + 0.5f);
        for (int k = 0; k < n; ++k) {
            const auto i = static_cast<float>(k);
            const uint32_t at = (newest - whole) & wrap;
            const float dL = lineL[at];
            const float dR = lineR[at];
            newest = (newest + 1) & wrap;
            echoFrame<PingPong, NonFinite>(lineL, lineR, newest, dL, dR, feedback.at(i), gainL.at(i), gainR.at(i),
                                           duck.at(i), mix.at(i), c, lvl, l[k], r[k]);
        }
    } else {
        const RampLine time(*e.time);
        // Each group's reads are formed while the group before it runs, so that their divisions
        // overlap its frames.
        EchoGroup groups[2];
        echoPrepare(groups[0], time, fs, wrap, 0, std::min(4, n));
        for (int k0 = 0, g = 0; k0 < n; k0 += 4, g ^= 1) {
            const int m = std::min(4, n - k0);
            if (k0 + 4 < n)
                echoPrepare(groups[g ^ 1], time, fs, wrap, k0 + 4, std::min(4, n - k0 - 4));
            const EchoGroup& group = groups[g];
            // Four frames read at once where they share a whole delay long enough that their
            // reads never meet their own writes, and the taps run unbroken.
            const uint32_t behind = group.whole[0];
            const uint32_t first = (newest - behind - 7u) & wrap;
            const bool four = m == 4 && group.whole[1] == behind && group.whole[2] == behind &&
                              group.whole[3] == behind && behind >= 9u && behind <= wrap - 16u && first <= wrap - 16u;
            Doubles4 fourL = {}, fourR = {};
            if (four)
                echoApplyFour(lineL, lineR, first, group.weight, fourL, fourR);
            for (int lane = 0; lane < m; ++lane) {
                const int k = k0 + lane;
                const auto i = static_cast<float>(k);
                float dL, dR;
                if (four) {
                    dL = static_cast<float>(fourL[lane]);
                    dR = static_cast<float>(fourR[lane]);
                } else {
                    const Doubles2 read = echoApply(lineL, lineR, wrap, newest - group.whole[lane], group, lane);
                    dL = static_cast<float>(read[0]);
                    dR = static_cast<float>(read[1]);
                }
                newest = (newest + 1) & wrap;
                echoFrame<PingPong, NonFinite>(lineL, lineR, newest, dL, dR, feedback.at(i), gainL.at(i),
                                               gainR.at(i), duck.at(i), mix.at(i), c, lvl, l[k], r[k]);
            }
        }
    }
    e.newest = newest;
    e.level = lvl;
}

using FramesFn = void (*)(EchoFrames&, float*, float*, int) noexcept;

// The sixteen forms of one build, indexed by moving | ping-pong << 1 | holding << 2 | non-finite << 3.
#define CORVID_ECHO_FORMS(Name, Attribute)                                                                             \
    template <int Form> Attribute void Name(EchoFrames& e, float* l, float* r, int n) noexcept                        \
    {                                                                                                                  \
        echoFramesBody<(Form & 1) != 0, (Form & 2) != 0, (Form & 4) != 0, (Form & 8) != 0>(e, l, r, n);               \
    }

CORVID_ECHO_FORMS(echoFramesBaseline, )
CORVID_ECHO_FORMS(echoFramesFma, CORVID_TARGET_FMA)
#undef CORVID_ECHO_FORMS

template <int... Forms> constexpr std::array<FramesFn, sizeof...(Forms)> baselineForms(std::integer_sequence<int, Forms...>)
{
    return {&echoFramesBaseline<Forms>...};
}
template <int... Forms> constexpr std::array<FramesFn, sizeof...(Forms)> fmaForms(std::integer_sequence<int, Forms...>)
{
    return {&echoFramesFma<Forms>...};
}

} // namespace

void runEchoFrames(EchoFrames& e, float* l, float* r, int n) noexcept
{
    static constexpr auto baseline = baselineForms(std::make_integer_sequence<int, 16>{});
    static constexpr auto fused = fmaForms(std::make_integer_sequence<int, 16>{});
    const bool holding = e.feedback->step == 0.0f && e.leftGain->step == 0.0f && e.rightGain->step == 0.0f &&
                         e.duck->step == 0.0f && e.mix->step == 0.0f;
    const int form = (e.moving ? 1 : 0) | (e.pingPong ? 2 : 0) | (holding ? 4 : 0) | (e.nonFinite ? 8 : 0);
    dsp::pick(baseline[form], fused[form])(e, l, r, n);
}

} // namespace corvid::delay
