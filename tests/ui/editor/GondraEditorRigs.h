#pragma once

// Multiband host instances with a window for one of their editor's parts, for the tests of
// those parts; the tests put the part in the window themselves.
#include "formats/Vst3TestHost.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/registry/PluginInstance.h"
#include "engine/ui/toolkit/UI.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace corvid::test {

// An instance made as the format adapters make one, straight from the product.
class GondraEditorWindow
{
public:
    GondraEditorWindow(float windowWidth, float windowHeight)
        : ui(makeUI(clock, windowWidth, windowHeight)),
          instance(gondra::createPluginInstance(HostContext{1, 1, nullptr})),
          model(std::dynamic_pointer_cast<gondra::GondraEditorModel>(instance.editorModel))
    {
    }
    GondraEditorWindow(const GondraEditorWindow&) = delete;
    GondraEditorWindow& operator=(const GondraEditorWindow&) = delete;

    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }

    BundleResources resources;
    ManualClock clock;
    std::shared_ptr<UI> ui;
    PluginInstance instance;
    std::shared_ptr<gondra::GondraEditorModel> model;
};

// One made by the VST3 factory, its edits recorded as a host would.
class GondraHostedEditor
{
public:
    // A window of the given size, painted black.
    GondraHostedEditor(float windowWidth, float windowHeight)
    {
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        factory = createVst3Factory(gondra::kProductId);
        PClassInfo info;
        EXPECT_EQ(factory->getClassInfo(0, &info), kResultOk);
        EXPECT_EQ(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
        EXPECT_EQ(component->initialize(&host), kResultOk);
        EXPECT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
        controller->setComponentHandler(&handler);
        vst3 = dynamic_cast<Vst3*>(controller);
        model = std::dynamic_pointer_cast<gondra::GondraEditorModel>(vst3->getInstance().editorModel);
        ui = makeUI(clock, windowWidth, windowHeight);
        ui->root()->setBackgroundColor(0xFF000000);
    }
    // Whoever added components to the window removes them (and drops its own references)
    // before this runs: the window goes before the instance.
    ~GondraHostedEditor()
    {
        ui.reset();
        controller->setComponentHandler(nullptr);
        controller->release();
        component->terminate();
        component->release();
        factory->release();
    }
    GondraHostedEditor(const GondraHostedEditor&) = delete;
    GondraHostedEditor& operator=(const GondraHostedEditor&) = delete;

    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }

    BundleResources resources;
    HostApplication host;
    RecordingHandler handler;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Vst3* vst3 = nullptr;
    std::shared_ptr<gondra::GondraEditorModel> model;
    ManualClock clock;
    std::shared_ptr<UI> ui;
};

} // namespace corvid::test
