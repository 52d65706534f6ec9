/*
 * Produces repeatable pseudo-random integers and floats from a 48-bit state. Each public draw
 * advances the state with step() and then takes its high bits, which are more random than the low
 * ones.
 */
#include "engine/platform/Random.h"

#include <cmath>

namespace corvid {

namespace {

constexpr uint64_t stateMask = (uint64_t{1} << 48) - 1;
constexpr uint64_t multiplier = 0x5DEECE66Dull;
constexpr uint64_t increment = 11;
constexpr float inverse24 = 1.0f / 16777216.0f;

} // namespace

Random::Random(uint64_t seed)
    : state(seed & stateMask)
{
}

void Random::setSeed(uint64_t value)
{
    // Needs no mask: a step comes before every draw and cuts the state to 48 bits.
    state = value;
}

void Random::step()
{
    state = (state * multiplier + increment) & stateMask;
}

uint32_t Random::draw31() const
{
    return static_cast<uint32_t>(state >> 17) & 0x7FFFFFFFu;
}

uint32_t Random::draw24() const
{
    return static_cast<uint32_t>(state >> 24) & 0xFFFFFFu;
}

int32_t Random::nextInt(int32_t bound)
{
    // Unsigned arithmetic: the wrap-around is intended and must not be undefined.
    const auto ubound = static_cast<uint32_t>(bound);
    const uint32_t mask = ubound - 1u;
    // A power of two needs no rejection, as its low bits are evenly spread. Bound 0 also lands
    // here, with a mask of all ones.
    if ((ubound & mask) == 0) {
        step();
        return static_cast<int32_t>(draw31() & mask);
    }
    for (;;) {
        step();
        const auto d = static_cast<int32_t>(draw31());
        const int32_t v = d % bound;
        // Rejects the top partial block of draws so every value is equally likely.
        const auto check = static_cast<int32_t>(static_cast<uint32_t>(d) - static_cast<uint32_t>(v) + mask);
        // With bound 10, a draw of 2147483647 gives 2147483640 + 9, which wraps negative and is
        // redrawn.
        if (check >= 0)
            return v;
    }
}

float Random::nextFloat()
{
    step();
    return static_cast<float>(draw24()) * inverse24;
}

float Random::nextFloatScaled(float scale)
{
    step();
    return (scale * inverse24) * static_cast<float>(draw24());
}

float Random::nextFloatInRange(float min, float max)
{
    step();
    return std::fma((max - min) * inverse24, static_cast<float>(draw24()), min);
}

} // namespace corvid
