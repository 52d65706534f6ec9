/*
 * Drives a processor in 64-frame blocks and checks its sound, reported latency, sleeping,
 * modulation routing and freedom from allocation. A rig owns a fresh model and processor per
 * scenario, feeds repeatable noise and keeps what comes out. The wanted signal is computed apart
 * from the processor, by shifting the same noise or by sending it through a separate band
 * splitter, and the two are compared frame by frame. Parameters, module lists, the structure
 * revision and the routing flag are changed on the model between blocks, and the next block has to
 * pick them up.
 */
#include "products/gondra/GondraDsp.h"

#include "engine/core/model/GlobalsDspModel.h"
#include "engine/registry/PluginInstance.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/modular/BandSplitter.h"
#include "support/AllocationCounter.h"
#include "tests/products/LatencyModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

using namespace corvid;
using namespace corvid::gondra;
using test::LatencyModule;

namespace {

constexpr float kGondraRate = 48000.0f;
constexpr float kGondraSplits[] = {169.0f, 488.0f, 1400.0f, 4040.0f};

// The sample depends on the index alone, so a reference can regenerate frame n - delay without
// sharing state with the rig. Unsigned arithmetic wraps by definition, and the low 16 bits scale
// to the range from -0.5 up to but not including 0.5.
float gondraNoise(int n)
{
    uint32_t x = uint32_t(n) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return float(x & 0xffffu) / 65536.0f - 0.5f;
}

// One processor on its own model, fed block by block; right = −0.5 · left.
struct GondraRig
{
    // The model gets its sample rate before the processor is built on it, and prepare comes before
    // the first block. A null proxy means the processor runs directly in a host.
    explicit GondraRig(const PluginInstance* proxy = nullptr)
    {
        HostContext context;
        context.processorCount = 1;
        model = std::make_unique<GondraDspModel>(context);
        model->setSampleRate(kGondraRate);
        dsp = std::make_unique<GondraDsp>(*model, proxy, 0);
        dsp->prepare(kGondraRate);
        // 7.0 lies far outside the noise range, so a pair that still holds it was certainly not
        // written by the processor.
        for (auto& pair : auxStorage)
            for (auto& channel : pair)
                channel.fill(7.0f);
        for (int b = 0; b < 5; ++b)
            aux[b] = StereoBuffer(auxStorage[b][0].data(), auxStorage[b][1].data());
        // Room for every test's blocks: recording them never allocates.
        outLeft.reserve(1 << 14);
        // 16384 frames are 256 blocks; the longest scenario here feeds 84, so push_back stays
        // within the reserved capacity while allocations are being counted.
        outRight.reserve(1 << 14);
        for (auto& channel : auxLeft)
            channel.reserve(1 << 14);
    }

    void setFloat(int32_t index, float v) { model->setParameterValue(index, toRawData(v)); }
    void setInt(int32_t index, int32_t v) { model->setParameterValue(index, toRawData(v)); }
    // Writes all five band switches, so lanes missing from the list are turned off rather than
    // left at their default; an empty list disables every band.
    void enableOnly(std::initializer_list<int> bands)
    {
        for (int k = 0; k < 5; ++k)
            setInt(laneIndex(k, LaneParameter::enabled), std::find(bands.begin(), bands.end(), k) != bands.end());
    }
    // The list keeps the module alive, which is why handing out a plain reference works as long as
    // the module stays in that list. Ids count up from 100, so two modules of one rig never share
    // an id.
    LatencyModule& add(int lane, int32_t latency, float gain = 1.0f)
    {
        auto module = std::make_shared<LatencyModule>(latency, gain, uint16_t(100 + nextId++));
        model->getTipletList(lane).append(module);
        ++model->structureRevision; // as the synchroniser counts an insertion
        return *module;
    }

    // One block of `signal` (silent when it gives 0 everywhere); outputs kept.
    template <typename Signal> void block(Signal signal, float note = -1.0f)
    {
        // The right channel is a scaled copy of the left, so one noise function describes both
        // channels and a mono sum is exactly half the left.
        for (int i = 0; i < 64; ++i) {
            left[i] = signal(position + i);
            right[i] = -0.5f * left[i];
        }
        ProcessContext context;
        context.main = StereoBuffer(left, right);
        // The silence flag has to be taken after the buffers are filled, because it describes this
        // block's input and not the last output left in them.
        context.main.silent = context.main.checkSilence(64);
        context.frames = 64;
        context.publishOutputs = true;
        context.pitch = note;
        // With a count of zero the pointer is null as well, so a scenario without side-chain or
        // auxiliary buses offers the processor no buffer at all.
        context.sidechain = sidechainCount > 0 ? sidechain.data() : nullptr;
        context.sidechainCount = sidechainCount;
        context.auxOutputs = auxCount > 0 ? aux : nullptr;
        context.auxOutputCount = auxCount;
        context.hostData1 = hostData1;
        // Clears just the connected pairs, so a zero afterwards means nothing was added in this
        // block, while unconnected pairs keep their sentinel.
        for (int b = 0; b < auxCount; ++b)
            for (int c = 0; c < 2; ++c)
                std::fill(auxStorage[b][c].begin(), auxStorage[b][c].end(), 0.0f);
        dsp->run(context);
        // Processing is in place: after run, left and right hold the output and no longer the
        // input.
        for (int i = 0; i < 64; ++i) {
            outLeft.push_back(left[i]);
            outRight.push_back(right[i]);
            for (int b = 0; b < 5; ++b)
                auxLeft[b].push_back(auxStorage[b][0][i]);
        }
        // Moving on by a block keeps the noise continuous, so frame n of the recording belongs to
        // gondraNoise(n) however the blocks were requested.
        position += 64;
    }
    void run(int blocks) { run(blocks, gondraNoise); }
    template <typename Signal> void run(int blocks, Signal signal)
    {
        for (int b = 0; b < blocks; ++b)
            block(signal);
    }

    // Declared before the processor, and so destroyed after it; the processor works on this model
    // in every block and must not outlive it.
    std::unique_ptr<GondraDspModel> model;
    std::unique_ptr<GondraDsp> dsp;
    float left[64] = {}, right[64] = {};
    std::vector<float> outLeft, outRight;
    std::array<std::array<std::array<float, 64>, 2>, 5> auxStorage{};
    StereoBuffer aux[5];
    std::array<std::vector<float>, 5> auxLeft;
    int auxCount = 0;
    // Buses beyond sidechainCount are not announced to the processor, even if a buffer has been
    // stored in their slot.
    std::array<StereoBuffer, 2> sidechain{};
    int sidechainCount = 0;
    const float* hostData1 = nullptr;
    int position = 0;
    int nextId = 0;
};

// The left channel of gondraNoise through an independent splitter: the sum of the chosen
// bands of `count` bands (frequencies in order), delayed by `delay`.
std::vector<float> splitReference(int frames, int count, std::vector<float> frequencies, std::vector<int> bands,
                                  int delay = 0)
{
    // A splitter of its own, started from a cleared state like the rig's processor, so both
    // filters see the same history from frame 0.
    modular::BandSplitter splitter;
    splitter.setSampleRate(kGondraRate);
    splitter.reset();
    splitter.bandCount = count;
    for (size_t j = 0; j < frequencies.size(); ++j)
        splitter.crossoverFrequencies[j] = frequencies[j];
    // The extra `delay` frames take the tail of the shifted signal, so the sum below needs no
    // bounds check; the tail is cut off at the end.
    std::vector<float> out(size_t(frames + delay), 0.0f);
    float in[64], r[64], bl[5][64], br[5][64];
    // Five buffers are passed whatever the band count is; with count 2 the caller must name bands
    // 0 and 1 only, as the others are not filled by this setup.
    float* ol[5] = {bl[0], bl[1], bl[2], bl[3], bl[4]};
    float* orr[5] = {br[0], br[1], br[2], br[3], br[4]};
    // Works in whole blocks, so `frames` must be a multiple of 64; otherwise the last block would
    // write past the output.
    for (int at = 0; at < frames; at += 64) {
        for (int i = 0; i < 64; ++i) {
            in[i] = gondraNoise(at + i);
            r[i] = -0.5f * in[i];
        }
        splitter.process(in, r, ol, orr, 64);
        for (int i = 0; i < 64; ++i)
            for (int b : bands)
                out[size_t(at + i + delay)] += bl[b][i];
    }
    out.resize(size_t(frames));
    return out;
}

std::vector<float> delayedInput(int frames, int delay)
{
    // The first `delay` frames stay zero, as a delay line that starts empty would give; delay 0
    // returns the noise itself.
    std::vector<float> out(size_t(frames), 0.0f);
    for (int i = delay; i < frames; ++i)
        out[size_t(i)] = gondraNoise(i - delay);
    return out;
}

void expectClose(const std::vector<float>& got, const std::vector<float>& want, float tolerance, int from = 0)
{
    // The assertion leaves this helper alone and not the calling test, but it must come first
    // because the loop indexes both vectors with one size.
    ASSERT_EQ(got.size(), want.size());
    // Only the largest deviation is reported, with its frame, instead of one failure per sample. A
    // tolerance of 0 demands equal samples, and `from` skips a stretch where gains are still
    // fading.
    float worst = 0.0f;
    int at = -1;
    for (size_t i = size_t(from); i < got.size(); ++i)
        if (std::fabs(got[i] - want[i]) > worst) {
            worst = std::fabs(got[i] - want[i]);
            at = int(i);
        }
    EXPECT_LE(worst, tolerance) << "at frame " << at;
}

// 48 blocks are 3072 frames, well beyond the longest delay whose audio is compared (1000), so real
// signal is checked after the leading zeros.
constexpr int kBlocks = 48;
constexpr int kFrames = kBlocks * 64;
const std::vector<float> kAllSplits(std::begin(kGondraSplits), std::end(kGondraSplits));

TEST(GondraDsp, BandLayoutsAndTheirMix)
{
    struct Case
    {
        const char* name;
        std::vector<int> enabled;
        std::vector<int> muted;
        float post;
        std::vector<float> want;
    };
    // A disabled band gives its range to the enabled band above it or, at the top, to the highest
    // enabled one. With lanes 0 and 2 enabled just one crossover remains, at lane 0's 169 Hz;
    // muting lane 2 leaves reference band 0, muting lane 0 leaves band 1. With a single band there
    // is no crossover, so the input has to come back unfiltered.
    const Case cases[] = {
        {"five bands: the all-pass sum", {0, 1, 2, 3, 4}, {}, 1.0f, splitReference(kFrames, 5, kAllSplits, {0, 1, 2, 3, 4})},
        {"five bands through the bypass sum", {0, 1, 2, 3, 4}, {}, 0.0f, splitReference(kFrames, 5, kAllSplits, {0, 1, 2, 3, 4})},
        {"no band: Pre FX then Post FX", {}, {}, 1.0f, delayedInput(kFrames, 0)},
        {"bands 1 and 3: one crossover at Split 1", {0, 2}, {2}, 1.0f, splitReference(kFrames, 2, {169.0f}, {0})},
        {"band 3 carries everything above it", {0, 2}, {0}, 1.0f, splitReference(kFrames, 2, {169.0f}, {1})},
        {"one band: unfiltered", {3}, {}, 1.0f, delayedInput(kFrames, 0)},
        {"five bands, band 2 muted", {0, 1, 2, 3, 4}, {1}, 1.0f, splitReference(kFrames, 5, kAllSplits, {0, 2, 3, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GondraRig rig;
        // Starts from no bands, so each case is decided by its own list and not by the model's
        // defaults.
        rig.enableOnly({});
        for (int k : c.enabled)
            rig.setInt(laneIndex(k, LaneParameter::enabled), 1);
        for (int k : c.muted)
            rig.setInt(laneIndex(k, LaneParameter::mute), 1);
        // No lane holds a module here, so a `post` of 0 and one of 1 must lead to the same sum.
        for (int k = 0; k < 5; ++k)
            rig.setFloat(laneIndex(k, LaneParameter::post), c.post);
        rig.run(kBlocks);
        // A muted lane's gain fades out across the first block.
        expectClose(rig.outLeft, c.want, 1e-5f, c.muted.empty() ? 0 : 64);
        EXPECT_EQ(rig.dsp->getLatency(), 0);
    }
}

TEST(GondraDsp, OutputModesAndAuxiliaryPairs)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        int pairs;
        bool mainSilent;
    };
    const Case cases[] = {
        {"Main: no pair written", GondraConstants::main, 5, false},
        {"Main + Aux: every pair", GondraConstants::mainAndAux, 5, false},
        {"Main + Aux, two pairs connected", GondraConstants::mainAndAux, 2, false},
        {"Aux Only: main silent", GondraConstants::auxOnly, 5, true},
    };
    // The yardstick for main: it has the same Post FX latency but leaves the output mode and
    // auxiliary pairs untouched. Adding auxiliary outputs must not change a single main sample.
    GondraRig plain;
    plain.add(kPostLane, 100);
    plain.run(kBlocks);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GondraRig rig;
        rig.add(kPostLane, 100); // the aux pairs are aligned to Post FX
        rig.setInt(GondraIndex::outputMode, c.mode);
        rig.auxCount = c.pairs;
        rig.run(kBlocks);
        if (c.mainSilent)
            EXPECT_TRUE(std::all_of(rig.outLeft.begin(), rig.outLeft.end(), [](float x) { return x == 0.0f; }));
        else
            expectClose(rig.outLeft, plain.outLeft, 0.0f);
        for (int b = 0; b < 5; ++b) {
            if (b >= c.pairs) {
                // Never connected: the sentinel the rig wrote stays.
                EXPECT_EQ(rig.auxStorage[size_t(b)][0][0], 7.0f) << b;
                continue;
            }
            // In Main mode the connected pairs must still show the zeros written before the block.
            // In the other modes pair b carries band b alone, held back by Post FX's 100 frames
            // although it does not pass through that lane.
            if (c.mode == GondraConstants::main)
                expectClose(rig.auxLeft[size_t(b)], std::vector<float>(kFrames, 0.0f), 0.0f);
            else
                expectClose(rig.auxLeft[size_t(b)], splitReference(kFrames, 5, kAllSplits, {b}, 100), 1e-5f);
        }
    }
}

TEST(GondraDsp, SoloOfPreFxAndOfABand)
{
    {
        SCOPED_TRACE("Pre FX solo: its output, delayed by bands and post");
        // The soloed lane has no module, so its output equals the input. It must still arrive 300
        // + 100 = 400 frames late, or toggling solo would shift the sound in time; no crossover
        // lies on this path, hence the zero tolerance.
        GondraRig rig;
        rig.add(1, 300);
        rig.add(kPostLane, 100);
        rig.setInt(laneIndex(kPreLane, LaneParameter::solo), 1);
        rig.run(kBlocks);
        expectClose(rig.outLeft, delayedInput(kFrames, 400), 0.0f);
        EXPECT_EQ(rig.dsp->getLatency(), 400);
    }
    {
        SCOPED_TRACE("band 2 solo: the other bands fade within a block");
        GondraRig rig;
        rig.setInt(laneIndex(1, LaneParameter::solo), 1);
        rig.run(kBlocks);
        expectClose(rig.outLeft, splitReference(kFrames, 5, kAllSplits, {1}), 1e-5f, 64);
    }
}

TEST(GondraDsp, LatencyOfTheBandsIsCompensatedAndReported)
{
    GondraRig rig;
    // Lane 2 alone is late by 1000 frames. The other four must be held back equally, or the bands
    // would no longer add up to the delayed all-pass sum.
    LatencyModule& module = rig.add(2, 1000);
    rig.run(kBlocks);
    EXPECT_EQ(rig.dsp->getLatency(), 1000);
    // The model publishes the latency in seconds: 1000 frames at 48000 Hz are about 0.02083.
    EXPECT_NEAR(fromRawData<float>(rig.model->dspLatency.raw), 1000.0f / kGondraRate, 1e-7f);
    expectClose(rig.outLeft, splitReference(kFrames, 5, kAllSplits, {0, 1, 2, 3, 4}, 1000), 1e-5f);

    // The module's latency moves without any list change: the synchroniser counts the mark.
    module.setLatency(500);
    ++rig.model->structureRevision;
    rig.run(1);
    EXPECT_EQ(rig.dsp->getLatency(), 500);
    EXPECT_NEAR(fromRawData<float>(rig.model->dspLatency.raw), 500.0f / kGondraRate, 1e-7f);

    // Clear state always works it out anew.
    module.setLatency(700);
    // No revision is counted before this call, so the new 700 can only come from reset itself.
    rig.dsp->reset();
    EXPECT_EQ(rig.dsp->getLatency(), 700);
}

TEST(GondraDsp, ChainsBeyondTheDelayLimitAreCompensatedUpToIt)
{
    struct Case
    {
        const char* name;
        int32_t pre, band, post;
        int32_t want;
    };
    // The reported figure is pre + longest band + post, capped at 10112 frames. 3000 three times
    // gives 9000; 6000 + 6000 = 12000 and 5000 + 8000 = 13000 both end at the cap.
    const Case cases[] = {
        {"within the limit", 3000, 3000, 3000, 9000},
        {"pre and a band past it", 6000, 6000, 0, 10112},
        {"post past it", 0, 5000, 8000, 10112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GondraRig rig;
        rig.add(kPreLane, c.pre);
        rig.add(0, c.band);
        rig.add(kPostLane, c.post);
        rig.run(2);
        EXPECT_EQ(rig.dsp->getLatency(), c.want);
    }
}

TEST(GondraDsp, SleepsOnSilenceAndWakesOnSound)
{
    const auto silence = [](int) { return 0.0f; };
    {
        GondraRig rig;
        // One silent block is enough to fall asleep, and the first block with sound must wake the
        // processor within that same block.
        rig.block(silence);
        EXPECT_TRUE(rig.dsp->isSleeping());
        rig.block(silence);
        EXPECT_TRUE(rig.dsp->isSleeping());
        rig.block(gondraNoise);
        EXPECT_FALSE(rig.dsp->isSleeping());
    }
    {
        GondraRig rig;
        // With Pre FX switched off the processor has to stay awake, even though the input is as
        // silent as above.
        rig.setInt(laneIndex(kPreLane, LaneParameter::enabled), 0);
        for (int b = 0; b < 4; ++b) {
            rig.block(silence);
            EXPECT_FALSE(rig.dsp->isSleeping()) << b;
        }
    }
}

// With no module in any lane only the sources' selections decide which inputs are filled:
// an envelope that follows Main or a band hears it.
TEST(GondraDsp, ASourceHearsTheInputItFollowsWithNoModuleAnywhere)
{
    // Covers inputs 1 to 6, one rig each, so an envelope level cannot carry over from the previous
    // input.
    for (int32_t input = 1; input < 7; ++input) {
        SCOPED_TRACE(input);
        GondraRig rig;
        rig.enableOnly({0, 1, 2, 3, 4});
        rig.model->envelopes[0].selection.setPending(input);
        rig.run(4);
        EXPECT_GT(rig.dsp->envelope(0).level, 0.001f);
    }
}

// The external bus: the first side-chain bus, or behind the proxy the bus its selection
// names; a bus that is not there is silence.
TEST(GondraDsp, ExternalInputOnlyFromABusThatIsThere)
{
    const auto silence = [](int) { return 0.0f; };
    // `selection` matters only for the proxy cases; -1 stands for nothing chosen, and an index at
    // or above `buses` names a bus that is absent.
    struct Case
    {
        const char* name;
        bool proxy;
        int32_t selection;
        int buses;
        bool asleep;
    };
    const Case cases[] = {
        {"first bus, loud", false, 0, 1, false},
        {"no bus", false, 0, 0, true},
        {"proxy, nothing selected", true, -1, 1, true},
        {"proxy, bus 0", true, 0, 1, false},
        {"proxy, a bus past those present", true, 3, 1, true},
    };
    float loud[64];
    for (int i = 0; i < 64; ++i)
        loud[i] = gondraNoise(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostContext context;
        context.processorCount = 1;
        PluginInstance proxy;
        // The choice is made pending and then taken over by updateSidechainSelection, both before
        // the rig runs its first block.
        auto proxyModel = std::make_shared<hostproxy::HostProxyDspModel>(context);
        proxyModel->externalInput.setPending(c.selection);
        proxyModel->updateSidechainSelection();
        proxy.dspModel = proxyModel;
        GondraRig rig(c.proxy ? &proxy : nullptr);
        // Stored even when the case has no bus; the count of 0 is what hides it. The buffer points
        // into `loud`, which outlives the rig.
        rig.sidechain[0] = StereoBuffer(loud, loud);
        rig.sidechainCount = c.buses;
        // Main stays silent, so a loud external bus is the one thing that can keep the processor
        // awake.
        rig.block(silence);
        rig.block(silence);
        EXPECT_EQ(rig.dsp->isSleeping(), c.asleep);
    }
}

TEST(GondraDsp, NoteSourceFollowsTheContextsNote)
{
    GondraRig rig;
    struct Case
    {
        float note;
        float want;
    };
    // The value is (note - 69) / 120: 81 gives 12 / 120 = 0.1 and 57 gives -0.1. A note of -1
    // means none is held, and the source then keeps its last value.
    const Case cases[] = {{69.0f, 0.0f}, {81.0f, 0.1f}, {-1.0f, 0.1f}, {57.0f, -0.1f}, {-1.0f, -0.1f}};
    for (const Case& c : cases) {
        rig.block(gondraNoise, c.note);
        const ModulationHistory& h = rig.model->rings.histories(0)[SourceNumber::note];
        EXPECT_NEAR(h.entries[size_t(h.latest)].value, c.want, 1e-6f) << c.note;
        // The published output maps the signed value to 0..1, so 0.1 appears as 0.55 and -0.1 as
        // 0.45.
        EXPECT_NEAR(fromRawData<float>(rig.model->midi.outputs[0].raw), c.want * 0.5f + 0.5f, 1e-6f);
    }
}

TEST(GondraDsp, SpectrumTakesTwoThousandFortyEightSamplesOfThePreFxOutput)
{
    GondraRig rig;
    rig.model->spectrum = std::make_shared<SpectrumBlock>();
    rig.add(kPreLane, 0, 0.5f); // Pre FX halves the input
    // 31 blocks are 1984 frames, 64 short of a full spectrum; the 32nd block completes the 2048.
    rig.run(31);
    EXPECT_FALSE(rig.model->spectrum->isReady());
    rig.run(1);
    ASSERT_TRUE(rig.model->spectrum->isReady());
    // The lane's dry/processed mix settles across its first block.
    for (int i = 64; i < 2048; i += 97)
        EXPECT_FLOAT_EQ(rig.model->spectrum->data[size_t(i)], 0.5f * (gondraNoise(i) - 0.5f * gondraNoise(i))) << i;
    // A block that is ready and has not been collected must stay frozen, so 40 more blocks of
    // sound may not change a sample of it.
    const auto before = rig.model->spectrum->data;
    rig.run(40);
    EXPECT_TRUE(rig.model->spectrum->isReady());
    EXPECT_EQ(rig.model->spectrum->data, before);
}

// Behind the proxy: the outer host's modulation of proxy macro 2 drives macro 2, and a route
// from macro 2 to a module parameter takes that value in the same block.
TEST(GondraDsp, ProxyMacrosDriveTheOwnMacros)
{
    HostContext context;
    context.processorCount = 1;
    PluginInstance proxy;
    auto proxyModel = std::make_shared<hostproxy::HostProxyDspModel>(context);
    // Marks the macro as driven from outside before the rig exists. Macro numbers here count from
    // 0, so firstMacro + 1 is macro 2.
    proxyModel->setExternallyModulated(hostproxy::HostProxyIndex::firstMacro + 1);
    proxy.dspModel = proxyModel;
    GondraRig rig(&proxy);
    auto module = std::make_shared<test::FakeTiplet>(55);
    rig.model->getTipletList(0).append(module);
    GlobalsDspModel& g = rig.model->globals;
    g.slots[0].source.raw = toRawData(ModulationSourceId{RouteOwner::instance, uint16_t(SourceNumber::firstMacro + 1)});
    // The target pairs the module's id 55 with its parameter 3; the module's offset is read back
    // at that same parameter below.
    g.slots[0].target.raw = toRawData(ModulationTargetId{55, 3});
    rig.model->setParameterValue(g.slots[0].amount.index, toRawData(0.5f));
    // Slots were edited behind the processor's back, so the flag asks it to rebuild its routing in
    // the next block.
    rig.model->routingChanged = true;

    std::vector<float> outer(size_t(hostproxy::HostProxyIndex::count), 0.0f);
    outer[size_t(hostproxy::HostProxyIndex::firstMacro + 1)] = 0.25f;
    rig.hostData1 = outer.data();
    rig.block(gondraNoise);
    EXPECT_TRUE(rig.dsp->controlPass().isLinked(1));
    EXPECT_FALSE(rig.dsp->controlPass().isLinked(0));
    EXPECT_NEAR(fromRawData<float>(rig.model->macros[1].value.raw), 0.25f, 1e-6f);
    // Macro value times slot amount: 0.25 x 0.5 = 0.125. After the outer value moves to 0.75 the
    // offset must be 0.375 one block later, since hostData1 still points into the same vector.
    EXPECT_NEAR(module->currentOffset(3), 0.5f * 0.25f, 1e-6f);

    outer[size_t(hostproxy::HostProxyIndex::firstMacro + 1)] = 0.75f;
    rig.block(gondraNoise);
    EXPECT_NEAR(module->currentOffset(3), 0.5f * 0.75f, 1e-6f);
}

// A hundred slots to distinct targets and eight proxy-linked macros: 108 groups, the macros'
// first, every one applied.
TEST(GondraDsp, GroupListHoldsEveryRoutingGroup)
{
    HostContext context;
    context.processorCount = 1;
    PluginInstance proxy;
    auto proxyModel = std::make_shared<hostproxy::HostProxyDspModel>(context);
    for (int k = 0; k < 8; ++k)
        proxyModel->setExternallyModulated(hostproxy::HostProxyIndex::firstMacro + k);
    proxy.dspModel = proxyModel;
    GondraRig rig(&proxy);
    GlobalsDspModel& g = rig.model->globals;
    for (int s = 0; s < 100; ++s) {
        // LFO 1 onto the slots' own Amounts: a hundred distinct targets.
        g.slots[size_t(s)].source.raw = toRawData(ModulationSourceId{RouteOwner::instance, uint16_t(SourceNumber::firstLfo)});
        // Slot s aims at the Amount of slot s + 1, and slot 99 wraps to slot 0, so no target
        // occurs twice. Amount is the third entry of a slot's triple: slot 0 aims at offset 3 x 1
        // + 2 = 5.
        g.slots[size_t(s)].target.raw = toRawData(ModulationTargetId{RouteOwner::instance, uint16_t(GondraIndex::firstSlotTriple + 3 * ((s + 1) % 100) + 2)});
        rig.model->setParameterValue(g.slots[size_t(s)].amount.index, toRawData(0.1f));
    }
    rig.model->routingChanged = true;
    std::vector<float> outer(size_t(hostproxy::HostProxyIndex::count), 0.0f);
    for (int k = 0; k < 8; ++k)
        outer[size_t(hostproxy::HostProxyIndex::firstMacro + k)] = 0.1f * float(k + 1);
    rig.hostData1 = outer.data();
    rig.block(gondraNoise);
    // Groups are formed per target, so 100 distinct slot targets and 8 linked macros give 108. The
    // macro values checked below show that the last of them is reached too.
    EXPECT_EQ(rig.dsp->controlPass().groupCount(), 108);
    EXPECT_EQ(rig.dsp->controlPass().macroGroupCount(), 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(fromRawData<float>(rig.model->macros[size_t(k)].value.raw), 0.1f * float(k + 1), 1e-6f) << k;
}

TEST(GondraDsp, ProcessingAllocatesNothing)
{
    HostContext context;
    context.processorCount = 1;
    PluginInstance proxy;
    auto proxyModel = std::make_shared<hostproxy::HostProxyDspModel>(context);
    proxyModel->setExternallyModulated(hostproxy::HostProxyIndex::firstMacro + 2);
    proxy.dspModel = proxyModel;
    GondraRig rig(&proxy);
    rig.model->spectrum = std::make_shared<SpectrumBlock>();
    rig.auxCount = 5;
    rig.setInt(GondraIndex::outputMode, GondraConstants::mainAndAux);
    LatencyModule& module = rig.add(1, 64);
    rig.add(kPostLane, 10);
    GlobalsDspModel& g = rig.model->globals;
    g.slots[0].source.raw = toRawData(ModulationSourceId{RouteOwner::instance, uint16_t(SourceNumber::firstLfo)});
    g.slots[0].target.raw = toRawData(ModulationTargetId{RouteOwner::instance, uint16_t(laneIndex(2, LaneParameter::gain))});
    rig.model->setParameterValue(g.slots[0].amount.index, toRawData(0.3f));
    rig.model->routingChanged = true;
    std::vector<float> outer(size_t(hostproxy::HostProxyIndex::count), 0.2f);
    rig.hostData1 = outer.data();
    // Warm-up: one-time work of the first blocks happens before counting starts.
    rig.run(4);
    // Created ahead of the counter, and held here for the whole test, so taking it out of the list
    // later does not free it inside the counted stretch.
    auto extra = std::make_shared<LatencyModule>(32, 1.0f, uint16_t(900));

    test::AllocationCounter counter;
    for (int b = 0; b < 40; ++b) {
        if (b % 5 == 0) {
            rig.dsp->noteOn(60 + b, nullptr, 0.8f);
            rig.setFloat(laneIndex(0, LaneParameter::gain), 0.5f + 0.01f * float(b));
            rig.model->routingChanged = true; // a routing rebuild
        }
        // Fires at b = 0, 7, 14 up to 35, so the latency climbs from 64 to 99 while band 4 is
        // switched off and on in turn.
        if (b % 7 == 0) {
            module.setLatency(64 + b);
            ++rig.model->structureRevision; // a latency change
            rig.setInt(laneIndex(3, LaneParameter::enabled), b % 2);
        }
        if (b == 20) {
            rig.model->getTipletList(3).append(extra); // a list change
            ++rig.model->structureRevision;
        }
        if (b == 30) {
            rig.model->getTipletList(3).removeAt(0);
            ++rig.model->structureRevision;
        }
        rig.block(gondraNoise, b % 3 == 0 ? 60.0f : -1.0f);
        // Each noisy block is followed by a silent one, so going quiet and starting up again are
        // counted as well.
        rig.block([](int) { return 0.0f; });
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

} // namespace
