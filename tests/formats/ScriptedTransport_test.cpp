// A host's tempo and position, played as a script through both plug-in formats, reach the
// processor as a DAW's would: a position the host repeats (a stopped transport) keeps advancing
// at the tempo, and a new one is taken at once.
#include "formats/FormatTestProduct.h"
#include "formats/Vst3TestHost.h"
#include "host/Vst2PlainHost.h"

#include "engine/formats/vst2/Vst2Entry.h"
#include "engine/formats/vst3/Vst3.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double rate = 48000.0;
constexpr int frames = 4800; // 0.1 s: 75 sub-blocks of 64

struct Script
{
    const char* name;
    std::vector<TransportStep> steps;
    // Where the first sub-block of each block stands, in quarter notes.
    std::vector<double> expected;
};

const std::vector<Script>& scripts()
{
    static const std::vector<Script> table = {
        {"steady run", steadyTransport(120.0, 0.0, 3, frames, rate), {0.0, 0.2, 0.4}},
        {"stopped: one position repeated", {{90.0, 8.0}, {90.0, 8.0}, {90.0, 8.0}}, {8.0, 8.15, 8.3}},
        {"jumps: start, loop back, relocate", {{120.0, 4.0}, {120.0, 16.0}, {120.0, 2.0}, {120.0, 2.2}},
         {4.0, 16.0, 2.0, 2.2}},
        {"negative pre-roll into bar 1", {{150.0, -1.0}, {150.0, -0.75}, {150.0, -0.5}, {150.0, 0.0}},
         {-1.0, -0.75, -0.5, 0.0}},
        {"tempo change while stopped", {{120.0, 1.0}, {120.0, 1.0}, {60.0, 1.0}}, {1.0, 1.2, 1.4}},
    };
    return table;
}

// Plays every script through one format (`play` hands the host's step to the plug-in and
// processes one block) and checks what the processor was handed.
void checkScripts(const std::function<void(const TransportStep&)>& play, const char* format)
{
    for (const Script& script : scripts()) {
        SCOPED_TRACE(std::string(format) + ": " + script.name);
        FormatTestDsp& dsp = *lastInstance.dsp;
        dsp.runs.clear();
        for (const TransportStep& step : script.steps)
            play(step);
        ASSERT_EQ(dsp.runs.size(), script.steps.size() * 75);
        for (size_t b = 0; b < script.steps.size(); ++b) {
            const double bps = script.steps[b].beatsPerMinute / 60.0;
            const Transport& first = dsp.runs[b * 75].transport;
            EXPECT_NEAR(first.quarterNotes, script.expected[b], 1e-9) << "block " << b;
            EXPECT_DOUBLE_EQ(first.beatsPerSecond, bps) << "block " << b;
            // Within the block the position runs on at the tempo, sub-block by sub-block.
            const Transport& last = dsp.runs[b * 75 + 74].transport;
            EXPECT_NEAR(last.quarterNotes - first.quarterNotes, bps * 74 * 64 / rate, 1e-9) << "block " << b;
        }
    }
}

TEST(ScriptedTransport, ReachesTheProcessorThroughVst3)
{
    FUnknown* unknown = Vst3::createInstance(reinterpret_cast<void*>(static_cast<intptr_t>(kPlainId)));
    ASSERT_NE(unknown, nullptr);
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    ASSERT_EQ(unknown->queryInterface(IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
    unknown->release();
    ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)), kResultOk);
    HostApplication host;
    ASSERT_EQ(component->initialize(&host), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, frames, rate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);

    StereoBlock block{frames};
    block.fillInput(0.5f, -0.5f);
    checkScripts(
        [&](const TransportStep& step) {
            ProcessData d = block.dataAt(frames, step, rate);
            ASSERT_EQ(processor->process(d), kResultOk);
        },
        "VST3");

    component->setActive(false);
    processor->release();
    component->terminate();
    component->release();
}

TEST(ScriptedTransport, ReachesTheProcessorThroughVst2)
{
    PlainHostTransport transport;
    vst2::AEffect* effect = vst2PluginMain(kPlainId, &plainHostCallback);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    effect->dispatcher(effect, vst2::effSetBlockSize, 0, frames, nullptr, 0.0f);
    effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);

    std::vector<float> left(frames, 0.5f), right(frames, -0.5f);
    checkScripts(
        [&](const TransportStep& step) {
            transport.set(step, rate);
            float* io[] = {left.data(), right.data()};
            effect->processReplacing(effect, io, io, frames);
        },
        "VST2");

    effect->dispatcher(effect, vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
}

} // namespace
} // namespace corvid::test
