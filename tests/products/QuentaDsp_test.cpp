/*
 * Runs a complete QuentaDsp in blocks of 64 samples and compares its sound, latency, sleep state
 * and modulation with worked-out values. QuentaRig owns the model and the processor: a test writes
 * parameters and modules into the model, calls block or run, and reads the recorded output or the
 * processor's sources and control pass. The test signal depends on the sample index alone, so the
 * expected output can be computed afresh as a scaled, delayed copy of the input. Changes that
 * bypass the model's setters have to be announced by hand: structureRevision for a module's new
 * latency, routingChanged for a slot's new source or target.
 */
#include "products/quenta/QuentaDsp.h"

#include "engine/core/model/GlobalsDspModel.h"
#include "engine/registry/PluginInstance.h"
#include "products/hostproxy/HostProxyModels.h"
#include "support/AllocationCounter.h"
#include "tests/products/LatencyModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace corvid;
using namespace corvid::quenta;
using test::LatencyModule;

namespace {

constexpr float kRate = 48000.0f;

// A repeatable test signal: the same index gives the same sample, so a delayed copy is just
// noise(n - delay). Negative indices give 0, which matches what a delay line holds before the
// first input arrives.
float noise(int n)
{
    if (n < 0)
        return 0.0f;
    uint32_t x = uint32_t(n) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // The low 16 bits give 65536 levels from -0.5 up to just under 0.5, and a float holds each of
    // them exactly, so the signal itself brings no rounding into a comparison.
    return float(x & 0xffffu) / 65536.0f - 0.5f;
}

float silence(int) { return 0.0f; }

// A module that always reports itself asleep, and counts the MIDI and blocks it is handed.
class SleepyModule : public LatencyModule
{
public:
    explicit SleepyModule(uint16_t id) : LatencyModule(0, 1.0f, id) {}
    void processMidi(const ProcessContext&) noexcept override { ++midiCalls; }
    int process(ProcessContext& context, int processor, bool publish) override
    {
        // The base class does the audio and keeps the inherited block count and last-block flags
        // going. The sleep flag is set after it, so nothing the base does in this block can
        // overwrite it.
        LatencyModule::process(context, processor, publish);
        setAsleep(true);
        return 2;
    }
    int midiCalls = 0;
};

// One processor on its own model, fed block by block; right = −0.5 · left.
struct QuentaRig
{
    // The processor takes the model by reference, so the model is built and given its rate first.
    // A proxy is passed as a plain pointer and must outlive the rig; the tests declare it before
    // the rig for that reason.
    explicit QuentaRig(const PluginInstance* proxy = nullptr, float rate = kRate)
    {
        HostContext context;
        context.processorCount = 1;
        model = std::make_unique<QuentaDspModel>(context);
        model->setSampleRate(rate);
        dsp = std::make_unique<QuentaDsp>(*model, proxy, 0);
        dsp->prepare(rate);
        // Room for every test's blocks: recording them never allocates.
        outLeft.reserve(1 << 15);
        // 1 << 15 is 32768 samples per channel, or 512 blocks. The longest test here runs 9 · 24 =
        // 216 blocks, 13824 samples.
        outRight.reserve(1 << 15);
    }

    // The value is stored as bits, so the caller picks setFloat or setInt to match the type the
    // parameter is read as; 1 written as a float would not read back as the integer 1.
    void setFloat(int32_t index, float v) { model->setParameterValue(index, toRawData(v)); }
    void setInt(int32_t index, int32_t v) { model->setParameterValue(index, toRawData(v)); }
    // Switch k joins lane k + 1 with the lane after it in parallel; off, the two run one after the
    // other. So {true, false, true} gives (1 + 2) -> (3 + 4), and three times true puts all four
    // lanes side by side.
    void setSwitches(std::array<bool, 3> on)
    {
        for (int k = 0; k < 3; ++k)
            setInt(switchIndex(k), on[size_t(k)] ? 1 : 0);
    }
    LatencyModule& add(int lane, int32_t latency, float gain = 1.0f)
    {
        // Ids count up from 100 within a rig, clear of the 55 that the modulation tests give their
        // target module. The returned reference holds as long as the lane's list keeps the module.
        auto module = std::make_shared<LatencyModule>(latency, gain, uint16_t(100 + nextId++));
        model->getTipletList(lane).append(module);
        ++model->structureRevision; // as the synchroniser counts an insertion
        return *module;
    }
    SleepyModule& addSleepy(int lane)
    {
        auto module = std::make_shared<SleepyModule>(uint16_t(100 + nextId++));
        model->getTipletList(lane).append(module);
        ++model->structureRevision;
        return *module;
    }

    // One block of `signal`; outputs kept.
    template <typename Signal> void block(Signal signal, float note = -1.0f)
    {
        // position runs on from block to block, so the signal has no seam at block edges. The
        // right channel differs from the left in sign and size, which exposes swapped or merged
        // channels.
        for (int i = 0; i < 64; ++i) {
            left[i] = signal(position + i);
            right[i] = -0.5f * left[i];
        }
        ProcessContext context;
        context.main = StereoBuffer(left, right);
        // The silent flag is worked out from the samples just written, so that a block of zeros is
        // announced as silence, which the sleep tests need.
        context.main.silent = context.main.checkSilence(64);
        context.frames = 64;
        context.publishOutputs = true;
        context.pitch = note;
        // Pointer and count go together: without a bus the processor gets a null pointer and a
        // count of 0, even though the array itself exists.
        context.sidechain = sidechainCount > 0 ? sidechain.data() : nullptr;
        context.sidechainCount = sidechainCount;
        context.hostData1 = hostData1;
        context.events = events;
        context.eventCount = eventCount;
        // Processing is in place: left and right hold the input before this call and the output
        // after it, so recording has to follow it.
        dsp->run(context);
        for (int i = 0; i < 64; ++i) {
            outLeft.push_back(left[i]);
            outRight.push_back(right[i]);
        }
        // Input position and recorded length grow together, so sample i of outLeft is the answer
        // to signal(i). worstError relies on this match.
        position += 64;
    }
    void run(int blocks) { run(blocks, noise); }
    template <typename Signal> void run(int blocks, Signal signal)
    {
        for (int b = 0; b < blocks; ++b)
            block(signal);
    }

    // Declaration order matters: dsp refers to the model and, declared after it, is destroyed
    // before it.
    std::unique_ptr<QuentaDspModel> model;
    std::unique_ptr<QuentaDsp> dsp;
    float left[64] = {}, right[64] = {};
    std::vector<float> outLeft, outRight;
    std::array<StereoBuffer, 2> sidechain{};
    int sidechainCount = 0;
    // hostData1 and events are borrowed from the test, which keeps the data alive while blocks
    // run. The same events are handed over again with each block until the test clears them.
    const float* hostData1 = nullptr;
    const ProcessEvent* events = nullptr;
    int eventCount = 0;
    int position = 0;
    int nextId = 0;
};

// The largest difference between the output and factor × the input delayed by `delay`, from `from` on.
float worstError(const QuentaRig& rig, float factor, int delay, int from)
{
    // The right channel should be -0.5 · want, so its error is the output plus 0.5 · want. With
    // factor 1.2 and delay 100, sample 300 is compared with 1.2 · noise(200). Starting at from
    // leaves out ramps and fades at the beginning.
    float worst = 0.0f;
    for (size_t i = size_t(from); i < rig.outLeft.size(); ++i) {
        const float want = factor * noise(int(i) - delay);
        worst = std::max(worst, std::fabs(rig.outLeft[i] - want));
        worst = std::max(worst, std::fabs(rig.outRight[i] + 0.5f * want));
    }
    return worst;
}

// 24 blocks are 1536 samples. A latency of 150 puts the first compared sample at 128 + 150 = 278,
// which still leaves 1258 samples to compare.
constexpr int kBlocks = 24;

// A gain of 0 stands for a lane with no module, so this table cannot describe a module that
// outputs silence; tests that need one call add with gain 0 directly.
struct LaneSetup
{
    bool enabled = true;
    float gain = 0.0f; // 0: no module
    int32_t latency = 0;
    bool mute = false;
    bool solo = false;
};

struct RoutingCase
{
    const char* name;
    std::array<bool, 3> switches;
    std::array<LaneSetup, 4> lanes;
    float factor;
    int32_t latency;
    bool exact; // bit-identical from the first sample
};

// An empty lane and one that is off differ in a parallel group: the empty one is enabled and adds
// its input once, the disabled one adds nothing.
constexpr LaneSetup empty{};
constexpr LaneSetup off{false, 0.0f, 0, false, false};
constexpr LaneSetup gain(float g) { return LaneSetup{true, g, 0, false, false}; }
constexpr LaneSetup muted(float g, int32_t latency = 0) { return LaneSetup{true, g, latency, true, false}; }

TEST(QuentaDsp, RoutingTable)
{
    // Serial lanes multiply and parallel lanes add: 0.5 · 2 · 0.8 · 1.5 = 1.2; two empty lanes
    // side by side give 1 + 1 = 2, then 2 · 0.5 · 3 = 3; with lane 1 off, 0.5 + 0.25 + 1 = 1.75
    // and its gain of 100 must not show. A group with no audible lane passes its input once
    // instead of falling silent, so the last case stays at 0.5.
    const RoutingCase cases[] = {
        {"all serial, one gain per lane: the product", {false, false, false},
         {gain(0.5f), gain(2.0f), gain(0.8f), gain(1.5f)}, 1.2f, 0, false},
        {"1-2 on, lanes 1 and 2 empty: twice the input, then lanes 3 and 4", {true, false, false},
         {empty, empty, gain(0.5f), gain(3.0f)}, 3.0f, 0, false},
        {"all on, lane 1 disabled: lanes 2 to 4 summed", {true, true, true},
         {LaneSetup{false, 100.0f, 0, false, false}, gain(0.5f), gain(0.25f), empty}, 1.75f, 0, false},
        {"all disabled: the input untouched", {true, false, true}, {off, off, off, off}, 1.0f, 0, true},
        {"serial, lane 2 muted: a bypass that keeps its latency", {false, false, false},
         {gain(0.5f), muted(4.0f, 100), gain(2.0f), empty}, 1.0f, 100, false},
        {"1-2 on, lane 1 muted: lane 2's output", {true, false, false},
         {muted(4.0f), gain(0.5f), empty, empty}, 0.5f, 0, false},
        {"1-2 on, both muted: the input once", {true, false, false},
         {muted(4.0f), muted(0.5f), empty, empty}, 1.0f, 0, false},
        {"1-2 on, lane 1 muted, lane 2 disabled: the input once", {true, false, false},
         {muted(4.0f), LaneSetup{false, 0.5f, 0, false, false}, empty, empty}, 1.0f, 0, false},
        {"solo on lane 3 of a serial 1 to 3: lanes 1 and 2 pass", {false, false, false},
         {gain(4.0f), gain(3.0f), LaneSetup{true, 0.5f, 0, false, true}, off}, 0.5f, 0, false},
        {"(1 + 2) -> (3 + 4), only lane 2 audible: its output passes group 2 once", {true, false, true},
         {muted(4.0f), gain(0.5f), muted(3.0f), muted(5.0f)}, 0.5f, 0, false},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        QuentaRig rig;
        rig.setSwitches(c.switches);
        for (int k = 0; k < 4; ++k) {
            const LaneSetup& lane = c.lanes[size_t(k)];
            rig.setInt(laneIndex(k, LaneParameter::enabled), lane.enabled);
            rig.setInt(laneIndex(k, LaneParameter::mute), lane.mute);
            rig.setInt(laneIndex(k, LaneParameter::solo), lane.solo);
            if (lane.gain != 0.0f)
                rig.add(k, lane.latency, lane.gain);
        }
        // Comparison starts two blocks plus the latency in, at sample 228 for a latency of 100,
        // with 2e-6 left for rounding. With every lane disabled there is nothing to ramp, so that
        // case is compared from sample 0 with no tolerance.
        rig.run(kBlocks);
        // The first blocks ramp the mix from its middle and fade muted lanes out.
        EXPECT_LE(worstError(rig, c.factor, c.latency, c.exact ? 0 : 128 + c.latency), c.exact ? 0.0f : 2e-6f);
        EXPECT_EQ(rig.dsp->getLatency(), c.latency);
    }
}

// The routing and the latency are worked out again after any write to the switches or a
// lane's Enabled, Mute or Solo, however many blocks ran unchanged before: each step's output
// is its own routing's, delayed by its own latency.
TEST(QuentaDsp, RoutingAndLatencyFollowEachChangeAfterQuietBlocks)
{
    struct Step
    {
        const char* name;
        std::array<bool, 3> switches;
        std::array<bool, 4> enabled, mute, solo;
        float factor; // lanes' gains 0.5, 2, 0.8 and 1.5
        int32_t latency; // lane 2's module: 30
    };
    constexpr std::array<bool, 4> all{true, true, true, true}, none{};
    // Factors by hand: lanes 1 and 2 in parallel give (0.5 + 2) · 0.8 · 1.5 = 3, two groups give
    // 2.5 · 2.3 = 5.75. Muting and disabling lane 2 in a sequence both give 0.5 · 0.8 · 1.5 = 0.6,
    // but a muted lane keeps its 30 samples of latency and a disabled one drops them.
    const Step steps[] = {
        {"all serial", {false, false, false}, all, none, none, 1.2f, 30},
        {"1-2 on", {true, false, false}, all, none, none, 3.0f, 30},
        {"all on", {true, true, true}, all, none, none, 4.8f, 30},
        {"all on, lane 1 disabled", {true, true, true}, {false, true, true, true}, none, none, 4.3f, 30},
        {"all serial, lane 2 muted", {false, false, false}, all, {false, true, false, false}, none, 0.6f, 30},
        {"all serial, lane 3 soloed", {false, false, false}, all, none, {false, false, true, false}, 0.8f, 30},
        {"(1 + 2) -> (3 + 4)", {true, false, true}, all, none, none, 5.75f, 30},
        {"all serial, lane 2 disabled", {false, false, false}, {true, false, true, true}, none, none, 0.6f, 0},
        {"all serial again", {false, false, false}, all, none, none, 1.2f, 30},
    };
    // One rig serves all the steps, so each starts from the routing, delays and fades the step
    // before left behind; a result kept from an earlier step would show as a wrong factor or
    // delay.
    QuentaRig rig;
    const float gains[] = {0.5f, 2.0f, 0.8f, 1.5f};
    for (int k = 0; k < 4; ++k)
        rig.add(k, k == 1 ? 30 : 0, gains[k]);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        rig.setSwitches(s.switches);
        for (int k = 0; k < 4; ++k) {
            rig.setInt(laneIndex(k, LaneParameter::enabled), s.enabled[size_t(k)]);
            rig.setInt(laneIndex(k, LaneParameter::mute), s.mute[size_t(k)]);
            rig.setInt(laneIndex(k, LaneParameter::solo), s.solo[size_t(k)]);
        }
        rig.run(kBlocks);
        EXPECT_EQ(rig.dsp->getLatency(), s.latency);
        // The last blocks, past the fades.
        EXPECT_LE(worstError(rig, s.factor, s.latency, int(rig.outLeft.size()) - 4 * 64), 1e-5f);
    }
}

TEST(QuentaDsp, ParallelLanesAreAlignedAndTheLatencyReported)
{
    struct Case
    {
        const char* name;
        std::array<bool, 3> switches;
        // Several modules in one lane run one after the other, so their latencies add within the
        // lane, while lanes side by side are brought to the longest among them.
        std::array<std::vector<int32_t>, 4> modules; // latencies, unity gain
        std::array<bool, 4> enabled;
        float factor;
        int32_t latency;
    };
    // In the second case lane 2, though empty, is held back by 100 to meet lane 1, and lane 3 by
    // 50 to meet lane 4: 100 + 50 = 150 in total, with a factor of 2 · 2 = 4. In the third, three
    // modules of 5000 would add to 15000, but 10112 is what gets reported.
    const Case cases[] = {
        {"100 beside an empty lane", {true, false, false}, {{{100}, {}, {}, {}}}, {true, true, false, false}, 2.0f, 100},
        {"groups of 100 then 50", {true, false, true}, {{{100}, {}, {}, {50}}}, {true, true, true, true}, 4.0f, 150},
        {"beyond the limit", {false, false, false}, {{{5000}, {5000}, {5000}, {}}}, {true, true, true, false}, 1.0f,
         10112},
        {"a disabled lane adds no latency", {true, false, false}, {{{100}, {300}, {}, {}}}, {true, false, false, false},
         1.0f, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuentaRig rig;
        rig.setSwitches(c.switches);
        for (int k = 0; k < 4; ++k) {
            rig.setInt(laneIndex(k, LaneParameter::enabled), c.enabled[size_t(k)]);
            for (int32_t latency : c.modules[size_t(k)])
                rig.add(k, latency);
        }
        // 170 blocks are 10880 samples, more than the largest reported latency of 10112. For that
        // case the latency alone is checked, not the sound.
        rig.run(c.latency > 1000 ? 170 : kBlocks);
        EXPECT_EQ(rig.dsp->getLatency(), c.latency);
        // The model publishes the latency in seconds: 100 samples at 48000 Hz give about 0.00208.
        EXPECT_NEAR(fromRawData<float>(rig.model->dspLatency.raw), float(c.latency) / kRate, 1e-7f);
        if (c.latency <= 1000) {
            EXPECT_LE(worstError(rig, c.factor, c.latency, 128 + c.latency), 2e-6f);
        }
    }
}

// Lane 1 (7 samples) before a group of lane 2 (10 then 20) and lane 3 (50): lane 2's own
// latency is 30, its output waits 20 more, and its modules hear of 7 and 17 before them.
TEST(QuentaDsp, ModulesAreToldTheLatencyBeforeThem)
{
    QuentaRig rig;
    rig.setSwitches({false, true, false});
    rig.setInt(laneIndex(3, LaneParameter::enabled), 0);
    rig.add(0, 7);
    LatencyModule& first = rig.add(1, 10, 0.5f);
    LatencyModule& second = rig.add(1, 20);
    rig.add(2, 50, 0.25f);
    rig.run(kBlocks);
    // Lane 2's own latency is the sum of its modules, 10 + 20. The target is the group's maximum,
    // max(30, 50) = 50, and lanes 2 and 3 share it so that their outputs line up before they are
    // added.
    EXPECT_EQ(rig.dsp->lane(1).latency, 30);
    EXPECT_EQ(rig.dsp->lane(1).targetLatency, 50);
    EXPECT_EQ(rig.dsp->lane(2).targetLatency, 50);
    EXPECT_EQ(first.latencyOffset(), 7);
    EXPECT_EQ(second.latencyOffset(), 17);
    // Lane 3 starts from the same point as lane 2, so 7 samples come before it too; what lies
    // beside it in the group does not count.
    EXPECT_EQ(rig.model->lanes[2].record.latencyWord, 7);
    // 7 before the group plus 50 through it. The factor is lane 2's 0.5 · 1 plus lane 3's 0.25.
    EXPECT_EQ(rig.dsp->getLatency(), 57);
    EXPECT_LE(worstError(rig, 0.75f, 57, 128 + 57), 2e-6f);
}

TEST(QuentaDsp, LatencyFollowsTheModulesWithoutAListChange)
{
    {
        SCOPED_TRACE("a latency mark: recomputed at the next block");
        QuentaRig rig;
        rig.setSwitches({true, false, false});
        LatencyModule& module = rig.add(0, 100);
        rig.run(4);
        // The lane's list stays the same, so the new latency reaches the processor through the
        // revision raised on the next line.
        module.setLatency(40);
        ++rig.model->structureRevision; // what the synchroniser does with the module's mark
        rig.run(kBlocks);
        EXPECT_EQ(rig.dsp->getLatency(), 40);
        EXPECT_LE(worstError(rig, 2.0f, 40, 64 * 12), 2e-6f);
    }
    {
        SCOPED_TRACE("a module that follows the rate: 95 at 48 kHz, 87 after prepare at 44.1 kHz");
        QuentaRig rig;
        rig.setSwitches({true, false, false});
        LatencyModule& module = rig.add(0, 95);
        rig.run(4);
        EXPECT_EQ(rig.dsp->getLatency(), 95);
        // This time the revision is left alone: prepare itself has to ask the modules again, and
        // the latency is checked before another block runs.
        module.setLatency(87);
        rig.dsp->prepare(44100.0f);
        EXPECT_EQ(rig.dsp->getLatency(), 87);
        EXPECT_NEAR(fromRawData<float>(rig.model->dspLatency.raw), 87.0f / 44100.0f, 1e-7f);
        const int from = rig.position;
        rig.run(kBlocks);
        float worst = 0.0f;
        // The blocks before prepare had another latency, so worstError over the whole recording
        // does not fit. Comparison starts one block plus 87 samples after the change; the factor 2
        // is lane 1 plus the empty lane 2 beside it.
        for (int i = from + 64 + 87; i < rig.position; ++i)
            worst = std::max(worst, std::fabs(rig.outLeft[size_t(i)] - 2.0f * noise(i - 87)));
        EXPECT_LE(worst, 2e-6f);
    }
}

// A muted lane in a sequence passes its input, aligned, while its modules still run; a lane at
// Mix 0 gives its input delayed by its group's latency, not by its own.
TEST(QuentaDsp, TransparentAndDryLanesStayAligned)
{
    {
        SCOPED_TRACE("muted in a sequence");
        QuentaRig rig;
        // A fresh model has its three switches off, so lane 2 sits in a sequence here.
        rig.setInt(laneIndex(1, LaneParameter::mute), 1);
        // With gain 0 the module's own output is silence: if it reached the lane's output in place
        // of the input, the comparison with factor 1 would fail. Its block count shows that it
        // still runs while muted.
        LatencyModule& module = rig.add(1, 40, 0.0f);
        rig.run(kBlocks);
        EXPECT_EQ(module.blocks, kBlocks);
        EXPECT_LE(worstError(rig, 1.0f, 40, 128 + 40), 2e-6f);
    }
    {
        SCOPED_TRACE("Mix 0 with a 32-sample module beside a 100-sample lane");
        QuentaRig rig;
        rig.setSwitches({true, false, false});
        // Lane 1 should give its input alone, so the module's gain of 3 must not show, and lane 2
        // adds silence through its gain of 0. What remains is one copy of the input, 100 samples
        // late; a delay of 32 would mean that the lane's own latency was used.
        rig.setFloat(laneIndex(0, LaneParameter::mix), 0.0f);
        rig.add(0, 32, 3.0f);
        rig.add(1, 100, 0.0f);
        rig.run(kBlocks);
        EXPECT_EQ(rig.dsp->getLatency(), 100);
        EXPECT_LE(worstError(rig, 1.0f, 100, 128 + 100), 2e-6f);
    }
}

// Mix 0 leaves the dry path, delayed by the lane's own latency: when that grows from 0 to 30
// the delay line starts over, so its first 30 samples are zeros.
TEST(QuentaDsp, DryPathStartsOverWhenTheLaneLatencyGrows)
{
    QuentaRig rig;
    rig.setFloat(laneIndex(0, LaneParameter::mix), 0.0f);
    // Gain 0 silences the module, which leaves the dry path as the lane's sound. A constant 0.5
    // then makes each zero in the output stand out.
    LatencyModule& module = rig.add(0, 0, 0.0f);
    rig.run(4, [](int) { return 0.5f; });
    module.setLatency(30);
    ++rig.model->structureRevision;
    // Marks the first sample after the change. The next 30 outputs must be exactly 0 and not the
    // 0.5 fed before it; from the 31st on, the new input comes through.
    const int from = rig.position;
    rig.run(2, [](int) { return 0.5f; });
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(rig.outLeft[size_t(from + i)], 0.0f) << i;
    for (int i = 30; i < 128; ++i)
        EXPECT_FLOAT_EQ(rig.outLeft[size_t(from + i)], 0.5f) << i;
}

TEST(QuentaDsp, SilentInputWithSleepingModulesTakesTheFastPath)
{
    QuentaRig rig;
    SleepyModule& sleepy = rig.addSleepy(0);
    ProcessEvent note;
    note.type = 9;
    note.a.number = 60;
    note.b = 0.8f;
    rig.events = &note;
    rig.eventCount = 1;
    // The first silent block still runs in full: the module hears the note and then reports itself
    // asleep, which lets the processor sleep from here on.
    rig.block(silence);
    EXPECT_TRUE(rig.dsp->isSleeping());
    EXPECT_EQ(sleepy.midiCalls, 1);
    // Taken after the first block, so the two sleeping blocks below must add exactly 2. The note
    // is still handed over with each of them, yet midiCalls has to stay at 1.
    const int blocks = sleepy.blocks;
    rig.block(silence);
    rig.block(silence);
    EXPECT_EQ(sleepy.blocks, blocks + 2); // the modules still tick
    EXPECT_TRUE(sleepy.lastBlockZero);
    EXPECT_TRUE(sleepy.lastSilentFlag);
    EXPECT_EQ(sleepy.midiCalls, 1); // but hear no MIDI
    rig.events = nullptr;
    rig.eventCount = 0;
    // The module still reports itself asleep after this block, so the sound in the input is what
    // wakes the processor.
    rig.block(noise);
    EXPECT_FALSE(rig.dsp->isSleeping());

    // A module that never sleeps keeps the processor awake.
    QuentaRig awake;
    awake.add(2, 0);
    awake.block(silence);
    awake.block(silence);
    EXPECT_FALSE(awake.dsp->isSleeping());
}

TEST(QuentaDsp, NonFiniteInputLeavesTheMetersFiniteFromTheNextBlock)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each bad value gets a fresh rig, so what one leaves behind cannot hide or cause a failure
    // with the next.
    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        QuentaRig rig;
        rig.setInt(QuentaIndex::firstLfo + LfoParameter::retrigger, modular::LfoModulationSourceConstants::on);
        // Selection 1 is the main input, so the bad samples reach the LFO, the envelope and pitch
        // as well as the lanes.
        rig.model->lfos[0].selection.setPending(1);
        rig.model->envelopes[0].selection.setPending(1);
        rig.model->pitch.selection.setPending(1);
        rig.setInt(QuentaIndex::firstEnvelope + EnvelopeParameter::mode, modular::EnvelopeModulationSourceConstants::rms);
        rig.run(2);
        // Two ordinary blocks come first, then one where each index divisible by 7 is bad: this
        // block covers samples 128 to 191, so 133, 140 and on to 189, nine in all.
        rig.block([bad](int n) { return n % 7 == 0 ? bad : noise(n); });
        // A meter that smooths feeds its old value into the new one, so a single NaN would stay in
        // it for good. One ordinary block has to be enough to make all seven meters finite again.
        rig.run(1);
        std::vector<int32_t> meters = {QuentaIndex::firstLfo + LfoParameter::inputLevel,
                                       QuentaIndex::firstEnvelope + EnvelopeParameter::inputLevel,
                                       QuentaIndex::firstPitch + PitchParameter::inputLevel};
        for (int k = 0; k < 4; ++k)
            meters.push_back(laneIndex(k, LaneParameter::vuLevel));
        for (int32_t m : meters)
            EXPECT_TRUE(std::isfinite(fromRawData<float>(rig.model->parameters[size_t(m)]->raw))) << m;
    }
}

// With no module in any lane the main input is copied only for a source that follows it.
TEST(QuentaDsp, ASourceFollowingMainHearsItWithNoModuleAnywhere)
{
    QuentaRig rig;
    // Selection 1 follows the main input. If the copy for that source were left out because no
    // lane holds a module, the envelope's level would stay near 0.
    rig.model->envelopes[0].selection.setPending(1);
    rig.run(3);
    EXPECT_GT(rig.dsp->envelope(0).level, 0.1f);
}

// Key input: at the top level the first side-chain bus; behind the proxy the bus its selection
// names, silence for none or one past those present. A loud key input keeps the processor awake.
TEST(QuentaDsp, KeyInputFollowsTheProxysSelection)
{
    struct Case
    {
        const char* name;
        bool proxy;
        int32_t selection;
        int buses;
        bool asleep;
    };
    // The sleep state and the envelope's level give the same answer from two sides: a loud key
    // input keeps the processor awake and lifts the level above 0.1, silence does neither. The
    // selection matters only in the rows with a proxy.
    const Case cases[] = {
        {"top level, first bus loud", false, 0, 1, false},
        {"top level, no bus", false, 0, 0, true},
        {"proxy, nothing selected", true, -1, 1, true},
        {"proxy, bus 0", true, 0, 1, false},
        {"proxy, a bus past those present", true, 3, 1, true},
    };
    float loud[64];
    for (int i = 0; i < 64; ++i)
        loud[i] = noise(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostContext context;
        context.processorCount = 1;
        PluginInstance proxy;
        auto proxyModel = std::make_shared<hostproxy::HostProxyDspModel>(context);
        // A selection is first set as pending and then taken over by the update call, before the
        // proxy is used.
        proxyModel->externalInput.setPending(c.selection);
        proxyModel->updateSidechainSelection();
        proxy.dspModel = proxyModel;
        QuentaRig rig(c.proxy ? &proxy : nullptr);
        // The envelope follows External: its level shows what the key input carried.
        rig.model->envelopes[0].selection.setPending(0);
        rig.sidechain[0] = StereoBuffer(loud, loud);
        // block works out the silent flag for the main input but not for the buses, so the test
        // states it here.
        rig.sidechain[0].silent = false;
        rig.sidechainCount = c.buses;
        // The main input is silent in both blocks, so the key input is the one sound that can keep
        // the processor awake.
        rig.block(silence);
        rig.block(silence);
        EXPECT_EQ(rig.dsp->isSleeping(), c.asleep);
        EXPECT_EQ(rig.dsp->envelope(0).level > 0.1f, !c.asleep);
    }
}

ModulationSourceId ownSource(int32_t number) { return ModulationSourceId{RouteOwner::instance, uint16_t(number)}; }

// Fills one modulation slot. Source and target are written straight into their states, which tells
// the model nothing, so routingChanged is set by hand to make the next block rebuild its routes.
// The amount goes through setParameterValue as a user's change would. An empty source and target
// with amount 0 clear the slot. The slot index must lie within the 100 slots.
void route(QuentaDspModel& model, int slot, ModulationSourceId source, ModulationTargetId target, float amount)
{
    GlobalsDspModel& g = model.globals;
    g.slots[size_t(slot)].source.raw = toRawData(source);
    g.slots[size_t(slot)].target.raw = toRawData(target);
    model.setParameterValue(g.slots[size_t(slot)].amount.index, toRawData(amount));
    model.routingChanged = true;
}

// LFO 1 moves macro 1, macro 1 moves a module parameter: the module sees the macro's value of
// the same block.
TEST(QuentaDsp, AModulatedMacroModulatesInTheSameBlock)
{
    QuentaRig rig;
    auto module = std::make_shared<test::FakeTiplet>(55);
    rig.model->getTipletList(1).append(module);
    // Two links in a chain: LFO 1 to macro 1 at full amount, then macro 1 to parameter 3 of module
    // 55 at half. If the module's route were worked out before the macro's, the module would get
    // half of the previous block's value, and the comparison below would fail while the LFO moves.
    route(*rig.model, 0, ownSource(SourceNumber::firstLfo), {RouteOwner::instance, uint16_t(QuentaIndex::firstMacro)}, 1.0f);
    route(*rig.model, 1, ownSource(SourceNumber::firstMacro), {55, 3}, 0.5f);
    rig.setFloat(QuentaIndex::firstLfo + LfoParameter::rate, 20.0f);
    float largest = 0.0f;
    for (int b = 0; b < 40; ++b) {
        rig.block(noise);
        const float macro = fromRawData<float>(rig.model->macros[0].value.raw);
        largest = std::max(largest, macro);
        EXPECT_NEAR(module->currentOffset(3), 0.5f * macro, 1e-6f) << b;
    }
    // Makes sure the macro really moved; with both sides stuck at 0 the comparisons above would
    // pass without proving anything.
    EXPECT_GT(largest, 0.1f);
}

// After the routes the lanes read their values again only where a route can change them (a
// lane parameter, a slot's Amount), not for a hosted module's parameter or a macro alone; a
// modulated lane gain reaches the lane in the block it is worked out in.
TEST(QuentaDsp, LanesReadTheirModulatedValuesInTheSameBlock)
{
    struct Case
    {
        const char* name;
        ModulationTargetId target;
        bool own;
    };
    // The first field of a target names its owner: the instance itself, a slot, or a hosted module
    // by its id, 55 here. The last field tells whether the lanes have to be read again after the
    // routes.
    const Case cases[] = {
        {"lane gain", {RouteOwner::instance, uint16_t(laneIndex(0, LaneParameter::gain))}, true},
        {"slot amount", {RouteOwner::slot, 1}, true},
        {"module parameter", {55, 3}, false},
        {"macro", {RouteOwner::instance, uint16_t(QuentaIndex::firstMacro)}, false},
    };
    for (const Case& c : cases) {
        QuentaRig rig;
        auto module = std::make_shared<test::FakeTiplet>(55);
        rig.model->getTipletList(0).append(module);
        route(*rig.model, 0, ownSource(SourceNumber::firstLfo), c.target, 0.5f);
        rig.setFloat(QuentaIndex::firstLfo + LfoParameter::rate, 20.0f);
        float lowest = 1e9f, highest = -1e9f;
        for (int b = 0; b < 40; ++b) {
            rig.block(noise);
            const float gain = fromRawData<float>(rig.model->lanes[0].gain.raw);
            // The record is what the lane works with and the state is what the route wrote. They
            // must be equal in the same block, with no tolerance, because one is read from the
            // other.
            ASSERT_EQ(rig.model->lanes[0].record.gain, gain) << c.name << ", block " << b;
            lowest = std::min(lowest, gain);
            highest = std::max(highest, gain);
        }
        EXPECT_EQ(rig.dsp->controlPass().modulatesOwnStates(), c.own) << c.name;
        // The gain itself may move in the first case alone. A slot's amount counts as an own state
        // but leaves the gain where it was, and a macro belongs to the instance but needs no
        // second read.
        EXPECT_EQ(highest - lowest > 0.01f, c.target.owner == RouteOwner::instance && c.own) << c.name;
    }
}

// The lanes' and sources' records are read again only when something was written since the
// last read: after every block, whatever changed before it, they hold what a read gives.
TEST(QuentaDsp, RecordsHoldWhatAReadGivesAfterEveryChange)
{
    using Step = void (*)(QuentaRig&);
    struct Case
    {
        const char* name;
        Step change;
    };
    const Case cases[] = {
        {"nothing moves", [](QuentaRig&) {}},
        {"a lane's gain", [](QuentaRig& rig) { rig.setFloat(laneIndex(1, LaneParameter::gain), 0.5f); }},
        {"a lane off", [](QuentaRig& rig) { rig.setInt(laneIndex(2, LaneParameter::enabled), 0); }},
        {"a lane muted", [](QuentaRig& rig) { rig.setInt(laneIndex(3, LaneParameter::mute), 1); }},
        {"an LFO's rate", [](QuentaRig& rig) { rig.setFloat(QuentaIndex::firstLfo + LfoParameter::rate, 3.0f); }},
        {"the second LFO's shape",
         [](QuentaRig& rig) { rig.setInt(QuentaIndex::firstLfo + QuentaIndex::sourceStride + LfoParameter::shape, 2); }},
        {"an envelope's attack",
         [](QuentaRig& rig) { rig.setFloat(QuentaIndex::firstEnvelope + EnvelopeParameter::attack, 0.2f); }},
        {"pitch's threshold",
         [](QuentaRig& rig) { rig.setFloat(QuentaIndex::firstPitch + PitchParameter::threshold, 0.3f); }},
        {"an envelope's input chosen", [](QuentaRig& rig) { rig.model->envelopes[1].selection.setPending(1); }},
        {"pitch's input chosen", [](QuentaRig& rig) { rig.model->pitch.selection.setPending(0); }},
        {"a macro", [](QuentaRig& rig) { rig.setFloat(QuentaIndex::firstMacro + 2, 0.7f); }},
        {"an LFO routed to a lane's gain",
         [](QuentaRig& rig) {
             rig.setFloat(QuentaIndex::firstLfo + LfoParameter::rate, 20.0f);
             route(*rig.model, 0, ownSource(SourceNumber::firstLfo),
                   {RouteOwner::instance, uint16_t(laneIndex(0, LaneParameter::gain))}, 0.5f);
         }},
        {"the route gone", [](QuentaRig& rig) { route(*rig.model, 0, {}, {}, 0.0f); }},
        {"nothing moves again", [](QuentaRig&) {}},
    };
    // The rig is shared by all the cases, so their changes pile up in table order: the route has
    // to be added before the case that removes it, and the last case checks quiet blocks with
    // everything before it still in force.
    QuentaRig rig;
    auto module = std::make_shared<test::FakeTiplet>(55);
    rig.model->getTipletList(0).append(module);
    rig.run(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(rig);
        // The first block has to pick up the change; the two after it, with nothing newly written,
        // show that a skipped read leaves the right values in place.
        for (int b = 0; b < 3; ++b) {
            SCOPED_TRACE(b);
            rig.block(noise);
            QuentaDspModel& m = *rig.model;
            for (modular::LaneDspModel& lane : m.lanes) {
                // A copy, not a reference: read overwrites the record in place, and a reference
                // would compare the new values with themselves.
                const modular::LaneParameters kept = lane.record;
                lane.read();
                EXPECT_EQ(kept.enabled, lane.record.enabled);
                // Comparing the bits is stricter than comparing floats: 0 and -0 count as
                // different, and a NaN equals itself if its bits are the same.
                EXPECT_EQ(std::bit_cast<uint32_t>(kept.gain), std::bit_cast<uint32_t>(lane.record.gain));
                EXPECT_EQ(std::bit_cast<uint32_t>(kept.pan), std::bit_cast<uint32_t>(lane.record.pan));
                EXPECT_EQ(std::bit_cast<uint32_t>(kept.mix), std::bit_cast<uint32_t>(lane.record.mix));
                EXPECT_EQ(kept.mute, lane.record.mute);
                EXPECT_EQ(kept.solo, lane.record.solo);
            }
            for (modular::LfoDspModel& lfo : m.lfos) {
                const modular::LfoParameters kept = lfo.record;
                lfo.read();
                EXPECT_EQ(kept.rate, lfo.record.rate);
                EXPECT_EQ(kept.rateNumerator, lfo.record.rateNumerator);
                EXPECT_EQ(kept.rateDenominator, lfo.record.rateDenominator);
                EXPECT_EQ(kept.syncMode, lfo.record.syncMode);
                EXPECT_EQ(kept.depth, lfo.record.depth);
                EXPECT_EQ(kept.shape, lfo.record.shape);
                EXPECT_EQ(kept.phase, lfo.record.phase);
                EXPECT_EQ(kept.threshold, lfo.record.threshold);
                EXPECT_EQ(kept.retrigger, lfo.record.retrigger);
                EXPECT_EQ(kept.source, lfo.record.source);
                EXPECT_EQ(kept.plot, lfo.record.plot);
            }
            for (modular::EnvelopeDspModel& envelope : m.envelopes) {
                const modular::EnvelopeParameters kept = envelope.record;
                envelope.read();
                EXPECT_EQ(kept.attack, envelope.record.attack);
                EXPECT_EQ(kept.decay, envelope.record.decay);
                EXPECT_EQ(kept.sustain, envelope.record.sustain);
                EXPECT_EQ(kept.release, envelope.record.release);
                EXPECT_EQ(kept.depth, envelope.record.depth);
                EXPECT_EQ(kept.threshold, envelope.record.threshold);
                EXPECT_EQ(kept.linear, envelope.record.linear);
                EXPECT_EQ(kept.legato, envelope.record.legato);
                EXPECT_EQ(kept.mode, envelope.record.mode);
                EXPECT_EQ(kept.source, envelope.record.source);
                EXPECT_EQ(kept.plot, envelope.record.plot);
            }
            const modular::PitchParameters kept = m.pitch.record;
            m.pitch.read();
            EXPECT_EQ(kept.lowestNote, m.pitch.record.lowestNote);
            EXPECT_EQ(kept.highestNote, m.pitch.record.highestNote);
            EXPECT_EQ(kept.sensitivity, m.pitch.record.sensitivity);
            EXPECT_EQ(kept.root, m.pitch.record.root);
            EXPECT_EQ(kept.threshold, m.pitch.record.threshold);
            EXPECT_EQ(kept.visible, m.pitch.record.visible);
            EXPECT_EQ(kept.source, m.pitch.record.source);
            EXPECT_EQ(kept.plot, m.pitch.record.plot);
        }
    }
}

// A host that asks for its routed sources only still drives the routed macro, while a source
// no route reads (the envelope following the main input, the LFO) is not run until routed.
TEST(QuentaDsp, OnlyRoutedSourcesRunWhenTheHostAsksForThem)
{
    struct Case
    {
        const char* name;
        bool onlyRouted;
        bool routeTheLfo;
        bool envelopeRuns;
        bool lfoRuns;
    };
    // The macro's route is present in all three rows. The envelope follows the main input but has
    // no route at first, so it should run only where the host asks for every source.
    const Case cases[] = {
        {"every source", false, false, true, true},
        {"only routed", true, false, false, false},
        {"only routed, LFO routed", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuentaRig rig;
        rig.model->onlyRoutedSources = c.onlyRouted;
        auto module = std::make_shared<test::FakeTiplet>(55);
        rig.model->getTipletList(1).append(module);
        rig.model->envelopes[0].selection.setPending(1);
        rig.setFloat(QuentaIndex::firstLfo + LfoParameter::rate, 20.0f);
        rig.setFloat(QuentaIndex::firstMacro, 0.8f);
        route(*rig.model, 0, ownSource(SourceNumber::firstMacro), {55, 3}, 0.5f);
        if (c.routeTheLfo)
            route(*rig.model, 1, ownSource(SourceNumber::firstLfo), {55, 4}, 0.5f);
        rig.block(noise);
        // Taken after one block and compared after three more: an LFO that runs at this rate has
        // moved by then, one that is skipped still gives the same number.
        const float lfoBefore = rig.dsp->lfo(0).getOutput();
        rig.run(3);
        // 0.5 · 0.8 = 0.4, whether or not the other sources run.
        EXPECT_NEAR(module->currentOffset(3), 0.4f, 1e-6f);
        EXPECT_EQ(rig.dsp->envelope(0).level > 0.1f, c.envelopeRuns);
        EXPECT_EQ(rig.dsp->lfo(0).getOutput() != lfoBefore, c.lfoRuns);

        // A route to the LFO or the envelope added later: from then on it runs and drives
        // its target, whatever ran before.
        route(*rig.model, 1, ownSource(SourceNumber::firstLfo), {55, 4}, 0.5f);
        route(*rig.model, 2, ownSource(SourceNumber::firstEnvelope), {55, 5}, 1.0f);
        // A new starting value, taken after the routes were added and before a block has run with
        // them. From here on all three rows expect the same: LFO and envelope move and drive
        // parameters 4 and 5, and the macro's offset stays at 0.4.
        const float lfoRouted = rig.dsp->lfo(0).getOutput();
        rig.run(3);
        EXPECT_NE(rig.dsp->lfo(0).getOutput(), lfoRouted);
        EXPECT_GT(rig.dsp->envelope(0).level, 0.1f);
        EXPECT_NE(module->currentOffset(4), 0.0f);
        EXPECT_GT(module->currentOffset(5), 0.0f);
        EXPECT_NEAR(module->currentOffset(3), 0.4f, 1e-6f);
    }
}

// While nothing a group reads moves, the pass leaves a hosted module's offsets as they are.
// Every block they equal what applying the group afresh writes, and each change below ends
// the quiet stretch for the blocks named. The macro's step 0.6 -> 0.1 is one whose first block
// reads an interpolated value a hair off 0.1, so a group left alone one block too early shows.
TEST(QuentaDsp, QuietGroupsKeepWhatAFreshPassWouldWrite)
{
    using Step = void (*)(QuentaRig&, test::FakeTiplet&, int block);
    struct Case
    {
        const char* name;
        int32_t source;
        Step step; // before each block
        // Both ends are included. Blocks before loudFrom expect quietBefore, blocks after loudTo
        // expect quietAfter. With -1 for both there is no loud stretch, and since no block lies
        // before -1, quietAfter holds throughout.
        int loudFrom, loudTo; // blocks with no quiet group
        int quietBefore, quietAfter;
    };
    // A source's step is loud for two blocks: 12 interpolates from the old value to the new, and
    // 13 is the first that reads the new value throughout. Writes in blocks 12 to 15 are therefore
    // loud up to 16. A new amount, multiplier or target takes effect within its own block, so 12
    // alone is loud. A write to a source the group does not read ends the quiet stretch too. An
    // added route leaves two quiet groups instead of one.
    const Case cases[] = {
        {"nothing moves", SourceNumber::firstMacro, [](QuentaRig&, test::FakeTiplet&, int) {}, -1, -1, 1, 1},
        {"a parameter change", SourceNumber::firstMacro,
         [](QuentaRig& rig, test::FakeTiplet&, int b) {
             if (b == 12)
                 rig.setFloat(QuentaIndex::firstMacro, 0.1f);
         },
         12, 13, 1, 1},
        {"automation", SourceNumber::firstMacro,
         [](QuentaRig& rig, test::FakeTiplet&, int b) {
             if (b >= 12 && b <= 15)
                 rig.setFloat(QuentaIndex::firstMacro, 0.1f + 0.01f * float(b));
         },
         12, 16, 1, 1},
        {"MIDI moves the routed wheel", SourceNumber::modWheel,
         [](QuentaRig& rig, test::FakeTiplet&, int b) {
             if (b == 12)
                 rig.setFloat(QuentaIndex::modWheel, 0.1f);
         },
         12, 13, 1, 1},
        {"MIDI moves another source", SourceNumber::firstMacro,
         [](QuentaRig& rig, test::FakeTiplet&, int b) {
             if (b == 12)
                 rig.setFloat(QuentaIndex::modWheel, 0.3f);
         },
         12, 13, 1, 1},
        {"a moving source", SourceNumber::firstLfo, [](QuentaRig&, test::FakeTiplet&, int) {}, 0, 29, 0, 0},
        {"the slot's amount", SourceNumber::firstMacro,
         [](QuentaRig& rig, test::FakeTiplet&, int b) {
             if (b == 12)
                 rig.model->setParameterValue(rig.model->globals.slots[0].amount.index, toRawData(0.25f));
         },
         12, 12, 1, 1},
        {"the slot's multiplier", SourceNumber::firstMacro,
         [](QuentaRig& rig, test::FakeTiplet&, int b) {
             if (b == 12)
                 rig.model->setParameterValue(rig.model->globals.slots[0].multiplier.index, toRawData(2.0f));
         },
         12, 12, 1, 1},
        {"a route added", SourceNumber::firstMacro,
         [](QuentaRig& rig, test::FakeTiplet&, int b) {
             if (b == 12)
                 route(*rig.model, 1, ownSource(SourceNumber::firstMacro + 1), {55, 4}, 0.5f);
         },
         12, 12, 1, 2},
        {"the route moved to another parameter", SourceNumber::firstMacro,
         [](QuentaRig& rig, test::FakeTiplet&, int b) {
             if (b == 12)
                 route(*rig.model, 0, ownSource(SourceNumber::firstMacro), {55, 5}, 0.5f);
         },
         12, 12, 1, 1},
        {"the module's lag", SourceNumber::firstMacro,
         [](QuentaRig& rig, test::FakeTiplet& module, int b) {
             if (b == 10)
                 module.setLatencyOffset(256);
             if (b == 12)
                 rig.setFloat(QuentaIndex::firstMacro, 0.1f);
         },
         10, 29, 1, 0},
        {"the histories reset", SourceNumber::firstMacro,
         [](QuentaRig& rig, test::FakeTiplet&, int b) {
             if (b == 12)
                 rig.dsp->prepare(kRate);
         },
         12, 13, 1, 1},
    };
    // The interpolated first block of the step is not the value itself.
    const float from = 0.6f, to = 0.1f;
    // Guards the choice of numbers: if rounding made the interpolated end equal to 0.1, a group
    // left alone one block too early would go unnoticed.
    ASSERT_NE(from + 1.0f * (to - from), to);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuentaRig rig;
        auto module = std::make_shared<test::FakeTiplet>(55);
        rig.model->getTipletList(1).append(module);
        rig.setFloat(QuentaIndex::firstLfo + LfoParameter::rate, 20.0f);
        rig.setFloat(QuentaIndex::firstMacro, from);
        // Macro 2 keeps a steady value that matters in one case, where a second route to parameter
        // 4 reads it.
        rig.setFloat(QuentaIndex::firstMacro + 1, 0.35f);
        rig.setFloat(QuentaIndex::modWheel, 0.6f);
        route(*rig.model, 0, ownSource(c.source), {55, 3}, 0.5f);
        int lagged = 0;
        for (int b = 0; b < 30; ++b) {
            c.step(rig, *module, b);
            rig.block(noise);
            const modular::ControlPass& pass = rig.dsp->controlPass();
            // The first four blocks are left out of the count while the starting values settle
            // into the histories; the comparison of offsets below runs from block 0.
            if (b >= 4) {
                const bool loud = b >= c.loudFrom && b <= c.loudTo;
                const int quiet = b < c.loudFrom ? c.quietBefore : c.quietAfter;
                EXPECT_EQ(pass.quietGroupCount(), loud ? 0 : quiet) << "block " << b;
            }
            // Groups that drive macros come first in the pass; the loop starts after them, at
            // those that write to the hosted module.
            for (int i = pass.macroGroupCount(); i < pass.groupCount(); ++i) {
                const modular::ControlPass::Group& group = pass.group(i);
                const int p = group.first->target.index;
                // Both offsets are saved first, because applying the group again writes over them
                // in the module.
                const float current = module->currentOffset(p), latest = module->latestOffset(p);
                ProcessContext fresh;
                // Works the group out anew from the same histories the block used. Matching bits
                // mean that leaving the group alone changed nothing, and they also mean that this
                // extra pass does not disturb the blocks that follow.
                rig.model->applyModulationGroup(fresh, rig.model->rings.histories(0), group.first, group.end);
                EXPECT_EQ(std::bit_cast<uint32_t>(module->currentOffset(p)), std::bit_cast<uint32_t>(current))
                    << "block " << b << ", parameter " << p;
                EXPECT_EQ(std::bit_cast<uint32_t>(module->latestOffset(p)), std::bit_cast<uint32_t>(latest))
                    << "block " << b << ", parameter " << p;
            }
            // Counts the blocks from the step on where the current offset still trails the latest
            // one. The latency offset of 256 samples is four blocks, so only the case that sets it
            // can count any; in the others the sum must stay 0.
            lagged += b >= 12 && module->latencyOffset() > 0 && module->currentOffset(3) != module->latestOffset(3);
        }
        // With the lag the current offset trails the latest one for a while after the step.
        EXPECT_EQ(lagged > 0, module->latencyOffset() > 0);
    }
}

// All six learnable MIDI sources reach their histories, also the last three.
TEST(QuentaDsp, EveryMidiSourceFeedsItsHistory)
{
    QuentaRig rig;
    // The learnable sources are the fourth to ninth MIDI states, positions 396 to 401. Each gets
    // its own value, 0.1 to 0.6, so two that were swapped or dropped would show.
    for (int k = 0; k < 6; ++k)
        rig.model->setParameterValue(QuentaIndex::firstMidiSource + 3 + k, toRawData(0.1f * float(k + 1)));
    rig.setFloat(QuentaIndex::modWheel, 0.7f);
    rig.block(noise);
    const ModulationHistory* h = rig.model->rings.histories(0);
    // latest is an index into the entries, not a value, hence the second lookup.
    const auto latest = [&](int32_t s) { return h[s].entries[size_t(h[s].latest)].value; };
    EXPECT_FLOAT_EQ(latest(SourceNumber::modWheel), 0.7f);
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(latest(SourceNumber::firstLearnable + k), 0.1f * float(k + 1)) << k;
}

TEST(QuentaDsp, PitchTrackingOnlyWhileASlotUsesIt)
{
    QuentaRig rig;
    // No slot names pitch yet, so tracking must be off after this block.
    rig.block(noise);
    EXPECT_FALSE(rig.dsp->pitchSource().routed);
    route(*rig.model, 3, ownSource(SourceNumber::pitch), {RouteOwner::instance, uint16_t(laneIndex(0, LaneParameter::gain))},
          0.1f);
    rig.block(noise);
    EXPECT_TRUE(rig.dsp->pitchSource().routed);
    // Writes over the same slot 3, which removes the one use of pitch; the next block has to
    // switch tracking off again.
    route(*rig.model, 3, ownSource(SourceNumber::firstLfo), {RouteOwner::instance, uint16_t(laneIndex(0, LaneParameter::gain))},
          0.1f);
    rig.block(noise);
    EXPECT_FALSE(rig.dsp->pitchSource().routed);
}

TEST(QuentaDsp, NotesDriveTheNoteValueAndTheEnvelopes)
{
    QuentaRig rig;
    rig.block(noise, 60.0f);
    const ModulationHistory& note = rig.model->rings.histories(0)[SourceNumber::note];
    // The history holds the note's value around 0 and the output the same value moved to the range
    // from 0 to 1: (1 - 0.075) / 2 = 0.4625.
    EXPECT_NEAR(note.entries[size_t(note.latest)].value, -0.075f, 1e-6f);
    EXPECT_NEAR(fromRawData<float>(rig.model->midi.outputs[0].raw), 0.4625f, 1e-6f);

    // ADSR on notes: held at sustain until the last held note is released.
    rig.setInt(QuentaIndex::firstEnvelope + EnvelopeParameter::mode, modular::EnvelopeModulationSourceConstants::adsr);
    rig.setFloat(QuentaIndex::firstEnvelope + EnvelopeParameter::attack, 0.001f);
    rig.setFloat(QuentaIndex::firstEnvelope + EnvelopeParameter::sustain, 1.0f);
    // Two notes are held. Releasing 60 leaves 64 held, so the envelope stays at sustain, and a
    // release of 61, which was not struck, must not be taken for the last one. Only when 64 goes
    // does the level fall.
    rig.dsp->noteOn(60, nullptr, 0.9f);
    rig.dsp->noteOn(64, nullptr, 0.9f);
    rig.run(8);
    EXPECT_NEAR(rig.dsp->envelope(0).getOutput(), 1.0f, 1e-3f);
    rig.dsp->noteOff(60, nullptr, 0.0f);
    rig.dsp->noteOff(61, nullptr, 0.0f); // never held: nothing happens
    rig.run(8);
    EXPECT_NEAR(rig.dsp->envelope(0).getOutput(), 1.0f, 1e-3f);
    rig.dsp->noteOff(64, nullptr, 0.0f);
    rig.run(8);
    // The limit is loose on purpose of the check: it asks whether the release has begun, not how
    // far it has come after 8 blocks.
    EXPECT_LT(rig.dsp->envelope(0).getOutput(), 0.99f);
}

// Behind the proxy: the outer host's modulation of proxy macro 3 drives macro 3.
TEST(QuentaDsp, ProxyMacroDrivesTheOwnMacro)
{
    HostContext context;
    context.processorCount = 1;
    PluginInstance proxy;
    auto proxyModel = std::make_shared<hostproxy::HostProxyDspModel>(context);
    proxyModel->setExternallyModulated(hostproxy::HostProxyIndex::firstMacro + 2);
    proxy.dspModel = proxyModel;
    QuentaRig rig(&proxy);
    // The outer host's values are indexed by the proxy's own parameter positions, so the array
    // spans all of them and one entry is filled.
    std::vector<float> outer(size_t(hostproxy::HostProxyIndex::count), 0.0f);
    outer[size_t(hostproxy::HostProxyIndex::firstMacro + 2)] = 0.4f;
    rig.hostData1 = outer.data();
    rig.block(noise);
    // Index 2 is macro 3, the marked one. Index 1 was not marked and must stay unlinked, which
    // rules out linking all macros at once.
    EXPECT_TRUE(rig.dsp->controlPass().isLinked(2));
    EXPECT_FALSE(rig.dsp->controlPass().isLinked(1));
    EXPECT_NEAR(fromRawData<float>(rig.model->macros[2].value.raw), 0.4f, 1e-6f);
    // The link is passed on: the model lists its own macro's position, not the proxy's, among its
    // externally modulated parameters.
    EXPECT_NE(std::find(rig.model->externallyModulated.begin(), rig.model->externallyModulated.end(),
                        QuentaIndex::firstMacro + 2),
              rig.model->externallyModulated.end());
}

TEST(QuentaDsp, ProcessingAllocatesNothing)
{
    HostContext context;
    context.processorCount = 1;
    PluginInstance proxy;
    auto proxyModel = std::make_shared<hostproxy::HostProxyDspModel>(context);
    proxyModel->setExternallyModulated(hostproxy::HostProxyIndex::firstMacro + 1);
    proxy.dspModel = proxyModel;
    QuentaRig rig(&proxy);
    LatencyModule& module = rig.add(1, 64);
    rig.add(3, 10);
    route(*rig.model, 0, ownSource(SourceNumber::firstLfo), {RouteOwner::instance, uint16_t(laneIndex(2, LaneParameter::gain))},
          0.3f);
    std::vector<float> outer(size_t(hostproxy::HostProxyIndex::count), 0.2f);
    rig.hostData1 = outer.data();
    // Four blocks run before counting starts, so buffers that grow on first use have done so.
    rig.run(4);
    // Built ahead of the counter because make_shared allocates; the loop then only moves the
    // module into a list.
    auto extra = std::make_shared<LatencyModule>(32, 1.0f, uint16_t(900));

    test::AllocationCounter counter;
    // The changes fall at different intervals so that they meet in varying combinations.
    // Everything in the loop is counted, including the note calls, parameter writes and list
    // edits, so these must not allocate either.
    for (int b = 0; b < 48; ++b) {
        if (b % 5 == 0) {
            rig.dsp->noteOn(60 + b, nullptr, 0.8f);
            rig.setFloat(laneIndex(0, LaneParameter::gain), 0.5f + 0.01f * float(b));
            rig.model->routingChanged = true;
        }
        // The note released is seldom one that was struck: b = 30 releases 85, struck at b = 25,
        // while b = 6 asks for 61, which was not. Both paths are thereby exercised.
        if (b % 6 == 0)
            rig.dsp->noteOff(60 + b - 5, nullptr, 0.0f);
        // The module's latency climbs from 64 to 64 + 42 = 106 while switches, mutes and lane 4
        // change with it, so routes and delays are worked out again under load.
        if (b % 7 == 0) {
            module.setLatency(64 + b);
            ++rig.model->structureRevision;
            rig.setInt(laneIndex(3, LaneParameter::enabled), b % 2);
            rig.setSwitches({b % 3 == 0, b % 2 == 0, b % 4 == 0});
            rig.setInt(laneIndex(b % 4, LaneParameter::mute), b % 3 == 0);
        }
        if (b == 20) {
            rig.model->getTipletList(3).append(extra);
            ++rig.model->structureRevision;
        }
        if (b == 30) {
            // Takes out the 10-sample module that lane 4 started with; the one appended at b = 20
            // moves to the front and stays.
            rig.model->getTipletList(3).removeAt(0);
            ++rig.model->structureRevision;
        }
        if (b == 36) {
            // The proxy's routing changes: the linked macros are worked out anew.
            proxyModel->setExternallyModulated(hostproxy::HostProxyIndex::firstMacro + 5);
        }
        rig.block(noise, b % 3 == 0 ? 60.0f : -1.0f);
        // A silent block after each block of noise makes the loop cover both kinds of input, 96
        // blocks in all.
        rig.block(silence);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

} // namespace
