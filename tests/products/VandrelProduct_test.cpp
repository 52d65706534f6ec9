/*
 * Checks the product from the outside, as a host or the module registry meets it. Descriptor
 * values are compared first, then whole instances are built through the registry with different
 * processor counts, and their models, processors and controller are checked for being wired to one
 * another. The two exported entry points are called directly, the VST2 one with a host callback
 * that answers nothing and the VST3 one twice over. A last check looks through the module
 * factory's entries to see that the product's own id is absent.
 */
#include "engine/core/model/TipletFactory.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/Editor.h"
#include "products/EntryPoints.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelDsp.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/VandrelProduct.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace corvid::vandrel {
namespace vandrel_product_test {

TEST(VandrelProduct, Descriptor)
{
    const PluginDescriptor d = makePluginDescriptor(HostContext{1, 1, nullptr});
    EXPECT_EQ(d.id, productId("VnDl"));
    EXPECT_EQ(d.stateVersion, 1004);
    EXPECT_EQ(d.version, 0x10009);
    EXPECT_TRUE(d.hostsModules);
    EXPECT_EQ(d.product.getPresetExtension(), L"epf");
    EXPECT_EQ(d.product.getDisplayName(), L"Vandrel");
}

TEST(VandrelProduct, FactoryBuildsEveryPartForAnyProcessorCount)
{
    // The count is the second HostContext field. With 0 the instance still needs both models, the
    // controller and the editor, but its processor list is empty.
    for (const int count : {0, 1, 3}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(kProductId, HostContext{1, count, nullptr});
        auto dspModel = std::dynamic_pointer_cast<VandrelDspModel>(instance.dspModel);
        auto model = std::dynamic_pointer_cast<VandrelEditorModel>(instance.editorModel);
        auto controller = std::dynamic_pointer_cast<VandrelController>(instance.controller);
        ASSERT_TRUE(dspModel && model && controller && instance.editor);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (size_t i = 0; i < instance.dsps.size(); ++i) {
            auto* dsp = dynamic_cast<VandrelDsp*>(instance.dsps[i].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, static_cast<int>(i));
            EXPECT_EQ(dsp->productModel, dspModel.get());
        }
        EXPECT_EQ(model->midiBindings, dspModel->midiBindings);
        // The editor's inner chain must mirror the chain inside this very DSP model, so the
        // addresses are compared and not the contents.
        EXPECT_EQ(model->innerChain->getMirror().get(), &dspModel->innerChain);
        EXPECT_EQ(controller->getSettingsName(), L"VnDl");
    }
}

// Answers 0 to every request, whatever the opcode, and the VST2 entry point is expected to return
// null for such a host.
intptr_t refusingHost(vst2::AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

TEST(VandrelProduct, EntryPoints)
{
    EXPECT_EQ(VSTPluginMain_VnDl(refusingHost), nullptr);
    Steinberg::IPluginFactory* first = GetPluginFactory_VnDl();
    Steinberg::IPluginFactory* second = GetPluginFactory_VnDl();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The first factory is released before the second is queried, so the second has to live on its
    // own.
    for (Steinberg::IPluginFactory* factory : {first, second}) {
        Steinberg::PFactoryInfo info;
        ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
        EXPECT_STREQ(info.vendor, "Corvid Digital");
        EXPECT_EQ(info.flags, 0x10);
        Steinberg::IPluginFactory2* factory2 = nullptr;
        ASSERT_EQ(factory->queryInterface(Steinberg::IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)),
                  Steinberg::kResultOk);
        Steinberg::PClassInfo2 ci;
        ASSERT_EQ(factory2->getClassInfo2(0, &ci), Steinberg::kResultOk);
        EXPECT_STREQ(ci.name, "Vandrel");
        EXPECT_STREQ(ci.category, "Audio Module Class");
        EXPECT_STREQ(ci.subCategories, "Fx");
        EXPECT_STREQ(ci.version, "1.0.9");
        EXPECT_STREQ(ci.sdkVersion, "VST 3.6.0");
        EXPECT_EQ(ci.cardinality, 0x7fffffff);
        // A successful queryInterface adds a reference, so the queried interface and the factory
        // are each released once.
        factory2->release();
        factory->release();
    }
}

TEST(VandrelProduct, IsNeverOfferedAsAModule)
{
    const auto& entries = TipletFactory::entries();
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(),
                             [](const TipletFactoryEntry& e) { return e.id == kProductId; }));
}

} // namespace
} // namespace corvid::vandrel
