// The trance gate's processor: the step clock through the front end's transport, the gate
// rules as a table of step patterns, the envelope as the processor plays it, Mix, the
// published step and bypass.
#include "engine/core/ProcessContext.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/ProductTestRig.h"
#include "products/trancegate/TranceGateDsp.h"
#include "products/trancegate/TranceGateModels.h"
#include "products/trancegate/TranceGateProduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace corvid::trancegate {
namespace {

namespace Index = TranceGateIndex;

void setInt(TranceGateDspModel& m, int32_t index, int32_t value) { m.setParameterValue(index, toRawData(value)); }
void setFloat(TranceGateDspModel& m, int32_t index, float value) { m.setParameterValue(index, toRawData(value)); }

int32_t position(const TranceGateDspModel& m) { return fromRawData<int32_t>(m.position.raw); }

// A whole instance driven host block by host block through the process front end, input 1.0
// on both channels, so that the left output is the gate's gain.
struct FrontEnd
{
    explicit FrontEnd(float rate = 48000.0f)
        : instance(createPluginInstance(HostContext{1, 1, nullptr})),
          editor(std::dynamic_pointer_cast<TranceGateEditorModel>(instance.editorModel)),
          model(*std::dynamic_pointer_cast<TranceGateDspModel>(instance.dspModel)),
          dsp(*std::dynamic_pointer_cast<TranceGateDsp>(instance.dsps[0])), rate(rate)
    {
        sync.init(instance.editorModel, instance.dspModel);
        handler.reset();
        dsp.prepare(rate);
        dsp.reset();
    }

    // As the editor's change would arrive: at the start of the next host block.
    void set(int32_t index, ParameterRawData raw) { sync.queueDspChange(index, raw); }

    std::vector<float> block(double quarterNotes, double beatsPerSecond, int frames, bool bypass = false)
    {
        std::vector<float> l(static_cast<size_t>(frames), 1.0f), r(static_cast<size_t>(frames), 1.0f);
        float* in[] = {l.data(), r.data()};
        float* out[] = {l.data(), r.data()};
        handler.process(descriptor, instance, sync, Transport{0.0, quarterNotes, beatsPerSecond}, in, out, frames,
                        rate, bypass, nullptr);
        return l;
    }

    PluginDescriptor descriptor = makePluginDescriptor(HostContext{1, 1, nullptr});
    PluginInstance instance;
    std::shared_ptr<TranceGateEditorModel> editor;
    TranceGateDspModel& model;
    TranceGateDsp& dsp;
    ModelSynchronizer sync;
    DspProcessHandler handler;
    float rate;
};

// The processor alone on its own model, fed sub-blocks of 64 whose transport follows a steady
// tempo from a start position, input 1.0 on both channels.
struct Direct
{
    explicit Direct(float rate = 48000.0f) : dsp(&model, HostContext{1, 1, nullptr}, 0), rate(rate)
    {
        dsp.prepare(rate);
    }

    // `frames` samples from `quarterNotes` at `beatsPerSecond`; returns the gains.
    std::vector<float> run(double quarterNotes, double beatsPerSecond, int frames, float input = 1.0f)
    {
        std::vector<float> out;
        for (int done = 0; done < frames; done += 64) {
            const int n = std::min(64, frames - done);
            std::vector<float> l(static_cast<size_t>(n), input), r(static_cast<size_t>(n), input);
            ProcessContext ctx;
            ctx.main = StereoBuffer(l.data(), r.data());
            ctx.frames = n;
            ctx.transport = Transport{0.0, quarterNotes + beatsPerSecond * done / rate, beatsPerSecond};
            dsp.process(ctx);
            for (int i = 0; i < n; ++i)
                if (!(r[static_cast<size_t>(i)] == l[static_cast<size_t>(i)])) {
                    ADD_FAILURE() << "the channels differ at " << done + i;
                    break;
                }
            out.insert(out.end(), l.begin(), l.end());
        }
        return out;
    }
    void step(int32_t s, int32_t on, int32_t tie = 0, int32_t pattern = 0)
    {
        setInt(model, Index::on(pattern, s), on);
        setInt(model, Index::tie(pattern, s), tie);
    }

    TranceGateDspModel model;
    TranceGateDsp dsp;
    float rate;
};

// --- Step clock -------------------------------------------------------------------------------

TEST(TranceGateClock, StepsOf3000SamplesRepeatEveryTwoQuarterNotes)
{
    // 120 BPM, "1/32", 48 kHz: 8 steps per quarter note, 2 quarter notes per second. The host
    // block before each boundary ends on its last sample; the next one is that boundary alone.
    FrontEnd f;
    int64_t done = 0;
    for (int64_t k = 1; k <= 24; ++k) {
        SCOPED_TRACE(k);
        const int64_t boundary = 3000 * k;
        f.block(static_cast<double>(done) / 24000.0, 2.0, static_cast<int>(boundary - 1 - done));
        EXPECT_EQ(f.dsp.currentStep, (k - 1) % 16);
        f.block(static_cast<double>(boundary - 1) / 24000.0, 2.0, 1);
        EXPECT_EQ(f.dsp.currentStep, (k - 1) % 16) << "the boundary's last sample";
        f.block(static_cast<double>(boundary) / 24000.0, 2.0, 1);
        EXPECT_EQ(f.dsp.currentStep, k % 16) << "the boundary";
        EXPECT_EQ(position(f.model), k % 16) << "the step the next sample plays";
        done = boundary + 1;
    }
}

// Host blocks that do not end on a boundary: the position a block starts with plus the
// frames' increments lands a rounding error short of the boundary, and the step must still
// change on the grid's frame, not one late.
TEST(TranceGateClock, StepsStartOnTheGridsFrameInsideHostBlocks)
{
    const struct
    {
        float rate;
        double beatsPerMinute;
        int32_t resolution;
        int block;
        int64_t framesPerStep;
    } cases[] = {
        {48000.0f, 120.0, TranceGateConstants::thirtySecond, 512, 3000},
        {44100.0f, 126.0, TranceGateConstants::sixteenth, 441, 5250},
        {96000.0f, 150.0, TranceGateConstants::sixtyFourth, 1000, 2400},
        {48000.0f, 100.0, TranceGateConstants::eighthTriplet, 333, 9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.beatsPerMinute << " BPM");
        FrontEnd f(c.rate);
        f.set(Index::resolution, toRawData(c.resolution));
        for (int32_t s = 0; s < 16; s += 2)
            f.set(Index::on(0, s), toRawData(int32_t{1}));
        const double beatsPerSecond = c.beatsPerMinute / 60.0;
        std::vector<float> gain;
        for (int64_t done = 0; done < 40 * c.framesPerStep; done += c.block) {
            const std::vector<float> g = f.block(beatsPerSecond * static_cast<double>(done) / c.rate, beatsPerSecond, c.block);
            gain.insert(gain.end(), g.begin(), g.end());
        }
        std::vector<int64_t> starts, expected;
        for (size_t i = 2; i < gain.size(); ++i)
            if (gain[i] > gain[i - 1] && gain[i - 1] <= gain[i - 2])
                starts.push_back(static_cast<int64_t>(i));
        for (int64_t a = 2 * c.framesPerStep; a < static_cast<int64_t>(gain.size()); a += 2 * c.framesPerStep)
            expected.push_back(a);
        EXPECT_EQ(starts, expected);
    }
}

// What scripts/host-check.sh expects: every other 1/32 step on at 120 BPM (62.5 ms on, 62.5 ms
// off). At an Attack of 5 ms the steps reach full level; at 600 ms each step's straight rise
// stops at 62.5/600 of it when the step ends: the peak falls by 19.65 dB, at any rate.
TEST(TranceGateClock, AttackOfSixHundredMillisecondsLowersTheHostCheckPeak)
{
    for (float rate : {48000.0f, 44100.0f}) {
        SCOPED_TRACE(rate);
        const auto peak = [rate](float attack) {
            FrontEnd f(rate);
            for (int32_t s = 0; s < 16; s += 2)
                f.set(Index::on(0, s), toRawData(int32_t{1}));
            f.set(Index::attack, toRawData(attack));
            float loudest = 0.0f;
            for (int64_t done = 0; done < static_cast<int64_t>(2 * rate); done += 512) {
                const std::vector<float> g = f.block(2.0 * static_cast<double>(done) / rate, 2.0, 512);
                if (done >= static_cast<int64_t>(rate / 4))
                    loudest = std::max(loudest, *std::max_element(g.begin(), g.end()));
            }
            return loudest;
        };
        EXPECT_FLOAT_EQ(peak(0.005f), 1.0f);
        EXPECT_NEAR(20.0 * std::log10(peak(0.6f)), -19.65, 0.02);
    }
}

TEST(TranceGateClock, StepOfAPosition)
{
    const struct
    {
        double quarterNotes;
        int32_t resolution;
        int32_t step;
    } cases[] = {
        {3.99, TranceGateConstants::sixteenth, 15},
        {4.0, TranceGateConstants::sixteenth, 0},
        {-0.25, TranceGateConstants::sixteenth, 15}, // a count-in plays the pattern's end
        {-4.0, TranceGateConstants::sixteenth, 0},
        {-0.01, TranceGateConstants::eighth, 15},
        {1.0, TranceGateConstants::sixtyFourth, 0},
        {1.5, TranceGateConstants::eighthTriplet, 4},
        {3.5, 9, 3}, // outside the table: one step per quarter note
        {3.5, -1, 3},
        {1e12, TranceGateConstants::sixteenth, 0},   // beyond 2^31 steps
        {1e12 + 0.5, TranceGateConstants::eighth, 1},
        {std::numeric_limits<double>::quiet_NaN(), TranceGateConstants::sixteenth, 0},
        {std::numeric_limits<double>::infinity(), TranceGateConstants::sixteenth, 0},
        {-std::numeric_limits<double>::infinity(), TranceGateConstants::sixteenth, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quarterNotes) + " at " + std::to_string(c.resolution));
        Direct d;
        setInt(d.model, Index::resolution, c.resolution);
        ProcessContext ctx;
        ctx.transport = Transport{0.0, c.quarterNotes, 0.0};
        ctx.frames = 0;
        d.dsp.process(ctx);
        EXPECT_EQ(position(d.model), c.step) << "a sub-block of no frames still tells its step";
        float l = 1.0f, r = 1.0f;
        ctx.main = StereoBuffer(&l, &r);
        ctx.frames = 1;
        d.dsp.process(ctx);
        EXPECT_EQ(d.dsp.currentStep, c.step);
        EXPECT_EQ(position(d.model), c.step) << "a still tempo stays on the step";
    }
}

TEST(TranceGateClock, RepeatedHostPositionKeepsSteppingAndAJumpIsFollowed)
{
    FrontEnd f;
    // A stopped host repeats one position: the steps go on at the tempo from where they were.
    for (int k = 1; k <= 20; ++k) {
        f.block(0.0, 2.0, 700);
        EXPECT_EQ(position(f.model), (k * 700 / 3000) % 16) << k;
    }
    // A different position is taken from the first sample of the next block.
    f.block(1.0, 2.0, 1);
    EXPECT_EQ(f.dsp.currentStep, 8);
    f.block(1.0, 2.0, 1);
    EXPECT_EQ(f.dsp.currentStep, 8) << "repeated again: one sample on";
    EXPECT_EQ(position(f.model), 8);
}

// --- Gate rules -------------------------------------------------------------------------------

TEST(TranceGateRules, StepPatterns)
{
    // Four steps of 2000 samples; a fast envelope that settles at Sustain 0.5 within a step.
    // Per step: R rises to full (an attack), H holds at the sustain level (no attack),
    // F falls to nothing, Z stays exactly 0.
    const struct
    {
        const char* what;
        int32_t on[4];
        int32_t tie[4];
        const char* expected;
    } cases[] = {
        {"untied steps retrigger", {1, 1, 1, 0}, {0, 0, 0, 0}, "RRRF"},
        {"a tie runs on", {1, 1, 0, 0}, {1, 0, 0, 0}, "RHFZ"},
        {"two ties run on", {1, 1, 1, 0}, {1, 1, 0, 0}, "RHHF"},
        {"a tie into an off step closes", {1, 0, 0, 0}, {1, 0, 0, 0}, "RFZZ"},
        {"a tie on an off step attacks next", {0, 1, 0, 0}, {1, 0, 0, 0}, "ZRFZ"},
        {"2 plays as off, 3 as on", {3, 2, 3, 0}, {0, 0, 0, 0}, "RFRF"},
        {"a tie of 3 ties", {3, 3, 0, 0}, {3, 0, 0, 0}, "RHFZ"},
        {"a tie of 2 does not", {1, 1, 0, 0}, {2, 0, 0, 0}, "RRFZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Direct d;
        setInt(d.model, Index::length(0), 4);
        for (int32_t s = 0; s < 4; ++s)
            d.step(s, c.on[s], c.tie[s]);
        setFloat(d.model, Index::attack, 0.005f);
        setFloat(d.model, Index::decay, 0.005f);
        setFloat(d.model, Index::sustain, 0.5f);
        setFloat(d.model, Index::release, 0.005f);
        // 2000 samples a step: 48000 / (8 steps · 3 beats per second).
        const std::vector<float> g = d.run(0.0, 3.0, 8000);
        for (int s = 0; s < 4; ++s) {
            const auto from = g.begin() + 2000 * s;
            const float top = *std::max_element(from, from + 2000);
            const float low = *std::min_element(from, from + 2000);
            const float last = *(from + 1999);
            std::string seen = "?";
            if (top == 0.0f)
                seen = "Z";
            else if (top > 0.99f)
                seen = "R";
            else if (low > 0.499f && top < 0.501f)
                seen = "H";
            else if (last == 0.0f)
                seen = "F";
            EXPECT_EQ(seen, std::string(1, c.expected[s])) << "step " << s << ": " << low << " to " << top;
        }
    }
}

TEST(TranceGateRules, APatternSwitchReadsTheOldIndexInTheNewPattern)
{
    // Pattern 1 holds step 0; pattern 2, switched to within step 0, has step 0 off and step 1
    // on, so only its Tie[0] decides whether step 1 attacks.
    for (int32_t tieInNewPattern : {0, 1}) {
        SCOPED_TRACE(tieInNewPattern);
        Direct d;
        setFloat(d.model, Index::attack, 0.005f);
        setFloat(d.model, Index::decay, 0.005f);
        setFloat(d.model, Index::sustain, 0.5f);
        d.step(0, 1, 0, 0);
        d.step(1, 1, 0, 0);
        d.step(0, 0, tieInNewPattern, 1);
        d.step(1, 1, 0, 1);
        d.run(0.0, 6.0, 896);
        setInt(d.model, Index::pattern, 2);
        const std::vector<float> rest = d.run(6.0 * 896 / 48000.0, 6.0, 104);
        EXPECT_EQ(d.dsp.envelope.stage, AdsrEnvelope::Decay) << "no step change, no retrigger, the gate stays open";
        EXPECT_NEAR(rest.back(), 0.5f, 1e-3f);
        const std::vector<float> next = d.run(6.0 * 1000 / 48000.0, 6.0, 500);
        const float top = *std::max_element(next.begin(), next.end());
        if (tieInNewPattern) {
            EXPECT_LT(top, 0.501f) << "tied through the boundary";
        } else {
            EXPECT_GT(top, 0.99f) << "a fresh attack";
        }
    }
}

// --- Envelope through the processor -----------------------------------------------------------

TEST(TranceGateEnvelope, LinearRiseThenReleaseToEMinus3)
{
    // Steps of 2400 samples: 48000 / (8 · 2.5).
    Direct d;
    d.step(0, 1);
    const std::vector<float> g = d.run(0.0, 2.5, 4800);
    for (int i : {0, 99, 479, 958})
        EXPECT_NEAR(g[static_cast<size_t>(i)], static_cast<float>(i + 1) / 960.0f, 1e-5f) << i;
    EXPECT_NEAR(g[959], 1.0f, 1e-5f) << "the top after 20 ms";
    EXPECT_EQ(*std::min_element(g.begin() + 961, g.begin() + 2400), 1.0f) << "held at Sustain 1";
    EXPECT_NEAR(g[2400 + 959], std::exp(-3.0f), 5e-4f) << "20 ms into the off step";
    EXPECT_LT(g[2400 + 959], g[2400 + 958]);
}

TEST(TranceGateEnvelope, IdleIsExactlyOneMinusMix)
{
    for (float mix : {1.0f, 0.7f, 0.25f}) {
        Direct d;
        d.step(0, 1);
        setFloat(d.model, Index::mix, mix);
        const std::vector<float> g = d.run(0.0, 2.5, 9600);
        EXPECT_EQ(d.dsp.envelope.stage, AdsrEnvelope::Idle) << "the release has ended";
        EXPECT_EQ(d.dsp.envelope.level, 0.0f);
        EXPECT_EQ(g.back(), 1.0f - mix) << mix;
    }
}

TEST(TranceGateEnvelope, SustainBelowOneStaysInDecayAndClosingFollowsTheLowerCurve)
{
    Direct d;
    d.step(0, 1);
    setFloat(d.model, Index::sustain, 0.5f);
    setFloat(d.model, Index::decay, 0.1f);
    // One step of 48000 samples: 1 s at 1 step per second.
    d.run(0.0, 0.125, 48000 - 1);
    EXPECT_EQ(d.dsp.envelope.stage, AdsrEnvelope::Decay);
    EXPECT_NEAR(d.dsp.envelope.level, 0.5f, 1e-4f);

    // Closing at 0.6: the release and the decay curve, whichever is lower.
    const struct
    {
        float release;
        float decay;
        int samples;
        float expected;
    } cases[] = {
        {0.02f, 0.1f, 960, 0.6f * std::exp(-3.0f)},          // the release is lower
        {0.6f, 0.01f, 240, 0.5f + 0.1f * std::exp(-1.5f)},   // the decay is lower
    };
    for (const auto& c : cases) {
        Direct e;
        e.step(0, 1);
        setFloat(e.model, Index::sustain, 0.5f);
        setFloat(e.model, Index::decay, c.decay);
        setFloat(e.model, Index::release, c.release);
        e.run(0.0, 0.125, 48000 - 1);
        e.dsp.envelope.level = 0.6f;
        const std::vector<float> g = e.run(0.125 * 47999 / 48000.0, 0.125, 1 + c.samples);
        EXPECT_EQ(e.dsp.envelope.stage, AdsrEnvelope::Release);
        EXPECT_NEAR(g.back(), c.expected, 1e-3f) << c.release << " " << c.decay;
    }
}

// The envelope factors made once per sub-block give the levels the per-sample routine gives.
TEST(TranceGateEnvelope, SpanFactorsMatchTheRoutineBitForBit)
{
    const float dt = 1.0f / 44100.0f;
    const struct
    {
        float attack, decay, sustain, release;
    } settings[] = {{0.02f, 0.1f, 1.0f, 0.02f}, {0.005f, 0.005f, 0.5f, 0.6f}, {0.0f, 0.0f, 0.3f, 0.0f},
                    {1e-5f, 0.2f, 0.0f, 0.01f}};
    for (const auto& s : settings) {
        AdsrEnvelope a, b;
        const auto span = AdsrEnvelope::exponentialSpan(dt, s.attack, s.decay, s.release);
        for (int i = 0; i < 20000; ++i) {
            const bool gate = (i / 3001) % 2 == 0;
            if (gate != a.gate) {
                a.gate = b.gate = gate;
                if (gate)
                    a.stage = b.stage = AdsrEnvelope::Attack;
            }
            const float x = a.advance(false, dt, s.attack, s.decay, s.sustain, s.release);
            const float y = b.advanceExponential(span, s.decay, s.sustain, s.release);
            ASSERT_EQ(x, y) << i;
            ASSERT_EQ(a.stage, b.stage) << i;
        }
    }
}

// --- Mix and the published step ----------------------------------------------------------------

TEST(TranceGateMix, ZeroPassesTheInputAndOneWithEveryStepOffIsSilent)
{
    Direct d;
    for (int32_t s = 0; s < 16; s += 2)
        d.step(s, 1);
    setFloat(d.model, Index::mix, 0.0f);
    std::vector<float> in(3000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.01f * static_cast<float>(i)) * 0.8f + 1e-30f;
    for (size_t done = 0; done < in.size(); done += 64) {
        const size_t n = std::min<size_t>(64, in.size() - done);
        std::vector<float> l(in.begin() + static_cast<long>(done), in.begin() + static_cast<long>(done + n));
        std::vector<float> r = l;
        ProcessContext ctx;
        ctx.main = StereoBuffer(l.data(), r.data());
        ctx.frames = static_cast<int>(n);
        ctx.transport = Transport{0.0, 16.0 * static_cast<double>(done) / 48000.0, 16.0};
        d.dsp.process(ctx);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(l[i], in[done + i]) << done + i;
    }

    // Every step off at Mix 1: silent from the start, and again once a release has ended.
    Direct e;
    for (float v : e.run(0.0, 2.0, 2000, 0.5f))
        ASSERT_EQ(v, 0.0f);
    e.step(1, 1);
    e.run(2000 * 2.0 / 48000.0, 2.0, 7000, 0.5f);
    e.step(1, 0);
    const std::vector<float> after = e.run(9000 * 2.0 / 48000.0, 2.0, 6000, 0.5f);
    EXPECT_EQ(after.back(), 0.0f);
    EXPECT_EQ(e.dsp.envelope.stage, AdsrEnvelope::Idle);
}

TEST(TranceGatePosition, MinusOneAfterPrepareAndResetAndCarriedToTheEditorModel)
{
    FrontEnd f;
    EXPECT_EQ(position(f.model), -1) << "after prepare and reset";
    f.block(1.0, 2.0, 512);
    EXPECT_EQ(position(f.model), 8);
    f.sync.pullDspOutputs();
    f.sync.applyDspOutputs();
    EXPECT_EQ(f.editor->position.value, 8);
    EXPECT_EQ(f.model.outputChanges.size(), 0u) << "handed over";
    // Queued once, however many sub-blocks wrote it.
    ProcessContext ctx;
    ctx.transport = Transport{0.0, 0.5, 2.0};
    for (int k = 0; k < 3; ++k)
        f.dsp.process(ctx);
    EXPECT_EQ(f.model.outputChanges.size(), 1u);
    EXPECT_EQ(position(f.model), 4);
    f.dsp.reset();
    EXPECT_EQ(position(f.model), -1);
    EXPECT_EQ(f.model.outputChanges.size(), 1u);
    f.dsp.prepare(44100.0f);
    EXPECT_EQ(position(f.model), -1);
}

TEST(TranceGatePosition, ABypassedInstanceKeepsItsStep)
{
    FrontEnd f;
    f.set(Index::on(0, 0), toRawData(int32_t{1}));
    // Steps of 6000 samples at 1/32 and 1 beat per second.
    f.block(0.0, 1.0, 3000);
    EXPECT_EQ(f.dsp.currentStep, 0);
    // Bypassed past the fade and on into step 2: the processor is not called.
    for (int k = 0; k < 4; ++k)
        f.block((3000.0 + 2000.0 * k) / 48000.0, 1.0, 2000, true);
    const AdsrEnvelope held = f.dsp.envelope;
    f.block(11000.0 / 48000.0, 1.0, 2000, true);
    EXPECT_EQ(f.dsp.currentStep, 0) << "kept while bypassed";
    EXPECT_EQ(f.dsp.envelope.level, held.level);
    // Back within the step it left: no step change, no retrigger.
    f.block(1000.0 / 48000.0, 1.0, 64);
    EXPECT_EQ(f.dsp.currentStep, 0);
    EXPECT_EQ(f.dsp.envelope.stage, AdsrEnvelope::Sustain);
    // Back in another step: compared against the one it left, and that step is off.
    f.block(14000.0 / 48000.0, 1.0, 64);
    EXPECT_EQ(f.dsp.currentStep, 2);
    EXPECT_FALSE(f.dsp.envelope.gate);
}

TEST(TranceGateDsp, NonFiniteInputActsAsZero)
{
    Direct d;
    d.step(0, 1);
    float l[4] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f,
                  -std::numeric_limits<float>::infinity()};
    float r[4] = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f};
    ProcessContext ctx;
    ctx.main = StereoBuffer(l, r);
    ctx.main.nonFinite = true;
    ctx.frames = 4;
    ctx.transport = Transport{0.0, 0.0, 2.0};
    d.dsp.process(ctx);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(l[i])) << i;
        EXPECT_TRUE(std::isfinite(r[i])) << i;
    }
    EXPECT_EQ(l[0], 0.0f);
}

TEST(TranceGateDsp, ProcessingAllocatesNothing)
{
    PluginInstance instance = createPluginInstance(HostContext{1, 1, nullptr});
    const PluginDescriptor descriptor = makePluginDescriptor(HostContext{1, 1, nullptr});
    std::vector<std::pair<int32_t, ParameterRawData>> changes{
        {Index::on(0, 0), toRawData(int32_t{1})}, {Index::pattern, toRawData(int32_t{1})},
        {Index::mix, toRawData(0.5f)}, {Index::attack, toRawData(0.1f)}, {Index::length(0), toRawData(int32_t{5})}};
    EXPECT_EQ(test::allocationsThroughFrontEnd(instance, descriptor, changes), 0u);
}

} // namespace
} // namespace corvid::trancegate
