// The trance gate as a product: its descriptor, the instances the registry builds and the
// bindings file its instances share.
#include "engine/control/Controller.h"
#include "engine/core/model/DspModel.h"
#include "engine/platform/MidiBindings.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/trancegate/TranceGateDsp.h"
#include "products/trancegate/TranceGateModels.h"
#include "products/trancegate/TranceGateProduct.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvid::trancegate {
namespace {

TEST(TranceGateProduct, Descriptor)
{
    // The description must not depend on who asks, so a default context and one for the modular
    // host with two processors have to give identical answers.
    for (const HostContext context : {HostContext{}, HostContext{3, 2, nullptr}}) {
        const PluginDescriptor d = ModuleRegistry::describe(productId("wttg"), context);
        EXPECT_EQ(std::wstring(d.name), L"Trance Gate");
        EXPECT_EQ(std::wstring(d.displayName), L"wUj Trance Gate");
        EXPECT_EQ(d.id, productId("wttg"));
        // Spelled out, the id is 0x77747467. This pins the byte order, because the same four
        // letters packed the other way round would be a different number.
        EXPECT_EQ(d.id, ('w' << 24) | ('t' << 16) | ('t' << 8) | 'g') << "the first character in the top byte";
        EXPECT_EQ(d.stateVersion, 1038);
        EXPECT_EQ(d.version, 0x10009u);
        EXPECT_EQ(d.aaxCategory, 0);
        // One expectation covers three flags: it fails as soon as one of them is set.
        EXPECT_FALSE(d.isInstrument || d.hostsModules || d.hasMidiInput);
        EXPECT_EQ(d.sidechainChannels, 0);
        // The text form of the id also serves as the preset extension checked below, so the two
        // have to stay the same four letters.
        EXPECT_EQ(d.product.getId(), L"wttg");
        EXPECT_EQ(d.product.getDisplayName(), L"wUj Trance Gate");
        EXPECT_EQ(d.product.getColour(), 0xFF5A7E51u);
        EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Trance Gate"}));
        EXPECT_EQ(d.product.getPresetExtension(), L"wttg");
        EXPECT_TRUE(d.product.isListedAsModule());
        EXPECT_EQ(d.classId, (std::array<uint32_t, 4>{0x8D58F520, 0x706539E7, 0x221B7CCC, 0x858FF21B}));
    }
}

TEST(TranceGateProduct, HostFlagsGiveThatManyProcessorsOverOneModel)
{
    for (int count : {0, 2}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(productId("wttg"), HostContext{1, count, 0});
        auto editorModel = std::dynamic_pointer_cast<TranceGateEditorModel>(instance.editorModel);
        auto dspModel = std::dynamic_pointer_cast<TranceGateDspModel>(instance.dspModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor) << "hosts open its panel";
        // The controller must hold the very same editor model object, not an equal one, or edits
        // made through it would miss the instance.
        EXPECT_EQ(instance.controller->getEditorModel(), instance.editorModel);
        ASSERT_TRUE(editorModel->midiBindings);
        // Both models share one bindings object, so a binding set on the editor side is there for
        // the processor side without a message between them.
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* dsp = dynamic_cast<TranceGateDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            // Processors are numbered from 0 in the order of the list, and all point at the single
            // processor model.
            EXPECT_EQ(dsp->index, i);
            EXPECT_EQ(dsp->productModel, dspModel.get());
        }
    }
}

// The instances' bindings are kept in the settings document "wttg.midi".
TEST(TranceGateProduct, BindingsAreKeptAsWttgMidi)
{
    // Without the variable the test is skipped, so that it does not write into a user's real
    // support folder.
    const char* support = std::getenv("CORVID_SUPPORT_DIR");
    if (!support)
        GTEST_SKIP() << "needs CORVID_SUPPORT_DIR (a scratch support folder)";
    // The folder's scratch environment names a support folder it does not make.
    std::filesystem::create_directories(support);
    PluginInstance instance = ModuleRegistry::create(productId("wttg"), HostContext{1, 1, 0});
    ASSERT_TRUE(instance.editorModel && instance.editorModel->midiBindings);
    // Binds controller 5 to the "Mix" parameter by its list index. The save must come before the
    // second instance is created below, since that one gets the binding from the file.
    instance.editorModel->midiBindings->setBinding(5, TranceGateIndex::mix);
    instance.editorModel->midiBindings->save();
    std::vector<std::string> found;
    // The search matches on the start of the name and covers subfolders, so a second copy or a
    // leftover temporary file named alike would also be found and fail the comparison.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(support))
        if (entry.path().filename().string().starts_with("wttg.midi"))
            found.push_back(entry.path().filename().string());
    EXPECT_EQ(found, (std::vector<std::string>{"wttg.midi.conf"}));
    // Created while the first instance is still alive, so the binding has to be on disk by then
    // and cannot depend on the first one being closed.
    PluginInstance other = ModuleRegistry::create(productId("wttg"), HostContext{1, 1, 0});
    EXPECT_EQ(other.editorModel->midiBindings->getBinding(5), TranceGateIndex::mix) << "a new instance reads it";
    // Binds the controller to no parameter and saves again, so a later run in the same folder does
    // not start with this binding in place.
    instance.editorModel->midiBindings->setBinding(5, -1);
    instance.editorModel->midiBindings->save();
}

} // namespace
} // namespace corvid::trancegate
