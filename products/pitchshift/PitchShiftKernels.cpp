#include "products/pitchshift/PitchShiftDsp.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/WindowedSincRead.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The engines' per-frame loops; built with the products' kernel options.

#if defined(__x86_64__)
#define CORVID_PITCH_WIDE 1
// A third build of the hottest loops, for CPUs with AVX-512: sixteen lanes where the others
// have eight, and twice the vector registers (lane by lane the same operations, so the same
// bits as the other two).
#define CORVID_TARGET_WIDE __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma")))
#endif

namespace corvid::pitchshift {

namespace {

bool cpuHasWide() noexcept
{
#ifdef CORVID_PITCH_WIDE
    __builtin_cpu_init(); // may run before the runtime's own start-up code
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
        && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

// Chosen while the engine loads (no guarded static on the audio thread); tests turn it off.
std::atomic<bool> widePath{cpuHasWide()};

// Whether the wide build runs: with the fused one, where the CPU has AVX-512.
bool wideInUse() noexcept
{
    return widePath.load(std::memory_order_relaxed) && dsp::fmaInUse();
}

constexpr double pi = 3.1415927410125732; // π rounded to float, as the sinc read uses

// sin and cos of θ for 0 ≤ θ < π/7 by short series (to 1e-14), in powers of u = θ² grouped
// in pairs (Estrin's order): the read waits on a chain half as long as a nested evaluation's.
// The coefficients are multiplied, never divided by: a division waits on the divider the reads
// share.
inline void smallSinCos(double t, double& s, double& c) noexcept
{
    const double u = t * t, u2 = u * u, u4 = u2 * u2;
    const double s01 = 1.0 + u * (-1.0 / 6), s23 = 1.0 / 120 + u * (-1.0 / 5040),
                 s45 = 1.0 / 362880 + u * (-1.0 / 39916800);
    s = t * ((s01 + u2 * s23) + u4 * s45);
    const double c01 = 1.0 + u * -0.5, c23 = 1.0 / 24 + u * (-1.0 / 720),
                 c45 = 1.0 / 40320 + u * (-1.0 / 3628800), c6 = 1.0 / 479001600;
    c = (c01 + u2 * c23) + u4 * (c45 + u2 * c6);
}

// sin and cos of 7θ from those of θ.
inline void seventh(double s, double c, double& s7, double& c7) noexcept
{
    const double c2 = c * c - s * s, s2 = 2.0 * c * s;
    const double c4 = c2 * c2 - s2 * s2, s4 = 2.0 * c2 * s2;
    const double c3 = c2 * c - s2 * s, s3 = c2 * s + s2 * c;
    s7 = s4 * c3 + c4 * s3;
    c7 = c4 * c3 - s4 * s3;
}

} // namespace

// ---- Grains ----

void GrainShifter::reset(float sampleRate_) noexcept
{
    sampleRate = sampleRate_;
    random.setSeed(1);
    phase = 0.0f;
    lastVoice = -1;
    filter = SvfStatePair{};
    coefficients.first = true;
    std::fill(std::begin(delay), std::end(delay), 0.0f);
    std::fill(std::begin(rate), std::end(rate), 0.0f);
    startVoices = true;
}

double GrainShifter::cutoff(float semitones) noexcept
{
    return std::min(20000.0f * std::exp2(-semitones / 12.0f), 20000.0f);
}

void GrainShifter::startVoice(int v, float pitch, float jitter, float grain, float base, float spread) noexcept
{
    const float r = random.nextFloatInRange(-jitter / 12.0f, jitter / 12.0f);
    const float z = std::exp2(pitch / 12.0f - r);
    rate[v] = 1.0f - z;
    const float u = random.nextFloatScaled(spread);
    delay[v] = std::max(grain * (z - 1.0f), 0.0f) + u + std::max(base - 0.5f * grain * std::fabs(1.0f - z), 0.0f);
}

namespace {

using Lanes8 = float __attribute__((vector_size(32)));
using Floats4 = float __attribute__((vector_size(16)));
using Whole8 = int32_t __attribute__((vector_size(32)));
using Lanes16 = float __attribute__((vector_size(64)));
// Eight floats at any float's address. (A typedef: clang lowers the alignment of a vector type
// this way, not through an alias declaration.)
typedef float Lanes8Unaligned __attribute__((vector_size(32), aligned(4)));

using Index8 = uint32_t __attribute__((vector_size(32)));

// Catmull-Rom reads of both channels, a lane each: a lane per voice when the voices of one
// frame are read together (the eighth lane is padding), a lane per frame when one voice's
// frames of a run are.
struct VoiceReads
{
    Lanes8 left, right;
};

// Eight rows of eight floats turned into eight columns.
CORVID_KERNEL void transposeEight(const Lanes8 (&r)[8], Lanes8 (&c)[8]) noexcept
{
    Lanes8 t[8], u[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * k + 1] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int k = 0; k < 2; ++k) {
        const Lanes8 *low = &t[4 * k], *high = &t[4 * k + 2];
        u[4 * k] = __builtin_shufflevector(low[0], high[0], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * k + 1] = __builtin_shufflevector(low[0], high[0], 2, 3, 10, 11, 6, 7, 14, 15);
        u[4 * k + 2] = __builtin_shufflevector(low[1], high[1], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * k + 3] = __builtin_shufflevector(low[1], high[1], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int k = 0; k < 4; ++k) {
        c[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        c[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Whether any lane of a comparison's result is set: the halves ORed, then their halves.
CORVID_KERNEL bool anyLane(const Whole8& v) noexcept
{
    using Whole4 = int32_t __attribute__((vector_size(16)));
    Whole4 h = __builtin_shufflevector(v, v, 0, 1, 2, 3) | __builtin_shufflevector(v, v, 4, 5, 6, 7);
    h |= __builtin_shufflevector(h, h, 2, 3, 0, 1);
    h |= __builtin_shufflevector(h, h, 1, 0, 3, 2);
    return h[0] != 0;
}

// Each lane reads the four frames around its delay d, where `newest` is the frame written last
// before that lane's frame; every lane takes the operations one voice would alone.
CORVID_KERNEL VoiceReads readLanes(const Lanes8& d, const Index8& newest, const float* frames,
                                   uint32_t mask) noexcept
{
    const Lanes8 zero = {};
    const Lanes8 q = (d > zero ? d : zero) + 6.0f;
    const Whole8 ip = __builtin_convertvector(q, Whole8);
    const Lanes8 t = q - __builtin_convertvector(ip, Lanes8);
    const Lanes8 t2 = t * t, t3 = t2 * t;
    const Lanes8 w0 = -0.5f * t + t2 - 0.5f * t3;
    const Lanes8 w1 = 1.0f - 2.5f * t2 + 1.5f * t3;
    const Lanes8 w2 = 0.5f * t + 2.0f * t2 - 1.5f * t3;
    const Lanes8 w3 = -0.5f * t2 + 0.5f * t3;
    // Each lane's four frames, oldest first, left and right interleaved as the ring holds them:
    // one row per lane, turned into one column per frame and channel. The newest of the four
    // frames is 2 − ip from `newest`.
    const Index8 first = (newest - 1u - reinterpret_cast<const Index8&>(ip)) & mask;
    uint32_t oldest[8];
    std::memcpy(oldest, &first, sizeof oldest);
    // A row wraps where its oldest frame is one of the ring's last three (the ring is shorter
    // than 2³¹ frames, so the lanes compare as signed).
    Lanes8 rows[8], columns[8];
    if (!anyLane(reinterpret_cast<const Whole8&>(first) > static_cast<int32_t>(mask - 3u))) {
        // Straight from the ring into registers: a row copied through memory would be read
        // back before its halves' stores could be forwarded.
        for (int lane = 0; lane < 8; ++lane)
            rows[lane] = *reinterpret_cast<const Lanes8Unaligned*>(frames + 2 * size_t{oldest[lane]});
    } else {
        for (int lane = 0; lane < 8; ++lane) {
            alignas(32) float row[8];
            for (uint32_t j = 0; j < 4; ++j) {
                const float* frame = frames + 2 * ((oldest[lane] + j) & mask);
                row[2 * j] = frame[0];
                row[2 * j + 1] = frame[1];
            }
            std::memcpy(&rows[lane], row, sizeof row);
        }
    }
    transposeEight(rows, columns);
    VoiceReads out;
    out.left = w0 * columns[6] + w1 * columns[4] + w2 * columns[2] + w3 * columns[0];
    out.right = w0 * columns[7] + w1 * columns[5] + w2 * columns[3] + w3 * columns[1];
    return out;
}

// The voices' delays moved on a frame. A head that would pass the write position bounces off
// it and moves away from then on.
CORVID_KERNEL void moveDelays(Lanes8& d, Lanes8& r) noexcept
{
    const Lanes8 zero = {};
    const Lanes8 moved = d + r;
    const auto behind = moved < zero;
    const Lanes8 two = zero + 2.0f;
    d = behind ? zero : moved;
    r = behind ? two - r : r;
}

// GrainShifter::window lane by lane, on eight lanes or (the wide build) sixteen.
template <typename Lanes> CORVID_KERNEL void windowLanes(const Lanes& at, Lanes& window) noexcept
{
    const Lanes zero = {};
    const Lanes u = at < zero ? at + 7.0f : at;
    const Lanes w = u * 0.44879895f - 1.5707964f;
    const Lanes w2 = w * w;
    const Lanes c = 1.0f
        + w2 * (-0.5f + w2 * (4.1666668e-2f + w2 * (-1.3888889e-3f + w2 * (2.4801588e-5f
                                                      + w2 * (-2.7557319e-7f + w2 * 2.0876757e-9f)))));
    window = c * c * 0.14285715f;
}

struct GrainBlock
{
    const float* inLeft;
    const float* inRight;
    float* outLeft;
    float* outRight;
    int n;
    float pitch, jitter, grain, inc, base, spread;
};

// The first `count` lanes to consecutive frames.
CORVID_KERNEL void storeFrames(const Lanes8& v, float* out, int count) noexcept
{
    if (count == 8)
        *reinterpret_cast<Lanes8Unaligned*>(out) = v;
    else
        for (int i = 0; i < count; ++i)
            out[i] = v[i];
}

// The voices' weighted reads of up to eight frames (one row per frame, a lane per voice)
// summed voice by voice, in order, into the frames' outputs.
CORVID_KERNEL void sumVoices(const Lanes8 (&weighted)[8], float* out, int count) noexcept
{
    Lanes8 columns[8];
    transposeEight(weighted, columns);
    Lanes8 sum = {};
    for (int k = 0; k < GrainShifter::voiceCount; ++k)
        sum += columns[k];
    storeFrames(4.0f * sum, out, count);
}

using Floats2 = float __attribute__((vector_size(8)));

// Filtered frames on their way into the ring, left and right interleaved as the ring holds
// them.
struct FilteredAhead
{
    static constexpr unsigned size = 16;
    alignas(32) float frames[2 * size];
    int next = 0; // the first frame not filtered yet

    // One frame into the ring at `index`.
    CORVID_KERNEL static void copy(float* ring, uint32_t index, const float* frame) noexcept
    {
        std::memcpy(ring + 2 * size_t{index}, frame, 2 * sizeof(float));
    }
};

// The anti-alias filter runs a run of frames ahead of the voices, a step beside each voice's
// reads, so that its chain of dependent steps (a division each) overlaps their independent
// work. Its state and coefficients are loaded from the shifter for a run and stored back after
// it: held across the runs, they would be kept in memory round a voice's start (a call) and
// reloaded every step.
struct AntiAliasSteps
{
    SvfStatePair state;
    SvfCoefficients c;
    SvfCoefficients step;

    CORVID_KERNEL explicit AntiAliasSteps(const GrainShifter& g) noexcept
        : state(g.filter), c(g.coefficients.current), step(g.coefficients.increment)
    {
    }

    CORVID_KERNEL void storeIn(GrainShifter& g) const noexcept
    {
        g.filter = state;
        g.coefficients.current = c;
    }

    // Filters the next frame, if the block has one.
    CORVID_KERNEL void frame(const GrainBlock& b, FilteredAhead& ahead) noexcept
    {
        const int i = ahead.next;
        if (i >= b.n)
            return;
        const auto slot = static_cast<unsigned>(i) % FilteredAhead::size;
        const SvfCoefficientPair pair{SvfPair{c.g, c.g}, SvfPair{c.R, c.R}, SvfPair{c.cHP, c.cHP},
                                      SvfPair{c.cBP, c.cBP}, SvfPair{c.cLP, c.cLP}};
        const SvfPair filtered = svfStep(pair, state, SvfPair{b.inLeft[i], b.inRight[i]});
        // CoefficientRamp::advance.
        c.g += step.g;
        c.R += step.R;
        c.cHP += step.cHP;
        c.cBP += step.cBP;
        c.cLP += step.cLP;
        const Floats2 frame = __builtin_convertvector(filtered, Floats2);
        std::memcpy(ahead.frames + 2 * slot, &frame, sizeof frame);
        ahead.next = i + 1;
    }
};

// The clock and the voices' delays of a run of `count` frames, frame by frame with the voices'
// starts. A short run's missing frames repeat its last one: read, never kept.
CORVID_KERNEL void clockRun(GrainShifter& g, const GrainBlock& b, int count, float& phase, int32_t& lastVoice,
                            Lanes8& delay, Lanes8& rate, float (&phases)[8], Lanes8 (&delays)[8]) noexcept
{
    for (int j = 0; j < count; ++j) {
        phase += b.inc;
        if (phase >= 7.0f)
            phase -= 7.0f;
        phases[j] = phase;
        const auto v = static_cast<int32_t>(phase);
        if (v != lastVoice) {
            std::memcpy(g.delay, &delay, sizeof delay);
            std::memcpy(g.rate, &rate, sizeof rate);
            g.startVoice(v, b.pitch, b.jitter, b.grain, b.base, b.spread);
            std::memcpy(&delay, g.delay, sizeof delay);
            std::memcpy(&rate, g.rate, sizeof rate);
            lastVoice = v;
        }
        delays[j] = delay;
        moveDelays(delay, rate);
    }
    for (int j = count; j < 8; ++j) {
        phases[j] = phases[count - 1];
        delays[j] = delays[count - 1];
    }
}

// Whether a run's delays keep every read off the frames written after its own. A run's frames
// enter the ring before its reads; a read at least six frames back (q ≥ 6) from a delay under
// the ring's length less 33 never reaches a later frame. Not nearer (NaN included) is far.
CORVID_KERNEL bool runIsNear(const Lanes8 (&delays)[8], uint32_t mask) noexcept
{
    const Lanes8 farDelay = Lanes8{} + (static_cast<float>(mask) - 32.0f);
    Whole8 far = ~(delays[0] < farDelay);
    for (int j = 1; j < 8; ++j)
        far |= ~(delays[j] < farDelay);
    return !anyLane(far);
}

// A run's filtered frames into the ring, in one copy where they do not wrap.
CORVID_KERNEL void writeRun(float* frames, uint32_t mask, uint32_t& writeIndex, const float* run, int count) noexcept
{
    if (count == 8 && writeIndex + 8u < mask + 1u) {
        std::memcpy(frames + 2 * size_t{writeIndex + 1u}, run, 16 * sizeof(float));
        writeIndex += 8u;
    } else {
        for (int j = 0; j < count; ++j) {
            writeIndex = (writeIndex + 1) & mask;
            FilteredAhead::copy(frames, writeIndex, run + 2 * j);
        }
    }
}

// A run with a delay that far reaches round the ring: frame by frame, each frame's reads before
// its write, a lane per voice; the filter's six steps after.
CORVID_KERNEL void farRun(const GrainBlock& b, int from, int count, float* frames, uint32_t mask,
                          uint32_t& writeIndex, const float* run, const float (&phases)[8],
                          const Lanes8 (&delays)[8], AntiAliasSteps& filter, FilteredAhead& ahead) noexcept
{
    const Lanes8 voiceAt = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    Lanes8 left[8], right[8];
    for (int j = count; j < 8; ++j)
        left[j] = right[j] = Lanes8{};
    for (int j = 0; j < count; ++j) {
        Lanes8 window;
        windowLanes(phases[j] - voiceAt, window);
        const VoiceReads reads = readLanes(delays[j], Index8{} + writeIndex, frames, mask);
        left[j] = window * reads.left;
        right[j] = window * reads.right;
        writeIndex = (writeIndex + 1) & mask;
        FilteredAhead::copy(frames, writeIndex, run + 2 * j);
    }
    sumVoices(left, b.outLeft + from, count);
    sumVoices(right, b.outRight + from, count);
    for (int j = 0; j < 6; ++j)
        filter.frame(b, ahead);
}

// The shifter's state through a block: loaded from it first, the filter run a run ahead.
struct GrainState
{
    float phase;
    int32_t lastVoice;
    uint32_t writeIndex;
    Lanes8 delay, rate;

    CORVID_KERNEL GrainState(GrainShifter& g, const GrainBlock& b, FilteredAhead& ahead) noexcept
        : phase(g.phase), lastVoice(g.lastVoice), writeIndex(g.ring->writeIndex)
    {
        std::memcpy(&delay, g.delay, sizeof delay);
        std::memcpy(&rate, g.rate, sizeof rate);
        AntiAliasSteps filter(g);
        for (int j = 0; j < 8; ++j)
            filter.frame(b, ahead);
        filter.storeIn(g);
    }

    CORVID_KERNEL void storeIn(GrainShifter& g) const noexcept
    {
        std::memcpy(g.delay, &delay, sizeof delay);
        std::memcpy(g.rate, &rate, sizeof rate);
        g.phase = phase;
        g.lastVoice = lastVoice;
        g.ring->writeIndex = writeIndex;
        g.coefficients.end();
    }
};

// The block's frames in runs of eight. The clock and the voices' delays of a run come first;
// the reads then go voice by voice, a lane per frame, so that each voice's eight reads are
// turned from rows into columns once and its weighted reads add straight into the frames'
// sums, in the frame-by-frame form's order of voices. The filter's eight steps for the next
// run spread over this one's work: two around the clock and the delays, one beside each of
// six voices' reads.
CORVID_KERNEL void grainFrames(GrainShifter& g, const GrainBlock& b) noexcept
{
    float* frames = g.ring->frames.get();
    const uint32_t mask = g.ring->mask;
    FilteredAhead ahead;
    GrainState s(g, b, ahead);
    for (int from = 0; from < b.n; from += 8) {
        const int count = std::min(8, b.n - from);
        AntiAliasSteps filter(g);
        filter.frame(b, ahead);
        float phases[8];
        Lanes8 delays[8];
        clockRun(g, b, count, s.phase, s.lastVoice, s.delay, s.rate, phases, delays);
        filter.frame(b, ahead);
        const float* run = ahead.frames + 2 * (static_cast<unsigned>(from) % FilteredAhead::size);
        if (runIsNear(delays, mask)) {
            const Index8 newest = s.writeIndex + Index8{0, 1, 2, 3, 4, 5, 6, 7};
            writeRun(frames, mask, s.writeIndex, run, count);
            Lanes8 voiceDelays[8];
            transposeEight(delays, voiceDelays);
            Lanes8 at;
            std::memcpy(&at, phases, sizeof at);
            Lanes8 left = {}, right = {};
            for (int k = 0; k < GrainShifter::voiceCount; ++k) {
                if (k < 6)
                    filter.frame(b, ahead);
                Lanes8 window;
                windowLanes(at - static_cast<float>(k), window);
                const VoiceReads reads = readLanes(voiceDelays[k], newest, frames, mask);
                left += window * reads.left;
                right += window * reads.right;
            }
            storeFrames(4.0f * left, b.outLeft + from, count);
            storeFrames(4.0f * right, b.outRight + from, count);
        } else {
            farRun(b, from, count, frames, mask, s.writeIndex, run, phases, delays, filter, ahead);
        }
        filter.storeIn(g);
    }
    s.storeIn(g);
}

#ifdef CORVID_PITCH_WIDE
using Index16 = uint32_t __attribute__((vector_size(64)));

// Eight lanes in both halves of a sixteen-lane row.
CORVID_TARGET_WIDE CORVID_KERNEL Lanes16 twice(const Lanes8& v) noexcept
{
    return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
}

// readLanes for a run whose eight lanes read within the sixteen frames from the first lane's
// oldest: the stretch is loaded once, and each of the four frames' columns, left in the low
// lanes and right in the high ones, picked from it by one two-source permute. False, reading
// nothing, when the lanes spread further or the stretch would pass the ring's end.
CORVID_TARGET_WIDE CORVID_KERNEL bool readStretch(const Lanes8& d, const Index8& newest, const float* frames,
                                                  uint32_t mask, Lanes16& out) noexcept
{
    const Lanes8 zero = {};
    const Lanes8 q = (d > zero ? d : zero) + 6.0f;
    const Whole8 ip = __builtin_convertvector(q, Whole8);
    const Index8 first = (newest - 1u - reinterpret_cast<const Index8&>(ip)) & mask;
    const uint32_t start = first[0];
    const Index8 spread = (first - start) & mask;
    if (start > mask - 15u || _mm256_cmpgt_epu32_mask(reinterpret_cast<__m256i>(spread), _mm256_set1_epi32(12)) != 0)
        return false;
    const Lanes16 t = twice(q - __builtin_convertvector(ip, Lanes8));
    const Lanes16 t2 = t * t, t3 = t2 * t;
    const Lanes16 w0 = -0.5f * t + t2 - 0.5f * t3;
    const Lanes16 w1 = 1.0f - 2.5f * t2 + 1.5f * t3;
    const Lanes16 w2 = 0.5f * t + 2.0f * t2 - 1.5f * t3;
    const Lanes16 w3 = -0.5f * t2 + 0.5f * t3;
    const float* stretch = frames + 2 * size_t{start};
    const __m512 low = _mm512_loadu_ps(stretch), high = _mm512_loadu_ps(stretch + 16);
    const Index16 at = __builtin_shufflevector(spread, spread, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7) * 2u
        + Index16{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    Lanes16 column[4];
    for (uint32_t j = 0; j < 4; ++j)
        column[j] = reinterpret_cast<Lanes16>(
            _mm512_permutex2var_ps(low, reinterpret_cast<__m512i>(at + 2u * j), high));
    out = w0 * column[3] + w1 * column[2] + w2 * column[1] + w3 * column[0];
    return true;
}

// grainFrames with each voice's reads of a run, left and right, in one sixteen-lane row:
// from one stretch of the ring where they lie close enough, else as readLanes reads them.
CORVID_TARGET_WIDE CORVID_KERNEL void grainFramesStretched(GrainShifter& g, const GrainBlock& b) noexcept
{
    float* frames = g.ring->frames.get();
    const uint32_t mask = g.ring->mask;
    FilteredAhead ahead;
    GrainState s(g, b, ahead);
    for (int from = 0; from < b.n; from += 8) {
        const int count = std::min(8, b.n - from);
        AntiAliasSteps filter(g);
        filter.frame(b, ahead);
        float phases[8];
        Lanes8 delays[8];
        clockRun(g, b, count, s.phase, s.lastVoice, s.delay, s.rate, phases, delays);
        filter.frame(b, ahead);
        const float* run = ahead.frames + 2 * (static_cast<unsigned>(from) % FilteredAhead::size);
        if (runIsNear(delays, mask)) {
            const Index8 newest = s.writeIndex + Index8{0, 1, 2, 3, 4, 5, 6, 7};
            writeRun(frames, mask, s.writeIndex, run, count);
            Lanes8 voiceDelays[8];
            transposeEight(delays, voiceDelays);
            Lanes8 at;
            std::memcpy(&at, phases, sizeof at);
            // Two voices' windows a row.
            Lanes16 windows[4];
            for (int k = 0; k < 4; ++k) {
                const Lanes8 now = at - static_cast<float>(2 * k), next = at - static_cast<float>(2 * k + 1);
                windowLanes(Lanes16(__builtin_shufflevector(now, next, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                                            14, 15)),
                            windows[k]);
            }
            Lanes16 sum = {};
#pragma GCC unroll 8
            for (int k = 0; k < GrainShifter::voiceCount; ++k) {
                if (k < 6)
                    filter.frame(b, ahead);
                const Lanes16& pair = windows[k / 2];
                const Lanes16 window = k % 2 == 0
                    ? __builtin_shufflevector(pair, pair, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7)
                    : __builtin_shufflevector(pair, pair, 8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15);
                Lanes16 reads;
                if (!readStretch(voiceDelays[k], newest, frames, mask, reads)) {
                    const VoiceReads r = readLanes(voiceDelays[k], newest, frames, mask);
                    reads = __builtin_shufflevector(r.left, r.right, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                                    14, 15);
                }
                sum += window * reads;
            }
            sum = 4.0f * sum;
            storeFrames(__builtin_shufflevector(sum, sum, 0, 1, 2, 3, 4, 5, 6, 7), b.outLeft + from, count);
            storeFrames(__builtin_shufflevector(sum, sum, 8, 9, 10, 11, 12, 13, 14, 15), b.outRight + from, count);
        } else {
            farRun(b, from, count, frames, mask, s.writeIndex, run, phases, delays, filter, ahead);
        }
        filter.storeIn(g);
    }
    s.storeIn(g);
}
#endif

void grainFramesBaseline(GrainShifter& g, const GrainBlock& b) noexcept { grainFrames(g, b); }
CORVID_TARGET_FMA void grainFramesFma(GrainShifter& g, const GrainBlock& b) noexcept { grainFrames(g, b); }
#ifdef CORVID_PITCH_WIDE
CORVID_TARGET_WIDE void grainFramesWide(GrainShifter& g, const GrainBlock& b) noexcept { grainFramesStretched(g, b); }
#endif

} // namespace

void GrainShifter::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n,
                           float pitch, float jitter, float baseDelay, float delaySpread, float grainSize) noexcept
{
    // The section is designed again only when the shift moves its cut-off.
    const float shift = pitch + jitter;
    if (shift != designedShift || coefficients.first) {
        designedShift = shift;
        designed = svfFromBiquad(designBiquad(kLowPass, sampleRate, cutoff(shift), 0.7071067690849304, 0.0));
    }
    coefficients.begin(designed, n);
    const float grain = sampleRate * grainSize;
    const float inc = std::min(7.0f / grain, 0.99f);
    const float base = (baseDelay - delaySpread) * sampleRate;
    const float spread = 2.0f * delaySpread * sampleRate;
    if (startVoices) {
        for (int v = 0; v < voiceCount; ++v)
            startVoice(v, pitch, jitter, grain, base, spread);
        startVoices = false;
    }
    const GrainBlock block{inLeft, inRight, outLeft, outRight, n, pitch, jitter, grain, inc, base, spread};
    auto frames = dsp::pick(grainFramesBaseline, grainFramesFma);
#ifdef CORVID_PITCH_WIDE
    if (wideInUse())
        frames = grainFramesWide;
#endif
    frames(*this, block);
}

// ---- Period analyser ----

void PeriodAnalyser::rebuildLags() noexcept
{
    const float base = sampleRate / lagRate;
    for (int i = 0; i < lagCount; ++i)
        lag[i] = static_cast<int32_t>(std::floor(std::exp2(static_cast<float>(i) * 0.010416667f) * base + 0.5f));
    for (int i = lagCount; i < lagSlots; ++i)
        lag[i] = lag[lagCount - 1];
}

void PeriodAnalyser::clear() noexcept
{
    smoothing = 1.0f - std::exp2(-200.0f / sampleRate);
    power = 0.0f;
    unchecked = 0;
    rebuildLags();
    std::fill(std::begin(delayedPower), std::end(delayedPower), 0.0f);
    std::fill(std::begin(crossProduct), std::end(crossProduct), 0.0f);
    std::fill(std::begin(correlation), std::end(correlation), 0.0f);
}

namespace {

using Pairs4 = double __attribute__((vector_size(32)));

// One frame's update of eight lags' cross products from their delayed frames' channels.
CORVID_KERNEL void crossStep(Lanes8& b, const Lanes8& cs, float x0, float x1, const Lanes8& yl,
                             const Lanes8& yr) noexcept
{
    const Lanes8 xl = {x0, x0, x0, x0, x0, x0, x0, x0};
    const Lanes8 xr = {x1, x1, x1, x1, x1, x1, x1, x1};
    const Lanes8 two = {2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    b += cs * (xl * yl + xr * yr - two * b);
}

// crossStep from the frame's sums of products, xl·yl + xr·yr lag by lag.
CORVID_KERNEL void sumStep(Lanes8& b, const Lanes8& cs, const Lanes8& sums) noexcept
{
    const Lanes8 two = {2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    b += cs * (sums - two * b);
}

// The input power after one more frame, kept in the history at that frame's index.
CORVID_KERNEL void powerStep(float& e, float c, float l, float r, float* history, uint32_t at) noexcept
{
    e += c * (l * l + r * r - 2.0f * e);
    history[at] = e;
}

// The positions of lag `lag`'s frames for the run's frame i.
CORVID_KERNEL uint32_t delayedAt(uint32_t first, int32_t lag, int i, uint32_t mask) noexcept
{
    return (first - static_cast<uint32_t>(lag) + static_cast<uint32_t>(i)) & mask;
}

// Moves the cross products of `Groups` groups of eight lags from lag `from` on through a run
// of frames. Every lane takes the operations its lag would alone, frame by frame, so the bits
// are those of the frame-by-frame form. With `Power`, the input power's recurrence runs in
// the same loop, its chain of dependent steps beside the lags' independent work.
template <int Groups, bool Power>
CORVID_KERNEL void crossPass(PeriodAnalyser& a, int from, uint32_t first, const float* left, const float* right,
                             int n) noexcept
{
    float* history = a.powerHistory.get();
    float e = a.power;
    const float* plane = a.ring.left();
    const size_t stride = a.ring.stride();
    const uint32_t mask = a.ring.mask;
    const float c = a.smoothing;
    const Lanes8 cs = Lanes8{} + c;
    const int32_t* lags = a.lag + from;
    Lanes8 b[Groups];
    for (int g = 0; g < Groups; ++g)
        std::memcpy(&b[g], a.crossProduct + from + 8 * g, sizeof(Lanes8));
    int i = 0;
    // Eight frames at a time: a lag's eight delayed frames of a plane are one row, its rows'
    // products with the input's frames summed (left plus right, as the step adds them) and
    // turned from one row per lag into one column per frame. Each lag's rows are read through
    // a pointer that moves with the frame, renewed where a lag's rows would start past the
    // ring's end.
    while (n - i >= 8) {
        const int base = i;
        uint32_t room = static_cast<uint32_t>(n - i);
        const float* at[Groups][8];
        for (int g = 0; g < Groups; ++g)
            for (int k = 0; k < 8; ++k) {
                const uint32_t position = delayedAt(first, lags[8 * g + k], i, mask);
                room = std::min(room, mask + 1u - position);
                at[g][k] = plane + position;
            }
        const int end = base + static_cast<int>(room);
        for (; i < end && n - i >= 8; i += 8) {
            Lanes8 xl, xr;
            std::memcpy(&xl, left + i, sizeof xl);
            std::memcpy(&xr, right + i, sizeof xr);
            // The rows' places from their pointers, one per plane, so that a read is one
            // address and no pointer arithmetic.
            const auto offset = static_cast<size_t>(i - base);
            const size_t offsetRight = offset + stride;
            Lanes8 columns[Groups][8];
            for (int g = 0; g < Groups; ++g) {
                Lanes8 rows[8];
                for (int k = 0; k < 8; ++k) {
                    // Eight frames of each plane; the pad lets a row start at any index of the ring.
                    const float* p = at[g][k];
                    rows[k] = *reinterpret_cast<const Lanes8Unaligned*>(&p[offset]) * xl
                        + *reinterpret_cast<const Lanes8Unaligned*>(&p[offsetRight]) * xr;
                }
                transposeEight(rows, columns[g]);
            }
            for (int j = 0; j < 8; ++j)
                for (int g = 0; g < Groups; ++g)
                    sumStep(b[g], cs, columns[g][j]);
            if constexpr (Power)
                for (int j = 0; j < 8; ++j)
                    powerStep(e, c, left[i + j], right[i + j], history,
                              (first + static_cast<uint32_t>(i + j)) & mask);
        }
    }
    // The last few frames one at a time, each lag's delayed frame read wherever it lies.
    for (; i < n; ++i) {
        if constexpr (Power)
            powerStep(e, c, left[i], right[i], history, (first + static_cast<uint32_t>(i)) & mask);
        for (int g = 0; g < Groups; ++g) {
            float yl[8], yr[8];
            for (int k = 0; k < 8; ++k) {
                const uint32_t position = delayedAt(first, lags[8 * g + k], i, mask);
                yl[k] = plane[position];
                yr[k] = plane[stride + position];
            }
            Lanes8 delayedLeft, delayedRight;
            std::memcpy(&delayedLeft, yl, sizeof delayedLeft);
            std::memcpy(&delayedRight, yr, sizeof delayedRight);
            crossStep(b[g], cs, left[i], right[i], delayedLeft, delayedRight);
        }
    }
    for (int g = 0; g < Groups; ++g)
        std::memcpy(a.crossProduct + from + 8 * g, &b[g], sizeof(Lanes8));
    if constexpr (Power)
        a.power = e;
}

// Analyses a run of frames: writes them into the ring, then moves the cross products and the
// input power with its history through the whole run. No frame of the run may replace one the
// run still reads.
CORVID_KERNEL void analyseRunBody(PeriodAnalyser& a, const float* left, const float* right, int n) noexcept
{
    const uint32_t first = a.ring.writeIndex + 1u;
    for (int i = 0; i < n; ++i)
        a.ring.write(left[i], right[i]);
    a.unchecked += static_cast<uint32_t>(n);

    // Every group of eight lags in one pass, side by side: each lag's step waits on its last,
    // and in passes of four or five groups those chains, not the work, set the pace.
    static_assert(8 * 13 >= PeriodAnalyser::lagCount && 8 * 13 <= PeriodAnalyser::lagSlots,
                  "the pass covers every lag");
    crossPass<13, true>(a, 0, first, left, right, n);
}

#ifdef CORVID_PITCH_WIDE

// An eight-lane shuffle of (x, y) applied to each 256-bit half of sixteen-lane x and y.
#define CORVID_HALF(i, h) ((i) < 8 ? (i) + 8 * (h) : 8 + (i) + 8 * (h))
#define CORVID_SHUFFLE_HALVES(x, y, a, b, c, d, e, f, g, k)                                                  \
    __builtin_shufflevector(x, y, CORVID_HALF(a, 0), CORVID_HALF(b, 0), CORVID_HALF(c, 0), CORVID_HALF(d, 0), \
                            CORVID_HALF(e, 0), CORVID_HALF(f, 0), CORVID_HALF(g, 0), CORVID_HALF(k, 0),       \
                            CORVID_HALF(a, 1), CORVID_HALF(b, 1), CORVID_HALF(c, 1), CORVID_HALF(d, 1),       \
                            CORVID_HALF(e, 1), CORVID_HALF(f, 1), CORVID_HALF(g, 1), CORVID_HALF(k, 1))

// transposeEight in each 256-bit half: rows k and k + 8 share a row here.
CORVID_KERNEL void transposeHalves(const Lanes16 (&r)[8], Lanes16 (&c)[8]) noexcept
{
    Lanes16 t[8], u[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = CORVID_SHUFFLE_HALVES(r[2 * k], r[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * k + 1] = CORVID_SHUFFLE_HALVES(r[2 * k], r[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int k = 0; k < 2; ++k) {
        const Lanes16 *low = &t[4 * k], *high = &t[4 * k + 2];
        u[4 * k] = CORVID_SHUFFLE_HALVES(low[0], high[0], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * k + 1] = CORVID_SHUFFLE_HALVES(low[0], high[0], 2, 3, 10, 11, 6, 7, 14, 15);
        u[4 * k + 2] = CORVID_SHUFFLE_HALVES(low[1], high[1], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * k + 3] = CORVID_SHUFFLE_HALVES(low[1], high[1], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int k = 0; k < 4; ++k) {
        c[k] = CORVID_SHUFFLE_HALVES(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        c[k + 4] = CORVID_SHUFFLE_HALVES(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
#undef CORVID_SHUFFLE_HALVES
#undef CORVID_HALF

// crossStep on sixteen lags.
CORVID_KERNEL void crossStepWide(Lanes16& b, const Lanes16& cs, float x0, float x1, const Lanes16& yl,
                                 const Lanes16& yr) noexcept
{
    const Lanes16 zero = {};
    const Lanes16 xl = zero + x0, xr = zero + x1, two = zero + 2.0f;
    b += cs * (xl * yl + xr * yr - two * b);
}

// sumStep on sixteen lags.
CORVID_KERNEL void sumStepWide(Lanes16& b, const Lanes16& cs, const Lanes16& sums) noexcept
{
    const Lanes16 two = Lanes16{} + 2.0f;
    b += cs * (sums - two * b);
}

// Two rows of eight floats, each from any float's address, as one of sixteen: the high half
// inserted straight from memory (as a shuffle of two rows the compiler loads both first).
CORVID_TARGET_WIDE CORVID_KERNEL void joinRows(Lanes16& row, const float* low, const float* high) noexcept
{
    const __m512 lowHalf = _mm512_castps256_ps512(_mm256_loadu_ps(low));
    row = reinterpret_cast<Lanes16>(_mm512_insertf32x8(lowHalf, _mm256_loadu_ps(high), 1));
}

// crossPass on `Groups` groups of sixteen lags: lags k and k + 8 of a group share a
// sixteen-float row, turned into one column per frame in each half.
template <int Groups, bool Power>
CORVID_TARGET_WIDE CORVID_KERNEL void crossPassWide(PeriodAnalyser& a, int from, uint32_t first, const float* left, const float* right,
                                 int n) noexcept
{
    float* history = a.powerHistory.get();
    float e = a.power;
    const float* plane = a.ring.left();
    const size_t stride = a.ring.stride();
    const uint32_t mask = a.ring.mask;
    const float c = a.smoothing;
    const Lanes16 cs = Lanes16{} + c;
    const int32_t* lags = a.lag + from;
    Lanes16 b[Groups];
    for (int g = 0; g < Groups; ++g)
        std::memcpy(&b[g], a.crossProduct + from + 16 * g, sizeof(Lanes16));
    int i = 0;
    while (n - i >= 8) {
        const int base = i;
        uint32_t room = static_cast<uint32_t>(n - i);
        const float* at[Groups][16];
        for (int g = 0; g < Groups; ++g)
            for (int k = 0; k < 16; ++k) {
                const uint32_t position = delayedAt(first, lags[16 * g + k], i, mask);
                room = std::min(room, mask + 1u - position);
                at[g][k] = plane + position;
            }
        const int end = base + static_cast<int>(room);
        for (; i < end && n - i >= 8; i += 8) {
            Lanes8 xl8, xr8;
            std::memcpy(&xl8, left + i, sizeof xl8);
            std::memcpy(&xr8, right + i, sizeof xr8);
            const Lanes16 xl = __builtin_shufflevector(xl8, xl8, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
            const Lanes16 xr = __builtin_shufflevector(xr8, xr8, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
            const auto offset = static_cast<size_t>(i - base);
            const size_t offsetRight = offset + stride;
            // Every group's columns first, then the frames' steps group beside group: each
            // lag's step waits on its last, and the groups' chains run side by side.
            Lanes16 columns[Groups][8];
#pragma GCC unroll 8
            for (int g = 0; g < Groups; ++g) {
                Lanes16 rows[8];
                for (int k = 0; k < 8; ++k) {
                    const float* p = at[g][k];
                    const float* q = at[g][k + 8];
                    Lanes16 l, r;
                    joinRows(l, &p[offset], &q[offset]);
                    joinRows(r, &p[offsetRight], &q[offsetRight]);
                    rows[k] = l * xl + r * xr;
                }
                transposeHalves(rows, columns[g]);
            }
            for (int j = 0; j < 8; ++j) {
#pragma GCC unroll 8
                for (int g = 0; g < Groups; ++g)
                    sumStepWide(b[g], cs, columns[g][j]);
            }
            if constexpr (Power)
                for (int j = 0; j < 8; ++j)
                    powerStep(e, c, left[i + j], right[i + j], history,
                              (first + static_cast<uint32_t>(i + j)) & mask);
        }
    }
    for (; i < n; ++i) {
        if constexpr (Power)
            powerStep(e, c, left[i], right[i], history, (first + static_cast<uint32_t>(i)) & mask);
        for (int g = 0; g < Groups; ++g) {
            alignas(64) float yl[16], yr[16];
            for (int k = 0; k < 16; ++k) {
                const uint32_t position = delayedAt(first, lags[16 * g + k], i, mask);
                yl[k] = plane[position];
                yr[k] = plane[stride + position];
            }
            Lanes16 delayedLeft, delayedRight;
            std::memcpy(&delayedLeft, yl, sizeof delayedLeft);
            std::memcpy(&delayedRight, yr, sizeof delayedRight);
            crossStepWide(b[g], cs, left[i], right[i], delayedLeft, delayedRight);
        }
    }
    for (int g = 0; g < Groups; ++g)
        std::memcpy(a.crossProduct + from + 16 * g, &b[g], sizeof(Lanes16));
    if constexpr (Power)
        a.power = e;
}

CORVID_TARGET_WIDE void analyseRunWide(PeriodAnalyser& a, const float* left, const float* right, int n) noexcept
{
    const uint32_t first = a.ring.writeIndex + 1u;
    for (int i = 0; i < n; ++i)
        a.ring.write(left[i], right[i]);
    a.unchecked += static_cast<uint32_t>(n);
    static_assert(PeriodAnalyser::lagSlots == 16 * (4 + 3), "the wide passes cover every slot");
    crossPassWide<4, true>(a, 0, first, left, right, n);
    crossPassWide<3, false>(a, 64, first, left, right, n);
}

#endif

void analyseRunBaseline(PeriodAnalyser& a, const float* left, const float* right, int n) noexcept
{
    analyseRunBody(a, left, right, n);
}
CORVID_TARGET_FMA void analyseRunFma(PeriodAnalyser& a, const float* left, const float* right, int n) noexcept
{
    analyseRunBody(a, left, right, n);
}

} // namespace

void PeriodAnalyser::analyseRun(const float* left, const float* right, int n) noexcept
{
    // Runs short enough that no frame written replaces one still to be read (only tiny rates
    // need more than one).
    const int longest = std::max(static_cast<int>(ring.capacity) - lag[lagCount - 1] - 1, 1);
    auto run = dsp::pick(analyseRunBaseline, analyseRunFma);
#ifdef CORVID_PITCH_WIDE
    if (wideInUse())
        run = analyseRunWide;
#endif
    for (int done = 0; done < n;) {
        const int m = std::min(n - done, longest);
        run(*this, left + done, right + done, m);
        done += m;
    }
}

bool useWideKernels(bool on) noexcept
{
    widePath.store(on && cpuHasWide(), std::memory_order_relaxed);
    return wideInUse();
}

void PeriodAnalyser::analyse(float left, float right) noexcept
{
    analyseRun(&left, &right, 1);
    takeDelayedPowers();
}

void PeriodAnalyser::takeDelayedPowers() noexcept
{
    const float* history = powerHistory.get();
    const uint32_t w = ring.writeIndex, mask = ring.mask;
    for (int j = 0; j < lagCount; ++j)
        delayedPower[j] = history[(w - static_cast<uint32_t>(lag[j])) & mask];
}

void PeriodAnalyser::clearNonFinite() noexcept
{
    // Finite values are the rule: one pass that only looks, eight lanes at a time, decides
    // whether the pass that mends is needed. x − x is 0 for a finite x and NaN otherwise, so
    // the lanes' sums stay 0 only while every value is finite. The history needs no look of
    // its own: once the power is infinite or NaN, every later step makes it NaN (∞ − ∞), so
    // a finite power now means every entry written since the last pass is finite.
    Lanes8 sum = {};
    for (int j = 0; j < lagSlots; j += 8) {
        Lanes8 a, b;
        std::memcpy(&a, delayedPower + j, sizeof a);
        std::memcpy(&b, crossProduct + j, sizeof b);
        sum += (a - a) + (b - b);
    }
    bool finite = std::isfinite(power);
    for (int lane = 0; lane < 8; ++lane)
        finite = finite && sum[lane] == 0.0f;
    if (finite) {
        unchecked = 0;
        return;
    }
    if (!std::isfinite(power))
        power = 0.0f;
    for (int j = 0; j < lagSlots; ++j) {
        if (!std::isfinite(delayedPower[j]))
            delayedPower[j] = 0.0f;
        if (!std::isfinite(crossProduct[j]))
            crossProduct[j] = 0.0f;
    }
    // The history entries written since the last pass, so no later read finds one.
    float* history = powerHistory.get();
    const uint32_t count = std::min(unchecked, ring.capacity);
    for (uint32_t i = 0; i < count; ++i) {
        float& h = history[(ring.writeIndex - i) & ring.mask];
        if (!std::isfinite(h))
            h = 0.0f;
    }
    unchecked = 0;
}

double PeriodAnalyser::estimatePeriod() noexcept
{
    for (int j = 0; j < lagCount; ++j)
        correlation[j] = static_cast<float>(crossProduct[j] / (std::sqrt(delayedPower[j] * power) + 1e-12));
    int best = 0;
    for (int j = 1; j < lagCount; ++j)
        if (correlation[j] > correlation[best])
            best = j;
    if (best == 0)
        best = 96; // one octave above the shortest lag
    if (best == lagCount - 1)
        return lag[lagCount - 1];
    const double x0 = lag[best - 1], x1 = lag[best], x2 = lag[best + 1];
    const double y0 = correlation[best - 1], y1 = correlation[best], y2 = correlation[best + 1];
    if (y0 > y1 || y2 > y1)
        return y0 > y2 ? x0 : x2;
    const double a0 = y0 / ((x0 - x1) * (x0 - x2));
    const double a1 = y1 / ((x1 - x0) * (x1 - x2));
    const double a2 = y2 / ((x2 - x0) * (x2 - x1));
    const double s = 2.0 * (a0 + a1 + a2);
    if (std::fabs(s) <= 1e-12)
        return x1;
    // The vertex lies between the neighbours; a near-flat fit must not throw it anywhere else.
    return std::clamp((a0 * (x1 + x2) + a1 * (x0 + x2) + a2 * (x0 + x1)) / s, x0, x2);
}

// ---- Correlated ----

void CorrelatedShifter::updateWindow() noexcept
{
    const auto four = static_cast<float>(4 * fadeLength);
    lower = four;
    upper = four + static_cast<float>(analyser.lag[PeriodAnalyser::lagCount - 1]);
}

void CorrelatedShifter::reset() noexcept
{
    analyser.sampleRate = sampleRate;
    analyser.clear();
    fadeLength = std::max(static_cast<int32_t>(sampleRate * 0.008f), 1);
    updateWindow();
    current = previous = (lower + upper) / 2.0;
    increment.first = true;
    bandwidth.first = true;
    fadeLeft = 0;
}

void CorrelatedShifter::tabulate(float h) noexcept
{
    if (h == tabledBandwidth)
        return;
    tabledBandwidth = h;
    for (int k = -7; k <= 6; ++k) {
        const double a = pi * static_cast<double>(h) * k;
        tapSin[k + 7] = std::sin(a);
        tapCos[k + 7] = std::cos(a);
    }
}

namespace {

constexpr int stretches = CorrelatedShifter::weightStretches;

// Where tap i's weight is kept among the read's sixteen lanes: in each group of eight the
// taps go 0, 1, 4, 5 | 2, 3, 6, 7, so that doubling each weight beside its frame's two
// channels is a shuffle within 128-bit halves.
constexpr int tapSlot(int i)
{
    constexpr int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    return i - i % 8 + order[i % 8];
}

// The kernel's part that does not depend on h, (0.5 + 0.5·cos(xπ/7))/(πx), at every x = i/64
// that a stretch's cubic passes through (x from −7 − 1/64 to 7 + 2/64), made once at load. The
// window is not clamped, so that the end points outside 0 ≤ t < 1 continue the curve smoothly.
struct PieceShape
{
    static constexpr int first = -7 * stretches - 1;
    static constexpr int count = 14 * stretches + 4;
    double value[count] = {};

    PieceShape() noexcept
    {
        for (int i = 0; i < count; ++i) {
            const double x = static_cast<double>(first + i) / stretches;
            value[i] = x == 0.0 ? 0.0 : (0.5 + 0.5 * std::cos(x * pi / 7.0)) / (pi * x);
        }
    }
};
const PieceShape pieceShape;

// The kernel h·sinc(πhx)·(0.5 + 0.5·cos(xπ/7)) at x = m/64 + k for the taps k = −7..6, in
// double: sin(πhx) from the sines and cosines of πhm/64 and πhk. Taps 7 and 8 weigh nothing
// for every fraction in use.
void kernelAt(const CorrelatedShifter& s, int m, float h, double (&w)[16]) noexcept
{
    const double t = static_cast<double>(m) / stretches;
    double s1, c1, sPhT, cPhT;
    smallSinCos(t * static_cast<double>(h) * (pi / 7.0), s1, c1);
    seventh(s1, c1, sPhT, cPhT);
    for (int i = 0; i < 14; ++i) {
        const int at = m + (i - 7) * stretches;
        w[i] = at == 0 ? static_cast<double>(h)
                       : (sPhT * s.tapCos[i] + cPhT * s.tapSin[i]) * pieceShape.value[at - PieceShape::first];
    }
    w[14] = w[15] = 0.0;
}

} // namespace

void CorrelatedShifter::tabulatePieces(float h) noexcept
{
    if (h == piecesBandwidth)
        return;
    tabulate(h);
    // Each stretch's cubic passes through the kernel at its own two ends and at the ends of
    // its neighbours (u = −1, 0, 1, 2).
    double y[4][16];
    for (int j = 0; j < 3; ++j)
        kernelAt(*this, j - 1, h, y[j]);
    for (int r = 0; r < weightStretches; ++r) {
        kernelAt(*this, r + 2, h, y[(r + 3) % 4]);
        const double* y0 = y[r % 4];
        const double* y1 = y[(r + 1) % 4];
        const double* y2 = y[(r + 2) % 4];
        const double* y3 = y[(r + 3) % 4];
        for (int i = 0; i < 16; ++i) {
            const double c = 0.5 * (y0[i] + y2[i]) - y1[i];
            const double d = (y3[i] - 3.0 * y2[i] + 3.0 * y1[i] - y0[i]) * (1.0 / 6.0);
            const int slot = tapSlot(i);
            weightPieces[r][0][slot] = static_cast<float>(y1[i]);
            weightPieces[r][1][slot] = static_cast<float>(y2[i] - y1[i] - c - d);
            weightPieces[r][2][slot] = static_cast<float>(c);
            weightPieces[r][3][slot] = static_cast<float>(d);
        }
    }
    piecesBandwidth = h;
}

namespace {

// The sinc read's per-tap constants for taps k = −7..8 in float lanes; the last two lanes
// weigh nothing (the window is 0 there).
struct TapLanes
{
    alignas(32) float stepCos[16] = {};
    alignas(32) float stepSin[16] = {};
    alignas(32) float live[16] = {};
    constexpr TapLanes()
    {
        for (int i = 0; i < 16; ++i) {
            stepCos[i] = static_cast<float>(sinc_detail::stepCos[i]);
            stepSin[i] = static_cast<float>(sinc_detail::stepSin[i]);
            live[i] = i < 14 ? 1.0f : 0.0f;
        }
    }
};
constexpr TapLanes tapLanes;

CORVID_KERNEL void loadLanes(Lanes8& v, const float* p) noexcept
{
    std::memcpy(&v, p, sizeof v);
}

// The shared ring as a read sees it; the frames' loop keeps its write position in a register.
struct RingView
{
    const float* frames;
    uint32_t mask, capacity, writeIndex;
};

// The windowed-sinc read. While h holds, the weights come from its cubic pieces. Otherwise,
// where the sine of a tap could lose its digits to cancellation (sin(πh(t + k)) from the sines
// and cosines of πht and πhk, near x = t + k = 0) and x itself are computed in double; the
// window, the division and the sums in float, eight taps a lane each. Either way within a few
// 1e-7 of the kernel as written.
CORVID_KERNEL void readBody(const CorrelatedShifter& s, const RingView& view, double delay, float h, float& left,
                            float& right) noexcept
{
    const RingView* ring = &view;
    const double q = std::max(delay, 0.0) + 6.0;
    // The whole frames, the fraction's stretch and its place in it, all exact: q·64 is q
    // scaled by a power of two, and trunc keeps the place's chain off the integer converts.
    const double q64 = q * CorrelatedShifter::weightStretches;
    const auto whole64 = static_cast<uint64_t>(q64);
    const auto ip = static_cast<int32_t>(whole64 / CorrelatedShifter::weightStretches);
    const double t = q - std::trunc(q);
    Lanes8 w[2];
    if (t == 0.0) {
        if (h == 1.0f) {
            // The full-band sinc's zeros: a whole delay returns the stored frame exactly.
            const float* f = ring->frames + 2 * ((ring->writeIndex - static_cast<uint32_t>(ip)) & ring->mask);
            left = f[0];
            right = f[1];
            return;
        }
        alignas(32) float whole[16] = {};
        for (int i = 0; i < 14; ++i) {
            const int k = i - 7;
            whole[tapSlot(i)] =
                k == 0 ? h : static_cast<float>(s.tapSin[i] / (pi * k) * (0.5 + 0.5 * sinc_detail::stepCos[i]));
        }
        loadLanes(w[0], whole);
        loadLanes(w[1], whole + 8);
    } else if (h == s.piecesBandwidth) {
        const auto u = static_cast<float>(q64 - std::trunc(q64));
        const float(&piece)[4][16] = s.weightPieces[whole64 % CorrelatedShifter::weightStretches];
        const float u2 = u * u;
        for (int half = 0; half < 2; ++half) {
            // Straight into registers, not copied through memory.
            const Lanes8 c0 = *reinterpret_cast<const Lanes8Unaligned*>(piece[0] + 8 * half);
            const Lanes8 c1 = *reinterpret_cast<const Lanes8Unaligned*>(piece[1] + 8 * half);
            const Lanes8 c2 = *reinterpret_cast<const Lanes8Unaligned*>(piece[2] + 8 * half);
            const Lanes8 c3 = *reinterpret_cast<const Lanes8Unaligned*>(piece[3] + 8 * half);
            // In pairs of powers: each read waits on this chain.
            w[half] = (c0 + u * c1) + u2 * (c2 + u * c3);
        }
    } else {
        // sin(πh(t + k)) from sin and cos of πht and πhk; the window's cos((t + k)π/7) by
        // rotating that of tπ/7 in steps of π/7.
        double s1, c1, sPhT, cPhT, sW, cW;
        smallSinCos(t * static_cast<double>(h) * (pi / 7.0), s1, c1);
        seventh(s1, c1, sPhT, cPhT);
        smallSinCos(t * (pi / 7.0), sW, cW);
        const auto sw = static_cast<float>(sW), cw = static_cast<float>(cW);
        for (int half = 0; half < 2; ++half) {
            Floats4 sines[2], xs[2];
            for (int part = 0; part < 2; ++part) {
                const int at = 8 * half + 4 * part;
                Pairs4 tc, ts, k;
                std::memcpy(&tc, s.tapCos + at, sizeof tc);
                std::memcpy(&ts, s.tapSin + at, sizeof ts);
                std::memcpy(&k, sinc_detail::tap + at, sizeof k);
                sines[part] = __builtin_convertvector(sPhT * tc + cPhT * ts, Floats4);
                xs[part] = __builtin_convertvector(t + k, Floats4);
            }
            const Lanes8 sine = __builtin_shufflevector(sines[0], sines[1], 0, 1, 2, 3, 4, 5, 6, 7);
            const Lanes8 x = __builtin_shufflevector(xs[0], xs[1], 0, 1, 2, 3, 4, 5, 6, 7);
            Lanes8 stepCos, stepSin, live;
            loadLanes(stepCos, tapLanes.stepCos + 8 * half);
            loadLanes(stepSin, tapLanes.stepSin + 8 * half);
            loadLanes(live, tapLanes.live + 8 * half);
            const Lanes8 window = 0.5f + 0.5f * (cw * stepCos - sw * stepSin);
            const Lanes8 weights = sine / (static_cast<float>(pi) * x) * window * live;
            w[half] = __builtin_shufflevector(weights, weights, 0, 1, 4, 5, 2, 3, 6, 7); // to tapSlot's order
        }
    }
    // Sixteen frames from tap −7 on, left and right interleaved as the ring holds them.
    const uint32_t first = (ring->writeIndex - static_cast<uint32_t>(ip) - 7u) & ring->mask;
    const float* frames = ring->frames;
    alignas(32) float gathered[32];
    const float* f = frames + 2 * first;
    if (first + 16 > ring->capacity) {
        for (uint32_t i = 0; i < 16; ++i) {
            const float* frame = frames + 2 * ((first + i) & ring->mask);
            gathered[2 * i] = frame[0];
            gathered[2 * i + 1] = frame[1];
        }
        f = gathered;
    }
    Lanes8 f0, f1, f2, f3;
    loadLanes(f0, f);
    loadLanes(f1, f + 8);
    loadLanes(f2, f + 16);
    loadLanes(f3, f + 24);
    // Each weight twice, beside its frame's two channels: in tapSlot's order that pairing
    // stays within each 128-bit half.
    const Lanes8 acc = (f0 * __builtin_shufflevector(w[0], w[0], 0, 0, 1, 1, 4, 4, 5, 5)
                        + f1 * __builtin_shufflevector(w[0], w[0], 2, 2, 3, 3, 6, 6, 7, 7))
        + (f2 * __builtin_shufflevector(w[1], w[1], 0, 0, 1, 1, 4, 4, 5, 5)
           + f3 * __builtin_shufflevector(w[1], w[1], 2, 2, 3, 3, 6, 6, 7, 7));
    const Floats4 pairs = __builtin_shufflevector(acc, acc, 0, 1, 2, 3) + __builtin_shufflevector(acc, acc, 4, 5, 6, 7);
    left = pairs[0] + pairs[2];
    right = pairs[1] + pairs[3];
}

CORVID_KERNEL bool headsValidBody(const CorrelatedShifter& s) noexcept
{
    const double top = static_cast<double>(s.ring->capacity) - 24.0;
    const auto valid = [top](double d) { return d >= 0.0 && d <= top; }; // false for NaN
    return valid(s.current) && (s.fadeLeft < 1 || valid(s.previous));
}

// The frames of a block: the head's moves and jumps, the analysis in stretches between jumps,
// and the reads. The heads, the crossfade and the ring's write position live in registers
// across the frames (the output's stores could otherwise alias them) and go back to the
// shifter at the end; the ramps' values are formed for the run first.
CORVID_KERNEL void correlatedFrames(CorrelatedShifter& s, const float* inLeft, const float* inRight, float* outLeft,
                                    float* outRight, int n) noexcept
{
    PeriodAnalyser& analyser = s.analyser;
    const double middle = (s.lower + s.upper) / 2.0;
    const double lower = s.lower, upper = s.upper;
    StereoRing& ring = *s.ring;
    float* frames = ring.frames.get();
    const uint32_t mask = ring.mask;
    const double top = static_cast<double>(ring.capacity) - 24.0;
    const auto valid = [top](double d) { return d >= 0.0 && d <= top; }; // false for NaN
    const int32_t fadeLength = s.fadeLength;
    const auto fadeScale = static_cast<float>(fadeLength);
    RingView view{frames, mask, ring.capacity, ring.writeIndex};
    double current = s.current, previous = s.previous;
    int32_t fadeLeft = s.fadeLeft;
    // A jump's estimate sees every frame before its own, and none after.
    int analysed = 0;
    for (int from = 0; from < n; from += PitchShiftDsp::maxFrames) {
        const int count = std::min(PitchShiftDsp::maxFrames, n - from);
        double moves[PitchShiftDsp::maxFrames];
        float widths[PitchShiftDsp::maxFrames];
        for (int j = 0; j < count; ++j) {
            moves[j] = s.increment.at(from + j);
            widths[j] = s.bandwidth.at(from + j);
        }
        for (int j = 0; j < count; ++j) {
            const int i = from + j;
            const double d = moves[j];
            const float h = widths[j];
            if (h != s.tabledBandwidth)
                s.tabulate(h);
            current += d;
            previous += d;
            if (current < lower || current > upper) {
                analyser.analyseRun(inLeft + analysed, inRight + analysed, i - analysed);
                analysed = i;
                analyser.takeDelayedPowers();
                previous = current;
                const double period = analyser.estimatePeriod();
                current += current < lower ? period : -period;
                fadeLeft = fadeLength - 1;
            }
            if (!(valid(current) && (fadeLeft < 1 || valid(previous)))) {
                current = previous = middle;
                fadeLeft = 0;
            }
            view.writeIndex = (view.writeIndex + 1) & mask;
            frames[2 * view.writeIndex] = inLeft[i];
            frames[2 * view.writeIndex + 1] = inRight[i];
            float left, right;
            readBody(s, view, current, h, left, right);
            if (fadeLeft >= 1) {
                float oldLeft, oldRight;
                readBody(s, view, previous, h, oldLeft, oldRight);
                const float share = static_cast<float>(fadeLeft) / fadeScale;
                left += (oldLeft - left) * share;
                right += (oldRight - right) * share;
                --fadeLeft;
            }
            outLeft[i] = left;
            outRight[i] = right;
        }
    }
    s.increment.skip(n);
    s.bandwidth.skip(n);
    s.current = current;
    s.previous = previous;
    s.fadeLeft = fadeLeft;
    ring.writeIndex = view.writeIndex;
    analyser.analyseRun(inLeft + analysed, inRight + analysed, n - analysed);
}

void correlatedFramesBaseline(CorrelatedShifter& s, const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight, int n) noexcept
{
    correlatedFrames(s, inLeft, inRight, outLeft, outRight, n);
}
CORVID_TARGET_FMA void correlatedFramesFma(CorrelatedShifter& s, const float* inLeft, const float* inRight,
                                           float* outLeft, float* outRight, int n) noexcept
{
    correlatedFrames(s, inLeft, inRight, outLeft, outRight, n);
}
#ifdef CORVID_PITCH_WIDE
CORVID_TARGET_WIDE void correlatedFramesWide(CorrelatedShifter& s, const float* inLeft, const float* inRight,
                                            float* outLeft, float* outRight, int n) noexcept
{
    correlatedFrames(s, inLeft, inRight, outLeft, outRight, n);
}
#endif

} // namespace

bool CorrelatedShifter::headsValid() const noexcept { return headsValidBody(*this); }

void CorrelatedShifter::read(double delay, float h, float& left, float& right) const noexcept
{
    readBody(*this, RingView{ring->frames.get(), ring->mask, ring->capacity, ring->writeIndex}, delay, h, left, right);
}

void CorrelatedShifter::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n,
                                float pitch, float grainSize) noexcept
{
    const float rate = 4.0f / grainSize;
    if (rate != analyser.lagRate) {
        analyser.lagRate = rate;
        analyser.rebuildLags();
    }
    updateWindow();
    const double ratio = std::exp2(static_cast<double>(pitch) / 12.0);
    increment.begin(1.0 - ratio, n);
    bandwidth.begin(static_cast<float>(std::min(1.0 / ratio, 1.0)), n);
    if (bandwidth.step == 0.0f)
        tabulatePieces(bandwidth.target);
    auto frames = dsp::pick(correlatedFramesBaseline, correlatedFramesFma);
#ifdef CORVID_PITCH_WIDE
    if (wideInUse())
        frames = correlatedFramesWide;
#endif
    frames(*this, inLeft, inRight, outLeft, outRight, n);
    analyser.takeDelayedPowers();
    analyser.clearNonFinite();
}

// ---- Mix ----

namespace {

CORVID_KERNEL void mixBody(LinearRamp<float>& dry, LinearRamp<float>& wet, float* left, float* right,
                           const float* wetLeft, const float* wetRight, int n) noexcept
{
    if (dry.step == 0.0f && wet.step == 0.0f) {
        // Both gains hold: each frame's value is the start's exactly, so the frames need no
        // ramp arithmetic and run side by side.
        const float d = dry.at(0);
        const float w = wet.at(0);
        for (int i = 0; i < n; ++i) {
            left[i] = left[i] * d + wetLeft[i] * w;
            right[i] = right[i] * d + wetRight[i] * w;
        }
        dry.skip(n);
        wet.skip(n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float d = dry.next();
        const float w = wet.next();
        left[i] = left[i] * d + wetLeft[i] * w;
        right[i] = right[i] * d + wetRight[i] * w;
    }
}

void mixBaseline(LinearRamp<float>& dry, LinearRamp<float>& wet, float* left, float* right, const float* wetLeft,
                 const float* wetRight, int n) noexcept
{
    mixBody(dry, wet, left, right, wetLeft, wetRight, n);
}
CORVID_TARGET_FMA void mixFma(LinearRamp<float>& dry, LinearRamp<float>& wet, float* left, float* right,
                              const float* wetLeft, const float* wetRight, int n) noexcept
{
    mixBody(dry, wet, left, right, wetLeft, wetRight, n);
}

} // namespace

void mixDryWet(LinearRamp<float>& dry, LinearRamp<float>& wet, float* left, float* right, const float* wetLeft,
               const float* wetRight, int n) noexcept
{
    dsp::pick(mixBaseline, mixFma)(dry, wet, left, right, wetLeft, wetRight, n);
}

} // namespace corvid::pitchshift
