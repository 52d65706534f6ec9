// The ladder filter as a product: its descriptor and the instances the registry builds.
#include "engine/control/Controller.h"
#include "engine/core/model/DspModel.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/ladder/LadderDsp.h"
#include "products/ladder/LadderModels.h"
#include "products/ladder/LadderProduct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid::ladder {
namespace {

TEST(LadderProduct, DescriptorNamesTheProductTwice)
{
    // A default HostContext is enough here, as the values checked describe the product and not a
    // particular host.
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtla"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Ladder Filter");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Ladder Filter");
    EXPECT_EQ(d.stateVersion, 1029);
    EXPECT_EQ(d.version, 0x10009u);
    EXPECT_EQ(d.aaxCategory, 1);
    // Joined into one check, so a failure tells that one of the three flags is set but not which.
    EXPECT_FALSE(d.isInstrument || d.hostsModules || d.hasMidiInput);
    EXPECT_EQ(d.sidechainChannels, 0);
    EXPECT_EQ(d.product.getColour(), 0xFFB40D66u);
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Ladder Filter", L"Ladder"}));
    // The registry's descriptor and the product table must give the same class identifier for this
    // product.
    EXPECT_EQ(d.classId, describeProduct(kProductId).classId) << "the table's identifier";
}

TEST(LadderProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    // The second HostContext value sets how many processors are built. With 0 the models, the
    // controller and the editor must still be there, next to an empty dsps list.
    for (int count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(productId("wtla"), HostContext{1, count, 0});
        // The cast gives an empty pointer for a model of another type, hence the assertions before
        // the first use.
        auto editorModel = std::dynamic_pointer_cast<LadderEditorModel>(instance.editorModel);
        auto dspModel = std::dynamic_pointer_cast<LadderDspModel>(instance.dspModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        EXPECT_EQ(instance.controller->getEditorModel(), instance.editorModel);
        // Checked for null first, because two missing bindings would also compare equal in the
        // next line.
        ASSERT_TRUE(editorModel->midiBindings);
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* dsp = dynamic_cast<LadderDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, i);
            // The processors of an instance all point to its one DSP model, so a parameter set
            // there is seen by both when count is 2.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            // Aligned 128-bit vector access needs addresses divisible by 16, so the allocation
            // must keep to that boundary.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

} // namespace
} // namespace corvid::ladder
