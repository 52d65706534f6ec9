// The parametric equaliser's controller: configurations A and B through switches, undo, host
// state, presets and damaged stored blobs, the reset that keeps "EQ Mode", and the spectrum
// settings that carry over to the next instance.
#include "engine/control/StateBlob.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/PresetMetaData.h"
#include "engine/platform/SettingsFile.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/Editor.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerDsp.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::equalizer {
namespace {

namespace I = EqualizerIndex;

// Copies the four bytes instead of casting the pointer, because offsets after a variable-length
// text need not be aligned. The caller must make sure that `at + 4` lies within the string.
int32_t int32At(const std::string& bytes, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// One controller with its model and a chosen number of processors. edit and select act as the user
// does, so they pass through the undo and configuration handling that the tests are about.
struct Instance : test::ControllerRig<EqualizerEditorModel, EqualizerController>
{
    explicit Instance(int32_t processors = 1) : ControllerRig("wpeq", processors) {}

    FilterSectionEditorModel& section(int s) { return model->sections[static_cast<size_t>(s)]; }
    void edit(ParameterBase& p, float value)
    {
        // The gesture brackets make the change one complete edit, which the undo test takes back
        // with a single undo. The value is normalised, from 0 to 1, unlike the raw values set
        // elsewhere.
        p.beginGesture();
        p.setNormalised(value, ParameterSource::user);
        p.endGesture();
    }
    void select(int configuration) { model->configuration.setRawValue(configuration, ParameterSource::user); }
    // Every value a configuration holds.
    std::vector<ParameterRawData> curve()
    {
        std::vector<ParameterRawData> out;
        // Not every index has a parameter, so null is skipped. Save scope 2 with no global index
        // selects what belongs to a configuration; anything else would differ between A and B for
        // other reasons.
        for (int32_t i = 0; i < 718; ++i)
            if (ParameterBase* p = model->anyParameterAt(i); p && p->saveScope == 2 && p->globalIndex < 0)
                out.push_back(p->getRaw());
        return out;
    }
};

TEST(EqualizerController, FreshBIsTheConstructionStateAndAComesBack)
{
    Instance p;
    EXPECT_EQ(p.controller->getPresetBrowserMode(), 1);
    // Taken before any edit, since configuration B must later equal exactly this state.
    const std::vector<ParameterRawData> fresh = p.curve();
    p.edit(p.section(2).cutoff, 0.8f);
    p.edit(p.model->mix, 0.3f);
    p.controller->getMetaData().setAuthor(L"A's author");
    p.controller->setCurrentPresetFile(PresetFile{{L"User", L"Bright"}, L"Bright"});
    // A is marked as edited before it is left, so the cleared flag after the return shows that a
    // switch resets it instead of restoring it.
    p.controller->setPresetEdited(true);
    const std::vector<ParameterRawData> a = p.curve();

    p.select(1);
    // B has never been visited, so it must start from the construction values and not from a copy
    // of A.
    EXPECT_EQ(p.curve(), fresh);
    EXPECT_FALSE(p.controller->isPresetEdited());
    EXPECT_TRUE(p.controller->getCurrentPresetFile().empty());
    // B gets its own edit in another section, so a mix-up of the two configurations would show in
    // either comparison below.
    p.edit(p.section(30).gain, 0.1f);
    const std::vector<ParameterRawData> b = p.curve();

    p.select(0);
    EXPECT_EQ(p.curve(), a);
    EXPECT_EQ(p.controller->getMetaData().getAuthor(), L"A's author");
    EXPECT_EQ(p.controller->getCurrentPresetFile().name, L"Bright");
    EXPECT_FALSE(p.controller->isPresetEdited());
    p.select(1);
    EXPECT_EQ(p.curve(), b);
}

TEST(EqualizerController, StoredConfigurationLayout)
{
    Instance p;
    // One modulation is added so that the blob ends in a real record and not just a zero count.
    const auto modulation = p.model->addModulation(ModulationSourceId{0xFFFE, 1}, ModulationTargetId{0xFFFF, I::gain});
    ASSERT_TRUE(modulation);
    const std::string blob = p.controller->captureConfiguration();
    // The header holds three integers: the format 6, the state version 1021 and the mode 2, which
    // marks a stored configuration; host state uses 1 there.
    EXPECT_EQ(int32At(blob, 0), 6);
    EXPECT_EQ(int32At(blob, 4), 1021);
    EXPECT_EQ(int32At(blob, 8), 2);
    // Ends with the count and one record of source, target and amount.
    EXPECT_EQ(int32At(blob, blob.size() - 16), 1);
    const std::string state = p.save();
    // The host state keeps the length of a text at offset 12 and the text itself from 16. The
    // length of the other configuration's blob follows directly, at 16 plus the text length.
    const size_t text = static_cast<size_t>(int32At(state, 12));
    EXPECT_EQ(int32At(state, 16 + text), static_cast<int32_t>(p.controller->getOtherConfiguration().size()));
}

TEST(EqualizerController, UndoAndRedoAroundASwitchKeepBothExact)
{
    Instance p;
    // Both later steps go through this pointer, so the test stops here if there is no undo
    // handler.
    ASSERT_TRUE(p.undo());
    p.edit(p.section(0).cutoff, 0.2f);
    const std::vector<ParameterRawData> a = p.curve();
    // The switch is an undo step of its own, which is why two undos are needed below to get from
    // the edited B back to A.
    p.select(1);
    p.edit(p.section(0).cutoff, 0.9f);
    const std::vector<ParameterRawData> b = p.curve();

    p.undo()->undo(); // the edit on B
    p.undo()->undo(); // the switch: A again, B's fresh blob put back
    EXPECT_EQ(p.model->configuration.value, 0);
    EXPECT_EQ(p.curve(), a);
    p.undo()->redo(); // the switch
    p.undo()->redo(); // the edit on B
    EXPECT_EQ(p.model->configuration.value, 1);
    EXPECT_EQ(p.curve(), b);
    // Switching by hand afterwards shows that the stored blob of the inactive side also survived
    // the undo and redo, not only the visible values.
    p.select(0);
    EXPECT_EQ(p.curve(), a);
    p.select(1);
    EXPECT_EQ(p.curve(), b);
}

TEST(EqualizerController, DamagedStoredConfigurationChangesNothing)
{
    Instance source;
    // This configuration has no modulations, so its last four bytes are the modulation count,
    // which the cases below overwrite.
    const std::string good = source.controller->captureConfiguration();
    // Works on a copy, so each case starts from the same intact blob.
    const auto withInt = [&](size_t at, int32_t v) {
        std::string b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    struct Case
    {
        const char* name;
        std::function<std::string()> blob;
    };
    const Case cases[] = {
        {"format 3 of host-state mode",
         [&] {
             // Two header fields change together: the mode at offset 8 becomes 1 and the format at
             // offset 0 becomes 3.
             std::string b = withInt(8, 1);
             const int32_t format = 3;
             std::memcpy(b.data(), &format, 4);
             return b;
         }},
        {"empty", [] { return std::string(); }},
        {"five bytes", [&] { return good.substr(0, 5); }},
        {"cut in its body", [&] { return good.substr(0, good.size() / 2); }},
        {"modulation count 2^31 - 1", [&] { return withInt(good.size() - 4, 0x7fffffff); }},
        {"modulation count 101", [&] { return withInt(good.size() - 4, 101); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance p;
        p.edit(p.section(4).q, 0.9f);
        const std::vector<ParameterRawData> before = p.curve();
        const std::string blob = c.blob();
        // The damaged blob is planted as the inactive side, so the switch on the next line is what
        // tries to read it.
        p.controller->setOtherConfiguration(blob);
        p.select(1);
        // The failed switch puts the selector back to A. No value may have been applied before the
        // damage was noticed, and the blob stays stored byte for byte.
        EXPECT_EQ(p.model->configuration.value, 0);
        EXPECT_EQ(p.curve(), before);
        EXPECT_EQ(p.controller->getOtherConfiguration(), blob);
    }
}

TEST(EqualizerController, HostStateCarriesBothConfigurationsWithoutASwitch)
{
    Instance a;
    a.edit(a.section(1).gain, 0.75f);
    a.select(1);
    a.edit(a.section(20).cutoff, 0.05f);
    const std::vector<ParameterRawData> b = a.curve();
    const std::string state = a.save();

    Instance c;
    // The receiving instance starts with a value of its own, so the load has to overwrite it and
    // not merely add to a fresh state.
    c.edit(c.section(9).q, 0.0f);
    int switches = 0;
    // The connection is made against this token, which therefore stays in scope until the counting
    // is over.
    const auto token = std::make_shared<int>(0);
    c.model->configuration.onValueChanged.connect(token, [&] { ++switches; });
    ASSERT_EQ(c.load(state), LoadResult::accepted);
    // Saving at once must give the same bytes, which covers both configurations and the rest of
    // the state together.
    EXPECT_EQ(c.save(), state);
    EXPECT_EQ(c.model->configuration.value, 1);
    EXPECT_EQ(c.curve(), b);
    EXPECT_EQ(c.controller->getOtherConfiguration(), a.controller->getOtherConfiguration());
    EXPECT_EQ(switches, 1); // the value read, with no exchange after it
    // The earlier checks cover B; this switch unpacks A from the loaded blob and finds its gain of
    // 0.75.
    c.select(0);
    EXPECT_EQ(c.section(1).gain.getNormalised(), 0.75f);
}

TEST(EqualizerController, InflatedStoredConfigurationLengthIsRefused)
{
    Instance a;
    a.edit(a.section(1).gain, 0.75f);
    std::string state = a.save();
    // The offset of the stored configuration's length: 16 bytes of header, then the text.
    const size_t at = 16 + static_cast<size_t>(int32At(state, 12));
    // One byte too many is enough: the length then no longer fits the data that follows.
    const int32_t inflated = int32At(state, at) + 1;
    std::memcpy(state.data() + at, &inflated, 4);
    Instance b;
    b.edit(b.section(3).cutoff, 0.1f);
    const std::string before = b.save();
    EXPECT_NE(b.load(state), LoadResult::accepted);
    // The refused load must leave no trace, so the whole saved state is compared, not just the
    // edited section.
    EXPECT_EQ(b.save(), before);
}

TEST(EqualizerController, PresetsCarryTheActiveConfigurationOnly)
{
    Instance a;
    a.edit(a.section(5).cutoff, 0.6f);
    // The host is named as the source because a user's choice of spectrum is remembered for the
    // next instance. b would then start with the same values, and the checks below could not tell
    // whether the preset had carried them.
    a.model->spectrum.setRawValue(3, ParameterSource::host);
    a.model->falloff.setRawValue(0, ParameterSource::host);
    // The preset is saved from B and loaded into an instance that stands on A, so 0.3 must land in
    // the active configuration there without moving the selector.
    a.select(1);
    a.edit(a.section(5).cutoff, 0.3f);
    const std::string preset = a.savePreset();

    Instance b;
    const std::string otherBefore = b.controller->getOtherConfiguration();
    const int32_t spectrum = b.model->spectrum.value;
    const int32_t falloff = b.model->falloff.value;
    ASSERT_EQ(b.loadPreset(preset), LoadResult::accepted);
    EXPECT_EQ(b.section(5).cutoff.getNormalised(), a.section(5).cutoff.getNormalised());
    EXPECT_EQ(b.model->configuration.value, 0);
    EXPECT_EQ(b.model->spectrum.value, spectrum);
    EXPECT_EQ(b.model->falloff.value, falloff);
    EXPECT_EQ(b.controller->getOtherConfiguration(), otherBefore);
    // No stored configuration inside.
    EXPECT_EQ(preset.find(a.controller->getOtherConfiguration()), std::string::npos);
}

TEST(EqualizerController, ResetKeepsModeSwitchesViewAndModulations)
{
    Instance p;
    p.select(1);
    p.model->eqMode.setRawValue(0, ParameterSource::user);
    p.model->spectrum.setRawValue(0, ParameterSource::host);
    p.model->falloff.setRawValue(3, ParameterSource::host);
    p.edit(p.model->mix, 0.2f);
    p.edit(p.model->offset, 0.9f);
    p.section(7).active.setRawValue(1, ParameterSource::user);
    p.edit(p.section(31).gain, 1.0f);
    // The modulation sits on mix, a parameter the reset does change, so its survival is
    // independent of its target's value.
    const auto modulation = p.model->addModulation(ModulationSourceId{0xFFFE, 1}, ModulationTargetId{0xFFFF, I::mix});
    ASSERT_TRUE(modulation);
    modulation->amount.setRawValue(0.5f, ParameterSource::user);

    // Counted per parameter, so one with several gestures or an unbalanced pair would be seen.
    std::map<ParameterBase*, int> begun, ended;
    const auto token = std::make_shared<int>(0);
    p.model->parameterEvents.gestureBegin.connect(token, [&](ParameterBase& q) { ++begun[&q]; });
    p.model->parameterEvents.gestureEnd.connect(token, [&](ParameterBase& q) { ++ended[&q]; });
    p.controller->loadDefaultPreset();

    EXPECT_EQ(p.model->eqMode.value, 0);
    EXPECT_EQ(p.model->spectrum.value, 0);
    EXPECT_EQ(p.model->falloff.value, 3);
    EXPECT_EQ(p.model->configuration.value, 1);
    // Mix and offset are back at their defaults of 1 and 0, while the selector above still shows
    // B.
    EXPECT_EQ(p.model->mix.value, 1.0f);
    EXPECT_EQ(p.model->offset.value, 0.0f);
    EXPECT_EQ(p.section(7).active.value, 0);
    EXPECT_EQ(p.section(31).gain.value, 0.0f);
    EXPECT_EQ(p.model->getGlobals()->getSlot(0)->target.value, (ModulationTargetId{0xFFFF, I::mix}));
    EXPECT_EQ(p.model->getGlobals()->getSlot(0)->amount.value, 0.5f);
    for (ParameterBase* q : {static_cast<ParameterBase*>(&p.model->mix), static_cast<ParameterBase*>(&p.section(7).active),
                             static_cast<ParameterBase*>(&p.section(31).gain)}) {
        // A host records automation between begin and end, so each reset parameter must send
        // exactly one matching pair.
        EXPECT_EQ(begun[q], 1) << q->name.str();
        EXPECT_EQ(ended[q], 1) << q->name.str();
    }
    // Parameters that the reset keeps must not send a gesture at all, not even one that ends on
    // the old value.
    EXPECT_EQ(begun.count(&p.model->eqMode), 0u);
    EXPECT_EQ(begun.count(&p.model->spectrum), 0u);
}

TEST(EqualizerController, EditorsSpectrumChoiceStartsTheNextInstance)
{
    // The product's settings file, put back as it was at the end.
    const std::string path = Instance().controller->getSettings()->getPath();
    // The optional tells a missing file from an empty one, so the end can either rewrite the old
    // bytes or remove the file.
    std::optional<std::string> kept;
    if (std::ifstream in(path, std::ios::binary); in)
        kept = std::string(std::istreambuf_iterator<char>(in), {});
    std::string state;
    {
        // Each instance lives in its own scope and is gone before the next one starts, so values
        // can pass between them only through the settings or the saved state.
        Instance first;
        first.model->spectrum.setRawValue(0, ParameterSource::user);
        first.model->falloff.setRawValue(1, ParameterSource::user);
        // A host change is saved in the state but must not reach the settings, which still hold
        // the user's 0.
        first.model->spectrum.setRawValue(3, ParameterSource::host);
        state = first.save(); // carries Spectrum 3
        first.model->spectrum.setRawValue(0, ParameterSource::host);
    }
    {
        Instance second;
        EXPECT_EQ(second.model->spectrum.value, 0);
        EXPECT_EQ(second.model->falloff.value, 1);
        // The state's own spectrum wins over the remembered one for this instance alone.
        ASSERT_EQ(second.load(state), LoadResult::accepted);
        EXPECT_EQ(second.model->spectrum.value, 3);
    }
    {
        Instance third; // the loaded state wrote nothing
        EXPECT_EQ(third.model->spectrum.value, 0);
    }
    if (kept) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *kept;
    } else {
        std::filesystem::remove(path);
    }
}

TEST(EqualizerProduct, DescriptorAndInstances)
{
    const PluginDescriptor a = makePluginDescriptor(HostContext{});
    const PluginDescriptor b = makePluginDescriptor(HostContext{});
    EXPECT_EQ(a.id, productId("wpeq"));
    // Two separately built descriptors must be equal, so nothing in them may depend on when or how
    // often they are made.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::wstring(a.name), L"Parlo EQ");
    EXPECT_EQ(a.stateVersion, 1021);
    EXPECT_EQ(a.version, 0x10009u);
    EXPECT_EQ(a.sidechainChannels, 2);
    // Zero covers a controller that exists without any processor, and two checks that each
    // requested one is created.
    for (int32_t count : {0, 2}) {
        Instance p(count);
        ASSERT_EQ(p.instance.dsps.size(), static_cast<size_t>(count));
        // The cast confirms that the product supplied its own processor type and not merely some
        // processor.
        for (int32_t i = 0; i < count; ++i)
            ASSERT_TRUE(std::dynamic_pointer_cast<EqualizerDsp>(p.instance.dsps[static_cast<size_t>(i)]));
    }
}

} // namespace
} // namespace corvid::equalizer
