// The multiband host through its built loaders, as a VST3 and a VST2 host drive it: what a scan
// finds, five empty bands summing to a flat response, each band on its own aux pair, a limiter
// in a band from a saved state (its latency told to the host, the other bands kept in step),
// host notes reaching the Note source, and non-finite input.
#include "host/LoadedEffects.h"
#include "host/GondraStates.h"
#include "host/ModuleStates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvid::test::gondrahost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

const char* const kProduct = "Gondra";
constexpr int kBands = 5;
using gondrastates::StateBuilder;

// The instance with every bus a host can connect: main and side-chain in, main and the five
// aux pairs out. Its buffers are made up front.
class Vst3Gondra : public LoadedVst3Effect
{
public:
    Vst3Gondra() : LoadedVst3Effect(kProduct) {}

    void startAll(double rate, int maxFrames)
    {
        ProcessSetup setup{kRealtime, kSample32, maxFrames, rate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
        SpeakerArrangement outs[1 + kBands];
        for (SpeakerArrangement& out : outs)
            out = SpeakerArr::kStereo;
        ASSERT_EQ(processor->setBusArrangements(ins, 2, outs, 1 + kBands), kResultTrue);
        component->activateBus(kAudio, kInput, 1, true);
        for (int32 b = 1; b <= kBands; ++b)
            component->activateBus(kAudio, kOutput, b, true);
        ASSERT_EQ(component->setActive(true), kResultOk);
        processor->setProcessing(true);
        in.assign(4, std::vector<float>(size_t(maxFrames)));
        out.assign(2 + 2 * kBands, std::vector<float>(size_t(maxFrames)));
    }
    // A rate change as a host makes it: off, set up again, on.
    void restartAt(double rate, int maxFrames)
    {
        processor->setProcessing(false);
        component->setActive(false);
        ProcessSetup setup{kRealtime, kSample32, maxFrames, rate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        processor->setProcessing(true);
    }

    void run(int frames, IParameterChanges* changes = nullptr)
    {
        AudioBusBuffers ib[2]{};
        AudioBusBuffers ob[1 + kBands]{};
        for (int b = 0; b < 2; ++b) {
            inPointers[2 * b] = in[size_t(2 * b)].data();
            inPointers[2 * b + 1] = in[size_t(2 * b + 1)].data();
            ib[b].numChannels = 2;
            ib[b].channelBuffers32 = inPointers + 2 * b;
        }
        for (int b = 0; b <= kBands; ++b) {
            outPointers[2 * b] = out[size_t(2 * b)].data();
            outPointers[2 * b + 1] = out[size_t(2 * b + 1)].data();
            ob[b].numChannels = 2;
            ob[b].channelBuffers32 = outPointers + 2 * b;
        }
        ProcessData d;
        d.processMode = kRealtime;
        d.symbolicSampleSize = kSample32;
        d.numSamples = frames;
        d.numInputs = 2;
        d.numOutputs = 1 + kBands;
        d.inputs = ib;
        d.outputs = ob;
        d.inputParameterChanges = changes;
        d.inputEvents = events;
        ASSERT_EQ(processor->process(d), kResultOk);
    }
    // Both main input channels get x(t), the side-chain silence.
    template <typename Signal>
    void play(int frames, int64_t& t, Signal x, IParameterChanges* changes = nullptr)
    {
        for (int i = 0; i < frames; ++i) {
            in[0][size_t(i)] = in[1][size_t(i)] = x(t + i);
            in[2][size_t(i)] = in[3][size_t(i)] = 0.0f;
        }
        t += frames;
        run(frames, changes);
    }
    bool load(const std::string& blob)
    {
        MemoryStream s;
        s.data = vst3StateOf(blob);
        return component->setState(&s) == kResultOk;
    }
    ParamID id(const std::string& title)
    {
        const ParamID found = parameterId(title);
        EXPECT_NE(found, kNoParamId) << title;
        return found;
    }

    // Main pair 0, aux pair b (1 to 5) after it.
    const std::vector<float>& left(int pair) const { return out[size_t(2 * pair)]; }
    const std::vector<float>& right(int pair) const { return out[size_t(2 * pair + 1)]; }

    std::vector<std::vector<float>> in, out;

private:
    float* inPointers[4] = {};
    float* outPointers[2 + 2 * kBands] = {};
};

// The impulse response, `frames` long, of what the instance does to its main input, after
// `settle` blocks of silence.
std::vector<float> impulseResponse(Vst3Gondra& p, int frames, int settle = 0)
{
    std::vector<float> response;
    int64_t t = 0;
    for (int b = 0; b < settle; ++b)
        p.play(512, t, [](int64_t) { return 0.0f; });
    const int64_t at = t;
    while (int(response.size()) < frames) {
        p.play(512, t, [at](int64_t i) { return i == at ? 1.0f : 0.0f; });
        response.insert(response.end(), p.left(0).begin(), p.left(0).begin() + 512);
    }
    response.resize(size_t(frames));
    return response;
}

// The gain of a response at `frequency`, in dB.
double gainAt(const std::vector<float>& response, double frequency, double rate)
{
    std::complex<double> sum;
    for (size_t n = 0; n < response.size(); ++n)
        sum += double(response[n]) * std::polar(1.0, -2.0 * std::numbers::pi * frequency * double(n) / rate);
    return 20.0 * std::log10(std::abs(sum));
}

double rms(const std::vector<float>& x, size_t frames)
{
    double sum = 0.0;
    for (size_t i = 0; i < frames; ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / double(frames));
}

double dB(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// ---------------------------------------------------------------------------- VST3

TEST(GondraVst3Host, ScansAsAnEffectWithMidiASideChainAndFiveAuxPairs)
{
    Vst3Gondra p;
    ASSERT_TRUE(p.ready());
    const PClassInfo2 info = p.classInfo();
    EXPECT_STREQ(info.name, kProduct);
    EXPECT_NE(std::string(info.subCategories).find("Fx"), std::string::npos) << info.subCategories;

    ASSERT_EQ(p.component->getBusCount(kAudio, kInput), 2);
    BusInfo bus{};
    ASSERT_EQ(p.component->getBusInfo(kAudio, kInput, 1, bus), kResultOk);
    EXPECT_EQ(bus.busType, kAux);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(asciiText(bus.name), "Aux #1");
    ASSERT_EQ(p.component->getBusCount(kAudio, kOutput), 1 + kBands);
    for (int32 b = 0; b <= kBands; ++b) {
        ASSERT_EQ(p.component->getBusInfo(kAudio, kOutput, b, bus), kResultOk);
        EXPECT_EQ(bus.busType, b == 0 ? kMain : kAux) << b;
        EXPECT_EQ(bus.channelCount, 2) << b;
    }
    EXPECT_EQ(p.component->getBusCount(kEvent, kInput), 1);

    // 111 of its own, the bypass at position 101; the MIDI controller stand-ins after them.
    int32 own = 0;
    for (int32 i = 0; i < p.controller->getParameterCount(); ++i) {
        ParameterInfo pi{};
        ASSERT_EQ(p.controller->getParameterInfo(i, pi), kResultOk);
        if (asciiText(pi.title) == "MIDI")
            continue;
        EXPECT_EQ((pi.flags & ParameterInfo::kIsBypass) != 0, own == 101) << asciiText(pi.title);
        ++own;
    }
    EXPECT_EQ(own, 111);
    EXPECT_EQ(p.controller->getParamNormalized(p.bypass), 0.0); // on, so not bypassed
}

// Five bands with empty lanes sum back to an all-pass: flat from 20 Hz to 20 kHz, no latency.
TEST(GondraVst3Host, FiveEmptyBandsSumFlatWithoutLatency)
{
    Vst3Gondra p;
    ASSERT_TRUE(p.ready());
    p.startAll(48000.0, 512);
    const std::vector<float> response = impulseResponse(p, 16384);
    for (double f = 20.0; f <= 20000.0; f *= 1.25)
        EXPECT_NEAR(gainAt(response, f, 48000.0), 0.0, 0.001) << f << " Hz";
    EXPECT_EQ(p.processor->getLatencySamples(), 0u);
}

// Every block size and rate with Split 2 automated inside the blocks: the output stays bounded
// and the latency 0.
TEST(GondraVst3Host, EveryBlockSizeAndRateWithTheSplitsAutomated)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const ParamID split2 = p.parameterId("Split 2 Frequency");
    ASSERT_NE(split2, kNoParamId);
    EveryBlockSizeRun run;
    run.block = [&](HostBlock& b) {
        for (int i = 0; i < b.frames; ++i) {
            p.channel(0)[i] = sineAt(b.start + i, b.rate, 440.0, 0.25f);
            p.channel(1)[i] = sineAt(b.start + i, b.rate, 660.0, 0.25f);
            p.channel(2)[i] = p.channel(3)[i] = 0.0f;
        }
        if (b.frames > 1)
            b.changes.add(split2, b.frames / 2, b.pass == 0 ? 0.5 : 0.3);
    };
    run.frame = [&](const HostBlock&, int i) {
        ASSERT_LT(std::fabs(p.outLeft()[i]), 1.0f) << i;
        ASSERT_LT(std::fabs(p.outRight()[i]), 1.0f) << i;
    };
    run.latency = [](double) { return uint32(0); };
    processEveryBlockSize(p, run);
}

// An edited instance's state comes back byte for byte in another; bypassed through the host's
// parameter (101 of them), it passes its input; processing allocates nothing.
TEST(GondraVst3Host, StateRoundTripsBypassPassesTheInputAndProcessingAllocatesNothing)
{
    LoadedVst3Effect p(kProduct);
    ASSERT_TRUE(p.ready());
    const ParamID split2 = p.parameterId("Split 2 Frequency");
    const ParamID outputMode = p.parameterId("Output Mode");
    p.controller->setParamNormalized(split2, 0.45);
    p.controller->setParamNormalized(outputMode, 0.5);
    const std::string saved = p.state();

    LoadedVst3Effect q(kProduct);
    ASSERT_TRUE(q.ready());
    MemoryStream in;
    in.data = saved;
    ASSERT_EQ(q.component->setState(&in), kResultOk);
    EXPECT_EQ(q.state(), saved);
    EXPECT_NEAR(q.controller->getParamNormalized(split2), 0.45, 1e-6);

    q.start(48000.0, 512);
    ParamChanges bypass;
    bypass.add(q.bypass, 0, 1.0);
    int64_t t = 0;
    TwoTones tones;
    tones.play(q, 8, t, &bypass);
    EXPECT_TRUE(outputIsInput(q, 512));

    ParamChanges changes;
    changes.add(q.bypass, 0, 0.0);
    changes.add(split2, 10, 0.4);
    expectProcessingAllocatesNothing(q, changes);
}

// Output Mode "Main + Aux" puts band b on aux pair b and keeps the main mix; "Main" leaves
// the pairs silent.
TEST(GondraVst3Host, MainPlusAuxPutsEachBandOnItsPair)
{
    struct Case
    {
        double frequency;
        int band; // 1 to 5: splits at 169, 488, 1400 and 4040 Hz
    };
    // Whole periods in a block of 512 at 48 kHz, so that a block's level is the sine's.
    const Case cases[] = {{93.75, 1}, {281.25, 2}, {843.75, 3}, {2437.5, 4}, {12000.0, 5}};
    for (const char* mode : {"Main + Aux", "Main"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << mode << ", " << c.frequency << " Hz");
            Vst3Gondra p;
            ASSERT_TRUE(p.ready());
            p.startAll(48000.0, 512);
            const ParamID outputMode = p.id("Output Mode");
            const double value = p.normalisedOfText(outputMode, mode);
            ASSERT_GE(value, 0.0);
            ParamChanges changes;
            changes.add(outputMode, 0, value);
            int64_t t = 0;
            auto x = [&](int64_t i) { return sineAt(i, 48000.0, c.frequency, 0.25f); };
            for (int b = 0; b < 24; ++b)
                p.play(512, t, x, b == 0 ? &changes : nullptr);
            const double input = 0.25 / std::sqrt(2.0);
            EXPECT_NEAR(rms(p.left(0), 512), input, input * 0.01); // the all-pass sum
            for (int pair = 1; pair <= kBands; ++pair) {
                const double level = rms(p.left(pair), 512);
                if (std::string(mode) == "Main")
                    EXPECT_EQ(level, 0.0) << "pair " << pair;
                else if (pair == c.band)
                    EXPECT_GT(dB(level / input), -3.0) << "pair " << pair;
                else
                    EXPECT_LT(dB(level / input), -12.0) << "pair " << pair;
            }
        }
    }
}

// The installed limiter in band 1, from a saved state: the host hears of its latency, 95
// frames at 48 kHz and 87 at 44.1 kHz, and the other bands are delayed alike, so the
// response is the empty bands' all-pass as late as that.
TEST(GondraVst3Host, LimiterInBandOneReportsItsLatencyAndTheBandsStayAligned)
{
    std::vector<float> empty;
    {
        Vst3Gondra q;
        ASSERT_TRUE(q.ready());
        q.startAll(48000.0, 512);
        empty = impulseResponse(q, 4096);
    }
    RestartHandler handler; // outlives the instance, which may call it until terminated
    Vst3Gondra p;
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(p.controller->setComponentHandler(&handler), kResultOk);
    const std::string limiter = moduleBlob("wUj Limiter", {});
    ASSERT_FALSE(limiter.empty());
    StateBuilder state(blobOf(p.state()));
    state.lanes[0].push_back(moduleRecord("wtlt", "wUj Limiter", 1, limiter));
    ASSERT_TRUE(p.load(state.blob()));

    p.startAll(48000.0, 512);
    // Measured once the loaded chain plays: the first block after the load still plays the
    // empty lanes it replaced.
    const std::vector<float> late = impulseResponse(p, 4096, 4);
    const std::vector<RestartHandler::Restart> restarts = handler.waitFor(1);
    ASSERT_FALSE(restarts.empty());
    EXPECT_EQ(restarts.back().flags & kLatencyChanged, kLatencyChanged);
    ASSERT_EQ(p.processor->getLatencySamples(), 95u);
    for (size_t i = 0; i < late.size(); ++i)
        ASSERT_NEAR(late[i], i < 95 ? 0.0f : empty[i - 95], 1e-6f) << "frame " << i;

    p.restartAt(44100.0, 512);
    int64_t t = 0;
    p.play(512, t, [](int64_t) { return 0.0f; });
    EXPECT_EQ(p.processor->getLatencySamples(), 87u);
    p.controller->setComponentHandler(nullptr);
}

// NaN and infinite input samples: the output is finite again in the block after them.
TEST(GondraVst3Host, NonFiniteInputLeavesTheNextBlockFinite)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const float sample : bad) {
        SCOPED_TRACE(sample);
        Vst3Gondra p;
        ASSERT_TRUE(p.ready());
        p.startAll(48000.0, 512);
        int64_t t = 0;
        auto x = [](int64_t i) { return sineAt(i, 48000.0, 440.0, 0.25f); };
        p.play(512, t, x);
        p.play(512, t, [&](int64_t i) { return i % 50 == 7 ? sample : x(i); });
        p.play(512, t, x);
        for (int pair = 0; pair <= kBands; ++pair)
            for (int i = 0; i < 512; ++i) {
                ASSERT_TRUE(std::isfinite(p.left(pair)[size_t(i)])) << "pair " << pair << ", frame " << i;
                ASSERT_TRUE(std::isfinite(p.right(pair)[size_t(i)])) << "pair " << pair << ", frame " << i;
            }
    }
}

// A host's note reaches the Note source: its output follows the note held, 0 at 69 and a
// tenth further per octave (0.5 + half of that as the host reads it).
TEST(GondraVst3Host, HostNotesDriveTheNoteSource)
{
    Vst3Gondra p;
    ASSERT_TRUE(p.ready());
    const ParamID note = p.id("MIDI > Unused 10"); // the first MIDI output
    EventList events;
    p.events = &events;
    p.startAll(48000.0, 512);
    int64_t t = 0;
    auto silence = [](int64_t) { return 0.0f; };
    for (const auto& [key, want] : {std::pair{81, 0.55}, std::pair{57, 0.45}}) {
        SCOPED_TRACE(key);
        events.clear();
        events.noteOn(0, int16(key), 0.8f);
        p.play(512, t, silence);
        events.clear();
        // The value reaches the parameter on the main thread's next update.
        double value = -1.0;
        for (int i = 0; i < 200 && std::fabs(value - want) > 1e-6; ++i) {
            p.play(64, t, silence);
            value = p.plain(note);
            if (std::fabs(value - want) > 1e-6)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NEAR(value, want, 1e-6);
    }
    p.events = nullptr;
}

// A state of the instance with `edit` applied to a fresh one, loaded.
template <typename Edit>
void loadEdited(Vst3Gondra& p, Edit edit)
{
    StateBuilder state(blobOf(p.state()));
    edit(state);
    ASSERT_TRUE(p.load(state.blob()));
}

// The host's side-chain as LFO 1's "External" input: a burst on it while the LFO (a slow
// square, routed to the "Pre FX" lane's Gain) is in its low half restarts the cycle, so the
// lane plays loud again at once. Without the burst, or with the LFO listening to the main
// input, the low half runs on.
TEST(GondraVst3Host, TheSideChainAsExternalInputRetriggersAnLfo)
{
    struct Case
    {
        const char* name;
        bool external; // LFO 1 listens to the side-chain, else to the main input
        bool burst;
        bool restarted;
    };
    const Case cases[] = {
        {"external input, burst", true, true, true},
        {"external input, silence", true, false, false},
        {"main input, burst on the side-chain", false, true, false},
    };
    const double rate = 48000.0;
    double restarted = 0.0, runOn = 0.0; // the loudest level read of either kind
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vst3Gondra p;
        ASSERT_TRUE(p.ready());
        loadEdited(p, [&](StateBuilder& state) {
            state.route(0, gondrastates::source::firstLfo, gondrastates::position::laneGain(gondrastates::kPreFx), 0.5f);
            if (c.external)
                state.selectInput(0, gondrastates::kExternalInput, "External");
            else
                state.selectInput(0, gondrastates::kMainInput, "Main");
        });
        ParamChanges lfo;
        auto setText = [&](const char* title, const char* value) {
            const ParamID id = p.id(title);
            const double normalised = p.normalisedOfText(id, value);
            ASSERT_GE(normalised, 0.0) << title << " " << value;
            lfo.add(id, 0, normalised);
        };
        setText("LFO 1 > Shape", "Square");
        setText("LFO 1 > Rate", "1 Hz");
        setText("LFO 1 > Retrigger", "On");
        p.startAll(rate, 512);

        // One cycle a second: high for the first half, low for the second. The burst comes
        // at 0.75 s, 10 ms of a loud tone on the side-chain; the level is read at 0.85 s.
        const int64_t burstAt = 36000, burstEnd = 36480, readAt = 40960;
        int64_t t = 0;
        while (t < readAt + 512) {
            for (int i = 0; i < 512; ++i) {
                const int64_t n = t + i;
                p.in[0][size_t(i)] = p.in[1][size_t(i)] = sineAt(n, rate, 1000.0, 0.1f);
                const float side = c.burst && n >= burstAt && n < burstEnd ? sineAt(n, rate, 200.0, 0.7f) : 0.0f;
                p.in[2][size_t(i)] = p.in[3][size_t(i)] = side;
            }
            p.run(512, t == 0 ? &lfo : nullptr);
            t += 512;
        }
        const double level = rms(p.left(0), 512);
        EXPECT_GT(level, 0.0);
        (c.restarted ? restarted : runOn) = std::max(c.restarted ? restarted : runOn, level);
    }
    // Restarted, the lane plays its high half: well above the low half the others play on.
    EXPECT_GT(dB(restarted / runOn), 6.0) << restarted << " " << runOn;
}

// A held note moves Split 2 through a Note route at Amount 1: with only bands 2 and 3 on and
// the bands on the aux pairs only, note 69 leaves the crossover at 488 Hz and note 81 puts
// it an octave up; a sine at the crossover comes out of pairs 2 and 3 at -6.02 dB each.
TEST(GondraVst3Host, AHeldNoteMovesSplitTwoThroughANoteRoute)
{
    struct Case
    {
        int16 key;
        double crossover;
    };
    const Case cases[] = {{69, 488.0}, {81, 976.0}};
    const double rate = 48000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Vst3Gondra p;
        ASSERT_TRUE(p.ready());
        loadEdited(p, [](StateBuilder& state) {
            for (int band : {0, 3, 4})
                state.set(gondrastates::position::laneEnabled(band), uint32_t(0));
            state.route(0, gondrastates::source::note, gondrastates::position::split(2), 1.0f);
        });
        ParamChanges mode;
        const ParamID outputMode = p.id("Output Mode");
        const double auxOnly = p.normalisedOfText(outputMode, "Aux Only");
        ASSERT_GE(auxOnly, 0.0);
        mode.add(outputMode, 0, auxOnly);
        EventList events;
        p.events = &events;
        p.startAll(rate, 512);
        events.noteOn(0, c.key, 0.8f);
        int64_t t = 0;
        auto x = [&](int64_t i) { return sineAt(i, rate, c.crossover, 0.25f); };
        p.play(512, t, x, &mode);
        events.clear();
        for (int b = 0; b < 40; ++b)
            p.play(512, t, x);
        // Over 32 blocks: some 330 periods, so the partial one at the end hardly counts.
        double sums[1 + kBands] = {};
        for (int b = 0; b < 32; ++b) {
            p.play(512, t, x);
            for (int pair = 0; pair <= kBands; ++pair)
                sums[pair] += rms(p.left(pair), 512) * rms(p.left(pair), 512);
        }
        const double input = 0.25 / std::sqrt(2.0);
        EXPECT_EQ(sums[0], 0.0) << "the main pair is silent";
        for (int pair = 1; pair <= kBands; ++pair) {
            const double level = std::sqrt(sums[pair] / 32.0);
            if (pair == 2 || pair == 3)
                EXPECT_NEAR(dB(level / input), -6.02, 0.05) << "pair " << pair;
            else
                EXPECT_EQ(level, 0.0) << "pair " << pair;
        }
        p.events = nullptr;
    }
}

// ---------------------------------------------------------------------------- VST2

TEST(GondraVst2Host, OpensWithSideChainInputsAndFiveAuxPairs)
{
    LoadedVst2Effect p(kProduct);
    ASSERT_TRUE(p.effect);
    EXPECT_EQ(p.effect->numInputs, 4);
    EXPECT_EQ(p.effect->numOutputs, 2 + 2 * kBands);
    EXPECT_EQ(p.effect->numParams, 111);
    char receive[] = "receiveVstMidiEvent";
    EXPECT_EQ(p.dispatch(vst2::effCanDo, 0, 0, receive), 1);
}

// Output Mode "Main + Aux" through the VST2 outputs: pair b of the twelve (after the main
// pair) carries band b.
TEST(GondraVst2Host, MainPlusAuxPutsEachBandOnItsOutputs)
{
    Vst3Gondra names;
    ASSERT_TRUE(names.ready());
    const double mainAndAux = names.normalisedOfText(names.id("Output Mode"), "Main + Aux");
    ASSERT_GE(mainAndAux, 0.0);
    LoadedVst2Effect p(kProduct);
    ASSERT_TRUE(p.effect);
    const int32_t outputMode = p.parameterIndex("Output Mode");
    ASSERT_GE(outputMode, 0);
    p.effect->setParameter(p.effect, outputMode, float(mainAndAux));
    const double input = 0.25 / std::sqrt(2.0);
    int64_t t = 0;
    for (int b = 0; b < 24; ++b) {
        for (int i = 0; i < 512; ++i) {
            p.channels[0][size_t(i)] = p.channels[1][size_t(i)] = sineAt(t + i, 48000.0, 843.75, 0.25f);
            p.channels[2][size_t(i)] = p.channels[3][size_t(i)] = 0.0f;
        }
        t += 512;
        p.process(512);
    }
    EXPECT_NEAR(rms(p.channels[4], 512), input, input * 0.01);
    for (int pair = 1; pair <= kBands; ++pair) {
        const double level = rms(p.channels[size_t(4 + 2 * pair)], 512);
        if (pair == 3)
            EXPECT_GT(dB(level / input), -3.0) << "pair " << pair;
        else
            EXPECT_LT(dB(level / input), -12.0) << "pair " << pair;
    }
}

} // namespace
} // namespace corvid::test::gondrahost
