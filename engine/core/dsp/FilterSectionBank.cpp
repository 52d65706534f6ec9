#include "engine/core/dsp/FilterSectionBank.h"

#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cstring>

namespace corvid {

namespace {

int32_t clampedType(int32_t type) noexcept
{
    return type >= 1 && type <= 6 ? type : static_cast<int32_t>(kLowPass);
}

bool sameBits(float a, float b) noexcept
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Two sections side by side, each on both channels: {first left, first right, second left,
// second right}.
using BankQuad = double __attribute__((vector_size(32)));

// The rows of svfHeldStep for a pair of held sections, laid out as BankQuad.
struct BankHeldGroup
{
    BankQuad s1s1, s1x, s1s2, s2s2, s2x, s2s1, ys1, yx, ys2;
};

SvfCoefficientPair bankCoefficientPair(const SvfCoefficients& c) noexcept
{
    return {SvfPair{c.g, c.g}, SvfPair{c.R, c.R}, SvfPair{c.cHP, c.cHP}, SvfPair{c.cBP, c.cBP},
            SvfPair{c.cLP, c.cLP}};
}

CORVID_KERNEL SvfPair bankFrameIn(const FloatLanes& frame) noexcept
{
    return SvfPair{frame[0], frame[1]};
}

using BankFloatPair = float __attribute__((vector_size(8)));

CORVID_KERNEL FloatLanes bankFrameOut(SvfPair y) noexcept
{
    const BankFloatPair rounded = __builtin_convertvector(y, BankFloatPair);
    return FloatLanes{rounded[0], rounded[1], 0.0f, 0.0f};
}

// The sections run as a wavefront: at step t section k takes frame t − k, which section k − 1
// finished at step t − 1, so the sections' recursions overlap instead of each waiting for the
// whole block of the one before. The frames between sections are floats, as section by section.
template <int Sections, typename Step>
CORVID_KERNEL void bankWavefront(FloatLanes* frames, int n, Step&& step) noexcept
{
    for (int t = 0; t < n + Sections - 1; ++t) {
        if (t >= Sections - 1 && t < n) {
            for (int k = 0; k < Sections; ++k)
                frames[t - k] = bankFrameOut(step(k, frames[t - k]));
        } else {
            const int first = std::max(0, t - (n - 1));
            const int last = std::min(Sections - 1, t);
            for (int k = first; k <= last; ++k)
                frames[t - k] = bankFrameOut(step(k, frames[t - k]));
        }
    }
}

// Which lanes of a BankQuad take part in a step: all bits set or clear.
using BankLaneMask = long long __attribute__((vector_size(32)));

// Every section holds its coefficients for the block. A wavefront again, with the sections
// two to a vector and a stride of two: at step t section k takes frame t − 2k, which section
// k − 1 gave two steps before. Sections 2j and 2j + 1 share a vector, so one frame apart the
// lanes' chains would join into one recurrence; two apart they stay as short as one
// section's. While the wavefront fills and drains, a section with no frame to take keeps its
// state. Each lane runs svfHeldStep's operations in its order, so the bits are those of a
// section-by-section pass.
// Where the held body reads and writes its frames: the frames themselves.
struct BankFrames
{
    FloatLanes* frames;
    CORVID_KERNEL FloatLanes load(int t) const noexcept { return frames[t]; }
    CORVID_KERNEL void store(int t, const FloatLanes& frame) const noexcept { frames[t] = frame; }
};

template <int Sections, typename Frames>
CORVID_KERNEL void bankHeldBody(const SvfHeldCoefficients* rows, SvfStatePair* states, Frames frames, int n) noexcept
{
    constexpr int stride = 2;
    constexpr int depth = stride * (Sections - 1); // the steps before the last section starts
    constexpr int groups = (Sections + 1) / 2;
    constexpr bool odd = Sections % 2 != 0;
    BankHeldGroup rowsOf[groups];
    BankQuad s1[groups], s2[groups];
    BankLaneMask lag[groups]; // stride · k in each section's lanes
    // The rounded outputs of the step before (last) and the one before that (earlier).
    FloatLanes last[groups] = {}, earlier[groups] = {};
    for (int j = 0; j < groups; ++j) {
        const int a = 2 * j, b = 2 * j + 1;
        // An odd count leaves the last lanes idle: zero rows and input keep them at zero.
        const SvfHeldCoefficients& ra = rows[a];
        const SvfHeldCoefficients rb = b < Sections ? rows[b] : SvfHeldCoefficients{};
        rowsOf[j] = {BankQuad{ra.s1s1, ra.s1s1, rb.s1s1, rb.s1s1}, BankQuad{ra.s1x, ra.s1x, rb.s1x, rb.s1x},
                     BankQuad{ra.s1s2, ra.s1s2, rb.s1s2, rb.s1s2}, BankQuad{ra.s2s2, ra.s2s2, rb.s2s2, rb.s2s2},
                     BankQuad{ra.s2x, ra.s2x, rb.s2x, rb.s2x},     BankQuad{ra.s2s1, ra.s2s1, rb.s2s1, rb.s2s1},
                     BankQuad{ra.ys1, ra.ys1, rb.ys1, rb.ys1},     BankQuad{ra.yx, ra.yx, rb.yx, rb.yx},
                     BankQuad{ra.ys2, ra.ys2, rb.ys2, rb.ys2}};
        const SvfStatePair sb = b < Sections ? states[b] : SvfStatePair{};
        s1[j] = BankQuad{states[a].s1[0], states[a].s1[1], sb.s1[0], sb.s1[1]};
        s2[j] = BankQuad{states[a].s2[0], states[a].s2[1], sb.s2[0], sb.s2[1]};
        lag[j] = BankLaneMask{stride * a, stride * a, stride * b, stride * b};
    }
    const auto step = [&](int t, bool edge) {
        const FloatLanes fresh = t < n ? frames.load(t) : FloatLanes{};
        // From the last group down, so each group reads what the one below gave two steps ago.
        for (int j = groups - 1; j >= 0; --j) {
            const FloatLanes& own = earlier[j];
            const FloatLanes below = j > 0 ? earlier[j - 1] : FloatLanes{0.0f, 0.0f, fresh[0], fresh[1]};
            const FloatLanes input = odd && j == groups - 1 ? FloatLanes{below[2], below[3], 0.0f, 0.0f}
                                                             : FloatLanes{below[2], below[3], own[0], own[1]};
            const BankQuad x = __builtin_convertvector(input, BankQuad);
            const BankHeldGroup& r = rowsOf[j];
            const BankQuad y = (r.ys1 * s1[j] + r.ys2 * s2[j]) + r.yx * x;
            const BankQuad nextS1 = (r.s1s1 * s1[j] + r.s1s2 * s2[j]) + r.s1x * x;
            const BankQuad nextS2 = (r.s2s1 * s1[j] + r.s2s2 * s2[j]) + r.s2x * x;
            if (edge) {
                // Section k takes frame t − stride·k only when it lies in the block.
                const BankLaneMask frame = BankLaneMask{t, t, t, t} - lag[j];
                const BankLaneMask take = (frame >= 0) & (frame < n);
                BankLaneMask oldS1, oldS2, newS1, newS2;
                std::memcpy(&oldS1, &s1[j], sizeof oldS1);
                std::memcpy(&oldS2, &s2[j], sizeof oldS2);
                std::memcpy(&newS1, &nextS1, sizeof newS1);
                std::memcpy(&newS2, &nextS2, sizeof newS2);
                newS1 = (newS1 & take) | (oldS1 & ~take);
                newS2 = (newS2 & take) | (oldS2 & ~take);
                std::memcpy(&s1[j], &newS1, sizeof newS1);
                std::memcpy(&s2[j], &newS2, sizeof newS2);
            } else {
                s1[j] = nextS1;
                s2[j] = nextS2;
            }
            earlier[j] = last[j];
            last[j] = __builtin_convertvector(y, FloatLanes);
        }
        if (t >= depth) {
            const FloatLanes& top = last[groups - 1];
            frames.store(t - depth, odd ? FloatLanes{top[0], top[1], 0.0f, 0.0f} : FloatLanes{top[2], top[3], 0.0f, 0.0f});
        }
    };
    int t = 0;
    for (; t < std::min(depth, n); ++t)
        step(t, true);
    for (; t < n; ++t)
        step(t, false);
    for (; t < n + depth; ++t)
        step(t, true);
    for (int j = 0; j < groups; ++j) {
        const int a = 2 * j, b = 2 * j + 1;
        states[a] = {SvfPair{s1[j][0], s1[j][1]}, SvfPair{s2[j][0], s2[j][1]}};
        if (b < Sections)
            states[b] = {SvfPair{s1[j][2], s1[j][3]}, SvfPair{s2[j][2], s2[j][3]}};
    }
}

// Some section glides: every frame takes its own coefficients and the division.
template <int Sections>
CORVID_KERNEL void bankGlidingBody(SvfCoefficientPair* current, const SvfCoefficientPair* increment,
                                   SvfStatePair* states, FloatLanes* frames, int n) noexcept
{
    SvfStatePair s[Sections];
    SvfCoefficientPair c[Sections];
    for (int k = 0; k < Sections; ++k) {
        s[k] = states[k];
        c[k] = current[k];
    }
    bankWavefront<Sections>(frames, n, [&](int k, const FloatLanes& frame) {
        const SvfPair y = svfStep(c[k], s[k], bankFrameIn(frame));
        c[k].g += increment[k].g;
        c[k].R += increment[k].R;
        c[k].cHP += increment[k].cHP;
        c[k].cBP += increment[k].cBP;
        c[k].cLP += increment[k].cLP;
        return y;
    });
    for (int k = 0; k < Sections; ++k)
        states[k] = s[k];
}

using BankHeldKernel = void (*)(const SvfHeldCoefficients*, SvfStatePair*, FloatLanes*, int) noexcept;
using BankGlidingKernel = void (*)(SvfCoefficientPair*, const SvfCoefficientPair*, SvfStatePair*, FloatLanes*,
                                   int) noexcept;

template <int Sections>
void bankHeldBaseline(const SvfHeldCoefficients* rows, SvfStatePair* states, FloatLanes* frames, int n) noexcept
{
    bankHeldBody<Sections>(rows, states, BankFrames{frames}, n);
}

template <int Sections>
CORVID_TARGET_FMA void bankHeldFma(const SvfHeldCoefficients* rows, SvfStatePair* states, FloatLanes* frames,
                                   int n) noexcept
{
    bankHeldBody<Sections>(rows, states, BankFrames{frames}, n);
}

using BankHeldChannelsKernel = void (*)(const SvfHeldCoefficients*, SvfStatePair*, float*, float*, int) noexcept;

// One held section on the two channels, both in one pair: the operations of bankHeldBody<1>
// lane for lane, without its idle lanes and wavefront bookkeeping, so that fewer instructions
// sit beside the recursion, which bounds the loop.
CORVID_KERNEL void bankHeldChannelsBody(const SvfHeldCoefficients& c, SvfStatePair& state, float* left, float* right,
                                        int n) noexcept
{
    const SvfPair s1s1{c.s1s1, c.s1s1}, s1s2{c.s1s2, c.s1s2}, s1x{c.s1x, c.s1x};
    const SvfPair s2s1{c.s2s1, c.s2s1}, s2s2{c.s2s2, c.s2s2}, s2x{c.s2x, c.s2x};
    const SvfPair ys1{c.ys1, c.ys1}, ys2{c.ys2, c.ys2}, yx{c.yx, c.yx};
    SvfPair s1 = state.s1, s2 = state.s2;
    for (int t = 0; t < n; ++t) {
        const BankFloatPair in{finiteOrZero(left[t]), finiteOrZero(right[t])};
        const SvfPair x = __builtin_convertvector(in, SvfPair);
        const SvfPair y = (ys1 * s1 + ys2 * s2) + yx * x;
        const SvfPair nextS1 = (s1s1 * s1 + s1s2 * s2) + s1x * x;
        s2 = (s2s1 * s1 + s2s2 * s2) + s2x * x;
        s1 = nextS1;
        const BankFloatPair out = __builtin_convertvector(y, BankFloatPair);
        left[t] = out[0];
        right[t] = out[1];
    }
    state = {s1, s2};
}

void bankHeldChannelsBaseline(const SvfHeldCoefficients* rows, SvfStatePair* states, float* left, float* right,
                              int n) noexcept
{
    bankHeldChannelsBody(rows[0], states[0], left, right, n);
}

CORVID_TARGET_FMA void bankHeldChannelsFma(const SvfHeldCoefficients* rows, SvfStatePair* states, float* left,
                                           float* right, int n) noexcept
{
    bankHeldChannelsBody(rows[0], states[0], left, right, n);
}

constexpr BankHeldChannelsKernel bankHeldChannelsKernels[2] = {bankHeldChannelsBaseline, bankHeldChannelsFma};

template <int Sections>
void bankGlidingBaseline(SvfCoefficientPair* current, const SvfCoefficientPair* increment, SvfStatePair* states,
                         FloatLanes* frames, int n) noexcept
{
    bankGlidingBody<Sections>(current, increment, states, frames, n);
}

template <int Sections>
CORVID_TARGET_FMA void bankGlidingFma(SvfCoefficientPair* current, const SvfCoefficientPair* increment,
                                      SvfStatePair* states, FloatLanes* frames, int n) noexcept
{
    bankGlidingBody<Sections>(current, increment, states, frames, n);
}

constexpr BankHeldKernel bankHeldKernels[2][FilterSectionBank::maxSections] = {
    {bankHeldBaseline<1>, bankHeldBaseline<2>, bankHeldBaseline<3>, bankHeldBaseline<4>, bankHeldBaseline<5>,
     bankHeldBaseline<6>},
    {bankHeldFma<1>, bankHeldFma<2>, bankHeldFma<3>, bankHeldFma<4>, bankHeldFma<5>, bankHeldFma<6>},
};

constexpr BankGlidingKernel bankGlidingKernels[2][FilterSectionBank::maxSections] = {
    {bankGlidingBaseline<1>, bankGlidingBaseline<2>, bankGlidingBaseline<3>, bankGlidingBaseline<4>,
     bankGlidingBaseline<5>, bankGlidingBaseline<6>},
    {bankGlidingFma<1>, bankGlidingFma<2>, bankGlidingFma<3>, bankGlidingFma<4>, bankGlidingFma<5>,
     bankGlidingFma<6>},
};

bool bankHoldsStill(const CoefficientRamp& ramp) noexcept
{
    const SvfCoefficients& d = ramp.increment;
    return d.g == 0.0 && d.R == 0.0 && d.cHP == 0.0 && d.cBP == 0.0 && d.cLP == 0.0;
}

} // namespace

FilterSectionBank::FilterSectionBank() noexcept
{
    reset();
}

void FilterSectionBank::reset() noexcept
{
    count = 0;
    for (int i = 0; i < maxSections; ++i) {
        states[i] = {};
        ramps[i].first = true;
    }
    designed = {};
    fresh = true;
    retarget = true;
}

bool FilterSectionBank::needsCrossfade(int32_t type, int32_t order) const noexcept
{
    if (fresh)
        return false;
    return count == 0 || order != designed.order || clampedType(type) != designed.type;
}

void FilterSectionBank::design(int32_t type, int32_t order, float cutoff, float q, float gainDb,
                               float sampleRate) noexcept
{
    fresh = false;
    const int32_t t = clampedType(type);
    if (t == designed.type && order == designed.order && sameBits(sampleRate, designed.sampleRate) &&
        sameBits(cutoff, designed.cutoff) && sameBits(q, designed.q) && sameBits(gainDb, designed.gainDb))
        return;
    if (order == 2) {
        targets[0] = designBiquad(t, sampleRate, cutoff, q, gainDb);
        count = 1;
    } else {
        // The cascade designer makes order/2 sections, except for notch and peak, which get one
        // section per order: halving keeps the section count at the slope for every type.
        const int32_t cascadeOrder = (t == kNotch || t == kPeak) ? order / 2 : order;
        const int made = designFilterCascade(t, cascadeOrder, targets, sampleRate, cutoff, q, gainDb);
        count = made < 0 ? 0 : (made > maxSections ? maxSections : made);
    }
    designed = {t, sampleRate, cutoff, q, gainDb, order};
    retarget = true;
}

void FilterSectionBank::process(FloatLanes* frames, int n) noexcept
{
    if (n <= 0 || count <= 0)
        return;
    const int build = dsp::fmaInUse() ? 1 : 0;
    // Unmoved targets: every section already sits on them and holds.
    if (retarget) {
        retarget = false;
        bool still = true;
        for (int i = 0; i < count; ++i) {
            ramps[i].begin(svfFromBiquad(targets[i]), n);
            held[i] = svfHeld(ramps[i].target);
            still = still && bankHoldsStill(ramps[i]);
        }
        if (still) {
            for (int i = 0; i < count; ++i)
                ramps[i].end();
        } else {
            SvfCoefficientPair current[maxSections], increment[maxSections];
            for (int i = 0; i < count; ++i) {
                current[i] = bankCoefficientPair(ramps[i].current);
                increment[i] = bankCoefficientPair(ramps[i].increment);
            }
            bankGlidingKernels[build][count - 1](current, increment, states, frames, n);
            for (int i = 0; i < count; ++i)
                ramps[i].end();
            return;
        }
    }
    bankHeldKernels[build][count - 1](held, states, frames, n);
}

bool FilterSectionBank::processChannels(float* left, float* right, int n) noexcept
{
    // Moved targets take the frames' way, which starts the glide.
    if (n <= 0 || count != 1 || retarget)
        return false;
    bankHeldChannelsKernels[dsp::fmaInUse() ? 1 : 0](held, states, left, right, n);
    return true;
}

} // namespace corvid
