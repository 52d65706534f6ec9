#include "products/ladder/LadderDsp.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cmath>

namespace corvid::ladder {

namespace ladder_kernel {

// Both channels in one vector: four stages of the left, then four of the right. The two
// halves share every coefficient, so a coefficient vector holds the same four values twice.
using Lanes8 = float __attribute__((vector_size(32)));
using IntLanes8 = int32_t __attribute__((vector_size(32)));
using DoublePair = double __attribute__((vector_size(16)));

constexpr float pi = 3.1415927f;
constexpr float sqrt2 = 1.4142135f;

// Eight-lane vectors pass only between always-inlined helpers, so the calling convention the
// baseline build would give them never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

CORVID_KERNEL Lanes8 splat8(float v) noexcept { return Lanes8{v, v, v, v, v, v, v, v}; }

// {c0, c1, c2, c3} in both halves.
CORVID_KERNEL Lanes8 perStage(float c0, float c1, float c2, float c3) noexcept
{
    return Lanes8{c0, c1, c2, c3, c0, c1, c2, c3};
}

// Stage j of each channel across its half.
template <int J> CORVID_KERNEL Lanes8 stageOf(Lanes8 v) noexcept
{
    return __builtin_shufflevector(v, v, J, J, J, J, J + 4, J + 4, J + 4, J + 4);
}

// Each stage takes the value of the one before; the first takes the fourth's.
CORVID_KERNEL Lanes8 fromBelow(Lanes8 v) noexcept { return __builtin_shufflevector(v, v, 3, 0, 1, 2, 7, 4, 5, 6); }

// Each stage takes the value of the one before; the first takes `first`'s first lane of its half.
CORVID_KERNEL Lanes8 fromBelow(Lanes8 v, Lanes8 first) noexcept
{
    return __builtin_shufflevector(v, first, 8, 0, 1, 2, 12, 4, 5, 6);
}

// Each stage takes the value of the one after; the fourth takes 0.
CORVID_KERNEL Lanes8 fromAbove(Lanes8 v) noexcept
{
    return __builtin_shufflevector(v, Lanes8{}, 1, 2, 3, 8, 5, 6, 7, 8);
}

// The fourth stage's lane of each half, as {left, right, 0, 0}.
CORVID_KERNEL FloatLanes lastStage(Lanes8 v) noexcept { return __builtin_shufflevector(v, Lanes8{}, 3, 7, 8, 8); }

// A frame's left and right, each across its half.
CORVID_KERNEL Lanes8 channels(FloatLanes frame) noexcept
{
    return __builtin_shufflevector(frame, frame, 0, 0, 0, 0, 1, 1, 1, 1);
}

CORVID_KERNEL Lanes8 absLanes8(Lanes8 v) noexcept
{
    return reinterpret_cast<Lanes8>(reinterpret_cast<IntLanes8>(v) & 0x7fffffff);
}

// u (1 + |u|) / (1 + |u| + u²): odd, slope 1 at 0, tending to ±1.
CORVID_KERNEL Lanes8 saturate(Lanes8 u) noexcept
{
    const Lanes8 m = absLanes8(u);
    return u * (1.0f + m) / (1.0f + m + u * u);
}

// Stages {s1 L, s1 R, s2 L, s2 R} and {s3 L, s3 R, s4 L, s4 R} to the kernel's layout, and back.
CORVID_KERNEL Lanes8 joinStages(FloatLanes p, FloatLanes q) noexcept
{
    return __builtin_shufflevector(p, q, 0, 2, 4, 6, 1, 3, 5, 7);
}
CORVID_KERNEL void splitStages(Lanes8 s, FloatLanes& p, FloatLanes& q) noexcept
{
    p = __builtin_shufflevector(s, s, 0, 4, 1, 5);
    q = __builtin_shufflevector(s, s, 2, 6, 3, 7);
}

// The linear ladder, either topology, is one linear step per frame: z' = z + Σj Cj zj + B x
// for the four stage states z of a channel (C = the step's matrix less the identity, so the
// small changes of a low cutoff keep their precision). Its output is the mean of the fourth
// state before and after: both ladders end in a trapezoidal stage, whose state moves to
// 2 y − z.
struct LinearSteady
{
    Lanes8 column[4];
    Lanes8 input;

    explicit LinearSteady(const LadderDsp::LinearStep& step) noexcept
    {
        for (int j = 0; j < 4; ++j)
            column[j] = perStage(step.steady[j][0], step.steady[j][1], step.steady[j][2], step.steady[j][3]);
        input = perStage(step.steadyInput[0], step.steadyInput[1], step.steadyInput[2], step.steadyInput[3]);
    }
};

// With a moving input gain or feedback, the step per frame: C = C0 + ka W, B = kb q, where
// ka = a · scale / (1 − K a) and kb = b / (1 − K a).
struct LinearGlide
{
    Lanes8 column[4];
    Lanes8 feedbackColumn[4];
    Lanes8 input;
    float loopGain; // K
    float scale;

    explicit LinearGlide(const LadderDsp::LinearStep& step) noexcept : loopGain(step.loopGain), scale(step.scale)
    {
        for (int j = 0; j < 4; ++j) {
            column[j] = perStage(step.column[j][0], step.column[j][1], step.column[j][2], step.column[j][3]);
            feedbackColumn[j] =
                perStage(step.feedback[j][0], step.feedback[j][1], step.feedback[j][2], step.feedback[j][3]);
        }
        input = perStage(step.input[0], step.input[1], step.input[2], step.input[3]);
    }
};

template <bool Glide, typename Plan>
CORVID_KERNEL void linearBody(LadderDsp& dsp, const Plan& plan, const FloatLanes* in, FloatLanes* out,
                              int32_t count) noexcept
{
    Lanes8 z = joinStages(__builtin_shufflevector(dsp.z1, dsp.z2, 0, 1, 4, 5),
                          __builtin_shufflevector(dsp.z3, dsp.z4, 0, 1, 4, 5));
    for (int32_t i = 0; i < count; ++i) {
        Lanes8 c0, c1, c2, c3, bIn;
        if constexpr (Glide) {
            const float b = dsp.inputGain.next();
            const float a = dsp.feedback.next();
            const float share = 1.0f / (1.0f - plan.loopGain * a);
            const float ka = a * plan.scale * share;
            const float kb = b * share;
            c0 = plan.column[0] + ka * plan.feedbackColumn[0];
            c1 = plan.column[1] + ka * plan.feedbackColumn[1];
            c2 = plan.column[2] + ka * plan.feedbackColumn[2];
            c3 = plan.column[3] + ka * plan.feedbackColumn[3];
            bIn = kb * plan.input;
        } else {
            c0 = plan.column[0], c1 = plan.column[1], c2 = plan.column[2], c3 = plan.column[3];
            bIn = plan.input;
        }
        const Lanes8 x = channels(in[i]);
        const Lanes8 next = (z + bIn * x) + ((c0 * stageOf<0>(z) + c1 * stageOf<1>(z)) +
                                             (c2 * stageOf<2>(z) + c3 * stageOf<3>(z)));
        out[i] = lastStage(0.5f * (z + next));
        z = next;
    }
    FloatLanes p, q;
    splitStages(z, p, q);
    dsp.z1 = FloatLanes{p[0], p[1], 0.0f, 0.0f};
    dsp.z2 = FloatLanes{p[2], p[3], 0.0f, 0.0f};
    dsp.z3 = FloatLanes{q[0], q[1], 0.0f, 0.0f};
    dsp.z4 = FloatLanes{q[2], q[3], 0.0f, 0.0f};
}

void linearSteadyBaseline(LadderDsp& d, const LinearSteady& p, const FloatLanes* in, FloatLanes* out, int32_t n) noexcept
{
    linearBody<false>(d, p, in, out, n);
}
CORVID_TARGET_FMA void linearSteadyWide(LadderDsp& d, const LinearSteady& p, const FloatLanes* in, FloatLanes* out,
                                        int32_t n) noexcept
{
    linearBody<false>(d, p, in, out, n);
}
void linearGlideBaseline(LadderDsp& d, const LinearGlide& p, const FloatLanes* in, FloatLanes* out, int32_t n) noexcept
{
    linearBody<true>(d, p, in, out, n);
}
CORVID_TARGET_FMA void linearGlideWide(LadderDsp& d, const LinearGlide& p, const FloatLanes* in, FloatLanes* out,
                                       int32_t n) noexcept
{
    linearBody<true>(d, p, in, out, n);
}

// The saturating ladders per oversampled frame x (each channel's value across its half), on the
// stage states s. With E = β + d s and F = S(E) fixed for the frame, a stage's argument at
// iteration i + 1 is its argument at iteration 1 plus d Δ of the stage below (a d Δ4 for the
// first), and Δ = H (S(argument) − F): so each iteration is one multiply-add and one curve.
// Returns the frame's output, the last iteration's y4.
struct SaturatingFrame
{
    Lanes8 beta, d, a, H, below;
};

CORVID_KERNEL Lanes8 transistorStep(Lanes8& s, Lanes8 x, const SaturatingFrame& f) noexcept
{
    const Lanes8 E = f.beta + f.d * s;
    const Lanes8 F = saturate(E);
    const Lanes8 first = f.beta + f.d * (x + f.a * stageOf<3>(s));
    const Lanes8 start = fromBelow(E, first);
    const Lanes8 from = start - f.below * fromBelow(F);
    Lanes8 sigma = saturate(start);
    for (int it = 1; it < 6; ++it)
        sigma = saturate(from + f.below * fromBelow(sigma));
    const Lanes8 delta = f.H * (sigma - F);
    const Lanes8 y = s + delta;
    s = s + 2.0f * delta;
    return y;
}

// The diode ladder's stages each take a difference: A_k = β + d (y(k−1) − y_k) (the first
// β + d (x + a y4)) against B_k = β + d (s_k − y(k+1)) (the fourth β + d s4); with y = s + Δ
// both are their first iteration's value moved by the Δ of the neighbours.
struct DiodeFrame
{
    Lanes8 beta, d, a, H, ownA, belowA, aboveB;
};

CORVID_KERNEL Lanes8 diodeStep(Lanes8& s, Lanes8 x, const DiodeFrame& f) noexcept
{
    const Lanes8 startB = f.beta + f.d * (s - fromAbove(s));
    const Lanes8 first = f.beta + f.d * (x + f.a * stageOf<3>(s));
    const Lanes8 startA = fromBelow(startB, first);
    Lanes8 e = saturate(startA) - saturate(startB);
    for (int it = 1; it < 5; ++it) {
        const Lanes8 argA = (startA - f.ownA * e) + f.belowA * fromBelow(e);
        const Lanes8 argB = startB - f.aboveB * fromAbove(e);
        e = saturate(argA) - saturate(argB);
    }
    const Lanes8 delta = f.H * e;
    const Lanes8 y = s + delta;
    s = s + 2.0f * delta;
    return y;
}

template <bool Diode> CORVID_KERNEL void saturatingBody(LadderDsp& dsp, const FloatLanes* in, FloatLanes* out, int32_t count) noexcept
{
    const int32_t n = dsp.oversampler.getFactor();
    const BiquadCoefficients& dc = dsp.dcBlocker;
    Lanes8 s = joinStages(dsp.p, dsp.q);
    DoublePair w1{dsp.w1[0], dsp.w1[1]}, w2{dsp.w2[0], dsp.w2[1]};
    // The raised-rate filters take a run of frames at a time: alone they pipeline across
    // frames, where between the solver's steps they would wait on it.
    constexpr int32_t raisedFrames = 4 * Oversampler::kMaxFactor;
    const int32_t run = raisedFrames / n;
    StereoFrame raised[raisedFrames];
    StereoFrame frames[raisedFrames];
    float d[raisedFrames], H[raisedFrames], a[raisedFrames], beta[raisedFrames];
    for (int32_t done = 0; done < count; done += run) {
        const int32_t m = std::min(run, count - done);
        for (int32_t i = 0; i < m; ++i) {
            const float b = dsp.inputGain.next();
            d[i] = dsp.drive.next();
            H[i] = dsp.stage.next() / d[i];
            a[i] = dsp.feedback.next();
            beta[i] = dsp.bias.next();
            frames[i] = StereoFrame{b * in[done + i][0], b * in[done + i][1]};
        }
        dsp.oversampler.upsample(raised, frames, m);
        for (int32_t i = 0; i < m; ++i) {
            StereoFrame* x = raised + i * n;
            if constexpr (Diode) {
                const float half = 0.5f * H[i];
                const float dh = d[i] * half;
                // The first stage's own Δ does not enter its argument; the fourth's above is 0.
                const DiodeFrame f{splat8(beta[i]),
                                   splat8(d[i]),
                                   splat8(a[i]),
                                   perStage(H[i], half, half, half),
                                   perStage(0.0f, dh, dh, dh),
                                   perStage(d[i] * a[i] * half, d[i] * H[i], dh, dh),
                                   perStage(dh, dh, dh, 0.0f)};
                for (int32_t k = 0; k < n; ++k) {
                    const Lanes8 y = diodeStep(s, channels(FloatLanes{x[k].left, x[k].right, 0.0f, 0.0f}), f);
                    x[k] = StereoFrame{y[3], y[7]};
                }
            } else {
                const float dH = d[i] * H[i];
                const SaturatingFrame f{splat8(beta[i]), splat8(d[i]), splat8(a[i]), splat8(H[i]),
                                        perStage(d[i] * a[i] * H[i], dH, dH, dH)};
                for (int32_t k = 0; k < n; ++k) {
                    const Lanes8 y = transistorStep(s, channels(FloatLanes{x[k].left, x[k].right, 0.0f, 0.0f}), f);
                    x[k] = StereoFrame{y[3], y[7]};
                }
            }
        }
        dsp.oversampler.downsample(frames, raised, m);
        for (int32_t i = 0; i < m; ++i) {
            const DoublePair wn = DoublePair{frames[i].left, frames[i].right} - dc.a1 * w1 - dc.a2 * w2;
            const DoublePair result = dc.b0 * wn + dc.b1 * w1 + dc.b2 * w2;
            w2 = w1;
            w1 = wn;
            out[done + i] = FloatLanes{static_cast<float>(result[0]), static_cast<float>(result[1]), 0.0f, 0.0f};
        }
    }
    splitStages(s, dsp.p, dsp.q);
    dsp.w1[0] = w1[0], dsp.w1[1] = w1[1];
    dsp.w2[0] = w2[0], dsp.w2[1] = w2[1];
}

void transistorBaseline(LadderDsp& d, const FloatLanes* in, FloatLanes* out, int32_t n) noexcept
{
    saturatingBody<false>(d, in, out, n);
}
CORVID_TARGET_FMA void transistorWide(LadderDsp& d, const FloatLanes* in, FloatLanes* out, int32_t n) noexcept
{
    saturatingBody<false>(d, in, out, n);
}
void diodeBaseline(LadderDsp& d, const FloatLanes* in, FloatLanes* out, int32_t n) noexcept
{
    saturatingBody<true>(d, in, out, n);
}
CORVID_TARGET_FMA void diodeWide(LadderDsp& d, const FloatLanes* in, FloatLanes* out, int32_t n) noexcept
{
    saturatingBody<true>(d, in, out, n);
}

#pragma GCC diagnostic pop

} // namespace ladder_kernel

LadderDsp::LadderDsp(LadderDspModel* model, HostContext, int index) : TipletDsp<LadderDspModel>(model, index) {}

LadderDsp::~LadderDsp() = default;

void LadderDsp::prepare(float rate)
{
    oversampler.setSampleRate(rate);
    sampleRate = rate;
    dcBlocker = designBiquad(kHighPass, rate, 15.0, static_cast<double>(0.70710677f), 0.0);
    TipletDsp::reset(); // ends with clearState
}

void LadderDsp::clearState()
{
    oversampler.reset();
    w1[0] = w1[1] = w2[0] = w2[1] = 0.0;
    for (BlockRamp* r : {&drive, &inputGain, &feedback, &stage, &bias})
        r->first = true;
    z1 = z2 = z3 = z4 = p = q = FloatLanes{};
    cachedSaturate = unknown;
    cachedTopology = unknown;
}

// Asleep the stages keep what they held, so waking resumes from them.
void LadderDsp::processSilence(ProcessContext&) {}

namespace ladder_kernel {

// One step of a linear ladder in double: the stage states' change from the states and from
// the first stage's input v, and the feedback sum v is formed from.
struct Geometry
{
    double step[4][4]; // column j: the new states from state j alone
    double input[4];   // the new states from v = 1
    double feedback[4];
    double loopGain; // v = (b x + a scale Σ feedback_j z_j) / (1 − K a)
    double scale;
};

template <typename Cascade> void probe(Geometry& out, Cascade cascade) noexcept
{
    for (int j = 0; j < 4; ++j) {
        double z[4] = {0.0, 0.0, 0.0, 0.0};
        z[j] = 1.0;
        cascade(z, 0.0, out.step[j]);
    }
    const double rest[4] = {0.0, 0.0, 0.0, 0.0};
    cascade(rest, 1.0, out.input);
}

Geometry transistorGeometry(double g) noexcept
{
    Geometry out{};
    const double G = g / (1.0 + g);
    probe(out, [G](const double* z, double u, double* next) {
        double y = u;
        for (int k = 0; k < 4; ++k) {
            const double v = (y - z[k]) * G;
            y = v + z[k];
            next[k] = y + v;
        }
    });
    out.feedback[0] = G * G * G;
    out.feedback[1] = G * G;
    out.feedback[2] = G;
    out.feedback[3] = 1.0;
    out.loopGain = G * G * G * G;
    out.scale = 1.0 / (1.0 + g);
    return out;
}

Geometry diodeGeometry(double g) noexcept
{
    Geometry out{};
    const double root2 = static_cast<double>(sqrt2);
    const double w = 1.0 / (1.0 + root2 * g);
    const double h = root2 * g * w;
    const double l = h / 2.0;
    const double A = 1.0 - l * l;
    const double B = l / A;
    const double m = B * l;
    const double C = l / (1.0 - m);
    const double D = 1.0 - C * h;
    const double E = h / D;
    const double F = C * m;
    // The states' own share of the stages: J, t and u as the plain step forms them.
    const auto shares = [=](const double* z, double& J, double& t, double& u) {
        J = (z[2] * w + l * z[3] * w) / A;
        t = (l * J + z[1] * w) / (1.0 - m);
        u = (z[0] * w + h * t) / D;
    };
    probe(out, [=](const double* z, double v, double* next) {
        double J, t, u;
        shares(z, J, t, u);
        const double y1 = u + E * v;
        const double y2 = t + C * y1;
        const double y3 = J + B * y2;
        const double y4 = z[3] * w + l * y3;
        next[0] = y1 + h * (v - z[0] + y2);
        next[1] = y2 + h * (0.5 * (y1 + y3) - z[1]);
        next[2] = y3 + h * (0.5 * (y2 + y4) - z[2]);
        next[3] = y4 + h * (0.5 * y3 - z[3]);
    });
    for (int j = 0; j < 4; ++j) {
        double z[4] = {0.0, 0.0, 0.0, 0.0};
        z[j] = 1.0;
        double J, t, u;
        shares(z, J, t, u);
        out.feedback[j] = l * J + z[3] * w + m * t + F * u;
    }
    out.loopGain = E * F;
    out.scale = 1.0;
    return out;
}

} // namespace ladder_kernel

void LadderDsp::linear(const FloatLanes* in, FloatLanes* out, int32_t count, float fc) noexcept
{
    using namespace ladder_kernel;
    LinearStep& step = linearStep;
    const int32_t topology = cachedTopology;
    if (!step.made || step.topology != topology || !(step.cutoff == fc) || !(step.rate == sampleRate)) {
        const double g = static_cast<double>(std::tan(pi * fc / sampleRate));
        const Geometry geometry = topology == LadderConstants::Diode ? diodeGeometry(g) : transistorGeometry(g);
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) {
                step.exact[j][k] = geometry.step[j][k] - (j == k ? 1.0 : 0.0);
                step.exactFeedback[j][k] = geometry.input[k] * geometry.feedback[j];
                step.column[j][k] = static_cast<float>(step.exact[j][k]);
                step.feedback[j][k] = static_cast<float>(step.exactFeedback[j][k]);
            }
            step.exactInput[j] = geometry.input[j];
            step.input[j] = static_cast<float>(geometry.input[j]);
        }
        step.exactLoopGain = geometry.loopGain;
        step.exactScale = geometry.scale;
        step.loopGain = static_cast<float>(geometry.loopGain);
        step.scale = static_cast<float>(geometry.scale);
        step.topology = topology;
        step.cutoff = fc;
        step.rate = sampleRate;
        step.made = true;
        step.steadyMade = false;
    }
    if (inputGain.step != 0.0f || feedback.step != 0.0f) {
        const LinearGlide plan(step);
        dsp::pick(linearGlideBaseline, linearGlideWide)(*this, plan, in, out, count);
        return;
    }
    const float a = feedback.target;
    const float b = inputGain.target;
    if (!step.steadyMade || !(step.steadyA == a) || !(step.steadyB == b)) {
        const double share = 1.0 / (1.0 - step.exactLoopGain * a);
        const double ka = a * step.exactScale * share;
        const double kb = b * share;
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k)
                step.steady[j][k] = static_cast<float>(step.exact[j][k] + ka * step.exactFeedback[j][k]);
            step.steadyInput[j] = static_cast<float>(kb * step.exactInput[j]);
        }
        step.steadyA = a;
        step.steadyB = b;
        step.steadyMade = true;
    }
    const LinearSteady plan(step);
    dsp::pick(linearSteadyBaseline, linearSteadyWide)(*this, plan, in, out, count);
    inputGain.skip(count);
    feedback.skip(count);
}

void LadderDsp::saturating(const FloatLanes* in, FloatLanes* out, int32_t count, float fc) noexcept
{
    using namespace ladder_kernel;
    const int32_t n = oversampler.getFactor();
    const bool diode = cachedTopology == LadderConstants::Diode;
    const LadderDspModel& m = *productModel;
    drive.begin(0.1f * fromRawData<float>(m.drive.raw), count);
    const float beta = 0.8f * fromRawData<float>(m.bias.raw);
    bias.begin(beta, count);
    const float g = std::tan(pi * fc / (sampleRate * static_cast<float>(n)));
    const float slope = 1.0f + 2.0f * std::fabs(beta);
    const float curve = 1.0f + std::fabs(beta) + beta * beta;
    float h = curve * curve * g / ((1.0f + g) * slope);
    if (diode)
        h *= sqrt2;
    stage.begin(h, count);
    if (diode)
        dsp::pick(diodeBaseline, diodeWide)(*this, in, out, count);
    else
        dsp::pick(transistorBaseline, transistorWide)(*this, in, out, count);
}

void LadderDsp::filterBlock(const FloatLanes* in, FloatLanes* out, int32_t count) noexcept
{
    const LadderDspModel& m = *productModel;
    // fmin keeps the limit when the cutoff is not a number.
    const float fc = std::fmin(0.499f * sampleRate, fromRawData<float>(m.cutoff.raw));
    const float resonance = fromRawData<float>(m.resonance.raw);
    const float loss = 1.0f - 0.25f * resonance;
    float a, b;
    if (cachedTopology == LadderConstants::Diode) {
        a = -15.798816f * resonance - 0.87876f;
        b = (1.87876f + 15.798816f * resonance) * loss;
    } else {
        a = -3.92f * resonance;
        b = (1.0f + 3.92f * resonance) * loss;
    }
    inputGain.begin(b, count);
    feedback.begin(a, count);
    if (cachedSaturate != 0) {
        saturating(in, out, count, fc);
        return;
    }
    linear(in, out, count, fc);
    // Saturation, when next used, starts from its own values rather than ramping from stale ones.
    drive.first = true;
    stage.first = true;
}

void LadderDsp::runPiece(float* left, float* right, int32_t count) noexcept
{
    const LadderDspModel& m = *productModel;
    const int32_t newSaturate = fromRawData<int32_t>(m.saturate.raw) & 1;
    const int32_t newTopology = fromRawData<int32_t>(m.topology.raw) == LadderConstants::Diode ? LadderConstants::Diode
                                                                                                 : LadderConstants::Transistor;
    if (cachedSaturate == unknown || cachedTopology == unknown) {
        cachedSaturate = newSaturate;
        cachedTopology = newTopology;
    }
    FloatLanes a[maxFrames];
    for (int32_t i = 0; i < count; ++i)
        a[i] = FloatLanes{finiteOrZero(left[i]), finiteOrZero(right[i]), 0.0f, 0.0f};
    if (cachedSaturate == newSaturate && cachedTopology == newTopology) {
        filterBlock(a, a, count);
    } else {
        FloatLanes b[maxFrames];
        filterBlock(a, b, count);
        clearState();
        cachedSaturate = newSaturate;
        cachedTopology = newTopology;
        filterBlock(a, a, count);
        const float length = static_cast<float>(count);
        for (int32_t i = 0; i < count; ++i) {
            const float share = std::min(std::max(static_cast<float>(i) / length, 0.0f), 1.0f);
            const float s = share * share * (3.0f - 2.0f * share);
            a[i] = b[i] + s * (a[i] - b[i]);
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        left[i] = a[i][0];
        right[i] = a[i][1];
    }
}

void LadderDsp::process(ProcessContext& ctx)
{
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    for (int32_t done = 0; done < ctx.frames;) {
        const int32_t n = std::min<int32_t>(maxFrames, ctx.frames - done);
        runPiece(left + done, right + done, n);
        done += n;
    }
}

} // namespace corvid::ladder
