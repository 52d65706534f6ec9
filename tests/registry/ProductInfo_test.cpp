/*
 * Checks the product record on its own, without the registry: the name and preset file type it
 * derives from its list of names, and the fields its constructors set. The first name in the list
 * is the one that counts, and a record without names must still answer.
 */
#include "engine/registry/ProductInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

TEST(ProductInfo, WithoutNamesTheNameIsEmpty)
{
    const ProductInfo info(L"abcd", L"Display", {}, L"ext", 0xFF000000u, true);
    EXPECT_TRUE(info.getName().empty());
    EXPECT_TRUE(ProductInfo().getName().empty());
    // Every nameless record answers with the same shared text.
    EXPECT_EQ(&info.getName(), &ProductInfo().getName());
}

TEST(ProductInfo, PresetFileTypeUsesTheFirstNameAndTheExtension)
{
    struct Case {
        std::vector<std::wstring> names;
        std::wstring extension;
        std::wstring description;
    };
    // With First and Second only the first name is used, giving "First Preset". Without names the
    // description keeps its leading space, and an empty extension still yields a list of one empty
    // text.
    const Case cases[] = {
        {{L"Gain"}, L"wtgn", L"Gain Preset"},
        {{L"First", L"Second"}, L"epf", L"First Preset"},
        {{}, L"prox", L" Preset"},
        {{L"Pitch Shifter"}, L"", L"Pitch Shifter Preset"},
    };
    for (const Case& c : cases) {
        const ProductInfo info(L"abcd", L"Display", c.names, c.extension, 0, false);
        const FileType type = info.getPresetFileType();
        EXPECT_EQ(type.description(), c.description);
        EXPECT_EQ(type.extensions(), std::vector<std::wstring>{c.extension});
    }
}

TEST(ProductInfo, ConstructorKeepsEveryField)
{
    const ProductInfo info(L"wtgn", L"wUj Gain", {L"Gain"}, L"wtgn", 0xFF3CB1C9u, true);
    EXPECT_EQ(info.getId(), L"wtgn");
    EXPECT_EQ(info.getDisplayName(), L"wUj Gain");
    EXPECT_EQ(info.getName(), L"Gain");
    EXPECT_EQ(info.getPresetExtension(), L"wtgn");
    EXPECT_EQ(info.getColour(), 0xFF3CB1C9u);
    EXPECT_TRUE(info.isListedAsModule());

    // A default record has empty texts, colour 0 and is not listed.
    const ProductInfo empty;
    EXPECT_TRUE(empty.getId().empty());
    EXPECT_TRUE(empty.getNames().empty());
    EXPECT_EQ(empty.getColour(), 0u);
    EXPECT_FALSE(empty.isListedAsModule());
}

} // namespace
} // namespace corvid
