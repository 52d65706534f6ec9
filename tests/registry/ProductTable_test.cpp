/*
 * Compares the registered products with a table written out by hand, so a changed id, version,
 * colour or channel count shows up as a failing row. The tests walk kExpected, pack each row's id
 * and ask ModuleRegistry to describe it, then compare field by field. Others check that
 * descriptors do not depend on the host context, that repeated ones share their name texts, and
 * that a copy can be changed without touching its source. A product added to the registry needs
 * its row here at the same position.
 */
#include "engine/platform/TextUtils.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/gain/GainProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvid {
namespace {

// The rows below are filled by position, so a field added or moved here has to be added or moved
// in every row.
struct ExpectedRow {
    // Four characters, case included, as in "VnDl"; pack turns them into the integer the registry
    // uses.
    const char* id;
    const wchar_t* name;
    // Either the name with "wUj " in front or, as for Gondra and Parlo EQ, the name itself.
    const wchar_t* displayName;
    int32_t stateVersion;
    // Zero for the host proxy alone; the other rows share one value.
    uint32_t version;
    // The same as the id except in three rows: wgnd has gondra, VnDl has epf and wqnt has varnick.
    const wchar_t* presetExtension;
    uint32_t colour;
    // True for wgnd, VnDl and wqnt; of these, VnDl takes no MIDI input.
    bool hostsModules;
    bool hasMidiInput;
    // Either 0 or 2 in this table.
    int32_t sidechainChannels;
    int32_t auxOutputChannels;
    // Zero or a single bit in each row, for example 2 for the compressor and 8192 for the
    // reverser.
    int32_t aaxCategory;
    // False for VnDl alone.
    bool listedAsModule;
};

// The published product table, in slot order.
const ExpectedRow kExpected[] = {
    {"prox", L"Host Proxy", L"wUj Host Proxy", 1000, 0x0, L"prox", 0xFFFF00FF, false, false, 0, 0, 0, true},
    {"wtcp", L"Compressor", L"wUj Compressor", 1039, 0x10009, L"wtcp", 0xFFB9553B, false, false, 2, 0, 2, true},
    {"wgnd", L"Gondra", L"Gondra", 1044, 0x10009, L"gondra", 0xFF8080FF, true, true, 2, 10, 0, true},
    {"wtps", L"Pitch Shifter", L"wUj Pitch Shifter", 1039, 0x10009, L"wtps", 0xFF669500, false, false, 0, 0, 4, true},
    {"wtqe", L"3-Band EQ", L"wUj 3-Band EQ", 1015, 0x10009, L"wtqe", 0xFF98A4EE, false, false, 0, 0, 0, true},
    {"wtvx", L"Torvax", L"Torvax", 1040, 0x10009, L"wtvx", 0xFFFF00FF, false, false, 0, 0, 64, true},
    {"wtch", L"Chorus", L"wUj Chorus", 1037, 0x10009, L"wtch", 0xFF5665AD, false, false, 0, 0, 32, true},
    {"wtst", L"Stereo", L"wUj Stereo", 1038, 0x10009, L"wtst", 0xFF993C84, false, false, 0, 0, 512, true},
    {"wtfi", L"Filter", L"wUj Filter", 1040, 0x10009, L"wtfi", 0xFFC6B428, false, false, 0, 0, 1, true},
    {"wtpd", L"Phase Distortion", L"wUj Phase Distortion", 1023, 0x10009, L"wtpd", 0xFFBD1F4C, false, false, 2, 0, 32, true},
    {"wtlt", L"Limiter", L"wUj Limiter", 1038, 0x10009, L"wtlt", 0xFFDD4247, false, false, 0, 0, 2, true},
    {"wrvl", L"Ravelon", L"Ravelon", 1039, 0x10009, L"wrvl", 0xFF9E3B42, false, false, 0, 0, 0, true},
    {"wtbc", L"Bitcrush", L"wUj Bitcrush", 1038, 0x10009, L"wtbc", 0xFFAE6820, false, false, 0, 0, 0, true},
    {"VnDl", L"Vandrel", L"Vandrel", 1004, 0x10009, L"epf", 0xFFFF00FF, true, false, 0, 0, 64, false},
    {"wtgt", L"Gate", L"wUj Gate", 1029, 0x10009, L"wtgt", 0xFF99943C, false, false, 2, 0, 128, true},
    {"wtfl", L"Flanger", L"wUj Flanger", 1002, 0x10009, L"wtfl", 0xFF008B78, false, false, 0, 0, 32, true},
    {"wttg", L"Trance Gate", L"wUj Trance Gate", 1038, 0x10009, L"wttg", 0xFF5A7E51, false, false, 0, 0, 0, true},
    {"wtvf", L"Formant Filter", L"wUj Formant Filter", 1037, 0x10009, L"wtvf", 0xFF6AB107, false, false, 0, 0, 1, true},
    {"wtun", L"Ensemble", L"wUj Ensemble", 1003, 0x10009, L"wtun", 0xFF316283, false, false, 0, 0, 32, true},
    {"wttr", L"Transient Shaper", L"wUj Transient Shaper", 1027, 0x10009, L"wttr", 0xFF446799, false, false, 2, 0, 2, true},
    {"wtla", L"Ladder Filter", L"wUj Ladder Filter", 1029, 0x10009, L"wtla", 0xFFB40D66, false, false, 0, 0, 1, true},
    {"wpeq", L"Parlo EQ", L"Parlo EQ", 1021, 0x10009, L"wpeq", 0xFF70C081, false, false, 2, 0, 0, true},
    {"wtot", L"Dynamics", L"wUj Dynamics", 1003, 0x10009, L"wtot", 0xFFD35324, false, false, 0, 0, 0, true},
    {"wtcf", L"Comb Filter", L"wUj Comb Filter", 1038, 0x10009, L"wtcf", 0xFF008E42, false, false, 0, 0, 1, true},
    {"wtgn", L"Gain", L"wUj Gain", 1039, 0x10009, L"wtgn", 0xFF3CB1C9, false, false, 0, 0, 0, true},
    {"wtha", L"Haas", L"wUj Haas", 1037, 0x10009, L"wtha", 0xFF3D8C30, false, false, 0, 0, 512, true},
    {"wtre", L"Resonator", L"wUj Resonator", 1038, 0x10009, L"wtre", 0xFF5260DD, false, false, 0, 0, 64, true},
    {"wtdd", L"Dual Delay", L"wUj Dual Delay", 1000, 0x10009, L"wtdd", 0xFF8899CC, false, false, 0, 0, 16, true},
    {"wtdl", L"Delay", L"wUj Delay", 1037, 0x10009, L"wtdl", 0xFFA4A8B1, false, false, 0, 0, 16, true},
    {"wtrm", L"Ring Mod", L"wUj Ring Mod", 1032, 0x10009, L"wtrm", 0xFF6A4EFF, false, false, 2, 0, 32, true},
    {"wtrr", L"Reverser", L"wUj Reverser", 1033, 0x10009, L"wtrr", 0xFF008478, false, false, 0, 0, 8192, true},
    {"wtts", L"Tape Stop", L"wUj Tape Stop", 1034, 0x10009, L"wtts", 0xFFB47E6D, false, false, 0, 0, 8192, true},
    {"wtfs", L"Frequency Shifter", L"wUj Frequency Shifter", 1037, 0x10009, L"wtfs", 0xFFD45523, false, false, 0, 0, 4, true},
    {"wqnt", L"Varnick", L"Varnick", 1038, 0x10009, L"varnick", 0xFF8080FF, true, true, 2, 0, 0, true},
    {"wtph", L"Phaser", L"wUj Phaser", 1037, 0x10009, L"wtph", 0xFF8955B7, false, false, 0, 0, 32, true},
    {"wtge", L"Tollan EQ", L"Tollan EQ", 1023, 0x10009, L"wtge", 0xFFF18781, false, false, 2, 0, 0, true},
    {"wtdt", L"Distortion", L"wUj Distortion", 1038, 0x10009, L"wtdt", 0xFFBC1A0B, false, false, 0, 0, 64, true},
    {"wtrv", L"Reverb", L"wUj Reverb", 1032, 0x10009, L"wtrv", 0xFFB566C4, false, false, 0, 0, 8, true},
};

// Gives the integer form of a row's id. The text is widened first because the conversion works on
// wide characters.
int32_t pack(const char* id)
{
    return stringToFourCC(widenBytes(id));
}

TEST(ProductTable, RegistryHoldsEveryProductInTableOrder)
{
    std::vector<int32_t> expected;
    for (const ExpectedRow& row : kExpected)
        expected.push_back(pack(row.id));
    // Comparing whole vectors catches a missing, extra or repeated product as well as a wrong
    // order.
    EXPECT_EQ(ModuleRegistry::ids(), expected);
}

TEST(ProductTable, EveryDescriptorMatchesItsRow)
{
    for (const ExpectedRow& row : kExpected) {
        // Adds the row's id to each failure message, as the checks below do not name the product
        // themselves.
        SCOPED_TRACE(row.id);
        const PluginDescriptor d = ModuleRegistry::describe(pack(row.id), HostContext{1, 0});
        // Building a wstring from a null pointer is undefined, so these two have to stop the test
        // before the comparisons that follow. A failure here also leaves the remaining rows
        // unchecked.
        ASSERT_NE(d.name, nullptr);
        ASSERT_NE(d.displayName, nullptr);
        EXPECT_EQ(std::wstring(d.name), row.name);
        EXPECT_EQ(std::wstring(d.displayName), row.displayName);
        EXPECT_EQ(d.id, pack(row.id));
        EXPECT_EQ(d.stateVersion, row.stateVersion);
        EXPECT_EQ(d.version, row.version);
        EXPECT_FALSE(d.isInstrument);
        EXPECT_EQ(d.hostsModules, row.hostsModules);
        EXPECT_EQ(d.hasMidiInput, row.hasMidiInput);
        EXPECT_EQ(d.sidechainChannels, row.sidechainChannels);
        EXPECT_EQ(d.auxOutputChannels, row.auxOutputChannels);
        EXPECT_EQ(d.aaxCategory, row.aaxCategory);

        const ProductInfo& info = d.product;
        // The record keeps the id as text, while the descriptor's own id above is the packed
        // integer; both have to come from the same four characters.
        EXPECT_EQ(info.getId(), widenBytes(row.id));
        EXPECT_EQ(info.getDisplayName(), row.displayName);
        // Products whose descriptor appends a second, shorter name to the table's one.
        static const std::map<std::string, std::wstring> secondNames{
            {"wttr", L"Trns. Shpr"}, {"wtvf", L"Formant"}, {"wtla", L"Ladder"}, {"wtpd", L"Phase Dist"},
            {"wtfs", L"Frq. Shift"}};
        // For wtpd this becomes "Phase Distortion" then "Phase Dist"; for a product not in the map
        // it stays at one name.
        std::vector<std::wstring> names{row.name};
        if (auto it = secondNames.find(row.id); it != secondNames.end())
            names.push_back(it->second);
        EXPECT_EQ(info.getNames(), names);
        // A second name must come after the table's one, because getName answers with the first.
        EXPECT_EQ(info.getName(), row.name);
        EXPECT_EQ(info.getPresetExtension(), row.presetExtension);
        EXPECT_EQ(info.getColour(), row.colour);
        EXPECT_EQ(info.isListedAsModule(), row.listedAsModule);
    }
}

TEST(ProductTable, ClassIdentifiersAreNonZeroAndDistinct)
{
    std::set<std::array<uint32_t, 4>> seen;
    for (const ExpectedRow& row : kExpected) {
        const auto classId = ModuleRegistry::describe(pack(row.id), HostContext{}).classId;
        EXPECT_NE(classId, (std::array<uint32_t, 4>{})) << row.id;
        // The insert reports false when an earlier row already had this identifier. The check does
        // not end the loop, so each later clash is reported too.
        EXPECT_TRUE(seen.insert(classId).second) << row.id << " shares its class identifier";
    }
}

TEST(ProductTable, DescribeIgnoresTheHostContext)
{
    const int32_t id = pack("wgnd");
    const PluginInstance hosting;
    // The two contexts differ in all three fields, including a null and a real hosting instance,
    // yet the descriptors must be equal.
    EXPECT_EQ(ModuleRegistry::describe(id, HostContext{0, 1, nullptr}),
              ModuleRegistry::describe(id, HostContext{5, 7, &hosting}));
}

TEST(ProductTable, RepeatedDescriptionsAreEqualAndShareNameTexts)
{
    const PluginDescriptor first = gain::makePluginDescriptor(HostContext{});
    const PluginDescriptor second = gain::makePluginDescriptor(HostContext{});
    EXPECT_EQ(first, second);
    // These are pointers, so the check compares addresses, not letters: each description has to
    // hand out the same stored text. The last check asks the same of a description obtained
    // through the registry.
    EXPECT_EQ(first.name, second.name);
    EXPECT_EQ(first.displayName, second.displayName);
    EXPECT_EQ(first.name, ModuleRegistry::describe(gain::kProductId, HostContext{}).name);
}

TEST(ProductTable, GainPresetFileType)
{
    // The extension is given without a dot.
    const FileType type = gain::makePluginDescriptor(HostContext{}).product.getPresetFileType();
    EXPECT_EQ(type.description(), L"Gain Preset");
    EXPECT_EQ(type.extensions(), std::vector<std::wstring>{L"wtgn"});
}

TEST(ProductTable, CopiedDescriptorOwnsItsTexts)
{
    const PluginDescriptor source = gain::makePluginDescriptor(HostContext{});
    PluginDescriptor copy = source;
    // Each change hits a different text of the copy: its id becomes "Xtgn", the display name gains
    // a mark, the first name is replaced and the extension emptied. If any storage were shared,
    // the matching check on source below would fail.
    copy.product.id[0] = L'X';
    copy.product.displayName += L"!";
    copy.product.names[0] = L"Other";
    copy.product.presetExtension.clear();

    EXPECT_EQ(source.product.getId(), L"wtgn");
    EXPECT_EQ(source.product.getDisplayName(), L"wUj Gain");
    EXPECT_EQ(source.product.getName(), L"Gain");
    EXPECT_EQ(source.product.getPresetExtension(), L"wtgn");
    // Shows that comparing descriptors looks into the product record, as nothing outside it was
    // changed.
    EXPECT_NE(copy, source);
}

} // namespace
} // namespace corvid
