#pragma once

// One installed product's instance as a host holds it in each format, in-process: its saved
// state, a state handed over as that format hands it, its undo history, and blocks of a tone
// through the format's processing call. The VST2 sessions answer through the in-process test
// host (Vst2TestProduct.h): a test sets `currentHost` while they live.

#include "formats/AaxTestHost.h"
#include "formats/AuHostedUnit.h"
#include "formats/ForeignStates.h"
#include "formats/Vst2TestProduct.h"
#include "formats/Vst3TestHost.h"

#include "engine/control/UndoHandler.h"
#include "engine/formats/aax/AAXParameters.h"
#include "engine/formats/aax/AaxEntry.h"
#include "engine/formats/au/AuEntry.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/formats/au/cf/CFDataBytes.h"
#include "engine/formats/vst2/Vst2.h"
#include "engine/formats/vst2/Vst2Entry.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/registry/ProductTable.h"
#include "support/InstalledProductList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace corvid::test {

inline constexpr StateFormat everyFormat[] = {StateFormat::vst3, StateFormat::vst2, StateFormat::vst2Program,
                                              StateFormat::audioUnit, StateFormat::aax};

// Blocks the sessions render, and the tone on every input.
inline constexpr int kSessionFrames = 256;
inline float sessionToneAt(int64_t i) { return 0.4f * std::sin(0.0713f * static_cast<float>(i)); }

// One instance of a product as a host holds it in one format.
class FormatSession
{
public:
    virtual ~FormatSession() = default;
    virtual const PluginInstance* instance() = 0;
    // The instance's saved state as the host stores it (the Audio Unit's: its class info's blob).
    virtual std::string saved() = 0;
    // Hands the instance what `source`, of the same format, saves; answers as the format does.
    virtual int restore(FormatSession& source) = 0;
    // The blob the instance hands over in its format (the VST2 program session's: its program).
    virtual std::string blob() { return saved(); }
    // Hands the instance a blob as the format carries one; answers as the format does.
    virtual int restoreBlob(const std::string& blob) = 0;
    virtual int refusal() const = 0;
    // Sets up processing at 48 kHz; then `render` plays one block of the tone from sample `at`
    // on and answers the left output.
    virtual void prepare() = 0;
    virtual std::vector<float> render(int64_t at) = 0;
};

class Vst3Session final : public FormatSession
{
public:
    explicit Vst3Session(int32_t id)
    {
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        FUnknown* unknown = Vst3::createInstance(reinterpret_cast<void*>(static_cast<intptr_t>(id)));
        if (!unknown)
            return;
        unknown->queryInterface(IComponent::iid, reinterpret_cast<void**>(&component));
        unknown->release();
        if (component && component->initialize(&host) != kResultOk) {
            component->release();
            component = nullptr;
        }
        if (component)
            component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
    }
    ~Vst3Session() override
    {
        if (processor)
            processor->release();
        if (component) {
            component->setActive(false);
            component->terminate();
            component->release();
        }
    }
    const PluginInstance* instance() override
    {
        const auto* vst3 = dynamic_cast<Vst3*>(component);
        return vst3 ? &vst3->getInstance() : nullptr;
    }
    std::string saved() override
    {
        MemoryStream out;
        EXPECT_EQ(component->getState(&out), Steinberg::kResultOk);
        return out.data;
    }
    int restore(FormatSession& source) override
    {
        MemoryStream in(source.saved());
        return component->setState(&in);
    }
    std::string blob() override { return saved().substr(8); } // after the marker and the length
    int restoreBlob(const std::string& blob) override
    {
        const uint32_t words[2] = {1, static_cast<uint32_t>(blob.size())};
        MemoryStream in(std::string(reinterpret_cast<const char*>(words), sizeof words) + blob);
        return component->setState(&in);
    }
    int refusal() const override { return Steinberg::kResultFalse; }
    void prepare() override
    {
        using namespace Steinberg::Vst;
        inputs = component->getBusCount(kAudio, kInput);
        ProcessSetup setup{kRealtime, kSample32, kSessionFrames, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), Steinberg::kResultOk);
        std::vector<SpeakerArrangement> ins(static_cast<size_t>(inputs), SpeakerArr::kStereo);
        SpeakerArrangement out = SpeakerArr::kStereo;
        ASSERT_EQ(processor->setBusArrangements(ins.data(), inputs, &out, 1), Steinberg::kResultTrue);
        for (Steinberg::int32 b = 1; b < inputs; ++b)
            component->activateBus(kAudio, kInput, b, true);
        ASSERT_EQ(component->setActive(true), Steinberg::kResultOk);
        processor->setProcessing(true);
        buffers.assign(static_cast<size_t>(2 * inputs + 2), std::vector<float>(kSessionFrames));
    }
    std::vector<float> render(int64_t at) override
    {
        using namespace Steinberg::Vst;
        std::vector<float*> pointers;
        for (auto& channel : buffers)
            pointers.push_back(channel.data());
        std::vector<AudioBusBuffers> in(static_cast<size_t>(inputs));
        for (Steinberg::int32 b = 0; b < inputs; ++b) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kSessionFrames; ++i)
                    buffers[static_cast<size_t>(2 * b + c)][static_cast<size_t>(i)] = sessionToneAt(at + i);
            in[static_cast<size_t>(b)].numChannels = 2;
            in[static_cast<size_t>(b)].channelBuffers32 = pointers.data() + 2 * b;
        }
        AudioBusBuffers out;
        out.numChannels = 2;
        out.channelBuffers32 = pointers.data() + 2 * inputs;
        ProcessData d;
        d.processMode = kRealtime;
        d.symbolicSampleSize = kSample32;
        d.numSamples = kSessionFrames;
        d.numInputs = inputs;
        d.numOutputs = 1;
        d.inputs = in.data();
        d.outputs = &out;
        EXPECT_EQ(processor->process(d), Steinberg::kResultOk);
        return buffers[buffers.size() - 2];
    }

private:
    HostApplication host;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::int32 inputs = 0;
    std::vector<std::vector<float>> buffers; // the input pairs, then the output pair
};

class Vst2Session final : public FormatSession
{
public:
    Vst2Session(int32_t id, bool programs) : effect(vst2PluginMain(id, &testHostCallback)), programs(programs) {}
    ~Vst2Session() override
    {
        if (effect)
            effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    }
    const PluginInstance* instance() override
    {
        auto* vst2 = effect ? dynamic_cast<Vst2*>(AudioEffect::fromAeffect(effect)) : nullptr;
        return vst2 ? &vst2->getInstance() : nullptr;
    }
    std::string saved() override { return chunk(false); }
    int restore(FormatSession& source) override { return restoreBlob(static_cast<Vst2Session&>(source).chunk(programs)); }
    int restoreBlob(const std::string& blob) override
    {
        std::string bytes = blob;
        return static_cast<int>(effect->dispatcher(effect, vst2::effSetChunk, programs ? 1 : 0,
                                                   static_cast<intptr_t>(bytes.size()), bytes.data(), 0.0f));
    }
    int refusal() const override { return 0; }
    std::string blob() override { return chunk(programs); }
    void prepare() override
    {
        effect->dispatcher(effect, vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, vst2::effSetBlockSize, 0, kSessionFrames, nullptr, 0.0f);
        effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
        // A plug-in reads and writes every channel it declares (the multiband host's aux pairs).
        buffers.assign(static_cast<size_t>(effect->numInputs + std::max(effect->numOutputs, 2)),
                       std::vector<float>(kSessionFrames));
    }
    std::vector<float> render(int64_t at) override
    {
        std::vector<float*> in, out;
        for (int32_t c = 0; c < effect->numInputs; ++c) {
            for (int i = 0; i < kSessionFrames; ++i)
                buffers[static_cast<size_t>(c)][static_cast<size_t>(i)] = sessionToneAt(at + i);
            in.push_back(buffers[static_cast<size_t>(c)].data());
        }
        for (size_t c = static_cast<size_t>(effect->numInputs); c < buffers.size(); ++c)
            out.push_back(buffers[c].data());
        effect->processReplacing(effect, in.data(), out.data(), kSessionFrames);
        return buffers[static_cast<size_t>(effect->numInputs)];
    }

private:
    std::string chunk(bool preset)
    {
        void* data = nullptr;
        const intptr_t size = effect->dispatcher(effect, vst2::effGetChunk, preset ? 1 : 0, 0, &data, 0.0f);
        return size > 0 && data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : "";
    }

    vst2::AEffect* effect;
    bool programs;
    std::vector<std::vector<float>> buffers; // the inputs, then the outputs
};

class AuSession final : public FormatSession
{
public:
    explicit AuSession(int32_t id) : unit(audioUnitFactory(id))
    {
        opened = unit.valid() && unit.open() == 0 && unit.initialize() == 0;
    }
    const PluginInstance* instance() override
    {
        au::AudioComponentPlugInInterface* plugIn = opened ? unit.plugIn() : nullptr;
        return plugIn ? &WUJAudioUnit::fromSelf(plugIn)->getInstance() : nullptr;
    }
    std::string saved() override { return dataBytes(entry(unit.classInfo().get(), "data")); }
    int restore(FormatSession& source) override
    {
        const auto classInfo = static_cast<AuSession&>(source).unit.classInfo();
        return unit.restore(classInfo.get());
    }
    // The unit's own class info with the blob in place of its data.
    int restoreBlob(const std::string& blob) override
    {
        const auto own = unit.classInfo();
        const auto data = cf::CFOwned<cf::CFDataRef>(cf::CFDataCreateTakingBytes(std::string(blob)));
        return unit.restore(withEntry(own.get(), "data", data.get()).get());
    }
    int refusal() const override { return au::kAudioUnitErr_FormatNotSupported; }
    void prepare() override
    {
        const au::AURenderCallbackStruct callback{&AuSession::input, this};
        ASSERT_EQ(unit.set(au::kAudioUnitProperty_SetRenderCallback, au::kAudioUnitScope_Input, 0, callback), 0);
        output = std::make_unique<HostBuffers>(2, kSessionFrames);
    }
    std::vector<float> render(int64_t at) override
    {
        from = at;
        au::AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(unit.render(&flags, static_cast<double>(at), 0, kSessionFrames, output->list()), 0);
        const float* left = output->samples(0);
        return std::vector<float>(left, left + kSessionFrames);
    }

private:
    static au::OSStatus input(void* self, au::AudioUnitRenderActionFlags*, const au::AudioTimeStamp*, uint32_t,
                              uint32_t frames, au::AudioBufferList* data)
    {
        const int64_t at = static_cast<AuSession*>(self)->from;
        for (uint32_t c = 0; c < data->mNumberBuffers; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                static_cast<float*>(data->mBuffers[c].mData)[i] = sessionToneAt(at + i);
        return 0;
    }

    HostedUnit unit;
    bool opened = false;
    std::unique_ptr<HostBuffers> output;
    int64_t from = 0;
};

// The product an AAX session's registered creator makes: the creator takes no arguments.
inline int32_t aaxProductToCreate = 0;
inline aax::IACFUnknown* createAaxProduct()
{
    return aax::createProductParameters(aaxProductToCreate);
}

class AaxSession final : public FormatSession
{
public:
    explicit AaxSession(int32_t id)
        : session([id](aax::IACFUnknown* host, aax::IACFPluginDefinition** definition) {
              return aax::registerProduct(id, host, definition, &createAaxProduct);
          })
    {
        aaxProductToCreate = id;
        opened = session.registration == aax::AAX_SUCCESS && session.open() == aax::AAX_SUCCESS;
    }
    const PluginInstance* instance() override
    {
        auto* own = opened ? dynamic_cast<AAXParameters*>(session.parameters) : nullptr;
        return own ? &own->getInstance() : nullptr;
    }
    std::string saved() override
    {
        std::vector<unsigned char> record = session.saveChunk();
        return record.empty() ? "" : aaxhost::EffectSession::chunkData(record);
    }
    int restore(FormatSession& source) override { return restoreBlob(source.saved()); }
    int restoreBlob(const std::string& blob) override
    {
        std::vector<unsigned char> record = aaxhost::chunkRecord(static_cast<uint32_t>(blob.size()));
        aax::AAX_SPlugInChunk* chunk = aaxhost::asChunk(record);
        chunk->fChunkID = AAXParameters::chunkId;
        chunk->fSize = static_cast<int32_t>(blob.size());
        std::memcpy(chunk->fData, blob.data(), blob.size());
        return session.parameters->SetChunk(AAXParameters::chunkId, chunk);
    }
    int refusal() const override { return aax::AAX_ERROR_MALFORMED_CHUNK; }
    void prepare() override
    {
        const aaxhost::FakeComponent& description = session.component(0);
        const int32_t in = description.properties->value(aax::kPropertyInputStemFormat);
        const int32_t out = description.properties->value(aax::kPropertyOutputStemFormat);
        session.instanceHost.controller.inputStem = in;
        session.instanceHost.controller.outputStem = out;
        context = std::make_unique<aaxhost::AlgorithmInstance>(description, in, out, kSessionFrames);
        context->resetPrivateData(*session.parameters);
    }
    std::vector<float> render(int64_t at) override
    {
        for (auto& channel : context->inputs)
            for (int i = 0; i < kSessionFrames; ++i)
                channel[static_cast<size_t>(i)] = sessionToneAt(at + i);
        context->process(kSessionFrames);
        return context->outputs[0];
    }

private:
    aaxhost::EffectSession session;
    bool opened = false;
    std::unique_ptr<aaxhost::AlgorithmInstance> context;
};

inline std::unique_ptr<FormatSession> openSession(StateFormat format, int32_t id)
{
    switch (format) {
    case StateFormat::vst3: return std::make_unique<Vst3Session>(id);
    case StateFormat::vst2: return std::make_unique<Vst2Session>(id, false);
    case StateFormat::vst2Program: return std::make_unique<Vst2Session>(id, true);
    case StateFormat::audioUnit: return std::make_unique<AuSession>(id);
    case StateFormat::aax: return std::make_unique<AaxSession>(id);
    }
    return nullptr;
}

inline std::shared_ptr<UndoHandler> undoOf(const PluginInstance& instance)
{
    return std::dynamic_pointer_cast<UndoHandler>(instance.editorModel->undoHandler.lock());
}

// Two edits of the first continuous host parameter, the second undone: the history then has
// an entry to undo and one to redo, and the saved state differs from a fresh one. A product
// may hold the parameter inside a range of its own (a split kept below its neighbour): the
// first edit goes toward the end it can move to, the second halfway back to where it started,
// a place inside that range whatever it is.
inline void editWithHistory(const PluginInstance& instance)
{
    EditorModel& model = *instance.editorModel;
    std::shared_ptr<ParameterBase> edited;
    for (int i = 0; i < model.getHostParameterCount() && !edited; ++i)
        if (const auto p = model.getHostParameter(i); p && p->hasMapper() && p->isOfType(typeid(float)))
            edited = p;
    ASSERT_TRUE(edited);
    UndoHandler& undo = *undoOf(instance);
    auto edit = [&](float value) {
        undo.beginGroup(L"");
        edited->setNormalised(value, ParameterSource::user);
        undo.endGroup();
        return edited->getNormalised();
    };
    const float start = edited->getNormalised();
    const float farEnd = start < 0.5f ? 1.0f : 0.0f;
    float first = edit(farEnd);
    if (first == start)
        first = edit(1.0f - farEnd);
    ASSERT_NE(first, start) << "the parameter moves neither way";
    const float second = edit((start + first) * 0.5f);
    ASSERT_NE(second, first) << "the parameter does not move back toward " << start;
    undo.undo();
    ASSERT_EQ(edited->getNormalised(), first);
}

} // namespace corvid::test
