/*
 * Checks that equal parameter texts share one copy until one is changed, and that version range
 * lists can refer to a common table or hold their own entries. SharedText also has to behave like
 * a wide string when compared, joined or converted.
 */
#include "engine/core/Parameter.h"
#include "engine/core/SharedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvid;

TEST(SharedText, ParametersSetUpAlikeShareOneCopyAndARenameCopiesOnWrite)
{
    Parameter<float, false> a, b;
    a.setup(L"Amount", 0.0f, nullptr, nullptr, false, L"How much", false, 1, 2, true);
    // The name is joined at run time, so it has storage of its own; sharing must follow from equal
    // content, not from equal pointers.
    b.setup(std::wstring(L"Amo") + L"unt", 0.0f, nullptr, nullptr, false, L"How much", false, 1, 2, true);
    EXPECT_TRUE(a.name.sharesWith(b.name));
    EXPECT_TRUE(a.helpText.sharesWith(b.helpText));

    a.name = L"Macro 1";
    EXPECT_EQ(a.name, L"Macro 1");
    EXPECT_EQ(b.name, L"Amount");
    EXPECT_FALSE(a.name.sharesWith(b.name));

    Parameter<float, false> c;
    c.setup(L"Amount", 0.0f, nullptr, nullptr, false, L"", false, 1, 2, true);
    EXPECT_EQ(c.name, b.name);
    EXPECT_TRUE(c.helpText.empty());
}

TEST(SharedText, ReadsAndCombinesAsText)
{
    const SharedText name(L"Gain");
    const std::wstring copy = name;
    EXPECT_EQ(copy, L"Gain");
    EXPECT_EQ(L"Pre " + name, L"Pre Gain");
    EXPECT_EQ(std::wstring(L"A ") + name + L" B", L"A Gain B");
    EXPECT_TRUE(name == std::wstring(L"Gain"));
    EXPECT_TRUE(std::wstring(L"Gain") == name);
    EXPECT_TRUE(name != L"gain");
    EXPECT_EQ(name.size(), 4u);
    EXPECT_EQ(name[0], L'G');
    EXPECT_TRUE(SharedText().empty());
    EXPECT_EQ(SharedText(), L"");
}

TEST(SharedText, VersionRangesShareATableListOrHoldTheirOwn)
{
    // Sharing refers to this very vector, as the address checks show, so the table has to outlive
    // its users; static storage ensures that.
    static const std::vector<ParameterVersionRange> table{{0, 1039, 2}, {1040, 1050, 1}};
    Parameter<float, false> a, b;
    a.versionRanges = SharedVersionRanges::share(table);
    b.versionRanges = a.versionRanges;
    EXPECT_EQ(&a.versionRanges.get(), &table);
    EXPECT_EQ(&b.versionRanges.get(), &table);

    // Assigning a list gives b entries of its own and must leave the table, still used by a,
    // untouched.
    b.versionRanges = {{0, 5, 1}};
    ASSERT_EQ(b.versionRanges.size(), 1u);
    EXPECT_EQ(b.versionRanges[0].toVersion, 5);
    EXPECT_EQ(a.versionRanges.size(), 2u);

    b.versionRanges = {};
    EXPECT_TRUE(b.versionRanges.empty());
}
