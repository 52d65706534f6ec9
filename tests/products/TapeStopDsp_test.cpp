// The tape stop's processor: running, stopping along the curve, the stopped tape dying away,
// starting from standstill and in mid-stop, zero times, silence and sleep, sizes, the lag
// bound, traces, non-finite input and a ring that cannot be had.
#include "products/tapestop/TapeStopDsp.h"
#include "products/tapestop/TapeStopModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace corvid::tapestop {
namespace {

// At this rate the 5 ms fades last 240 samples, the figure many expected counts below are built
// on.
constexpr float rate = 48000.0f;

std::vector<float> noise(size_t frames, uint32_t seed, float amplitude = 0.5f)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        // Unsigned arithmetic wraps modulo 2^32, and the same seed repeats the same noise. The top
        // 24 bits fit a float exactly: 0 to 16777215 divided by 8388608 gives 0 to just under 2,
        // so x lies from −amplitude to just under amplitude.
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

std::vector<float> sine(size_t frames, double hz, float amplitude = 0.5f, double sampleRate = rate)
{
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / sampleRate));
    return v;
}

// The fade shape expected of the direct weight: flat at both ends, with 0.25 mapped to 0.0625 ×
// 2.5 = 0.15625 and 0.5 to 0.5. Input outside 0 to 1 is clamped first, as the cubic would turn
// back there.
float smooth(double x)
{
    const float v = std::clamp(static_cast<float>(x), 0.0f, 1.0f);
    return v * v * (3.0f - 2.0f * v);
}

bool allocationFails = false;
float* testRing(std::size_t count)
{
    return allocationFails ? nullptr : new (std::nothrow) float[count]();
}

// A processor on its own model, fed a mono signal (the right channel negated) in sub-blocks.
struct Rig
{
    explicit Rig(float sampleRate = rate, bool prepared = true, SampleBufferAllocator allocate = nullptr)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0, allocate)
    {
        if (prepared)
            dsp.prepare(sampleRate);
    }

    // Play is an integer parameter, so the value is made an int32_t before packing; the times and
    // the curve are packed from floats.
    void play(bool on) { model.setParameterValue(TapeStopIndex::play, toRawData(int32_t{on ? 1 : 0})); }
    void times(float start, float stop)
    {
        model.setParameterValue(TapeStopIndex::startTime, toRawData(start));
        model.setParameterValue(TapeStopIndex::stopTime, toRawData(stop));
    }
    void curve(float p) { model.setParameterValue(TapeStopIndex::curve, toRawData(p)); }
    // The published speed, after the curve, as opposed to dsp.motor, the linear position m behind
    // it. The two are equal at Curve 1.
    float speed() const { return fromRawData<float>(model.currentSpeed.raw); }

    // One call of n frames; the right channel must come out as the left's negation.
    std::vector<float> call(std::vector<float> in, SignalTraces* traces = nullptr, bool nonFinite = false)
    {
        // The processor works in place, so the by-value copy becomes the output and the caller's
        // signal stays as it was.
        std::vector<float> right(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            right[i] = -in[i];
        ProcessContext ctx;
        ctx.main = StereoBuffer(in.data(), right.data());
        ctx.main.nonFinite = nonFinite;
        ctx.frames = static_cast<int32_t>(in.size());
        ctx.traces = traces;
        dsp.process(ctx);
        // NaN never equals itself, hence the separate test for a pair of them. The loop stops at
        // the first mismatch to report one failure per call.
        for (size_t i = 0; i < in.size(); ++i)
            if (!(right[i] == -in[i] || (std::isnan(right[i]) && std::isnan(in[i])))) {
                ADD_FAILURE() << "right " << right[i] << " is not the left's " << in[i] << " negated, at " << i;
                break;
            }
        return in;
    }
    // A signal in sub-blocks of n; `each` sees the frames done after every call.
    template <typename Each>
    std::vector<float> run(const std::vector<float>& in, Each each, int n = 64, bool nonFinite = false)
    {
        std::vector<float> out;
        for (size_t done = 0; done < in.size(); done += static_cast<size_t>(n)) {
            const auto from = in.begin() + static_cast<std::ptrdiff_t>(done);
            const auto to = in.begin() + static_cast<std::ptrdiff_t>(std::min(in.size(), done + static_cast<size_t>(n)));
            const std::vector<float> o = call(std::vector<float>(from, to), nullptr, nonFinite);
            out.insert(out.end(), o.begin(), o.end());
            // Comes after the call, so a parameter changed by the callback takes effect from the
            // next sub-block.
            each(out.size());
        }
        return out;
    }
    std::vector<float> run(const std::vector<float>& in, int n = 64, bool nonFinite = false)
    {
        return run(in, [](size_t) {}, n, nonFinite);
    }
    void silence(int frames, SignalTraces* traces = nullptr)
    {
        ProcessContext ctx;
        ctx.frames = frames;
        ctx.traces = traces;
        dsp.processSilence(ctx);
    }
    // Through the block driver, which sleeps on silence.
    void drive(std::vector<float> in)
    {
        std::vector<float> right(in);
        ProcessContext ctx;
        ctx.main = StereoBuffer(in.data(), right.data());
        ctx.frames = static_cast<int32_t>(in.size());
        ctx.main.checkSilence(ctx.frames);
        dsp.run(ctx);
    }

    // Declared ahead of dsp, which takes its address: members are built in this order and
    // destroyed in reverse, so the model outlives the processor.
    TapeStopDspModel model;
    TapeStopDsp dsp;
};

size_t zeroCrossings(const std::vector<float>& v, size_t from, size_t to)
{
    // A sample of 0 counts as positive. Pairs start inside the window, so a crossing that falls
    // between two adjoining windows is counted in neither.
    size_t count = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((v[i - 1] < 0.0f) != (v[i] < 0.0f))
            ++count;
    return count;
}

TEST(TapeStopDsp, RunningFadesInThenIsTheInputSixFramesLate)
{
    Rig rig;
    EXPECT_EQ(rig.dsp.getLatency(), 6);
    EXPECT_EQ(rig.speed(), 0.0f);
    const std::vector<float> in = noise(2048, 7);
    bool first = true;
    const std::vector<float> out = rig.run(in, [&](size_t) {
        if (first) {
            EXPECT_EQ(rig.speed(), 1.0f) << "after the first call";
        }
        first = false;
    });
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], 0.0f) << i;
    // The direct weight starts at 0 and rises by 1/240 a sample.
    for (size_t i = 6; i < 239; ++i)
        EXPECT_NEAR(out[i], in[i - 6] * smooth(static_cast<double>(i + 1) / 240.0), 1e-6) << i;
    // From sample 240 on the weight is full and the output must be the input bit for bit; sample
    // 239, where the ramp ends, is in neither loop.
    size_t exact = 0;
    for (size_t i = 240; i < in.size(); ++i)
        exact += out[i] == in[i - 6];
    EXPECT_EQ(exact, in.size() - 240);
}

TEST(TapeStopDsp, StoppingSlowsLinearlyAndTheHeadEndsHalfTheTimeBehind)
{
    Rig rig;
    rig.times(0.2f, 2.0f);
    const std::vector<float> in = sine(static_cast<size_t>(2.2 * rate), 1000.0);
    rig.run(std::vector<float>(in.begin(), in.begin() + 4800));
    rig.play(false);
    std::vector<float> tail(in.begin() + 4800, in.end());
    double worst = 0.0, lagAtRest = -1.0;
    const std::vector<float> out = rig.run(tail, [&](size_t done) {
        const double expected = std::max(0.0, 1.0 - static_cast<double>(done) / (2.0 * rate));
        worst = std::max(worst, std::fabs(rig.speed() - expected));
        // 96000 is 1500 sub-blocks of 64, so a call ends exactly there; with a block size that
        // misses it, lagAtRest would stay at −1.
        if (done == 96000)
            lagAtRest = rig.dsp.stopLag;
    });
    EXPECT_LT(worst, 1e-5) << "speed is m itself at Curve 1";
    EXPECT_EQ(rig.speed(), 0.0f);
    // The lag is the integral of 1 − speed over the stop, in seconds: 2/(1 + 1) = 1.
    EXPECT_NEAR(lagAtRest, 1.0, 1e-4) << "Tp/(p + 1)";
    // The pitch falls linearly: crossings per 0.2 s window follow the mean speed there.
    for (int w = 0; w < 9; ++w) {
        const auto from = static_cast<size_t>(w * 0.2 * rate), to = static_cast<size_t>((w + 1) * 0.2 * rate);
        // A 1000 Hz sine crosses zero 400 times in 0.2 s. Window 0 has its middle at 0.1 s, so a
        // mean speed of 0.95 and 380 crossings; window 8 has 0.15 and 60. The last window before
        // rest is left out.
        const double expected = 400.0 * (1.0 - (0.2 * w + 0.1) / 2.0);
        EXPECT_NEAR(static_cast<double>(zeroCrossings(out, from, to)), expected, 4.0) << w;
    }
}

TEST(TapeStopDsp, CurveFourHoldsNearFullSpeedForMostOfTheStop)
{
    Rig rig;
    rig.times(0.2f, 1.0f);
    rig.curve(4.0f);
    rig.run(noise(640, 3));
    rig.play(false);
    // Speed is read once per call, so the moment it passes 0.9 is known to one sub-block; the
    // checks leave that margin on both sides.
    const double block = 64.0 / rate;
    rig.run(noise(static_cast<size_t>(rate), 5), [&](size_t done) {
        const double t = static_cast<double>(done) / rate; // seconds of stop when the call ended
        // With a stop of 1 s and Curve 4 the speed is 1 − t^4, which reaches 0.9 at t = 0.1^(1/4)
        // = 0.5623.
        if (t < 0.5623 - block) {
            EXPECT_GT(rig.speed(), 0.9f) << t;
        }
        if (t > 0.5623 + block) {
            EXPECT_LT(rig.speed(), 0.9f) << t;
        }
    });
}

TEST(TapeStopDsp, AStopFromFullSpeedHandsOverOnTheSameSample)
{
    Rig rig;
    rig.run(noise(1024, 11));
    rig.play(false);
    SignalTraces traces;
    rig.call(noise(64, 12), &traces);
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        // Row 1 is StopWeight, row 2 AdjStopWeight and row 6 Dry. The first sample after the
        // switch already has full stop weight: a stop from full speed has no fade, unlike the
        // toggle in mid-stop further down.
        EXPECT_EQ(traces.values[1][i], 1.0f) << "stop weight";
        EXPECT_EQ(traces.values[2][i], 0.0f) << "what the direct path keeps";
        EXPECT_EQ(traces.values[6][i], 0.0f) << "direct sample";
    }
}

TEST(TapeStopDsp, AStoppedTapeDiesAwayThenIsSilent)
{
    Rig rig;
    rig.times(0.2f, 0.05f); // 2400 samples
    rig.run(noise(1024, 21));
    rig.play(false);
    const float pole = std::exp(-443.22f / rate);
    // The call in which the motor comes to rest: the held frame decays through the
    // standstill high-pass, sample by sample by its pole.
    int found = -1;
    // Rest comes after 2400/64 = 37.5 calls, in the middle of a call, which leaves about 32
    // samples of decay to look at. The limit of 60 calls ends the search if it never comes.
    for (int c = 0; c < 60 && found < 0; ++c) {
        SignalTraces traces;
        const std::vector<float> out = rig.call(noise(64, 22 + c), &traces);
        int rested = 0;
        // The motor must have been at 0 one sample earlier, and the earlier output must be large
        // enough to divide by without rounding swamping the ratio.
        for (int i = 1; i < 64; ++i)
            if (traces.values[3][i - 1] == 0.0f && std::fabs(out[i - 1]) > 1e-4f) {
                EXPECT_NEAR(out[i] / out[i - 1], pole, 1e-3) << c << ' ' << i;
                ++rested;
            }
        if (rested > 0)
            found = c;
    }
    ASSERT_GE(found, 0);
    // The next call finds m = 0: within 5 ms the output is exact silence, and stays so.
    const std::vector<float> out = rig.run(noise(24000, 99));
    // The fade to silence is still under way here, so the first sample is not yet 0; the 241 below
    // is the 240-sample fade plus one.
    EXPECT_NE(out[0], 0.0f);
    for (size_t i = 241; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(rig.speed(), 0.0f);
}

TEST(TapeStopDsp, StartingFromStandstillResumesLiveAndHandsBackToTheDirectSignal)
{
    Rig rig;
    rig.times(0.5f, 0.0f);
    rig.run(noise(4800, 31, 0.9f)); // loud audio the old tape held
    rig.play(false);
    // Nine times quieter than the audio before it, so a peak above 0.2 during the start would have
    // to come from old ring content.
    const std::vector<float> quiet = sine(static_cast<size_t>(2.0 * rate), 300.0, 0.1f);
    rig.run(std::vector<float>(quiet.begin(), quiet.begin() + 24000));
    EXPECT_EQ(rig.speed(), 0.0f);
    rig.play(true);
    const std::vector<float> in(quiet.begin() + 24000, quiet.end());
    size_t fullAt = 0;
    double lagAtFull = 0.0, worst = 0.0;
    const std::vector<float> out = rig.run(in, [&](size_t done) {
        const double expected = std::min(1.0, static_cast<double>(done) / (0.5 * rate));
        worst = std::max(worst, std::fabs(rig.speed() - expected));
        // The zero in fullAt means not seen yet, so the lag is kept from the first call that ends
        // at full speed and not overwritten later.
        if (fullAt == 0 && rig.dsp.motor == 1.0) {
            fullAt = done;
            lagAtFull = rig.dsp.startLag;
        }
    });
    EXPECT_LT(worst, 1e-5);
    EXPECT_NEAR(static_cast<double>(fullAt), 24000.0, 64.0) << "full speed after Start Time";
    EXPECT_NEAR(lagAtFull, 0.25, 1e-4) << "Ts/(p + 1)";
    float loudest = 0.0f;
    for (size_t i = 0; i < fullAt; ++i)
        loudest = std::max(loudest, std::fabs(out[i]));
    // Backs up the next check: an output of silence would pass an upper bound alone.
    EXPECT_GT(loudest, 0.01f);
    EXPECT_LT(loudest, 0.2f) << "nothing of the audio before the start";
    // One sub-block and 5 ms later the direct signal is back, bit for bit.
    for (size_t i = fullAt + 64 + 241; i < out.size(); ++i)
        ASSERT_EQ(out[i], in[i - 6]) << i;
}

TEST(TapeStopDsp, AToggleInMidStopFadesTheStopHeadAndStartsLive)
{
    Rig rig;
    rig.times(1.0f, 2.0f);
    rig.run(noise(640, 41));
    rig.play(false);
    // 24000 of the 96000 samples of the stop bring m to 0.75. The stop head is by then 0.5²/(2 ×
    // 2) = 0.0625 s behind, over the 0.05 required below.
    rig.run(noise(24000, 42));
    const double motor = rig.dsp.motor;
    ASSERT_NEAR(motor, 0.75, 1e-3);
    ASSERT_GT(rig.dsp.stopLag, 0.05);
    rig.play(true);
    SignalTraces traces;
    rig.call(noise(64, 43), &traces);
    EXPECT_EQ(traces.values[3][0], static_cast<float>(motor)) << "m goes on from where it was";
    EXPECT_LT(rig.dsp.startLag, 64.0 / rate) << "the start head began at the live input";
    EXPECT_NEAR(rig.dsp.stopWeight, 1.0 - 64.0 / 240.0, 1e-6);
    // After this 224 samples of the fade are done, leaving a weight of 16/240. The 17 frames that
    // follow go one past the end, so rounding in the steps cannot leave a remainder.
    rig.run(noise(160, 44), 16);
    EXPECT_GT(rig.dsp.stopWeight, 0.0);
    rig.call(noise(17, 45));
    EXPECT_EQ(rig.dsp.stopWeight, 0.0) << "out after 5 ms";
}

TEST(TapeStopDsp, TimesOfZeroCompleteWithinOneSample)
{
    Rig rig;
    rig.times(0.0f, 0.0f);
    rig.run(noise(640, 51));
    const struct
    {
        bool play;
        float first;
        float second;
    } cases[] = {{false, 1.0f, 0.0f}, {true, 0.0f, 1.0f}};
    // The order matters: the second case starts from the standstill the first one leaves.
    for (const auto& c : cases) {
        rig.play(c.play);
        SignalTraces traces;
        rig.call(noise(16, 52), &traces);
        // The trace holds m as it was before the sample's own step, so the old state shows at
        // index 0 and the new one at 1.
        EXPECT_EQ(traces.values[3][0], c.first) << c.play;
        EXPECT_EQ(traces.values[3][1], c.second) << c.play;
        rig.run(noise(640, 53)); // the fades settle
    }
}

TEST(TapeStopDsp, SilenceDuringAStopKeepsProcessingUntilTheStopIsDone)
{
    Rig rig;
    rig.times(0.2f, 0.5f);
    for (int b = 0; b < 20; ++b)
        rig.drive(noise(64, 60 + static_cast<uint32_t>(b)));
    rig.play(false);
    // The 0.5 s stop is 24000 frames, plus 64. The 8884 expected at 44.1 kHz further down is made
    // the same way: 0.2 × 44100 = 8820, plus 64.
    const int tail = rig.dsp.getTailLength(2.0);
    ASSERT_EQ(tail, 24064);
    int silent = 0;
    // The cap ends the loop if the processor never falls asleep; the check after it then fails.
    while (!rig.dsp.isSleeping() && silent < 60000) {
        rig.drive(std::vector<float>(64, 0.0f));
        silent += 64;
        if (silent <= tail) {
            EXPECT_FALSE(rig.dsp.isSleeping()) << silent;
        }
    }
    EXPECT_TRUE(rig.dsp.isSleeping());
    EXPECT_GT(silent, tail);
    EXPECT_EQ(rig.speed(), 0.0f) << "the stop completed before the sleep";
}

TEST(TapeStopDsp, PlaySwitchedWhileAsleepMovesTheMotorAtTheSameRate)
{
    Rig rig;
    rig.times(0.5f, 1.0f);
    rig.run(noise(640, 71));
    rig.play(false);
    rig.silence(64);
    // In silence the weights are set at once, where process takes 240 samples to fade them. The
    // motor still advances by time: 64 samples of a 1 s stop take 64/48000 off it.
    EXPECT_EQ(rig.dsp.stopWeight, 1.0);
    EXPECT_EQ(rig.dsp.dryWeight, 0.0) << "weights jump";
    EXPECT_NEAR(rig.speed(), 1.0 - 64.0 / rate, 1e-6);
    for (int k = 0; k < 9; ++k)
        rig.silence(64);
    EXPECT_NEAR(rig.speed(), 1.0 - 640.0 / rate, 1e-6);
    rig.play(true);
    rig.silence(48);
    EXPECT_EQ(rig.dsp.stopWeight, 0.0);
    EXPECT_EQ(rig.dsp.startWeight, 1.0);
    EXPECT_NEAR(rig.speed(), 1.0 - 640.0 / rate + 48.0 / (0.5 * rate), 1e-6);
}

TEST(TapeStopDsp, TailAndRingSizes)
{
    Rig rig(44100.0f);
    EXPECT_EQ(rig.dsp.getTailLength(2.0), 8884);
    // Powers of two that double with each pair of rates, so the ring holds about the same time:
    // 131072/48000 and 524288/192000 are both 2.73 s.
    const struct
    {
        float rate;
        int32_t frames;
    } cases[] = {{44100.0f, 131072}, {48000.0f, 131072}, {88200.0f, 262144},
                 {96000.0f, 262144}, {176400.0f, 524288}, {192000.0f, 524288}};
    for (const auto& c : cases) {
        Rig sized(c.rate);
        EXPECT_EQ(sized.dsp.ringCapacity(), c.frames) << c.rate;
    }
    // The ring grows, never shrinks.
    rig.dsp.prepare(192000.0f);
    rig.dsp.prepare(44100.0f);
    EXPECT_EQ(rig.dsp.ringCapacity(), 524288);
}

TEST(TapeStopDsp, LagsStayInsideTheRingWhenPlayTogglesFasterThanTheFades)
{
    Rig rig;
    // A curve below 1 drops the speed early: by 1 − t^p, the first 1 % of a stop already brings it
    // to 1 − 0.01^0.25 = 0.68. That makes the lags grow quickly.
    rig.curve(0.25f);
    rig.times(0.2f, 0.2f);
    const std::vector<float> block = noise(32, 81);
    // From full speed: the stop head takes over at once and the toggles never let it fade out.
    bool play = false, bounded = true, finite = true;
    double longest = 0.0;
    const int blocks = static_cast<int>(60.0 * rate / 32.0);
    for (int b = 0; b < blocks; ++b) {
        if (b % 3 == 0) {
            // The first toggle sets play to true, which it already was, so the first stop comes
            // with block 3.
            play = !play; // every 2 ms
            rig.play(play);
        }
        const std::vector<float> out = rig.call(block);
        for (float x : out)
            finite = finite && std::isfinite(x);
        bounded = bounded && rig.dsp.stopLag <= rig.dsp.longestLag() && rig.dsp.startLag <= rig.dsp.longestLag();
        longest = std::max({longest, rig.dsp.stopLag, rig.dsp.startLag});
    }
    EXPECT_TRUE(finite);
    EXPECT_TRUE(bounded);
    // Exact equality, because a lag at the bound is held there; without this the checks above
    // could pass by never coming near it.
    EXPECT_EQ(longest, rig.dsp.longestLag()) << "the lags did reach the bound";
}

TEST(TapeStopDsp, TracesAreLabelledAndFilledOnlyWhenAsked)
{
    const struct
    {
        const wchar_t* name;
        uint32_t colour;
    } expected[] = {{L"StartWeight", 0xFF00FF00u},       {L"StopWeight", 0xFFFF0000u},
                    {L"AdjStopWeight", 0xFFFF00FFu},     {L"Buf", 0xFFFFFFFFu},
                    {L"TargetStartWeight", 0xFF008000u}, {L"TargetStopWeight", 0xFF800000u},
                    {L"Dry", 0x80FFFF00u}};
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        Rig rig;
        SignalTraces traces;
        // A marker value that shows untouched frames: index 36 is the last of the 37 and must
        // change when there is audio, index 37 must stay as it was.
        for (auto& row : traces.values)
            std::fill(std::begin(row), std::end(row), -7.0f);
        if (silent)
            rig.silence(37, &traces);
        else
            rig.call(noise(37, 91), &traces);
        for (int t = 0; t < 7; ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(std::wstring(traces.names[t]), expected[t].name);
            EXPECT_EQ(traces.colours[t], expected[t].colour);
            EXPECT_EQ(traces.styles[t], 6u);
            EXPECT_EQ(traces.values[t][36] != -7.0f, !silent);
            EXPECT_EQ(traces.values[t][37], -7.0f);
        }
        EXPECT_EQ(traces.names[7][0], L'\0');
        // "Buf" is the motor, full speed from the first call.
        if (!silent) {
            EXPECT_EQ(traces.values[3][0], 1.0f);
        }
    }
}

TEST(TapeStopDsp, NonFiniteInputActsAsZeros)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    std::vector<float> with = noise(24000, 101), zeros = with;
    std::vector<size_t> at;
    // The last position is 500 + 29 × 777 = 23033, inside the 24000 frames; k % 3 takes NaN and
    // the two infinities in turn.
    for (size_t k = 0; k < 30; ++k) {
        const size_t i = 500 + k * 777;
        with[i] = bad[k % 3];
        zeros[i] = 0.0f;
        at.push_back(i);
    }
    // Through running, stopping and starting again: the ring, both heads and both high-passes.
    auto play = [](const std::vector<float>& in) {
        Rig rig;
        rig.times(0.1f, 0.1f);
        // 4096 and 12288 are multiples of 64, so both switches are hit. The ramps take 4800
        // samples each, so the stop is over at 8896, before the start begins.
        return rig.run(in, [&](size_t done) {
            if (done == 4096)
                rig.play(false);
            if (done == 12288)
                rig.play(true);
        }, 64, true);
    };
    const std::vector<float> a = play(with), b = play(zeros);
    size_t same = 0;
    // Output at a bad input's own position is excused. A NaN left in the ring would spoil later
    // samples too, and as NaN compares unequal it would lower the count.
    for (size_t i = 0; i < a.size(); ++i)
        same += a[i] == b[i] || std::find(at.begin(), at.end(), i) != at.end();
    EXPECT_EQ(same, a.size());
}

TEST(TapeStopDsp, WithoutARingTheOutputIsSilence)
{
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        allocationFails = failing;
        Rig rig(rate, false, testRing);
        if (failing) {
            EXPECT_THROW(rig.dsp.prepare(rate), std::bad_alloc);
        }
        EXPECT_FALSE(rig.dsp.hasRing());
        const std::vector<float> out = rig.run(noise(256, 111));
        EXPECT_EQ(out, std::vector<float>(256, 0.0f));
        // The flag is shared by the whole test program: left true, it would make a later ring from
        // testRing fail.
        allocationFails = false;
    }
}

} // namespace
} // namespace corvid::tapestop
