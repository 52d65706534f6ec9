#pragma once

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/FilterDesign.h"

#include <cmath>

namespace corvid {

// Four float lanes moved together (a stereo pair plus two spare lanes, or four voices).
using FloatLanes = float __attribute__((vector_size(16)));

namespace ramp_detail {

CORVID_KERNEL float fusedMultiplyAdd(float a, float b, float c) noexcept { return std::fma(a, b, c); }
CORVID_KERNEL double fusedMultiplyAdd(double a, double b, double c) noexcept { return std::fma(a, b, c); }
// Lane by lane, so every lane rounds as the float form does.
CORVID_KERNEL FloatLanes fusedMultiplyAdd(float a, FloatLanes b, FloatLanes c) noexcept
{
    return FloatLanes{std::fma(a, b[0], c[0]), std::fma(a, b[1], c[1]), std::fma(a, b[2], c[2]),
                      std::fma(a, b[3], c[3])};
}

// The counter and step of a ramp: float for float values and lanes, double for double.
template <typename T> struct ScalarOf
{
    using type = T;
};
template <> struct ScalarOf<FloatLanes>
{
    using type = float;
};

// Whether every lane of a change lies strictly within ±1e-15 (compared in double).
inline bool negligible(float d) noexcept
{
    const double difference = d;
    return difference > -1e-15 && difference < 1e-15;
}
inline bool negligible(double d) noexcept { return d > -1e-15 && d < 1e-15; }
inline bool negligible(FloatLanes d) noexcept
{
    return negligible(d[0]) && negligible(d[1]) && negligible(d[2]) && negligible(d[3]);
}

} // namespace ramp_detail

// When frame j of a block of n takes its share of the change.
enum class RampTiming
{
    endOfFrame,   // (j + 1)/n: the first frame already moves, the last reaches the target
    startOfFrame, // j/n: the first frame holds the old target, the next block's first reaches the new
};

// A value ramped linearly across one sub-block. Holding (step 0) and ramping share one
// per-frame formula, so callers need no branch. The first block after construction (or
// after `first` is set again) jumps to its target. With `Tolerance`, a change smaller
// than 1e-15 jumps too; without it every later block restarts from the old target.
template <typename T, bool Tolerance = true, RampTiming Timing = RampTiming::endOfFrame> struct LinearRamp
{
    using Scalar = typename ramp_detail::ScalarOf<T>::type;

    Scalar counter = 0;
    Scalar step = 0;
    T start{};
    T target{};
    T current{};
    bool first = true;

    // Starts a block of n frames (n > 0) heading for `newTarget`.
    void begin(T newTarget, int n) noexcept
    {
        counter = 0;
        if (first) {
            first = false;
            hold(newTarget);
            return;
        }
        if constexpr (Tolerance) {
            if (ramp_detail::negligible(static_cast<T>(newTarget - target))) {
                hold(newTarget);
                return;
            }
        }
        start = target;
        current = target;
        target = newTarget;
        // Formed in single precision for every value type.
        step = static_cast<Scalar>(1.0f / static_cast<float>(n));
    }

    // The value for the next frame.
    CORVID_KERNEL T next() noexcept
    {
        current = at(counter);
        counter += 1;
        return current;
    }

    // The value the i-th call of next() after begin() gives (i from 0), without moving on.
    CORVID_KERNEL T at(int i) const noexcept { return at(static_cast<Scalar>(i)); }

    // Moves on by n frames from begin(), as n calls of next() would.
    CORVID_KERNEL void skip(int n) noexcept
    {
        if (n <= 0)
            return;
        current = at(n - 1);
        counter = static_cast<Scalar>(n);
    }

private:
    CORVID_KERNEL T at(Scalar i) const noexcept
    {
        using ramp_detail::fusedMultiplyAdd;
        if constexpr (Timing == RampTiming::endOfFrame)
            return fusedMultiplyAdd(fusedMultiplyAdd(i, step, step), target - start, start);
        else
            return fusedMultiplyAdd(i * step, target - start, start);
    }

    void hold(T value) noexcept
    {
        start = target = current = value;
        step = 0;
    }
};

// The gain, stereo, Haas and dynamics products' ramp.
using BlockRamp = LinearRamp<float>;

// Glides a state-variable section's coefficients across one block: frame j runs with
// old + j·(new − old)/n, accumulated frame by frame, so the first frame keeps the old
// values. The first block after construction (or after `first` is set) jumps.
struct CoefficientRamp
{
    SvfCoefficients current;
    SvfCoefficients increment;
    SvfCoefficients target;
    bool first = true;

    void begin(const SvfCoefficients& next, int n) noexcept
    {
        target = next;
        if (first || n <= 0) {
            first = false;
            current = next;
            increment = {0.0, 0.0, 0.0, 0.0, 0.0};
            return;
        }
        const double share = 1.0 / static_cast<double>(n);
        increment.g = (next.g - current.g) * share;
        increment.R = (next.R - current.R) * share;
        increment.cHP = (next.cHP - current.cHP) * share;
        increment.cBP = (next.cBP - current.cBP) * share;
        increment.cLP = (next.cLP - current.cLP) * share;
    }

    // Moves on to the next frame's coefficients.
    CORVID_KERNEL void advance() noexcept
    {
        current.g += increment.g;
        current.R += increment.R;
        current.cHP += increment.cHP;
        current.cBP += increment.cBP;
        current.cLP += increment.cLP;
    }

    // After the block's frames: lands exactly on the new values, so the rounding of the
    // accumulation never carries into the next block.
    void end() noexcept { current = target; }
};

} // namespace corvid
