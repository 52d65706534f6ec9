/*
 * Drives a LaneProcessor block by block and compares its output, its meter and what its modules
 * were told with values worked out separately. LaneRig ties one lane to its parameters and module
 * list and collects the output, while LatencyModule records the blocks, flags, resets and latency
 * offsets that reach it. Tests with latency call updateLatency after adding modules or changing
 * enabled, and before processing. The processing calls work in place, so expected values are
 * computed from copies, from the input function or before the call. Allocation counters check that
 * processing, reset and latency updates allocate nothing. The last test covers LaneCrossfade by
 * itself.
 */
#include "products/modular/LaneProcessor.h"

#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/model/TipletList.h"
#include "support/AllocationCounter.h"
#include "tests/products/LatencyModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace corvid;
using namespace corvid::modular;
using test::LatencyModule;

namespace {

constexpr float kRate = 48000.0f;

// A hash of the index with no state, so a test can recompute any sample, such as the one 300
// frames back. Unsigned arithmetic wraps by definition. The low 16 bits map to -1 up to 1 -
// 1/32768 in steps a float holds exactly, which allows exact comparisons.
float noise(int n)
{
    uint32_t x = uint32_t(n) * 2654435761u + 777u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return float(x & 0xffffu) / 32768.0f - 1.0f;
}

// One lane with its own parameters and module list, fed block by block.
struct LaneRig
{
    LaneRig()
    {
        parameters.modules = &modules;
        lane.bind(parameters, 0);
        lane.setSampleRate(kRate);
    }

    // Numbers the modules from 1 in the order they are added. The returned reference stays good as
    // long as the list keeps the module.
    LatencyModule& add(int32_t latency, float gain = 1.0f)
    {
        auto module = std::make_shared<LatencyModule>(latency, gain, uint16_t(modules.size() + 1));
        modules.append(module);
        return *module;
    }

    // Runs `blocks` blocks of `signal` on both channels (right = −left); returns both outputs.
    template <typename Signal> void run(int blocks, Signal signal, bool anySoloed = false,
                                        MuteMode mode = MuteMode::silent)
    {
        // position carries on from one call to the next, so a signal continues without a jump when
        // a test changes parameters between runs.
        for (int b = 0; b < blocks; ++b, ++position) {
            ProcessContext context;
            for (int i = 0; i < 64; ++i) {
                left[i] = signal(position * 64 + i);
                right[i] = -left[i];
            }
            context.main = StereoBuffer(left, right);
            context.frames = 64;
            context.publishOutputs = true;
            // Counts around process alone. It is read before the output vectors grow, as their own
            // allocations would otherwise fail the check.
            test::AllocationCounter counter;
            lane.process(context, anySoloed, mode);
            EXPECT_EQ(counter.allocations(), 0u);
            outLeft.insert(outLeft.end(), left, left + 64);
            outRight.insert(outRight.end(), right, right + 64);
        }
    }

    // The lane is bound to the parameters, which point to the module list. Both are declared
    // before it and so outlive it on destruction.
    LaneParameters parameters;
    SlaveTipletList modules;
    LaneProcessor lane;
    float left[64], right[64];
    int position = 0;
    std::vector<float> outLeft, outRight;
};

} // namespace

// The lane's delays as a table: the empty lane, and one module of latency 100 that turns
// the signal over, heard through Mix 0 (the dry path) or Mix 1 (the module).
TEST(LaneProcessor, OutputIsAlignedToTheTargetLatency)
{
    struct Case
    {
        const char* name;
        int32_t moduleLatency; // −1: no module
        float mix;
        int32_t target;
        float sign;
    };
    // With module latency 100 and target 300, the lane has to make up the missing 200 frames
    // itself on the processed path and the full 300 on the dry one.
    const Case cases[] = {
        {"empty, target 0", -1, 1.0f, 0, 1.0f},
        {"empty, target 300", -1, 1.0f, 300, 1.0f},
        {"latency 100, Mix 0, target 300", 100, 0.0f, 300, 1.0f},
        {"latency 100, Mix 1, target 300", 100, 1.0f, 300, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaneRig rig;
        if (c.moduleLatency >= 0)
            rig.add(c.moduleLatency, -1.0f);
        rig.parameters.mix = c.mix;
        rig.lane.updateLatency();
        // The rig plays the host here: updateLatency computes the lane's own latency, and the
        // target is then set from outside. A target of at least that latency can be met by delay
        // alone.
        rig.lane.targetLatency = c.target;
        EXPECT_EQ(rig.lane.latency, std::max(0, c.moduleLatency));
        // Mix glides from 0.5 in the first block, while the delays still give zeros (or,
        // for the empty lane, dry and processed are the same).
        rig.run(12, noise);
        for (int n = 0; n < 12 * 64; ++n) {
            // For target 300, frames 0 to 299 are zero and frame 300 carries noise(0), with its
            // sign flipped if the module was heard.
            const float expected = n < c.target ? 0.0f : c.sign * noise(n - c.target);
            // An empty lane without delay must pass the input bit for bit. Comparing bytes also
            // tells -0 from +0, which == does not.
            if (c.target == 0 && c.moduleLatency < 0)
                ASSERT_EQ(std::memcmp(&rig.outLeft[size_t(n)], &expected, 4), 0) << "frame " << n;
            else
                ASSERT_EQ(rig.outLeft[size_t(n)], expected) << "frame " << n;
            ASSERT_EQ(rig.outRight[size_t(n)], -expected) << "frame " << n;
        }
    }
}

TEST(LaneProcessor, TheFirstBlockRampsMixFromItsMiddle)
{
    LaneRig rig;
    // At Mix 0.5 the dry 1 and the module's -1 add up to 0, and at Mix 1 only -1 is left. The
    // output therefore shows directly where the glide stands: near 0 at frame 0 and close to -1 at
    // frame 63.
    rig.add(0, -1.0f);
    rig.parameters.mix = 1.0f;
    rig.lane.updateLatency();
    rig.run(1, [](int) { return 1.0f; });
    // From 0.5 (dry and inverted cancel) towards the inverted signal.
    EXPECT_GT(rig.outLeft[0], -0.1f);
    EXPECT_NEAR(rig.outLeft[63], -1.0f, 0.05f);
}

// Pan law, mute and solo as a table: the gains each channel should reach, and whether the
// block ramps there from the lane's previous (unity) gains.
TEST(LaneProcessor, PanMuteAndSoloSetTheChannelGains)
{
    struct Case
    {
        const char* name;
        float gain, pan;
        bool mute, solo, anySoloed, resetBefore;
        MuteMode mode;
        float left, right;
        bool ramps;
        float before; // the gain of the two blocks before, at pan 0
    };
    // The pan law leaves the centre at the plain gain and raises a fully panned side by √2, so
    // gain 0.5 at pan -1 gives about 0.707 on the left and 0 on the right.
    const float root2 = std::sqrt(2.0f);
    // Solo wins over mute, and a lane that is not soloed goes quiet while another is. In
    // transparent mode a muted lane passes at unity, ignoring its gain and pan.
    const Case cases[] = {
        {"pan -1", 0.5f, -1.0f, false, false, false, false, MuteMode::silent, root2 * 0.5f, 0.0f, true, 1.0f},
        {"pan +1", 0.5f, 1.0f, false, false, false, false, MuteMode::silent, 0.0f, root2 * 0.5f, true, 1.0f},
        {"pan 0", 0.5f, 0.0f, false, false, false, false, MuteMode::silent, 0.5f, 0.5f, true, 1.0f},
        {"muted, nothing soloed", 0.5f, 0.0f, true, false, false, false, MuteMode::silent, 0.0f, 0.0f, true, 1.0f},
        {"muted but soloed", 0.5f, 0.0f, true, true, true, false, MuteMode::silent, 0.5f, 0.5f, true, 1.0f},
        {"another band soloed", 0.5f, 0.0f, false, false, true, false, MuteMode::silent, 0.0f, 0.0f, true, 1.0f},
        {"muted after reset", 0.5f, 0.0f, true, false, false, true, MuteMode::silent, 0.0f, 0.0f, false, 1.0f},
        {"muted, transparent", 0.5f, -1.0f, true, false, false, false, MuteMode::transparent, 1.0f, 1.0f, false, 1.0f},
        {"back to unity", 1.0f, 0.0f, false, false, false, false, MuteMode::silent, 1.0f, 1.0f, true, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaneRig rig;
        const auto one = [](int) { return 1.0f; };
        rig.parameters.gain = c.before;
        rig.run(2, one); // settled gains
        // After a reset the next block takes its gains at once, so the muted lane is silent from
        // its first frame instead of fading out.
        if (c.resetBefore)
            rig.lane.reset();
        rig.parameters.gain = c.gain;
        rig.parameters.pan = c.pan;
        rig.parameters.mute = c.mute;
        rig.parameters.solo = c.solo;
        // Output frames 128 to 191 are the block in which the gains change, and 192 to 255 the one
        // after it, where they must have settled.
        rig.run(2, one, c.anySoloed, c.mode);
        for (int i = 0; i < 64; ++i) {
            // The ramp starts at the old gain and stops one step short of the new one, which the
            // next block then holds. From 1 to 0.5, frame 32 has 0.75.
            const float t = c.ramps ? float(i) / 64.0f : 1.0f;
            EXPECT_NEAR(rig.outLeft[size_t(128 + i)], c.before + (c.left - c.before) * t, 2e-6f) << "frame " << i;
            // Negated because the rig feeds the right channel with the inverted left.
            EXPECT_NEAR(-rig.outRight[size_t(128 + i)], c.before + (c.right - c.before) * t, 2e-6f) << "frame " << i;
            EXPECT_NEAR(rig.outLeft[size_t(192 + i)], c.left, 2e-6f) << "settled frame " << i;
            EXPECT_NEAR(-rig.outRight[size_t(192 + i)], c.right, 2e-6f) << "settled frame " << i;
        }
    }
}

TEST(LaneProcessor, VuLevelIsTheMeanPowerOfTheInput)
{
    LaneRig rig;
    const auto sine = [](int n) { return float(std::sin(2.0 * 3.14159265358979 * 1000.0 * n / 48000.0)); };
    // 750 blocks of 64 frames are 48000 frames, one second. As right is minus left, the mean of
    // the two squares is the sine's square, which averages 0.5.
    rig.run(750, sine);
    EXPECT_NEAR(rig.parameters.vuLevel, 0.5f, 0.001f);
    EXPECT_TRUE(rig.parameters.vuChanged);
    // Puts a NaN and an infinity into each block. A running mean that once took in a NaN would
    // keep it for good, so the level must stay finite and close to that of the clean samples.
    const auto poisoned = [&](int n) {
        return n % 64 == 5 ? std::numeric_limits<float>::quiet_NaN()
                           : (n % 64 == 9 ? std::numeric_limits<float>::infinity() : sine(n));
    };
    rig.run(10, poisoned);
    EXPECT_TRUE(std::isfinite(rig.parameters.vuLevel));
    EXPECT_NEAR(rig.parameters.vuLevel, 0.5f, 0.01f);
}

// The module hears the lane input's silence and non-finite flags as the input scan gives
// them, whatever the block length, whichever way the lane hands it its buffers and whichever
// build of the lane's own scan runs.
TEST(LaneProcessor, ModulesSeeTheInputScansFlags)
{
    struct Case
    {
        const char* name;
        // Clamped to frames - 1 when used, so 1000 means the last frame at any block length, and
        // the other positions move to the end of shorter blocks.
        int at;    // the frame that differs from quiet noise; −1: none
        float value;
        bool right;
    };
    // Scaled by noise, the background stays at or below 2^-21, half the 2^-20 around which the
    // rows test the scan.
    const float quiet = 0x1p-21f;
    const Case cases[] = {
        {"quiet", -1, 0.0f, false},
        {"2^-20 at the first frame", 0, 0x1p-20f, false},
        {"just under 2^-20 at the last frame", 1000, 0x1.fffffep-21f, true},
        {"-0.5 at the last frame", 1000, -0.5f, false},
        {"NaN in the middle", 6, std::numeric_limits<float>::quiet_NaN(), true},
        {"NaN at the last frame", 1000, -std::numeric_limits<float>::quiet_NaN(), false},
        {"infinity at the first frame", 0, std::numeric_limits<float>::infinity(), false},
        {"minus infinity at the last frame", 1000, -std::numeric_limits<float>::infinity(), true},
        {"loud, then NaN at the last frame", 1000, std::numeric_limits<float>::quiet_NaN(), false},
        {"-2^-20 in the middle", 37, -0x1p-20f, true},
        {"loud, then infinity in the middle", 41, std::numeric_limits<float>::infinity(), false},
    };
    // The build switch outlives this test, so a destructor puts it back. That also covers the
    // early return taken by a failing ASSERT.
    struct RestoreFma
    {
        bool was = dsp::fmaInUse();
        ~RestoreFma() { dsp::useFma(was); }
    } restore;
    for (const bool fused : {false, true}) {
        // useFma returns the state actually in force, which stays false on a CPU without the
        // instructions; the fused round is then skipped.
        if (dsp::useFma(fused) != fused)
            continue; // no fused multiply-add on this CPU
        for (const float mix : {1.0f, 0.5f})
            for (const int frames : {64, 63, 13, 5, 1})
                for (const Case& c : cases) {
                    SCOPED_TRACE(testing::Message() << c.name << ", " << frames << " frames, Mix " << mix
                                                    << (fused ? ", fused build" : ", baseline build"));
                    LaneRig rig;
                    LatencyModule& module = rig.add(0);
                    rig.parameters.mix = mix;
                    for (int i = 0; i < frames; ++i)
                        rig.left[i] = rig.right[i] = (i % 2 ? -quiet : quiet) * noise(i);
                    // The start of the row's name switches this on, so renaming a row changes what
                    // it tests. In a block of one frame the row's own value then overwrites the
                    // 0.25, as both such rows use the left channel.
                    if (std::strncmp(c.name, "loud", 4) == 0)
                        rig.left[0] = 0.25f;
                    if (c.at >= 0)
                        (c.right ? rig.right : rig.left)[std::min(c.at, frames - 1)] = c.value;
                    // process overwrites the rig's buffers, so the expected flags come from a scan
                    // of copies taken beforehand.
                    float copyLeft[64], copyRight[64];
                    std::copy(rig.left, rig.left + frames, copyLeft);
                    std::copy(rig.right, rig.right + frames, copyRight);
                    StereoBuffer expected(copyLeft, copyRight);
                    expected.checkSilence(frames);
                    ProcessContext context;
                    context.main = StereoBuffer(rig.left, rig.right);
                    context.frames = frames;
                    rig.lane.process(context, false);
                    // With exactly one block seen, the flags recorded by the module belong to this
                    // call.
                    ASSERT_EQ(module.blocks, 1);
                    EXPECT_EQ(module.lastSilentFlag, expected.silent);
                    EXPECT_EQ(module.lastNonFiniteFlag, expected.nonFinite);
                }
    }
}

// A hosted module hands back its output's silence in the context it was given (as the
// instance behind it does); the next module of the lane still hears the lane's own scan.
TEST(LaneProcessor, EachModuleHearsTheLanesScanWhateverTheOneBeforeHandsBack)
{
    struct HandingBack : LatencyModule
    {
        int process(ProcessContext& context, int processor, bool publish) override
        {
            // The base call comes first because it records the flags as they arrived; flipping
            // them earlier would record the flipped ones.
            LatencyModule::process(context, processor, publish);
            context.main.silent = !context.main.silent;
            context.main.nonFinite = !context.main.nonFinite;
            return 1;
        }
    };
    struct Case
    {
        const char* name;
        float first;   // frame 0 of both channels; the rest are zero
        bool silent;   // what the lane's scan answers
        bool nonFinite;
    };
    const Case cases[] = {
        {"silent", 0.0f, true, false},
        {"loud", 0.5f, false, false},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), false, true},
    };
    for (const float mix : {1.0f, 0.5f})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", Mix " << mix);
            LaneRig rig;
            rig.parameters.mix = mix;
            auto first = std::make_shared<HandingBack>();
            // Appended directly, since add() makes a plain LatencyModule.
            rig.modules.append(first);
            LatencyModule& second = rig.add(0);
            LatencyModule& third = rig.add(0);
            std::fill(rig.left, rig.left + 64, 0.0f);
            std::fill(rig.right, rig.right + 64, 0.0f);
            rig.left[0] = rig.right[0] = c.first;
            ProcessContext context;
            context.main = StereoBuffer(rig.left, rig.right);
            context.frames = 64;
            rig.lane.process(context, false);
            // All three modules must report the lane's scan. If the flags flipped by the first
            // were passed on, the second would fail in every row.
            for (const LatencyModule* module : {static_cast<LatencyModule*>(first.get()), &second, &third}) {
                ASSERT_EQ(module->blocks, 1);
                EXPECT_EQ(module->lastSilentFlag, c.silent);
                EXPECT_EQ(module->lastNonFiniteFlag, c.nonFinite);
            }
        }
}

// The meter follows p += (x − p)·c frame by frame, whatever the block length (the processor
// keeps weights for one length and must make them anew when the length changes).
TEST(LaneProcessor, VuLevelFollowsTheOnePoleMeanOverBlocksOfAnyLength)
{
    LaneRig rig;
    // Taken from the lane itself, so the test checks the recurrence and not the choice of the
    // coefficient.
    const double c = rig.lane.vuCoefficient;
    double expected = 0.0;
    int position = 0;
    // Each length differs from the one before, which forces new weights for each block. The list
    // mixes multiples of four with lengths that leave one, two or three frames over.
    for (int frames : {1, 3, 4, 5, 7, 64, 2, 63}) {
        for (int i = 0; i < frames; ++i, ++position) {
            rig.left[i] = noise(position);
            rig.right[i] = 0.5f * noise(position + 1000);
            // Computed before process is called, because that call overwrites the input.
            const double x = 0.5 * (double(rig.left[i]) * rig.left[i] + double(rig.right[i]) * rig.right[i]);
            expected += (x - expected) * c;
        }
        ProcessContext context;
        context.main = StereoBuffer(rig.left, rig.right);
        context.frames = frames;
        context.publishOutputs = true;
        rig.lane.process(context, false);
        SCOPED_TRACE(frames);
        EXPECT_NEAR(rig.parameters.vuLevel, expected, 1e-4 * expected);
    }
}

// A block of the meter is the per-sample recurrence p += (x − p) c summed in one pass: the
// two agree to rounding over blocks of noise and of a step.
TEST(LaneProcessor, MeterBlocksMatchThePerSampleForm)
{
    // Frame 300 is the 45th frame of the fifth block, so the jump falls inside a block and not on
    // its edge.
    const auto step = [](int n) { return n < 300 ? 0.0f : 0.8f; };
    for (int signal = 0; signal < 2; ++signal) {
        LaneRig rig;
        const auto input = [&](int n) { return signal == 0 ? noise(n) : step(n); };
        const double c = rig.lane.vuCoefficient;
        double want = 0.0;
        for (int b = 0; b < 40; ++b) {
            rig.run(1, input);
            for (int i = 0; i < 64; ++i) {
                const double x = input(b * 64 + i);
                want += (x * x - want) * c; // 0.5 (l² + r²) with r = −l
            }
            // The small constant leaves room for rounding while want is still 0, as it is for the
            // first four blocks of the step.
            EXPECT_NEAR(rig.parameters.vuLevel, want, 1e-5 * want + 1e-12) << signal << " block " << b;
        }
    }
}

TEST(LaneProcessor, ADisabledLaneIsUntouchedAndResetsOnce)
{
    LaneRig rig;
    LatencyModule& a = rig.add(10);
    LatencyModule& b = rig.add(20);
    rig.lane.updateLatency();
    rig.run(4, noise);
    ASSERT_GT(rig.parameters.vuLevel, 0.0f);
    rig.parameters.enabled = false;
    // A disabled lane reports latency 0 although its modules add up to 30, so nothing has to wait
    // for it.
    rig.lane.updateLatency();
    EXPECT_EQ(rig.lane.latency, 0);
    for (int block = 0; block < 5; ++block) {
        test::AllocationCounter counter;
        rig.lane.reset(); // what the host does for a disabled lane every block
        EXPECT_EQ(counter.allocations(), 0u);
        rig.run(1, noise);
    }
    // Five reset calls reach the modules once. Their block counts stay at the 4 blocks from
    // before, so a disabled lane does not run them either.
    EXPECT_EQ(a.resets, 1);
    EXPECT_EQ(b.resets, 1);
    EXPECT_EQ(a.blocks, 4);
    EXPECT_EQ(rig.parameters.vuLevel, 0.0f);
    // Frames 256 to 575 equal the input at the same index, without the 30 frames of delay the
    // modules would add.
    for (int n = 4 * 64; n < 9 * 64; ++n)
        ASSERT_EQ(rig.outLeft[size_t(n)], noise(n)) << "frame " << n;
}

TEST(LaneProcessor, LatencyUpdateGivesEachModuleTheLatencyBeforeIt)
{
    // An offset is the lane's latency word plus the latencies of the modules before it, so {100,
    // 0, 250} gives 1000, 1100 and 1100. The running sum stops at 10112: after 6000 + 6000 the
    // third module gets 1000 + 10112 = 11112, and its own 5 frames add nothing more.
    struct Case
    {
        const char* name;
        std::vector<int32_t> latencies;
        std::vector<int32_t> offsets; // with a lane word of 1000
        int32_t sum;
    };
    const Case cases[] = {
        {"three modules", {100, 0, 250}, {1000, 1100, 1100}, 350},
        {"capped", {6000, 6000, 5}, {1000, 7000, 11112}, 10112},
        {"negative counts 0", {100, -50, 30}, {1000, 1100, 1100}, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaneRig rig;
        std::vector<LatencyModule*> modules;
        for (int32_t l : c.latencies)
            modules.push_back(&rig.add(l));
        rig.parameters.latencyWord = 1000;
        // Started after the modules and the vector are built, so it covers updateLatency alone.
        test::AllocationCounter counter;
        rig.lane.updateLatency();
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(rig.lane.latency, c.sum);
        for (size_t i = 0; i < modules.size(); ++i)
            EXPECT_EQ(modules[i]->latencyOffset(), c.offsets[i]) << "module " << i;
    }
}

TEST(LaneProcessor, SilentBlocksReachTheModulesAndTheMeterDecays)
{
    LaneRig rig;
    LatencyModule& module = rig.add(0);
    rig.lane.updateLatency();
    rig.run(50, noise);
    const float before = rig.parameters.vuLevel;
    ASSERT_GT(before, 0.0f);
    float left[48], right[48];
    // The context holds a signal on purpose: processSilent must hand the modules zeros marked as
    // silent, whatever the buffers contain.
    std::fill(left, left + 48, 0.25f);
    std::fill(right, right + 48, 0.25f);
    ProcessContext context;
    context.main = StereoBuffer(left, right);
    context.frames = 48;
    context.publishOutputs = true;
    // Cleared so that the true checked at the end can only come from this call.
    rig.parameters.vuChanged = false;
    test::AllocationCounter counter;
    rig.lane.processSilent(context);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(module.lastSilentFlag);
    EXPECT_TRUE(module.lastBlockZero);
    EXPECT_EQ(module.blocks, 51);
    const double c = rig.lane.vuCoefficient;
    // With zero input the recurrence p += (x - p) * c shrinks p by 1 - c per frame, hence the 48th
    // power for 48 frames.
    EXPECT_NEAR(rig.parameters.vuLevel, before * std::pow(1.0 - c, 48.0), 1e-6 * before);
    EXPECT_TRUE(rig.parameters.vuChanged);
}

TEST(LaneCrossfade, PostSharesTheBandBetweenTheSums)
{
    LaneCrossfade fade;
    float band[2][64], bypass[2][64], main[2][64];
    // Refills the band and clears both sums before each call, so what is read afterwards is the
    // share given by that call alone. The channels hold 1 and -2, which tells them apart.
    const auto run = [&](float post) {
        for (int i = 0; i < 64; ++i) {
            band[0][i] = 1.0f;
            band[1][i] = -2.0f;
            bypass[0][i] = bypass[1][i] = main[0][i] = main[1][i] = 0.0f;
        }
        StereoBuffer b(band[0], band[1]), a(bypass[0], bypass[1]), m(main[0], main[1]);
        test::AllocationCounter counter;
        fade.apply(a, m, b, 64, post);
        EXPECT_EQ(counter.allocations(), 0u);
    };
    run(0.5f); // the first call takes its share at once
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(bypass[0][i], 0.5f);
        ASSERT_EQ(main[0][i], 0.5f);
        ASSERT_EQ(bypass[1][i], -1.0f);
        ASSERT_EQ(main[1][i], -1.0f);
    }
    // Its output is not checked; it brings the share down to 0, from where the next call has to
    // glide.
    run(0.0f);
    run(1.0f); // 0 → 1 across the block
    for (int i = 0; i < 64; ++i) {
        // The share of main grows by 1/64 per frame from the previous value and bypass gets the
        // rest. At frame 16 main has 0.25 and bypass 0.75, so the two still add up to the band.
        const float p = float(i) / 64.0f;
        ASSERT_NEAR(main[0][i], p, 1e-6f) << i;
        ASSERT_NEAR(bypass[0][i], 1.0f - p, 1e-6f) << i;
        ASSERT_NEAR(main[1][i], -2.0f * p, 2e-6f) << i;
    }
    // With the share unchanged there is no glide left, so the split must be exact: all of the band
    // in main and none in bypass.
    run(1.0f);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(main[0][i] == 1.0f && bypass[0][i] == 0.0f) << i;
}
