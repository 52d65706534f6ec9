/*
 * Checks how style values are stored, inherited, merged and compared, and how the theme palette
 * and meta-mode filters build on them. Each key type names one entry holding a local value, an
 * inherited value and a set flag; the local value takes effect once set, otherwise the inherited
 * one does. set() and merge() write the local side and inheritEntry() the inherited side, and
 * their results tell a caller whether there was a change to act on. A meta-mode payload carries a
 * tester that reads its filter keys from such a collection. The collections are made inside the
 * tests, so neither a UI nor a clock is needed.
 */
#include "engine/ui/toolkit/MetaMode.h"
#include "engine/ui/toolkit/StyleCollection.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corvid {
namespace {

TEST(StyleCollection, ANewValueIsUnsetAtTheKeysDefault)
{
    StyleCollection styles;
    // get() creates the entry it is asked for and returns a reference into the collection, which
    // is why the size is 1 afterwards; find() only looks and gives null for an absent key.
    auto& size = styles.get<styles::TextSize>();
    EXPECT_FALSE(size.isSet);
    EXPECT_EQ(size.local(), 10.0f);
    EXPECT_EQ(size.inherited(), 10.0f);
    EXPECT_EQ(size.value(), 10.0f);
    EXPECT_EQ(styles.size(), 1u);
    EXPECT_EQ(styles.find<styles::TextColor>(), nullptr) << "finding makes nothing";
}

TEST(StyleCollection, PaletteColoursAreTheDefaultsOfTheirKeys)
{
    // The two backgrounds are compared with the palette itself, the other keys with fixed numbers.
    const ThemePalette& palette = themePalette();
    struct Case
    {
        uint32_t got;
        uint32_t expected;
    } cases[] = {
        {styles::WindowBackgroundColor::defaultValue(), palette.window_background},
        {styles::MainBackgroundColor::defaultValue(), palette.main_background},
        {styles::ActiveColor::defaultValue(), 0xFF6A9DEAu},
        {styles::GridMajorColor::defaultValue(), 0xFF434140u},
        {styles::GridMinorColor::defaultValue(), 0xFF353332u},
        {styles::TextColor::defaultValue(), 0xFFFFFFFFu}, // white, not the palette's text colour
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

TEST(StyleCollection, SetReportsOnlyChangesOfTheLocalValue)
{
    StyleCollection styles;
    EXPECT_TRUE(styles.set<styles::TextColor>(0xFF112233u));
    EXPECT_FALSE(styles.set<styles::TextColor>(0xFF112233u));
    EXPECT_TRUE(styles.set<styles::TextColor>(0xFF000000u));
    // Setting the default while unset is still a change: the value becomes local.
    EXPECT_TRUE(styles.set<styles::TextSize>(10.0f));
    // The value equals the default of 10, so only the flag tells that it now hides whatever a
    // parent passes down.
    EXPECT_TRUE(styles.get<styles::TextSize>().isSet);
}

TEST(StyleCollection, InheritingChangesTheEffectiveValueOnlyWhenNotSetLocally)
{
    StyleCollection parent, child;
    parent.set<styles::TextColor>(0xFF0000FFu);
    // This refers to the parent's own entry, the only one it has, so the later set() on the parent
    // shows through it without another lookup.
    const auto& parentValue = *parent.entries().begin()->second;

    EXPECT_TRUE(child.inheritEntry(parentValue)) << "a new entry";
    EXPECT_EQ(child.get<styles::TextColor>().value(), 0xFF0000FFu);
    EXPECT_FALSE(child.get<styles::TextColor>().isSet);
    EXPECT_FALSE(child.inheritEntry(parentValue)) << "same value";

    child.set<styles::TextColor>(0xFFFF0000u);
    parent.set<styles::TextColor>(0xFF00FF00u);
    // False here means that the effective value stayed the same, not that nothing was written: the
    // inherited side did take the new colour.
    EXPECT_FALSE(child.inheritEntry(parentValue)) << "the local value hides it";
    EXPECT_EQ(child.get<styles::TextColor>().inherited(), 0xFF00FF00u) << "but it is kept up to date";
}

TEST(StyleCollection, MergeTakesEffectiveValuesAsLocalOnes)
{
    StyleCollection source;
    source.set<styles::TextSize>(14.0f);
    // Written past set(), so the flag stays false and the source has only an inherited weight; the
    // merge must still turn it into a local one in the target.
    source.get<styles::TextWeight>().inherited() = 2; // only an inherited value
    StyleCollection target;
    EXPECT_TRUE(target.merge(source));
    EXPECT_TRUE(target.get<styles::TextWeight>().isSet);
    EXPECT_EQ(target.get<styles::TextWeight>().value(), 2);
    EXPECT_EQ(target.get<styles::TextSize>().value(), 14.0f);
    EXPECT_FALSE(target.merge(source)) << "nothing new";

    // A const collection can only be searched with find(). The copy carries both merged entries
    // together with their set flags.
    const StyleCollection copy(target);
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_TRUE(copy.find<styles::TextSize>()->isSet);
}

TEST(StyleCollection, ValuesCompareByTheirTypesEquality)
{
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
    // Weak pointers are the same when they lead to the same live object. The two blocks below let
    // their owners die, so two pointers that once had different targets both lead nowhere and
    // compare equal, as does one that never had a target.
    std::weak_ptr<int> toA = a, alsoToA = a, toB = b, expiredOne, expiredTwo;
    {
        auto gone = std::make_shared<int>(3);
        expiredOne = gone;
    }
    {
        auto gone = std::make_shared<int>(4);
        expiredTwo = gone;
    }
    EXPECT_TRUE(sameStyleValue(toA, alsoToA));
    EXPECT_FALSE(sameStyleValue(toA, toB));
    EXPECT_TRUE(sameStyleValue(expiredOne, expiredTwo));
    EXPECT_TRUE(sameStyleValue(expiredOne, std::weak_ptr<int>()));

    ColorMatrix m1, m2;
    // One differing element, the last of the twenty, has to be enough to make the matrices
    // unequal.
    m2.m[19] = 0.5f;
    EXPECT_FALSE(sameStyleValue(m1, m2));
    EXPECT_TRUE(sameStyleValue(std::wstring(L"Sans"), std::wstring(L"Sans")));

    StyleCollection styles;
    EXPECT_TRUE(styles.set<styles::DisabledColorMatrix>(m2));
    EXPECT_FALSE(styles.set<styles::DisabledColorMatrix>(m2));
}

TEST(ThemePalette, DisabledMatrixTintsLuminanceAndAddsHalfTheBackground)
{
    ThemePalette palette;
    // With a tint of 0x80 the red weight is 128 × 0.2126 / 256 = 0.1063. The divisor is 256 and
    // not 255, so a tint of 0xFF does not give quite the full luminance.
    palette.disabled_tint = 0xFF808080u;
    palette.main_background = 0xFF402010u;
    const ColorMatrix m = makeDisabledColorMatrix(palette);
    EXPECT_FLOAT_EQ(m.m[0], 128 * 0.2126f / 256);
    EXPECT_FLOAT_EQ(m.m[1], 128 * 0.7152f / 256);
    EXPECT_FLOAT_EQ(m.m[2], 128 * 0.0722f / 256);
    // The matrix has rows of five with the alpha factor fourth, so half the background is added in
    // proportion to a pixel's alpha: 64 × 0.5 / 256 = 0.125 for red. A fully transparent pixel
    // gains nothing.
    EXPECT_FLOAT_EQ(m.m[3], 0x40 * 0.5f / 256);
    EXPECT_FLOAT_EQ(m.m[8], 0x20 * 0.5f / 256);
    EXPECT_FLOAT_EQ(m.m[13], 0x10 * 0.5f / 256);
    for (int i = 15; i < 20; ++i)
        EXPECT_EQ(m.m[size_t(i)], i == 18 ? 1.0f : 0.0f) << "alpha stays";
    EXPECT_EQ(styles::DisabledColorMatrix::defaultValue(), makeDisabledColorMatrix(themePalette()));
}

// The payload types are empty because only the type counts: it selects the filter key and the
// tester.
struct FilesPayload
{
};
struct OtherPayload
{
};

TEST(MetaModeFilter, ComponentsOptInForThemselvesOrTheirSubtree)
{
    using Own = styles::MetaModeFilter<FilesPayload>;
    using Inherited = styles::InheritedMetaModeFilter<FilesPayload>;
    // These are the states an entry can be in before the test; None means that the entry does not
    // exist at all.
    enum Entry { None, SetTrue, SetFalse, InheritedTrue, InheritedFalse };
    struct Case
    {
        // Accepted means that the own filter is set locally to true, or that the inheritable one
        // is true in effect. A local false on the own filter does not veto an inherited true.
        Entry own, inherited;
        bool accepted;
    } cases[] = {
        {None, None, false},
        {SetTrue, None, true},
        {InheritedTrue, None, false}, // an inherited own-filter does not count
        {SetFalse, InheritedTrue, true},
        {None, InheritedTrue, true},
        {None, SetTrue, true},
        {None, InheritedFalse, false},
        {SetTrue, SetFalse, true},
    };
    const MetaModePayload payload(std::make_shared<FilesPayload>());
    ASSERT_NE(payload.tester, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        StyleCollection styles;
        // The fields are written directly because set() can only produce local values, while half
        // of these states are inherited ones.
        auto apply = [](auto& value, Entry entry) {
            if (entry == SetTrue || entry == SetFalse) {
                value.localValue = entry == SetTrue;
                value.isSet = true;
            } else if (entry == InheritedTrue || entry == InheritedFalse) {
                value.inheritedValue = entry == InheritedTrue;
            }
        };
        // get() would create the entry, so it is skipped for None to make the tester cope with
        // missing keys.
        if (cases[i].own != None)
            apply(styles.get<Own>(), cases[i].own);
        if (cases[i].inherited != None)
            apply(styles.get<Inherited>(), cases[i].inherited);
        EXPECT_EQ(payload.tester->test(styles), cases[i].accepted) << "case " << i;
    }
    StyleCollection other;
    other.set<styles::MetaModeFilter<OtherPayload>>(true);
    EXPECT_FALSE(payload.tester->test(other)) << "another payload class";
}

TEST(MetaModePayload, CopiesShareThePayloadAndTheEmptyOneFiltersNothing)
{
    auto files = std::make_shared<FilesPayload>();
    const MetaModePayload payload(files);
    const MetaModePayload copy = payload;
    EXPECT_EQ(copy.type, &typeid(FilesPayload));
    EXPECT_EQ(copy.data.get(), files.get());
    EXPECT_EQ(copy.tester.get(), payload.tester.get());
    // The three owners are the local pointer, the payload and its copy; a tester that held the
    // data as well would raise the count.
    EXPECT_EQ(files.use_count(), 3);
    const MetaModePayload& none = MetaModePayload::empty();
    EXPECT_EQ(none.type, nullptr);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.tester, nullptr);
    // The empty payload is one shared object, so its address stays the same from call to call.
    EXPECT_EQ(&none, &MetaModePayload::empty());
}

} // namespace
} // namespace corvid
