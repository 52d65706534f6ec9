#include "products/ladder/LadderDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cmath>

namespace corvid::ladder {

namespace {

using IntLanes = int32_t __attribute__((vector_size(16)));

constexpr float pi = 3.1415927f;
constexpr float sqrt2 = 1.4142135f;

inline FloatLanes splat(float v) noexcept { return FloatLanes{v, v, v, v}; }

inline FloatLanes absLanes(FloatLanes v) noexcept
{
    return reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(v) & IntLanes{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
}

// u (1 + |u|) / (1 + |u| + u²): odd, slope 1 at 0, tending to ±1.
inline FloatLanes saturate(FloatLanes u) noexcept
{
    const FloatLanes m = absLanes(u);
    return u * (1.0f + m) / (1.0f + m + u * u);
}

} // namespace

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

void LadderDsp::linearTransistor(const FloatLanes* in, FloatLanes* out, int32_t count, float fc) noexcept
{
    const float g = std::tan(pi * fc / sampleRate);
    const float G = g / (1.0f + g);
    const float G2 = G * G;
    const float G3 = G2 * G;
    const float G4 = G2 * G2;
    const float toInput = 1.0f / (1.0f + g);
    for (int32_t i = 0; i < count; ++i) {
        const float b = inputGain.next();
        const float a = feedback.next();
        const FloatLanes s = G3 * z1 + G2 * z2 + G * z3 + z4;
        const FloatLanes u = (b * in[i] + a * s * toInput) / (1.0f - a * G4);
        FloatLanes y = u;
        for (FloatLanes* z : {&z1, &z2, &z3, &z4}) {
            const FloatLanes v = (y - *z) * G;
            y = v + *z;
            *z = y + v;
        }
        out[i] = y;
    }
}

void LadderDsp::linearDiode(const FloatLanes* in, FloatLanes* out, int32_t count, float fc) noexcept
{
    const float g = std::tan(pi * fc / sampleRate);
    const float w = 1.0f / (1.0f + sqrt2 * g);
    const float h = sqrt2 * g * w;
    const float l = h / 2.0f;
    const float A = 1.0f - l * l;
    const float B = l / A;
    const float m = B * l;
    const float C = l / (1.0f - m);
    const float D = 1.0f - C * h;
    const float E = h / D;
    const float F = C * m;
    const float K = E * F;
    for (int32_t i = 0; i < count; ++i) {
        const float b = inputGain.next();
        const float a = feedback.next();
        const FloatLanes J = (z3 * w + l * z4 * w) / A;
        const FloatLanes t = (l * J + z2 * w) / (1.0f - m);
        const FloatLanes u = (z1 * w + h * t) / D;
        const FloatLanes v = (b * in[i] + a * (l * J + z4 * w + m * t + F * u)) / (1.0f - K * a);
        const FloatLanes y1 = u + E * v;
        const FloatLanes y2 = t + C * y1;
        const FloatLanes y3 = J + B * y2;
        const FloatLanes y4 = z4 * w + l * y3;
        z1 = y1 + h * (v - z1 + y2);
        z2 = y2 + h * (0.5f * (y1 + y3) - z2);
        z3 = y3 + h * (0.5f * (y2 + y4) - z3);
        z4 = y4 + h * (0.5f * y3 - z4);
        out[i] = y4;
    }
}

void LadderDsp::saturating(const FloatLanes* in, FloatLanes* out, int32_t count, float fc) noexcept
{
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

    StereoFrame up[Oversampler::kMaxFactor];
    for (int32_t i = 0; i < count; ++i) {
        const float b = inputGain.next();
        const float d = drive.next();
        const float H = stage.next() / d;
        const float a = feedback.next();
        const FloatLanes beta4 = splat(bias.next());
        const StereoFrame x{b * in[i][0], b * in[i][1]};
        oversampler.upsample(up, &x, 1);
        for (int32_t k = 0; k < n; ++k) {
            const float xl = up[k].left;
            const float xr = up[k].right;
            FloatLanes yp = p;
            FloatLanes yq = q;
            FloatLanes dp{}, dq{};
            if (!diode) {
                const FloatLanes fp = saturate(beta4 + d * p);
                const FloatLanes fq = saturate(beta4 + d * q);
                for (int it = 0; it < 6; ++it) {
                    // Stage 1 takes the input and the feedback; each later stage the one before.
                    const FloatLanes inP{xl + a * yq[2], xr + a * yq[3], yp[0], yp[1]};
                    const FloatLanes inQ{yp[2], yp[3], yq[0], yq[1]};
                    dp = H * (saturate(beta4 + d * inP) - fp);
                    dq = H * (saturate(beta4 + d * inQ) - fq);
                    yp = p + dp;
                    yq = q + dq;
                }
            } else {
                const FloatLanes scaleP{H, H, 0.5f * H, 0.5f * H};
                const float halfH = 0.5f * H;
                for (int it = 0; it < 5; ++it) {
                    const FloatLanes next{yp[2], yp[3], yq[0], yq[1]}; // {y2, y3}
                    const FloatLanes nextQ{yq[2], yq[3], 0.0f, 0.0f};  // {y4, 0}
                    const FloatLanes driveP{xl + a * yq[2], xr + a * yq[3], yp[0] - yp[2], yp[1] - yp[3]};
                    const FloatLanes driveQ = next - yq;
                    dp = scaleP * (saturate(beta4 + d * driveP) - saturate(beta4 + d * (p - next)));
                    dq = halfH * (saturate(beta4 + d * driveQ) - saturate(beta4 + d * (q - nextQ)));
                    yp = p + dp;
                    yq = q + dq;
                }
            }
            p += 2.0f * dp;
            q += 2.0f * dq;
            up[k] = StereoFrame{yq[2], yq[3]};
        }
        StereoFrame y;
        oversampler.downsample(&y, up, 1);
        const double lanes[2] = {y.left, y.right};
        float result[2];
        for (int c = 0; c < 2; ++c) {
            const double wn = lanes[c] - dcBlocker.a1 * w1[c] - dcBlocker.a2 * w2[c];
            result[c] = static_cast<float>(dcBlocker.b0 * wn + dcBlocker.b1 * w1[c] + dcBlocker.b2 * w2[c]);
            w2[c] = w1[c];
            w1[c] = wn;
        }
        out[i] = FloatLanes{result[0], result[1], 0.0f, 0.0f};
    }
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
    if (cachedTopology == LadderConstants::Diode)
        linearDiode(in, out, count, fc);
    else
        linearTransistor(in, out, count, fc);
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
