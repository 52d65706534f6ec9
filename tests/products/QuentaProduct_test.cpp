/*
 * Tests how the small modular host is put together, and how it behaves as a module inside another
 * instance of itself. The first tests create instances through the product's factory and through
 * the registry, then check that models, controller and processors refer to one another correctly.
 * The last test appends a hosted copy to a lane of an outer instance and reaches it from two
 * sides: the proxy that stands at the front and the real module behind it. Values, gestures and
 * names are then changed on one side and watched on the other.
 */
#include "products/quenta/QuentaProduct.h"

#include "engine/core/ProcessContext.h"
#include "engine/platform/MidiBindings.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/quenta/QuentaController.h"
#include "products/quenta/QuentaDsp.h"
#include "products/quenta/QuentaDspModel.h"
#include "products/quenta/QuentaEditorModel.h"
#include "tests/products/HostedModules.h"
#include "tests/products/ModularHostChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace quenta_product_test {

using namespace corvid;
using namespace corvid::quenta;

constexpr int32_t kUser = ParameterSource::user;

TEST(QuentaProduct, FactoryBuildsTheRequestedProcessorsOnOneModel)
{
    // Covers the edges of the processor count: -1 and 0 must both give an instance with models and
    // a controller but no processors, and 66 goes one past 65.
    for (const int count : {-1, 0, 1, 3, 66}) {
        SCOPED_TRACE(count);
        PluginInstance instance = createPluginInstance(HostContext{1, count, nullptr});
        auto dspModel = std::dynamic_pointer_cast<QuentaDspModel>(instance.dspModel);
        auto model = std::dynamic_pointer_cast<QuentaEditorModel>(instance.editorModel);
        auto controller = std::dynamic_pointer_cast<QuentaController>(instance.controller);
        ASSERT_TRUE(dspModel && model && controller);
        EXPECT_EQ(controller->getQuentaEditorModel(), model);
        // A negative count is treated as zero, so -1 expects an empty list rather than a huge size
        // from the cast.
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(std::max(count, 0)));
        for (size_t i = 0; i < instance.dsps.size(); ++i) {
            auto* dsp = dynamic_cast<QuentaDsp*>(instance.dsps[i].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, static_cast<int>(i));
            // Each processor must point at the model the instance holds. One working on a copy
            // would miss the changes made through the instance.
            EXPECT_EQ(dsp->model, dspModel.get());
        }
        // The last processor has rows of its own in the source tables, also past 65.
        if (!instance.dsps.empty()) {
            float left[64], right[64];
            for (int i = 0; i < 64; ++i)
                left[i] = right[i] = 0.25f;
            ProcessContext context;
            context.main = StereoBuffer(left, right);
            context.frames = 64;
            context.publishOutputs = true;
            // Runs one 64-frame block in place. A new instance has to pass the constant 0.25
            // through exactly, so a wrong row that altered the level would show at frame 10.
            instance.dsps.back()->run(context);
            EXPECT_EQ(left[10], 0.25f);
        }
    }
}

TEST(QuentaProduct, FactorySharesWhatBothModelsUse)
{
    PluginInstance instance = createPluginInstance(HostContext{1, 1, nullptr});
    auto dspModel = std::dynamic_pointer_cast<QuentaDspModel>(instance.dspModel);
    auto model = std::dynamic_pointer_cast<QuentaEditorModel>(instance.editorModel);
    ASSERT_TRUE(dspModel && model);

    // Both pointers are moved in, so afterwards this test holds the models only through the
    // instance.
    test::expectHostModelsShared(instance, std::move(model), std::move(dspModel));
}

TEST(QuentaProduct, RegistryKeepsTheParameterListEditor)
{
    PluginInstance instance = ModuleRegistry::create(kProductId, HostContext{1, 1, nullptr});
    EXPECT_TRUE(std::dynamic_pointer_cast<QuentaController>(instance.controller));
    // Going through the registry must also supply an editor, along with the same controller type
    // the factory gives.
    EXPECT_TRUE(instance.editor);
    EXPECT_EQ(instance.editorModel->getHostParameterCount(), 88);
}

// The product as a module of its own lane: the module entry is the host proxy, and the two
// sets of macros follow each other, each change crossing once.
TEST(QuentaProduct, HostedItsMacrosFollowTheProxys)
{
    PluginInstance outer = ModuleRegistry::create(kProductId, HostContext{1, 1, nullptr});
    auto outerModel = std::dynamic_pointer_cast<QuentaEditorModel>(outer.editorModel);
    ASSERT_TRUE(outerModel);
    auto hosted = test::makeHosted(kProductId, 7);
    ASSERT_TRUE(hosted);
    outerModel->lanes[1].modules.append(hosted);

    ASSERT_TRUE(hosted->isProxied());
    // The hosted module has two instances to tell apart: frontInstance is what the outer host
    // sees, here the proxy, and moduleInstance is the product behind it.
    auto proxy = std::dynamic_pointer_cast<hostproxy::HostProxyEditorModel>(hosted->frontInstance().editorModel);
    ASSERT_TRUE(proxy);
    auto inner = std::dynamic_pointer_cast<QuentaController>(hosted->moduleInstance().controller);
    ASSERT_TRUE(inner);
    // Compares pointers, not contents: the inner controller must be tied to this very proxy model,
    // or the two sets of macros could not follow each other.
    EXPECT_EQ(inner->getHostMacros(), proxy);
    QuentaEditorModel& innerModel = *inner->getQuentaEditorModel();

    // Index 3 is the fourth macro, as the names count from one. Its neighbour at index 2 serves
    // below to show that a change reaches no other slot.
    auto& proxyMacro = proxy->macros[3].value;
    auto& innerMacro = innerModel.macros[3].value;
    EXPECT_EQ(proxyMacro.name.str(), L"Macro 4");
    int proxyChanges = 0, innerChanges = 0;
    proxyMacro.onValueChanged.connect([&] { ++proxyChanges; });
    innerMacro.onValueChanged.connect([&] { ++innerChanges; });

    struct Move
    {
        const char* name;
        bool fromProxy;
        int32_t source;
        float normalised;
    };
    // One move in each direction, with different values, so the second is a real change on both
    // sides and not a repeat of the first.
    const Move moves[] = {
        {"the outer host automates the proxy", true, ParameterSource::host, 0.25f},
        {"the user turns the inner macro", false, kUser, 0.75f},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        proxyChanges = innerChanges = 0;
        (m.fromProxy ? proxyMacro : innerMacro).setNormalised(m.normalised, m.source);
        EXPECT_FLOAT_EQ(innerMacro.getNormalised(), m.normalised);
        EXPECT_FLOAT_EQ(proxyMacro.getNormalised(), m.normalised);
        // Exactly one notification per side. A change sent back to where it came from and
        // announced again would make the count 2.
        EXPECT_EQ(proxyChanges, 1);
        EXPECT_EQ(innerChanges, 1);
        EXPECT_FLOAT_EQ(innerModel.macros[2].value.getNormalised(), 0.0f); // only macro 4
        EXPECT_FLOAT_EQ(proxy->macros[2].value.getNormalised(), 0.0f);
    }

    // Gestures on the proxy bracket the inner macro's.
    std::vector<char> order;
    // Recorded on the inner macro while the proxy is operated, so the letters show what crossed
    // over and in which order.
    innerMacro.onGestureBegin.connect([&] { order.push_back('b'); });
    innerMacro.onValueChanged.connect([&] { order.push_back('v'); });
    innerMacro.onGestureEnd.connect([&] { order.push_back('e'); });
    proxyMacro.beginGesture();
    EXPECT_TRUE(innerMacro.gestureActive);
    // The last move left both sides at 0.75, so 0.5 is a real change and must be reported between
    // the begin and the end of the gesture.
    proxyMacro.setNormalised(0.5f, ParameterSource::host);
    proxyMacro.endGesture();
    EXPECT_FALSE(innerMacro.gestureActive);
    EXPECT_EQ(order, (std::vector<char>{'b', 'v', 'e'}));

    int renamed = 0;
    proxyMacro.onNameChanged.connect([&] { ++renamed; });
    // Renames on the inner side. The proxy's displayed name must follow with a single
    // notification, while macro 3 keeps its default name.
    innerModel.macros[3].persistentName.setName(L"Drive", kUser);
    EXPECT_EQ(proxyMacro.name.str(), L"Drive");
    EXPECT_EQ(renamed, 1);
    EXPECT_EQ(proxy->macros[2].value.name.str(), L"Macro 3");
}

} // namespace quenta_product_test
