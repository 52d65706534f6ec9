/*
 * Runs the reverb's sample loop: ReverbDsp::runBlock hands the network and four ramps to one of
 * two builds of the same block body, which works in place. For each frame the body weights both
 * inputs into sixteen line feeds, calls reverbTick and mixes some of the line outputs with the dry
 * signal. Write index, buffers and filter states live in the network, and ReverbNetwork::tick
 * steps that same state. Neither path checks the buffers, so they and the lengths must be set
 * first.
 */
#include "products/reverb/ReverbDsp.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"

#include <cmath>
#include <cstring>

namespace corvid::reverb {

namespace {

using Lanes = ReverbNetwork::Lanes;
using WideLanes = double __attribute__((vector_size(32)));
using LaneMask = int32_t __attribute__((vector_size(16)));

// Injection weights of lines 4g to 4g + 3.
constexpr Lanes kWeights[ReverbNetwork::groups] = {
    {0.3f, 0.9f, 0.4f, 0.8f}, {-0.5f, 1.0f, -0.6f, 0.6f}, {0.7f, 0.7f, 0.8f, 0.5f}, {-0.9f, 0.4f, -1.0f, 0.3f}};

CORVID_KERNEL Lanes reverbSplat(float x) noexcept { return Lanes{x, x, x, x}; }

// Within each group of four lanes: v ↦ H4·v, the 4×4 Hadamard matrix in two butterflies.
CORVID_KERNEL Lanes reverbLaneHadamard(Lanes v) noexcept
{
    // The first butterfly pairs neighbouring lanes, the second lanes two apart. For {1, 2, 3, 4},
    // t is {3, -1, 7, -1} and the result {10, -2, -4, 0}.
    const Lanes p = __builtin_shufflevector(v, v, 1, 0, 3, 2);
    const Lanes t = __builtin_shufflevector(v + p, p - v, 0, 5, 2, 7);
    const Lanes q = __builtin_shufflevector(t, t, 2, 3, 0, 1);
    return __builtin_shufflevector(t + q, q - t, 0, 1, 6, 7);
}

// One sample of the network: the sixteen outputs read, the feedback y = (g/4)·H16·o formed as
// a fast Walsh–Hadamard transform (H16 = H4 ⊗ H4: across the groups, then within their lanes),
// damped in double and written back with the inputs.
CORVID_KERNEL void reverbTick(ReverbNetwork& net, Lanes out[ReverbNetwork::groups],
                              const Lanes in[ReverbNetwork::groups]) noexcept
{
    const int32_t w = net.writeIndex;
    const int32_t mask = net.mask;
    // All sixteen reads come before any write, as each feedback value needs every line's output.
    // The mask also wraps negative differences: with 8 frames, w = 2 and length 5 read slot -3 & 7
    // = 5.
    for (int g = 0; g < ReverbNetwork::groups; ++g) {
        const float* buffer = reinterpret_cast<const float*>(net.buffers[g]);
        const int32_t* length = net.lengths + 4 * g;
        out[g] = Lanes{buffer[4 * ((w - length[0]) & mask) + 0], buffer[4 * ((w - length[1]) & mask) + 1],
                       buffer[4 * ((w - length[2]) & mask) + 2], buffer[4 * ((w - length[3]) & mask) + 3]};
    }
    const Lanes s0 = out[0] + out[1], d0 = out[0] - out[1];
    const Lanes s1 = out[2] + out[3], d1 = out[2] - out[3];
    const Lanes across[ReverbNetwork::groups] = {s0 + s1, d0 + d1, s0 - s1, d0 - d1};
    // Each row of H16 has norm 4, so entries of ±g/4 scale the sum of squares over the lines by
    // exactly g², whatever the signal.
    const Lanes gain = reverbSplat(net.entryGain);
    const WideLanes b0 = {net.b0, net.b0, net.b0, net.b0}, b1 = {net.b1, net.b1, net.b1, net.b1};
    const WideLanes b2 = {net.b2, net.b2, net.b2, net.b2}, a1 = {net.a1, net.a1, net.a1, net.a1};
    const WideLanes a2 = {net.a2, net.a2, net.a2, net.a2};
    for (int g = 0; g < ReverbNetwork::groups; ++g) {
        const Lanes y = reverbLaneHadamard(across[g]) * gain;
        const WideLanes x = __builtin_convertvector(y, WideLanes);
        WideLanes s1w, s2w;
        std::memcpy(&s1w, net.w1 + 4 * g, sizeof s1w);
        std::memcpy(&s2w, net.w2 + 4 * g, sizeof s2w);
        const WideLanes v = (x - a1 * s1w) - a2 * s2w;
        const WideLanes filtered = (b0 * v + b1 * s1w) + b2 * s2w;
        // Direct form II keeps v, not the output, as its history: the old w1 becomes w2, and v the
        // new w1.
        std::memcpy(net.w2 + 4 * g, &s1w, sizeof s1w);
        std::memcpy(net.w1 + 4 * g, &v, sizeof v);
        // The input joins after the shelf, so sound is first damped when it comes round, not on
        // its way in.
        net.buffers[g][w] = __builtin_convertvector(filtered, Lanes) + in[g];
    }
    net.writeIndex = (w + 1) & mask;
}

// The ramps' per-frame values as their next() forms them, held in registers.
struct ReverbRampLine
{
    explicit ReverbRampLine(const BlockRamp& ramp) noexcept
        : start(ramp.start), delta(ramp.target - ramp.start), step(ramp.step)
    {
    }
    CORVID_KERNEL float at(float i) const noexcept
    {
        // Equals start + (i + 1)·step·delta, so frame 0 is already one step in: from 0 to 1 with
        // step 0.25, frames 0 to 3 give 0.25, 0.5, 0.75 and 1.
        return ramp_detail::fusedMultiplyAdd(ramp_detail::fusedMultiplyAdd(i, step, step), delta, start);
    }
    float start;
    float delta;
    float step;
};

// Clean is fixed at compile time, so blocks not flagged as non-finite carry no test per sample.
template <bool Clean>
CORVID_KERNEL void reverbBlockBody(ReverbNetwork& net, BlockRamp* ramps[4], float* left, float* right,
                                   int n) noexcept
{
    const ReverbRampLine dry(*ramps[0]), wet(*ramps[1]), width(*ramps[2]), early(*ramps[3]);
    // Lines 0–3 and 8–11 take left, left, right, left; lines 4–7 and 12–15 the other channel.
    const LaneMask fromLeft = {-1, -1, 0, -1};
    for (int i = 0; i < n; ++i) {
        const auto position = static_cast<float>(i);
        const float dryGain = dry.at(position);
        const float wetGain = wet.at(position);
        const float spread = width.at(position);
        const float e = early.at(position);
        const float x = left[i];
        const float y = right[i];
        // A NaN or an infinity would circulate in every line for good: it enters as 0.
        const float xIn = Clean ? finiteOrZero(x) : x;
        const float yIn = Clean ? finiteOrZero(y) : y;
        const float a = std::fma(-0.5f, e, 1.0f);
        // Early 0 gives {1, 0, 1, 0}, so lanes 1 and 3 take no input; Early 1 gives {0.5, 1, 0.5,
        // 1}.
        const Lanes shares = {a, e, a, e};
        const Lanes mine = fromLeft ? reverbSplat(xIn) : reverbSplat(yIn);
        const Lanes other = fromLeft ? reverbSplat(yIn) : reverbSplat(xIn);
        const Lanes first = shares * mine;
        const Lanes second = shares * other;
        const Lanes in[ReverbNetwork::groups] = {first * kWeights[0], second * kWeights[1], first * kWeights[2],
                                                 second * kWeights[3]};
        Lanes o[ReverbNetwork::groups];
        reverbTick(net, o, in);
        const float d = (o[2][1] - (o[0][0] + o[1][1])) + o[3][1];
        const float f = (o[0][3] + o[1][3]) - (o[2][3] + o[3][3]);
        const float sum = d + f;
        // With spread 0 both wet sides are d + f; with 1 they are 2d and 2f; with 2 they are 3d -
        // f and 3f - d.
        const float side = (d - f) * spread;
        left[i] = (side + sum) * wetGain + dryGain * x;
        right[i] = (sum - side) * wetGain + dryGain * y;
    }
    // Where n calls of next() leave each ramp.
    for (int r = 0; r < 4; ++r)
        ramps[r]->skip(n);
}

void reverbBlockBaseline(ReverbNetwork& net, BlockRamp* ramps[4], float* l, float* r, int n, bool nonFinite) noexcept
{
    if (nonFinite)
        reverbBlockBody<true>(net, ramps, l, r, n);
    else
        reverbBlockBody<false>(net, ramps, l, r, n);
}

CORVID_TARGET_FMA void reverbBlockFma(ReverbNetwork& net, BlockRamp* ramps[4], float* l, float* r, int n,
                                      bool nonFinite) noexcept
{
    if (nonFinite)
        reverbBlockBody<true>(net, ramps, l, r, n);
    else
        reverbBlockBody<false>(net, ramps, l, r, n);
}

} // namespace

void ReverbNetwork::tick(float out[lines], const float in[lines]) noexcept
{
    Lanes inLanes[groups];
    Lanes outLanes[groups];
    for (int g = 0; g < groups; ++g)
        inLanes[g] = Lanes{in[4 * g], in[4 * g + 1], in[4 * g + 2], in[4 * g + 3]};
    reverbTick(*this, outLanes, inLanes);
    for (int k = 0; k < lines; ++k)
        out[k] = outLanes[k / 4][k % 4];
}

void ReverbDsp::runBlock(float* left, float* right, int n, bool nonFinite) noexcept
{
    // The block body reads these by position, so the order here must match its dry, wet, width,
    // early.
    BlockRamp* ramps[4] = {&dryRamp, &wetRamp, &widthRamp, &earlyRamp};
    dsp::pick(reverbBlockBaseline, reverbBlockFma)(network, ramps, left, right, n, nonFinite);
}

} // namespace corvid::reverb
