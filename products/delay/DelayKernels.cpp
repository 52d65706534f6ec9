#include "products/delay/DelayDsp.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"
#include "products/delay/EchoRead.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace corvid::delay {

namespace {

using echo_read::Floats8;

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
        // Eight reads' positions and sines at once (they hang on the time alone), then frame
        // by frame each read's weights, its sum and the frame.
        for (int k0 = 0; k0 < n; k0 += 8) {
            const int m = std::min(8, n - k0);
            echo_read::Position at[8];
            Floats8 g;
            for (int lane = 0; lane < 8; ++lane) {
                const float t = time.at(static_cast<float>(k0 + lane));
                const float d = std::max(ramp_detail::fusedMultiplyAdd(fs, t, -EchoFrames::shortestRead), 0.0f) +
                                EchoFrames::shortestRead;
                at[lane] = echo_read::position(d, wrap);
                g[lane] = at[lane].g;
            }
            echo_read::Turn<Floats8> turn;
            echo_read::turn(g, turn);
            for (int lane = 0; lane < m; ++lane) {
                const int k = k0 + lane;
                const auto i = static_cast<float>(k);
                float dL, dR;
                if (at[lane].g == 0.0f) {
                    dL = lineL[(newest - at[lane].whole) & wrap];
                    dR = lineR[(newest - at[lane].whole) & wrap];
                } else {
                    echo_read::readBetween(lineL, lineR, wrap, newest, at[lane], turn.s[lane], turn.c[lane],
                                           turn.sinPi[lane], turn.cosPi[lane], dL, dR);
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
