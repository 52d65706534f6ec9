/*
 * Shapes transients with a per-sample gain taken from two chained envelopes. The louder detector
 * channel is squared and fed to a fast and a slow follower; their ratio drives the transient
 * envelope, which in turn drives the sustain envelope. Follower and envelope state carries over
 * between sub-blocks, through process or processSilence alike. The rate has to be set by prepare
 * first, because the follower coefficients depend on it.
 */
#include "products/transientshaper/TransientShaperDsp.h"

#include <algorithm>
#include <cmath>

namespace corvid::transientshaper {

namespace {

// Time changes up to this size, about a microsecond, keep the old coefficient and save an exp2.
constexpr float kUnchanged = 0x1p-20f;

float shaperSmoothstep(float d) noexcept
{
    d = std::clamp(d, 0.0f, 1.0f);
    return d * d * (3.0f - 2.0f * d);
}

} // namespace

void MeanSquareFollower::prepare(float sampleRate) noexcept
{
    rate = sampleRate;
    // After time × rate samples of zero input half the state is left: 0.001 s at 48 kHz is 48
    // samples, a coefficient of 1 − 2^(−1/48) ≈ 0.0143.
    coefficient = 1.0f - std::exp2(-(1.0f / time) / rate);
}

void MeanSquareFollower::setTime(float seconds) noexcept
{
    if (std::fabs(time - seconds) > kUnchanged) {
        time = seconds;
        coefficient = 1.0f - std::exp2(-(1.0f / time) / rate);
    }
}

TransientShaperDsp::TransientShaperDsp(TransientShaperDspModel* model, HostContext, int index)
    : TipletDsp<TransientShaperDspModel>(model, index)
{
}

TransientShaperDsp::~TransientShaperDsp() = default;

void TransientShaperDsp::prepare(float rate)
{
    sampleRate = rate;
    slow.prepare(rate);
    fast.prepare(rate);
    transient.prepare(rate);
    sustain.prepare(rate);
    TipletDsp::reset(); // ends with clearState
}

void TransientShaperDsp::updateParameters(ProcessContext& ctx)
{
    productModel->updateSidechainSelection();
    productModel->applyModulations(ctx, nullptr);
}

void TransientShaperDsp::clearState()
{
    slow.state = 0.0f;
    fast.state = 0.0f;
    transient.clear();
    sustain.clear();
    TransientShaperDspModel& m = *productModel;
    m.publishOutput(m.transientOutput, 0.0f);
    m.publishOutput(m.pumpOutput, 0.0f);
    m.publishOutput(m.sustainOutput, 0.0f);
}

bool TransientShaperDsp::isInputSilent(ProcessContext& ctx)
{
    if (!ctx.main.silent)
        return false;
    // With a key input chosen both signals must be silent, since a sounding key still has to move
    // the envelopes.
    const int32_t bus = productModel->sidechain.getCurrent();
    return bus < 0 || ctx.keyInput(bus).silent;
}

float TransientShaperDsp::softClip(float x) noexcept
{
    const float m = std::fabs(x);
    // At 0.9 y is 0 and the slope is still 1, so the bend starts without a corner; an input of 1
    // gives 0.9 + 0.1 · 2/3 ≈ 0.967.
    const float y = std::max(10.0f * m - 9.0f, 0.0f);
    const float y2 = y * y;
    return std::copysign(std::min(m, 0.9f) + 0.1f * (y + y2) / (1.0f + y + y2), x);
}

float TransientShaperDsp::transientMeasure(float fastState, float slowState) noexcept
{
    // The floors turn silence into a ratio of 1. The measure is 0 up to r = 4/3, 0.5 at 5/3 and 1
    // from 2 on.
    const float r = std::sqrt(std::max(fastState, ratioFloor) / std::max(slowState, ratioFloor));
    return shaperSmoothstep(1.5f * r - 2.0f);
}

void TransientShaperDsp::publishOutputs() noexcept
{
    TransientShaperDspModel& m = *productModel;
    const float t = transient.value;
    const float v = sustain.value;
    // Keeps the sustain output at 0 while v rests on its floor of 0.01; from v = 0.11 on, o is 1.
    const float o = std::clamp(10.0f * v - 0.1f, 0.0f, 1.0f);
    m.publishOutput(m.transientOutput, std::clamp(t, 0.0f, 1.0f));
    // This is v − t, so t = 0.2 and v = 0.5 publish 0.3.
    m.publishOutput(m.pumpOutput, std::clamp(1.0f - (1.0f - v + t), 0.0f, 1.0f));
    m.publishOutput(m.sustainOutput, std::clamp(o * o * (3.0f - 2.0f * o) * (1.0f - v), 0.0f, 1.0f));
}

void TransientShaperDsp::process(ProcessContext& ctx)
{
    TransientShaperDspModel& m = *productModel;
    const float attack = fromRawData<float>(m.attack.raw);
    const float pump = fromRawData<float>(m.pump.raw);
    const float sustainAmount = fromRawData<float>(m.sustain.raw);
    const float speed = fromRawData<float>(m.speed.raw);

    slow.setTime(slowTime);
    fast.setTime(fastTime);
    // Speeds from 0.2 to 5 give falls from 0.125 s down to 0.005 s.
    const float fall = transientFallAtSpeedOne / speed;
    transient.setRiseTime(0.0f);
    transient.setFallTime(fall);
    sustain.setRiseTime(0.0f);
    sustain.setFallTime(4.0f * fall);

    SignalTraces* traces = ctx.traces;
    if (traces) {
        traces->label(transientTrace, L"Transient", 0xffffff00u);
        traces->label(sustainTrace, L"Sustain", 0xff00ff00u);
        traces->label(multiplierTrace, L"Multiplier", 0xff00ffffu);
        traces->label(pumpTrace, L"Pump", 0xff8080ffu);
    }

    const int n = ctx.frames;
    if (n < 1) {
        m.publishOutput(m.transientOutput, 0.0f);
        m.publishOutput(m.pumpOutput, 0.0f);
        m.publishOutput(m.sustainOutput, 0.0f);
        return;
    }

    // Read before the main signal is overwritten; a key input alone decides what is a transient.
    const StereoBuffer detector = ctx.keyInput(m.sidechain.getCurrent());
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    const float pumpExponent = 2.0f * pump;
    const float attackExponent = 3.0f * attack;
    const float sustainExponent = 3.0f * sustainAmount;
    for (int i = 0; i < n; ++i) {
        // A NaN let into the recursive followers would stay in their state.
        const float x = std::max(std::fabs(finiteOrZero(detector.left[i])), std::fabs(finiteOrZero(detector.right[i])));
        const float q = x * x;
        slow.state += (q - slow.state) * slow.coefficient;
        fast.state += (q - fast.state) * fast.coefficient;
        const float t = transient.step(std::max(envelopeFloor, transientMeasure(fast.state, slow.state)));
        const float v = sustain.step(std::max(envelopeFloor, std::fabs(t)));
        // v falls more slowly than t, so the base dips after a hit: v = 0.6 and t = 0.1 give 0.5,
        // which full Pump squares to 0.25.
        const float f = std::pow(1.0f - v + t, pumpExponent);
        // A control at 0 makes its factor 1. At a hit's peak, t = v = 1, full Attack gives 2³ = 8
        // and the other factors are 1.
        const float g = std::pow(2.0f - v, sustainExponent) * std::pow(1.0f + t, attackExponent) * f;
        left[i] *= g;
        right[i] *= g;
        if (traces && i < SignalTraces::length) {
            traces->values[transientTrace][i] = t;
            traces->values[sustainTrace][i] = 1.0f - v;
            traces->values[multiplierTrace][i] = g;
            traces->values[pumpTrace][i] = f;
        }
    }
    if ((fromRawData<int32_t>(m.clip.raw) & 1) != 0) {
        for (int i = 0; i < n; ++i) {
            left[i] = softClip(left[i]);
            right[i] = softClip(right[i]);
        }
    }
    publishOutputs();
}

void TransientShaperDsp::processSilence(ProcessContext& ctx)
{
    const int n = ctx.frames;
    slow.state = decayedBy(slow.state, slow.coefficient, n);
    fast.state = decayedBy(fast.state, fast.coefficient, n);
    // A state at or below the floor gives h = 0, which also keeps the division away from a zero
    // slow state.
    const bool both = slow.state > ratioFloor && fast.state > ratioFloor;
    const float h = both ? shaperSmoothstep(1.5f * std::sqrt(fast.state / slow.state) - 2.0f) : 0.0f;
    transient.step(std::max(envelopeFloor, h)); // one step for the whole sub-block
    sustain.decay(n);                            // towards 0, not its floor
    publishOutputs();
}

} // namespace corvid::transientshaper
