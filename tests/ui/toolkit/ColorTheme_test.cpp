// The user's colour theme file: good, partial, corrupt and huge files, the values it
// takes, the sheet and matrix made from it, and the pulse curve.
#include "ToolkitTestSupport.h"
#include "platform/ScratchFolder.h"

#include "engine/platform/Paths.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/Styles.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace corvid {
namespace {

// Registration runs during static initialisation, so the environment is in place before
// RUN_ALL_TESTS starts any test. googletest takes ownership of the object, so nothing here deletes
// it. The tests below share one process-wide theme: each writes colors.conf under the support
// folder, calls loadColorTheme() and reads the result back through themePalette(),
// defaultStyleSheet() and disabledColorMatrix().
const auto* const scratchSupport = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

// The loaded theme outlives a test, so the destructor deletes the file and loads again, which puts
// the built-in theme back for the next test. Its body runs while path and log still exist.
class ColorTheme : public ::testing::Test
{
protected:
    ColorTheme() { boost::filesystem::create_directories(getPaths().supportFolder); }
    ~ColorTheme() override
    {
        // A test that wrote no file is fine here: remove() on a missing path just returns false.
        boost::filesystem::remove(path);
        loadColorTheme();
    }

    void write(const std::string& text) { test::writeFile(path, text); }

    const std::string path = getPaths().supportFolder + "/colors.conf";
    test::LogCapture log;
};

// Parsing stops at the first character that is not a hex digit, so 2A3B4CZZ still gives 2A3B4C,
// and the top byte is then replaced by FF: 4F2A3B4C becomes FF2A3B4C. An unquoted 123456 is
// likewise read as hex digits, not as the decimal number.
TEST_F(ColorTheme, MemberValuesAreHexadecimalTextWithAlphaForcedOpaque)
{
    const ThemePalette builtIn;
    struct Case
    {
        const char* json; // the value of "active" as written in the file
        uint32_t expected;
    };
    const Case cases[] = {
        {"\"2A3B4C\"", 0xFF2A3B4C},
        {"\"2a3b4c\"", 0xFF2A3B4C},
        {"\"0x2A3B4C\"", 0xFF2A3B4C},
        {"\" 2a3b4c\"", 0xFF2A3B4C},
        {"\"2A3B4CZZ\"", 0xFF2A3B4C},
        {"\"4F2A3B4C\"", 0xFF2A3B4C},  // alpha digits are overridden
        {"\"7FFFFFFF\"", 0xFFFFFFFF},  // the largest value that fits
        {"\"-1\"", 0xFFFFFFFF},        // a sign is allowed
        {"123456", 0xFF123456},        // a JSON number is read by its digits
        {"\"#2A3B4C\"", builtIn.active}, // not a number
        {"\"80000000\"", builtIn.active}, // beyond a signed 32-bit integer
        {"\"\"", builtIn.active},
        {"\"zz\"", builtIn.active},
        {"{\"a\": 1}", builtIn.active},
        {"[1, 2]", builtIn.active},
    };
    for (const Case& c : cases) {
        write(std::string("{\"active\": ") + c.json + "}");
        loadColorTheme();
        EXPECT_EQ(themePalette().active, c.expected) << c.json;
        // A rejected or accepted "active" must leave its neighbours alone.
        EXPECT_EQ(themePalette().text, builtIn.text) << c.json;
    }
}

TEST_F(ColorTheme, AGoodFileSetsItsEntriesAndTheSheet)
{
    // The three different bytes of grid_minor would show up swapped channels.
    write(R"({"active": "E0A030", "text": "FFFFFF", "grid_minor": "010203", "disabled_tint": "000000"})");
    loadColorTheme();
    const ThemePalette builtIn;
    EXPECT_EQ(themePalette().active, 0xFFE0A030u);
    EXPECT_EQ(themePalette().text, 0xFFFFFFFFu);
    EXPECT_EQ(themePalette().grid_minor, 0xFF010203u);
    EXPECT_EQ(themePalette().grid_major, builtIn.grid_major);
    EXPECT_EQ(themePalette().main_background, builtIn.main_background);
    EXPECT_TRUE(log.taken().empty());

    const StyleCollection& sheet = defaultStyleSheet();
    ASSERT_NE(sheet.find<styles::TextColor>(), nullptr);
    EXPECT_EQ(sheet.find<styles::TextColor>()->value(), 0xFFFFFFFFu);
    EXPECT_EQ(sheet.find<styles::ActiveColor>()->value(), 0xFFE0A030u);
    EXPECT_EQ(sheet.find<styles::PassiveColor>()->value(), builtIn.passive);
    EXPECT_EQ(sheet.find<styles::TextTypeFace>()->value(), L"Sans");
    EXPECT_EQ(sheet.find<styles::TextSize>()->value(), 12.0f);
    EXPECT_EQ(sheet.find<styles::TextBaseLine>()->value(), 12.0f);
    EXPECT_EQ(sheet.find<styles::TextCapLine>()->value(), 4.0f);
    EXPECT_EQ(sheet.find<styles::TextLineHeight>()->value(), 15.0f);
    EXPECT_EQ(sheet.find<styles::TextWeight>()->value(), 1);
    // A black tint makes the disabled matrix drop the picture and keep half the background.
    const ColorMatrix& m = sheet.find<styles::DisabledColorMatrix>()->value();
    EXPECT_EQ(m.m[0], 0.0f);
    // 0x45 is 69, so the entry is 69 * 0.5 / 256, about 0.135. Index 3 is the alpha column of the
    // red row, so this share scales with the pixel's alpha.
    EXPECT_FLOAT_EQ(m.m[3], 0x45 * 0.5f / 256);
    EXPECT_EQ(disabledColorMatrix().m[0], 0.0f);
}

// Two values cannot be parsed, while "highlight" holds a well-formed one and is reported all the
// same. All three names end up in a single warning.
TEST_F(ColorTheme, APartialFileKeepsTheBuiltInColoursOfBrokenEntriesAndSaysSoOnce)
{
    write(R"({"active": "E0A030", "text": "#FFFFFF", "alert": "", "highlight": "123456"})");
    loadColorTheme();
    const ThemePalette builtIn;
    EXPECT_EQ(themePalette().active, 0xFFE0A030u);
    EXPECT_EQ(themePalette().text, builtIn.text);
    EXPECT_EQ(themePalette().alert, builtIn.alert);
    const auto warnings = log.taken();
    ASSERT_EQ(warnings.size(), 1u);
    // Searching for the joined text also pins the order and the separator of the names.
    EXPECT_NE(warnings[0].find(L"text, alert"), std::wstring::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(L"highlight"), std::wstring::npos) << warnings[0];
}

TEST_F(ColorTheme, CorruptOrHugeFilesGiveTheBuiltInThemeWithOneLogLine)
{
    // This is well-formed JSON with a valid "active", so only its size, over 5 MiB, can be the
    // reason for refusing it.
    const std::string huge = "{\"active\": \"E0A030\", \"pad\": \"" + std::string(5u << 20, 'a') + "\"}";
    // The brackets balance; the depth of 100000 is the point, since a parser recursing once per
    // level could run out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text : {std::string("{\"active\": \"E0A030\""), std::string("\x89PNG\r\n"), huge, deep}) {
        // A good file goes in first so that the palette differs from the built-in one. Without it,
        // a failed load that kept the old colours would pass unnoticed.
        write(R"({"text": "FFFFFF"})");
        loadColorTheme();
        ASSERT_EQ(themePalette().text, 0xFFFFFFFFu);
        log.taken();
        // A new capture keeps the lines of the good load out of the count below.
        test::LogCapture capture;
        write(text);
        loadColorTheme();
        EXPECT_EQ(themePalette().text, ThemePalette().text) << "an earlier file's colours do not linger";
        EXPECT_EQ(themePalette().active, ThemePalette().active);
        EXPECT_EQ(capture.taken().size(), 1u);
        ASSERT_NE(defaultStyleSheet().find<styles::TextColor>(), nullptr);
        EXPECT_EQ(defaultStyleSheet().find<styles::TextColor>()->value(), ThemePalette().text);
    }
}

TEST_F(ColorTheme, NoFileOrAnEmptyObjectIsTheBuiltInThemeWithoutComplaint)
{
    // No file exists yet at this point, because the fixture removes it after each test.
    loadColorTheme();
    EXPECT_EQ(themePalette().active, ThemePalette().active);
    write("{}");
    loadColorTheme();
    EXPECT_EQ(themePalette().active, ThemePalette().active);
    EXPECT_EQ(defaultStyleSheet().find<styles::HandleColor>()->value(), ThemePalette().handle);
    EXPECT_TRUE(log.taken().empty());
}

// Each load starts from the built-in colours instead of merging into the current palette.
TEST_F(ColorTheme, AnEntryRemovedFromTheFileReturnsToItsBuiltInColourOnTheNextLoad)
{
    write(R"({"active": "E0A030"})");
    loadColorTheme();
    ASSERT_EQ(themePalette().active, 0xFFE0A030u);
    write(R"({"text": "FFFFFF"})");
    loadColorTheme();
    EXPECT_EQ(themePalette().active, ThemePalette().active);
    EXPECT_EQ(themePalette().text, 0xFFFFFFFFu);
}

TEST_F(ColorTheme, TheBuiltInDisabledMatrixTurnsWhiteIntoTintedGrey)
{
    loadColorTheme();
    const ColorMatrix& m = disabledColorMatrix();
    // Red, for example, is 0.53125 + 0.13477, about 0.666; green and blue come out slightly lower.
    const float expected[] = {136.0f / 256 + 69.0f / 512, 136.0f / 256 + 67.0f / 512, 136.0f / 256 + 65.0f / 512};
    for (int row = 0; row < 3; ++row) {
        const float* r = &m.m[row * 5];
        // For opaque white every input is 1, so the sum of a row's five entries is that channel's
        // output.
        EXPECT_NEAR(r[0] + r[1] + r[2] + r[3] + r[4], expected[row], 1e-6f) << row;
    }
    // Index 18 is the alpha column of the alpha row: alpha passes through unchanged.
    EXPECT_EQ(m.m[18], 1.0f);
    EXPECT_EQ(m.m[15] + m.m[16] + m.m[17] + m.m[19], 0.0f);
}

// The curve is |cos(0.004 t)|. It reaches zero near 392.7 ms and repeats after about 785.4 ms, so
// the whole milliseconds used here fall slightly beside those points and need a tolerance.
TEST(PulseLevel, RepeatsEveryPiOver0004Milliseconds)
{
    EXPECT_FLOAT_EQ(pulseLevel(0), 1.0f);
    EXPECT_NEAR(pulseLevel(393), 0.0f, 0.002f);
    EXPECT_NEAR(pulseLevel(785), 1.0f, 0.0001f);
    EXPECT_FLOAT_EQ(pulseLevel(-200), pulseLevel(200));
    EXPECT_NEAR(pulseLevel(100), std::fabs(std::cos(0.4f)), 1e-6f);
}

} // namespace
} // namespace corvid
