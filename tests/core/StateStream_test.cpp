/*
 * Checks the stored form of a model's state and how it is read back. Tests assemble blobs word by
 * word with Bytes or obtain them from save, then load them into a fresh model and compare
 * parameters, items and events. The mode selects host state (1) or preset (2), and the version and
 * format decide which entries a blob contains. A body is examined as a whole before anything is
 * applied, so a refused blob leaves the model untouched and silent.
 */
#include "engine/core/model/EditorModelState.h"
#include "engine/core/model/StateStream.h"

#include "tests/core/EditorModelTestProduct.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

// Builds expected blobs independently of StateStream: 32-bit words with the lowest byte first,
// floats as their raw bits, strings as a byte length followed by the bytes. The calls return the
// object so that a blob reads as one chain.
class Bytes
{
public:
    Bytes& i32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            text.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& f32(float v) { return i32(static_cast<int32_t>(toRawData(v))); }
    Bytes& zeros(int count)
    {
        for (int i = 0; i < count; ++i)
            i32(0);
        return *this;
    }
    Bytes& str(const std::string& s)
    {
        i32(static_cast<int32_t>(s.size()));
        text += s;
        return *this;
    }
    std::string text;
};

std::string save(TestProductModel& model, int32_t mode, int32_t version = TestProductModel::version)
{
    std::ostringstream out;
    StateStream s(6, version, out, mode);
    model.writeState(s);
    return out.str();
}

// Reads `blob`; returns whether the stream is still good.
bool load(TestProductModel& model, const std::string& blob, int32_t mode,
          int32_t version = TestProductModel::version, int32_t format = 6)
{
    std::istringstream in(blob);
    StateStream s(format, version, in, mode);
    model.readState(s, 0);
    return !in.fail();
}

// Takes raw values of the complete list, including parameters that a given mode does not store, so
// a comparison also reveals changes outside the blob's scope.
std::vector<ParameterRawData> raws(TestProductModel& model)
{
    std::vector<ParameterRawData> values;
    for (ParameterBase* p : model.complete)
        values.push_back(p->getRaw());
    return values;
}

// Every parameter that a blob of `mode` stores, set away from its default.
void changeStored(TestProductModel& model, int32_t mode)
{
    int n = 1;
    for (ParameterBase* p : model.complete) {
        // A parameter belongs to a blob if its save scope is at least the mode, so a preset (2)
        // holds fewer parameters than a host state (1).
        if (p->saveScope < mode)
            continue;
        // Gain and tone get values from 0 to 0.875, the remaining floats −0.5. The counter n
        // varies the values, so that entries read from the wrong position show up.
        if (p->isOfType(typeid(float)))
            p->setRaw(toRawData(p == &model.gain || p == &model.tone ? 0.125f * (n % 8) : -0.5f), ParameterSource::user);
        else if (p->isOfType(typeid(bool)))
            p->setRaw(p->getRaw() ? 0u : 1u, ParameterSource::user);
        else if (p == &model.size)
            p->setRaw(7, ParameterSource::user);
        else
            p->setRaw(0x00010000u * static_cast<uint32_t>(n % 100) + 0xFFFFu, ParameterSource::user);
        ++n;
    }
}

TEST(StateStream, FreshModelSavedForm)
{
    auto model = makeTestProduct();
    // flag, "Enabled", "Gain", "Size", "Tone", "Minimized", workaround, second "Locked",
    // "Active modulations", then source, target and amount of each slot.
    const std::string hostState =
        Bytes().i32(1).i32(1).f32(0.5f).i32(3).f32(0.25f).i32(0).i32(0).i32(0).i32(0).zeros(300).text;
    EXPECT_EQ(save(*model, 1), hostState);
    // Flag and eight parameters make 9 words, and the 100 slots with three words each add 300: 309
    // × 4 = 1236 bytes.
    EXPECT_EQ(hostState.size(), 1236u);

    // A preset leaves out the host-state-only "Minimized" and workaround flag.
    const std::string preset = Bytes().i32(1).i32(1).f32(0.5f).i32(3).f32(0.25f).i32(0).i32(0).zeros(300).text;
    EXPECT_EQ(save(*model, 2), preset);
}

TEST(StateStream, RoundTripRestoresEveryStoredValue)
{
    for (int32_t mode : {1, 2}) {
        auto source = makeTestProduct();
        changeStored(*source, mode);
        const std::string blob = save(*source, mode);

        auto target = makeTestProduct();
        // A preset does not contain this parameter, so in mode 2 the 1 must survive the load; in
        // mode 1 the stored value replaces it.
        target->defaultsModel.minimized.setRawValue(1, ParameterSource::user);
        const auto before = raws(*target);
        ASSERT_TRUE(load(*target, blob, mode));
        for (size_t i = 0; i < target->complete.size(); ++i) {
            ParameterBase* p = target->complete[i];
            // Reading counts this one up itself, so it cannot match the source and is checked on
            // its own below.
            if (p == &target->globalsModel.modulationConfigurationVersion)
                continue;
            const ParameterRawData expected = p->saveScope >= mode ? source->complete[i]->getRaw() : before[i];
            EXPECT_EQ(p->getRaw(), expected) << "mode " << mode << " entry " << i;
        }
        EXPECT_EQ(target->globalsModel.modulationConfigurationVersion.value, 1);
        // Saving again and comparing bytes also catches a value that was read correctly but would
        // be written differently.
        EXPECT_EQ(save(*target, mode), blob);
    }
}

TEST(StateStream, ReadIsBracketedByEventsAndOneAtomicBlock)
{
    auto model = makeTestProduct();
    std::vector<std::string> log;
    model->stateReadBegins.connect([&](EditorModel& m, unsigned mode) {
        log.push_back("begins " + std::to_string(mode) + (m.isReadingState() ? " reading" : ""));
    });
    model->atomicBlockBegins.connect([&] { log.push_back("block"); });
    model->atomicBlockEnding.connect([&] { log.push_back("ending"); });
    model->stateReadEnds.connect([&](EditorModel& m, unsigned) {
        log.push_back(std::string("ends") + (m.isReadingState() ? " reading" : ""));
    });
    ASSERT_TRUE(load(*model, save(*model, 2), 2));
    // The reading flag is already set when the first event arrives and already cleared at the last
    // one, so listeners at the end see an ordinary model. The value changes lie between "block"
    // and "ending".
    EXPECT_EQ(log, (std::vector<std::string>{"begins 2 reading", "block", "ending", "ends"}));
}

TEST(StateStream, VersionRangesDecidePresence)
{
    // Version 1000: "Size" did not exist, "Tone" was kept in host state only.
    {
        auto model = makeTestProduct();
        model->size.setRawValue(9, ParameterSource::user);
        model->tone.setRawValue(0.75f, ParameterSource::user);
        // The words are flag, "Enabled", "Gain", "Locked" and "Active modulations", then the
        // slots. Size and tone were moved off their defaults above, so the load has to reset them
        // actively.
        const std::string preset1000 = Bytes().i32(1).i32(0).f32(0.9f).i32(1).i32(2).zeros(300).text;
        ASSERT_TRUE(load(*model, preset1000, 2, 1000));
        EXPECT_EQ(model->defaultsModel.enabled.value, 0);
        EXPECT_EQ(model->gain.value, 0.9f);
        EXPECT_EQ(model->size.value, 3);     // absent: default
        EXPECT_EQ(model->tone.value, 0.25f); // absent from presets before 1001: default
        EXPECT_EQ(model->defaultsModel.locked.value, 1);
        EXPECT_EQ(model->globalsModel.activeModulations.value, 2);
    }
    {
        auto model = makeTestProduct();
        const std::string host1000 =
            Bytes().i32(1).i32(1).f32(0.9f).f32(0.75f).i32(1).i32(0).i32(0).i32(0).zeros(300).text;
        ASSERT_TRUE(load(*model, host1000, 1, 1000));
        EXPECT_EQ(model->tone.value, 0.75f);
        EXPECT_EQ(model->defaultsModel.minimized.value, 1);
    }
    // A newer preset: nothing matches, every stored parameter returns to its default.
    {
        auto model = makeTestProduct();
        model->gain.setRawValue(0.8f, ParameterSource::user);
        model->defaultsModel.minimized.setRawValue(1, ParameterSource::user);
        // The blob consists of the flag alone, which suffices because no parameter is stored in
        // version 2000 and so none is missing.
        ASSERT_TRUE(load(*model, Bytes().i32(1).text, 2, 2000));
        EXPECT_EQ(model->gain.value, 0.5f);
        EXPECT_EQ(model->defaultsModel.minimized.value, 1); // outside the preset's scope
    }
}

TEST(StateStream, FormatThreeHasNoGlobalsFlag)
{
    auto model = makeTestProduct();
    model->gain.setRawValue(0.9f, ParameterSource::user);
    std::string blob = save(*model, 2);
    // Removes the leading flag word, which gives the layout that format 3 expects; the rest of the
    // body is the same.
    blob.erase(0, 4);
    auto target = makeTestProduct();
    ASSERT_TRUE(load(*target, blob, 2, TestProductModel::version, 3));
    EXPECT_EQ(target->gain.value, 0.9f);
}

TEST(StateStream, HostedInstanceLeavesGlobalsToTheHost)
{
    TestProductOptions hosted;
    hosted.hostKind = 3;
    auto inside = makeTestProduct(hosted);
    inside->gain.setRawValue(0.9f, ParameterSource::user);
    inside->globalsModel.slots[0].amount.setRawValue(0.5f, ParameterSource::user);
    const std::string blob = save(*inside, 1);
    // The flag is 0 and the blob ends after "Locked". Active modulations and the slots are the
    // globals, so the amount of 0.5 set above does not appear.
    EXPECT_EQ(blob, Bytes().i32(0).i32(1).f32(0.9f).i32(3).f32(0.25f).zeros(3).text);

    // Loaded in a DAW: every global returns to its default, the rest loads.
    auto daw = makeTestProduct();
    daw->globalsModel.slots[0].amount.setRawValue(0.3f, ParameterSource::user);
    daw->globalsModel.activeModulations.setRawValue(1, ParameterSource::user);
    ASSERT_TRUE(load(*daw, blob, 1));
    EXPECT_EQ(daw->gain.value, 0.9f);
    EXPECT_EQ(daw->globalsModel.slots[0].amount.value, 0.0f);
    EXPECT_EQ(daw->globalsModel.activeModulations.value, 0);

    // Inside the modular host a blob with globals: they are skipped and keep the host's values.
    auto daw2 = makeTestProduct();
    daw2->globalsModel.slots[1].amount.setRawValue(-0.5f, ParameterSource::user);
    daw2->tone.setRawValue(0.6f, ParameterSource::user);
    const std::string withGlobals = save(*daw2, 1);
    auto inside2 = makeTestProduct(hosted);
    // The blob carries −0.5 for this amount. Its bytes must be stepped over to find what follows,
    // yet the 0.25 set by the host has to remain.
    inside2->globalsModel.slots[1].amount.setRawValue(0.25f, ParameterSource::hosting);
    ASSERT_TRUE(load(*inside2, withGlobals, 1));
    EXPECT_EQ(inside2->tone.value, 0.6f);
    EXPECT_EQ(inside2->globalsModel.slots[1].amount.value, 0.25f);
    EXPECT_EQ(inside2->globalsModel.modulationConfigurationVersion.value, 0); // hosted: no bump

    // Module hosts keep their globals whatever the host kind.
    TestProductOptions moduleHost = hosted;
    moduleHost.hostsModules = true;
    auto host = makeTestProduct(moduleHost);
    // Only the flag word is compared: 1 says that globals follow, although the host kind alone
    // would leave them out.
    EXPECT_EQ(save(*host, 1).substr(0, 4), Bytes().i32(1).text);
}

TEST(StateStream, TruncatedOrCorruptBodiesAreRefusedUnchanged)
{
    auto source = makeTestProduct();
    changeStored(*source, 1);
    const std::string blob = save(*source, 1);
    // The cuts fall before the flag, within it, right after it, among the parameters and one byte
    // before the end. The last blob has full length and fails by its flag only.
    const std::vector<std::string> bad{
        "",
        blob.substr(0, 3),
        blob.substr(0, 4),
        blob.substr(0, 100),
        blob.substr(0, blob.size() - 1),
        Bytes().i32(7).text + blob.substr(4), // flag neither 0 nor 1
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        auto model = makeTestProduct();
        model->gain.setRawValue(0.3f, ParameterSource::user);
        const auto before = raws(*model);
        int events = 0;
        model->stateReadBegins.connect([&] { ++events; });
        // Not even the begin event may fire. Listeners would otherwise prepare for a load that
        // does not take place.
        model->changed.connect([&] { ++events; });
        EXPECT_FALSE(load(*model, bad[i], 1)) << i;
        EXPECT_EQ(raws(*model), before) << i;
        EXPECT_EQ(events, 0) << i;
        EXPECT_FALSE(model->isReadingState());
        EXPECT_EQ(model->getAtomicDepth(), 0);
    }
}

TEST(StateStream, ReadStopsAfterTheBodyAndKeepsFollowingBytes)
{
    auto model = makeTestProduct();
    std::istringstream in(save(*model, 2) + "XYZ");
    StateStream s(6, TestProductModel::version, in, 2);
    model->readState(s, 0);
    // The stream must not have touched its end, so that a caller can go on reading its own data
    // right behind the body.
    ASSERT_TRUE(in.good());
    EXPECT_EQ(in.get(), 'X');
}

// Where the input ends with the body (as in the controller's loads), a body of this version or
// an older one must fill it: what is left over is another product's longer body. A newer
// version's body is read up to the items this version knows.
TEST(StateStream, WhereTheInputEndsWithTheBodyBytesLeftOverAreRefused)
{
    auto source = makeTestProduct();
    changeStored(*source, 1);
    const std::string body = save(*source, 1);
    // Version 1000 had no "Size" (VersionRangesDecidePresence).
    const std::string older = Bytes().i32(1).i32(1).f32(0.9f).f32(0.75f).i32(1).i32(0).i32(0).i32(0).zeros(300).text;
    const std::string word = Bytes().i32(0).text;
    constexpr int32_t version = TestProductModel::version;
    struct Case
    {
        const char* name;
        std::string blob;
        int32_t version;
        int32_t format;
        bool read;
    };
    const Case cases[] = {
        {"the body", body, version, 6, true},
        {"the body and a word", body + word, version, 6, false},
        {"the body and a byte", body + "X", version, 6, false},
        {"an older body", older, 1000, 6, true},
        {"an older body and a word", older + word, 1000, 6, false},
        {"a newer version's body and a word", body + word, version + 1, 6, true},
        {"a newer format's body and a word", body + word, version, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeTestProduct();
        model->gain.setRawValue(0.3f, ParameterSource::user);
        const auto before = raws(*model);
        int events = 0;
        model->stateReadBegins.connect([&] { ++events; });
        std::istringstream in(c.blob);
        StateStream s(c.format, c.version, in, 1);
        // Off unless a test sets it; ReadStopsAfterTheBodyAndKeepsFollowingBytes relies on the
        // more lenient reading.
        s.bodyEndsInput = true;
        model->readState(s, 0);
        EXPECT_EQ(!in.fail(), c.read);
        EXPECT_EQ(events, c.read ? 1 : 0);
        if (!c.read)
            EXPECT_EQ(raws(*model), before);
    }
}

TEST(StateStream, AFailingListenerStillClosesTheBrackets)
{
    auto model = makeTestProduct();
    const std::string blob = save(*model, 2);
    // Saved first and changed afterwards, so the load has to move gain from 0.9 back to 0.5 and
    // thereby calls the listener. Connecting that listener only after this change keeps it from
    // throwing too early.
    model->gain.setRawValue(0.9f, ParameterSource::user);
    model->gain.onValueChanged.connect([] { throw std::runtime_error("listener failed"); });
    int ends = 0;
    model->stateReadEnds.connect([&] { ++ends; });
    EXPECT_THROW(load(*model, blob, 2), std::runtime_error);
    // The exception leaves readState midway, yet depth, flag and end event must be as after a
    // normal load. A depth left above 0 would keep the atomic block open for good.
    EXPECT_EQ(model->getAtomicDepth(), 0);
    EXPECT_FALSE(model->isReadingState());
    EXPECT_EQ(ends, 1);
}

TEST(StateStream, StoredItemsRoundTrip)
{
    TestProductOptions options;
    options.withItems = true;
    auto source = makeTestProduct(options);
    source->selector->select(4);
    source->block->data = {1.0f, 2.0f, 3.0f, 4.0f};
    source->persistentName->setName(L"Kick \u00e9", ParameterSource::user);
    const std::string blob = save(*source, 2);
    // Parameters, then the selector (id, name), the block (length, values), the name.
    const std::string tail = Bytes().i32(4).str("Key In").i32(16).f32(1).f32(2).f32(3).f32(4).str("Kick \xc3\xa9").text;
    // Guards the subtraction below, which would wrap around if the blob were shorter than the
    // tail.
    ASSERT_GE(blob.size(), tail.size());
    EXPECT_EQ(blob.substr(blob.size() - tail.size()), tail);

    auto target = makeTestProduct(options);
    ASSERT_TRUE(load(*target, blob, 2));
    EXPECT_EQ(target->selector->getCurrent().id, 4);
    EXPECT_EQ(target->block->data, source->block->data);
    EXPECT_EQ(target->persistentName->getName(), L"Kick \u00e9");
}

TEST(StateStream, AbsentItemsAreClearedOrEmptied)
{
    TestProductOptions options;
    options.withItems = true;
    auto model = makeTestProduct(options);
    const std::string blob = save(*model, 2);
    model->block->data = {1.0f, 1.0f, 1.0f, 1.0f};
    model->persistentName->setName(L"Old", ParameterSource::user);
    model->selector->select(4);
    // The items did not exist in 1000; only the parameters of that version are in the blob.
    model->block->stateVersions = {{1001, TestProductModel::version, 2}};
    model->persistentName->setVersionRanges({{1001, TestProductModel::version, 2}});
    model->selector->setVersionRanges({{1001, TestProductModel::version, 2}});
    const std::string preset1000 = Bytes().i32(1).i32(1).f32(0.5f).i32(0).i32(0).zeros(300).text;
    ASSERT_TRUE(load(*model, preset1000, 2, 1000));
    EXPECT_EQ(model->block->data, (std::array<float, 4>{}));
    EXPECT_EQ(model->persistentName->getName(), L"");
    EXPECT_EQ(model->selector->getCurrent().id, 4); // a selector the blob lacks keeps its value
    (void)blob;
}

TEST(StateStream, CorruptItemLengthsAreRefused)
{
    TestProductOptions options;
    options.withItems = true;
    auto source = makeTestProduct(options);
    // Cuts off the items: the flag and 306 parameter words, that is 6 single ones and 300 for the
    // slots, make 1228 bytes.
    const std::string params = save(*source, 2).substr(0, 4 + 4 * 306);
    const std::string selector = Bytes().i32(-1).str("Off").text;
    // In each blob the parameters are sound and the fault comes later, in an item. This shows that
    // the lengths are checked before the first parameter is applied.
    const std::vector<std::string> bad{
        params + selector + Bytes().i32(-4).text + Bytes().str("x").text,          // negative block length
        params + selector + Bytes().i32(1 << 30).text,                              // block beyond the end
        params + selector + Bytes().i32(0).i32(100).text + "abc",                   // name beyond the end
        params + Bytes().i32(-1).i32(-5).text + Bytes().i32(0).str("").text,        // negative name in selector
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        auto model = makeTestProduct(options);
        model->persistentName->setName(L"Keep", ParameterSource::user);
        model->gain.setRawValue(0.3f, ParameterSource::user);
        EXPECT_FALSE(load(*model, bad[i], 2)) << i;
        // The stored gain is 0.5, so a 0.3 here means the parameters in front of the faulty item
        // were not applied either.
        EXPECT_EQ(model->gain.value, 0.3f) << i;
        EXPECT_EQ(model->persistentName->getName(), L"Keep") << i;
    }
    // The same layout with sound lengths loads.
    auto model = makeTestProduct(options);
    // The counterpart keeps the refusals meaningful: with parameters and selector as above and an
    // empty block, the blob loads, so only the lengths were at fault.
    EXPECT_TRUE(load(*model, params + selector + Bytes().i32(0).str("ok").text, 2));
    EXPECT_EQ(model->persistentName->getName(), L"ok");
}

TEST(StateStream, VersionRangeLookup)
{
    // The ranges overlap from 1003 to 1005 on purpose. The first range that contains the version
    // decides: version 1004 with mode 2 is not stored, although the second range alone would allow
    // it. Its last field is the highest mode that stores the item.
    const std::vector<ParameterVersionRange> ranges{{1000, 1005, 1}, {1003, 1010, 2}};
    struct Case
    {
        int32_t version, mode;
        bool stored;
    };
    for (const Case& c : std::vector<Case>{
             {999, 1, false}, {1000, 1, true}, {1000, 2, false}, {1004, 2, false}, {1006, 2, true}, {1011, 1, false}})
        EXPECT_EQ(isStoredIn(ranges, c.version, c.mode), c.stored) << c.version << " " << c.mode;
    EXPECT_FALSE(isStoredIn({}, 1000, 0));
}

TEST(StateStream, Int32Helpers)
{
    std::ostringstream out;
    StateStream w(6, 1, out, 1);
    w.writeInt32(-2);
    EXPECT_EQ(out.str(), std::string("\xfe\xff\xff\xff", 4));

    std::istringstream in(out.str() + "ab");
    StateStream r(6, 1, in, 1);
    int32_t v = 0;
    EXPECT_EQ(r.remaining(), 6u);
    EXPECT_TRUE(r.readInt32(v));
    EXPECT_EQ(v, -2);
    // Two bytes are left, too few for a word. The read reports failure, marks the stream as failed
    // and leaves v at its old value, so a caller does not see half a number.
    EXPECT_FALSE(r.readInt32(v));
    EXPECT_EQ(v, -2);
    EXPECT_TRUE(in.fail());
}

} // namespace
} // namespace corvid::test
