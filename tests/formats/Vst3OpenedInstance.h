/*
 * The constructor creates the component by product number, asks it for its other interfaces,
 * initialises it and then fetches the model, which tests read and change directly. Host calls go
 * through the interface pointers, so a test can compare what the two sides see. The destructor
 * takes this down again and does nothing when creation gave no component.
 */
#pragma once

// One product's component from the VST3 adapter as a DAW holds it: component, processor and
// controller interfaces, initialised, and the instance's editor model of the given type.
#include "formats/Vst3TestHost.h"

#include "engine/formats/vst3/Vst3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace corvid::test {

template <typename EditorModel>
struct OpenedVst3Instance
{
    explicit OpenedVst3Instance(int32_t productId)
    {
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        FUnknown* unknown = Vst3::createInstance(reinterpret_cast<void*>(static_cast<intptr_t>(productId)));
        EXPECT_NE(unknown, nullptr);
        if (!unknown)
            return;
        unknown->queryInterface(IComponent::iid, reinterpret_cast<void**>(&component));
        // Querying first leaves `component` with a reference of its own, so the creator's
        // reference can go without ending the instance.
        unknown->release();
        component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
        vst3 = dynamic_cast<Vst3*>(controller);
        EXPECT_EQ(component->initialize(&host), kResultOk);
        // The cast gives null when the product's model is of another type, which is why tests
        // assert `model` before using it.
        model = std::dynamic_pointer_cast<EditorModel>(vst3->getInstance().editorModel);
        EXPECT_TRUE(model);
    }
    ~OpenedVst3Instance()
    {
        if (!component)
            return;
        component->setActive(false);
        controller->release();
        processor->release();
        component->terminate();
        component->release();
    }
    OpenedVst3Instance(const OpenedVst3Instance&) = delete;
    OpenedVst3Instance& operator=(const OpenedVst3Instance&) = delete;

    std::string state()
    {
        MemoryStream s;
        EXPECT_EQ(component->getState(&s), Steinberg::kResultOk);
        return s.data;
    }

    HostApplication host;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Vst3* vst3 = nullptr;
    std::shared_ptr<EditorModel> model;
};

} // namespace corvid::test
