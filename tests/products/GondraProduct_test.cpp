/*
 * Checks what the product factory assembles: processors, the two models, controller and editor,
 * and which objects they share. Each test creates a fresh instance, directly from the factory or
 * through the module registry, and reaches the concrete types by dynamic casts. The last test puts
 * the product into a lane of itself, then changes the proxy's macros and the inner instance's
 * macros and expects values, gestures and names to carry across.
 */
#include "products/gondra/GondraProduct.h"

#include "engine/core/model/TipletFactory.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/platform/MidiBindings.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/gondra/GondraController.h"
#include "products/gondra/GondraEditor.h"
#include "products/gondra/GondraDsp.h"
#include "products/gondra/GondraDspModel.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/hostproxy/HostProxyModels.h"
#include "tests/products/HostedModules.h"
#include "tests/products/ModularHostChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace gondra_product_test {

using namespace corvid;
using namespace corvid::gondra;

constexpr int32_t kUser = ParameterSource::user;

TEST(GondraProduct, FactoryBuildsTheRequestedProcessorsOnOneModel)
{
    // The expected size is max(count, 0), so -2 and 0 both have to give an empty processor list. A
    // count of 70 would expose a small cap on the number of processors.
    for (const int count : {-2, 0, 1, 3, 70}) {
        SCOPED_TRACE(count);
        PluginInstance instance = createPluginInstance(HostContext{1, count, nullptr});
        auto dspModel = std::dynamic_pointer_cast<GondraDspModel>(instance.dspModel);
        auto model = std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel);
        auto controller = std::dynamic_pointer_cast<GondraController>(instance.controller);
        ASSERT_TRUE(dspModel && model && controller);
        EXPECT_EQ(controller->getGondraEditorModel(), model);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(std::max(count, 0)));
        for (size_t i = 0; i < instance.dsps.size(); ++i) {
            auto* dsp = dynamic_cast<GondraDsp*>(instance.dsps[i].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, static_cast<int>(i));
            // Every processor has to point at the instance's one model; a model of its own would
            // pass the cast but fail here.
            EXPECT_EQ(dsp->model, dspModel.get());
        }
    }
}

TEST(GondraProduct, FactorySharesWhatBothModelsUse)
{
    PluginInstance instance = createPluginInstance(HostContext{1, 1, nullptr});
    auto dspModel = std::dynamic_pointer_cast<GondraDspModel>(instance.dspModel);
    auto model = std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel);
    ASSERT_TRUE(dspModel && model);

    ASSERT_TRUE(model->spectrum);
    EXPECT_EQ(model->spectrum, dspModel->spectrum);
    // Block 0 has to be the very same object as the spectrum, so the addresses are compared; a
    // copy with equal contents would not do.
    EXPECT_EQ(model->getDataBlock(0).get(), model->spectrum.get());
    EXPECT_EQ(model->spectrum->stateMode, 0);
    EXPECT_TRUE(model->spectrum->stateVersions.empty());

    // Both local pointers are given up here, so the checks that use them have to come first.
    test::expectHostModelsShared(instance, std::move(model), std::move(dspModel));
}

TEST(GondraProduct, RegistryGivesItsOwnEditor)
{
    // Goes through the registry by product id, which also shows that the id is registered and
    // leads to this product's controller and editor.
    PluginInstance instance = ModuleRegistry::create(kProductId, HostContext{1, 1, nullptr});
    EXPECT_TRUE(std::dynamic_pointer_cast<GondraController>(instance.controller));
    EXPECT_TRUE(std::dynamic_pointer_cast<GondraEditor>(instance.editor));
}

// The product as a module of its own lane: the module entry is the host proxy, and the two
// sets of macros follow each other.
TEST(GondraProduct, HostedInItselfItsMacrosFollowTheProxys)
{
    PluginInstance outer = ModuleRegistry::create(kProductId, HostContext{1, 1, nullptr});
    auto outerModel = std::dynamic_pointer_cast<GondraEditorModel>(outer.editorModel);
    ASSERT_TRUE(outerModel);
    auto hosted = test::makeHosted(kProductId, 7);
    ASSERT_TRUE(hosted);
    outerModel->lanes[2].modules.append(hosted);

    // Two instances stand behind one module entry: the front instance holds the proxy's model, the
    // module instance is the product itself. The test needs both, to change one side and read the
    // other.
    ASSERT_TRUE(hosted->isProxied());
    auto proxy = std::dynamic_pointer_cast<hostproxy::HostProxyEditorModel>(hosted->frontInstance().editorModel);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->getHostParameterCount(), 9);
    auto inner = std::dynamic_pointer_cast<GondraController>(hosted->moduleInstance().controller);
    ASSERT_TRUE(inner);
    // The inner controller has to be tied to the same proxy model that the front instance shows,
    // or changes would be mirrored into a different object.
    EXPECT_EQ(inner->getHostMacros(), proxy);
    // A plain reference keeps nothing alive; it relies on the inner instance holding its model
    // until the test ends.
    GondraEditorModel& innerModel = *inner->getGondraEditorModel();

    auto& proxyMacro = proxy->macros[1].value;
    auto& innerMacro = innerModel.macros[1].value;
    EXPECT_EQ(proxyMacro.name.str(), L"Macro 2");

    struct Move
    {
        const char* name;
        bool fromProxy;
        int32_t source;
        float normalised;
    };
    // The rows run in order on the same two macros, and each value differs from the one before. A
    // move that fails to cross therefore shows as the previous value: if the second were lost, the
    // inner macro would still read 0.25 instead of 0.5.
    const Move moves[] = {
        {"outer host automates the proxy", true, ParameterSource::host, 0.25f},
        {"outer host's modulation reaches the proxy's value", true, ParameterSource::hosting, 0.5f},
        {"the user turns the inner macro", false, kUser, 0.75f},
        {"inner automation", false, ParameterSource::host, 0.125f},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        (m.fromProxy ? proxyMacro : innerMacro).setNormalised(m.normalised, m.source);
        EXPECT_FLOAT_EQ(innerMacro.getNormalised(), m.normalised);
        EXPECT_FLOAT_EQ(proxyMacro.getNormalised(), m.normalised);
        EXPECT_FLOAT_EQ(innerModel.macros[0].value.getNormalised(), 0.0f); // only macro 2
        EXPECT_FLOAT_EQ(proxy->macros[0].value.getNormalised(), 0.0f);
    }

    // A change of the modulation offset alone is not mirrored.
    int innerChanges = 0;
    innerMacro.onValueChanged.connect([&] { ++innerChanges; });
    // The signal is emitted by hand with the same raw value twice, so only the source tells the
    // listener what kind of change this is.
    proxyMacro.onValueChanged.emit(proxyMacro, proxyMacro.getRaw(), proxyMacro.getRaw(), ParameterSource::modulation);
    EXPECT_EQ(innerChanges, 0);

    // Gestures on the proxy become the inner macro's.
    int begins = 0, ends = 0;
    innerMacro.onGestureBegin.connect([&] { ++begins; });
    innerMacro.onGestureEnd.connect([&] { ++ends; });
    proxyMacro.beginGesture();
    // Read between begin and end, so a begin passed on too late fails here; the counts below catch
    // a gesture forwarded twice.
    EXPECT_TRUE(innerMacro.gestureActive);
    proxyMacro.endGesture();
    EXPECT_FALSE(innerMacro.gestureActive);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);

    int renamed = 0;
    proxyMacro.onNameChanged.connect([&] { ++renamed; });
    // Names are tested in the other direction: set on the inner macro, read on the proxy, with
    // exactly one notification. The macro at index 0 keeps its default name.
    innerModel.macros[1].persistentName.setName(L"Drive", kUser);
    EXPECT_EQ(proxyMacro.name.str(), L"Drive");
    EXPECT_EQ(renamed, 1);
    EXPECT_EQ(proxy->macros[0].value.name.str(), L"Macro 1");
}

} // namespace gondra_product_test
