#include "products/dualdelay/DualDelayDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::dualdelay {

namespace {

constexpr float kQuarterPi = 0.7853982f;
// log2(0.001): the loop gain that loses 60 dB in Decay seconds.
constexpr float kLog2Thousandth = -9.965784f;
// log2(10) / 20: dB to a base-2 exponent.
constexpr float kLog2TenOver20 = 0.1660964f;
constexpr float kShelfDbPerSecond = 48.0f;
constexpr double kShelfCorner = 800.0;
constexpr double kPi = 3.141592653589793;
// Far beyond any rate a host uses; keeps the sizes within an int32.
constexpr float kLongestLine = 268435456.0f;

void releaseLineFrames(float* frames) noexcept
{
    ::operator delete[](frames, std::align_val_t{16});
}

// Rounded to the nearest integer, halves away from zero.
int32_t roundedFrames(float x) noexcept { return static_cast<int32_t>(std::lround(x)); }

} // namespace

float* allocateLineFrames(std::size_t count) noexcept
{
    return new (std::align_val_t{16}, std::nothrow) float[count];
}

StereoDelayLine::~StereoDelayLine()
{
    if (frames)
        releaseLineFrames(frames);
}

int32_t StereoDelayLine::framesFor(float sampleRate) const noexcept
{
    const float wanted = maxSeconds * sampleRate + 5.0f;
    // A NaN or a rate below zero asks for the least.
    const auto requested = static_cast<int32_t>(std::clamp(wanted, 1.0f, kLongestLine));
    int32_t size = 1;
    while (size < requested)
        size <<= 1;
    return size;
}

void StereoDelayLine::adopt(float* fresh, int32_t frameCount) noexcept
{
    if (frames)
        releaseLineFrames(frames);
    frames = fresh;
    size = frameCount;
    mask = frameCount - 1;
}

DualDelayDsp::DualDelayDsp(DualDelayDspModel* model, HostContext, int index, LineFrameAllocator allocate)
    : TipletDsp<DualDelayDspModel>(model, index), allocate(allocate ? allocate : allocateLineFrames)
{
}

DualDelayDsp::~DualDelayDsp() = default;

void DualDelayDsp::prepare(float rate)
{
    StereoDelayLine* lines[] = {&lineA, &lineB};
    float* fresh[2] = {};
    int32_t sizes[2] = {};
    for (int l = 0; l < 2; ++l) {
        sizes[l] = lines[l]->framesFor(rate);
        if (sizes[l] == lines[l]->size)
            continue;
        fresh[l] = allocate(static_cast<std::size_t>(sizes[l]) * 2);
        if (!fresh[l]) {
            // Neither new line, so the old ones (or none) and the old rate stay together.
            for (float* had : fresh)
                if (had)
                    releaseLineFrames(had);
            throw std::bad_alloc();
        }
    }
    for (int l = 0; l < 2; ++l) {
        if (fresh[l])
            lines[l]->adopt(fresh[l], sizes[l]);
        // The first frame goes to index 0.
        lines[l]->writePosition = lines[l]->size - 1;
    }
    sampleRate = rate;
    // At least one frame: below 10 Hz (and at the rate of 1 before any prepare) the rounding
    // gives 0, which the fade would divide by.
    crossfadeLength = std::max(roundedFrames(crossfadeSeconds * rate), 1);
    const double fs = rate;
    const double corner = std::min(0.4999 * fs, kShelfCorner);
    shelfK = std::tan(kPi * corner / fs);
    shelfA1 = 1.0 / ((shelfK + 2.0) * shelfK + 1.0);
    shelfA2 = shelfA1 * shelfK;
    TipletDsp::reset(); // ends with clearState
}

int DualDelayDsp::getTailLength(double)
{
    const DualDelayDspModel& m = *productModel;
    const float a = sampleRate * fromRawData<float>(m.time.raw);
    const float b = a * fromRawData<float>(m.ratio.raw);
    return std::max(roundedFrames(a), roundedFrames(b)) + tailMargin;
}

void DualDelayDsp::clearState()
{
    for (StereoDelayLine* line : {&lineA, &lineB})
        if (line->ready())
            std::memset(line->frames, 0, static_cast<std::size_t>(line->size) * 2 * sizeof(float));
    currentA = currentB = previousA = previousB = -1;
    crossfadeLeft = 0;
    directRamp.first = true;
    crossRamp.first = true;
    dryRamp.first = true;
    wetSameRamp.first = true;
    wetCrossRamp.first = true;
    std::fill(toneS1, toneS1 + 4, 0.0);
    std::fill(toneS2, toneS2 + 4, 0.0);
}

void DualDelayDsp::process(ProcessContext& ctx)
{
    // Without its lines the dual delay holds nothing: the input stays as it came.
    if (!hasLines())
        return;
    const DualDelayDspModel& m = *productModel;
    const int n = std::max(ctx.frames, 0);

    // The taps: recomputed only between crossfades, so a change made during one waits for it.
    if (crossfadeLeft < 1) {
        previousA = currentA;
        previousB = currentB;
        // The mappers keep the values in range; the clamps only keep the taps inside the lines
        // (a NaN reads as the shortest).
        const float time = std::clamp(fromRawData<float>(m.time.raw), 0.0f, DualDelayConstants::timeMax);
        const float ratio = std::clamp(fromRawData<float>(m.ratio.raw), 0.0f, DualDelayConstants::ratioMax);
        const float a = sampleRate * (time == time ? time : 0.0f);
        const int32_t newA = roundedFrames(a);
        const int32_t newB = roundedFrames(a * (ratio == ratio ? ratio : 0.0f));
        if (newA != currentA || newB != currentB) {
            const bool fresh = currentA < 0;
            currentA = newA;
            currentB = newB;
            if (fresh) {
                previousA = newA;
                previousB = newB;
            } else {
                crossfadeLeft = crossfadeLength;
            }
        }
    }

    // The effective time: where the crossfade will stand at the end of this call, between the
    // mean delay in use and the one faded from.
    const float length = static_cast<float>(crossfadeLength);
    const float cur = static_cast<float>(currentA + currentB) * 0.5f / sampleRate;
    const float old = static_cast<float>(previousA + previousB) * 0.5f / sampleRate;
    const float x = std::clamp(static_cast<float>(std::max(crossfadeLeft - n, 0)) / length, 0.0f, 1.0f);
    const float t = cur + (old - cur) * (x * x * (3.0f - 2.0f * x));

    const float decay = std::max(fromRawData<float>(m.decay.raw), DualDelayConstants::decayMin);
    const float angle = fromRawData<float>(m.crosstalk.raw) * kQuarterPi;
    const float theta = fromRawData<float>(m.spread.raw) * kQuarterPi + kQuarterPi;
    const float mixValue = fromRawData<float>(m.mix.raw);
    Gains& gn = gains;
    gn.time = t;
    gn.loop = std::exp2(kLog2Thousandth * t / decay);
    gn.direct = gn.loop * std::cos(angle);
    gn.cross = gn.loop * std::sin(angle);
    gn.dry = 1.0f - mixValue;
    gn.wetSame = mixValue * std::sin(theta);
    gn.wetCross = mixValue * std::cos(theta);

    const int rampFrames = std::max(n, 1);
    directRamp.begin(gn.direct, rampFrames);
    crossRamp.begin(gn.cross, rampFrames);
    dryRamp.begin(gn.dry, rampFrames);
    wetSameRamp.begin(gn.wetSame, rampFrames);
    wetCrossRamp.begin(gn.wetCross, rampFrames);

    // The shelf: up to 48 dB a second of delay off the lows (Tone > 0) or the highs (Tone < 0).
    const float db = kShelfDbPerSecond * t * fromRawData<float>(m.tone.raw);
    if (db >= 0.0f) {
        gn.lowGain = std::exp2(-kLog2TenOver20 * db);
        gn.highGain = 1.0f;
    } else {
        gn.lowGain = 1.0f;
        gn.highGain = std::exp2(kLog2TenOver20 * db);
    }
    gn.bandGain = 1.4142135f + 0.58578646f * std::min(gn.lowGain, gn.highGain);

    if (n < 1)
        return;
    runFrames(ctx.main.left, ctx.main.right, n, ctx.main.nonFinite);
}

} // namespace corvid::dualdelay
