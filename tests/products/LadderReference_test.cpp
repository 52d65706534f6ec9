// The ladder processor's fast kernels against the plain per-frame ladder: both topologies,
// linear and saturating, at several rates, with steady and moving parameters, agree to float
// rounding. The plain form runs each stage equation as written, one frame and one raised-rate
// frame at a time.
#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/Oversampler.h"
#include "products/ladder/LadderDsp.h"
#include "products/ladder/LadderModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace corvid::ladder {
namespace {

// Raw parameter values, not normalised ones. The test hands the same Knobs to the model and to
// PlainLadder::piece, so both sides start from identical numbers.
struct Knobs
{
    float cutoff, resonance, drive, bias;
};

// An odd soft-clipping curve with slope 1 at zero that approaches 1 or -1 for large inputs: u = 1
// gives 2/3 and u = 3 gives 12/13. For the slope elsewhere, with D = 1 + m + u * u, it is (1 + 2m)
// / D², which piece relies on when it scales the stages.
float plainCurve(float u)
{
    const float m = std::fabs(u);
    return u * (1.0f + m) / (1.0f + m + u * u);
}

// One channel pair of the ladder, every stage written out; switches are not modelled (the
// topology and saturation stay as constructed).
class PlainLadder
{
public:
    // Rate, topology and saturation are fixed for the life of the object, so the test builds a new
    // one for each combination.
    PlainLadder(float rate, int32_t topology, bool saturate) : rate(rate), diode(topology == LadderConstants::Diode), saturate(saturate)
    {
        oversampler.setSampleRate(rate);
        oversampler.reset();
        dc = designBiquad(kHighPass, rate, 15.0, static_cast<double>(0.70710677f), 0.0);
    }

    // One piece of at most 64 frames, with the knobs as the model holds them for it.
    void piece(float* left, float* right, int n, const Knobs& k)
    {
        const float pi = 3.1415927f;
        // Keeps the cutoff just under half the rate, where the tangent below would run off to
        // infinity. At 13750 Hz the cap is 6861.25 Hz.
        const float fc = std::fmin(0.499f * rate, k.cutoff);
        const float loss = 1.0f - 0.25f * k.resonance;
        // The feedback gain is negative, and b0 below equals (1 - a0) * loss. At zero frequency
        // both ladders settle at b0 / (1 - a0) times the input, which leaves just loss. With the
        // transistor form at resonance 1, b0 = 4.92 * 0.75 = 3.69, and 3.69 / 4.92 = 0.75.
        const float a0 = diode ? -15.798816f * k.resonance - 0.87876f : -3.92f * k.resonance;
        const float b0 = diode ? (1.87876f + 15.798816f * k.resonance) * loss : (1.0f + 3.92f * k.resonance) * loss;
        inputGain.begin(b0, n);
        feedback.begin(a0, n);
        if (!saturate) {
            drive.first = stage.first = true;
            // The cutoff coefficient is held for the whole piece, while the gains glide frame by
            // frame. For 1000 Hz at 48000 Hz it is tan(0.06545), about 0.0655.
            const float g = std::tan(pi * fc / rate);
            for (int i = 0; i < n; ++i) {
                // The ramps advance once per frame, outside the channel loop. Calling next() per
                // channel would run them at twice the speed and give left and right different
                // gains.
                const float b = inputGain.next(), a = feedback.next();
                for (int c = 0; c < 2; ++c) {
                    float* x = c == 0 ? left : right;
                    x[i] = diode ? diodeFrame(z[c], b * x[i], a, g) : transistorFrame(z[c], b * x[i], a, g);
                }
            }
            return;
        }
        const int factor = oversampler.getFactor();
        drive.begin(0.1f * k.drive, n);
        const float beta0 = 0.8f * k.bias;
        bias.begin(beta0, n);
        // The saturating stages run at the raised rate, so the tangent uses rate times factor. The
        // linear branch above uses the plain rate.
        const float g = std::tan(pi * fc / (rate * static_cast<float>(factor)));
        // This is D of plainCurve at u = beta0, so curve² / (1 + 2|beta0|) is one over the curve's
        // slope there. Dividing by that slope keeps the cutoff of small signals in place when bias
        // changes. For bias 0.25, beta0 is 0.2, curve 1.24 and the slope 1.4 / 1.5376, about 0.91.
        const float curve = 1.0f + std::fabs(beta0) + beta0 * beta0;
        float h0 = curve * curve * g / ((1.0f + g) * (1.0f + 2.0f * std::fabs(beta0)));
        if (diode)
            h0 *= 1.4142135f;
        stage.begin(h0, n);
        for (int i = 0; i < n; ++i) {
            // The declarators are initialised from left to right, so d is ready when H divides by
            // it. The division undoes the drive applied inside the curve, leaving small signals at
            // the same stage gain whatever the drive. It needs d above zero; the settings below
            // give at least 0.1.
            const float b = inputGain.next(), d = drive.next(), H = stage.next() / d, a = feedback.next();
            const float beta = bias.next();
            StereoFrame up[Oversampler::kMaxFactor];
            const StereoFrame x{b * left[i], b * right[i]};
            oversampler.upsample(up, &x, 1);
            // The coefficients stay fixed across the raised-rate frames made from one input frame;
            // only the signal and the stage states move.
            for (int k2 = 0; k2 < factor; ++k2) {
                float out[2];
                for (int c = 0; c < 2; ++c) {
                    const float xin = c == 0 ? up[k2].left : up[k2].right;
                    out[c] = diode ? diodeStep(s[c], xin, a, d, H, beta) : transistorStep(s[c], xin, a, d, H, beta);
                }
                up[k2] = StereoFrame{out[0], out[1]};
            }
            StereoFrame y;
            oversampler.downsample(&y, up, 1);
            const double lanes[2] = {y.left, y.right};
            for (int c = 0; c < 2; ++c) {
                // A second-order high-pass in direct form II, which removes the constant offset
                // that a biased curve adds. The state is kept in double because a 15 Hz corner
                // puts the poles very close to 1.
                const double w = lanes[c] - dc.a1 * w1[c] - dc.a2 * w2[c];
                (c == 0 ? left : right)[i] = static_cast<float>(dc.b0 * w + dc.b1 * w1[c] + dc.b2 * w2[c]);
                // w2 must take the old w1 before w1 is overwritten.
                w2[c] = w1[c];
                w1[c] = w;
            }
        }
    }

private:
    // Solves the four equal one-pole stages and their feedback without a delay in the loop. The
    // last stage gives G⁴ * y + S / (1 + g), where y is the input of the first; putting that into
    // y = bx + a * output and solving gives the line for y. As a is not positive, the denominator
    // is at least 1.
    static float transistorFrame(float* z, float bx, float a, float g)
    {
        const float G = g / (1.0f + g);
        const float S = G * G * G * z[0] + G * G * z[1] + G * z[2] + z[3];
        float y = (bx + a * S / (1.0f + g)) / (1.0f - a * G * G * G * G);
        for (int k = 0; k < 4; ++k) {
            const float v = (y - z[k]) * G;
            y = v + z[k];
            // The trapezoidal state update: y is already v + z[k], so the state ends at its old
            // value plus 2v.
            z[k] = y + v;
        }
        return y;
    }

    // Solves four stages that each load their neighbours. Elimination runs from the last stage to
    // the first, giving y4 from y3, y3 from y2, y2 from y1 and y1 from the loop input v.
    // Substituting these into v = bx + a * y4 yields the closed form for v, after which y1 to y4
    // follow in turn.
    static float diodeFrame(float* z, float bx, float a, float g)
    {
        const float w = 1.0f / (1.0f + 1.4142135f * g), h = 1.4142135f * g * w, l = h / 2.0f;
        const float A = 1.0f - l * l, B = l / A, m = B * l, C = l / (1.0f - m), D = 1.0f - C * h;
        const float E = h / D, F = C * m, K = E * F;
        const float J = (z[2] * w + l * z[3] * w) / A;
        const float t = (l * J + z[1] * w) / (1.0f - m);
        const float u = (z[0] * w + h * t) / D;
        const float v = (bx + a * (l * J + z[3] * w + m * t + F * u)) / (1.0f - K * a);
        const float y1 = u + E * v, y2 = t + C * y1, y3 = J + B * y2, y4 = z[3] * w + l * y3;
        // Each update uses the outputs already solved and the stage's own old state, so no line
        // here depends on a state changed by the one before it.
        z[0] = y1 + h * (v - z[0] + y2);
        z[1] = y2 + h * (0.5f * (y1 + y3) - z[1]);
        z[2] = y3 + h * (0.5f * (y2 + y4) - z[2]);
        z[3] = y4 + h * (0.5f * y3 - z[3]);
        return y4;
    }

    // Finds the outputs of the implicit saturating stages by repeated substitution, starting from
    // the old states. The number of passes is part of the result, since the iteration stops after
    // six whether or not it has settled.
    static float transistorStep(float* s, float x, float a, float d, float H, float beta)
    {
        float F[4], y[4], delta[4] = {};
        for (int k = 0; k < 4; ++k)
            F[k] = plainCurve(beta + d * s[k]), y[k] = s[k];
        for (int it = 0; it < 6; ++it) {
            // The inputs are gathered before any y changes, so a pass moves the signal on by one
            // stage. It takes four passes for x to reach y[3], and the other two refine the
            // feedback.
            const float in[4] = {x + a * y[3], y[0], y[1], y[2]};
            for (int k = 0; k < 4; ++k)
                delta[k] = H * (plainCurve(beta + d * in[k]) - F[k]);
            for (int k = 0; k < 4; ++k)
                y[k] = s[k] + delta[k];
        }
        // y is the midpoint of the step, s + delta, so the state itself moves by twice delta.
        for (int k = 0; k < 4; ++k)
            s[k] += 2.0f * delta[k];
        return y[3];
    }

    // The same scheme for the coupled stages, with five passes. A stage is driven by the
    // difference to its neighbour; the last has none after it and uses s[3] alone. The first
    // weighs its change with H, the others with H / 2, like h and l in diodeFrame.
    static float diodeStep(float* s, float x, float a, float d, float H, float beta)
    {
        float y[4] = {s[0], s[1], s[2], s[3]}, delta[4] = {};
        for (int it = 0; it < 5; ++it) {
            delta[0] = H * (plainCurve(beta + d * (x + a * y[3])) - plainCurve(beta + d * (s[0] - y[1])));
            delta[1] = H / 2 * (plainCurve(beta + d * (y[0] - y[1])) - plainCurve(beta + d * (s[1] - y[2])));
            delta[2] = H / 2 * (plainCurve(beta + d * (y[1] - y[2])) - plainCurve(beta + d * (s[2] - y[3])));
            delta[3] = H / 2 * (plainCurve(beta + d * (y[2] - y[3])) - plainCurve(beta + d * s[3]));
            for (int k = 0; k < 4; ++k)
                y[k] = s[k] + delta[k];
        }
        for (int k = 0; k < 4; ++k)
            s[k] += 2.0f * delta[k];
        return y[3];
    }

    float rate;
    bool diode, saturate;
    Oversampler oversampler{220000.0f, 25000.0, 25000.0, 50.0f};
    BiquadCoefficients dc;
    BlockRamp drive, inputGain, feedback, stage, bias;
    // z holds the stages of the linear ladder and s those of the saturating one, by channel and
    // stage. A given object uses just one of the two, as saturate never changes.
    float z[2][4] = {};
    float s[2][4] = {};
    double w1[2] = {}, w2[2] = {};
};

TEST(LadderReference, FastKernelsFollowThePlainLadder)
{
    const struct
    {
        float rate;
        Knobs from, to; // the knobs glide from one to the other over the middle of the run
    } settings[] = {
        {48000.0f, {1000.0f, 0.5f, 1.0f, 0.0f}, {1000.0f, 0.5f, 1.0f, 0.0f}},
        {48000.0f, {300.0f, 0.95f, 30.0f, 0.4f}, {6000.0f, 0.2f, 3.0f, -0.7f}},
        {44100.0f, {20.0f, 1.0f, 100.0f, -1.0f}, {15000.0f, 0.0f, 1.0f, 1.0f}},
        {13750.0f, {2500.0f, 0.7f, 8.0f, 0.25f}, {40.0f, 0.9f, 2.0f, 0.0f}},
        {192000.0f, {80.0f, 0.6f, 4.0f, 0.1f}, {20000.0f, 1.0f, 10.0f, 0.5f}},
    };
    constexpr int frames = 4096;
    for (const auto& c : settings) {
        for (int32_t topology : {LadderConstants::Transistor, LadderConstants::Diode}) {
            for (bool saturate : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.rate << " Hz, topology " << topology << ", saturate " << saturate
                                                << ", cutoff " << c.from.cutoff << " to " << c.to.cutoff);
                // Declared before dsp, which holds a pointer to it, so it is destroyed after dsp.
                LadderDspModel model{HostContext{1, 1, 0}};
                LadderDsp dsp(&model, HostContext{1, 1, 0}, 0);
                // The switches are set once, before prepare, and then left alone, because
                // PlainLadder does not model a change of topology or saturation.
                model.setParameterValue(LadderIndex::topology, toRawData(topology));
                model.setParameterValue(LadderIndex::saturate, toRawData(int32_t{saturate ? 1 : 0}));
                dsp.prepare(c.rate);
                PlainLadder plain(c.rate, topology, saturate);

                // A fixed seed gives each combination at a given rate the same input. The channels
                // carry opposite tones and different noise levels, so swapped or mixed channels
                // would not cancel out of the comparison.
                std::mt19937 random(7);
                std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
                std::vector<float> left(frames), right(frames);
                for (int i = 0; i < frames; ++i) {
                    const float tone = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * i / c.rate));
                    left[i] = tone + noise(random);
                    right[i] = 0.2f * noise(random) - tone;
                }
                // Both ladders overwrite their buffers, so each gets its own copy of the input.
                std::vector<float> fastLeft = left, fastRight = right;
                // The bound at the end is 1e-4 times the peak, but never less than 1e-4: a peak of
                // 0.5 allows 1e-4 and a peak of 3 allows 3e-4.
                double worst = 0.0, peak = 0.0;
                // Uneven pieces, so the glide lands on pieces of every length.
                for (int done = 0, piece = 0; done < frames; ++piece) {
                    // The lengths run 1, 38, 11, 48 and so on. As 37 and 64 share no factor, 64
                    // pieces in a row take every length from 1 to 64, 2080 frames in total, so all
                    // of them occur within the 4096.
                    const int n = std::min(frames - done, 1 + (piece * 37) % 64);
                    // Stays at 0 up to frame 1024, reaches 0.5 at frame 2048 and stays at 1 from
                    // frame 3072, so steady stretches surround the glide.
                    const float share = std::clamp((static_cast<float>(done) / frames - 0.25f) * 2.0f, 0.0f, 1.0f);
                    const Knobs k{c.from.cutoff + share * (c.to.cutoff - c.from.cutoff),
                                  c.from.resonance + share * (c.to.resonance - c.from.resonance),
                                  c.from.drive + share * (c.to.drive - c.from.drive),
                                  c.from.bias + share * (c.to.bias - c.from.bias)};
                    model.setParameterValue(LadderIndex::cutoff, toRawData(k.cutoff));
                    model.setParameterValue(LadderIndex::resonance, toRawData(k.resonance));
                    model.setParameterValue(LadderIndex::drive, toRawData(k.drive));
                    model.setParameterValue(LadderIndex::bias, toRawData(k.bias));
                    ProcessContext ctx;
                    ctx.main = StereoBuffer(fastLeft.data() + done, fastRight.data() + done);
                    ctx.frames = n;
                    dsp.process(ctx);
                    plain.piece(left.data() + done, right.data() + done, n, k);
                    for (int i = done; i < done + n; ++i) {
                        worst = std::max({worst, std::fabs(static_cast<double>(fastLeft[size_t(i)]) - left[size_t(i)]),
                                          std::fabs(static_cast<double>(fastRight[size_t(i)]) - right[size_t(i)])});
                        peak = std::max({peak, std::fabs(static_cast<double>(left[size_t(i)])),
                                         std::fabs(static_cast<double>(right[size_t(i)]))});
                    }
                    done += n;
                }
                // Two silent outputs would agree perfectly, so the run must first show that a
                // signal came through.
                EXPECT_GT(peak, 0.01);
                // A resonant ladder at a low cutoff carries its states' rounding for many frames.
                EXPECT_LE(worst, 1e-4 * std::max(peak, 1.0)) << "peak " << peak;
            }
        }
    }
}

} // namespace
} // namespace corvid::ladder
