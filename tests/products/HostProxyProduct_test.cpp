/*
 * Checks the proxy from the outside: the descriptor the registry reports, the instance it builds
 * for different processor counts, and the values of a new instance. The first two tests go through
 * ModuleRegistry with the product id, while the last calls createPluginInstance directly.
 */
#include "engine/control/Controller.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/hostproxy/HostProxyController.h"
#include "products/hostproxy/HostProxyDsp.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/hostproxy/HostProxyProduct.h"

#include <gtest/gtest.h>

#include <string>

namespace corvid::hostproxy {
namespace {

TEST(HostProxyProduct, DescriptorIsTheProductTablesRow)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("prox"), HostContext{3, 0, 0});
    // The two contexts differ, so the descriptor must not depend on the context it is asked for.
    EXPECT_EQ(d, makePluginDescriptor(HostContext{}));
    EXPECT_EQ(std::wstring(d.name), L"Host Proxy");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Host Proxy");
    // The four characters of "prox" as ASCII, the first in the highest byte: 70, 72, 6F, 78.
    EXPECT_EQ(d.id, 0x70726F78);
    EXPECT_EQ(d.stateVersion, 1000);
    EXPECT_EQ(d.version, 0u);
    EXPECT_FALSE(d.hostsModules);
    EXPECT_FALSE(d.hasMidiInput);
    EXPECT_EQ(d.sidechainChannels, 0);
    EXPECT_EQ(d.auxOutputChannels, 0);
    EXPECT_TRUE(d.product.isListedAsModule());
    EXPECT_EQ(d.product.getPresetExtension(), L"prox");
    EXPECT_EQ(d.product.getColour(), 0xFFFF00FFu);
}

TEST(HostProxyProduct, RegistryBuildsACompleteInstanceWithTheRequestedProcessors)
{
    // With a count of 0 the models and the controller must still be built; only the list of
    // processors is empty.
    for (int count : {0, 1, 2, 3}) {
        SCOPED_TRACE(count);
        // A hosting instance in the context is not used: the proxy hosts nothing.
        const PluginInstance hosting;
        PluginInstance instance = ModuleRegistry::create(productId("prox"), HostContext{3, count, &hosting});
        auto* dspModel = dynamic_cast<HostProxyDspModel*>(instance.dspModel.get());
        ASSERT_TRUE(dspModel);
        auto model = std::dynamic_pointer_cast<HostProxyEditorModel>(instance.editorModel);
        ASSERT_TRUE(model);
        auto controller = std::dynamic_pointer_cast<HostProxyController>(instance.controller);
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->proxyModel, model);
        EXPECT_EQ(controller->getHostKind(), 3);
        EXPECT_EQ(instance.editor, nullptr);
        // Checked for null first, since two null pointers would pass the comparison below.
        ASSERT_TRUE(dspModel->midiBindings);
        EXPECT_EQ(dspModel->midiBindings, model->midiBindings);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* dsp = dynamic_cast<HostProxyDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, i);
            // All processors of an instance share one processing model and differ by their index.
            EXPECT_EQ(dsp->model, dspModel);
        }
    }
}

TEST(HostProxyProduct, FreshInstanceHasEveryMacroAtZeroAndIsEnabled)
{
    PluginInstance instance = createPluginInstance(HostContext{3, 1, 0});
    auto model = std::dynamic_pointer_cast<HostProxyEditorModel>(instance.editorModel);
    auto* dspModel = dynamic_cast<HostProxyDspModel*>(instance.dspModel.get());
    for (int k = 0; k < HostProxyIndex::macroCount; ++k) {
        // Each model holds its own copy of the values and no synchroniser runs here, so both must
        // start out equal by themselves.
        EXPECT_EQ(model->macros[static_cast<size_t>(k)].value.value, 0.0f) << k;
        EXPECT_EQ(fromRawData<float>(dspModel->macros[static_cast<size_t>(k)].value.raw), 0.0f) << k;
    }
    EXPECT_EQ(model->defaultsModel.enabled.value, 1);
    EXPECT_EQ(fromRawData<int32_t>(dspModel->defaults.enabled.raw), 1);
    EXPECT_FALSE(instance.controller->isPresetEdited());
}

} // namespace
} // namespace corvid::hostproxy
