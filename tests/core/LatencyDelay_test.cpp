/*
 * Checks a delay line that processes blocks, in place or between two buffers, and keeps what it
 * was given for later calls. The tests send several blocks through one line and compare the output
 * with the input shifted by the delay. noise() depends only on the frame index, so expected
 * samples can be computed again.
 */
#include "engine/core/dsp/LatencyDelay.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace corvid;

namespace {

float noise(int n)
{
    uint32_t x = uint32_t(n) * 2654435761u + 777u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // The low 16 bits become a value from -1 up to but not including 1.
    return float(x & 0xffffu) / 32768.0f - 1.0f;
}

} // namespace

TEST(LatencyDelay, DelaysByItsDelayWithLeadingZeros)
{
    LatencyDelay line;
    line.setDelay(10);
    std::vector<float> out;
    // Reserved before the counter starts, so the inserts below do not allocate and the count
    // belongs to process().
    out.reserve(256);
    test::AllocationCounter counter;
    for (int block = 0; block < 4; ++block) {
        float buffer[64];
        for (int i = 0; i < 64; ++i)
            buffer[i] = noise(block * 64 + i);
        line.process(buffer, buffer, 64);
        out.insert(out.end(), buffer, buffer + 64);
    }
    EXPECT_EQ(counter.allocations(), 0u);
    for (int n = 0; n < 256; ++n)
        ASSERT_EQ(out[size_t(n)], n < 10 ? 0.0f : noise(n - 10)) << "frame " << n;
}

// Without delay the block is copied; with no destination it is only written, so a later
// delay reads what was written.
TEST(LatencyDelay, ZeroDelayCopiesAndANullDestinationOnlyWrites)
{
    LatencyDelay line;
    float in[64], out[64];
    for (int i = 0; i < 64; ++i) {
        in[i] = noise(i);
        // Lies outside the range of noise(), so a sample left unwritten is noticed.
        out[i] = 5.0f;
    }
    line.process(out, in, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(out[i], in[i]);
    line.setDelay(64);
    line.process(nullptr, in, 64);
    // All zeros, so non-zero output can only come from the block stored before it.
    float next[64] = {};
    line.process(out, next, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(out[i], in[i]) << i;
}
