#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/PlotTimer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvid::modular {
namespace {

int64_t plotTimerStepByStep(float& timer, float interval)
{
    int64_t ticks = 0;
    while (timer > interval) {
        timer -= interval;
        ++ticks;
    }
    return ticks;
}

// The timer and tick count of the one-step-per-tick loop, to the bit, for the sources'
// intervals and for timers from a fraction of one to the thousands a block at a 1 Hz rate
// leaves: runs in one power of two, steps across, an interval halfway between two units
// (0.005 at timers of 1/64 to 1/32; 1.0000001 at 2 to 4), a NaN or an endless interval.
TEST(PlotTimer, StepsToTheBitsOfOneStepPerTick)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> intervals{0.005f, 0.002f, 0.0021739f, 0.0333333f, 1.0000001f, 0.5f, nan, infinity};
    const std::vector<float> timers{0.0f,     0.004f,  0.005f,  0.0051f, 0.03f,     0.0312f, 0.7f,
                                    2.5f,     3.7f,    63.99f,  64.0013f, 128.0f,   1000.7f, 4096.3f};
    for (const float interval : intervals)
        for (const float start : timers) {
            float expected = start, got = start;
            const int64_t expectedTicks = plotTimerStepByStep(expected, interval);
            const int64_t ticks = stepPlotTimer(got, interval);
            EXPECT_EQ(ticks, expectedTicks) << start << " by " << interval;
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << start << " by " << interval;
        }
}

// Without a sample rate a source runs at the placeholder 1 Hz: each 64-frame block is 64 s of
// plot time. The envelope's output and plot still follow the step-by-step timer: the level of
// the block's first tick, then zeros, until the stream is full.
TEST(PlotTimer, EnvelopeAtThePlaceholderRateFillsItsPlotOnce)
{
    EnvelopeParameters record;
    SourcePlot plot;
    record.plot = &plot;
    EnvelopeModulationSource envelope(record);
    envelope.reset();
    envelope.level = 0.75f;
    envelope.update(true, 64.0f);
    float expectedTimer = 64.0f;
    const int64_t ticks = plotTimerStepByStep(expectedTimer, 0.005f);
    ASSERT_GT(ticks, 1000);
    EXPECT_EQ(std::bit_cast<uint32_t>(envelope.plotTimer), std::bit_cast<uint32_t>(expectedTimer));
    EXPECT_EQ(envelope.level, 0.0f);
    std::vector<float> points(1000);
    const int read = plot.read(points.data(), 1000);
    ASSERT_EQ(read, 999); // a ring of 1000 holds 999
    EXPECT_EQ(points[0], 0.75f);
    EXPECT_EQ(points[1], envelope.getOutput());
    EXPECT_EQ(points[2], 0.0f);
    EXPECT_EQ(points[998], 0.0f);
}

} // namespace
} // namespace corvid::modular
