#pragma once

// An installed product opened through its VST3 or VST2 loader as a plain host opens it: stereo
// buses (the key input's too, where the product has one), blocks of float samples, the state
// as bytes. Buffers are made up front, so processing allocates nothing of the host's.

#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "formats/Vst3TestHost.h"
#include "host/InstalledProducts.h"
#include "host/Vst2PlainHost.h"
#include "support/AllocationCounter.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvid::test {

// A VST3 text as ASCII ('?' for anything else).
inline std::string asciiText(const Steinberg::char16* text)
{
    std::string s;
    for (size_t i = 0; text[i]; ++i)
        s.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return s;
}

// Sample i of a sine at `rate`.
inline float sineAt(int64_t i, double rate, double frequency, float amplitude)
{
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
}

// Whether a right channel is the left negated: a product that takes one gain for both
// channels must then give back a right output that is the left's negated, so a channel taken
// from the other one shows.
inline bool isMirrored(const float* left, const float* right, int frames)
{
    for (int i = 0; i < frames; ++i)
        if (!(right[i] == -left[i]))
            return false;
    return frames > 0;
}

inline void expectMirroredOutput(const float* left, const float* right, int frames)
{
    for (int i = 0; i < frames; ++i)
        if (!(right[i] == -left[i]) && !(std::isnan(right[i]) && std::isnan(left[i]))) {
            ADD_FAILURE() << "right output " << right[i] << " is not the left's " << left[i] << " negated, at " << i;
            return;
        }
}

// Sample i of the main pair: x on the left, its negation on the right (a zero stays +0).
template <typename Effect>
void mirror(Effect& effect, int i, float x)
{
    if constexpr (requires { effect.channel(0); }) {
        effect.channel(0)[i] = x;
        effect.channel(1)[i] = 0.0f - x;
    } else {
        effect.channels[0][static_cast<size_t>(i)] = x;
        effect.channels[1][static_cast<size_t>(i)] = 0.0f - x;
    }
}

class LoadedVst3Effect
{
public:
    explicit LoadedVst3Effect(const std::string& product)
    {
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        hostSupportFolder();
        library = ::dlopen(vst3Loader(product).c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry = library ? reinterpret_cast<IPluginFactory* (*)()>(::dlsym(library, "GetPluginFactory")) : nullptr;
        factory = entry ? entry() : nullptr;
        PClassInfo ci;
        if (!factory || factory->getClassInfo(0, &ci) != kResultOk
            || factory->createInstance(ci.cid, IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk)
            return;
        component->initialize(&host);
        component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
        for (int32 i = 0; controller && i < controller->getParameterCount(); ++i) {
            ParameterInfo info;
            controller->getParameterInfo(i, info);
            if (info.flags & ParameterInfo::kIsBypass)
                bypass = info.id;
        }
        inputs = component->getBusCount(kAudio, kInput);
    }
    ~LoadedVst3Effect()
    {
        if (processor)
            processor->release();
        if (controller)
            controller->release();
        if (component) {
            component->setActive(false);
            component->terminate();
            component->release();
        }
        if (factory)
            factory->release();
    }
    LoadedVst3Effect(const LoadedVst3Effect&) = delete;
    LoadedVst3Effect& operator=(const LoadedVst3Effect&) = delete;

    bool ready() const { return processor && controller; }

    // The id of the parameter with that title; kNoParamId when there is none.
    Steinberg::Vst::ParamID parameterId(const std::string& title) const
    {
        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i) {
            Steinberg::Vst::ParameterInfo info;
            controller->getParameterInfo(i, info);
            if (asciiText(info.title) == title)
                return info.id;
        }
        return Steinberg::Vst::kNoParamId;
    }

    // The factory's description of its class: name, category and sub-categories.
    Steinberg::PClassInfo2 classInfo() const
    {
        Steinberg::PClassInfo2 info{};
        Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> f2(factory);
        EXPECT_TRUE(f2);
        if (f2) {
            EXPECT_EQ(f2->getClassInfo2(0, &info), Steinberg::kResultOk);
        }
        return info;
    }

    // The parameters a host lists for its user, in host order: the bypass and the MIDI
    // controllers left out.
    std::vector<Steinberg::Vst::ParameterInfo> listedParameterInfos() const
    {
        std::vector<Steinberg::Vst::ParameterInfo> listed;
        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i) {
            Steinberg::Vst::ParameterInfo info;
            EXPECT_EQ(controller->getParameterInfo(i, info), Steinberg::kResultOk);
            if (!(info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) && asciiText(info.title) != "MIDI")
                listed.push_back(info);
        }
        return listed;
    }
    // The same as titles and ids.
    std::vector<std::pair<std::string, Steinberg::Vst::ParamID>> listedParameters() const
    {
        std::vector<std::pair<std::string, Steinberg::Vst::ParamID>> listed;
        for (const auto& info : listedParameterInfos())
            listed.emplace_back(asciiText(info.title), info.id);
        return listed;
    }

    // Every input bus stereo and active, the output stereo, processing.
    void start(double rate, int maxFrames)
    {
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        ProcessSetup setup{kRealtime, kSample32, maxFrames, rate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        std::vector<SpeakerArrangement> ins(static_cast<size_t>(inputs), SpeakerArr::kStereo);
        SpeakerArrangement out = SpeakerArr::kStereo;
        ASSERT_EQ(processor->setBusArrangements(ins.data(), inputs, &out, 1), kResultTrue);
        for (int32 b = 1; b < inputs; ++b)
            component->activateBus(kAudio, kInput, b, true);
        ASSERT_EQ(component->setActive(true), kResultOk);
        processor->setProcessing(true);
        buffers.assign(static_cast<size_t>(2 * inputs + 2), std::vector<float>(static_cast<size_t>(maxFrames) + 1));
    }

    // Processes `frames` frames of every input bus into the output pair.
    void process(int frames, Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        using namespace Steinberg::Vst;
        AudioBusBuffers in[4]{}; // no allocation here: the tests count them
        for (Steinberg::int32 b = 0; b < inputs && b < 4; ++b) {
            pointers[2 * b] = buffers[static_cast<size_t>(2 * b)].data();
            pointers[2 * b + 1] = buffers[static_cast<size_t>(2 * b + 1)].data();
            in[b].numChannels = 2;
            in[b].channelBuffers32 = pointers + 2 * b;
        }
        float* outPointers[2] = {outLeft(), outRight()};
        AudioBusBuffers out;
        out.numChannels = 2;
        out.channelBuffers32 = outPointers;
        ProcessData d;
        d.processMode = kRealtime;
        d.symbolicSampleSize = kSample32;
        d.numSamples = frames;
        d.numInputs = inputs;
        d.numOutputs = 1;
        d.inputs = in;
        d.outputs = &out;
        d.inputParameterChanges = changes;
        d.inputEvents = events;
        ASSERT_EQ(processor->process(d), Steinberg::kResultOk);
    }

    // Input channel c: the main pair first, then the key input's.
    float* channel(int c) { return buffers[static_cast<size_t>(c)].data(); }
    float* outLeft() { return buffers[buffers.size() - 2].data(); }
    float* outRight() { return buffers[buffers.size() - 1].data(); }

    double normalised(Steinberg::Vst::ParamID id, double plain)
    {
        return controller->plainParamToNormalized(id, plain);
    }
    double plain(Steinberg::Vst::ParamID id)
    {
        return controller->normalizedParamToPlain(id, controller->getParamNormalized(id));
    }
    // The host value of typed text (ASCII), as a host sets one; -1 when the text is refused.
    double normalisedOfText(Steinberg::Vst::ParamID id, const std::string& text)
    {
        Steinberg::Vst::String128 units{};
        for (size_t i = 0; i < text.size() && i < 127; ++i)
            units[i] = static_cast<Steinberg::char16>(text[i]);
        Steinberg::Vst::ParamValue value = -1.0;
        return controller->getParamValueByString(id, units, value) == Steinberg::kResultOk ? value : -1.0;
    }

    std::string state()
    {
        MemoryStream s;
        EXPECT_EQ(component->getState(&s), Steinberg::kResultOk);
        return s.data;
    }

    void* library = nullptr;
    HostApplication host;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::ParamID bypass = Steinberg::Vst::kNoParamId;
    Steinberg::int32 inputs = 0;
    Steinberg::Vst::IEventList* events = nullptr; // handed with every block when set

private:
    float* pointers[8] = {};
    std::vector<std::vector<float>> buffers; // the input pairs, then the output pair
};

// The largest magnitude in x[from, end).
inline float peakOf(const std::vector<float>& x, size_t from)
{
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// The largest change from one sample to the next in x[from, to).
inline float largestStepIn(const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

// An effect whose two channels are processed alike and apart: every block checks that a
// mirrored input (right = −left) came out mirrored.
class MirroredVst3Effect : public LoadedVst3Effect
{
public:
    using LoadedVst3Effect::LoadedVst3Effect;

    void process(int frames, Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        const bool mirrored = isMirrored(channel(0), channel(1), frames);
        LoadedVst3Effect::process(frames, changes);
        if (mirrored)
            expectMirroredOutput(outLeft(), outRight(), frames);
    }

    // `blocks` blocks of `frames` of the signal, mirrored; returns the left output of all of
    // them. `largestStep` keeps the largest change between neighbouring left samples, across
    // calls until the test clears it.
    template <typename Signal>
    std::vector<float> play(int blocks, int64_t& t, Signal signal, Steinberg::Vst::IParameterChanges* first = nullptr,
                            int frames = 512)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < frames; ++i)
                mirror(*this, i, signal(t + i));
            t += frames;
            process(frames, b == 0 ? first : nullptr);
            for (int i = 0; i < frames; ++i) {
                largestStep = std::max(largestStep, std::fabs(outLeft()[i] - last));
                last = outLeft()[i];
            }
            out.insert(out.end(), outLeft(), outLeft() + frames);
        }
        return out;
    }

    // play() over blocks of 512; the largest magnitude of the last block.
    template <typename Signal>
    float playPeak(int blocks, int64_t& t, Signal signal, Steinberg::Vst::IParameterChanges* first = nullptr)
    {
        const std::vector<float> out = play(blocks, t, signal, first);
        return peakOf(out, out.size() - std::min<size_t>(out.size(), 512));
    }

    float last = 0.0f;
    float largestStep = 0.0f;
};

// Opened at 48 kHz with blocks of up to `maxFrames`, switched on.
class LoadedVst2Effect
{
public:
    explicit LoadedVst2Effect(const std::string& product, int maxFrames = 512,
                              vst2::HostCallback callback = &plainHostCallback)
    {
        hostSupportFolder();
        void* library = ::dlopen(vst2Loader(product).c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry = library ? reinterpret_cast<vst2::AEffect* (*)(vst2::HostCallback)>(::dlsym(library, "VSTPluginMain"))
                             : nullptr;
        effect = entry ? entry(callback) : nullptr;
        if (!effect)
            return;
        dispatch(vst2::effOpen);
        dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(vst2::effSetBlockSize, 0, maxFrames);
        dispatch(vst2::effMainsChanged, 0, 1);
        // Every channel the plug-in declares: the inputs, then the outputs (aux pairs included).
        channels.assign(static_cast<size_t>(effect->numInputs + std::max(effect->numOutputs, 2)),
                        std::vector<float>(static_cast<size_t>(maxFrames)));
    }
    ~LoadedVst2Effect()
    {
        if (effect) {
            dispatch(vst2::effMainsChanged, 0, 0);
            dispatch(vst2::effClose);
        }
    }
    LoadedVst2Effect(const LoadedVst2Effect&) = delete;
    LoadedVst2Effect& operator=(const LoadedVst2Effect&) = delete;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void process(int frames)
    {
        float* in[8] = {}; // no allocation here: the tests count them
        for (int32_t c = 0; c < effect->numInputs && c < 8; ++c)
            in[c] = channels[static_cast<size_t>(c)].data();
        float* out[16] = {};
        for (size_t c = static_cast<size_t>(effect->numInputs), o = 0; c < channels.size() && o < 16; ++c, ++o)
            out[o] = channels[c].data();
        effect->processReplacing(effect, in, out, frames);
    }
    std::string chunk()
    {
        void* data = nullptr;
        const intptr_t size = dispatch(vst2::effGetChunk, 0, 0, &data);
        return size > 0 && data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : "";
    }
    std::string name(int32_t index)
    {
        char text[64] = {};
        dispatch(vst2::effGetParamName, index, 0, text);
        return text;
    }
    // The index of the parameter of that name; -1 when there is none.
    int32_t parameterIndex(const std::string& wanted)
    {
        for (int32_t i = 0; i < effect->numParams; ++i)
            if (name(i) == wanted)
                return i;
        return -1;
    }

    vst2::AEffect* effect = nullptr;
    std::vector<std::vector<float>> channels; // the inputs, then the output pair
};

// A tone on the left (at 0.3) and another on the right (at 0.2), so a channel read from the
// other one shows.
struct TwoTones
{
    double left = 440.0;
    double right = 650.0;

    void feed(LoadedVst3Effect& p, int frames, int64_t t, double rate) const
    {
        for (int i = 0; i < frames; ++i) {
            p.channel(0)[i] = sineAt(t + i, rate, left, 0.3f);
            p.channel(1)[i] = sineAt(t + i, rate, right, 0.2f);
        }
    }
    // `blocks` blocks of 512 frames at 48 kHz from sample t on, `first` with the first.
    template <typename Effect>
    void play(Effect& p, int blocks, int64_t& t, ParamChanges* first) const
    {
        for (int b = 0; b < blocks; ++b) {
            feed(p, 512, t, 48000.0);
            t += 512;
            p.process(512, b == 0 ? first : nullptr);
        }
    }
    // Sample t of channel c as `feed` gives it at 48 kHz.
    float operator()(int c, int64_t t) const
    {
        return c == 0 ? sineAt(t, 48000.0, left, 0.3f) : sineAt(t, 48000.0, right, 0.2f);
    }
};

// Whether the first `frames` of the output pair are the input pair's, sample for sample.
inline bool outputIsInput(LoadedVst3Effect& p, int frames)
{
    for (int i = 0; i < frames; ++i)
        if (p.outLeft()[i] != p.channel(0)[i] || p.outRight()[i] != p.channel(1)[i])
            return false;
    return true;
}

// One block of `processEveryBlockSize`.
struct HostBlock
{
    double rate = 0.0;
    int64_t start = 0; // frames processed at this rate before the block
    int frames = 0;
    int pass = 0;      // 0: a size of the list, 1: the varying size after it
    ParamChanges changes; // sent with the block unless left empty
};

// What `processEveryBlockSize` does at each rate besides processing.
struct EveryBlockSizeRun
{
    std::vector<double> rates{44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
    // After the start at a rate, before its first block.
    std::function<void(double rate)> begin;
    // Adds the block's changes and fills its input.
    std::function<void(HostBlock&)> block;
    // Checks output frame i of the block just processed.
    std::function<void(const HostBlock&, int i)> frame;
    // After the rate's last block.
    std::function<void(double rate)> end;
    // The latency reported after the rate's blocks; not checked when empty.
    std::function<Steinberg::uint32(double rate)> latency;
};

// At every rate: started for blocks of up to 4096 frames, then blocks of 0, 1, 64, 4096, 333
// and 4096 frames, each followed by one of a varying size, then switched off. Returns at the
// first fatal failure, a callback's too. A template, so that an effect's own `process` (one
// that checks every block, say) is the one called.
template <typename Effect>
void processEveryBlockSize(Effect& p, const EveryBlockSizeRun& run)
{
    using ::testing::Test;
    for (double rate : run.rates) {
        SCOPED_TRACE(::testing::Message() << "rate " << rate);
        p.start(rate, 4096);
        if (Test::HasFatalFailure())
            return;
        if (run.begin) {
            run.begin(rate);
            if (Test::HasFatalFailure())
                return;
        }
        HostBlock b;
        b.rate = rate;
        int varying = 5;
        for (int frames : {0, 1, 64, 4096, 333, 4096}) {
            for (int pass = 0; pass < 2; ++pass) {
                b.frames = pass == 0 ? frames : (varying = (varying * 37 + 11) % 4096);
                b.pass = pass;
                SCOPED_TRACE(::testing::Message() << "block of " << b.frames << " at " << b.start);
                b.changes.clear();
                run.block(b);
                if (Test::HasFatalFailure())
                    return;
                p.process(b.frames, b.changes.count > 0 ? &b.changes : nullptr);
                if (Test::HasFatalFailure())
                    return;
                for (int i = 0; run.frame && i < b.frames; ++i) {
                    run.frame(b, i);
                    if (Test::HasFatalFailure())
                        return;
                }
                b.start += b.frames;
            }
        }
        if (run.end) {
            run.end(rate);
            if (Test::HasFatalFailure())
                return;
        }
        if (run.latency) {
            EXPECT_EQ(p.processor->getLatencySamples(), run.latency(rate));
        }
        p.component->setActive(false);
    }
}

// Counted from here on: a block of 512 frames with `changes`, then blocks of 1, 64, 100, 512
// and 0 frames, the input as it stands; none of them may allocate.
template <typename Effect>
void expectProcessingAllocatesNothing(Effect& p, ParamChanges& changes)
{
    AllocationCounter counter;
    p.process(512, &changes);
    for (int frames : {1, 64, 100, 512, 0})
        p.process(frames);
    EXPECT_EQ(counter.allocations(), 0u);
}

// How `expectNonFiniteSamplesActAsZeros` runs: blocks of 256 frames, `settings` with the first.
struct NonFiniteRun
{
    int blocks = 12;
    ParamChanges* settings = nullptr;
    // Where the mix's dry path passes the input as it came, the output frames at a replaced
    // sample and this many frames later are left out of the comparison; -1 compares them all.
    int dryLatency = -1;
};

// Feeds two started instances the same main pair, signal(channel, frame), except that where
// `clean` gets 0 `dirty` gets NaN, +Inf or -Inf (a few frames of every third block, both
// channels), and expects the same output: a non-finite sample acts as a zero and leaves no
// filter or feedback state poisoned.
template <typename Signal>
void expectNonFiniteSamplesActAsZeros(LoadedVst3Effect& clean, LoadedVst3Effect& dirty, Signal signal,
                                      const NonFiniteRun& run = {})
{
    constexpr int frames = 256;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    auto replaced = [](int block, int i) { return i >= 0 && i % 97 == 13 && block % 3 == 1; };
    for (int block = 0; block < run.blocks; ++block) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i) {
                const float x = signal(c, static_cast<int64_t>(block) * frames + i);
                const bool hit = replaced(block, i);
                clean.channel(c)[i] = hit ? 0.0f : x;
                dirty.channel(c)[i] = hit ? bad[(block + i + c) % 3] : x;
            }
        ParamChanges* changes = block == 0 ? run.settings : nullptr;
        clean.process(frames, changes);
        dirty.process(frames, changes);
        for (int i = 0; i < frames; ++i) {
            if (run.dryLatency >= 0 && (replaced(block, i) || replaced(block, i - run.dryLatency)))
                continue;
            // Bit for bit: a zero's sign counts too.
            ASSERT_EQ(std::bit_cast<uint32_t>(clean.outLeft()[i]), std::bit_cast<uint32_t>(dirty.outLeft()[i]))
                << "block " << block << ", frame " << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(clean.outRight()[i]), std::bit_cast<uint32_t>(dirty.outRight()[i]))
                << "block " << block << ", frame " << i;
        }
    }
}

} // namespace corvid::test
