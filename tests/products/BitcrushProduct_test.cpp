// The bitcrush as a product: its descriptor and the instances the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/DspModel.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/bitcrush/BitcrushDsp.h"
#include "products/bitcrush/BitcrushModels.h"
#include "products/bitcrush/BitcrushProduct.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace corvid::bitcrush {
namespace {

// Checks what the module registry reports and builds for the bitcrush's product id. The first test
// compares the descriptor with fixed values; the second creates instances for several processor
// counts and follows the pointers between controller, models and processors, to show that the
// parts belong together.
TEST(BitcrushProduct, Descriptor)
{
    // A default context and an explicit one must give the same description.
    for (const HostContext context : {HostContext{}, HostContext{3, 2, nullptr}}) {
        const PluginDescriptor d = ModuleRegistry::describe(productId("wtbc"), context);
        EXPECT_EQ(std::wstring(d.name), L"Bitcrush");
        EXPECT_EQ(std::wstring(d.displayName), L"wUj Bitcrush");
        EXPECT_EQ(d.id, productId("wtbc"));
        EXPECT_EQ(d.stateVersion, 1038);
        EXPECT_EQ(d.version, 0x10009u);
        EXPECT_EQ(d.aaxCategory, 0);
        EXPECT_FALSE(d.isInstrument || d.hostsModules || d.hasMidiInput);
        EXPECT_EQ(d.sidechainChannels, 0);
        EXPECT_EQ(d.product.getColour(), 0xFFAE6820u);
        EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Bitcrush"}));
        EXPECT_EQ(d.product.getPresetExtension(), L"wtbc");
        EXPECT_TRUE(d.product.isListedAsModule());
        EXPECT_EQ(d.classId, (std::array<uint32_t, 4>{0x71FE697D, 0x00C0486F, 0x00492E14, 0x0051E999}));
    }
}

TEST(BitcrushProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    // The count is the context's second field. With 0 the models, controller and editor must still
    // be there, only without processors.
    for (int count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(productId("wtbc"), HostContext{1, count, 0});
        auto editorModel = std::dynamic_pointer_cast<BitcrushEditorModel>(instance.editorModel);
        auto dspModel = std::dynamic_pointer_cast<BitcrushDspModel>(instance.dspModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        EXPECT_EQ(instance.controller->getEditorModel(), instance.editorModel);
        ASSERT_TRUE(editorModel->midiBindings);
        // Compares pointers: both models must hold the same bindings object, not equal copies.
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* dsp = dynamic_cast<BitcrushDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, i);
            // Every processor points at the one processor model of the instance, so with a count
            // of 2 both read the same parameters.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            EXPECT_EQ(dsp->getLatency(), 3);
            // The remainder is 0 only for an address on a 16-byte boundary.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

} // namespace
} // namespace corvid::bitcrush
