// The tape stop as a product: its descriptor, the instances the registry builds (with the
// panel hosts open) and the bindings file its instances share.
#include "engine/control/Controller.h"
#include "engine/core/model/DspModel.h"
#include "engine/platform/MidiBindings.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/tapestop/TapeStopDsp.h"
#include "products/tapestop/TapeStopModels.h"
#include "products/tapestop/TapeStopProduct.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvid::tapestop {
namespace {

TEST(TapeStopProduct, Descriptor)
{
    // The descriptor has to come out the same for a default context and for one with other values,
    // so both go through the same checks.
    for (const HostContext context : {HostContext{}, HostContext{3, 2, nullptr}}) {
        const PluginDescriptor d = ModuleRegistry::describe(productId("wtts"), context);
        EXPECT_EQ(std::wstring(d.name), L"Tape Stop");
        EXPECT_EQ(std::wstring(d.displayName), L"wUj Tape Stop");
        // With the characters 0x77, 0x74, 0x74 and 0x73 this is 0x77747473. The id is spelled out
        // by shifts so that the check does not rest on productId, which the call above uses.
        EXPECT_EQ(d.id, ('w' << 24) | ('t' << 16) | ('t' << 8) | 's') << "the first character in the top byte";
        EXPECT_EQ(d.stateVersion, 1034);
        EXPECT_EQ(d.version, 0x10009u);
        EXPECT_EQ(d.aaxCategory, 0x2000);
        // One check covers three flags: it fails as soon as one of them is set.
        EXPECT_FALSE(d.isInstrument || d.hostsModules || d.hasMidiInput);
        EXPECT_EQ(d.sidechainChannels, 0);
        EXPECT_EQ(d.product.getId(), L"wtts");
        EXPECT_EQ(d.product.getDisplayName(), L"wUj Tape Stop");
        EXPECT_EQ(d.product.getColour(), 0xFFB47E6Du);
        EXPECT_EQ(d.product.getNames(), (std::vector<std::wstring>{L"Tape Stop"}));
        EXPECT_EQ(d.product.getPresetExtension(), L"wtts");
        EXPECT_TRUE(d.product.isListedAsModule());
        EXPECT_EQ(d.classId, (std::array<uint32_t, 4>{0x59803B15, 0xDDE1AB37, 0xE58C96E0, 0xAAC9C821}));
    }
}

// A negative count, which no format adapter sends, builds no processor (the shared build
// order takes it as none) and leaves nothing behind.
TEST(TapeStopProduct, HostFlagsGiveThatManyProcessorsOverOneModelAndOneBindingsFile)
{
    for (int count : {0, 2, -1}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(productId("wtts"), HostContext{1, count, 0});
        // The casts give null if the registry built another product's models, and the assertions
        // below stop the test before either pointer is used.
        auto editorModel = std::dynamic_pointer_cast<TapeStopEditorModel>(instance.editorModel);
        auto dspModel = std::dynamic_pointer_cast<TapeStopDspModel>(instance.dspModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor) << "hosts open its panel";
        EXPECT_EQ(instance.controller->getEditorModel(), instance.editorModel);
        ASSERT_TRUE(editorModel->midiBindings);
        // This compares pointers, not contents: a binding changed through the editor model has to
        // be the one the processing model sees.
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        // 2 stays 2, while 0 and -1 both become 0. The clamp comes before the cast to size_t,
        // which would turn -1 into a huge count.
        const int made = count > 0 ? count : 0;
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(made));
        for (int i = 0; i < made; ++i) {
            auto* dsp = dynamic_cast<TapeStopDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, i);
            // The processors share the instance's one processing model and differ in their index.
            EXPECT_EQ(dsp->productModel, dspModel.get());
        }
    }
}

// The instances' bindings are kept in the settings document "wtts.midi".
TEST(TapeStopProduct, BindingsAreKeptAsWttsMidi)
{
    const char* support = std::getenv("CORVID_SUPPORT_DIR");
    if (!support)
        GTEST_SKIP() << "needs CORVID_SUPPORT_DIR (a scratch support folder)";
    // The directory iterator below throws on a folder that does not exist; creating one that is
    // already there does no harm.
    std::filesystem::create_directories(support);
    PluginInstance instance = ModuleRegistry::create(productId("wtts"), HostContext{1, 1, 0});
    ASSERT_TRUE(instance.editorModel && instance.editorModel->midiBindings);
    instance.editorModel->midiBindings->setBinding(5, TapeStopIndex::curve);
    instance.editorModel->midiBindings->save();
    // Names are gathered by prefix and compared as a whole list, so a second file beginning with
    // "wtts.midi" fails the test as well as a missing one.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(support))
        if (entry.path().filename().string().starts_with("wtts.midi"))
            found.push_back(entry.path().filename().string());
    EXPECT_EQ(found, (std::vector<std::string>{"wtts.midi.conf"}));
    // Built after the save, while the first instance is still alive.
    PluginInstance other = ModuleRegistry::create(productId("wtts"), HostContext{1, 1, 0});
    EXPECT_EQ(other.editorModel->midiBindings->getBinding(5), TapeStopIndex::curve) << "a new instance reads it";
    // Overwrites the test's binding and saves again, so that the folder does not carry it into
    // later tests. The checks above are EXPECTs, so this runs even when they fail.
    instance.editorModel->midiBindings->setBinding(5, -1);
    instance.editorModel->midiBindings->save();
}

} // namespace
} // namespace corvid::tapestop
