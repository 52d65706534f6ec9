#pragma once

// A multiband host instance from the VST3 factory as a DAW runs it (processing at 48 kHz,
// controller changes and notes through the adapter's processing call), its MIDI bindings file
// removed before and after so each starts with the default bindings only; for the tests of
// the pitch and MIDI pages.
#include "formats/Vst3TestHost.h"

#include "engine/control/UndoHandler.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/platform/Paths.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace corvid::test {

class PitchMidiTestInstance
{
public:
    // `prepare` runs on the support folder before the instance is made.
    explicit PitchMidiTestInstance(const std::function<void(const std::string&)>& prepare = {})
        : support(getPaths().supportFolder), bindingsFile(support + "/wgnd.midi.conf")
    {
        boost::filesystem::create_directories(support);
        removeBindingsFile();
        if (prepare)
            prepare(support);
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        FUnknown* unknown =
            Vst3::createInstance(reinterpret_cast<void*>(static_cast<intptr_t>(gondra::kProductId)));
        EXPECT_NE(unknown, nullptr);
        if (!unknown)
            return;
        unknown->queryInterface(IComponent::iid, reinterpret_cast<void**>(&component));
        unknown->release();
        component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
        vst3 = dynamic_cast<Vst3*>(controller);
        EXPECT_EQ(component->initialize(&host), kResultOk);
        controller->setComponentHandler(&handler);
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(component->setActive(true), kResultOk);
        model = std::dynamic_pointer_cast<gondra::GondraEditorModel>(vst3->getInstance().editorModel);
        EXPECT_TRUE(model);
    }
    ~PitchMidiTestInstance()
    {
        model.reset();
        if (component) {
            component->setActive(false);
            controller->setComponentHandler(nullptr);
            controller->release();
            processor->release();
            component->terminate();
            component->release();
        }
        removeBindingsFile();
    }
    void removeBindingsFile()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove(bindingsFile, ignored);
    }
    PitchMidiTestInstance(const PitchMidiTestInstance&) = delete;
    PitchMidiTestInstance& operator=(const PitchMidiTestInstance&) = delete;

    // One block with the pending controller changes and events, then the outputs pulled.
    void process(int frames = 64)
    {
        Steinberg::Vst::ProcessData d = block.data(frames, &changes, &events, nullptr);
        EXPECT_EQ(processor->process(d), Steinberg::kResultOk);
        changes.clear();
        events.clear();
        vst3->getSynchronizer().pullDspOutputs();
    }
    // The host's proxy parameter for a MIDI controller on channel 1 (128 pressure, 129 bend).
    static Steinberg::Vst::ParamID midiProxy(int controller)
    {
        return static_cast<Steinberg::Vst::ParamID>(0x40000000 + controller);
    }
    // A change of an editor parameter as the host automates it (one the host cannot see
    // changes as a host value would).
    void automate(ParameterBase& parameter, double normalised)
    {
        if (parameter.hostIndex >= 0)
            controller->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(parameter.index), normalised);
        else
            parameter.setNormalised(float(normalised), ParameterSource::host);
    }
    std::string state()
    {
        MemoryStream s;
        EXPECT_EQ(component->getState(&s), Steinberg::kResultOk);
        return s.data;
    }
    void loadState(const std::string& bytes)
    {
        MemoryStream s(bytes);
        EXPECT_EQ(component->setState(&s), Steinberg::kResultOk);
    }
    std::shared_ptr<UndoHandler> undoHandler() const
    {
        return std::dynamic_pointer_cast<UndoHandler>(model->undoHandler.lock());
    }

    // The process's support folder: the bindings file is found there whatever the
    // environment says now.
    const std::string support;
    const std::string bindingsFile;
    HostApplication host;
    RecordingHandler handler;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Vst3* vst3 = nullptr;
    StereoBlock block{512};
    ParamChanges changes;
    EventList events;
    std::shared_ptr<gondra::GondraEditorModel> model;
};

} // namespace corvid::test
