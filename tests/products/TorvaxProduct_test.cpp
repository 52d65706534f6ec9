// The saturator as a product: its descriptor and the instances the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/DspModel.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/torvax/TorvaxDsp.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvid::torvax {
namespace {

// Checks what the registry reports about the saturator and what it builds for it. The descriptor
// test compares fixed identity values, which hosts and saved sessions may rely on, and shows that
// the host context does not alter them. The instance test then asks for zero, one and two
// processors and follows the pointers between the parts, since controller, models and processors
// have to refer to the same objects.
TEST(TorvaxProduct, Descriptor)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtvx"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Torvax");
    EXPECT_EQ(std::wstring(d.displayName), L"Torvax");
    EXPECT_EQ(d.id, productId("wtvx"));
    EXPECT_EQ(d.stateVersion, 1040);
    EXPECT_EQ(d.version, 0x10009u);
    EXPECT_EQ(d.aaxCategory, 64);
    EXPECT_FALSE(d.isInstrument || d.hostsModules || d.hasMidiInput);
    EXPECT_EQ(d.sidechainChannels, 0);
    EXPECT_EQ(d.auxOutputChannels, 0);
    EXPECT_EQ(d.product.getColour(), 0xFFFF00FFu);
    EXPECT_EQ(d.product.getNames(), std::vector<std::wstring>{L"Torvax"});
    // Hosts see each word most significant byte first.
    const uint8_t expected[16] = {0x47, 0xC6, 0x36, 0xD8, 0x00, 0xC9, 0x43, 0xB4,
                                  0x00, 0x4D, 0x31, 0x62, 0x00, 0x2C, 0xD4, 0xD5};
    // Byte b is in word b / 4, counted from its top: for b = 5 that is word 1 shifted right by 16,
    // which gives 0xC9.
    for (int b = 0; b < 16; ++b)
        EXPECT_EQ((d.classId[static_cast<size_t>(b / 4)] >> (24 - 8 * (b % 4))) & 0xFF, expected[b]) << b;
    // The host word is not looked at.
    EXPECT_EQ(makePluginDescriptor(HostContext{3, 7, 0}), makePluginDescriptor(HostContext{}));
}

TEST(TorvaxProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    // With a count of 0 there are no processors, yet models, controller and editor must still be
    // there.
    for (int count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(productId("wtvx"), HostContext{1, count, 0});
        auto editorModel = std::dynamic_pointer_cast<TorvaxEditorModel>(instance.editorModel);
        auto dspModel = std::dynamic_pointer_cast<TorvaxDspModel>(instance.dspModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor) << "the parameter-list editor until its own window exists";
        EXPECT_EQ(instance.controller->getEditorModel(), instance.editorModel);
        // Checked before the comparison because two null pointers would also be equal.
        ASSERT_TRUE(editorModel->midiBindings);
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        // Stops the test on a wrong count, as the loop below indexes up to it.
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* dsp = dynamic_cast<TorvaxDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, i);
            // Every processor of the instance points to the one model, so a parameter change
            // reaches them all.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            // The address must be a multiple of 16, also for the second processor.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

} // namespace
} // namespace corvid::torvax
