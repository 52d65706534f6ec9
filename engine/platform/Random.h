#pragma once

#include <cstdint>

namespace corvid {

// 48-bit linear congruential generator (the rand48 recurrence). Fixed seeds give
// repeatable sequences. One owner, one thread at a time; no locking.
class Random {
public:
    explicit Random(uint64_t seed);

    void setSeed(uint64_t value);

    // Uniform in [0, bound). Bound 0 gives the whole 31-bit draw.
    int32_t nextInt(int32_t bound);
    // In [0, 1).
    float nextFloat();
    float nextFloatScaled(float scale);
    float nextFloatInRange(float min, float max);

private:
    void step();
    uint32_t draw31() const;
    uint32_t draw24() const;

    uint64_t state;
};

} // namespace corvid
