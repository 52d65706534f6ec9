// The saturator's controller: the VST2 program bank (switching, its body in the host state and
// damaged bodies) and the earliest layouts that held only the five sound values.
#include "engine/control/StateBlob.h"
#include "engine/platform/BinaryStrings.h"
#include "products/ProductTestRig.h"
#include "products/torvax/TorvaxController.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxProduct.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvid::torvax {
namespace {

// The host kind given to each instance. The program bank exists only for kind 0, so the bank tests
// use the default, and tests that need a plain single state pass `vst3`.
constexpr int32_t vst2 = 0;
constexpr int32_t vst3 = 1;

// Appends the value low byte first, whatever the machine's own byte order: 1040 is 0x410 and
// becomes 10 04 00 00. Shifting the unsigned copy keeps negative values simple, so -1 becomes four
// FF bytes.
void put32(std::string& bytes, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b)
        bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
}

void putFloat(std::string& bytes, float value)
{
    // Copies the float's bit pattern rather than converting its value: 0.25f is written as
    // 0x3E800000, not as 0.
    int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put32(bytes, bits);
}

int32_t get32(const std::string& bytes, size_t at)
{
    // Starts at the highest byte and shifts down to the lowest, undoing `put32`. The cast to
    // unsigned char keeps bytes of 0x80 and above from spreading their sign bit, and `at()` throws
    // on a short string instead of reading past its end.
    uint32_t bits = 0;
    for (int b = 3; b >= 0; --b)
        bits = (bits << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(b)));
    return static_cast<int32_t>(bits);
}

// Overwrites four bytes in place, so offsets worked out beforehand stay valid. Four bytes must
// remain from `at`, otherwise `replace` would lengthen the string.
void set32(std::string& bytes, size_t at, int32_t value)
{
    std::string word;
    put32(word, value);
    bytes.replace(at, 4, word);
}

// An earlier record's value count and values.
std::string legacyValues(int32_t count, const std::vector<float>& values)
{
    // The count is written as given and is not checked against `values`, so a caller can build a
    // record whose count is negative or too high.
    std::string bytes;
    put32(bytes, count);
    for (float v : values)
        putFloat(bytes, v);
    return bytes;
}

// One plugin instance with shorthand for the tests. The five sound values are set and read through
// the model, while names, programs and states go through the controller, so each side can be
// checked against the other.
struct Instance : test::ProductRig<TorvaxEditorModel>
{
    // The base is built before the member, so `instance.controller` is already there for the cast.
    // The cast gives null if the instance holds another controller type, and no method here checks
    // for that.
    explicit Instance(int32_t hostKind = vst2)
        : ProductRig(createPluginInstance, hostKind, 1),
          controller(std::dynamic_pointer_cast<TorvaxController>(instance.controller))
    {
    }

    // The order drive, fuzz, width, color, mix is shared with `controls()` and with the values in
    // the earlier layouts. Setting them as the user also marks the preset as edited, which the
    // tests of the edited mark rely on.
    void setControls(const std::array<float, 5>& normalised)
    {
        ParameterBase* p[5] = {&model->drive, &model->fuzz, &model->width, &model->color, &model->mix};
        for (int k = 0; k < 5; ++k)
            p[k]->setNormalised(normalised[static_cast<size_t>(k)], ParameterSource::user);
    }
    std::array<float, 5> controls() const
    {
        return {model->drive.getNormalised(), model->fuzz.getNormalised(), model->width.getNormalised(),
                model->color.getNormalised(), model->mix.getNormalised()};
    }
    void name(const std::wstring& text)
    {
        // Changes a copy of the current record and puts it back, so its other fields keep their
        // values.
        PresetFile file = controller->getCurrentPresetFile();
        file.name = text;
        controller->setCurrentPresetFile(file);
    }
    std::wstring name() const { return controller->getCurrentPresetFile().name; }
    // Saving is not a pure read: in VST2 it first stores the current program in its place. A test
    // that compares `places()` must therefore take them after this call.
    std::string state()
    {
        std::ostringstream out;
        controller->saveState(out);
        return out.str();
    }
    LoadResult loadState(const std::string& bytes)
    {
        std::istringstream in(bytes);
        return controller->loadState(in, 0);
    }
    LoadResult loadPreset(const std::string& bytes)
    {
        std::istringstream in(bytes);
        return controller->loadPreset(in, 0);
    }
    // The stored bytes of each place in order, with an empty string for a place never stored.
    // Edits to the current program show up only after a switch or a save.
    std::vector<std::string> places() const
    {
        std::vector<std::string> all;
        for (int i = 0; i < TorvaxController::programCount; ++i)
            all.push_back(controller->programSlot(i));
        return all;
    }

    std::shared_ptr<TorvaxController> controller;
};

// The values pass through the parameters' mappings: equal within float rounding.
void expectControls(const std::array<float, 5>& got, const std::array<float, 5>& expected)
{
    for (size_t k = 0; k < 5; ++k)
        EXPECT_NEAR(got[k], expected[k], 1e-5) << "value " << k;
}

// Within each set the five values differ, and the two sets differ at every position, so swapped
// controls or a mixed-up program would show.
constexpr std::array<float, 5> warm = {0.75f, 0.5f, 0.25f, 0.625f, 0.875f};
constexpr std::array<float, 5> bright = {0.125f, 0.25f, 0.875f, 0.375f, 0.5f};

// A VST2 instance whose places 0 to 3 hold settings of their own, left on program `last`.
void fillFourPlaces(Instance& i, int last)
{
    for (int k = 0; k < 4; ++k) {
        // Switching stores the program being left, so the settings made for place k reach it only
        // at the next `setProgram`. The call after the loop stores place 3, even when `last` is 3.
        i.controller->setProgram(k);
        // f runs 0.125, 0.25, 0.375, 0.5, so a place can be told by its first control: 0.5 means
        // place 3.
        const float f = 0.125f * static_cast<float>(k + 1);
        i.setControls({f, 1.0f - f, f, 0.5f, f});
        i.name(L"Program \u00e9 " + std::to_wstring(k));
    }
    i.controller->setProgram(last);
}

TEST(TorvaxPrograms, CountAndSelectionByHostKind)
{
    // Requests outside the bank are clamped in VST2: 14 selects the last program, 10, and -3
    // selects 0. The controls stay `warm` in each case because the program switched to is either
    // the same one or an empty place.
    const struct
    {
        int32_t hostKind;
        int request;
        int count;
        int selected;
    } cases[] = {
        {1, 4, 1, 0}, {2, 4, 1, 0}, {5, 4, 1, 0}, // VST3, Audio Unit, AAX: one inert program
        {vst2, 14, 11, 10},  {vst2, -3, 11, 0},  {vst2, 7, 11, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "host kind " << c.hostKind << " program " << c.request);
        Instance i(c.hostKind);
        i.setControls(warm);
        i.controller->setProgram(c.request);
        EXPECT_EQ(i.controller->getProgramCount(), c.count);
        EXPECT_EQ(i.controller->getProgram(), c.selected);
        expectControls(i.controls(), warm);
        // Outside VST2 nothing is stored; inside, the program left holds what was set.
        EXPECT_EQ(i.controller->programSlot(0).empty(), c.hostKind != vst2);
    }
}

TEST(TorvaxPrograms, SelectingTheCurrentProgramStoresAndReloadsIt)
{
    Instance i;
    i.controller->setProgram(3);
    i.setControls(warm);
    i.name(L"Warm");
    // The edits must be stored before the place is read back. Reading alone would find place 3
    // still empty and drop the name.
    i.controller->setProgram(3);
    EXPECT_EQ(i.controller->getProgram(), 3);
    expectControls(i.controls(), warm);
    EXPECT_EQ(i.name(), L"Warm");
    // A place starts with the name, and reading it leaves the stream at the preset blob, so the
    // header has to be read after it.
    std::istringstream place(i.controller->programSlot(3));
    EXPECT_EQ(readWideString(place), L"Warm");
    // Then the preset blob: format 6, the product's version, preset mode.
    std::string header(12, '\0');
    place.read(header.data(), 12);
    EXPECT_EQ(get32(header, 0), 6);
    EXPECT_EQ(get32(header, 4), 1040);
    EXPECT_EQ(get32(header, 8), 2);
}

TEST(TorvaxPrograms, SwitchingStoresTheProgramLeftAndBringsItBack)
{
    Instance i;
    i.setControls(warm);
    i.name(L"Warm");
    i.controller->setProgram(1);
    // Place 1 was never stored: the values stay, the name goes.
    EXPECT_FALSE(i.controller->programSlot(0).empty());
    expectControls(i.controls(), warm);
    EXPECT_EQ(i.name(), L"");

    // These belong to program 1, which is now current. The switch to 0 has to write them to place
    // 1 before it loads place 0.
    i.setControls(bright);
    i.name(L"Bright");
    i.controller->setProgram(0);
    expectControls(i.controls(), warm);
    EXPECT_EQ(i.name(), L"Warm");
    i.controller->setProgram(1);
    expectControls(i.controls(), bright);
    EXPECT_EQ(i.name(), L"Bright");
}

TEST(TorvaxPrograms, TheEditedMarkSurvivesSwitchesAndHostSaves)
{
    Instance i;
    i.name(L"Warm");
    i.controller->clearPresetEdited();
    i.setControls(warm);
    ASSERT_TRUE(i.controller->isPresetEdited());

    (void)i.state();
    EXPECT_TRUE(i.controller->isPresetEdited()) << "a host save";
    i.controller->setProgram(1);
    EXPECT_TRUE(i.controller->isPresetEdited()) << "switched to an empty program";
    // Clears the mark while program 1 is current. The switch then stores place 1 as unedited and
    // brings back place 0 as edited, which a single mark shared by all programs could not do.
    i.controller->clearPresetEdited();
    i.controller->setProgram(0);
    EXPECT_TRUE(i.controller->isPresetEdited()) << "back on the edited program";
    expectControls(i.controls(), warm);
    i.controller->setProgram(1);
    EXPECT_FALSE(i.controller->isPresetEdited()) << "program 1 was left unedited";
}

TEST(TorvaxBankBody, AFreshInstanceWritesPlaceZeroThenTenEmptyPlacesThenProgramZero)
{
    Instance i;
    i.setControls(warm);
    i.name(L"Warm");
    const std::string state = i.state();
    // The header is three words: format, version and mode, where 1 is a host state. The first
    // place's length follows at 12 and its bytes at 16, so anything shorter cannot be read below.
    ASSERT_GE(state.size(), 16u);
    EXPECT_EQ(get32(state, 0), 6);
    EXPECT_EQ(get32(state, 4), 1040);
    EXPECT_EQ(get32(state, 8), 1);
    const auto length = static_cast<size_t>(get32(state, 12));
    EXPECT_EQ(state.substr(16, length), i.controller->programSlot(0));
    std::ostringstream expected;
    writeWideString(L"Warm", expected);
    // The expected place is the name followed by a preset blob. The blob comes from a second
    // instance that was never named, so the name must appear only in front of it.
    Instance twin;
    twin.setControls(warm);
    twin.controller->savePreset(expected);
    EXPECT_EQ(i.controller->programSlot(0), expected.str());
    std::string tail;
    // Places 1 to 10 are empty and take just a zero length each. With the program word after them
    // the tail is 11 words, 44 bytes.
    for (int k = 0; k < 10; ++k)
        put32(tail, 0);
    put32(tail, 0);
    EXPECT_EQ(state.substr(16 + length), tail);
}

TEST(TorvaxBankBody, RoundTripIsByteIdenticalAndRestoresEveryPlace)
{
    Instance a;
    fillFourPlaces(a, 2);
    const std::string saved = a.state();
    Instance b;
    ASSERT_EQ(b.loadState(saved), LoadResult::accepted);
    EXPECT_EQ(b.controller->getProgram(), 2);
    expectControls(b.controls(), a.controls());
    EXPECT_EQ(b.name(), L"Program \u00e9 2");
    EXPECT_EQ(b.places(), a.places());
    EXPECT_EQ(b.state(), saved);
    // Place 3 was not the current one when the state was saved, so this shows that the other
    // places can be recalled too. Its first control is 0.125 * 4 = 0.5.
    b.controller->setProgram(3);
    EXPECT_EQ(b.name(), L"Program \u00e9 3");
    EXPECT_FLOAT_EQ(b.controls()[0], 0.5f);
}

TEST(TorvaxBankBody, FormatFourHasNoProgramWordAndLoadsTheCurrentPlace)
{
    Instance a;
    fillFourPlaces(a, 0);
    std::string saved = a.state();
    // Turns a current state into format 4 by dropping the last word, the program number, and
    // rewriting the format word.
    saved.resize(saved.size() - 4);
    set32(saved, 0, 4);
    Instance b;
    // With no program word in the body, the load has to stay on 3. Place 3 of this instance was
    // empty, so the name and the 0.5 below can only come from the loaded bank; place 0 would give
    // 0.125.
    b.controller->setProgram(3);
    ASSERT_EQ(b.loadState(saved), LoadResult::accepted);
    EXPECT_EQ(b.controller->getProgram(), 3);
    EXPECT_EQ(b.name(), L"Program \u00e9 3");
    EXPECT_FLOAT_EQ(b.controls()[0], 0.5f);
}

// Damaged bank bodies: a bad length refuses the whole body and changes nothing; a program
// number outside the bank is clamped.
TEST(TorvaxBankBody, DamagedBodiesAreRefusedWholeOrClamped)
{
    Instance a;
    fillFourPlaces(a, 1);
    const std::string good = a.state();
    const size_t firstLength = 12;
    // Skips place 0's length word and its bytes, which leads to the length word of place 1.
    const size_t secondLength = firstLength + 4 + static_cast<size_t>(get32(good, firstLength));
    const size_t programWord = good.size() - 4;

    // The length past the end is counted from its own length word, so it asks for four bytes more
    // than follow. The largest length would overflow if added to a position in 32 bits. The
    // program numbers 11 and -1 are clamped to 10 and 0.
    const struct
    {
        const char* what;
        size_t at;
        int32_t value; // written at `at`
        LoadResult result;
        int program; // after the load
    } cases[] = {
        {"negative length", secondLength, -1, LoadResult::error, 3},
        {"length past the end", secondLength, static_cast<int32_t>(good.size() - secondLength), LoadResult::error, 3},
        {"largest length", firstLength, 0x7fffffff, LoadResult::error, 3},
        {"program 11", programWord, 11, LoadResult::accepted, 10},
        {"program -1", programWord, -1, LoadResult::accepted, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance b;
        fillFourPlaces(b, 3);
        // Without this edit both banks would hold the same settings, and a body read only in part
        // could go unnoticed.
        b.setControls(bright);
        // This save stores the `bright` edit in place 3, so the places have to be copied after it.
        const std::string before = b.state();
        const std::vector<std::string> placesBefore = b.places();
        std::string damaged = good;
        set32(damaged, c.at, c.value);
        EXPECT_EQ(b.loadState(damaged), c.result);
        EXPECT_EQ(b.controller->getProgram(), c.program);
        if (c.result == LoadResult::accepted) {
            EXPECT_EQ(b.places(), a.places());
            continue;
        }
        EXPECT_EQ(b.places(), placesBefore);
        expectControls(b.controls(), bright);
        EXPECT_EQ(b.state(), before);
    }
}

// The word changed in `unreadable` is the mode in place 0's preset header: after the name's length
// word and bytes, 8 bytes into the header. `cut` loses the program word, the lengths of places 8
// to 10 and two bytes of place 7's length.
TEST(TorvaxBankBody, AnUnreadableCurrentProgramTrailingBytesOrACutBankOrProgramRefuseTheBody)
{
    Instance a;
    // Program 0 is left current so that the damaged place 0 is the one the load must bring into
    // the controls.
    fillFourPlaces(a, 0);
    std::string unreadable = a.state();
    // Place 0's preset claims to be a host state.
    set32(unreadable, 16 + 4 + static_cast<size_t>(get32(unreadable, 16)) + 8, 1);
    const std::string trailing = a.state() + std::string(4, '\0');
    // Cut inside the empty places' lengths, and right after the header.
    const std::string cut = a.state().substr(0, a.state().size() - 4 - 3 * 4 - 2);
    const std::string headerOnly = a.state().substr(0, 12);
    // The current program's word cut to three bytes.
    const std::string cutProgram = a.state().substr(0, a.state().size() - 1);
    const std::string* damaged[] = {&unreadable, &trailing, &cut, &headerOnly, &cutProgram};
    for (const std::string* bytes : damaged) {
        Instance b;
        b.setControls(bright);
        const std::string before = b.state();
        EXPECT_EQ(b.loadState(*bytes), LoadResult::error);
        EXPECT_EQ(b.state(), before);
    }
}

// A newer version's state is kept for the host until a bank of this version is read.
TEST(TorvaxBankBody, ReadingABankLetsAKeptNewerStateGo)
{
    Instance a;
    fillFourPlaces(a, 1);
    const std::string bank = a.state();
    // The version word is one above this version's 1040, and what follows the header is no bank
    // body. It is accepted all the same, because it is held unread and handed back byte for byte.
    std::string newer;
    put32(newer, 6);
    put32(newer, 1041);
    put32(newer, 1);
    newer += "later";
    Instance b;
    ASSERT_EQ(b.loadState(newer), LoadResult::accepted);
    ASSERT_TRUE(b.controller->isHoldingNewerState());
    EXPECT_EQ(b.state(), newer);
    ASSERT_EQ(b.loadState(bank), LoadResult::accepted);
    EXPECT_FALSE(b.controller->isHoldingNewerState());
    EXPECT_EQ(b.state(), bank);
}

// ---------------------------------------------------------------------------- earlier layouts

TEST(TorvaxEarlierLayouts, SingleRecordsSetAsManyValuesAsTheyCount)
{
    // Values beyond a record's count must keep this 0.5. A count of 3 sets the first three
    // controls, 0 and -4 set none, and 7 sets five and leaves its last two values unused.
    const std::array<float, 5> before = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const struct
    {
        int32_t count;
        std::vector<float> values;
        std::array<float, 5> expected;
    } cases[] = {
        {3, {0.25f, 0.75f, 0.125f}, {0.25f, 0.75f, 0.125f, 0.5f, 0.5f}},
        {0, {}, before},
        {-4, {}, before},
        {7, {0.25f, 0.75f, 0.125f, 1.0f, 0.0f, 0.9f, 0.9f}, {0.25f, 0.75f, 0.125f, 1.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        for (int32_t hostKind : {vst2, vst3}) {
            SCOPED_TRACE(testing::Message() << "count " << c.count << " host kind " << hostKind);
            Instance i(hostKind);
            i.setControls(before);
            std::string preset;
            put32(preset, 1001);
            preset += legacyValues(c.count, c.values);
            ASSERT_EQ(i.loadPreset(preset), LoadResult::accepted);
            expectControls(i.controls(), c.expected);
            // `setControls` had marked the preset as edited, so the load itself must clear the
            // mark, even when the record sets no value.
            EXPECT_FALSE(i.controller->isPresetEdited());
        }
    }
}

TEST(TorvaxEarlierLayouts, FormatWordsAndWhereTheyAreRead)
{
    const std::array<float, 5> before = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (int32_t format : {1000, 1001, 1002, 1003}) {
        std::string blob;
        put32(blob, format);
        blob += legacyValues(5, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f});
        for (bool preset : {false, true}) {
            SCOPED_TRACE(testing::Message() << format << (preset ? " preset" : " host state"));
            // A VST3 instance reads 1002 and 1003 as a single record here, while the VST2 tests
            // below load host states of these formats as banks of eleven records.
            Instance i(vst3);
            i.setControls(before);
            const LoadResult result = preset ? i.loadPreset(blob) : i.loadState(blob);
            EXPECT_EQ(result, LoadResult::accepted);
            // A host state of 1000 is a newer version's: kept whole, unread.
            const bool kept = !preset && format == 1000;
            EXPECT_EQ(i.controller->isHoldingNewerState(), kept);
            expectControls(i.controls(), kept ? before : std::array<float, 5>{0.25f, 0.25f, 0.25f, 0.25f, 0.25f});
        }
    }
}

// An earlier bank: the format word, then eleven records of a 24-byte name, 8 skipped bytes and
// the values.
std::string legacyBank(int32_t format, int longRecord)
{
    std::string bank;
    put32(bank, format);
    for (int r = 0; r < TorvaxController::programCount; ++r) {
        std::string field = "Old " + std::to_string(r);
        // Pads the name with zero bytes to its fixed width. A record with five values takes 24 + 8
        // + 4 + 20 = 56 bytes, so a bank without a long record has 4 + 11 * 56 = 620.
        field.resize(24, '\0');
        bank += field;
        bank += std::string(8, '\x55');
        const float f = 0.05f * static_cast<float>(r);
        std::vector<float> values = {f, f + 0.1f, f + 0.2f, f + 0.3f, f + 0.4f};
        // Gives one record a count of 7. The reader has to step over both extra values, or each
        // later record would be read 8 bytes too early. With -1 no record is long.
        if (r == longRecord)
            values.insert(values.end(), {7.0f, 7.0f});
        bank += legacyValues(static_cast<int32_t>(values.size()), values);
    }
    return bank;
}

TEST(TorvaxEarlierLayouts, BanksFillEveryPlaceAndEndOnProgramZero)
{
    for (int longRecord : {-1, 2}) {
        SCOPED_TRACE(longRecord);
        Instance i;
        // Starts away from 0, so that ending on program 0 is the work of the load.
        i.controller->setProgram(5);
        ASSERT_EQ(i.loadState(legacyBank(1002, longRecord)), LoadResult::accepted);
        EXPECT_EQ(i.controller->getProgram(), 0);
        EXPECT_EQ(i.name(), L"Old 0");
        // Each switch also stores the program just left, so walking the whole bank shows that this
        // does not disturb the places still to be checked.
        for (int r = TorvaxController::programCount - 1; r >= 0; --r) {
            i.controller->setProgram(r);
            const float f = 0.05f * static_cast<float>(r);
            EXPECT_EQ(i.name(), L"Old " + std::to_wstring(r));
            const std::array<float, 5> got = i.controls();
            const float expected[5] = {f, f + 0.1f, f + 0.2f, f + 0.3f, f + 0.4f};
            for (int k = 0; k < 5; ++k)
                EXPECT_NEAR(got[static_cast<size_t>(k)], expected[k], 1e-5) << r << " " << k;
        }
    }
}

TEST(TorvaxEarlierLayouts, ARecordCountingPastTheDataOrACutBankIsRefusedWhole)
{
    std::string counting = legacyBank(1003, -1);
    // The last record ends with its count and five values, 24 bytes, so its count stands at 620 -
    // 24 = 596. A count of 6 then needs 24 bytes of values where 20 are left.
    const size_t lastCount = counting.size() - 6 * 4;
    set32(counting, lastCount, 6); // one value more than the record holds
    const std::string whole = legacyBank(1003, -1);
    // Cut inside the last record's values, and inside the sixth record's name.
    const std::string cutValues = whole.substr(0, whole.size() - 2);
    // Five whole records of 56 bytes follow the format word, so the cut at 4 + 280 + 10 = 294
    // keeps ten bytes of the sixth name.
    const std::string cutName = whole.substr(0, 4 + 5 * (24 + 8 + 6 * 4) + 10);
    // `counting` is not const, unlike the other two. Without `as_const` the list would mix two
    // pointer types and its element type could not be deduced.
    for (const std::string* bank : {&std::as_const(counting), &cutValues, &cutName}) {
        Instance i;
        fillFourPlaces(i, 2);
        // Saving first stores program 2 in its place, so the places copied next match what a
        // refused load must leave. The first records of each bank are sound, so the check also
        // shows that none of them is kept when a later one fails.
        const std::string before = i.state();
        const std::vector<std::string> places = i.places();
        EXPECT_EQ(i.loadState(*bank), LoadResult::error);
        EXPECT_EQ(i.controller->getProgram(), 2);
        EXPECT_EQ(i.places(), places);
        EXPECT_EQ(i.state(), before);
    }
}

} // namespace
} // namespace corvid::torvax
