// The graphic equaliser's controller: configurations A and B through switches, undo, host
// state and damaged stored blobs, the reset that keeps "EQ Mode", and the spectrum settings
// that carry over to the next instance.
#include "engine/control/StateBlob.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/platform/SettingsFile.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/Editor.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <functional>
#include <sstream>
#include <string>
#include <vector>


namespace corvid::graphiceq {
namespace {

namespace I = GraphicEqIndex;

// Exercises the controller as a user and a host would: parameters are written, configurations
// switched, and state saved and loaded, then the model is read back. The controller holds one
// configuration live in the model and the other as a stored blob, and a switch by the user
// exchanges the two. Configurations are not the same as band sets: each configuration contains
// both sets, plus Mix, Gain and the modulations. Tests that carry something from one instance to
// another pass it as a state string or through the settings file.
struct Instance : corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController>
{
    Instance() : ControllerRig("wtge", 1) {}

    float band(int set, int band) { return (set == 0 ? model->bandsA : model->bandsB)[band].gain.value; }
    // The gesture brackets the write as a user's drag would. The first argument picks the band set
    // within the current configuration, not the configuration itself.
    void setBand(int set, int band, float db)
    {
        auto& p = (set == 0 ? model->bandsA : model->bandsB)[band].gain;
        p.beginGesture();
        p.setRawValue(db, ParameterSource::user);
        p.endGesture();
    }
    void select(int configuration) { model->configuration.setRawValue(configuration, ParameterSource::user); }
    // Returns 64 values: 62 bands, then Mix at index 62 and Gain at 63. EQ Mode and the spectrum
    // settings are left out, so equal curves say nothing about those.
    std::vector<float> curve()
    {
        std::vector<float> out;
        for (int set = 0; set < 2; ++set)
            for (int b = 0; b < 31; ++b)
                out.push_back(band(set, b));
        out.push_back(model->mix.value);
        out.push_back(model->gain.value);
        return out;
    }
};

TEST(GraphicEqController, FreshBIsTheCurveAWasMadeWith)
{
    Instance p;
    const std::vector<float> fresh = p.curve();
    // B has never been edited at this point, so it must equal the curve the instance started with.
    p.select(1);
    EXPECT_EQ(p.curve(), fresh);
    p.setBand(1, 4, -5.0f);
    p.setBand(0, 30, 2.0f);
    const std::vector<float> b = p.curve();
    p.select(0);
    EXPECT_EQ(p.curve(), fresh);
    p.select(1);
    EXPECT_EQ(p.curve(), b);
    EXPECT_FALSE(p.controller->isPresetEdited());
}

TEST(GraphicEqController, UndoAndRedoOfASwitchRestoreBoth)
{
    Instance p;
    ASSERT_TRUE(p.undo());
    p.setBand(0, 1, 3.0f);
    const std::vector<float> a = p.curve();
    p.select(1);
    // Configuration B starts without the 3 dB in band 1, so the two curves differ in both bands
    // and a mix-up shows.
    p.setBand(0, 2, -4.0f);
    const std::vector<float> b = p.curve();
    p.select(0);
    ASSERT_EQ(p.curve(), a);
    // Kept as the exact blob, to be compared byte for byte after the redo.
    const std::string storedB = p.controller->getOtherConfiguration();

    ASSERT_TRUE(p.undo()->canUndo());
    p.undo()->undo(); // back on B, A stored again

    EXPECT_EQ(p.model->configuration.value, 1);
    EXPECT_EQ(p.curve(), b);
    // This is a new switch with its own undo step. The undo below takes back this one, and the
    // redo repeats it.
    p.select(0);
    EXPECT_EQ(p.curve(), a);
    p.undo()->undo();
    p.undo()->redo(); // the switch to A again
    EXPECT_EQ(p.model->configuration.value, 0);
    EXPECT_EQ(p.curve(), a);
    EXPECT_EQ(p.controller->getOtherConfiguration(), storedB);
    p.select(1);
    EXPECT_EQ(p.curve(), b);
}

TEST(GraphicEqController, DamagedStoredConfigurationChangesNothing)
{
    Instance source;
    // Taken from a fresh instance without modulations, so the blob ends with a 4-byte modulation
    // count of zero, lowest byte first. The cases below alter that count at size - 4, the mode at
    // byte 8 and the text length at bytes 12 to 15, where four 0xff bytes read as -1.
    const std::string good = source.controller->captureConfiguration();
    struct Case
    {
        const char* name;
        std::function<std::string()> blob;
    };
    const Case cases[] = {
        {"empty", [] { return std::string(); }},
        {"truncated", [&] { return good.substr(0, good.size() / 2); }},
        {"header only", [&] { return good.substr(0, 12); }},
        {"negative text length", [&] { std::string b = good; b[12] = b[13] = b[14] = b[15] = '\xff'; return b; }},
        {"too many modulations",
         [&] { std::string b = good; const size_t at = b.size() - 4; b[at] = 101; return b; }},
        {"modulation without its values",
         [&] { std::string b = good; const size_t at = b.size() - 4; b[at] = 2; return b; }},
        {"host-state mode", [&] { std::string b = good; b[8] = 1; return b; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance p;
        p.setBand(0, 7, 8.0f);
        const std::vector<float> before = p.curve();
        const std::string blob = c.blob();
        p.controller->setOtherConfiguration(blob);
        p.select(1);
        // The switch is refused as a whole: the parameter returns to 0, the 8 dB in band 7 stays,
        // and the stored blob is kept as it was given.
        EXPECT_EQ(p.model->configuration.value, 0);
        EXPECT_EQ(p.curve(), before);
        EXPECT_EQ(p.controller->getOtherConfiguration(), blob);
    }
}

TEST(GraphicEqController, HostStateCarriesBothConfigurations)
{
    Instance a;
    a.setBand(0, 3, 5.0f);
    a.select(1);
    a.setBand(1, 20, -7.0f);
    const std::string state = a.save();
    Instance b;
    ASSERT_EQ(b.load(state), LoadResult::accepted);
    // Saved before any switch, as a switch would exchange the live and stored configurations and
    // change the bytes.
    EXPECT_EQ(b.save(), state);
    EXPECT_EQ(b.model->configuration.value, 1);
    EXPECT_EQ(b.band(1, 20), -7.0f);
    b.select(0);
    EXPECT_EQ(b.band(0, 3), 5.0f);
    // The -7 dB belongs to configuration B, so A must still show a flat band 20.
    EXPECT_EQ(b.band(1, 20), 0.0f);
}

TEST(GraphicEqController, StoredConfigurationLongerThanTheStateIsRefused)
{
    Instance a;
    a.setBand(0, 3, 5.0f);
    std::string state = a.save();
    // The other configuration's length follows the header (12 bytes) and the metadata text.
    const size_t textLength = static_cast<uint8_t>(state[12]) | static_cast<uint8_t>(state[13]) << 8;
    // The 12 header bytes and the 4-byte text length make 16; the other configuration's length
    // starts right after the text.
    const size_t at = 16 + textLength;
    // Sets the highest byte of the length, which then claims at least 0x40000000 bytes, about a
    // thousand million, while staying positive as a signed number.
    state[at + 3] = 0x40;
    Instance b;
    const std::vector<float> before = b.curve();
    EXPECT_NE(b.load(state), LoadResult::accepted);
    // The refusal must come before anything is applied to the model.
    EXPECT_EQ(b.curve(), before);
}

TEST(GraphicEqController, LoadingStateMakesNoExchange)
{
    Instance a;
    a.select(1);
    a.setBand(1, 0, 9.0f);
    const std::string state = a.save();
    Instance b;
    b.setBand(0, 0, -2.0f);
    // The load moves the configuration parameter from 0 to 1. Treating that like a user's switch
    // would store the curve just loaded and bring A's into the model.
    ASSERT_EQ(b.load(state), LoadResult::accepted);
    EXPECT_EQ(b.band(1, 0), 9.0f); // B's curve, as stored, not swapped
    EXPECT_EQ(b.controller->getOtherConfiguration(), a.controller->getOtherConfiguration());
}

TEST(GraphicEqController, ResetKeepsEqModeAndModulations)
{
    Instance p;
    p.model->eqMode.setRawValue(0, ParameterSource::user);
    p.model->mix.setRawValue(0.4f, ParameterSource::user);
    p.setBand(1, 5, 4.0f);
    p.model->gain.setRawValue(3.0f, ParameterSource::user);
    p.model->falloff.setRawValue(0, ParameterSource::user);
    const auto modulation = p.model->addModulation(ModulationSourceId{0xFFFE, 1}, ModulationTargetId{0xFFFF, 0});
    ASSERT_TRUE(modulation);
    modulation->amount.setRawValue(0.5f, ParameterSource::user);
    p.controller->loadDefaultPreset();
    EXPECT_EQ(p.model->eqMode.value, 0);
    EXPECT_EQ(p.model->mix.value, 1.0f);
    EXPECT_EQ(p.band(1, 5), 0.0f);
    EXPECT_EQ(p.model->gain.value, 0.0f);
    EXPECT_EQ(p.model->falloff.value, 0); // not stored in presets
    // The modulation went into the first slot, and the reset leaves both its target and its amount
    // there.
    EXPECT_EQ(p.model->getGlobals()->getSlot(0)->target.value, (ModulationTargetId{0xFFFF, 0}));
    EXPECT_EQ(p.model->getGlobals()->getSlot(0)->amount.value, 0.5f);
}

TEST(GraphicEqController, ModulationsTravelWithTheirConfiguration)
{
    Instance p;
    const auto modulation = p.model->addModulation(ModulationSourceId{0xFFFE, 2}, ModulationTargetId{0xFFFF, 448});
    ASSERT_TRUE(modulation);
    modulation->amount.setRawValue(-0.25f, ParameterSource::user);
    p.select(1); // B was captured without it
    // B's stored copy dates from before the modulation was added, so applying it clears the slot
    // as well as the bands.
    EXPECT_NE(p.model->getGlobals()->getSlot(0)->target.value.owner, 0xFFFF);
    p.select(0);
    EXPECT_EQ(p.model->getGlobals()->getSlot(0)->target.value, (ModulationTargetId{0xFFFF, 448}));
    EXPECT_EQ(p.model->getGlobals()->getSlot(0)->amount.value, -0.25f);
}

TEST(GraphicEqController, EditorsSpectrumChoicesStartTheNextInstance)
{
    // The product's settings file, put back as it was at the end.
    const std::string path = Instance().controller->getSettings()->getPath();
    std::optional<std::string> kept;
    if (std::ifstream in(path, std::ios::binary); in)
        kept = std::string(std::istreambuf_iterator<char>(in), {});
    {
        Instance first;
        first.model->falloff.setRawValue(3, ParameterSource::user);
        first.model->spectrum.setRawValue(0, ParameterSource::user);
    }
    {
        Instance second;
        EXPECT_EQ(second.model->falloff.value, 3);
        EXPECT_EQ(second.model->spectrum.value, 0);
        second.model->falloff.setRawValue(1, ParameterSource::host); // automation is not remembered
        second.model->spectrum.setRawValue(3, ParameterSource::state);
    }
    {
        Instance third;
        EXPECT_EQ(third.model->falloff.value, 3);
        EXPECT_EQ(third.model->spectrum.value, 0);
    }
    // The checks above are all EXPECT, so this restore runs even when one fails; an ASSERT would
    // return early and leave the settings file changed. If there was no file before, the new one
    // is removed.
    if (kept) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *kept;
    } else {
        std::filesystem::remove(path);
    }
}

} // namespace
} // namespace corvid::graphiceq
