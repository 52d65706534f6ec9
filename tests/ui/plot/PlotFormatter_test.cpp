// The default axis formatter: decimals from the step, unit prefixes, the plus sign, and
// steps that have no decade.
#include "engine/ui/plot/AxisFormatter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace corvid {
namespace {

// Formats values with a given step and compares the whole text, including the narrow no-break
// space before a unit and the true minus sign. Each row holds the options, the value with its
// step, and the expected string. The step rather than the value decides decimals and prefix, so
// 2000 at step 1000 gives 2 kHz while 1500 at step 500 stays in Hz.
struct FormatCase
{
    std::wstring unit;
    bool kilo, milli, plus;
    double value, step;
    std::wstring expected;
};

TEST(DefaultAxisFormatter, FormatsFromTheStep)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The decimals come from the decade of the step: 0.25 lies in the tenths, so -1.75 is printed
    // with one decimal as 1.8 behind the minus sign, and 0.01 gives two. The plus sign goes on
    // zero as well.
    for (const FormatCase& c : {
             FormatCase{L"Hz", true, false, false, 2000, 1000, L"2\u202FkHz"},
             FormatCase{L"Hz", true, false, false, 1500, 500, L"1500\u202FHz"},
             FormatCase{L"Hz", true, false, false, 0.5, 0.5, L"0.5\u202FHz"},
             FormatCase{L"", false, false, true, 6, 6, L"+6"},
             FormatCase{L"", false, false, true, 0, 6, L"+0"},
             FormatCase{L"", false, false, true, -6, 6, L"\u22126"},
             FormatCase{L"", false, false, true, 2.5, 0.5, L"+2.5"},
             // A step of 1000 is a thousand; 999 is not.
             FormatCase{L"", true, false, false, 3000, 1000, L"3\u202Fk"},
             FormatCase{L"", true, false, false, 2997, 999, L"2997"},
             FormatCase{L"", false, false, false, 0.05, 0.01, L"0.05"},
             FormatCase{L"V", false, true, false, 0.05, 0.01, L"50\u202FmV"},
             FormatCase{L"", false, false, false, 20000, 10000, L"20000"},
             FormatCase{L"", false, false, false, -1.75, 0.25, L"\u22121.8"},
             // Steps without a decade print whole numbers.
             FormatCase{L"", false, false, false, 12.7, 0, L"13"},
             FormatCase{L"", false, false, false, 12.7, -2, L"13"},
             FormatCase{L"", false, false, false, 12.7, nan, L"13"},
             FormatCase{L"dB", true, true, false, 12.7, inf, L"13\u202FdB"},
             // Tiny steps stop at fifteen decimals.
             FormatCase{L"", false, false, false, 0.5, 1e-300, L"0.500000000000000"},
         }) {
        // A new formatter for each row keeps options from carrying over.
        DefaultAxisFormatter f;
        f.setUnit(c.unit);
        f.setKiloPrefix(c.kilo);
        f.setMilliPrefix(c.milli);
        f.setShowPlusSign(c.plus);
        EXPECT_EQ(f.format(c.value, c.step), c.expected) << c.value << " at " << c.step;
    }
}

TEST(DefaultAxisFormatter, StartsWithNoUnitAndNoOptions)
{
    DefaultAxisFormatter f;
    // Each value would change if an option were on: 1500 at step 1000 would take the kilo prefix,
    // 0.05 the milli prefix and 3 a plus sign.
    EXPECT_EQ(f.format(1500, 1000), L"1500");
    EXPECT_EQ(f.format(0.05, 0.01), L"0.05");
    EXPECT_EQ(f.format(3, 1), L"3");
}

} // namespace
} // namespace corvid
