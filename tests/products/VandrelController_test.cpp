// The flagship's controller: snapshots A and B, their undo, host state, presets, damaged
// kept snapshots, "Load default" and the shipped factory presets.
#include "engine/control/StateBlob.h"
#include "engine/control/UndoHandler.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/Editor.h"
#include "products/vandrel/VandrelContent.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelModels.h"
#include "tests/products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::vandrel {
namespace vandrel_controller_test {

// Drives a controller that holds two snapshots, one live in the model and one kept as a blob, and
// checks what each operation does to both. Instance edits and selects through gestures, as a user
// would, and selecting the other configuration swaps the live settings with the kept blob. Tests
// then save, load, undo or damage that blob and compare knob values and raw bytes. This helper
// copies an integer out of a blob, in the machine's byte order and at any offset that has four
// bytes left.
int32_t int32At(const std::string& bytes, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

struct Instance : test::ControllerRig<VandrelEditorModel, VandrelController>
{
    Instance() : ControllerRig("VnDl", 1) {}

    // The value is normalised from 0 to 1, not raw: 0.5 on trim becomes -6. The gesture makes the
    // edit an undo step separate from a later select.
    void edit(ParameterBase& p, float normalised)
    {
        p.beginGesture();
        p.setNormalised(normalised, ParameterSource::user);
        p.endGesture();
    }
    void select(int configuration)
    {
        // Setting this parameter from the user side is what starts the swap. A refused swap puts
        // the value back, so tests read it again and do not assume it stuck.
        ParameterBase& c = model->configuration;
        c.beginGesture();
        model->configuration.setRawValue(configuration, ParameterSource::user);
        c.endGesture();
    }
    // What a snapshot holds.
    std::vector<float> knobs() const
    {
        return {model->midGlisk.value, model->highGlisk.value, model->trim.value, model->link.value ? 1.0f : 0.0f};
    }
};

TEST(VandrelController, FreshBlobsHaveTheirSizes)
{
    Instance p;
    const std::string snapshot = p.controller->getConfiguration();
    EXPECT_EQ(snapshot.size(), 1253u);
    // A snapshot starts with three integers, at offsets 0, 4 and 8. The damaged cases further down
    // patch the version at 4 and the mode at 8.
    EXPECT_EQ(int32At(snapshot, 0), 6);
    EXPECT_EQ(int32At(snapshot, 4), 1004);
    EXPECT_EQ(int32At(snapshot, 8), 2);
    EXPECT_EQ(p.controller->getOtherConfiguration(), snapshot);
    const std::string state = p.save();
    EXPECT_EQ(state.size(), 12u + 2510u);
    // After the 12 byte header comes the length of a snapshot. Of the 2510 bytes, 4 + 1253 are
    // this length and its snapshot, which leaves 1253 for the rest.
    EXPECT_EQ(int32At(state, 12), 1253);
    EXPECT_EQ(p.savePreset().size(), 1244u);
    EXPECT_EQ(p.controller->getPresetBrowserMode(), 0);
}

TEST(VandrelController, SnapshotsSwapAndComeBack)
{
    Instance p;
    p.select(1);
    p.edit(p.model->midGlisk, 0.7f);
    // Going back to 0 stores the edited settings as the kept blob, which is where the last select
    // gets 0.7 from.
    p.select(0);
    EXPECT_EQ(p.model->midGlisk.value, 0.0f);
    EXPECT_EQ(p.model->configuration.value, 0);
    p.select(1);
    EXPECT_EQ(p.model->midGlisk.value, 0.7f);
}

// A switch neither clears the edited mark nor writes history of its own beyond one step.
TEST(VandrelController, SwitchKeepsTheEditedMarkOfEachSnapshot)
{
    Instance p;
    // The file is set before the edit, so that the edit marks this preset as changed.
    p.controller->setCurrentPresetFile(PresetFile{{L"factory", L"Vocals", L"Presence.epf"}, L"Presence"});
    p.edit(p.model->highGlisk, 0.4f);
    ASSERT_TRUE(p.controller->isPresetEdited());
    (void)p.controller->getConfiguration();
    // Taking a snapshot writes out the live state, and that must not count as saving the preset.
    EXPECT_TRUE(p.controller->isPresetEdited());
    p.select(1);
    // The preset file and its edited mark travel with the snapshot: the other side was never given
    // either, and the first gets both back on return.
    EXPECT_FALSE(p.controller->isPresetEdited());
    EXPECT_TRUE(p.controller->getCurrentPresetFile().empty());
    p.select(0);
    EXPECT_TRUE(p.controller->isPresetEdited());
    EXPECT_EQ(p.controller->getCurrentPresetFile().name, L"Presence");
    EXPECT_EQ(p.model->highGlisk.value, 0.4f);
}

TEST(VandrelController, UndoOfASwitchRestoresEverythingWithoutSwappingAgain)
{
    Instance p;
    ASSERT_TRUE(p.undo());
    p.controller->setCurrentPresetFile(PresetFile{{L"user", L"Mine.epf"}, L"Mine"});
    p.edit(p.model->midGlisk, 0.3f);
    const std::vector<float> a = p.knobs();
    // Taken before the switch, because the switch replaces the kept blob with the edited settings.
    const std::string otherBefore = p.controller->getOtherConfiguration();
    p.select(1);
    const std::string otherAfter = p.controller->getOtherConfiguration();
    EXPECT_NE(otherAfter, otherBefore);

    // One undo takes back the whole switch. It also sets the configuration parameter back to 0,
    // and if that started a swap of its own, the knobs and the kept blob would trade places again.
    p.undo()->undo();
    EXPECT_EQ(p.model->configuration.value, 0);
    EXPECT_EQ(p.knobs(), a);
    EXPECT_EQ(p.controller->getOtherConfiguration(), otherBefore);
    EXPECT_EQ(p.controller->getCurrentPresetFile().name, L"Mine");
    EXPECT_TRUE(p.controller->isPresetEdited());
    p.undo()->redo();
    EXPECT_EQ(p.model->configuration.value, 1);
    EXPECT_EQ(p.model->midGlisk.value, 0.0f);
    EXPECT_EQ(p.controller->getOtherConfiguration(), otherAfter);
}

TEST(VandrelController, PresetLoadChangesOnlyTheLiveSnapshot)
{
    Instance source;
    source.edit(source.model->trim, 0.5f);
    const std::string preset = source.savePreset();

    Instance p;
    p.select(1);
    // Read after the select, since the select itself rewrites the kept side.
    const std::string other = p.controller->getOtherConfiguration();
    ASSERT_EQ(p.loadPreset(preset), LoadResult::accepted);
    EXPECT_EQ(p.model->trim.value, -6.0f);
    // The preset was saved with configuration 0 selected and loaded with 1 selected, so it must
    // not bring its selection along.
    EXPECT_EQ(p.model->configuration.value, 1);
    EXPECT_EQ(p.controller->getOtherConfiguration(), other);
}

TEST(VandrelController, HostStateCarriesBothSnapshotsWithoutASwap)
{
    Instance a;
    a.edit(a.model->highGlisk, 0.75f);
    a.select(1);
    a.edit(a.model->midGlisk, 0.25f);
    const std::string state = a.save();

    Instance c;
    // This gives the target a setting that the state does not have. The byte comparison below
    // fails if the load leaves it behind.
    c.edit(c.model->trim, 0.1f);
    ASSERT_EQ(c.load(state), LoadResult::accepted);
    EXPECT_EQ(c.save(), state);
    // The load moves the selection from 0 to 1. If it swapped as a user's select does, the live
    // and kept settings would end up on the wrong sides.
    EXPECT_EQ(c.model->configuration.value, 1);
    EXPECT_EQ(c.model->midGlisk.value, 0.25f);
    EXPECT_EQ(c.controller->getOtherConfiguration(), a.controller->getOtherConfiguration());
    c.select(0);
    EXPECT_EQ(c.model->highGlisk.value, 0.75f);
    EXPECT_EQ(c.model->midGlisk.value, 0.0f);
}

TEST(VandrelController, LoadDefaultKeepsTheSelectionAndTheOtherSnapshot)
{
    Instance p;
    p.select(1);
    p.edit(p.model->midGlisk, 0.9f);
    p.edit(p.model->link, 1.0f);
    const std::string other = p.controller->getOtherConfiguration();
    p.controller->loadDefaultPreset();
    // The link is a bool set to 1 above, so the last 0 shows that switches are reset along with
    // the knobs.
    EXPECT_EQ(p.knobs(), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(p.model->configuration.value, 1);
    EXPECT_EQ(p.controller->getOtherConfiguration(), other);
    EXPECT_FALSE(p.controller->isPresetEdited());
}

// The kept snapshot is checked before anything changes: only a valid one swaps.
TEST(VandrelController, DamagedKeptSnapshotChangesNothing)
{
    Instance source;
    source.edit(source.model->midGlisk, 0.6f);
    const std::string good = source.controller->getConfiguration();
    // Changes one header integer in a copy and leaves the rest valid, so the refusal can be put
    // down to that field alone.
    const auto withInt = [&](size_t at, int32_t v) {
        std::string b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    struct Case
    {
        const char* name;
        std::string blob;
        bool swaps;       // the kept settings are taken
        int32_t selected; // "Configuration" afterwards
    };
    // An empty blob is not damage: the selection moves to 1 and both sides hold the live settings.
    // In the other rows that do not swap, the selection returns to 0. Version 1005 is one above
    // the 1004 a fresh snapshot carries.
    const Case cases[] = {
        {"valid", good, true, 1},
        {"empty: the live settings on both sides", std::string(), false, 1},
        {"seven bytes", good.substr(0, 7), false, 0},
        {"mode 1", withInt(8, 1), false, 0},
        {"version 1005", withInt(4, 1005), false, 0},
        {"truncated", good.substr(0, good.size() / 2), false, 0},
        {"trailing bytes", good + "xyz", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance p;
        // Makes the live settings differ from the defaults, so that falling back to defaults
        // cannot pass for leaving them unchanged.
        p.edit(p.model->highGlisk, 0.3f);
        const std::vector<float> before = p.knobs();
        p.controller->setOtherConfiguration(c.blob);
        p.select(1);
        EXPECT_EQ(p.model->configuration.value, c.selected);
        EXPECT_EQ(p.model->midGlisk.value, c.swaps ? 0.6f : 0.0f);
        if (!c.swaps) {
            EXPECT_EQ(p.knobs(), before);
            // A refused blob stays as it was given, byte for byte, and is not replaced by the live
            // settings.
            if (c.selected == 0)
                EXPECT_EQ(p.controller->getOtherConfiguration(), c.blob);
        }
        if (c.blob.empty())
            EXPECT_EQ(p.controller->getOtherConfiguration(), p.controller->getConfiguration());
    }
}

TEST(VandrelContent, FactoryPresetsLoadTheirValues)
{
    for (const FactoryPreset& f : factoryPresets()) {
        SCOPED_TRACE(f.name);
        Instance p;
        // Loading with 1 selected, not the fresh 0, shows that a factory preset leaves the
        // selection alone.
        p.select(1);
        ASSERT_EQ(p.loadPreset(makeFactoryPreset(f)), LoadResult::accepted);
        EXPECT_EQ(p.knobs(), (std::vector<float>{f.midGlisk, f.highGlisk, f.trimDb, f.link ? 1.0f : 0.0f}));
        EXPECT_EQ(p.model->configuration.value, 1);
        p.controller->loadDefaultPreset();
        EXPECT_EQ(p.knobs(), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
    }
    // The loop above passes without a check if the list is empty, so the count is tested as well.
    EXPECT_EQ(factoryPresets().size(), 6u);
}

TEST(VandrelContent, ConfigurationIsTheSameEveryTime)
{
    const std::string first = makeInnerHostDump();
    EXPECT_GT(first.size(), 4u);
    // The dump opens with the number of bytes that follow, not counting these four: a dump of 100
    // bytes would start with 96.
    EXPECT_EQ(int32At(first, 0), static_cast<int32_t>(first.size() - 4));
    // A second build must give identical bytes, so nothing that varies from call to call may enter
    // the dump.
    EXPECT_EQ(makeInnerHostDump(), first);
}

} // namespace
} // namespace corvid::vandrel
