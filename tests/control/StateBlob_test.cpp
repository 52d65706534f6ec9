/*
 * Checks how an instance's state is written to bytes and read back, both as a host state (mode 1)
 * and as a preset (mode 2). Blobs come from a real save or are laid out word by word with
 * BlobBuilder, with modelBody supplying the model's part, and are then loaded into a TestInstance.
 * A load ends as accepted, refused or error, and snapshots taken with observe before and after
 * show that the last two leave the instance as it was. Host states of a newer version take a path
 * of their own: their bytes are kept, the instance is marked held, and saving returns those bytes.
 */
#include "ControlTestProduct.h"

#include "engine/control/PresetBrowserHooks.h"
#include "engine/core/model/StateStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>

namespace corvid::test {
namespace {

constexpr int32_t kVersion = GainShapedModel::version;

// The editor model's part of a blob, built by hand from the gain version table: every
// position stored in (stateVersion, mode) carries Enabled = 1, the given Gain and mode, or 0.
std::string modelBody(int32_t format, int32_t stateVersion, int32_t mode, float gain, int32_t modeValue = 0)
{
    BlobBuilder b;
    // A format word that is itself a version, such as 1001, also passes this test, so such blobs
    // get the globals flag just as formats 4 to 6 do.
    if (format >= 4)
        b.i32(1);
    for (int32_t i = 0; i < GainShapedModel::completeCount; ++i) {
        // No range means the position was not stored in that stateVersion. A range with saveScope
        // 1 is written for a host state (mode 1) but skipped for a preset (mode 2), which is why a
        // preset body is the shorter one.
        const auto* range = findVersionRange(getParameterVersionRanges(GainShapedModel::id, i), stateVersion);
        if (!range || range->saveScope < mode)
            continue;
        // The index counts positions of the complete version table, not words written. That is how
        // 414 can be the mode's index although a current host state holds only 307 values.
        if (i == 0)
            b.i32(1);
        else if (i == 1)
            b.f32(gain);
        else if (i == 414)
            b.i32(modeValue);
        else
            b.i32(0);
    }
    return b.str();
}

// Everything a load could change, for "nothing changed" checks.
struct Observed
{
    // Both forms are compared because they differ once an instance is held: savePreset still
    // writes the model, while saveState returns the kept bytes.
    std::string preset;
    std::string state;
    PresetFile file;
    bool edited;
    int32_t held;

    bool operator==(const Observed&) const = default;
};

Observed observe(TestInstance& t)
{
    // savePreset clears the edited flag, so the flag is read first and put back.
    const bool edited = t.controller->isPresetEdited();
    // A braced list is evaluated from left to right, so savePreset has already cleared the edited
    // flag when saveState runs. The state therefore carries an edited byte of 0 whatever the flag
    // was, and only the separate edited member can show a change to it.
    Observed o{t.savePreset(), t.saveState(), t.controller->getCurrentPresetFile(), edited,
               t.model->defaultsModel.heldState.value};
    t.controller->setPresetEdited(edited);
    return o;
}

// Moves the instance off its defaults (Gain from 1 to 2, mode from 0 to 1), so a load that resets
// or partly overwrites it shows up in a comparison. The edited flag is set last and so ends up
// true whatever the calls before it do to it.
void modify(TestInstance& t)
{
    t.model->gain.setRawValue(2.0f, ParameterSource::user);
    t.model->mode.setRawValue(1, ParameterSource::user);
    t.model->globalsModel.slots[3].amount.setRawValue(0.25f, ParameterSource::user);
    t.controller->setCurrentPresetFile({{L"Factory", L"Bass"}, L"Deep"});
    t.controller->setPresetEdited(true);
}

TEST(StateBlobTest, FreshHostStateHasTheCurrentHeaderAndBody)
{
    TestInstance t;
    BlobBuilder expected;
    // The three header words are the format, the state version and the mode. With the 9 bytes of
    // the preset reference and flag, the globals word and 307 model values, the blob comes to 12 +
    // 9 + 4 + 1228 = 1253 bytes.
    expected.i32(6).i32(kVersion).i32(1);
    expected.i32(0).i32(0).byte(0); // no preset name, no location, not edited
    expected.i32(1);                // globals included
    expected.i32(1).f32(1.0f);      // Enabled, Gain
    expected.i32(0);                // "Active modulations"
    for (int i = 0; i < 300; ++i)   // source, target and amount of 100 slots
        expected.i32(0);
    expected.i32(0).i32(0); // "Minimized", low precision workaround
    expected.i32(0).i32(0); // second "Locked", mode
    EXPECT_EQ(t.saveState(), expected.str());
}

TEST(StateBlobTest, FreshPresetHasTheHeaderAndThenTheModelDirectly)
{
    TestInstance t;
    BlobBuilder expected;
    // Mode 2 has no name, location or edited byte after the header, and its body ends two values
    // earlier than a host state's. That makes 12 + 4 + 305 * 4 = 1236 bytes, 17 fewer than the
    // fresh host state.
    expected.i32(6).i32(kVersion).i32(2);
    expected.i32(1).i32(1).f32(1.0f).i32(0);
    for (int i = 0; i < 300; ++i)
        expected.i32(0);
    expected.i32(0).i32(0);
    EXPECT_EQ(t.savePreset(), expected.str());
}

TEST(StateBlobTest, HostStateRoundTripsValuesReferenceAndFlag)
{
    TestInstance source;
    modify(source);
    const std::string blob = source.saveState();

    TestInstance target;
    EXPECT_EQ(target.loadState(blob), LoadResult::accepted);
    EXPECT_EQ(target.model->gain.value, 2.0f);
    EXPECT_EQ(target.model->mode.value, 1);
    EXPECT_EQ(target.model->globalsModel.slots[3].amount.value, 0.25f);
    EXPECT_EQ(target.controller->getCurrentPresetFile(), (PresetFile{{L"Factory", L"Bass"}, L"Deep"}));
    EXPECT_TRUE(target.controller->isPresetEdited());
    // Saving again must give the same bytes, which also covers the stored values that are not
    // checked one by one above.
    EXPECT_EQ(target.saveState(), blob);
}

TEST(StateBlobTest, SavingAndLoadingAPresetLeavesTheInstanceUnedited)
{
    TestInstance source;
    modify(source);
    const std::string preset = source.savePreset();
    EXPECT_FALSE(source.controller->isPresetEdited());

    TestInstance target;
    // Set beforehand so that the cleared flag checked below can only be the work of loadPreset.
    target.controller->setPresetEdited(true);
    EXPECT_EQ(target.loadPreset(preset), LoadResult::accepted);
    EXPECT_EQ(target.model->gain.value, 2.0f);
    EXPECT_FALSE(target.controller->isPresetEdited());
    EXPECT_TRUE(target.controller->getCurrentPresetFile().empty()); // presets carry no reference
}

struct OlderFormatCase
{
    const char* label;
    int32_t format;
    int32_t stateVersion;
    // Whether a mode word follows the version. Formats 2 to 6 have one; formats 0 and 1, and blobs
    // whose format word is a version, do not.
    bool modeField;
    bool pathReference; // one path text instead of name and location
    // The edited byte, or nullopt for formats 0 to 2, which have none. Without it a load must
    // leave the instance's own flag alone.
    std::optional<uint8_t> flag;
};

// Runs one test body over a table of layouts, so a further old format needs only another row.
class OlderHostStateTest : public ::testing::TestWithParam<OlderFormatCase>
{
};

TEST_P(OlderHostStateTest, IsReadAsItsFormatSays)
{
    const OlderFormatCase& c = GetParam();
    // Both starting values are needed: with one alone, a format without the edited byte could not
    // be told from one that happens to set the flag to that value.
    for (const bool editedBefore : {false, true}) {
        SCOPED_TRACE(editedBefore);
        BlobBuilder blob;
        blob.i32(c.format).i32(c.stateVersion);
        if (c.modeField)
            blob.i32(1);
        if (c.pathReference) {
            blob.text("/home/user/presets/Warm Pad.fxp");
        } else {
            // The order is name, number of location components, then the components from the
            // outermost folder inwards.
            blob.text("Warm Pad").i32(2).text("Factory").text("Pads");
        }
        if (c.flag)
            blob.byte(*c.flag);
        // The body is always a mode 1 body, also where the blob has no mode word to say so,
        // because loadState is what reads it.
        blob.raw(modelBody(c.format, c.stateVersion, 1, 4.0f));

        TestInstance t;
        t.controller->setPresetEdited(editedBefore);
        EXPECT_EQ(t.loadState(blob.str()), LoadResult::accepted);
        EXPECT_EQ(t.model->gain.value, 4.0f);
        EXPECT_EQ(t.controller->getCurrentPresetFile().name, L"Warm Pad");
        const std::vector<std::wstring> location =
            c.pathReference ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"Factory", L"Pads"};
        EXPECT_EQ(t.controller->getCurrentPresetFile().location, location);
        // A stored byte wins over the flag from before the load. For format 4 with byte 0, an
        // instance that was edited becomes unedited; for format 0 it stays edited.
        EXPECT_EQ(t.controller->isPresetEdited(), c.flag ? *c.flag != 0 : editedBefore);
        EXPECT_EQ(t.model->defaultsModel.heldState.value, 0);
    }
}

// In the last two rows the version stands in the format word too. They are laid out like format 6,
// with name, location and edited byte, but without the mode word.
INSTANTIATE_TEST_SUITE_P(Formats, OlderHostStateTest,
                         ::testing::Values(OlderFormatCase{"format0", 0, 1003, false, true, std::nullopt},
                                           OlderFormatCase{"format1", 1, 1010, false, true, std::nullopt},
                                           OlderFormatCase{"format2", 2, 1003, true, true, std::nullopt},
                                           OlderFormatCase{"format3Edited", 3, 1003, true, true, 1},
                                           OlderFormatCase{"format4Unedited", 4, 1020, true, true, 0},
                                           OlderFormatCase{"format5Edited", 5, 1038, true, true, 1},
                                           OlderFormatCase{"format6", 6, 1039, true, false, 1},
                                           OlderFormatCase{"stateVersionAsFormat", 1001, 1001, false, false, 1},
                                           OlderFormatCase{"currentVersionAsFormat", 1039, 1039, false, false, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(StateBlobTest, OldPathReferenceTakesTheBrowserFolderLocation)
{
    struct Browser : PresetBrowserHooks
    {
        std::vector<std::wstring> findLocation(const std::string& path) override
        {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            if (path.rfind("/presets/", 0) == 0)
                return {L"User", L"Pads"};
            return {};
        }
    };
    // The provider is set through a free function rather than on an instance, so it stays in force
    // until it is replaced.
    setPresetBrowserProvider([](const auto&, const ProductInfo&, int32_t) { return std::make_shared<Browser>(); });
    // The first path lies in a folder the hook knows and takes the hook's answer: "User" appears
    // nowhere in the path. The second gets an empty location, yet still its name from the path.
    for (const auto& [path, location] :
         {std::pair<std::string, std::vector<std::wstring>>{"/presets/Pads/Warm Pad.fxp", {L"User", L"Pads"}},
          {"/elsewhere/Warm Pad.fxp", {}}}) {
        TestInstance t;
        const std::string blob = BlobBuilder().i32(5).i32(1038).i32(1).text(path).byte(0).raw(
            modelBody(5, 1038, 1, 1.0f)).str();
        EXPECT_EQ(t.loadState(blob), LoadResult::accepted);
        EXPECT_EQ(t.controller->getCurrentPresetFile(), (PresetFile{location, L"Warm Pad"}));
    }
    // Removes the provider so that later tests in the process do not get this Browser. The loop
    // uses only EXPECT checks, which do not leave the test, so a failed one still reaches this
    // line.
    setPresetBrowserProvider(nullptr);
}

TEST(StateBlobTest, PresetNameFromPathKeepsDotComponentsWhole)
{
    // The name is the last path component without its last extension: only ".fxp" goes from
    // "Warm.Pad.fxp". The components "." and ".." are exempt, since cutting at their last dot
    // would leave "" and ".".
    EXPECT_EQ(StateBlob::presetNameFromPath(L"/a/b/Warm Pad.fxp"), L"Warm Pad");
    EXPECT_EQ(StateBlob::presetNameFromPath(L"/a/b/Warm.Pad.fxp"), L"Warm.Pad");
    EXPECT_EQ(StateBlob::presetNameFromPath(L"Plain"), L"Plain");
    EXPECT_EQ(StateBlob::presetNameFromPath(L"/a/.."), L"..");
    EXPECT_EQ(StateBlob::presetNameFromPath(L"/a/."), L".");
}

TEST(StateBlobTest, OlderPresetFormatsAreRead)
{
    for (const int32_t format : {0, 1, 2, 5, 6, 1001}) {
        SCOPED_TRACE(format);
        // A format word above 1000 is the version itself, so both words must agree; the small
        // formats are paired with version 1003.
        const int32_t version = format > 1000 ? format : 1003;
        BlobBuilder blob;
        blob.i32(format).i32(version);
        // Formats 0, 1 and 1001 go straight from the version to the body, so loadPreset has no
        // mode to check in them.
        if (format >= 2 && format <= 999)
            blob.i32(2);
        blob.raw(modelBody(format, version, 2, 0.5f));
        TestInstance t;
        t.controller->setPresetEdited(true);
        EXPECT_EQ(t.loadPreset(blob.str()), LoadResult::accepted);
        EXPECT_EQ(t.model->gain.value, 0.5f);
        EXPECT_FALSE(t.controller->isPresetEdited());
    }
}

TEST(StateBlobTest, ANewerPresetIsReadNotKept)
{
    TestInstance t;
    // The header says format 7 while the body is laid out as format 6. A preset is read as far as
    // it is understood, whereas a host state with the same format word is kept unread.
    const std::string blob = BlobBuilder().i32(7).i32(kVersion).i32(2).raw(modelBody(6, kVersion, 2, 3.0f)).str();
    EXPECT_EQ(t.loadPreset(blob), LoadResult::accepted);
    EXPECT_EQ(t.model->gain.value, 3.0f);
    EXPECT_EQ(t.model->defaultsModel.heldState.value, 0);
    EXPECT_TRUE(t.controller->getKeptState().empty());
}

// The parameter is a complete blob, since the test compares what saveState returns with it byte
// for byte.
class NewerHostStateTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(NewerHostStateTest, IsKeptByteForByteAndHandedBack)
{
    const std::string& blob = GetParam();
    TestInstance t;
    modify(t);
    const std::string presetBefore = t.savePreset();
    // savePreset has just cleared the flag. It is set again so that the check after the load can
    // tell an untouched flag from a cleared one.
    t.controller->setPresetEdited(true);

    EXPECT_EQ(t.loadState(blob), LoadResult::accepted);
    EXPECT_EQ(t.model->defaultsModel.heldState.value, 1);
    EXPECT_EQ(t.controller->getCurrentPresetFile(), (PresetFile{{L"Factory", L"Bass"}, L"Deep"}));
    EXPECT_TRUE(t.controller->isPresetEdited());
    EXPECT_EQ(t.saveState(), blob);
    // The second save shows that handing the kept bytes back does not use them up.
    EXPECT_EQ(t.saveState(), blob);
    EXPECT_EQ(t.savePreset(), presetBefore); // the model itself is untouched
}

std::string newerBody()
{
    // The length 5 is passed because the bytes include a zero, at which a plain C string would
    // end. The name and the edited byte in front are well formed, yet a held instance must not
    // take them over.
    return BlobBuilder().text("From the future").i32(0).byte(1).raw(std::string("\x01\x02\x03\x00\xff", 5)).str();
}

// Either word can make a state newer: a format from 7 to 1000, or a version above kVersion. The
// fourth blob has a body this version could read and is still held, and two blobs end with the
// header, so being kept does not depend on the body.
INSTANTIATE_TEST_SUITE_P(
    Versions, NewerHostStateTest,
    ::testing::Values(BlobBuilder().i32(7).i32(kVersion).i32(1).raw(newerBody()).str(),
                      BlobBuilder().i32(999).i32(1000).i32(1).raw(newerBody()).str(),
                      BlobBuilder().i32(1000).i32(1000).raw(newerBody()).str(),
                      BlobBuilder().i32(6).i32(kVersion + 1).i32(1).raw(modelBody(6, kVersion, 1, 2.0f)).str(),
                      // As far past this version as a newer one's can be.
                      BlobBuilder().i32(6).i32(kVersion + 16).i32(1).raw(newerBody()).str(),
                      BlobBuilder().i32(kVersion + 1).i32(5).raw(newerBody()).str(),
                      BlobBuilder().i32(1).i32(kVersion + 1).str(), // nothing after the header
                      BlobBuilder().i32(7).i32(kVersion).i32(1).str()));

// Nothing in a blob names its product: a newer version's is held (a preset read) only when
// its version is one this product can reach, and nothing larger than any of its states is read
// at all. Anything else is an error that changes nothing, history included.
TEST(StateBlobTest, ABlobNoVersionOfThisProductCouldHaveWrittenIsAnErrorWithNothingChanged)
{
    // The seed is fixed and the standard defines the sequence of mt19937, so the noise is the same
    // on every run.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    // The first version out of reach: kVersion + newerVersionReach would still be kept, and one
    // more is an error.
    const int32_t beyond = kVersion + static_cast<int32_t>(StateBlob::newerVersionReach) + 1;
    // The filler alone already has the maximum size, so the header in front of it takes the whole
    // blob over the limit.
    const std::string large(StateBlob::maxStateSize, '\0');
    struct Case
    {
        const char* name;
        bool host;
        std::string blob;
    };
    // The version -1 has the same bits as 4294967295, the largest unsigned word, so it also guards
    // against a signed comparison that would take it for an old version.
    const Case cases[] = {
        {"random bytes as a state", true, noise},
        {"random bytes as a preset", false, noise},
        {"a version past the reach", true, BlobBuilder().i32(6).i32(beyond).i32(1).raw(newerBody()).str()},
        {"a version above every one", true, BlobBuilder().i32(6).i32(-1).i32(1).raw(newerBody()).str()},
        {"an old format word past the reach", true, BlobBuilder().i32(beyond).i32(5).raw(newerBody()).str()},
        {"a format without mode and a version past the reach", true, BlobBuilder().i32(1).i32(beyond).str()},
        {"a newer format and a version past the reach", true,
         BlobBuilder().i32(7).i32(beyond).i32(1).raw(newerBody()).str()},
        {"a preset of a version past the reach", false,
         BlobBuilder().i32(6).i32(beyond).i32(2).raw(modelBody(6, kVersion, 2, 3.0f)).str()},
        {"a newer state larger than any", true, BlobBuilder().i32(7).i32(kVersion).i32(1).raw(large).str()},
        {"a newer preset larger than any", false,
         BlobBuilder().i32(7).i32(kVersion).i32(2).raw(modelBody(6, kVersion, 2, 3.0f)).raw(large).str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstance t(true);
        modify(t);
        const Observed before = observe(t);
        // Read after the first observe and compared before the second, so that only the load lies
        // between the two readings and nothing observe does can count.
        const int32_t changes = t.undo->getChangeCounter();
        EXPECT_EQ(c.host ? t.loadState(c.blob) : t.loadPreset(c.blob), LoadResult::error);
        EXPECT_EQ(t.undo->getChangeCounter(), changes);
        EXPECT_TRUE(t.controller->getKeptState().empty());
        EXPECT_EQ(observe(t), before);
    }
}

TEST(StateBlobTest, AValidHostStateAfterANewerOneUnlocksAndStopsReturningTheKeptBytes)
{
    TestInstance source;
    source.model->gain.setRawValue(5.0f, ParameterSource::user);
    const std::string valid = source.saveState();
    const std::string newer = BlobBuilder().i32(7).i32(kVersion).i32(1).raw(newerBody()).str();

    TestInstance t;
    ASSERT_EQ(t.loadState(newer), LoadResult::accepted);
    ASSERT_EQ(t.model->defaultsModel.heldState.value, 1);

    EXPECT_EQ(t.loadState(valid), LoadResult::accepted);
    EXPECT_EQ(t.model->defaultsModel.heldState.value, 0);
    EXPECT_TRUE(t.controller->getKeptState().empty());
    EXPECT_EQ(t.model->gain.value, 5.0f);
    EXPECT_EQ(t.saveState(), valid);
}

TEST(StateBlobTest, AFailedHostStateAfterANewerOneKeepsTheInstanceHeld)
{
    TestInstance source;
    const std::string valid = source.saveState();
    const std::string newer = BlobBuilder().i32(7).i32(kVersion).i32(1).raw(newerBody()).str();

    TestInstance t;
    ASSERT_EQ(t.loadState(newer), LoadResult::accepted);
    // Three bytes short, the last value is incomplete and the load fails near its very end. The
    // failure must release neither the held flag nor the kept bytes.
    EXPECT_EQ(t.loadState(valid.substr(0, valid.size() - 3)), LoadResult::error);
    EXPECT_EQ(t.model->defaultsModel.heldState.value, 1);
    EXPECT_EQ(t.saveState(), newer);
}

TEST(StateBlobTest, AHeldFlagWithoutKeptBytesStillSavesTheInstance)
{
    TestInstance t;
    // Taken before the flag is set. The equality below shows both that saveState falls back to
    // writing the model when no bytes are kept and that the flag leaves no trace in the blob.
    const std::string normal = t.saveState();
    t.model->defaultsModel.heldState.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(t.saveState(), normal);
}

TEST(StateBlobTest, AMismatchedModeIsRefusedWithNothingChanged)
{
    TestInstance source;
    source.model->gain.setRawValue(7.0f, ParameterSource::user);
    std::string asPreset = source.savePreset();
    std::string asState = source.saveState();

    struct Case
    {
        bool hostLoad;
        std::string blob;
    };
    // A mode that does not fit the kind of load, or is missing, gives refused, unlike damage
    // further on, which gives error. The last blob would count as newer by its format 7, but its
    // preset mode is refused first, so it is not held.
    const Case cases[] = {
        {true, asPreset},
        {false, asState},
        {true, BlobBuilder().i32(6).i32(kVersion).i32(0).str()},
        {true, BlobBuilder().i32(6).i32(kVersion).i32(3).str()},
        {true, BlobBuilder().i32(6).i32(kVersion).str()}, // the mode field is cut off
        {false, BlobBuilder().i32(2).i32(kVersion).i32(1).str()},
        {true, BlobBuilder().i32(7).i32(kVersion).i32(2).str()}, // checked before the newer rule
    };
    for (const Case& c : cases) {
        TestInstance t;
        modify(t);
        const Observed before = observe(t);
        const LoadResult result = c.hostLoad ? t.loadState(c.blob) : t.loadPreset(c.blob);
        EXPECT_EQ(result, LoadResult::refused);
        EXPECT_EQ(observe(t), before);
    }
}

TEST(StateBlobTest, EveryTruncationOfAHostStateOrPresetChangesNothing)
{
    TestInstance source;
    modify(source);
    const std::string state = source.saveState();
    source.controller->setPresetEdited(true);
    const std::string preset = source.savePreset();

    TestInstance t;
    // Gain and preset reference differ from the source's (0.1 against 2, "Other" against "Deep"),
    // so even a partly applied blob would be noticed.
    t.model->gain.setRawValue(0.1f, ParameterSource::user);
    t.controller->setCurrentPresetFile({{L"Mine"}, L"Other"});
    const Observed before = observe(t);
    for (const bool host : {true, false}) {
        const std::string& whole = host ? state : preset;
        // Covers each proper prefix, from the empty blob to one byte short of the whole. All loads
        // go into the same instance, so ASSERT stops at the first failure instead of letting a
        // changed instance spoil the later comparisons.
        for (size_t n = 0; n < whole.size(); ++n) {
            const std::string cut = whole.substr(0, n);
            const LoadResult result = host ? t.loadState(cut) : t.loadPreset(cut);
            // Only acceptance is ruled out because the result depends on the cut: a host state of
            // 8 bytes lacks its mode and is refused, while one cut inside the body is an error.
            ASSERT_NE(result, LoadResult::accepted) << "length " << n;
            ASSERT_EQ(observe(t), before) << "length " << n;
        }
    }
}

TEST(StateBlobTest, DamagedLengthsAndCountsAreErrorsWithNothingChanged)
{
    const std::string body = modelBody(6, kVersion, 1, 2.0f);
    // After the three header words come the name length, the component count and then a length for
    // each component, so every blob breaks one field further along. A count of 1000000 would need
    // at least 4000000 bytes for the lengths alone, far more than the body that follows.
    const std::string blobs[] = {
        BlobBuilder().i32(6).i32(kVersion).i32(1).i32(-1).raw(body).str(),             // negative name length
        BlobBuilder().i32(6).i32(kVersion).i32(1).i32(0x7FFFFFFF).raw(body).str(),     // name past the end
        BlobBuilder().i32(6).i32(kVersion).i32(1).i32(0).i32(-1).raw(body).str(),      // 4 billion components
        BlobBuilder().i32(6).i32(kVersion).i32(1).i32(0).i32(1000000).raw(body).str(), // more than the bytes
        BlobBuilder().i32(6).i32(kVersion).i32(1).i32(0).i32(1).i32(-7).byte(0).raw(body).str(),
        BlobBuilder().i32(6).i32(kVersion).i32(1).i32(0).i32(0).byte(0).i32(5).str(), // bad globals flag
        BlobBuilder().i32(3).i32(1003).i32(1).i32(-2).str(),                          // damaged old path
    };
    for (const std::string& blob : blobs) {
        TestInstance t;
        modify(t);
        const Observed before = observe(t);
        EXPECT_EQ(t.loadState(blob), LoadResult::error);
        EXPECT_EQ(observe(t), before);
    }
}

// Another product's body of a version this product knows holds more than its tables read: a
// blob that runs on past the body is an error, with nothing changed, history included.
TEST(StateBlobTest, ABlobLongerThanItsBodyIsAnErrorWithNothingChanged)
{
    TestInstance source;
    modify(source);
    const std::string state = source.saveState();
    source.controller->setPresetEdited(true);
    const std::string preset = source.savePreset();
    // A body of 1038 lacking the second "Locked" (the word before the mode), which older
    // versions left out.
    std::string withoutLocked = modelBody(6, 1038, 1, 2.0f);
    // The mode is the last 4 bytes and the second "Locked" the 4 before them, so the cut starts 8
    // bytes from the end. If the whole body has N bytes, this leaves N - 4; one extra byte makes N
    // - 3, which fits neither layout.
    withoutLocked.erase(withoutLocked.size() - 8, 4);
    const std::string word = BlobBuilder().i32(0).str();
    struct Case
    {
        const char* name;
        bool host;
        std::string blob;
        // The excess appended to blob. The blob must be valid by itself, because the test ends by
        // loading it alone.
        std::string more;
    };
    const Case cases[] = {
        {"state and a word", true, state, word},
        {"state and a byte", true, state, std::string(1, '\0')},
        {"preset and a word", false, preset, word},
        {"state of 1038 and a word", true,
         BlobBuilder().i32(5).i32(1038).i32(1).text("").byte(0).raw(modelBody(5, 1038, 1, 2.0f)).str(), word},
        // With a word it would have the whole layout's size, which it is read as.
        {"state of 1038 without the second Locked and a byte", true,
         BlobBuilder().i32(6).i32(1038).i32(1).i32(0).i32(0).byte(0).raw(withoutLocked).str(), std::string(1, '\0')},
        {"preset of 1003 and a word", false, BlobBuilder().i32(2).i32(1003).i32(2).raw(modelBody(2, 1003, 2, 2.0f)).str(),
         word},
        {"preset of 1001 as its format and a word", false,
         BlobBuilder().i32(1001).i32(1001).raw(modelBody(1001, 1001, 2, 2.0f)).str(), word},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstance t(true);
        modify(t);
        const Observed before = observe(t);
        const int32_t changes = t.undo->getChangeCounter();
        // Requires that modify left something to undo; otherwise the canUndo check after the load
        // would say nothing about the history surviving it.
        ASSERT_TRUE(t.undo->canUndo());
        const std::string longer = c.blob + c.more;
        EXPECT_EQ(c.host ? t.loadState(longer) : t.loadPreset(longer), LoadResult::error);
        EXPECT_EQ(t.undo->getChangeCounter(), changes);
        EXPECT_TRUE(t.undo->canUndo());
        EXPECT_FALSE(t.undo->canRedo());
        EXPECT_EQ(observe(t), before);
        // Without what follows, the same blob is read.
        EXPECT_EQ(c.host ? t.loadState(c.blob) : t.loadPreset(c.blob), LoadResult::accepted);
    }
}

// What a newer version wrote after the items this version knows is passed over.
TEST(StateBlobTest, ANewerPresetIsReadUpToTheItemsItKnows)
{
    TestInstance t;
    // The extra word and text are tolerated only because format 7 marks the preset as newer. After
    // a format 6 preset, a single extra word is already an error.
    const std::string blob =
        BlobBuilder().i32(7).i32(kVersion).i32(2).raw(modelBody(6, kVersion, 2, 3.0f)).i32(42).text("more").str();
    EXPECT_EQ(t.loadPreset(blob), LoadResult::accepted);
    EXPECT_EQ(t.model->gain.value, 3.0f);
}

TEST(StateBlobTest, AnUnreadableStreamIsAnError)
{
    TestInstance t;
    std::istringstream in("");
    in.setstate(std::ios::badbit);
    // The controller is called directly because the instance's own load helpers take the blob as a
    // string and could not pass on a stream that is already bad. The result is error, not refused,
    // although no mode could be read here either.
    EXPECT_EQ(t.controller->loadState(in, 0), LoadResult::error);
    EXPECT_EQ(t.controller->loadPreset(in, 0), LoadResult::error);
}

} // namespace
} // namespace corvid::test
