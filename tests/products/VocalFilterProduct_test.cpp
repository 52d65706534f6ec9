// The formant filter as a product: its descriptor and the instances the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/DspModel.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/vocalfilter/VocalFilterDsp.h"
#include "products/vocalfilter/VocalFilterModels.h"
#include "products/vocalfilter/VocalFilterProduct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid::vocalfilter {
namespace {

// Checks the product as the registry presents it: first the descriptor, which is read without
// building an instance, then whole instances with no, one and two processors. In each instance the
// controller must hold the same editor model, both models the same MIDI bindings, and every
// processor the one processing model.
TEST(VocalFilterProduct, DescriptorNamesTheProductTwice)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtvf"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Formant Filter");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Formant Filter");
    // The same number the editor model returns as its version.
    EXPECT_EQ(d.stateVersion, 1037);
    EXPECT_EQ(d.version, 0x10009u);
    EXPECT_EQ(d.aaxCategory, 1);
    EXPECT_FALSE(d.isInstrument || d.hostsModules || d.hasMidiInput);
    EXPECT_EQ(d.sidechainChannels, 0);
    EXPECT_EQ(d.product.getColour(), 0xFF6AB107u);
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Formant Filter", L"Formant"}));
    EXPECT_EQ(d.classId, describeProduct(kProductId).classId) << "the table's identifier";
}

TEST(VocalFilterProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    // Zero is a valid count: models, controller and editor must be there without any processor.
    for (int count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(productId("wtvf"), HostContext{1, count, 0});
        auto editorModel = std::dynamic_pointer_cast<VocalFilterEditorModel>(instance.editorModel);
        auto dspModel = std::dynamic_pointer_cast<VocalFilterDspModel>(instance.dspModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        EXPECT_EQ(instance.controller->getEditorModel(), instance.editorModel);
        // Tested for null first, because two missing bindings would compare equal on the next
        // line.
        ASSERT_TRUE(editorModel->midiBindings);
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        // An ASSERT, so the loop below never indexes past the end.
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* dsp = dynamic_cast<VocalFilterDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            // The index matches the place in the list, which tells processors sharing a model
            // apart.
            EXPECT_EQ(dsp->index, i);
            EXPECT_EQ(dsp->productModel, dspModel.get());
            // Aligned 128-bit loads and stores need addresses that are multiples of 16.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

} // namespace
} // namespace corvid::vocalfilter
