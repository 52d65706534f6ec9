/*
 * Checks ramps that carry a parameter in a straight line from its old target to a new one over a
 * block of n frames. A ramp gets one begin() per block, followed by calls for its frames.
 * exercise() holds the rules for LinearRamp and is instantiated for several value types, timings
 * and tolerance settings, listed in a table that the first test walks. The second test compares
 * BlockRamp with OldBlockRamp bit by bit, and the last checks CoefficientRamp, which moves five
 * filter coefficients together.
 */
#include "engine/core/dsp/BlockRamp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

using namespace corvid;

namespace {

// Lane k of a four-lane value holds (k + 1) times the scalar, so a lane mix-up shows.
template <typename T> T value(double v)
{
    if constexpr (std::is_same_v<T, FloatLanes>)
        return FloatLanes{float(v), float(2 * v), float(3 * v), float(4 * v)};
    else
        return T(v);
}

// Undoes the factor of value(), so one expected number serves all lanes: lane 2 of value(5) holds
// 15 and reads as 5. A scalar has lane 0 only.
template <typename T> double lane(T v, int k)
{
    if constexpr (std::is_same_v<T, FloatLanes>)
        return double(v[k]) / (k + 1);
    else
        return k == 0 ? double(v) : 0.0;
}

template <typename T> constexpr int lanesOf = std::is_same_v<T, FloatLanes> ? 4 : 1;

// Within float rounding of a few operations, relative to the size of the values involved.
void expectClose(double expected, double actual, const std::string& what)
{
    // The tolerance is relative for values above 1 and a fixed 2e-6 below, so an expected value
    // near zero does not demand an impossible match.
    EXPECT_NEAR(actual, expected, 2e-6 * std::max(1.0, std::fabs(expected))) << what;
}

struct Case
{
    const char* name;
    bool tolerance;
    RampTiming timing;
    // The function gets its own row back, which supplies the name for messages and the tolerance
    // setting.
    void (*run)(const Case&);
};

template <typename T, bool Tolerance, RampTiming Timing> void exercise(const Case& c)
{
    using Ramp = LinearRamp<T, Tolerance, Timing>;
    // With startOfFrame, frame j stands at j/n of the change, so a block of 7 ends at 6/7 and the
    // next block opens on the target. Otherwise it stands at (j + 1)/n and the last frame reaches
    // the target.
    const bool late = Timing == RampTiming::startOfFrame;
    for (const int n : {1, 7, 64, 100}) {
        const std::string where = std::string(c.name) + ", " + std::to_string(n) + " frames";
        for (int k = 0; k < lanesOf<T>; ++k) {
            const std::string at = where + ", lane " + std::to_string(k);
            // The first block holds its target in every frame.
            {
                Ramp ramp;
                ramp.begin(value<T>(5.0), n);
                for (int j = 0; j < n; ++j)
                    EXPECT_EQ(lane(ramp.next(), k), 5.0) << at << ", frame " << j;
            }
            // A change below 1e-15 jumps only with the tolerance.
            {
                Ramp ramp;
                ramp.begin(value<T>(0.0), n);
                // Even lane 3, which holds four times the value, changes by only 4e-16 and stays
                // below the limit of 1e-15.
                ramp.begin(value<T>(1e-16), n);
                const double first = lane(ramp.next(), k);
                // Without the tolerance the tiny change is ramped like a large one: with 64 frames
                // the first one gets about 1.6e-18, or 0 when frames take j/n.
                const double expected = c.tolerance ? lane(value<T>(1e-16), k) : late ? 0.0 : lane(value<T>(1e-16), k) / n;
                EXPECT_NEAR(first, expected, 1e-22) << at;
                // With n = 1 an endOfFrame ramp reaches its target in the first frame, so a jump
                // and a ramp look the same and the case is left out.
                if (c.tolerance || n > 1)
                    EXPECT_EQ(first == lane(value<T>(1e-16), k), c.tolerance) << at;
            }
            // From 1 to 3: the first frame moves by 1/n of the change (by 0 when frames take
            // j/n); the last reaches the target, or the next block's first does.
            {
                Ramp ramp;
                ramp.begin(value<T>(1.0), n);
                ramp.begin(value<T>(3.0), n);
                std::vector<double> frames;
                for (int j = 0; j < n; ++j)
                    frames.push_back(lane(ramp.next(), k));
                expectClose(late ? 1.0 : 1.0 + 2.0 / n, frames.front(), at + ", first frame");
                for (int j = 0; j < n; ++j)
                    expectClose(1.0 + 2.0 * (j + (late ? 0 : 1)) / n, frames[size_t(j)], at + ", frame " + std::to_string(j));
                // current keeps the value next() gave last: for n = 7 it is 3, or about 2.71 when
                // frames take j/n.
                expectClose(late ? 1.0 + 2.0 * (n - 1) / n : 3.0, lane(ramp.current, k), at + ", last frame");
                // at() and skip() give what next() gave.
                EXPECT_EQ(lane(ramp.at(n - 1), k), frames.back()) << at;
                // Each block restarts from the old target, even when the last one was cut short.
                ramp.begin(value<T>(5.0), n);
                // With n = 100 and endOfFrame this block gets only to 3.02, yet the next one
                // starts from 5 and its first frame is 5.02.
                ramp.next();
                ramp.begin(value<T>(7.0), n);
                expectClose(late ? 5.0 : 5.0 + 2.0 / n, lane(ramp.next(), k), at + ", after a cut-short block");
                // skip() counts from the start of the block and not from the frame reached, so it
                // lands on the last frame although next() has already run once.
                ramp.skip(n);
                expectClose(late ? 5.0 + 2.0 * (n - 1) / n : 7.0, lane(ramp.current, k), at + ", after skip");
            }
        }
    }
}

// The tolerance and timing in a row have to repeat the template arguments of the function beside
// them, because exercise() takes its expected values partly from the row and partly from its
// arguments.
const Case cases[] = {
    {"float", true, RampTiming::endOfFrame, exercise<float, true, RampTiming::endOfFrame>},
    {"double", true, RampTiming::endOfFrame, exercise<double, true, RampTiming::endOfFrame>},
    {"lanes", true, RampTiming::endOfFrame, exercise<FloatLanes, true, RampTiming::endOfFrame>},
    {"float, no tolerance", false, RampTiming::endOfFrame, exercise<float, false, RampTiming::endOfFrame>},
    {"double, no tolerance", false, RampTiming::endOfFrame, exercise<double, false, RampTiming::endOfFrame>},
    {"lanes, no tolerance", false, RampTiming::endOfFrame, exercise<FloatLanes, false, RampTiming::endOfFrame>},
    {"float, j/n", true, RampTiming::startOfFrame, exercise<float, true, RampTiming::startOfFrame>},
    {"double, j/n", true, RampTiming::startOfFrame, exercise<double, true, RampTiming::startOfFrame>},
    {"lanes, j/n, no tolerance", false, RampTiming::startOfFrame,
     exercise<FloatLanes, false, RampTiming::startOfFrame>},
};

} // namespace

TEST(LinearRamp, FollowsTheBlockRuleInEveryFormAndSwitch)
{
    for (const Case& c : cases)
        c.run(c);
}

namespace {

// The float ramp as it stood before it became a template: the products' reference.
struct OldBlockRamp
{
    // Frames already taken in this block, kept as a float because it goes straight into the
    // formula of next().
    float counter = 0.0f;
    float step = 0.0f;
    float start = 0.0f;
    float target = 0.0f;
    float current = 0.0f;
    // There is no old target to start from before the first begin(), so that block holds its value
    // instead of ramping up from 0.
    bool first = true;

    void begin(float newTarget, int n) noexcept
    {
        counter = 0.0f;
        if (first) {
            first = false;
            hold(newTarget);
            return;
        }
        // The difference is taken in float and only then widened for the comparison. A NaN fails
        // both comparisons and is ramped to, so it fills its own block and, as the start, the
        // following one too.
        const double difference = static_cast<float>(newTarget - target);
        if (difference > -1e-15 && difference < 1e-15) {
            hold(newTarget);
            return;
        }
        // The ramp starts at the old target even if the last block never reached it.
        start = target;
        current = target;
        target = newTarget;
        // The share of one frame; n must be at least 1.
        step = 1.0f / static_cast<float>(n);
    }
    float next() noexcept
    {
        // The inner fma() gives (counter + 1) / n and the outer one start + share * (target -
        // start). From 0 to 8 in 4 frames this yields 2, 4, 6, 8. Separate multiplications and
        // additions would round differently and break the comparison of bits.
        current = std::fma(std::fma(counter, step, step), target - start, start);
        counter += 1.0f;
        return current;
    }
    float at(int i) const noexcept
    {
        // The formula of next() with the index in place of the counter. It changes no state, so
        // frames can be read in any order.
        return std::fma(std::fma(static_cast<float>(i), step, step), target - start, start);
    }
    void skip(int n) noexcept
    {
        // An empty skip leaves current and counter as they are; at(-1) would otherwise pull the
        // value back to the start.
        if (n <= 0)
            return;
        current = at(n - 1);
        // A next() after the skip goes on with frame n of the block.
        counter = static_cast<float>(n);
    }

private:
    void hold(float value) noexcept
    {
        start = target = current = value;
        // With no step and no distance, next() keeps returning a finite value however far the
        // counter runs.
        step = 0.0f;
    }
};

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

} // namespace

TEST(LinearRamp, FloatFormKeepsTheBitsOfTheOldRamp)
{
    // Targets a block at a time: random, silent, spiky and non-finite.
    const struct
    {
        const char* name;
        float targets[6];
    } inputs[] = {
        {"random", {0.031622775f, 31.622776f, -0.7f, 0.7000001f, 5.6234f, -12.5f}},
        {"silent", {0.0f, 0.0f, -0.0f, 0.0f, 0.0f, -0.0f}},
        {"spiky", {0.0f, 1e30f, 0.0f, -1e30f, 1e-30f, 0.0f}},
        {"non-finite", {1.0f, NAN, 2.0f, INFINITY, -INFINITY, 1.0f}},
        {"denormal", {1e-40f, -1e-41f, 1.0f, 1e-45f, 0.0f, 1e-38f}},
    };
    for (const auto& input : inputs)
        for (const int n : {1, 64, 4096}) {
            BlockRamp ramp;
            OldBlockRamp old;
            // Both ramps live through the whole row, so a target is approached from the one before
            // it, including out of NaN and infinity.
            for (const float t : input.targets) {
                ramp.begin(t, n);
                old.begin(t, n);
                // Visits each frame up to 8 and then takes growing strides, which keeps the block
                // of 4096 cheap.
                for (int j = 0; j < n; j += 1 + j / 8)
                    ASSERT_EQ(bits(ramp.at(j)), bits(old.at(j))) << input.name << " " << n << " " << j;
                for (int j = 0; j < n / 2; ++j)
                    ASSERT_EQ(bits(ramp.next()), bits(old.next())) << input.name << " " << n << " " << j;
                // Only half of the block was stepped through, so this also compares a skip that
                // begins in the middle.
                ramp.skip(n);
                old.skip(n);
                ASSERT_EQ(bits(ramp.current), bits(old.current)) << input.name << " " << n;
                ASSERT_EQ(bits(ramp.counter), bits(old.counter));
            }
        }
}

TEST(CoefficientRamp, FirstFrameKeepsTheOldValuesAndTheBlockEndsOnTheNew)
{
    const SvfCoefficients older{0.1, 0.7, 1.0, -1.4, 1.0}, newer{0.4, 0.2, 0.0, 1.0, 0.5};
    for (const int n : {1, 7, 64}) {
        CoefficientRamp ramp;
        ramp.begin(older, n); // the first block jumps
        EXPECT_EQ(ramp.current.g, older.g);
        // No increment in the first block, so the advance() calls below leave the values where
        // they are.
        EXPECT_EQ(ramp.increment.R, 0.0);
        for (int j = 0; j < n; ++j)
            ramp.advance();
        ramp.end();
        ramp.begin(newer, n);
        for (int j = 0; j < n; ++j) {
            // The values are read before advance(), so frame j has seen j increments: with n = 64,
            // frame 32 is half way. Repeated addition gathers rounding errors, hence the small
            // tolerance.
            const double share = double(j) / n;
            EXPECT_NEAR(ramp.current.g, older.g + share * (newer.g - older.g), 1e-15) << n << " " << j;
            EXPECT_NEAR(ramp.current.R, older.R + share * (newer.R - older.R), 1e-15) << n << " " << j;
            EXPECT_NEAR(ramp.current.cHP, older.cHP + share * (newer.cHP - older.cHP), 1e-15) << n << " " << j;
            EXPECT_NEAR(ramp.current.cBP, older.cBP + share * (newer.cBP - older.cBP), 1e-15) << n << " " << j;
            EXPECT_NEAR(ramp.current.cLP, older.cLP + share * (newer.cLP - older.cLP), 1e-15) << n << " " << j;
            if (j == 0)
                EXPECT_EQ(ramp.current.g, older.g);
            ramp.advance();
        }
        ramp.end();
        // The n additions may miss the target by a rounding error, but after end() the match has
        // to be exact, or the error would carry over into the next block.
        EXPECT_EQ(ramp.current.g, newer.g) << n;
        EXPECT_EQ(ramp.current.R, newer.R) << n;
        EXPECT_EQ(ramp.current.cHP, newer.cHP) << n;
        EXPECT_EQ(ramp.current.cBP, newer.cBP) << n;
        EXPECT_EQ(ramp.current.cLP, newer.cLP) << n;
    }
}
