// The reverser's processor: sections read backwards, free and on the host's grid, the
// crossfade, mix, tail, the ring's size and silence, long sections, non-finite input and a
// ring that cannot be had.
#include "engine/control/Controller.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/core/process/DspProcessHandler.h"
#include "products/reverser/ReverserDsp.h"
#include "products/reverser/ReverserModels.h"
#include "products/reverser/ReverserProduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace corvid::reverser {
namespace {

using C = ReverserConstants;

struct Settings
{
    float time = 0.1f;
    int32_t steps = 4;
    int32_t denominator = C::Sixteenth;
    bool sync = false;
    float mix = 1.0f;
    float crossfade = 0.0f;
};

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

std::vector<float> impulses(size_t frames, const std::vector<size_t>& at)
{
    std::vector<float> v(frames, 0.0f);
    for (size_t i : at)
        v[i] = 1.0f;
    return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::vector<size_t> sounding(const std::vector<float>& v)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            at.push_back(i);
    return at;
}

int allocations = 0;
bool allocationFails = false;
float* testRing(std::size_t count)
{
    ++allocations;
    return allocationFails ? nullptr : new (std::nothrow) float[count]();
}

// A processor driven sub-block by sub-block with a host position that runs on at its tempo
// (or jumps when a test moves it), noting the frame where each section begins.
struct Rig
{
    explicit Rig(const Settings& s = {}, float rate = 48000.0f, SampleBufferAllocator allocate = nullptr)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0, allocate), rate(rate)
    {
        set(s);
        if (rate > 0.0f)
            dsp.prepare(rate);
    }

    void set(const Settings& s)
    {
        model.setParameterValue(ReverserIndex::time, toRawData(s.time));
        model.setParameterValue(ReverserIndex::steps, toRawData(s.steps));
        model.setParameterValue(ReverserIndex::denominator, toRawData(s.denominator));
        model.setParameterValue(ReverserIndex::syncMode, toRawData(int32_t{s.sync ? 1 : 0}));
        model.setParameterValue(ReverserIndex::mix, toRawData(s.mix));
        model.setParameterValue(ReverserIndex::crossfade, toRawData(s.crossfade));
    }

    Stereo process(Stereo io, int n = 64, bool nonFinite = false)
    {
        for (size_t done = 0; done < io.left.size(); done += static_cast<size_t>(n)) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(io.left.data() + done, io.right.data() + done);
            ctx.main.nonFinite = nonFinite;
            ctx.frames = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), io.left.size() - done));
            ctx.transport.quarterNotes = quarterNotes;
            ctx.transport.beatsPerSecond = beatsPerSecond;
            const int32_t before = dsp.currentCount;
            dsp.process(ctx);
            note(before, ctx.frames);
            quarterNotes += ctx.frames * beatsPerSecond / rate;
        }
        return io;
    }
    Stereo mono(const std::vector<float>& in, int n = 64) { return process(Stereo{in, in}, n); }

    // Where a section began in the sub-block of n frames just run, and the host position there.
    void note(int32_t before, int n)
    {
        const int32_t after = dsp.currentCount;
        if (hasRing() && (before < 0 ? after <= n : after != before + n)) {
            const int64_t at = frame + n - after;
            starts.push_back(at);
            startBeats.push_back(quarterNotes + static_cast<double>(at - frame) * beatsPerSecond / rate);
        }
        frame += n;
    }
    bool hasRing() const { return dsp.hasRing(); }

    // Whether every section began within a frame of a multiple of `beats` on the host grid.
    ::testing::AssertionResult onGrid(double beats, size_t from = 0) const
    {
        const double frameBeats = beatsPerSecond / rate;
        for (size_t k = from; k < starts.size(); ++k) {
            const double off = startBeats[k] / beats - std::round(startBeats[k] / beats);
            if (std::fabs(off * beats) > frameBeats * 1.001)
                return ::testing::AssertionFailure()
                       << "section " << k << " begins at frame " << starts[k] << ", " << off * beats / frameBeats
                       << " frames off the grid";
        }
        return ::testing::AssertionSuccess();
    }

    ReverserDspModel model;
    ReverserDsp dsp;
    float rate;
    double quarterNotes = 0.0;
    double beatsPerSecond = 2.0;
    int64_t frame = 0;
    std::vector<int64_t> starts;
    std::vector<double> startBeats;
};

TEST(ReverserDsp, MixZeroGivesTheInputBitForBit)
{
    const struct
    {
        bool sync;
        float crossfade;
        int n;
    } cases[] = {{false, 0.1f, 64}, {true, 1.0f, 64}, {false, 0.0f, 7}, {true, 0.5f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sync << ' ' << c.crossfade << ' ' << c.n);
        Settings s;
        s.sync = c.sync;
        s.crossfade = c.crossfade;
        s.mix = 0.0f;
        Rig rig(s);
        Stereo in{noise(20000, 3), noise(20000, 4)};
        in.left[5] = -0.0f;
        const Stereo out = rig.process(in, c.n);
        EXPECT_TRUE(sameBits(out.left, in.left));
        EXPECT_TRUE(sameBits(out.right, in.right));
        EXPECT_EQ(rig.dsp.getLatency(), 0);
    }
}

TEST(ReverserDsp, TailIsTwoSectionsAndASubBlock)
{
    const struct
    {
        Settings settings;
        int tail;
    } cases[] = {
        {{0.5f, 4, C::Sixteenth, false}, 48064},
        {{0.2f, 4, C::Sixteenth, false}, 19266}, // 0.2f is a little above 0.2: 9600.00014 frames
        {{0.2f, 4, C::Sixteenth, true}, 48064},  // one beat at 120 BPM
        {{0.2f, 3, C::QuarterTriplet, true}, 96066}, // the float 2/3: 48000.0014 frames
        {{0.2f, 32, C::Quarter, true}, 768064},  // 16 s halved to 8 s to fit the ring
    };
    for (const auto& c : cases) {
        Rig rig(c.settings);
        // The raw value itself: a time set through its curve comes back a rounding step off.
        rig.model.time.raw = toRawData(c.settings.time);
        EXPECT_EQ(rig.dsp.getTailLength(2.0), c.tail) << c.settings.time << ' ' << c.settings.steps;
    }
}

TEST(ReverserDsp, TripletStepsUseTheFloatTwoThirds)
{
    Settings s;
    s.sync = true;
    s.steps = 3;
    s.denominator = C::QuarterTriplet;
    Rig rig(s);
    EXPECT_EQ(rig.dsp.sectionLength(2.0), 0.6666666865348816 * 24000.0 * 3.0);
}

// 0.1 s at 48 kHz: sections of 4800 frames, each the 4800 before it backwards.
TEST(ReverserDsp, FreeSectionsPlayTheAudioBeforeThemBackwards)
{
    const size_t frames = 30000;
    Rig grid;
    grid.mono(std::vector<float>(frames, 0.0f));
    ASSERT_GE(grid.starts.size(), 6u);
    EXPECT_EQ(grid.starts[0], 0);
    for (size_t k = 1; k < grid.starts.size(); ++k)
        EXPECT_NEAR(grid.starts[k] - grid.starts[k - 1], 4800, 1) << k;

    const auto boundary = static_cast<size_t>(grid.starts[3]);
    const struct
    {
        size_t at;
        size_t heard;
    } cases[] = {
        {boundary - 1000, boundary + 1000},
        {boundary - 1, boundary + 1},
        {boundary, boundary}, // on the boundary: the first frame the new section reads
        {boundary - 4700, boundary + 4700},
    };
    for (const auto& c : cases) {
        Rig rig;
        const Stereo out = rig.mono(impulses(frames, {c.at}));
        EXPECT_EQ(sounding(out.left), std::vector<size_t>{c.heard}) << c.at;
        EXPECT_EQ(sounding(out.right), std::vector<size_t>{c.heard}) << c.at;
        EXPECT_EQ(out.left[c.heard], 1.0f);
    }
}

// 4 × "16" at 120 BPM is one beat: sections begin on the host's quarter notes, also when the
// host starts anywhere.
TEST(ReverserDsp, SyncedSectionsBeginOnEveryQuarterNote)
{
    for (double start : {0.0, 3.0, 7.4, 11.9999}) {
        SCOPED_TRACE(start);
        Settings s;
        s.sync = true;
        Rig rig(s);
        EXPECT_EQ(rig.dsp.sectionLength(2.0), 24000.0);
        rig.quarterNotes = start;
        rig.mono(noise(240000, 5));
        ASSERT_GE(rig.starts.size(), 9u);
        EXPECT_TRUE(rig.onGrid(1.0));
        for (size_t k = 2; k < rig.starts.size(); ++k)
            EXPECT_NEAR(rig.starts[k] - rig.starts[k - 1], 24000, 1) << k;
    }
}

TEST(ReverserDsp, AResetInsideASectionCountsWhatHasElapsed)
{
    for (double elapsed : {0.3, 0.75, 0.5, 0.001}) {
        SCOPED_TRACE(elapsed);
        Settings s;
        s.sync = true;
        Rig rig(s);
        rig.quarterNotes = 5.0 + elapsed;
        rig.mono(std::vector<float>(64, 0.0f));
        const double a = std::round(elapsed * 24000.0);
        EXPECT_EQ(rig.dsp.currentCount, static_cast<int32_t>(a) + 64);
        EXPECT_EQ(rig.dsp.phase, a / 24000.0) << "the phase stands still for the first sub-block";
        EXPECT_EQ(rig.dsp.previousCount, static_cast<int32_t>(a) + 24000 + 64);
    }
}

// Tempo changes and jumps of the position: the sections go on on the host's grid.
TEST(ReverserDsp, SectionsFollowTempoChangesAndJumps)
{
    const struct
    {
        double beatsPerSecond;
        double jumpTo; // < 0: the position runs on
    } moves[] = {{2.0, -1.0}, {2.5, -1.0}, {2.5, 100.4}, {1.7, -1.0}, {1.7, 40.95}, {3.1, 12.02}};
    Settings s;
    s.sync = true;
    Rig rig(s);
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.beatsPerSecond << ' ' << m.jumpTo);
        rig.beatsPerSecond = m.beatsPerSecond;
        if (m.jumpTo >= 0.0)
            rig.quarterNotes = m.jumpTo;
        const size_t from = rig.starts.size();
        rig.mono(noise(150000, 6));
        ASSERT_GE(rig.starts.size(), from + 3);
        EXPECT_TRUE(rig.onGrid(1.0, from));
    }
}

// A host that repeats its position (stopped transport): the front end moves the position on,
// so the sections keep to the grid they were on.
TEST(ReverserDsp, ARepeatedHostPositionKeepsTheGridAdvancing)
{
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    const PluginDescriptor descriptor = makePluginDescriptor(HostContext{});
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    DspProcessHandler handler;
    handler.reset();
    auto& dsp = dynamic_cast<ReverserDsp&>(*instance.dsps[0]);
    dsp.prepare(48000.0f);
    dsp.reset();
    std::vector<int64_t> starts;
    int64_t frame = 0;
    const std::vector<float> source = noise(512, 9);
    for (int block = 0; block < 600; ++block) {
        std::vector<float> l = source, r = source;
        float* in[] = {l.data(), r.data()};
        float* out[] = {l.data(), r.data()};
        const int32_t before = dsp.currentCount;
        handler.process(descriptor, instance, sync, Transport{1.0, 2.0, 2.0}, in, out, 512, 48000.0f, false,
                        nullptr);
        if (before >= 0 && dsp.currentCount < before + 512)
            starts.push_back(frame + 512 - dsp.currentCount);
        frame += 512;
    }
    ASSERT_GE(starts.size(), 10u);
    for (int64_t at : starts)
        EXPECT_LE(std::abs(at - 24000 * ((at + 12000) / 24000)), 1) << at;
}

TEST(ReverserDsp, QuarterTurnKeepsThePowerOnEveryFrame)
{
    EXPECT_EQ(quarterTurn(0.0f).s, 0.0f);
    EXPECT_EQ(quarterTurn(0.0f).c, 1.0f);
    EXPECT_EQ(quarterTurn(1.0f).s, 1.0f);
    EXPECT_EQ(quarterTurn(1.0f).c, 0.0f);
    float last = -1.0f;
    for (int i = 0; i <= 100000; ++i) {
        const float g = static_cast<float>(i) / 100000.0f;
        const QuarterTurn w = quarterTurn(g);
        ASSERT_NEAR(static_cast<double>(w.s) * w.s + static_cast<double>(w.c) * w.c, 1.0, 6e-7) << g;
        ASSERT_NEAR(w.s, std::sin(static_cast<double>(g) * 1.5707963267948966), 3e-7) << g;
        ASSERT_GE(w.s, last - 2.4e-7f) << g;
        last = w.s;
    }
}

// A steady input: both sections read the same level, so the output is s + c, above the input
// wherever the crossfade runs; crossfade 1 runs through the whole section, 0 nowhere.
TEST(ReverserDsp, CrossfadeRunsItsShareOfTheSection)
{
    for (float crossfade : {0.0f, 0.1f, 0.5f, 1.0f}) {
        SCOPED_TRACE(crossfade);
        Settings s;
        s.crossfade = crossfade;
        Rig rig(s);
        const Stereo out = rig.mono(std::vector<float>(40000, 0.5f));
        ASSERT_GE(rig.starts.size(), 8u);
        const auto from = static_cast<size_t>(rig.starts[5]);
        const auto to = static_cast<size_t>(rig.starts[6]);
        int fading = 0;
        float peak = 0.0f;
        for (size_t i = from; i < to; ++i) {
            peak = std::max(peak, out.left[i]);
            if (out.left[i] > 0.5f * (1.0f + 1e-5f))
                ++fading;
            ASSERT_GE(out.left[i], 0.5f * (1.0f - 1e-6f)) << i;
        }
        EXPECT_NEAR(fading, crossfade * 4800.0f, 3.0f);
        if (crossfade == 0.0f) {
            EXPECT_EQ(peak, 0.5f);
        }
        if (crossfade == 1.0f) {
            EXPECT_NEAR(peak, 0.5f * std::sqrt(2.0f), 1e-5f) << "half way, s = c";
        }
    }
}

TEST(ReverserDsp, RingSizeFollowsTheRate)
{
    const struct
    {
        float rate;
        uint32_t size;
        int allocations;
    } steps[] = {{44100.0f, 1u << 20, 1}, {48000.0f, 1u << 20, 1}, {96000.0f, 1u << 21, 2},
                 {88200.0f, 1u << 21, 2}, {192000.0f, 1u << 22, 3}, {48000.0f, 1u << 20, 4}};
    allocations = 0;
    Rig rig(Settings{}, 0.0f, &testRing);
    EXPECT_FALSE(rig.dsp.hasRing());
    for (const auto& s : steps) {
        rig.dsp.prepare(s.rate);
        EXPECT_EQ(rig.dsp.ringSize(), s.size) << s.rate;
        EXPECT_EQ(allocations, s.allocations) << s.rate;
        EXPECT_EQ(rig.dsp.writePosition(), s.size - 1) << s.rate;
    }
}

TEST(ReverserDsp, ASilentSubBlockStoresZerosAndMovesOn)
{
    Rig rig;
    rig.mono(noise(3000, 11));
    for (int n : {37, 64, 1}) {
        SCOPED_TRACE(n);
        const uint32_t w = rig.dsp.writePosition();
        const float old = rig.dsp.ringLeft(w);
        ProcessContext ctx;
        ctx.frames = n;
        rig.dsp.processSilence(ctx);
        EXPECT_EQ(rig.dsp.ringLeft(w), old);
        for (uint32_t k = 1; k <= static_cast<uint32_t>(n); ++k) {
            EXPECT_EQ(rig.dsp.ringLeft(w + k), 0.0f) << k;
            EXPECT_EQ(rig.dsp.ringRight(w + k), 0.0f) << k;
        }
        EXPECT_EQ(rig.dsp.writePosition(), w + static_cast<uint32_t>(n));
        rig.mono(noise(64, 12 + static_cast<uint32_t>(n)));
    }
}

TEST(ReverserDsp, SilenceLeavesTheSectionWhereItStood)
{
    Rig rig;
    rig.mono(noise(3000, 11));
    const int32_t a = rig.dsp.currentCount;
    const int32_t b = rig.dsp.previousCount;
    const double phase = rig.dsp.phase;
    ProcessContext ctx;
    ctx.frames = 64;
    for (int k = 0; k < 10; ++k)
        rig.dsp.processSilence(ctx);
    EXPECT_EQ(rig.dsp.currentCount, a);
    EXPECT_EQ(rig.dsp.previousCount, b);
    EXPECT_EQ(rig.dsp.phase, phase);
}

// 32 × "4" at 120 BPM is 16 s, more history than the ring holds: the sections last 8 s, stay
// on the grid, and play the audio before them backwards.
TEST(ReverserDsp, LongSectionsAreHalvedOntoTheGrid)
{
    Settings s;
    s.sync = true;
    s.steps = 32;
    s.denominator = C::Quarter;
    Rig rig(s);
    EXPECT_EQ(rig.dsp.sectionLength(2.0), 384000.0);
    const size_t frames = 4 * 384000;
    const std::vector<size_t> at{384000 + 5, 2 * 384000 - 20000, 3 * 384000 - 1};
    const Stereo out = rig.mono(impulses(frames, at));
    ASSERT_GE(rig.starts.size(), 4u);
    EXPECT_TRUE(rig.onGrid(16.0));
    for (size_t k = 1; k < rig.starts.size(); ++k)
        EXPECT_NEAR(rig.starts[k] - rig.starts[k - 1], 384000, 1);
    std::vector<size_t> heard;
    for (size_t t : at) {
        const auto next = std::upper_bound(rig.starts.begin(), rig.starts.end(), static_cast<int64_t>(t));
        ASSERT_NE(next, rig.starts.end());
        heard.push_back(2 * static_cast<size_t>(*next) - t);
    }
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(sounding(out.left), heard);
}

// A fading previous section whose reads would reach further back than the ring holds reads
// silence, not the newer audio the ring holds there. Here the input is silent until the fourth
// section begins, so everything the reverser may play is silent for that section.
TEST(ReverserDsp, ReadsBeyondTheRingAreSilent)
{
    Settings s;
    s.sync = true;
    s.steps = 32;
    s.denominator = C::Quarter;
    s.crossfade = 1.0f;
    std::vector<float> in(4 * 384000, 0.0f);
    Rig probe(s);
    probe.mono(in);
    ASSERT_GE(probe.starts.size(), 4u);
    const auto from = static_cast<size_t>(probe.starts[3]);
    ASSERT_NEAR(static_cast<double>(from), 3 * 384000.0, 1.0);
    std::fill(in.begin() + static_cast<std::ptrdiff_t>(from), in.end(), 0.5f);
    Rig rig(s);
    const Stereo out = rig.mono(in);
    ASSERT_EQ(rig.starts, probe.starts);
    const std::vector<float> section(out.left.begin() + static_cast<std::ptrdiff_t>(from), out.left.end());
    EXPECT_EQ(sounding(section).size(), 0u);
}

// Non-finite input is stored as silence: the output is the one of zeros there, but for the
// samples themselves, which the dry path passes on.
TEST(ReverserDsp, NonFiniteInputIsStoredAsSilence)
{
    Settings s;
    s.mix = 0.5f;
    s.crossfade = 0.3f;
    const std::vector<size_t> bad{100, 2000, 4801, 9000};
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    Stereo dirty{noise(20000, 21), noise(20000, 22)};
    Stereo clean = dirty;
    for (size_t k = 0; k < bad.size(); ++k) {
        dirty.left[bad[k]] = values[k];
        dirty.right[bad[k] + 7] = values[k];
        clean.left[bad[k]] = 0.0f;
        clean.right[bad[k] + 7] = 0.0f;
    }
    Rig a(s), b(s);
    Stereo outA = a.process(dirty, 64, true);
    Stereo outB = b.process(clean, 64, false);
    for (size_t k : bad) {
        EXPECT_FALSE(std::isfinite(outA.left[k]));
        EXPECT_FALSE(std::isfinite(outA.right[k + 7]));
        outA.left[k] = outB.left[k];
        outA.right[k + 7] = outB.right[k + 7];
    }
    EXPECT_TRUE(sameBits(outA.left, outB.left));
    EXPECT_TRUE(sameBits(outA.right, outB.right));
}

TEST(ReverserDsp, NonFiniteHostPositionsCountAsZero)
{
    Settings s;
    s.sync = true;
    for (double position : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            1e300, -1e300}) {
        SCOPED_TRACE(position);
        Rig rig(s);
        rig.quarterNotes = position;
        rig.mono(noise(64, 4));
        EXPECT_GE(rig.dsp.currentCount, 0);
        EXPECT_LE(rig.dsp.currentCount, 24000 + 64);
        EXPECT_GE(rig.dsp.phase, 0.0);
        EXPECT_LE(rig.dsp.phase, 1.0);
        rig.quarterNotes = 0.0;
        rig.mono(noise(48000, 4));
        EXPECT_TRUE(rig.onGrid(1.0, 1));
    }
}

// No ring: the input passes untouched, before any prepare and after a failed one; a failed
// reallocation keeps the ring and rate it had.
TEST(ReverserDsp, ARingThatCannotBeHadPassesAudioThrough)
{
    const Stereo in{noise(512, 17), noise(512, 18)};
    {
        Rig rig(Settings{}, 0.0f, &testRing);
        EXPECT_TRUE(sameBits(rig.process(in).left, in.left)) << "before any prepare";
        allocationFails = true;
        EXPECT_THROW(rig.dsp.prepare(48000.0f), std::bad_alloc);
        allocationFails = false;
        EXPECT_FALSE(rig.dsp.hasRing());
        const Stereo out = rig.process(in);
        EXPECT_TRUE(sameBits(out.left, in.left) && sameBits(out.right, in.right));
        ProcessContext ctx;
        ctx.frames = 64;
        rig.dsp.processSilence(ctx);
    }
    Rig rig(Settings{}, 48000.0f, &testRing);
    ASSERT_TRUE(rig.dsp.hasRing());
    allocationFails = true;
    EXPECT_THROW(rig.dsp.prepare(96000.0f), std::bad_alloc);
    allocationFails = false;
    EXPECT_EQ(rig.dsp.ringSize(), 1u << 20) << "the old ring";
    EXPECT_EQ(rig.dsp.sampleRate, 48000.0f);
    const Stereo out = rig.mono(impulses(20000, {6000}));
    ASSERT_GE(rig.starts.size(), 3u);
    EXPECT_EQ(sounding(out.left), std::vector<size_t>{static_cast<size_t>(2 * rig.starts[2] - 6000)});
}

// What scripts/host-check.sh expects: the -12 dBFS 1 kHz sine at the defaults (one beat at
// 120 BPM, crossfade 10 %). A beat is 500 cycles, so both sections read the tone backwards in
// the same phase, and half way through the crossfade they add up to √2 of it: Mix 0 to 1
// lifts the peak by 3.01 dB, at any rate.
TEST(ReverserDsp, MixOneLiftsTheHostCheckSine)
{
    for (float rate : {48000.0f, 44100.0f}) {
        const auto peak = [rate](float mix) {
            Settings s;
            s.sync = true;
            s.crossfade = 0.1f;
            s.mix = mix;
            Rig rig(s, rate);
            std::vector<float> sine(static_cast<size_t>(3 * rate));
            for (size_t i = 0; i < sine.size(); ++i)
                sine[i] = 0.25118864f * static_cast<float>(std::sin(6.283185307179586 * 1000.0 *
                                                                    static_cast<double>(i) / rate));
            const Stereo out = rig.mono(sine);
            float p = 0.0f;
            for (size_t i = static_cast<size_t>(rate); i < out.left.size(); ++i)
                p = std::max(p, std::fabs(out.left[i]));
            return p;
        };
        const double change = 20.0 * std::log10(peak(1.0f) / peak(0.0f));
        EXPECT_NEAR(change, 3.01, 0.05) << rate;
    }
}

} // namespace
} // namespace corvid::reverser
