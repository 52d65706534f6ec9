// The dispersion product's controller: the VST2 program bank (switching, its host body and
// damaged bodies), other hosts, and the first three layouts with their value records and
// eight-program banks, damaged ones included.
#include "engine/control/StateBlob.h"
#include "products/ProductTestRig.h"
#include "products/ravelon/RavelonController.h"
#include "products/ravelon/RavelonModels.h"
#include "products/ravelon/RavelonProduct.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::ravelon {
namespace {

// The host kinds these tests use. Kind 0 gives the controller a bank of eight programs with its
// own host body, kind 1 a single program.
constexpr int32_t vst2 = 0;
constexpr int32_t vst3 = 1;

// Four bytes, lowest first, whatever the byte order of the machine: 1248 is 0x4E0 and becomes E0
// 04 00 00. The cast to unsigned makes negative values work bit by bit, so -5 becomes FB FF FF FF.
std::string word(int32_t value)
{
    std::string bytes;
    const auto bits = static_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b)
        bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    return bytes;
}

// Stores the bit pattern, not the rounded number: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
// Copying through memcpy avoids reading a float through an integer pointer.
std::string floatWord(float value)
{
    int32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return word(bits);
}

// A value record of the first layouts.
std::string record(int32_t count, const std::vector<float>& values)
{
    // The count is the caller's and is not derived from the vector, so the two must be kept in
    // agreement by hand. A record with three values takes 4 + 12 = 16 bytes.
    std::string bytes = word(count);
    for (float v : values)
        bytes += floatWord(v);
    return bytes;
}

// An eight-program bank of the first layouts: program r is named `names[r]` and holds
// `records[r]`.
std::string legacyBank(int32_t format, const std::array<std::string, 8>& records)
{
    // One format word, then eight programs back to back with no index or length between them. With
    // three-value records a program takes 24 + 8 + 16 = 48 bytes and the bank 4 + 8 × 48 = 388.
    std::string bytes = word(format);
    for (int r = 0; r < 8; ++r) {
        std::string name = "Old " + std::to_string(r);
        // Names fill a fixed 24 bytes, so "Old 3" is padded with 19 zero bytes.
        name.resize(24, '\0');
        // The eight bytes between name and record are deliberately not zero: a reader that took
        // them for the record's count would get 0x7F7F7F7F values and fail the load.
        bytes += name + std::string(8, '\x7f') + records[static_cast<size_t>(r)];
    }
    return bytes;
}

// Wraps the controller for tests that treat a program as a sound plus a name. Bodies go in and out
// as strings, so a test can cut, patch or compare them byte by byte.
struct Instance : test::ProductRig<RavelonEditorModel>
{
    // The base class is constructed first, so the instance already exists when its controller is
    // cast to the product's own type.
    explicit Instance(int32_t hostKind = vst2)
        : ProductRig(createPluginInstance, hostKind, 1),
          controller(std::dynamic_pointer_cast<RavelonController>(instance.controller))
    {
    }

    // The defaulted comparison is exact, floats included. That suits the tests, which use it where
    // values must come back unchanged or were never to be touched.
    struct Sound
    {
        int32_t amount;
        float frequency;
        float pinch;
        bool operator==(const Sound&) const = default;
    };
    Sound sound() const { return {model->amount.value, model->frequency.value, model->pinch.value}; }
    void set(const Sound& s)
    {
        model->amount.setRawValue(s.amount, ParameterSource::user);
        model->frequency.setRawValue(s.frequency, ParameterSource::user);
        model->pinch.setRawValue(s.pinch, ParameterSource::user);
    }
    // Takes the current file, changes its name alone and hands it back, so the other fields keep
    // what they held.
    void name(const std::wstring& text)
    {
        PresetFile file = controller->getCurrentPresetFile();
        file.name = text;
        controller->setCurrentPresetFile(file);
    }
    std::wstring name() const { return controller->getCurrentPresetFile().name; }
    // The host's body, which under VST2 covers the whole bank; loadState below is its counterpart,
    // while loadPreset reads a single program.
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
    // A snapshot of the stored bank. The damage tests take one before and after a failed load,
    // because an altered slot that is not current would not show in sound().
    std::vector<std::string> slots() const
    {
        std::vector<std::string> all;
        for (int i = 0; i < RavelonController::programCount; ++i)
            all.push_back(controller->programSlot(i));
        return all;
    }

    std::shared_ptr<RavelonController> controller;
};

// Three programs of their own, the second current.
void fillBank(Instance& i)
{
    // The program is selected first, so the values and the name land in it and are kept when the
    // next one is selected. Program 1, for instance, gets amount 5, frequency 600 and pinch 2.
    for (int k = 0; k < 3; ++k) {
        i.controller->setProgram(k);
        i.set({4 + k, 300.0f * static_cast<float>(k + 1), 1.0f + static_cast<float>(k)});
        i.name(L"Take " + std::to_wstring(k));
    }
    // Going back to 1 leaves a current program that is neither the first nor the last one filled,
    // so a loader that falls back to 0 or stays on 2 is noticed.
    i.controller->setProgram(1);
}

TEST(RavelonController, Vst2HostsSwitchEightPrograms)
{
    Instance i(vst2);
    EXPECT_EQ(i.controller->getProgramCount(), 8);
    // Numbers outside the bank go to the nearest end instead of being ignored: 9 becomes 7 and -1
    // becomes 0.
    const struct
    {
        int asked;
        int got;
    } cases[] = {{9, 7}, {-1, 0}, {3, 3}};
    for (const auto& c : cases) {
        i.controller->setProgram(c.asked);
        EXPECT_EQ(i.controller->getProgram(), c.got) << c.asked;
    }
}

TEST(RavelonController, AFreshVst2BodyHoldsOneProgramSevenEmptySlotsAndTheIndex)
{
    Instance i(vst2);
    const std::string state = i.state();
    // After a 12-byte header come one length word, the program's 1248 bytes, seven zero lengths
    // and the index: 4 + 1248 + 28 + 4 = 1284.
    ASSERT_EQ(state.size(), 12u + 1284u);
    EXPECT_EQ(state.substr(12, 4), word(1248));
    // Offset 1264, just past the first program. The loop steps over the seven empty slots and
    // leaves the offset at 1292, where the last word holds the current program, 0.
    size_t at = 12 + 4 + 1248;
    for (int k = 1; k < 8; ++k, at += 4)
        EXPECT_EQ(state.substr(at, 4), word(0)) << k;
    EXPECT_EQ(state.substr(at, 4), word(0));
}

TEST(RavelonController, Vst2StatesRoundTripProgramsNamesAndTheCurrentOne)
{
    Instance a(vst2);
    fillBank(a);
    const std::string state = a.state();
    Instance b(vst2);
    ASSERT_EQ(b.loadState(state), LoadResult::accepted);
    EXPECT_EQ(b.controller->getProgram(), 1);
    EXPECT_EQ(b.name(), L"Take 1");
    EXPECT_EQ(b.sound(), (Instance::Sound{5, 600.0f, 2.0f}));
    // Saving again must give the same bytes, which also covers the slots that the checks around it
    // do not visit.
    EXPECT_EQ(b.state(), state);
    // Program 1 was current at the load. Switching to 2 and then 0 shows that the others were
    // restored in their slots and are applied when selected.
    b.controller->setProgram(2);
    EXPECT_EQ(b.name(), L"Take 2");
    EXPECT_EQ(b.sound(), (Instance::Sound{6, 900.0f, 3.0f}));
    b.controller->setProgram(0);
    EXPECT_EQ(b.name(), L"Take 0");
    EXPECT_EQ(b.sound().amount, 4);
}

TEST(RavelonController, OtherHostsHaveOneProgramAndTheSharedBody)
{
    Instance i(vst3);
    EXPECT_EQ(i.controller->getProgramCount(), 1);
    i.set({7, 500.0f, 2.0f});
    // With a single program the request is clamped to 0, and the sound must survive the call as if
    // nothing had been asked.
    i.controller->setProgram(4);
    EXPECT_EQ(i.controller->getProgram(), 0);
    EXPECT_EQ(i.sound(), (Instance::Sound{7, 500.0f, 2.0f}));
    const std::string state = i.state();
    Instance j(vst3);
    ASSERT_EQ(j.loadState(state), LoadResult::accepted);
    EXPECT_EQ(j.sound(), i.sound());
}

TEST(RavelonController, DamagedBanksChangeNothing)
{
    Instance source(vst2);
    fillBank(source);
    const std::string good = source.state();
    // The length word of program 0 comes right after the 12-byte header. The damage goes here
    // because whatever follows can only be found through it.
    const size_t firstLength = 12;
    const int32_t programBytes = static_cast<int32_t>(good.size()); // larger than any slot
    const struct
    {
        const char* what;
        int32_t length;
    } cases[] = {{"negative", -5}, {"huge", std::numeric_limits<int32_t>::max()}, {"past the end", programBytes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance i(vst2);
        fillBank(i);
        // No program in the damaged body has these values, so a load that applied part of its data
        // before finding the damage would be seen in the sound.
        i.set({30, 4000.0f, 9.0f});
        const auto slotsBefore = i.slots();
        const auto soundBefore = i.sound();
        std::string bad = good;
        // Only the length changes; the header and the rest stay as written, so the error can come
        // from nothing else.
        bad.replace(firstLength, 4, word(c.length));
        EXPECT_EQ(i.loadState(bad), LoadResult::error);
        EXPECT_EQ(i.slots(), slotsBefore);
        EXPECT_EQ(i.sound(), soundBefore);
        // The index stays too. The controller has to check the lengths before it commits anything,
        // or the old bank would be half replaced.
        EXPECT_EQ(i.controller->getProgram(), 1);
    }
}

TEST(RavelonController, AStoredProgramOutsideTheBankIsClamped)
{
    Instance source(vst2);
    fillBank(source);
    const std::string good = source.state();
    const struct
    {
        int32_t stored;
        int expected;
    } cases[] = {{9, 7}, {-3, 0}};
    for (const auto& c : cases) {
        std::string bad = good;
        // The index is the last word of the body. Unlike a bad length, an index outside 0 to 7
        // does not fail the load: it is clamped and the programs are kept.
        bad.replace(bad.size() - 4, 4, word(c.stored));
        Instance i(vst2);
        ASSERT_EQ(i.loadState(bad), LoadResult::accepted) << c.stored;
        EXPECT_EQ(i.controller->getProgram(), c.expected) << c.stored;
    }
}

TEST(RavelonController, ANeverStoredSlotLeavesTheValues)
{
    Instance i(vst2);
    i.set({12, 700.0f, 3.0f});
    // What a never-stored slot hands the preset reader: no bytes at all.
    EXPECT_EQ(i.loadPreset(std::string()), LoadResult::error);
    EXPECT_EQ(i.sound(), (Instance::Sound{12, 700.0f, 3.0f}));
    i.name(L"Mine");
    // Switching to an empty slot still happens although there is nothing to read: the current
    // sound carries on, and the name becomes empty instead of staying "Mine".
    i.controller->setProgram(5); // never stored
    EXPECT_EQ(i.sound(), (Instance::Sound{12, 700.0f, 3.0f}));
    EXPECT_EQ(i.name(), L"");
}

TEST(RavelonController, FirstLayoutAmountsFollowTheOldScale)
{
    // The old scale is not linear: a stored 0.5 means 5 sections, where a straight line to 32
    // would give 16. Stored values outside 0 to 1 are taken as the nearest end, so -3 gives 0 and
    // 7 gives 32.
    const struct
    {
        float stored;
        int32_t sections;
    } cases[] = {{0.0f, 0}, {0.5f, 5}, {1.0f, 32}, {-3.0f, 0}, {7.0f, 32}};
    for (const auto& c : cases) {
        Instance i(vst3);
        ASSERT_EQ(i.loadPreset(word(1000) + record(1, {c.stored})), LoadResult::accepted) << c.stored;
        EXPECT_EQ(i.model->amount.value, c.sections) << c.stored;
        // A count of 1 sets Amount only.
        EXPECT_EQ(i.model->frequency.value, 200.0f);
        EXPECT_EQ(i.model->pinch.value, 0.5f);
    }
    // Later layouts hold Amount as it is now.
    Instance i(vst3);
    // From 1001 on the amount is linear, 0.25 × 32 = 8. Frequency 0 is its lower end, 20 Hz, and
    // pinch 1 its upper end, 16.
    ASSERT_EQ(i.loadPreset(word(1001) + record(3, {0.25f, 0.0f, 1.0f})), LoadResult::accepted);
    EXPECT_EQ(i.sound(), (Instance::Sound{8, 20.0f, 16.0f}));
}

TEST(RavelonController, FirstLayoutHostStatesAndPresetsLoad)
{
    for (int32_t hostKind : {vst2, vst3}) {
        for (bool preset : {true, false}) {
            SCOPED_TRACE(testing::Message() << "host kind " << hostKind << (preset ? " preset" : " state"));
            if (hostKind == vst2 && !preset)
                continue; // a VST2 host state of these layouts is a bank
            Instance i(hostKind);
            // Amount and frequency at the top of their ranges, pinch at the bottom. Stored values
            // are normalised, so the expected results are 32, 20000 and 0.5.
            const std::string blob = word(1000) + record(3, {1.0f, 1.0f, 0.0f});
            ASSERT_EQ(preset ? i.loadPreset(blob) : i.loadState(blob), LoadResult::accepted);
            EXPECT_EQ(i.model->amount.value, 32);
            EXPECT_NEAR(i.model->frequency.value, 20000.0f, 0.1f);
            EXPECT_EQ(i.model->pinch.value, 0.5f);
            // An older format must not be mistaken for a state from a newer version, which the
            // controller would flag.
            EXPECT_FALSE(i.controller->isHoldingNewerState());
        }
    }
}

TEST(RavelonController, FirstLayoutBanksLoadEightNamedPrograms)
{
    // The bank layout is the same for the three formats. Amount is 0 in the records because that
    // means 0 on both the old and the later scale; the frequency, r / 7, tells the programs apart.
    for (int32_t format : {1000, 1001, 1002}) {
        SCOPED_TRACE(format);
        std::array<std::string, 8> records;
        for (int r = 0; r < 8; ++r)
            records[static_cast<size_t>(r)] = record(3, {0.0f, static_cast<float>(r) / 7.0f, 0.0f});
        // A record with more values than the three read: the rest is passed over.
        records[2] = record(7, {0.0f, 2.0f / 7.0f, 1.0f, 9.0f, 9.0f, 9.0f, 9.0f});
        Instance i(vst2);
        ASSERT_EQ(i.loadState(legacyBank(format, records)), LoadResult::accepted);
        // These banks store no current program, so loading one selects the first.
        EXPECT_EQ(i.controller->getProgram(), 0);
        EXPECT_EQ(i.name(), L"Old 0");
        EXPECT_NEAR(i.model->frequency.value, 20.0f, 1e-3f);
        EXPECT_FALSE(i.controller->isHoldingNewerState());
        // Program 3 follows the over-long record: if the four extra values of program 2 were not
        // skipped, its name and record would be read from the wrong place. Program 7 shows that
        // the position still holds at the end.
        for (int r : {2, 3, 7}) {
            i.controller->setProgram(r);
            EXPECT_EQ(i.name(), L"Old " + std::to_wstring(r));
            // Compared in normalised form and with a tolerance, since the value has been to hertz
            // and back.
            EXPECT_NEAR(i.model->frequency.getNormalised(), static_cast<float>(r) / 7.0f, 1e-5f) << r;
            EXPECT_EQ(i.model->pinch.value, r == 2 ? 16.0f : 0.5f) << r;
        }
    }
}

TEST(RavelonController, DamagedFirstLayoutRecordsChangeNothingOrOnlyWhatIsSound)
{
    // A record whose count runs past the data fails the load.
    {
        // The bad record is the last one and claims 50 values while holding one. Seven good
        // programs are read before it, so the test fails if the loader stores programs as it goes.
        std::array<std::string, 8> records;
        records.fill(record(1, {0.5f}));
        records[7] = word(50) + floatWord(0.5f);
        Instance i(vst2);
        fillBank(i);
        const auto slotsBefore = i.slots();
        const auto soundBefore = i.sound();
        EXPECT_EQ(i.loadState(legacyBank(1001, records)), LoadResult::error);
        EXPECT_EQ(i.slots(), slotsBefore);
        EXPECT_EQ(i.sound(), soundBefore);
        EXPECT_EQ(i.controller->getProgram(), 1);
    }
    // Non-finite values leave their parameters.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int32_t format : {1000, 1002}) {
        Instance i(vst3);
        // Values a fresh instance does not have, so keeping them differs from falling back to a
        // default.
        i.set({11, 440.0f, 2.0f});
        ASSERT_EQ(i.loadPreset(word(format) + record(3, {nan, inf, 0.0f})), LoadResult::accepted);
        // The rejection is per value: the NaN amount and the infinite frequency are left at 11 and
        // 440, while the finite pinch of 0 in the same record is applied and gives 0.5.
        EXPECT_EQ(i.sound(), (Instance::Sound{11, 440.0f, 0.5f})) << format;
    }
}

} // namespace
} // namespace corvid::ravelon
