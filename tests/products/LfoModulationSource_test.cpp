#include "products/modular/GateDetector.h"
#include "products/modular/LfoModulationSource.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace corvid::modular {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;
constexpr float kBlockSeconds = kBlock / kRate;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One LFO at 48 kHz on a plain record, with seven input views the test fills.
struct Lfo
{
    Lfo()
    {
        record.plot = plot.get();
        lfo.setSampleRate(kRate);
        for (int s = 0; s < 7; ++s) {
            channels[s][0].assign(kBlock, 0.0f);
            channels[s][1].assign(kBlock, 0.0f);
            inputs[s] = StereoBuffer(channels[s][0].data(), channels[s][1].data());
        }
    }

    float step(float tempo = 120.0f, double position = 0.0, bool publish = true)
    {
        lfo.update(publish, kBlockSeconds, tempo, position);
        return lfo.getOutput();
    }

    // The source `s` carries `value` on both channels for one block, then the LFO looks at it.
    void feed(int s, float value, bool publish = true)
    {
        std::fill(channels[s][0].begin(), channels[s][0].end(), value);
        std::fill(channels[s][1].begin(), channels[s][1].end(), value);
        lfo.detectRetrigger(inputs, 7, kBlock, publish);
    }

    std::unique_ptr<SourcePlot> plot = std::make_unique<SourcePlot>();
    LfoParameters record;
    LfoModulationSource lfo{record, 1234};
    std::vector<float> channels[7][2] = {};
    StereoBuffer inputs[7];

    std::vector<float> drainPlot()
    {
        std::vector<float> out(1000);
        out.resize(static_cast<size_t>(plot->read(out.data(), 1000)));
        return out;
    }
};

TEST(LfoModulationSource, FreeSineFollowsTheBlockClockFromReset)
{
    Lfo l;
    l.record.rate = 1.0f;
    l.lfo.reset();
    for (int k = 1; k <= 100; ++k)
        ASSERT_NEAR(l.step(), std::sin(2.0 * M_PI * k * 64.0 / 48000.0), 1e-6) << k;
}

TEST(LfoModulationSource, ShapesAtFixedPositions)
{
    struct Case
    {
        int32_t shape;
        float phaseOffset;
        float phase;
        float expected;
    };
    const Case cases[] = {
        {0, 0.25f, 0.0f, 1.0f},   // sine a quarter cycle on
        {0, 0.0f, 0.5f, 0.0f},
        {1, 0.0f, 0.25f, 1.0f},   // triangle top
        {1, 0.0f, 0.75f, -1.0f},  // triangle bottom
        {1, 0.0f, 0.125f, 0.5f},
        {2, 0.0f, 0.25f, 1.0f},   // square
        {2, 0.0f, 0.5f, -1.0f},
        {3, 0.0f, 0.0f, -1.0f},   // saw
        {3, 0.25f, 0.5f, 0.5f},
        {4, 0.25f, 0.0f, 0.0f},   // smooth noise starts at p1, Phase not applied
        {4, 0.0f, 0.5f, 0.5f},    // spline through 0, 0, 1, 1 halfway
        {5, 0.3f, 0.9f, 0.0f},    // stepped noise holds p1
        {7, 0.25f, 0.0f, 1.0f},   // unknown shapes are sines
    };
    for (const Case& c : cases) {
        Lfo l;
        l.record.shape = c.shape;
        l.record.phase = c.phaseOffset;
        l.lfo.phase = c.phase;
        l.lfo.points[0] = 0.0f;
        l.lfo.points[1] = 0.0f;
        l.lfo.points[2] = 1.0f;
        l.lfo.points[3] = 1.0f;
        EXPECT_NEAR(l.lfo.evaluate(0.0f, 0.0f), c.expected, 1e-6f) << c.shape << " " << c.phase;
    }
    Lfo stepped;
    stepped.record.shape = 5;
    stepped.lfo.points[1] = 0.375f;
    for (float phase : {0.0f, 0.3f, 0.99f}) {
        stepped.lfo.phase = phase;
        EXPECT_EQ(stepped.lfo.evaluate(0.0f, 0.0f), 0.375f);
    }
}

TEST(LfoModulationSource, NoiseSeedsRepeatWhenFixedAndDifferPerInstance)
{
    const auto draws = [](LfoModulationSource& lfo) {
        lfo.record.shape = 5;
        std::vector<float> values;
        for (int k = 0; k < 6; ++k) {
            values.push_back(lfo.evaluate(0.0f, 0.0f));
            lfo.phase = 1.0f; // the next evaluation draws a new point
            lfo.evaluate(0.01f, 1.0f);
        }
        return values;
    };
    LfoParameters r1, r2, r3, r4;
    LfoModulationSource fixedA(r1, 99), fixedB(r2, 99), ownA(r3), ownB(r4);
    const std::vector<float> a = draws(fixedA);
    EXPECT_EQ(a[0], 0.0f); // the points start at 0
    EXPECT_EQ(a, draws(fixedB));
    EXPECT_NE(draws(ownA), draws(ownB));
}

TEST(LfoModulationSource, SynchronisedRateAndPhase)
{
    // 120 bpm: a quarter note lasts 0.5 s, so numerator 1 gives 2 Hz / unit.
    const std::pair<int32_t, float> units[] = {{0, 1.0f}, {1, 2.0f / 3.0f}, {2, 0.5f}, {3, 1.0f / 3.0f}, {4, 0.25f},
                                               {5, 1.0f / 6.0f}, {6, 0.125f}, {7, 1.0f}, {-1, 1.0f}};
    for (auto [d, unit] : units)
        EXPECT_NEAR(lfoRate(1, 1, d, 120.0f, 9.0f), 2.0f / unit, 1e-5f) << d;
    EXPECT_EQ(lfoRate(0, 4, 4, 120.0f, 9.0f), 9.0f);
    EXPECT_EQ(lfoRate(1, 4, 4, 120.0f, 9.0f), 2.0f);
    EXPECT_EQ(lfoSyncPhase(4, 4, 1.0), 1.0f);

    Lfo l;
    l.record.syncMode = 1;
    l.record.rateNumerator = 4;
    l.record.rateDenominator = 4;
    l.record.shape = 3;
    EXPECT_EQ(l.step(120.0f, 1.0), -1.0f);              // the cycle start
    EXPECT_NEAR(l.step(120.0f, 1.25), -0.5f, 1e-6f);    // a quarter cycle on
    EXPECT_NEAR(l.step(120.0f, 0.5), 0.0f, 1e-6f);      // follows the host, also backwards
}

TEST(LfoModulationSource, SynchronisedNoiseAndRetriggerRunFreeAtTheSynchronisedRate)
{
    // Stepped noise draws two values per cycle: 2 Hz gives four new values a second.
    Lfo noise;
    noise.record.syncMode = 1;
    noise.record.rateNumerator = 4;
    noise.record.rateDenominator = 4;
    noise.record.shape = 5;
    for (int k = 0; k < 2250; ++k) // until all four points are drawn
        noise.step(120.0f, 0.0);
    int changes = 0;
    float last = noise.step(120.0f, 0.0);
    for (int k = 0; k < 7500; ++k) { // ten seconds
        const float v = noise.step(120.0f, 0.0);
        changes += v != last;
        last = v;
    }
    EXPECT_NEAR(changes, 40, 1);

    // A synchronised saw with Retrigger on ignores the host position and advances 2 Hz × block length.
    Lfo saw;
    saw.record.syncMode = 1;
    saw.record.rateNumerator = 4;
    saw.record.rateDenominator = 4;
    saw.record.shape = 3;
    saw.record.retrigger = 1;
    saw.record.source = 3;
    for (int k = 1; k <= 10; ++k)
        EXPECT_NEAR(saw.step(120.0f, 7.3), 2.0f * (2.0f * k * kBlockSeconds) - 1.0f, 1e-5f) << k;
}

TEST(LfoModulationSource, PlotsOnePairPerIntervalWhilePublishing)
{
    const std::pair<float, size_t> cases[] = {{1.0f, 250}, {10.0f, 250}, {0.1f, 25}}; // pairs in 0.5 s
    for (auto [rate, pairs] : cases) {
        Lfo l;
        l.record.rate = rate;
        l.record.depth = 0.5f;
        l.record.shape = 3;
        for (int k = 0; k < 375; ++k)
            l.step();
        const std::vector<float> values = l.drainPlot();
        EXPECT_NEAR(static_cast<double>(values.size()), 2.0 * pairs, 2.0) << rate;
        ASSERT_GE(values.size(), 2u);
        EXPECT_EQ(values.size() % 2, 0u);
        EXPECT_GE(values[0], -0.5f); // Depth × raw
        EXPECT_LE(values[0], 0.5f);
        EXPECT_EQ(values[1], 0.0f);  // the held value
    }
    Lfo quiet;
    for (int k = 0; k < 375; ++k)
        quiet.step(120.0f, 0.0, false);
    EXPECT_TRUE(quiet.drainPlot().empty());
}

TEST(LfoModulationSource, NoteOnRetriggers)
{
    // Sample and hold: the raw value at the note, without Depth, until the next note.
    Lfo hold;
    hold.record.depth = 0.5f;
    hold.record.shape = 3;
    hold.record.retrigger = 2;
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ(hold.step(), 0.0f);
    const float raw = 2.0f * std::fmod(hold.lfo.phase + 1.0f, 1.0f) - 1.0f;
    hold.lfo.noteOn();
    EXPECT_EQ(hold.step(), raw);
    EXPECT_EQ(hold.step(), raw);

    // Restart: the block after the note gives the first block's value again.
    Lfo restart;
    restart.record.retrigger = 1;
    const float first = restart.step();
    for (int k = 0; k < 37; ++k)
        restart.step();
    restart.lfo.noteOn();
    EXPECT_NEAR(restart.step(), first, 1e-6f);

    // Only with the note as source.
    restart.record.source = 1;
    const float before = restart.step();
    restart.lfo.noteOn();
    EXPECT_NE(restart.step(), first);
    EXPECT_NE(before, first);
}

TEST(LfoModulationSource, InputRetriggerNeedsThirtyMillisecondsBelowTheThreshold)
{
    struct Case
    {
        int quietBlocks; // between the first burst and the second
        bool restarts;
    };
    // 30 ms are 1440 samples: 22.5 blocks of 64.
    const Case cases[] = {{24, true}, {40, true}, {20, false}, {1, false}};
    for (const Case& c : cases) {
        Lfo l;
        l.record.retrigger = 1;
        l.record.source = 1; // "Main"
        l.record.threshold = 0.1f;
        const float first = l.step();
        l.feed(1, 0.5f);
        EXPECT_EQ(l.lfo.phase, 1.0f); // the first burst from closed
        for (int k = 0; k < 30; ++k)
            l.step();
        l.feed(1, 0.5f); // still open: no second restart
        EXPECT_NE(l.lfo.phase, 1.0f);
        for (int k = 0; k < c.quietBlocks; ++k) {
            l.feed(1, 0.05f);
            l.step();
        }
        l.feed(1, 0.5f);
        EXPECT_EQ(l.lfo.phase == 1.0f, c.restarts) << c.quietBlocks;
        if (c.restarts)
            EXPECT_NEAR(l.step(), first, 1e-6f); // the cycle restarts in the next block
        EXPECT_TRUE(l.record.inputLevel.changed);
        EXPECT_EQ(l.record.inputLevel.value, 0.5f * 0.999f);
    }
}

TEST(LfoModulationSource, InputLevelIsZeroWithoutInputRetrigger)
{
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, -1}, {2, 7}, {1, -5}}; // {Retrigger, Source}
    for (auto [retrigger, source] : cases) {
        Lfo l;
        l.record.retrigger = retrigger;
        l.record.source = source;
        l.record.inputLevel.value = 0.7f;
        l.feed(1, 0.9f);
        EXPECT_EQ(l.record.inputLevel.value, 0.0f) << retrigger << " " << source;
        EXPECT_TRUE(l.record.inputLevel.changed);
        EXPECT_NE(l.lfo.phase, 1.0f);
    }
}

TEST(LfoModulationSource, CountInPositionsStayWithinOneCycle)
{
    for (int32_t shape = 0; shape < 4; ++shape)
        for (double position : {-1.3, -2.3, -0.25, -1e-9, -1000.6}) {
            Lfo l;
            l.record.syncMode = 1;
            l.record.rateNumerator = 1;
            l.record.rateDenominator = 0;
            l.record.shape = shape;
            l.record.phase = -0.5f;
            const float v = l.step(120.0f, position);
            EXPECT_GE(v, -1.0f) << shape << " " << position;
            EXPECT_LE(v, 1.0f) << shape << " " << position;
            EXPECT_GE(l.lfo.phase, 0.0f);
            EXPECT_LT(l.lfo.phase, 1.0f);
        }
    // Folding keeps the waveform's shape: −2.3 quarter notes are 0.7 into a cycle.
    Lfo saw;
    saw.record.syncMode = 1;
    saw.record.shape = 3;
    EXPECT_NEAR(saw.step(120.0f, -2.3), 0.4f, 1e-5f);
}

TEST(LfoModulationSource, NonFiniteTransportLeavesTheLastFiniteOne)
{
    struct Case
    {
        int32_t syncMode;
        float tempo;
        double position;
        float seconds;
    };
    const Case cases[] = {
        {0, 120.0f, 0.0, kNaN},   {0, 120.0f, 0.0, kInf}, {1, kNaN, 0.0, kBlockSeconds},
        {1, kInf, 0.0, kBlockSeconds}, {1, 0.0f, 0.0, kBlockSeconds}, {1, -60.0f, 0.0, kBlockSeconds},
        {1, 120.0f, std::numeric_limits<double>::quiet_NaN(), kBlockSeconds},
        {1, 120.0f, -std::numeric_limits<double>::infinity(), kBlockSeconds},
    };
    for (int32_t shape : {0, 3, 4, 5})
        for (const Case& c : cases) {
            Lfo l;
            l.record.syncMode = c.syncMode;
            l.record.shape = shape;
            l.step(100.0f, 3.1);
            l.lfo.update(true, c.seconds, c.tempo, c.position);
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(std::isfinite(l.step(100.0f, 3.2 + k))) << shape << " " << c.tempo << " " << c.seconds;
            EXPECT_TRUE(std::isfinite(l.lfo.phase));
        }
    // The tempo in use stays the last finite one.
    Lfo noise;
    noise.record.syncMode = 1;
    noise.record.shape = 5;
    noise.step(60.0f, 0.0);
    const float phase = noise.lfo.phase;
    noise.step(kNaN, 0.0);
    EXPECT_NEAR(noise.lfo.phase - phase, 2.0f * kBlockSeconds, 1e-6f); // 1 Hz, two points a cycle
}

TEST(GateDetector, EdgesHoldAndLevel)
{
    struct Case
    {
        const char* name;
        std::vector<float> input;
        int hold;
        bool openBefore;
        bool rose;
        bool openAfter;
        int32_t samplesBelow;
    };
    const Case cases[] = {
        {"rising edge from closed", {0.0f, 0.5f}, 10, false, true, true, 0},
        {"no edge when already open", {0.5f, 0.5f}, 10, true, false, true, 0},
        {"at the threshold is below", {0.1f, 0.1f}, 10, false, false, false, 2},
        {"held for h samples", {0.5f, 0.0f, 0.0f, 0.0f}, 3, false, true, true, 3},
        {"closes after h samples", {0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, 3, false, true, false, 4},
        {"negative hold closes at once", {0.5f}, -1, false, true, false, 0},
        {"negative hold: every sample an edge", {0.5f, 0.5f}, -1, false, true, false, 0},
        {"closed gate stays shut", {0.05f, 0.0f}, 0, false, false, false, 2},
        {"non-finite reads as silence", {kNaN, kInf, -kInf}, 10, false, false, false, 3},
        {"right channel opens too", {0.0f, -0.5f}, 10, false, true, true, 0},
    };
    for (const Case& c : cases) {
        GateDetector g;
        g.open = c.openBefore;
        std::vector<float> left = c.input, right(c.input.size(), 0.0f);
        if (std::string(c.name) == "right channel opens too")
            std::swap(left, right);
        EXPECT_EQ(g.process(left.data(), right.data(), static_cast<int>(left.size()), c.hold, 0.1f), c.rose) << c.name;
        EXPECT_EQ(g.open, c.openAfter) << c.name;
        EXPECT_EQ(g.samplesBelow, c.samplesBelow) << c.name;
        EXPECT_TRUE(std::isfinite(g.level)) << c.name;
    }

    // The level decays by 0.999 a sample and snaps to 0 below 0.0001, also across chunks.
    GateDetector g;
    const float one[1] = {0.5f};
    g.process(one, one, 1, 10, 0.1f);
    EXPECT_EQ(g.level, 0.5f * 0.999f);
    std::vector<float> silence(20000, 0.0f);
    // 20 samples short of the snap: the level is 0.5 × 0.999^(n + 1), within rounding.
    int n = 0;
    while (0.5 * std::pow(0.999, n + 1 + 21) >= 0.0001)
        ++n;
    g.process(silence.data(), silence.data(), n, 10, 0.1f);
    const double expected = 0.5 * std::pow(0.999, n + 1);
    EXPECT_NEAR(g.level, expected, 1e-4 * expected);
    g.process(silence.data(), silence.data(), 19, 10, 0.1f);
    EXPECT_GT(g.level, 0.0001f);
    g.process(silence.data(), silence.data(), 2, 10, 0.1f);
    EXPECT_EQ(g.level, 0.0f);
    // The state carries across blocks: a block split in two counts the same.
    GateDetector a, b;
    std::vector<float> burst = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    a.process(burst.data(), burst.data(), 6, 4, 0.1f);
    b.process(burst.data(), burst.data(), 3, 4, 0.1f);
    b.process(burst.data() + 3, burst.data() + 3, 3, 4, 0.1f);
    EXPECT_EQ(a.open, b.open);
    EXPECT_EQ(a.samplesBelow, b.samplesBelow);
    EXPECT_NEAR(a.level, b.level, 1e-6f);
}

// An LFO whose sine is left to its history moves on exactly as one that works it out: the same
// output bits when asked, phase and plot timer, block after block; any other LFO, or one whose
// plot is being fed and has room, takes the plain update.
TEST(LfoModulationSource, DeferredUpdateMovesOnAsThePlainOne)
{
    struct Case
    {
        std::string name;
        std::function<void(LfoParameters&)> set;
        bool publish;
        int deferred; // 0 never, 1 always, 2 from the block its plot is full
        int plotted;  // values already waiting in the plot, its reader away
    };
    using C = LfoModulationSourceConstants;
    const std::vector<Case> cases = {
        {"free sine", [](LfoParameters& r) { r.rate = 3.0f; }, false, 1, 0},
        {"free sine, depth and phase", [](LfoParameters& r) { r.rate = 7.5f; r.depth = 0.4f; r.phase = 0.3f; }, false,
         1, 0},
        {"synchronised sine", [](LfoParameters& r) { r.syncMode = 1; r.rateNumerator = 3; }, false, 1, 0},
        {"sine, plot not fed", [](LfoParameters& r) { r.rate = 2.0f; }, false, 1, 0},
        {"sine, plot fed", [](LfoParameters& r) { r.rate = 2.0f; }, true, 0, 0},
        {"sine, plot fed, one pair of room", [](LfoParameters& r) { r.rate = 2.0f; }, true, 2, 997},
        {"sine, plot fed but full", [](LfoParameters& r) { r.rate = 2.0f; }, true, 1, 999},
        {"triangle, plot fed but full", [](LfoParameters& r) { r.shape = C::triangle; }, true, 0, 999},
        {"triangle", [](LfoParameters& r) { r.shape = C::triangle; }, false, 0, 0},
        {"smooth noise", [](LfoParameters& r) { r.shape = C::smoothNoise; r.rate = 40.0f; }, false, 0, 0},
        {"sample and hold", [](LfoParameters& r) { r.retrigger = C::sampleAndHold; }, false, 0, 0},
    };
    for (const Case& c : cases) {
        Lfo plain, deferred;
        c.set(plain.record);
        c.set(deferred.record);
        const std::vector<float> waiting(static_cast<size_t>(c.plotted), 0.25f);
        ASSERT_EQ(plain.plot->write(waiting.data(), c.plotted), c.plotted);
        ASSERT_EQ(deferred.plot->write(waiting.data(), c.plotted), c.plotted);
        for (int b = 0; b < 500; ++b) {
            const double position = 0.01 * b;
            plain.lfo.update(c.publish, kBlockSeconds, 120.0f, position);
            float argument = -1.0f;
            const bool fullBefore = deferred.plot->full();
            const bool took = deferred.lfo.updateDeferred(c.publish, kBlockSeconds, 120.0f, position, argument);
            ASSERT_EQ(took, c.deferred == 1 || (c.deferred == 2 && fullBefore)) << c.name << ", block " << b;
            if (took) {
                ASSERT_EQ(std::bit_cast<uint32_t>(deferred.record.depth * lfoSine(argument)),
                          std::bit_cast<uint32_t>(plain.lfo.getOutput()))
                    << c.name << ", block " << b;
            }
            ASSERT_EQ(std::bit_cast<uint32_t>(deferred.lfo.getOutput()), std::bit_cast<uint32_t>(plain.lfo.getOutput()))
                << c.name << ", block " << b;
            ASSERT_EQ(std::bit_cast<uint32_t>(deferred.lfo.phase), std::bit_cast<uint32_t>(plain.lfo.phase))
                << c.name << ", block " << b;
            ASSERT_EQ(std::bit_cast<uint32_t>(deferred.lfo.plotTimer), std::bit_cast<uint32_t>(plain.lfo.plotTimer))
                << c.name << ", block " << b;
        }
        EXPECT_EQ(deferred.drainPlot(), plain.drainPlot()) << c.name;
    }
}

} // namespace
} // namespace corvid::modular
