// The equaliser as a product: its descriptor and the instances the registry builds, each with
// a spectrum stream of its own.
#include "engine/control/Controller.h"
#include "engine/core/model/DspModel.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/quickeq/QuickEqDsp.h"
#include "products/quickeq/QuickEqModels.h"
#include "products/quickeq/QuickEqProduct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid::quickeq {
namespace {

TEST(QuickEqProduct, Descriptor)
{
    // Asks for the description by product id alone, with a default host context; no instance is
    // created here.
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtqe"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"3-Band EQ");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj 3-Band EQ");
    // The state version is the number the editor model reports and the body reader is given. The
    // product version on the next line counts separately.
    EXPECT_EQ(d.stateVersion, 1015);
    EXPECT_EQ(d.version, 0x10009u);
    EXPECT_FALSE(d.isInstrument || d.hostsModules || d.hasMidiInput);
    EXPECT_EQ(d.sidechainChannels, 0);
    EXPECT_EQ(d.product.getColour(), 0xFF98A4EEu);
}

TEST(QuickEqProduct, ProcessorsShareOneModelAndOneStream)
{
    // The second field of the host context is the number of processors wanted. With 0 the models,
    // the controller, the editor and the stream must still exist.
    for (int count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(productId("wtqe"), HostContext{1, count, 0});
        auto editorModel = std::dynamic_pointer_cast<QuickEqEditorModel>(instance.editorModel);
        auto dspModel = std::dynamic_pointer_cast<QuickEqDspModel>(instance.dspModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        EXPECT_EQ(instance.controller->getEditorModel(), instance.editorModel);
        EXPECT_EQ(editorModel->getVersion(), 1015);
        ASSERT_TRUE(editorModel->midiBindings);
        // Pointer equality: both models refer to one bindings object. The non-null check before it
        // matters, because two null pointers would compare equal too.
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        ASSERT_TRUE(dspModel->spectrumStream);
        EXPECT_EQ(dspModel->spectrumStream, editorModel->spectrumStream);
        EXPECT_EQ(dspModel->spectrumStream->available(), 0);
        // Fatal, because the loop below indexes the list up to count.
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* dsp = dynamic_cast<QuickEqDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, i);
            // Processors do not get models of their own; with two of them both point at the one
            // model, so a parameter change reaches both.
            EXPECT_EQ(dsp->productModel, dspModel.get());
            // The address must be a multiple of 16, the alignment that aligned 128-bit vector
            // loads and stores require.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

TEST(QuickEqProduct, InstancesHaveStreamsOfTheirOwn)
{
    PluginInstance a = ModuleRegistry::create(productId("wtqe"), HostContext{1, 1, 0});
    PluginInstance b = ModuleRegistry::create(productId("wtqe"), HostContext{1, 1, 0});
    auto ma = std::dynamic_pointer_cast<QuickEqDspModel>(a.dspModel);
    auto mb = std::dynamic_pointer_cast<QuickEqDspModel>(b.dspModel);
    ASSERT_TRUE(ma && mb);
    EXPECT_NE(ma->spectrumStream, mb->spectrumStream);
    EXPECT_NE(ma->midiBindings, mb->midiBindings);
    EXPECT_NE(a.editorModel, b.editorModel);
    const float v[3] = {1, 2, 3};
    // Different pointers alone would not rule out shared storage behind them, so three values go
    // into one stream and the other must still report nothing available.
    ma->spectrumStream->write(v, 3);
    EXPECT_EQ(mb->spectrumStream->available(), 0);
}

} // namespace
} // namespace corvid::quickeq
