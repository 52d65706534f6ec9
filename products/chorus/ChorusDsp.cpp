#include "products/chorus/ChorusDsp.h"

#include "engine/core/dsp/Followers.h"
#include "engine/platform/Logger.h"

#include <cmath>

namespace corvid::chorus {

namespace {

constexpr double chorusTwoPi = 6.283185307179586;
constexpr double chorusPi = 3.141592653589793;
constexpr double chorusSinThird = 0.8660254037844386; // sin(2π/3)
constexpr float chorusGlideThreshold = 1.1920929e-7f;  // 2^−23

double chorusWrap(double phase) noexcept
{
    return phase - std::floor(phase / chorusTwoPi) * chorusTwoPi;
}

} // namespace

float GlideRamp::advance(float target, float seconds) noexcept
{
    // A new target restarts the glide from wherever the value stands.
    if (std::fabs(target - lastTarget) >= chorusGlideThreshold) {
        start = current;
        progress = 0.0f;
    }
    lastTarget = target;
    if (first) {
        current = target;
        progress = 1.0f;
        first = false;
    } else if (progress < 1.0f) {
        progress += seconds / glideTime;
        current = progress < 1.0f ? start + (target - start) * progress : target;
    } else {
        current = target;
    }
    return current;
}

ChorusDsp::ChorusDsp(ChorusDspModel* model, HostContext, int index, CatmullRomRing::Allocate allocate)
    : TipletDsp<ChorusDspModel>(model, index), left(lineSeconds, allocate), right(lineSeconds, allocate)
{
}

ChorusDsp::~ChorusDsp() = default;

void ChorusDsp::prepare(float rate)
{
    sampleRate = rate;
    // Lines are made here, never while processing. A line that cannot be had keeps what it
    // held (or stays empty, and the signal then passes untouched).
    const bool leftReady = left.prepare(rate);
    const bool rightReady = right.prepare(rate);
    if (!leftReady || !rightReady)
        logWarning(L"Chorus: no memory for the delay lines at this sample rate; the previous lines are kept");
    TipletDsp::reset(); // ends with clearState
}

int ChorusDsp::getTailLength(double)
{
    const ChorusDspModel& m = *productModel;
    // Rounded, not cut: a value at the top of its knob comes back from the knob's curve a
    // rounding step short of it, and the 64 samples cover the read's last taps either way.
    const float longest = fromRawData<float>(m.delay.raw) + fromRawData<float>(m.depth.raw);
    return static_cast<int>(std::lround(longest * sampleRate)) + 64;
}

void ChorusDsp::restartRamps() noexcept
{
    delayGlide.first = true;
    depthGlide.first = true;
    for (BlockRamp* ramp : {&delayRamp, &depthRamp, &spreadRamp, &mixRamp})
        ramp->first = true;
}

void ChorusDsp::clearState()
{
    phase = 0.0;
    restartRamps();
    left.clear();
    right.clear();
}

void ChorusDsp::onWake() { restartRamps(); }

// Processed or asleep, a block moves the LFO by the same amount, so it keeps its place in time.
void ChorusDsp::advancePhase(int n, float rate) noexcept
{
    const double step = static_cast<double>(rate) * chorusTwoPi / static_cast<double>(sampleRate);
    phase = chorusWrap(phase + static_cast<double>(n) * step);
}

void ChorusDsp::processSilence(ProcessContext& ctx)
{
    if (ctx.frames > 0)
        advancePhase(ctx.frames, fromRawData<float>(productModel->rate.raw));
}

void ChorusDsp::process(ProcessContext& ctx)
{
    const int n = ctx.frames;
    float* l = ctx.main.left;
    float* r = ctx.main.right;
    // A NaN or an infinity would stay in the lines for their whole length.
    if (ctx.main.nonFinite) {
        for (int k = 0; k < n; ++k) {
            l[k] = finiteOrZero(l[k]);
            r[k] = finiteOrZero(r[k]);
        }
    }
    const ChorusDspModel& m = *productModel;
    const float rate = fromRawData<float>(m.rate.raw);
    const float seconds = static_cast<float>(n) / sampleRate;
    const float delay = delayGlide.advance(fromRawData<float>(m.delay.raw), seconds);
    const float depth = depthGlide.advance(fromRawData<float>(m.depth.raw), seconds);
    if (n < 1)
        return;
    if (!hasLines()) {
        advancePhase(n, rate);
        return;
    }
    delayRamp.begin(delay, n);
    depthRamp.begin(depth, n);
    spreadRamp.begin(fromRawData<float>(m.spread.raw), n);
    mixRamp.begin(fromRawData<float>(m.mix.raw), n);

    // The LFO by rotation: frame k reads the phase k + 1 steps on.
    const double w = static_cast<double>(rate) * chorusTwoPi / static_cast<double>(sampleRate);
    const double s = std::sin(phase + w);
    const double c = std::cos(phase + w);
    const double cw = std::cos(w);
    const double sw = std::sin(w);
    if ((fromRawData<int32_t>(m.taps.raw) & 1) != 0)
        threeVoices(l, r, n, s, c, cw, sw);
    else
        twoVoices(l, r, n, s, c, cw, sw);
    advancePhase(n, rate);
}

void ChorusDsp::twoVoices(float* l, float* r, int n, double s, double c, double cw, double sw) noexcept
{
    const float fs = sampleRate;
    // The right LFO runs "Spread" half cycles ahead; a steady spread needs its turn once.
    const bool spreadHolds = spreadRamp.step == 0.0f;
    double co = std::cos(static_cast<double>(spreadRamp.target) * chorusPi);
    double so = std::sin(static_cast<double>(spreadRamp.target) * chorusPi);
    for (int k = 0; k < n; ++k) {
        const float delay = delayRamp.next();
        const float depth = depthRamp.next();
        const float spread = spreadRamp.next();
        const float mix = mixRamp.next();
        if (!spreadHolds) {
            co = std::cos(static_cast<double>(spread) * chorusPi);
            so = std::sin(static_cast<double>(spread) * chorusPi);
        }
        const float xl = l[k];
        const float xr = r[k];
        left.write(xl);
        right.write(xr);
        const float lfoL = static_cast<float>(s);
        const float lfoR = static_cast<float>(s * co + c * so);
        const float tl = delay + (0.5f + 0.5f * lfoL) * depth;
        const float tr = delay + (0.5f + 0.5f * lfoR) * depth;
        const float vl = left.read(tl * fs);
        const float vr = right.read(tr * fs);
        l[k] = xl + 0.5f * mix * (vl - xl);
        r[k] = xr + 0.5f * mix * (vr - xr);
        const double next = s * cw + c * sw;
        c = c * cw - s * sw;
        s = next;
    }
}

void ChorusDsp::threeVoices(float* l, float* r, int n, double s, double c, double cw, double sw) noexcept
{
    const float fs = sampleRate;
    for (int k = 0; k < n; ++k) {
        const float delay = delayRamp.next();
        const float depth = depthRamp.next();
        const float keep = 1.0f - spreadRamp.next();
        const float mix = mixRamp.next();
        const float xl = l[k];
        const float xr = r[k];
        left.write(xl);
        right.write(xr);
        // Voices a third of a cycle apart: sin(θ ± 2π/3) from sin θ and cos θ.
        const float a = 0.5f + 0.5f * static_cast<float>(s);
        const float b = 0.5f + 0.5f * static_cast<float>(-0.5 * s + chorusSinThird * c);
        const float cc = 0.5f + 0.5f * static_cast<float>(-0.5 * s - chorusSinThird * c);
        const float ta = a * depth * fs;
        const float tb = (0.5f * delay + b * depth) * fs;
        const float tc = (delay + cc * depth) * fs;
        const float al = left.read(ta), bl = left.read(tb), cl = left.read(tc);
        const float ar = right.read(ta), br = right.read(tb), cr = right.read(tc);
        // Grouped alike on both sides, so a mono input at no spread gives equal channels.
        const float sumL = ar + (bl + keep * cl);
        const float sumR = al + (cr + keep * br);
        l[k] = xl + mix * (0.6f * sumL - xl);
        r[k] = xr + mix * (0.6f * sumR - xr);
        const double next = s * cw + c * sw;
        c = c * cw - s * sw;
        s = next;
    }
}

} // namespace corvid::chorus
