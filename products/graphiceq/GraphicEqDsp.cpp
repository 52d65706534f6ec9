#include "products/graphiceq/GraphicEqDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvid::graphiceq {

namespace {

using C = GraphicEqConstants;

// 10^(dB/20) as 2^(dB · log2(10)/20).
float gainFactor(float db) noexcept
{
    return std::exp2(db * 0.1660964f);
}

} // namespace

GraphicEqDsp::GraphicEqDsp(GraphicEqDspModel* model, HostContext, int index)
    : TipletDsp<GraphicEqDspModel>(model, index)
{
    clearState();
}

GraphicEqDsp::~GraphicEqDsp() = default;

void GraphicEqDsp::prepare(float sampleRate)
{
    rate = sampleRate;
    design.prepare(sampleRate);
    activeBands = design.isReady() ? design.getBandCount() : 0;
    for (int c = 0; c < 2; ++c) {
        meanSquares[static_cast<size_t>(c)].prepare(sampleRate);
        peaks[static_cast<size_t>(c)].prepare(sampleRate);
        if (!(sampleRate > 0.0f))
            peaks[static_cast<size_t>(c)].secondsPerSample = 0.0f;
    }
    TipletDsp::reset(); // ends with clearState
}

void GraphicEqDsp::clearState()
{
    states = {};
    targetsA = {};
    targetsB = {};
    correctedGainsA = {};
    correctedGainsB = {};
    bandsChanged = true;
    rebuild = true;
    blend = fromRawData<int32_t>(productModel->eqMode.raw) == C::midSide ? 1.0f : 0.0f;
    blendMatrix.encode.first = true;
    blendMatrix.decode.first = true;
    for (size_t c = 0; c < 2; ++c) {
        meanSquares[c].value = 0.0f;
        // The hold counter runs on; only the values restart.
        peaks[c].follower.value = peaks[c].follower.resetValue;
        peaks[c].shown = 0.0f;
    }
    gainJumps = true;
}

// The streams take one writer: with several processors in an instance only the first feeds them.
bool GraphicEqDsp::analysing(const ProcessContext& ctx) const noexcept
{
    return ctx.publishOutputs && index == 0;
}

void GraphicEqDsp::publishMeters() noexcept
{
    GraphicEqDspModel& m = *productModel;
    m.publishOutput(m.msLeft, meanSquares[0].value);
    m.publishOutput(m.peakLeft, peaks[0].shown);
    m.publishOutput(m.msRight, meanSquares[1].value);
    m.publishOutput(m.peakRight, peaks[1].shown);
}

void GraphicEqDsp::writeSidechain(const ProcessContext& ctx, int offset, int n, bool midSide) noexcept
{
    const StereoBuffer key = ctx.keyInput(0);
    StereoFrame pairs[maxFrames];
    for (int i = 0; i < n; ++i)
        pairs[i] = {finiteOrZero(key.left[offset + i]), finiteOrZero(key.right[offset + i])};
    if (midSide)
        toMidSide(pairs, n);
    productModel->sidechainStream->write(pairs, n);
}

void GraphicEqDsp::processSilence(ProcessContext& ctx)
{
    for (int done = 0; done < ctx.frames; done += maxFrames) {
        const int n = std::min(maxFrames, ctx.frames - done);
        for (size_t c = 0; c < 2; ++c) {
            meanSquares[c].decay(n);
            peaks[c].silence(n, rate);
        }
        publishMeters();
        if (!analysing(ctx))
            continue;
        GraphicEqDspModel& m = *productModel;
        static constexpr float zeros[maxFrames] = {};
        static constexpr StereoFrame zeroPairs[maxFrames] = {};
        if (m.outputStream)
            m.outputStream->write(zeros, n);
        if (m.spectrumStream)
            m.spectrumStream->write(zeroPairs, n);
        if (m.sidechainStream) {
            if (fromRawData<int32_t>(m.reference.mode.raw) == ReferenceConstants::sidechain)
                writeSidechain(ctx, done, n, fromRawData<int32_t>(m.eqMode.raw) == C::midSide);
            else
                m.sidechainStream->write(zeroPairs, n);
        }
    }
}

void GraphicEqDsp::process(ProcessContext& ctx)
{
    // The front end's sub-blocks fit one piece; a longer call runs in pieces of that size.
    for (int done = 0; done < ctx.frames; done += maxFrames)
        processPiece(ctx, done, std::min(maxFrames, ctx.frames - done));
}

void GraphicEqDsp::updateDesign() noexcept
{
    const GraphicEqDspModel& m = *productModel;
    for (int band = 0; band < kBands; ++band) {
        const auto b = static_cast<size_t>(band);
        const float a = fromRawData<float>(m.bandsA[b].raw);
        const float bb = fromRawData<float>(m.bandsB[b].raw);
        if (a != targetsA[b] || bb != targetsB[b])
            bandsChanged = true;
        targetsA[b] = a;
        targetsB[b] = bb;
    }
    if (bandsChanged) {
        design.correctGains(correctedGainsA.data(), targetsA.data());
        design.correctGains(correctedGainsB.data(), targetsB.data());
        bandsChanged = false;
        rebuild = true;
    }
    if (!rebuild)
        return;
    BiquadCoefficients a[kBands], b[kBands];
    design.designSections(a, correctedGainsA.data(), lastMix);
    design.designSections(b, correctedGainsB.data(), lastMix);
    for (int k = 0; k < activeBands; ++k) {
        LaneSection& s = sections[static_cast<size_t>(k)];
        s.b0 = LanePair{a[k].b0, b[k].b0};
        s.b1 = LanePair{a[k].b1, b[k].b1};
        s.b2 = LanePair{a[k].b2, b[k].b2};
        s.a1 = LanePair{a[k].a1, b[k].a1};
        s.a2 = LanePair{a[k].a2, b[k].a2};
    }
    rebuild = false;
}

void GraphicEqDsp::processPiece(ProcessContext& ctx, int offset, int n) noexcept
{
    GraphicEqDspModel& m = *productModel;
    float* left = ctx.main.left + offset;
    float* right = ctx.main.right + offset;
    const bool midSide = fromRawData<int32_t>(m.eqMode.raw) == C::midSide;
    const float mix = fromRawData<float>(m.mix.raw);
    if (mix != lastMix) {
        rebuild = true;
        lastMix = mix;
    }
    // A full switch of "EQ Mode" takes 100 ms, eased at both ends.
    const float move = rate > 0.0f ? static_cast<float>(n) / (0.1f * rate) : 1.0f;
    blend = std::clamp(blend + (midSide ? move : -move), 0.0f, 1.0f);
    const float x = blend * blend * (3.0f - 2.0f * blend);
    updateDesign();

    const bool analysis = analysing(ctx);
    const bool measuring = fromRawData<int32_t>(m.measuring.raw) != 0;
    StereoFrame pairs[maxFrames];
    // A NaN or an infinity would stay in the recursions until a reset: it enters as silence.
    for (int i = 0; i < n; ++i)
        pairs[i] = {finiteOrZero(left[i]), finiteOrZero(right[i])};
    if (analysis && measuring && m.spectrumStream)
        m.spectrumStream->write(pairs, n);

    encode(blendMatrix.encode, pairs, n, x);
    runLaneCascade(sections.data(), states.data(), activeBands, pairs, n);

    const float g = gainFactor(fromRawData<float>(m.gain.raw));
    if (gainJumps) {
        gainJumps = false;
        previousGain = g;
    }
    if (std::fabs(static_cast<double>(g) - static_cast<double>(previousGain)) >= 1e-15) {
        const float step = (g - previousGain) / static_cast<float>(n);
        for (int i = 0; i < n; ++i) {
            const float k = previousGain + step * static_cast<float>(i);
            pairs[i].left *= k;
            pairs[i].right *= k;
        }
        previousGain = g;
    } else if (std::fabs(g - 1.0f) > 0x1p-20f) {
        for (int i = 0; i < n; ++i) {
            pairs[i].left *= g;
            pairs[i].right *= g;
        }
    }
    if (analysis && !measuring && m.spectrumStream)
        m.spectrumStream->write(pairs, n);

    decode(blendMatrix.decode, pairs, n, x);
    unpackFrames(left, right, pairs, n);

    for (int i = 0; i < n; ++i) {
        meanSquares[0].step(left[i] * left[i]);
        meanSquares[1].step(right[i] * right[i]);
        peaks[0].step(std::fabs(left[i]));
        peaks[1].step(std::fabs(right[i]));
    }
    if (analysis && m.sidechainStream
        && fromRawData<int32_t>(m.reference.mode.raw) == ReferenceConstants::sidechain)
        writeSidechain(ctx, offset, n, midSide);
    publishMeters();
    if (analysis && m.outputStream) {
        float mono[maxFrames];
        for (int i = 0; i < n; ++i)
            mono[i] = (left[i] + right[i]) * 0.5f;
        m.outputStream->write(mono, n);
    }
}

namespace {

// One step of one section for one frame of both lanes; returns y unrounded.
inline LanePair laneStep(const LaneSection& c, LaneState& s, LanePair x) noexcept
{
    const LanePair y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Frames go through memory as float pairs converted as one vector: written as two scalar
// conversions, g++ -O3 vectorised a section's store and the next section's load into one
// and handed it the unrounded doubles.
using FramePair = float __attribute__((vector_size(8)));
static_assert(sizeof(FramePair) == sizeof(StereoFrame));

inline LanePair laneLoad(const StereoFrame& f) noexcept
{
    FramePair v;
    std::memcpy(&v, &f, sizeof v);
    return __builtin_convertvector(v, LanePair);
}

inline void laneStore(StereoFrame& f, LanePair y) noexcept
{
    const FramePair v = __builtin_convertvector(y, FramePair);
    std::memcpy(&f, &v, sizeof v);
}

// G sections in one pass, each one frame behind the one before it: it takes the frame that
// one finished a step earlier, so the G recursions never wait for each other and overlap.
// Each section does exactly what it would alone, so the output is the same to the bit.
template <int G>
void runLaneGroup(const LaneSection* c, LaneState* states, StereoFrame* frames, int n) noexcept
{
    LaneState s[G];
    for (int g = 0; g < G; ++g)
        s[g] = states[g];
    // Step t: section g on frame t − g.
    const auto step = [&](int g, int t) { laneStore(frames[t - g], laneStep(c[g], s[g], laneLoad(frames[t - g]))); };
    const int ramp = std::min(G - 1, n);
    for (int t = 0; t < ramp; ++t)
        for (int g = 0; g <= t; ++g)
            step(g, t);
    for (int t = G - 1; t < n; ++t)
        for (int g = 0; g < G; ++g)
            step(g, t);
    // Then each section behind finishes the frames it has not reached.
    for (int t = n; t < n + G - 1; ++t)
        for (int g = t - n + 1; g < G; ++g)
            if (t - g >= 0)
                step(g, t);
    for (int g = 0; g < G; ++g)
        states[g] = s[g];
}

} // namespace

// Four sections to a pass, then the rest in one.
void runLaneCascade(const LaneSection* sections, LaneState* states, int count, StereoFrame* frames, int n) noexcept
{
    if (n <= 0)
        return;
    int k = 0;
    for (; k + 4 <= count; k += 4)
        runLaneGroup<4>(sections + k, states + k, frames, n);
    switch (count - k) {
    case 3:
        runLaneGroup<3>(sections + k, states + k, frames, n);
        break;
    case 2:
        runLaneGroup<2>(sections + k, states + k, frames, n);
        break;
    case 1:
        runLaneGroup<1>(sections + k, states + k, frames, n);
        break;
    default:
        break;
    }
}

} // namespace corvid::graphiceq
