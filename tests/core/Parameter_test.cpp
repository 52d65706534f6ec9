/*
 * Pins down how a single typed parameter takes in, limits, stores, announces and displays its
 * value. A store first offers the candidate to the changing handlers, which may rewrite it, then
 * clamps it to the mapper's range and compares it with the current value; normally only a
 * difference fires the changed event. Handlers hear an event if their mask shares a bit with its
 * source. The helpers build parameters on linear ranges and record what their events deliver.
 * Further tests cover state bytes, gesture brackets, the text cache under two threads and
 * forwarding to a shared set of events.
 */
#include "engine/core/Parameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvid;

namespace {

enum class Mode { first, second, third };

// Counts how often the display text is built.
class CountingFormatter : public RawFormatter<float>
{
public:
    CountingFormatter() : RawFormatter<float>(false, 2, L"") {}
    std::wstring format(float value) const override
    {
        // Reached through getText only when the cached text is missing or outdated, so the count
        // tells rebuilds from cache hits.
        ++calls;
        return RawFormatter<float>::format(value);
    }
    mutable std::atomic<int> calls{0};
};

struct Change
{
    ParameterRawData oldRaw;
    ParameterRawData newRaw;
    int32_t source;
};

// Records value changes delivered under a given listener mask.
struct Recorder
{
    std::vector<Change> changes;
    int changing = 0;

    // The default mask -1 has all bits set, so each source is heard. The handlers hold this
    // pointer, so the recorder must stay in place while the parameter can still fire. It also
    // connects a changing listener, which with the default mask is enough to make resetIsQuiet and
    // storeIsQuiet answer false.
    void listen(ParameterBase& p, int32_t mask = -1)
    {
        p.onValueChanged.connect(
            [this](ParameterBase&, ParameterRawData o, ParameterRawData n) { changes.push_back({o, n, 0}); }, mask);
        p.onValueChanging.connect([this](ParameterBase&, ParameterRawData*) { ++changing; }, mask);
    }
};

// Makes a float parameter on a linear range. A null formatter means plain text with two decimals,
// so 0.5 reads 0.50. The default is stored as given, even outside the range, and min may exceed
// max for a reversed range.
std::shared_ptr<Parameter<float, false>> makeFloat(float min, float max, float def,
                                                   std::shared_ptr<ParameterFormatter<float>> formatter = nullptr)
{
    auto p = std::make_shared<Parameter<float, false>>();
    p->setup(L"Gain", def, std::make_shared<LinearMapper<float>>(min, max),
             formatter ? formatter : std::make_shared<RawFormatter<float>>(false, 2, L""), true, L"", false, 1, 2,
             true);
    return p;
}

// Integer counterpart with no decimals in its text. On a range of 0 to 4 the position 0.5 stands
// for 2.
std::shared_ptr<Parameter<int32_t, false>> makeInt(int32_t min, int32_t max, int32_t def)
{
    auto p = std::make_shared<Parameter<int32_t, false>>();
    p->setup(L"Steps", def, std::make_shared<LinearMapper<int32_t>>(min, max),
             std::make_shared<RawFormatter<int32_t>>(false, 0, L""), false, L"", false, 1, 2, true);
    return p;
}

} // namespace

TEST(Parameter, SetupConfiguresWithoutEventsOrClamping)
{
    Parameter<float, false> p;
    int events = 0;
    // Connected before setup, so a default that went through the normal store would be counted
    // here.
    p.onValueChanged.connect([&] { ++events; });
    p.onValueChanging.connect([&] { ++events; });
    p.setup(L"Cutoff", 50000.0f, std::make_shared<ExponentialMapper<float>>(20.0f, 20000.0f),
            std::make_shared<HzFormatter<float>>(), true, L"help", true, 2, 1, false);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(p.value, 50000.0f);
    EXPECT_EQ(p.defaultValue, 50000.0f);
    EXPECT_GT(p.normalised, 1.0f); // the default is not clamped
    EXPECT_EQ(p.name, L"Cutoff");
    EXPECT_EQ(p.helpText, L"help");
    EXPECT_TRUE(p.modulatable);
    EXPECT_TRUE(p.editExempt);
    EXPECT_EQ(p.flow, 2);
    EXPECT_EQ(p.saveScope, 1);
    EXPECT_FALSE(p.undoable);
    // Setup itself assigns neither index; both keep their starting value of -1.
    EXPECT_EQ(p.index, -1);
    EXPECT_EQ(p.hostIndex, -1);
    EXPECT_EQ(p.getRawSize(), 4);
}

TEST(Parameter, StoreClampsFloats)
{
    struct Case
    {
        const char* what;
        float min, max, input, stored;
    };
    // NaN has no order, so it is pinned to the numerically lower bound: 20 on the first range, and
    // 0 on the reversed one, although its min is 1. The bounds are put in order for the other rows
    // too, which is why 1.5 stops at 1 there.
    const Case cases[] = {
        {"nan", 20.0f, 20000.0f, std::nanf(""), 20.0f},
        {"above", 20.0f, 20000.0f, 1e9f, 20000.0f},
        {"inverted above", 1.0f, 0.0f, 1.5f, 1.0f},
        {"inverted below", 1.0f, 0.0f, -0.5f, 0.0f},
        {"inverted nan", 1.0f, 0.0f, std::nanf(""), 0.0f},
        {"inside", -1.0f, 1.0f, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        // The start value differs from each expected result, for example 0.625 on the reversed
        // range and 0.125 on -1 to 1, so a store that did nothing would fail the test.
        auto p = makeFloat(c.min, c.max, (c.min + c.max) / 2 + 0.125f);
        p->setRaw(toRawData(c.input), ParameterSource::host);
        EXPECT_EQ(p->value, c.stored) << c.what;
        // The position must follow the clamped value, not the input.
        EXPECT_EQ(p->normalised, p->mapper->toNormalised(c.stored)) << c.what;
    }
}

TEST(Parameter, NonFinitePositionsChangeNothing)
{
    // Normal and reversed ranges alike: the value stays and no event fires.
    const float ranges[][2] = {{20.0f, 20000.0f}, {1.0f, 0.0f}};
    const float inputs[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (const auto& range : ranges) {
        for (float input : inputs) {
            auto p = makeFloat(range[0], range[1], (range[0] + range[1]) / 2);
            Recorder recorder;
            recorder.listen(*p);
            const float before = p->value;
            // Unlike setRaw, which turns NaN into the lower bound, a position that is not finite
            // is dropped before the changing event, so both records stay empty.
            p->setNormalised(input, ParameterSource::user);
            EXPECT_EQ(p->value, before) << range[0] << ".." << range[1] << " " << input;
            EXPECT_TRUE(recorder.changes.empty());
            EXPECT_EQ(recorder.changing, 0);
        }
    }
}

TEST(Parameter, TypedTextThatSaysNothingReadableLeavesTheValue)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<ParameterFormatter<float>> formatter;
        const wchar_t* text;
        float stored; // the value before is 0.5
    };
    const auto raw = std::make_shared<RawFormatter<float>>(false, 2, L"");
    const auto percent = std::make_shared<PercentFormatter<float>>();
    const auto db = std::make_shared<DbFormatter<float>>();
    const auto pan = std::make_shared<PanFormatter<float>>();
    // Text is refused when no number can be read from it. Zero and the minus infinity of the
    // decibel display are real entries, however, and both store 0. Percent text is divided by 100,
    // so 20 % becomes 0.2.
    const Case cases[] = {
        {"letters", raw, L"abc", 0.5f},
        {"empty", raw, L"", 0.5f},
        {"a lone sign", raw, L"-", 0.5f},
        {"a number", raw, L"0.25", 0.25f},
        {"zero", raw, L"0", 0.0f},
        {"a number after words", raw, L"about 0.75", 0.75f},
        {"percent without number", percent, L"%", 0.5f},
        {"percent", percent, L"20 %", 0.2f},
        {"decibels without number", db, L"dB", 0.5f},
        {"minus infinity", db, L"\u2212Inf dB", 0.0f},
        {"pan without number", pan, L"L", 0.5f},
    };
    for (const Case& c : cases) {
        auto p = makeFloat(0.0f, 1.0f, 0.5f, c.formatter);
        Recorder recorder;
        recorder.listen(*p);
        p->setFromText(c.text);
        EXPECT_FLOAT_EQ(p->value, c.stored) << c.what;
        // Refused rows expect the start value 0.5, so this one comparison also says for each row
        // whether a changed event is due.
        EXPECT_EQ(recorder.changes.empty(), c.stored == 0.5f) << c.what;
    }

    auto onOff = std::make_shared<Parameter<bool, false>>();
    onOff->setup(L"Enabled", 1, std::make_shared<BoolMapper>(), std::make_shared<BoolFormatter>(L"On", L"Off"),
                 false, L"", false, 1, 2, true);
    onOff->setFromText(L"maybe");
    EXPECT_EQ(onOff->value, 1) << "an unknown word is not off";
    // A shortened word is still read as off, whereas a word that fits neither label is refused.
    onOff->setFromText(L"of");
    EXPECT_EQ(onOff->value, 0);
}

TEST(Parameter, EqualValueFiresOnlyChangingUnlessForced)
{
    auto formatter = std::make_shared<CountingFormatter>();
    auto p = makeFloat(0.0f, 1.0f, 0.5f, formatter);
    Recorder r;
    r.listen(*p);
    EXPECT_EQ(p->getText(), L"0.50");
    EXPECT_EQ(formatter->calls, 1);

    // The changing handlers run before the comparison, since they could still rewrite the
    // candidate. Only then does the equal value end the store.
    p->setRaw(toRawData(0.5f), ParameterSource::user);
    EXPECT_EQ(r.changing, 1);
    EXPECT_TRUE(r.changes.empty());
    p->getText();
    EXPECT_EQ(formatter->calls, 1); // the cached text is kept

    // The force bit overrides the comparison: changed fires with equal old and new values, and the
    // cached text is dropped as well.
    p->setRaw(toRawData(0.5f), ParameterSource::user | ParameterSource::force);
    EXPECT_EQ(r.changing, 2);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].oldRaw, r.changes[0].newRaw);
    p->getText();
    EXPECT_EQ(formatter->calls, 2); // marked for rebuilding
}

TEST(Parameter, ListenersSeeOnlyTheirSources)
{
    struct Case
    {
        int32_t listenerMask;
        int32_t source;
        bool called;
    };
    // A handler is called if its mask and the source share a bit. 14 is 2 + 4 + 8 and 6 is 2 + 4,
    // while -9 has all bits except 8. The derived source passes 14 but neither 6 nor -9, so it is
    // the bit 8.
    const Case cases[] = {
        {14, ParameterSource::user, true},    {14, ParameterSource::state, true},
        {14, ParameterSource::derived, true}, {14, ParameterSource::host, false},
        {6, ParameterSource::derived, false}, {-9, ParameterSource::derived, false},
        {-9, ParameterSource::undoRedo, true}, {-1, ParameterSource::hosting, true},
    };
    for (const Case& c : cases) {
        auto p = makeFloat(0.0f, 1.0f, 0.0f);
        Recorder r;
        r.listen(*p, c.listenerMask);
        p->setRaw(toRawData(0.75f), c.source);
        EXPECT_EQ(r.changes.size(), c.called ? 1u : 0u) << c.listenerMask << " " << c.source;
        // The mask decides only who hears of the change; the value is stored in each row.
        EXPECT_EQ(p->value, 0.75f);
    }
}

TEST(Parameter, ChangingHandlerMayRewriteCandidate)
{
    auto p = makeFloat(0.0f, 1.0f, 0.25f);
    Recorder r;
    r.listen(*p);
    float rewriteTo = 0.25f; // the current value: suppresses the change
    // Holds rewriteTo by reference, so the assignment further down changes what the handler
    // writes. It runs before clamping and comparison: 0.9 is replaced by 0.25, which equals the
    // stored value and ends the store without a changed event.
    p->onValueChanging.connect([&](ParameterBase&, ParameterRawData* raw) { *raw = toRawData(rewriteTo); });
    p->setNormalised(0.9f, ParameterSource::user);
    EXPECT_EQ(p->value, 0.25f);
    EXPECT_TRUE(r.changes.empty());

    rewriteTo = 7.0f; // rewritten out of range: the store still clamps
    p->setNormalised(0.9f, ParameterSource::user);
    EXPECT_EQ(p->value, 1.0f);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].oldRaw, toRawData(0.25f));
    // The handler's 7 is cut to the upper bound 1, and the event reports the value actually
    // stored.
    EXPECT_EQ(r.changes[0].newRaw, toRawData(1.0f));
}

// A host value (or one pulled from the processor) that a changing handler rewrites on its way
// in is the instance's change: listeners that leave host values alone (the format adapters)
// hear it, also when the value stays as it was, so that processor and host learn it.
TEST(Parameter, AHostValueRewrittenOnItsWayInIsReportedAsOverruled)
{
    struct Case
    {
        const char* name;
        int32_t source;
        float asked;
        std::optional<float> ceiling; // the handler holds values at or below it
        bool heard;                   // by a listener to everything but host values
        bool overruled;
        float stored;
    };
    // What counts is whether the handler altered the request, not whether the stored value moves:
    // min(0.9, 0.25) gives the current 0.25, yet an event with equal old and new values fires.
    // min(0.5, 0.6) leaves the request as it was, so it remains an ordinary host change. The user
    // edit is heard through its own source bit and is not marked as overruled.
    const Case cases[] = {
        {"a host value held lower", ParameterSource::host, 0.9f, 0.6f, true, true, 0.6f},
        {"a host value held at the value", ParameterSource::host, 0.9f, 0.25f, true, true, 0.25f},
        {"a host value the handler lets pass", ParameterSource::host, 0.5f, 0.6f, false, false, 0.5f},
        {"a host value without a handler", ParameterSource::host, 0.9f, std::nullopt, false, false, 0.9f},
        {"an edit held lower", ParameterSource::user, 0.9f, 0.6f, true, false, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makeFloat(0.0f, 1.0f, 0.25f);
        if (c.ceiling)
            p->onValueChanging.connect([ceiling = *c.ceiling](ParameterBase&, ParameterRawData* raw) {
                *raw = toRawData(std::min(fromRawData<float>(*raw), ceiling));
            });
        std::vector<Change> heard;
        std::vector<Change> overruled;
        // With host and modulation masked out, this listener hears a host store only if the
        // overruled bit accompanies it.
        p->onValueChanged.connect(
            [&](ParameterBase&, ParameterRawData o, ParameterRawData n) { heard.push_back({o, n, 0}); },
            ~(ParameterSource::host | ParameterSource::modulation));
        // Hears the overruled bit alone, which separates rewritten host values from the user edit
        // that the listener above receives as well.
        p->onValueChanged.connect(
            [&](ParameterBase&, ParameterRawData o, ParameterRawData n) { overruled.push_back({o, n, 0}); },
            ParameterSource::overruled);
        p->setRaw(toRawData(c.asked), c.source);
        EXPECT_EQ(p->value, c.stored);
        ASSERT_EQ(heard.size(), c.heard ? 1u : 0u);
        EXPECT_EQ(overruled.size(), c.overruled ? 1u : 0u);
        if (c.heard) {
            EXPECT_EQ(heard[0].oldRaw, toRawData(0.25f));
            EXPECT_EQ(heard[0].newRaw, toRawData(c.stored));
        }
    }
}

TEST(Parameter, ChangedEventCarriesSourceMask)
{
    auto p = makeInt(0, 4, 1);
    std::vector<int32_t> sources;
    // The source is not among a handler's arguments, so there is one handler per bit and each
    // notes its own. A store with two source bits fires a single event, which calls the handlers
    // for 0x001 and 0x020 once each, in the order they were connected.
    for (int32_t bit : {0x001, 0x002, 0x004, 0x008, 0x010, 0x020, 0x040})
        p->onValueChanged.connect([&sources, bit](ParameterBase&, ParameterRawData, ParameterRawData) {
            sources.push_back(bit);
        }, bit);
    p->setRaw(toRawData(int32_t{3}), ParameterSource::undoRedo | ParameterSource::host);
    EXPECT_EQ(sources, (std::vector<int32_t>{0x001, 0x020}));
}

TEST(Parameter, ModulatedNormalisedIsClamped)
{
    struct Case
    {
        float normalised, modulation, expected;
    };
    // The sum of position and offset is limited to 0 to 1: 0.9 + 0.3 = 1.2 gives 1, and 0.9 - 1.5
    // = -0.6 gives 0. A NaN offset yields 0 instead of spreading into the result, and a position
    // that is itself out of range is limited too.
    const Case cases[] = {
        {0.9f, 0.3f, 1.0f}, {0.9f, -1.5f, 0.0f}, {0.5f, 0.25f, 0.75f}, {0.5f, std::nanf(""), 0.0f},
        {1.5f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // No setup is needed, because the result depends on these two fields alone.
        Parameter<float, false> p;
        p.normalised = c.normalised;
        p.modulation = c.modulation;
        EXPECT_EQ(p.getModulatedNormalised(), c.expected) << c.normalised << " + " << c.modulation;
    }
}

TEST(Parameter, ModulationUpdateKeepsValueAndText)
{
    auto formatter = std::make_shared<CountingFormatter>();
    auto p = makeFloat(0.0f, 1.0f, 0.5f, formatter);
    p->getText();
    Recorder all, edits, undo;
    all.listen(*p, -1);
    edits.listen(*p, 14);
    undo.listen(*p, 6);
    // A new offset is announced through the changed event with equal old and new values, since the
    // stored value does not move. Its source bit lies outside 14 and 6, so those two recorders
    // stay empty while the one listening to everything hears it once.
    p->setModulation(0.2f);
    p->setModulation(0.2f); // unchanged offset: nothing
    ASSERT_EQ(all.changes.size(), 1u);
    EXPECT_EQ(all.changes[0].oldRaw, toRawData(0.5f));
    EXPECT_EQ(all.changes[0].newRaw, toRawData(0.5f));
    EXPECT_TRUE(edits.changes.empty());
    EXPECT_TRUE(undo.changes.empty());
    EXPECT_EQ(p->getModulatedNormalised(), 0.7f);
    // The text shows the stored value without the offset, so the count must still be 1 from the
    // first getText.
    p->getText();
    EXPECT_EQ(formatter->calls, 1);
}

TEST(Parameter, IntegerTextEntryRoundsThroughPosition)
{
    auto p = makeInt(0, 4, 0);
    Recorder r;
    r.listen(*p);
    // 2.6 ends as 2, not 3: the fraction is dropped. The position is that of the stored step, 2 /
    // 4 = 0.5, rather than 2.6 / 4 = 0.65.
    p->setFromText(L"2.6");
    EXPECT_EQ(p->value, 2);
    EXPECT_EQ(p->normalised, 0.5f);
    ASSERT_EQ(r.changes.size(), 1u);
    // An entry past the range is not refused but stops at the upper bound.
    p->setFromText(L"17");
    EXPECT_EQ(p->value, 4);
    EXPECT_EQ(p->getText(), L"4");
}

TEST(Parameter, TypedValueBelowExponentialRangeStoresLowerBound)
{
    Parameter<float, false> p;
    p.setup(L"Freq", 1000.0f, std::make_shared<ExponentialMapper<float>>(20.0f, 20000.0f),
            std::make_shared<HzFormatter<float>>(), true, L"", false, 1, 2, true);
    // A negative frequency has no place on an exponential curve. The value before is 1000, so
    // reading 20 afterwards shows that the entry was limited to the range and stored instead of
    // being dropped.
    p.setFromText(L"-50 Hz");
    EXPECT_EQ(p.value, 20.0f);
    // The comma is read as a decimal point and the k as a factor of 1000, giving 1500; the
    // tolerance allows for float rounding. The display answers with a point and a narrow no-break
    // space before the unit.
    p.setFromText(L"1,5 kHz");
    EXPECT_NEAR(p.value, 1500.0f, 0.05f);
    EXPECT_EQ(p.getText(), L"1.50\u202FkHz");
}

// Reads only texts that hold a digit: the rest is refused.
class DigitsOnlyFormatter : public RawFormatter<float>
{
public:
    DigitsOnlyFormatter() : RawFormatter<float>(false, 1, L"") {}
    // An empty result means that the text was refused. A plain float could not say so, since any
    // number it returned might be a real entry.
    std::optional<float> tryParse(const std::wstring& text) const override
    {
        if (text.find_first_of(L"0123456789") == std::wstring::npos)
            return std::nullopt;
        return parse(text);
    }
};

TEST(Parameter, RefusedTextLeavesTheValueAndTheRawTextRead)
{
    Parameter<float, false> p;
    p.setup(L"Amount", 2.0f, std::make_shared<LinearMapper<float>>(0.0f, 10.0f),
            std::make_shared<DigitsOnlyFormatter>(), true, L"", false, 1, 2, true);
    int changes = 0;
    p.onValueChanged.connect([&] { ++changes; });
    p.setFromText(L"none");
    EXPECT_EQ(p.value, 2.0f);
    EXPECT_EQ(changes, 0);
    p.setFromText(L"7");
    EXPECT_EQ(p.value, 7.0f);
    ParameterRawData raw = toRawData(3.0f);
    // parseRaw writes through the pointer only if the text could be read, so raw still holds the 3
    // put there beforehand. The 4 that follows does replace it.
    p.getFormatter()->parseRaw(L"none", &raw);
    EXPECT_EQ(fromRawData<float>(raw), 3.0f);
    p.getFormatter()->parseRaw(L"4", &raw);
    EXPECT_EQ(fromRawData<float>(raw), 4.0f);
}

TEST(Parameter, WithoutMapperOnlyRawStoresApply)
{
    Parameter<int32_t, false> p;
    p.setup(L"Counter", 3, nullptr, std::make_shared<NullFormatter<int32_t>>(), false, L"", false, 1, 0, false);
    // Set by hand so that a recalculated position would show. It is still 0.25 after the raw store
    // of -100 below.
    p.normalised = 0.25f;
    // Without a mapper a position cannot be turned into a value, so this call and the typed 9
    // leave the 3 in place, and the default position falls back to 0.
    p.setNormalised(1.0f, ParameterSource::user);
    p.setFromText(L"9");
    EXPECT_EQ(p.value, 3);
    EXPECT_EQ(p.getDefaultNormalised(), 0.0f);
    EXPECT_FALSE(p.hasMapper());
    p.setRaw(toRawData(int32_t{-100}), ParameterSource::host); // no range to clamp to
    EXPECT_EQ(p.value, -100);
    EXPECT_EQ(p.normalised, 0.25f);
    EXPECT_EQ(p.getText(), L"");
}

TEST(Parameter, ResetAndDefaultPosition)
{
    auto p = makeFloat(-1.0f, 1.0f, 0.5f);
    // The default 0.5 lies 1.5 above the minimum on a range of length 2, and 1.5 / 2 = 0.75.
    EXPECT_EQ(p->getDefaultNormalised(), 0.75f);
    p->setNormalised(0.0f, ParameterSource::user);
    EXPECT_EQ(p->value, -1.0f);
    Recorder r;
    // Listens for the state source alone, so its single entry also proves that the reset passes on
    // the source it was given.
    r.listen(*p, ParameterSource::state);
    p->resetToDefault(ParameterSource::state);
    EXPECT_EQ(p->value, 0.5f);
    EXPECT_EQ(r.changes.size(), 1u);
}

// A quiet reset is one that would store nothing and call no handler of the parameter's own.
TEST(Parameter, ResetIsQuietOnlyAtTheDefaultWithinRangeAndUnheard)
{
    struct Case
    {
        const char* label;
        float defaultValue;
        float value; // stored directly, as setup stores an unclamped default
        bool ownChangingListener;
        bool quiet;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Equality is by value, so -0 matches 0 although the bits differ. NaN does not equal itself,
    // and a default of 5 would be clamped to 1 by the reset, so neither is quiet even though value
    // and default look the same. A changing listener could rewrite the candidate, so its presence
    // alone rules quiet out.
    const Case cases[] = {
        {"atDefault", 0.5f, 0.5f, false, true},
        {"negativeZeroEqualsZero", 0.0f, -0.0f, false, true},
        {"offDefault", 0.5f, 0.25f, false, false},
        {"defaultOutsideRange", 5.0f, 5.0f, false, false},
        {"nanDefault", nan, nan, false, false},
        {"ownChangingListener", 0.5f, 0.5f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto p = makeFloat(-1.0f, 1.0f, c.defaultValue);
        // Written to the field itself, because a store would clamp 5 and replace NaN.
        p->value = c.value;
        if (c.ownChangingListener)
            p->onValueChanging.connect([] {});
        // Must be asked before the recorder connects, because the recorder brings a changing
        // listener of its own.
        EXPECT_EQ(p->resetIsQuiet(), c.quiet);
        // Quiet means the reset itself stores nothing.
        Recorder r;
        r.listen(*p);
        // Raw bits are compared here, so in the row with -0 the reset must leave the value alone
        // and not replace it with the default's plain 0.
        const ParameterRawData before = p->getRaw();
        p->resetToDefault(ParameterSource::user);
        if (c.quiet)
            EXPECT_EQ(p->getRaw(), before);
        else
            EXPECT_TRUE(!r.changes.empty() || c.ownChangingListener);
    }
    // With no range to fall outside of, only equality with the default counts: 7 is quiet and 8 is
    // not.
    Parameter<int32_t, false> noMapper;
    noMapper.setup(L"Raw", 7, nullptr, nullptr, false, L"", false, 0, 0, true);
    EXPECT_TRUE(noMapper.resetIsQuiet());
    noMapper.setRawValue(8, ParameterSource::user);
    EXPECT_FALSE(noMapper.resetIsQuiet());
}

// A quiet store is one that setRaw with the state source would make without storing or
// calling a handler of the parameter's own.
TEST(Parameter, StoreIsQuietOnlyForTheValueWithinRangeAndUnheard)
{
    struct Case
    {
        const char* label;
        float value;
        float stored;
        bool ownChangingListener;
        bool quiet;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The incoming value is clamped before the comparison: 5 becomes 1 and matches the stored 1,
    // so that row is quiet. NaN becomes the lower bound -1, which differs from 0.25.
    const Case cases[] = {
        {"sameValue", 0.25f, 0.25f, false, true},
        {"negativeZeroEqualsZero", 0.0f, -0.0f, false, true},
        {"clampedToTheValue", 1.0f, 5.0f, false, true},
        {"otherValue", 0.25f, 0.5f, false, false},
        {"nan", 0.25f, nan, false, false},
        {"ownChangingListener", 0.25f, 0.25f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto p = makeFloat(-1.0f, 1.0f, 0.0f);
        p->setRawValue(c.value, ParameterSource::user);
        int changing = 0;
        if (c.ownChangingListener)
            p->onValueChanging.connect([&] { ++changing; });
        // The question comes first again, as the recorder's changing listener would turn the
        // answer to false.
        EXPECT_EQ(p->storeIsQuiet(toRawData(c.stored)), c.quiet);
        Recorder r;
        r.listen(*p);
        const ParameterRawData before = p->getRaw();
        p->setRaw(toRawData(c.stored), ParameterSource::state);
        // Checks both directions. A quiet answer demands the same bits, no changed event and no
        // call of the row's own handler; any other answer demands that at least one of these took
        // place.
        EXPECT_EQ(c.quiet, p->getRaw() == before && r.changes.empty() && changing == 0);
    }
}

TEST(Parameter, StateIsFourLittleEndianBytes)
{
    auto f = makeFloat(-10.0f, 10.0f, 0.0f);
    f->setRaw(toRawData(1.5f), ParameterSource::host);
    auto i = makeInt(-1000, 1000, 0);
    i->setRaw(toRawData(int32_t{-2}), ParameterSource::host);
    Parameter<ModulationTargetId, false> id;
    id.setup(L"Target", ModulationTargetId{0xFFFF, 0x0102}, nullptr,
             std::make_shared<NullFormatter<ModulationTargetId>>(), false, L"", false, 1, 2, true);

    std::ostringstream out;
    f->writeState(out);
    i->writeState(out);
    id.writeState(out);
    const std::string bytes = out.str();
    // 1.5 is 0x3FC00000 and -2 is 0xFFFFFFFE, each written lowest byte first. The identifier keeps
    // its first half in the low 16 bits, so FF FF comes before 02 01. The length 12 is passed
    // explicitly because the literal begins with zero bytes, where a conversion without it would
    // stop.
    const std::string expected("\x00\x00\xC0\x3F"
                               "\xFE\xFF\xFF\xFF"
                               "\xFF\xFF\x02\x01",
                               12);
    EXPECT_EQ(bytes, expected);

    auto f2 = makeFloat(-10.0f, 10.0f, 0.0f);
    auto i2 = makeInt(-1000, 1000, 0);
    Parameter<ModulationTargetId, false> id2;
    Recorder r;
    r.listen(*f2, ParameterSource::state);
    std::istringstream in(bytes);
    // The bytes carry neither names nor lengths, so reading must follow the order of writing. id2
    // was not set up beforehand; the raw value is stored there even without a mapper.
    f2->readState(in);
    i2->readState(in);
    id2.readState(in);
    EXPECT_EQ(f2->value, 1.5f);
    EXPECT_EQ(i2->value, -2);
    EXPECT_EQ(id2.value, (ModulationTargetId{0xFFFF, 0x0102}));
    EXPECT_EQ(r.changes.size(), 1u);
}

TEST(Parameter, ShortStateRestoresDefault)
{
    auto p = makeInt(0, 100, 42);
    p->setRaw(toRawData(int32_t{7}), ParameterSource::host);
    std::vector<int32_t> sources;
    p->onValueChanged.connect(
        [&](ParameterBase&, ParameterRawData, ParameterRawData) { sources.push_back(ParameterSource::state); },
        ParameterSource::state);
    // Only two of the four bytes are there. The partial value 5 is not used and the earlier 7 is
    // not kept either: the default 42 is stored with the state source, which the listener hears
    // once.
    std::istringstream in(std::string("\x05\x00", 2));
    p->readState(in);
    EXPECT_EQ(p->value, 42);
    EXPECT_EQ(sources.size(), 1u);
}

TEST(Parameter, StateValuesAreClamped)
{
    auto p = makeInt(0, 4, 1);
    // The number 9 in four little-endian bytes. Loaded values are clamped like other stores, so it
    // ends at the upper bound 4.
    std::istringstream in(std::string("\x09\x00\x00\x00", 4));
    p->readState(in);
    EXPECT_EQ(p->value, 4);
}

TEST(Parameter, GestureBracketFollowsFlag)
{
    auto p = makeFloat(0.0f, 1.0f, 0.0f);
    int begins = 0, ends = 0;
    p->onGestureBegin.connect([&] { ++begins; });
    p->onGestureEnd.connect([&] { ++ends; });
    p->endGesture(); // closing a closed bracket: nothing
    p->beginGesture();
    // The bracket is a flag, not a counter: this second begin does nothing, and the first end
    // closes the bracket although two begins came before it.
    p->beginGesture();
    EXPECT_TRUE(p->gestureActive);
    p->endGesture();
    p->endGesture();
    EXPECT_FALSE(p->gestureActive);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}

TEST(Parameter, GestureBracketReachesWhoeverListensWhenItOpensOrCloses)
{
    auto p = makeFloat(0.0f, 1.0f, 0.0f);
    ParameterEvents events;
    p->reportTo(&events);
    std::vector<std::string> heard;
    // No gesture listener at all: the flag alone tells a value handler that a bracket is open.
    p->onValueChanged.connect([&](ParameterBase& which, ParameterRawData, ParameterRawData) {
        // The flag is read inside the handler, because the bracket is closed again by the time the
        // log is checked.
        heard.push_back(which.gestureActive ? "change inside" : "change outside");
    });
    p->beginGesture();
    p->setRaw(toRawData(0.5f), ParameterSource::user);
    p->endGesture();
    p->setRaw(toRawData(0.25f), ParameterSource::user);
    EXPECT_EQ(heard, (std::vector<std::string>{"change inside", "change outside"}));

    // A listener of the model's events, or one connected while the bracket is open.
    heard.clear();
    // The begin is heard only through the model's events, and the end by a handler that did not
    // exist when the bracket opened. Listeners therefore have to be looked up when each event
    // fires, not once at the start. No value is stored in this part, so the change handler adds
    // nothing to the log.
    events.gestureBegin.connect([&] { heard.push_back("model begin"); });
    p->beginGesture();
    p->onGestureEnd.connect([&] { heard.push_back("own end"); });
    p->endGesture();
    EXPECT_EQ(heard, (std::vector<std::string>{"model begin", "own end"}));
    EXPECT_FALSE(p->gestureActive);
}

TEST(Parameter, TypeTests)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<ParameterBase> p;
        std::type_index valueType;
        std::vector<std::type_index> accepted;
        std::vector<std::type_index> refused;
    };
    // Bool and enum parameters hold their value as int32_t, so they report that type and accept it
    // besides the declared one. An enum parameter still refuses bool, and the two identifier types
    // refuse each other although both consist of two halves.
    const Case cases[] = {
        {"float", std::make_shared<Parameter<float, false>>(), typeid(float), {typeid(float)}, {typeid(int32_t)}},
        {"int", std::make_shared<Parameter<int32_t, false>>(), typeid(int32_t), {typeid(int32_t)}, {typeid(bool)}},
        {"bool", std::make_shared<Parameter<bool, false>>(), typeid(int32_t), {typeid(bool), typeid(int32_t)},
         {typeid(float)}},
        {"enum", std::make_shared<Parameter<Mode>>(), typeid(int32_t), {typeid(Mode), typeid(int32_t)},
         {typeid(bool)}},
        {"source", std::make_shared<Parameter<ModulationSourceId, false>>(), typeid(ModulationSourceId),
         {typeid(ModulationSourceId)}, {typeid(ModulationTargetId), typeid(int32_t)}},
        {"target", std::make_shared<Parameter<ModulationTargetId, false>>(), typeid(ModulationTargetId),
         {typeid(ModulationTargetId)}, {typeid(ModulationSourceId)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.p->getValueType(), c.valueType) << c.what;
        for (auto t : c.accepted)
            EXPECT_TRUE(c.p->isOfType(t)) << c.what;
        for (auto t : c.refused)
            EXPECT_FALSE(c.p->isOfType(t)) << c.what;
    }
}

TEST(Parameter, BoolAndEnumHoldIntegers)
{
    Parameter<bool, false> flag;
    flag.setup(L"Locked", 0, std::make_shared<BoolMapper>(), std::make_shared<BoolFormatter>(L"On", L"Off"), false,
               L"", false, 1, 1, true);
    // The integer is clamped to 0 to 1, so 5 becomes 1. The label On is displayed in lower case,
    // and typed words are read without regard to case.
    flag.setRaw(toRawData(int32_t{5}), ParameterSource::user);
    EXPECT_EQ(flag.value, 1);
    EXPECT_EQ(flag.getText(), L"on");
    flag.setFromText(L"OFF");
    EXPECT_EQ(flag.value, 0);

    Parameter<Mode, true> mode;
    mode.setup(L"Mode", 0, std::make_shared<EnumMapper<Mode>>(3), std::make_shared<RawFormatter<int32_t>>(false, 0, L""),
               false, L"", false, 1, 2, true);
    // Three entries make two steps, so position 0.5 leads to 0.5 * 2 = 1, the second entry.
    mode.setNormalised(0.5f, ParameterSource::user);
    EXPECT_EQ(mode.value, static_cast<int32_t>(Mode::second));
    EXPECT_EQ(mode.getMapper()->getStepCount(), 2);
    mode.setRaw(toRawData(int32_t{-4}), ParameterSource::user);
    EXPECT_EQ(mode.value, 0);
}

TEST(Parameter, IdentifierStoreComparesBothHalves)
{
    Parameter<ModulationSourceId, false> p;
    p.setup(L"Source", ModulationSourceId{}, nullptr, std::make_shared<NullFormatter<ModulationSourceId>>(), false,
            L"", false, 1, 2, true);
    Recorder r;
    r.listen(p);
    p.setRaw(toRawData(ModulationSourceId{0xFFFF, 2}), ParameterSource::user);
    p.setRawValue(ModulationSourceId{0xFFFF, 2}, ParameterSource::user);
    p.setRawValue(ModulationSourceId{0xFFFE, 2}, ParameterSource::user);
    // Three stores make two changes: the repeated {0xFFFF, 2} is equal, while {0xFFFE, 2} differs
    // in the first half only. That half fills the low 16 bits of the raw value, which gives
    // 0x0002FFFF and then 0x0002FFFE.
    ASSERT_EQ(r.changes.size(), 2u);
    EXPECT_EQ(r.changes[1].oldRaw, 0x0002FFFFu);
    EXPECT_EQ(r.changes[1].newRaw, 0x0002FFFEu);
}

TEST(Parameter, TextCacheIsNeverStaleAcrossThreads)
{
    // A host thread polls the display text. When the UI thread stores a value while the poller
    // is still building text from the previous one, the next read must show the new value.
    struct SlowFormatter : RawFormatter<int32_t>
    {
        SlowFormatter() : RawFormatter<int32_t>(false, 0, L"") {}
        std::wstring format(int32_t value) const override
        {
            // Raised before the text is built, so the main thread can tell that a rebuild is under
            // way. The pause below keeps that window open long enough for a store to fall into it.
            ++started;
            std::wstring text = RawFormatter<int32_t>::format(value);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return text;
        }
        mutable std::atomic<int> started{0};
    };
    auto formatter = std::make_shared<SlowFormatter>();
    auto p = std::make_shared<Parameter<int32_t, false>>();
    // The range has to include the largest value stored, 2 * 199 + 2 = 400, or clamping would make
    // the expected text wrong.
    p->setup(L"Steps", 0, std::make_shared<LinearMapper<int32_t>>(0, 1000000), formatter, false, L"", false, 1, 2,
             true);
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop.load())
            p->getText();
    });
    int stale = 0;
    int overlapped = 0;
    for (int32_t round = 0; round < 200; ++round) {
        // Taken before the store, so the rebuild caused by the odd value raises the count above
        // it. Round 5, for example, stores 11, waits for a rebuild to begin, stores 12 and must
        // then read 12.
        const int before = formatter->started.load();
        p->setRaw(toRawData(2 * round + 1), ParameterSource::host);
        bool pollerBusy = false;
        // The wait is bounded, so a poller that gets no time to run cannot hang the test; such a
        // round is just not counted as overlapped.
        for (int spin = 0; spin < 1000000 && !pollerBusy; ++spin) {
            pollerBusy = formatter->started.load() > before;
            if (!pollerBusy)
                std::this_thread::yield();
        }
        p->setRaw(toRawData(2 * round + 2), ParameterSource::host); // may overlap the poller's rebuild
        overlapped += pollerBusy ? 1 : 0;
        // Counted, not asserted on the spot: leaving the test early would destroy a thread that
        // has not been joined, which terminates the program.
        if (p->getText() != std::to_wstring(2 * round + 2))
            ++stale;
    }
    stop = true;
    poller.join();
    // Guards against an empty pass: had no store ever met a rebuild, the race would not have been
    // tried at all.
    EXPECT_GT(overlapped, 0);
    EXPECT_EQ(stale, 0);
}

TEST(Parameter, ReportedEventsReachTheSharedSlotFirstWithTheirSource)
{
    auto p = makeFloat(0.0f, 1.0f, 0.0f);
    ParameterEvents events;
    std::vector<std::string> calls;
    events.valueChanged.connect(
        [&](ParameterBase& which, ParameterRawData, ParameterRawData raw) {
            EXPECT_EQ(&which, p.get());
            // The new value is already stored when the event fires, so a handler may read it from
            // the parameter.
            EXPECT_EQ(raw, toRawData(p->value));
            calls.push_back("shared");
        },
        ParameterSource::user);
    events.gestureBegin.connect([&] { calls.push_back("shared gesture"); });
    p->onValueChanged.connect([&] { calls.push_back("own"); });

    p->setRaw(toRawData(0.5f), ParameterSource::user);
    EXPECT_EQ(calls, (std::vector<std::string>{"own"})); // not reporting yet

    calls.clear();
    p->reportTo(&events);
    p->setRaw(toRawData(0.25f), ParameterSource::user);
    p->setRaw(toRawData(0.75f), ParameterSource::host); // outside the shared handler's mask
    // Emitted on the parameter's own slot without beginGesture, which shows that the slot itself
    // does the forwarding.
    p->onGestureBegin.emit(*p);
    EXPECT_EQ(calls, (std::vector<std::string>{"shared", "own", "own", "shared gesture"}));

    calls.clear();
    // Null ends the reporting; the parameter's own handlers stay connected and go on hearing
    // changes.
    p->reportTo(nullptr);
    p->setRaw(toRawData(0.5f), ParameterSource::user);
    EXPECT_EQ(calls, (std::vector<std::string>{"own"}));
}

TEST(Parameter, SharedSlotHandlerMayDestroyTheParameter)
{
    auto p = makeFloat(0.0f, 1.0f, 0.0f);
    ParameterEvents events;
    p->reportTo(&events);
    bool ownCalled = false;
    p->onValueChanged.connect([&] { ownCalled = true; });
    // The handler empties p, so the emission starts from a plain pointer. It must not be used
    // after the emit call, as the parameter is gone by then.
    Parameter<float, false>* raw = p.get();
    events.valueChanged.connect([&] { p.reset(); });
    raw->onValueChanged.emit(*raw, 0, 1, ParameterSource::user);
    EXPECT_EQ(p, nullptr);
    // The shared handler runs first and destroys the parameter together with its list of handlers,
    // so the emission has to end there without going on to that list.
    EXPECT_FALSE(ownCalled);
}

TEST(Parameter, SharedSlotDestroyedByItsHandlerStopsReporting)
{
    auto p = makeFloat(0.0f, 1.0f, 0.0f);
    auto events = std::make_unique<ParameterEvents>();
    p->reportTo(events.get());
    int own = 0;
    p->onValueChanged.connect([&] { ++own; });
    // The shared events vanish in the middle of the emission while the parameter lives on, so its
    // own handler must still run and own becomes 1. The slot also has to forget the destroyed
    // events, or the next emission would use an object that no longer exists.
    events->valueChanged.connect([&] { events.reset(); });
    p->onValueChanged.emit(*p, 0, 1, ParameterSource::user);
    EXPECT_EQ(events, nullptr);
    EXPECT_EQ(own, 1);
    p->onValueChanged.emit(*p, 1, 2, ParameterSource::user); // no longer reaches the destroyed slot
    EXPECT_EQ(own, 2);
}
