#include "products/bitcrush/BitcrushDsp.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cmath>

namespace corvid::bitcrush {

namespace {

using CrushIntLanes = int32_t __attribute__((vector_size(16)));

constexpr float bitsOff = 16.0f - 9.5367431640625e-7f; // 16 − 2^−20
constexpr float quantizeOff = 9.5367431640625e-7f;     // 2^−20

// floor in float, lane by lane. No integer conversion: |x| of 2^31 and more is common with a
// loud input at many bits, and every float from 2^23 up is already whole.
inline FloatLanes floorLanes(FloatLanes x) noexcept
{
    constexpr float whole = 8388608.0f; // 2^23
    const CrushIntLanes bits = reinterpret_cast<CrushIntLanes>(x);
    const CrushIntLanes sign = bits & CrushIntLanes{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    const FloatLanes magnitude = reinterpret_cast<FloatLanes>(bits & ~sign);
    // |x| rounded to a whole number (exact below 2^23), given x's sign back.
    const FloatLanes rounded = (magnitude + whole) - whole;
    FloatLanes t = reinterpret_cast<FloatLanes>(reinterpret_cast<CrushIntLanes>(rounded) | sign);
    const CrushIntLanes above = t > x;
    t -= reinterpret_cast<FloatLanes>(above & reinterpret_cast<CrushIntLanes>(FloatLanes{1.0f, 1.0f, 1.0f, 1.0f}));
    const CrushIntLanes small = magnitude < whole;
    return reinterpret_cast<FloatLanes>((small & reinterpret_cast<CrushIntLanes>(t))
                                        | (~small & reinterpret_cast<CrushIntLanes>(x)));
}

// Rounds v to steps of 1/levels (r 0.5: to the nearest, halves up; a dither moves r), then
// blends by the amount a. Not clipped.
inline FloatLanes quantiseLanes(FloatLanes v, float a, float r, float levels) noexcept
{
    const FloatLanes q = floorLanes(v * levels + r);
    return v + (q / levels - v) * a;
}

inline FloatLanes lanesOf(const StereoFrame& f) noexcept { return FloatLanes{f.left, f.right, 0.0f, 0.0f}; }

} // namespace

BitcrushDsp::BitcrushDsp(BitcrushDspModel* model, HostContext, int index)
    : TipletDsp<BitcrushDspModel>(model, index)
{
    setLatency(latencySamples);
    TipletDsp::reset(); // ends with clearState
}

BitcrushDsp::~BitcrushDsp() = default;

void BitcrushDsp::prepare(float rate)
{
    sampleRate = rate;
    oversampler.setSampleRate(rate);
    TipletDsp::reset(); // ends with clearState
}

void BitcrushDsp::clearState()
{
    oversampler.reset();
    quantizeRamp.first = true;
    mixRamp.first = true;
    random.setSeed(1);
    phase = 0.0;
    heldFrame = FloatLanes{};
    previousInput = FloatLanes{};
    placeEdges = true;
}

// Filters, hold and dither carry on from where they slept; only the controls jump.
void BitcrushDsp::onWake()
{
    quantizeRamp.first = true;
    mixRamp.first = true;
}

void BitcrushDsp::setUpBlock(int32_t n) noexcept
{
    const BitcrushDspModel& m = *productModel;
    const float rate = fromRawData<float>(m.rate.raw);
    const float bits = fromRawData<float>(m.bits.raw);
    const float adcQuality = fromRawData<float>(m.adcQuality.raw);
    const float dacQuality = fromRawData<float>(m.dacQuality.raw);
    const float dither = fromRawData<float>(m.dither.raw);
    const float quantize = fromRawData<float>(m.quantize.raw);
    const float mix = fromRawData<float>(m.mix.raw);

    const int32_t factor = oversampler.getFactor();
    increment = static_cast<double>(rate) / static_cast<double>(oversampler.getOversampledRate());
    reducing = rate < BitcrushConstants::rateMax && increment < 1.0;
    levels = std::exp2(bits - 1.0f);

    const double ceiling = std::min(static_cast<double>(sampleRate) * 0.499, 22000.0);
    if (reducing) {
        // 22 kHz at quality 0, half the reduced rate at quality 1, on a log scale between.
        const double w = std::log(static_cast<double>(rate) * 0.5) - logEdgeTop;
        adcEdge = std::min(std::exp(logEdgeTop + w * adcQuality), ceiling);
        dacEdge = std::min(std::exp(logEdgeTop + w * dacQuality), ceiling);
    } else {
        adcEdge = dacEdge = ceiling;
        heldFrame = FloatLanes{};
        previousInput = FloatLanes{};
        phase = 0.0;
    }
    if (placeEdges)
        oversampler.setCutoffs(adcEdge, dacEdge);
    else
        oversampler.glideCutoffs(n, adcEdge, dacEdge);

    mixRamp.begin(mix, n);
    quantizeRamp.begin(quantize, n * factor);
    const bool quantizeMoving = quantizeRamp.step != 0.0f;
    quantising = bits < bitsOff && (quantize >= quantizeOff || quantizeMoving);
    ditherLow = 0.5f - dither / 2.0f;
    ditherHigh = 0.5f + dither / 2.0f;
}

void BitcrushDsp::reduce(StereoFrame* frames, int32_t hostFrames, int32_t factor, const float* dither) noexcept
{
    const int32_t total = hostFrames * factor;
    if (total <= 0)
        return;
    // A holding ramp gives its value at every step without the arithmetic.
    const bool amountMoves = quantizeRamp.step != 0.0f;
    const auto amountAt = [&](int32_t k) { return amountMoves ? quantizeRamp.at(k) : quantizeRamp.target; };
    if (!reducing) {
        if (quantising)
            for (int32_t k = 0; k < total; ++k) {
                const FloatLanes out = quantiseLanes(lanesOf(frames[k]), amountAt(k), dither[k / factor], levels);
                frames[k] = StereoFrame{out[0], out[1]};
            }
        quantizeRamp.skip(total);
        return;
    }

    // The hold: every frame counts `increment` off the phase, and where it reaches 0 or less
    // a sample is taken f = −phase / increment frames before that frame. Between instants the
    // frames only repeat the held value, so the loop goes from instant to instant.
        const auto fill = [&](int32_t from, int32_t to, StereoFrame value) {
        for (int32_t k = from; k < to; ++k)
            frames[k] = value;
    };
    StereoFrame held{heldFrame[0], heldFrame[1]};
    const double perIncrement = 1.0 / increment;
    int32_t k = 0;
    while (k < total) {
        // The first m ≥ 1 frames after which the phase is at or below 0 (the estimate is
        // checked against the phase itself).
        const double steps = phase * perIncrement;
        auto m = static_cast<int32_t>(std::min(steps, 1e9));
        if (static_cast<double>(m) < steps)
            ++m;
        m = std::max(m, 1);
        if (phase - static_cast<double>(m) * increment > 0.0)
            ++m;
        else if (m > 1 && phase - static_cast<double>(m - 1) * increment <= 0.0)
            --m;
        if (m > total - k) {
            previousInput = lanesOf(frames[total - 1]);
            fill(k, total, held);
            phase -= static_cast<double>(total - k) * increment;
            break;
        }
        const int32_t at = k + m - 1;
        const FloatLanes e = lanesOf(frames[at]);
        const FloatLanes before = at > k ? lanesOf(frames[at - 1]) : previousInput;
        phase -= static_cast<double>(m) * increment;
        // Of the interval before this frame, only the part after the instant carries the new value.
        const float f = static_cast<float>(-phase * perIncrement);
        FloatLanes v = e + (before - e) * f;
        if (quantising)
            v = quantiseLanes(v, amountAt(at), dither[at / factor], levels);
        const FloatLanes oldHeld = heldFrame;
        const FloatLanes out = oldHeld + (v - oldHeld) * f;
        fill(k, at, held);
        frames[at] = StereoFrame{out[0], out[1]};
        heldFrame = v;
        held = StereoFrame{v[0], v[1]};
        previousInput = e;
        phase += 1.0;
        k = at + 1;
    }
    quantizeRamp.skip(total);
}

void BitcrushDsp::process(ProcessContext& ctx)
{
    float* left = ctx.main.left;
    float* right = ctx.main.right;
    for (int32_t done = 0; done < ctx.frames;) {
        const int32_t n = std::min<int32_t>(maxFrames, ctx.frames - done);
        setUpBlock(n);
        const int32_t factor = oversampler.getFactor();
        alignas(16) StereoFrame dry[maxFrames];
        alignas(16) StereoFrame wet[maxFrames * Oversampler::kMaxFactor];
        float dither[maxFrames];
        for (int32_t i = 0; i < n; ++i) {
            // A NaN or infinite sample would stay in the filters and the hold for good.
            dry[i] = StereoFrame{finiteOrZero(left[done + i]), finiteOrZero(right[done + i])};
            // One draw per host frame, whether or not the quantiser is on.
            dither[i] = random.nextFloatInRange(ditherLow, ditherHigh);
        }
        oversampler.upsample(wet, dry, n);
        reduce(wet, n, factor, dither);
        oversampler.downsample(wet, wet, n);
        const bool mixMoves = mixRamp.step != 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            const float m = mixMoves ? mixRamp.at(i) : mixRamp.target;
            left[done + i] = dry[i].left + (wet[i].left - dry[i].left) * m;
            right[done + i] = dry[i].right + (wet[i].right - dry[i].right) * m;
        }
        mixRamp.skip(n);
        placeEdges = false;
        done += n;
    }
}

} // namespace corvid::bitcrush
