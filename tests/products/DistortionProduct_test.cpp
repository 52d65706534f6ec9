// The distortion as a product: its descriptor and class identifier, the instances the
// registry builds, and its entry points.
#include "engine/control/Controller.h"
#include "engine/core/model/DspModel.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/EntryPoints.h"
#include "products/distortion/DistortionDsp.h"
#include "products/distortion/DistortionModels.h"
#include "products/distortion/DistortionProduct.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace corvid::distortion {
namespace {

// Pins the distortion's outward identity to literal values and checks that the pieces built from
// it belong together. Descriptor and entry point tests meet at the class identifier: the four
// words the registry reports must leave the VST3 factory as the same sixteen bytes. The instance
// test asks for zero, one and two processors and follows the pointers that join editor model,
// controller, processor model and processors. Each test builds what it needs, so they can run in
// any order.
TEST(DistortionProduct, Descriptor)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtdt"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Distortion");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Distortion");
    EXPECT_EQ(d.stateVersion, 1038);
    EXPECT_EQ(d.version, 0x10009u);
    EXPECT_EQ(d.aaxCategory, 64);
    EXPECT_FALSE(d.isInstrument || d.hostsModules || d.hasMidiInput);
    EXPECT_EQ(d.sidechainChannels, 0);
    EXPECT_EQ(d.product.getColour(), 0xFFBC1A0Bu);
    EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Distortion"}));
    EXPECT_EQ(d.classId, (std::array<uint32_t, 4>{0xF38689FA, 0x00434C70, 0x00F430A6, 0x00C8FC70}));
    // Whatever the host word says.
    for (HostContext c : {HostContext{}, HostContext{3, 7, 0}, HostContext{1, 0, 0}}) {
        // Built directly rather than through the registry, then held against the registry's
        // descriptor, so the two routes must agree as well as the three contexts.
        const PluginDescriptor e = makePluginDescriptor(c);
        EXPECT_EQ(std::wstring(e.displayName), L"wUj Distortion");
        EXPECT_EQ(e.classId, d.classId);
        EXPECT_EQ(e.stateVersion, d.stateVersion);
    }
}

TEST(DistortionProduct, RegistryBuildsCompleteInstancesSharingOneModel)
{
    // Zero is a valid request: the models, controller and editor must exist even with no processor
    // to serve.
    for (int count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(productId("wtdt"), HostContext{1, count, 0});
        auto editorModel = std::dynamic_pointer_cast<DistortionEditorModel>(instance.editorModel);
        auto dspModel = std::dynamic_pointer_cast<DistortionDspModel>(instance.dspModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        EXPECT_EQ(instance.controller->getEditorModel(), instance.editorModel);
        // Checked before the comparison, since two null bindings would also be equal.
        ASSERT_TRUE(editorModel->midiBindings);
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        // Fatal on a mismatch, because the loop below indexes dsps up to count.
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* dsp = dynamic_cast<DistortionDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, i);
            EXPECT_EQ(dsp->productModel, dspModel.get());
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

// Answers 0 to every opcode, the version query included, so the VST2 entry point must decline and
// return null instead of an effect.
intptr_t refusingHost(vst2::AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

TEST(DistortionProduct, EntryPointsShowTheClassBytes)
{
    EXPECT_EQ(VSTPluginMain_wtdt(refusingHost), nullptr);
    Steinberg::IPluginFactory* factory = GetPluginFactory_wtdt();
    ASSERT_NE(factory, nullptr);
    Steinberg::PClassInfo ci;
    ASSERT_EQ(factory->getClassInfo(0, &ci), Steinberg::kResultOk);
    EXPECT_STREQ(ci.name, "wUj Distortion");
    // Each descriptor word is laid out with its high byte first: 0xF38689FA becomes F3 86 89 FA,
    // and 0x00434C70 becomes 00 43 4C 70.
    const unsigned char expected[16] = {0xF3, 0x86, 0x89, 0xFA, 0x00, 0x43, 0x4C, 0x70,
                                        0x00, 0xF4, 0x30, 0xA6, 0x00, 0xC8, 0xFC, 0x70};
    EXPECT_EQ(std::memcmp(ci.cid, expected, 16), 0);
    factory->release();
}

} // namespace
} // namespace corvid::distortion
