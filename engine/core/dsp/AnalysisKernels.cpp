/*
 * Windows samples ahead of a spectrum transform and keeps decaying peaks of the powers that come
 * out of it. Each loop is written once as a template over the lane type and built with 4 and with
 * 8 lanes; the public functions pick a build at every call. Whole groups of lanes go first and a
 * scalar loop finishes, so the scalar and lane forms must compute the same expressions, or results
 * would depend on the count and the CPU.
 */
#include "engine/core/dsp/AnalysisKernels.h"

#include "engine/core/dsp/CpuDispatch.h"

#include <cstring>
#include <limits>

// The eight-lane helpers are always inlined, so no call ever passes a vector by the ABI the
// warning is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace corvid::dsp {

namespace {

using AnalysisLanes4 = float __attribute__((vector_size(16)));
using AnalysisLanes8 = float __attribute__((vector_size(32)));

// Lanes of 8 floats for the AVX2 build, 4 for the baseline.
template <typename V>
struct AnalysisLoops
{
    static constexpr int W = int(sizeof(V) / sizeof(float));
    static constexpr float kLargest = std::numeric_limits<float>::max();

    CORVID_KERNEL static V load(const float* p) noexcept
    {
        V v;
        // Copying through memcpy lets p have any alignment; dereferencing a V* would demand 16 or
        // 32 bytes.
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    CORVID_KERNEL static void store(float* p, V v) noexcept { std::memcpy(p, &v, sizeof v); }

    // Every fourth value from p (a four-channel ring's channel).
    CORVID_KERNEL static V loadEveryFourth(const float* p) noexcept
    {
        const V a = load(p), b = load(p + W), c = load(p + 2 * W), d = load(p + 3 * W);
        if constexpr (W == 8) {
            // Takes elements 0 and 4 of each load: ab holds p[0], p[4], p[8] and p[12] twice over,
            // cd likewise p[16] to p[28], and the last shuffle joins one half of each.
            const V ab = __builtin_shufflevector(a, b, 0, 4, 8, 12, 0, 4, 8, 12);
            const V cd = __builtin_shufflevector(c, d, 0, 4, 8, 12, 0, 4, 8, 12);
            return __builtin_shufflevector(ab, cd, 0, 1, 2, 3, 8, 9, 10, 11);
        } else {
            const V ab = __builtin_shufflevector(a, b, 0, 4, 0, 4);
            const V cd = __builtin_shufflevector(c, d, 0, 4, 0, 4);
            return __builtin_shufflevector(ab, cd, 0, 1, 4, 5);
        }
    }

    // v − v is 0 exactly for finite v, NaN otherwise.
    CORVID_KERNEL static V windowed(V v, V w) noexcept
    {
        const V zero{};
        // The comparison gives a mask per lane, so a NaN or infinity zeroes its own lane and
        // leaves its neighbours alone.
        return v - v == zero ? v * w : zero;
    }

    CORVID_KERNEL static float windowed(float v, float w) noexcept { return v - v == 0.0f ? v * w : 0.0f; }

    CORVID_KERNEL static void read(const float* from, int64_t step, const float* window, float* to, int count) noexcept
    {
        int i = 0;
        if (step == 1) {
            for (; i + W <= count; i += W)
                store(to + i, windowed(load(from + i), load(window + i)));
        } else if (step == 4) {
            // Each load reaches 3 values past its last sample: the final group goes one by one.
            for (; i + W < count; i += W)
                store(to + i, windowed(loadEveryFourth(from + 4 * int64_t(i)), load(window + i)));
        }
        // Finishes the remainder, and does all the work for steps other than 1 and 4. The index is
        // widened first so that i · step is formed in 64 bits.
        for (; i < count; ++i)
            to[i] = windowed(from[int64_t(i) * step], window[i]);
    }

    CORVID_KERNEL static float held(float h, float decay, float power, float floor) noexcept
    {
        // NaN fails the comparisons and +infinity the second one, so either becomes the floor. The
        // decayed value may sink below the floor, but p does not, which keeps the result from
        // falling under it.
        const float p = power >= floor && power <= kLargest ? power : floor;
        const float d = decay * (h >= floor && h <= kLargest ? h : floor);
        return d > p ? d : p;
    }

    CORVID_KERNEL static void hold(const float* spectrum, int half, float decay, float floor, float* heldPowers) noexcept
    {
        const float* sines = spectrum + half;
        const V floors = V{} + floor, largest = V{} + kLargest, decays = V{} + decay;
        // Bin 0 has no sine: sines[0] is spectrum[half], the cosine of the top bin. So the loops
        // cover 1 to half − 1, and the two end bins follow with their cosines alone.
        int k = 1;
        for (; k + W <= half; k += W) {
            const V c = load(spectrum + k), s = load(sines + k), h = load(heldPowers + k);
            const V power = c * c + s * s;
            const V p = ((power >= floors) & (power <= largest)) ? power : floors;
            const V d = decays * (((h >= floors) & (h <= largest)) ? h : floors);
            store(heldPowers + k, d > p ? d : p);
        }
        for (; k < half; ++k)
            heldPowers[k] = held(heldPowers[k], decay, spectrum[k] * spectrum[k] + sines[k] * sines[k], floor);
        heldPowers[0] = held(heldPowers[0], decay, spectrum[0] * spectrum[0], floor);
        heldPowers[half] = held(heldPowers[half], decay, spectrum[half] * spectrum[half], floor);
    }
};

void readWindowedBaseline(const float* from, int64_t step, const float* window, float* to, int count) noexcept
{
    AnalysisLoops<AnalysisLanes4>::read(from, step, window, to, count);
}

// The always-inlined body takes on this wrapper's target, so its 8-lane operations can become AVX2
// instructions. It may run only where the CPU has them, which is why calls go through pick.
CORVID_TARGET_FMA void readWindowedAvx2(const float* from, int64_t step, const float* window, float* to,
                                        int count) noexcept
{
    AnalysisLoops<AnalysisLanes8>::read(from, step, window, to, count);
}

void holdPeakPowersBaseline(const float* spectrum, int half, float decay, float floor, float* held) noexcept
{
    AnalysisLoops<AnalysisLanes4>::hold(spectrum, half, decay, floor, held);
}

CORVID_TARGET_FMA void holdPeakPowersAvx2(const float* spectrum, int half, float decay, float floor,
                                          float* held) noexcept
{
    AnalysisLoops<AnalysisLanes8>::hold(spectrum, half, decay, floor, held);
}

} // namespace

void readWindowed(const float* from, int64_t step, const float* window, float* to, int count) noexcept
{
    pick(readWindowedBaseline, readWindowedAvx2)(from, step, window, to, count);
}

void holdPeakPowers(const float* spectrum, int half, float decay, float floor, float* held) noexcept
{
    pick(holdPeakPowersBaseline, holdPeakPowersAvx2)(spectrum, half, decay, floor, held);
}

} // namespace corvid::dsp

#pragma GCC diagnostic pop
