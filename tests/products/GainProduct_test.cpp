/*
 * Checks the Gain product from its descriptor to its exported entry points. The first tests build
 * instances through the factory and the registry and look at the parts they hold; the state test
 * feeds one instance's saved bytes to a second and compares what that one writes back. The later
 * tests call the entry functions directly, then load the built engine with dlopen and look up the
 * entry names of every row in the product table.
 */
#include "engine/control/Controller.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/formats/au/abi/AudioUnitAbi.h"
#include "products/EntryPoints.h"
#include "products/gain/GainController.h"
#include "products/gain/GainDsp.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace corvid::gain {
namespace {

TEST(GainProduct, DescriptorHoldsTheProductsConstants)
{
    const PluginDescriptor d = makePluginDescriptor(HostContext{});
    EXPECT_EQ(d, makePluginDescriptor(HostContext{}));
    EXPECT_EQ(d.name, makePluginDescriptor(HostContext{}).name);
    EXPECT_EQ(std::wstring(d.name), L"Gain");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Gain");
    EXPECT_EQ(d.id, productId("wtgn"));
    EXPECT_EQ(d.stateVersion, 1039);
    EXPECT_EQ(d.version, 0x10009u);
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.sidechainChannels, 0);
    EXPECT_EQ(d.product.getPresetExtension(), L"wtgn");
}

TEST(GainProduct, FactoryBuildsTheRequestedProcessorsOnOneModel)
{
    // Zero processors is a valid request: the models and the controller are still built and the
    // processor list is empty.
    for (int count : {0, 1, 2, 3}) {
        PluginInstance instance = createPluginInstance(HostContext{1, count, 0});
        ASSERT_TRUE(instance.dspModel);
        ASSERT_TRUE(std::dynamic_pointer_cast<GainEditorModel>(instance.editorModel));
        ASSERT_TRUE(std::dynamic_pointer_cast<GainController>(instance.controller));
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* dsp = dynamic_cast<GainDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, i);
            EXPECT_EQ(dsp->model, instance.dspModel.get());
        }
    }
}

TEST(GainProduct, RegistryCreatesAWorkingInstance)
{
    PluginInstance instance = ModuleRegistry::create(productId("wtgn"), HostContext{1, 1, 0});
    ASSERT_EQ(instance.dsps.size(), 1u);
    EXPECT_TRUE(instance.controller);
    // The controller and the editor model both keep the model alive.
    EXPECT_EQ(instance.controller->getEditorModel(), instance.editorModel);
}

TEST(GainProduct, SavedHostStateRoundTripsThroughTheController)
{
    PluginInstance a = createPluginInstance(HostContext{1, 1, 0});
    auto model = std::dynamic_pointer_cast<GainEditorModel>(a.editorModel);
    model->gain.setNormalised(0.3f, ParameterSource::user);
    std::ostringstream out;
    a.controller->saveState(out);

    PluginInstance b = createPluginInstance(HostContext{1, 1, 0});
    std::istringstream in(out.str());
    EXPECT_EQ(b.controller->loadState(in, 0), LoadResult::accepted);
    std::ostringstream again;
    b.controller->saveState(again);
    // Byte equality covers everything the state holds, not just the gain that was moved.
    EXPECT_EQ(again.str(), out.str());

    // A cut-off state changes nothing.
    model->gain.setNormalised(0.9f, ParameterSource::user);
    // The source now holds 0.9 while b still holds 0.3 from the first load, so a partly applied
    // state would show in b's next save.
    std::ostringstream moved;
    a.controller->saveState(moved);
    std::istringstream truncated(moved.str().substr(0, moved.str().size() - 3));
    EXPECT_NE(b.controller->loadState(truncated, 0), LoadResult::accepted);
    std::ostringstream unchanged;
    b.controller->saveState(unchanged);
    EXPECT_EQ(unchanged.str(), out.str());
}

TEST(GainEntryPoints, AaxWithoutAHostRegistersNothing)
{
    EXPECT_EQ(ACFRegisterPlugin_wtgn(nullptr, nullptr), aax::AAX_ERROR_NULL_OBJECT); // no host to describe it to
}

TEST(GainEntryPoints, AudioUnitFactoryGivesAUnitThatOpensAndCloses)
{
    auto* plugIn = static_cast<au::AudioComponentPlugInInterface*>(WUJAudioUnitFactory_wtgn(nullptr));
    ASSERT_NE(plugIn, nullptr);
    // The render selector has to resolve before Open is called.
    ASSERT_NE(plugIn->Lookup(au::kAudioUnitRenderSelect), nullptr);
    EXPECT_EQ(plugIn->Open(plugIn, nullptr), 0);
    EXPECT_EQ(plugIn->Close(plugIn), 0);
    // The manager's entry answers 0 for a call block it is not given.
    EXPECT_EQ(WUJAudioUnitLegacyEntryPoint_wtrv(nullptr, nullptr), 0);
}

// Answers 0 to every opcode, and so also to the version query a VST 2 plug-in sends from its entry
// function.
intptr_t refusingHost(vst2::AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

TEST(GainEntryPoints, Vst2EntryCreatesNothingForAHostThatAnswersZero)
{
    EXPECT_EQ(VSTPluginMain_wtgn(refusingHost), nullptr);
}

// The built engine next to this test's build folder, when it has been built.
std::filesystem::path engineBundle()
{
    // The error_code overload does not throw where /proc is absent; the empty path returned then
    // makes the caller skip.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    // The first parent_path drops the executable's name and the second its folder: /b/tests/run
    // leads to /b/CorvidCore.bundle.
    return self.parent_path().parent_path() / "CorvidCore.bundle/Contents/x86_64-linux/CorvidCore.so";
}

TEST(GainEntryPoints, EngineExportsEveryFamilyButNoneForTheProxy)
{
    const auto path = engineBundle();
    if (path.empty() || !std::filesystem::exists(path))
        GTEST_SKIP() << "engine bundle not built";
    // RTLD_NOW makes an unresolved symbol fail at this call, not at a later first use.
    void* engine = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(engine) << dlerror();
    const char* entries[] = {"VSTPluginMain_", "GetPluginFactory_", "ACFRegisterPlugin_", "WUJAudioUnitFactory_",
                             "WUJAudioUnitLegacyEntryPoint_"};
    int products = 0;
    for (const ProductRow& row : kProductTable) {
        // The first character of a tag sits in the top byte: 0x7774676E gives "wtgn".
        const auto id = static_cast<uint32_t>(row.id);
        const std::string tag = {static_cast<char>(id >> 24), static_cast<char>((id >> 16) & 0xFF),
                                 static_cast<char>((id >> 8) & 0xFF), static_cast<char>(id & 0xFF)};
        const bool proxy = tag == "prox";
        products += proxy ? 0 : 1;
        // Comparing with !proxy tests both ways: a product must export the name and the proxy must
        // not.
        for (const char* e : entries)
            EXPECT_EQ(dlsym(engine, (e + tag).c_str()) != nullptr, !proxy) << e << tag;
    }
    // The loop alone would accept a table that had lost a row; the count does not.
    EXPECT_EQ(products, 37);
    dlclose(engine);
}

} // namespace
} // namespace corvid::gain
