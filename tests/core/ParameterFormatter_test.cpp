/*
 * Checks how numbers turn into display text and how typed text turns back into numbers, first
 * through free functions and then through formatter objects held by a shared base pointer. The
 * tests are mainly tables: a loop sends the rows through the call under test and streams the input
 * or a label, so a failure names its row. Expected texts pass through t to gain the real Unicode
 * characters, then both sides pass through show, so the comparison and its message use plain
 * narrow strings. The formatter tests also take the raw-data route, which has to agree with the
 * typed one except where typed text holds nothing usable. No state passes from one test to
 * another.
 */
#include "engine/core/NumberText.h"
#include "engine/core/ParameterFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using namespace corvid;

namespace {

// Test texts are written with ASCII stand-ins: '_' for U+202F and '~' for U+2212.
std::wstring t(const std::wstring& text)
{
    // The swap is one character for one, so the length stays the same. A literal underscore or
    // tilde cannot be written in a case text, because both are replaced here.
    std::wstring out = text;
    for (wchar_t& c : out) {
        if (c == L'_')
            c = L'\u202F';
        else if (c == L'~')
            c = L'\u2212';
    }
    return out;
}

// Undoes t for printing and makes other characters visible. A character from 128 up becomes its
// code in decimal, not hex, so the degree sign U+00B0 appears as <U+176>. An ordinary space stays
// a space, which keeps it distinct from the narrow one in comparisons.
std::string show(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        if (c == L'\u202F')
            out += '_';
        else if (c == L'\u2212')
            out += '~';
        else if (c < 128)
            out += static_cast<char>(c);
        else
            out += "<U+" + std::to_string(static_cast<unsigned>(c)) + ">";
    }
    return out;
}

} // namespace

TEST(NumberText, FormatNumber)
{
    // Fields follow the argument order of formatNumber, with the expected text last.
    struct Case
    {
        bool showPlus;
        int decimals;
        const wchar_t* unit;
        double value;
        // Null means the exact text is not compared and the length is bounded instead.
        const wchar_t* expected;
    };
    // A negative decimal count acts as zero, so 1.26 with -3 decimals gives 1. The double nearest
    // 0.05 lies slightly above the tie, so -0.05 becomes ~0.1, whereas 3.25 is an exact tie and
    // goes to the even digit, 3.2.
    const Case cases[] = {
        {true, 2, L"dB", -0.0, L"+0.00_dB"}, // zero has one text, whatever its sign bit
        {true, 2, L"dB", 0.0, L"+0.00_dB"},
        {true, 2, L"dB", -0.004, L"+0.00_dB"}, // rounds to zero
        {false, 0, L"%", -0.4, L"0_%"},
        {false, 1, L"", -0.05, L"~0.1"}, // rounds away from zero: keeps its sign
        {false, -3, L"", 1.26, L"1"},
        {false, 1, L"", -12.34, L"~12.3"},
        {false, 0, L"%", 50.0, L"50_%"},
        {true, 1, L"Hz", 3.25, L"+3.2_Hz"}, // the exact binary value is printed, ties to even
        {false, 3, L"", 1.0005, L"1.000"},  // 1.0005 is slightly below the tie
        {false, 2, L"", 123456789.0, L"123456789.00"},
        {false, 1000000, L"", 0.5, nullptr}, // huge decimal counts are bounded
    };
    for (const Case& c : cases) {
        const std::wstring text = formatNumber(c.showPlus, c.decimals, c.unit, c.value);
        if (c.expected)
            EXPECT_EQ(show(text), show(t(c.expected))) << c.value;
        else
            EXPECT_LT(text.size(), 200u);
    }
    // A float argument follows the same rule as a double: -0.25 is an exact tie at one decimal and
    // goes to the even digit 2.
    EXPECT_EQ(show(formatNumber(false, 1, L"", -0.25f)), "~0.2");
    EXPECT_EQ(show(formatNumber(true, 0, L"st", int32_t{0})), "+0_st");
    // Integers ignore the decimal count: five decimals still give ~12, not ~12.00000.
    EXPECT_EQ(show(formatNumber(true, 5, L"", int32_t{-12})), "~12");
    // The magnitude 2147483648 does not fit in an int32_t, so the sign has to be split off in a
    // wider or unsigned type.
    EXPECT_EQ(show(formatNumber(false, 0, L"", std::numeric_limits<int32_t>::min())), "~2147483648");
}

TEST(NumberText, FormatSignificant)
{
    struct Case
    {
        const wchar_t* unit;
        // These permit a step down to thousandths or up to thousands. With neither set the unit
        // stays bare, as in 0.50_x.
        bool milli, kilo;
        double value;
        const wchar_t* expected;
    };
    // The prefix has to suit the rounded value: 0.9996 s rounds to 1.00 and shows as 1.00_s, not
    // 1000_ms, and 999.7 Hz becomes 1.00_kHz. Digits beyond the third become zeros, so 1234.567
    // kHz reads 1230_kHz. Zero takes the milli prefix where it is allowed but stays in Hz where
    // kilo is.
    const Case cases[] = {
        {L"s", true, false, 0.0, L"0.00_ms"},
        {L"Hz", false, true, 0.0, L"0.00_Hz"},
        {L"Hz", false, true, 19999.0, L"20.0_kHz"},
        {L"s", true, false, 0.9996, L"1.00_s"},
        {L"Hz", false, true, 999.7, L"1.00_kHz"},
        {L"Hz", false, true, 440.0, L"440_Hz"},
        {L"Hz", false, true, 12345.0, L"12.3_kHz"},
        {L"Hz", false, true, 55.5, L"55.5_Hz"},
        {L"s", true, false, 0.25, L"250_ms"},
        {L"s", true, false, 0.0123, L"12.3_ms"},
        {L"s", true, false, 1.5, L"1.50_s"},
        {L"s", true, false, 12.345, L"12.3_s"},
        {L"Hz", false, true, -2500.0, L"~2.50_kHz"},
        {L"Hz", false, true, 1234567.0, L"1230_kHz"},
        {L"x", false, false, 0.5, L"0.50_x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(formatSignificant(false, 3, c.unit, c.milli, c.kilo, c.value)), show(t(c.expected))) << c.value;
    EXPECT_EQ(show(formatSignificant(true, 3, L"Hz", false, true, 1000.0)), "+1.00_kHz");
}

TEST(NumberText, FormatSignificantOfExtremeValuesIsDefined)
{
    // Infinity, NaN and the ends of the double range are hard on code that picks a prefix from the
    // magnitude. The test asks for some text and leaves its wording open.
    const double values[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::nan(""), std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::min()};
    for (double v : values)
        EXPECT_FALSE(formatSignificant(false, 3, L"Hz", true, true, v).empty()) << v;
}

TEST(NumberText, SplitNumberAndUnit)
{
    struct Case
    {
        const wchar_t* text;
        float value;
        const wchar_t* unit;
    };
    // The number may follow other words, and the unit is the single word after it: "gain 6 dB
    // more" gives 6 and dB. A comma works as a decimal point. An exponent needs digits, so "1.5e"
    // is 1.5 with unit e. Without digits both parts are empty, even for ". x". A value too large
    // for float becomes the largest float, not infinity.
    const Case cases[] = {
        {L"  1,5 kHz", 1.5f, L"kHz"}, {L"abc", 0.0f, L""},        {L"~12", -12.0f, L""},
        {L"+3", 3.0f, L""},           {L"3 ms", 3.0f, L"ms"},     {L"2s", 2.0f, L"s"},
        {L"440_Hz", 440.0f, L"Hz"},   {L"30_%_L", 30.0f, L"%"},   {L"-.5 dB", -0.5f, L"dB"},
        {L"12dB", 12.0f, L"dB"},      {L"1e3 x", 1000.0f, L"x"},  {L"1.5e", 1.5f, L"e"},
        {L"-", 0.0f, L""},            {L". x", 0.0f, L""},        {L"", 0.0f, L""},
        {L"gain 6 dB more", 6.0f, L"dB"}, {L"1e99", std::numeric_limits<float>::max(), L""},
        {L"1e-99", 0.0f, L""},
    };
    for (const Case& c : cases) {
        // The text goes through t, so the parser meets the same narrow space and minus sign that
        // the formatters write.
        const NumberAndUnit<float> parsed = splitNumberAndUnit(t(c.text));
        EXPECT_EQ(parsed.value, c.value) << show(t(c.text));
        EXPECT_EQ(show(parsed.unit), show(t(c.unit))) << show(t(c.text));
    }
}

TEST(NumberText, ParseNumber)
{
    struct Case
    {
        const wchar_t* text;
        float value;
        int32_t integer;
    };
    // A k in either case multiplies by 1000. The integer form takes the whole part and applies no
    // k after a fraction: "1.5k" gives 1 while "2 K" gives 2000. Results outside int32_t stop at
    // its limits, as -5000000 k does at the minimum.
    const Case cases[] = {
        {L"  1,5 kHz", 1500.0f, 1},
        {L"1.5k", 1500.0f, 1},
        {L"2 K", 2000.0f, 2000},
        {L"abc", 0.0f, 0},
        {L"~12", -12.0f, -12},
        {L"+3", 3.0f, 3},
        {L"3 ms", 3.0f, 3},
        {L"2.6", 2.6f, 2},
        {L"99999999999 k", 99999999999000.0f, std::numeric_limits<int32_t>::max()},
        {L"-5000000 k", -5e9f, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        // Compared within a few float steps, because a product such as 99999999999 times 1000 has
        // no exact float.
        EXPECT_FLOAT_EQ(parseNumber(t(c.text)), c.value) << show(t(c.text));
        EXPECT_EQ(parseNumber<int32_t>(t(c.text)), c.integer) << show(t(c.text));
    }
}

TEST(ParameterFormatter, FloatFormattersShowExamples)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<ParameterFormatter<float>> formatter;
        float value;
        const wchar_t* expected;
    };
    const auto percent = std::make_shared<PercentFormatter<float>>();
    const auto db = std::make_shared<DbFormatter<float>>();
    const auto hz = std::make_shared<HzFormatter<float>>();
    const auto ms = std::make_shared<MsFormatter<float>>();
    const auto phase = std::make_shared<PhaseFormatter<float>>();
    const auto pan = std::make_shared<PanFormatter<float>>();
    const auto raw = std::make_shared<RawFormatter<float>>(true, 1, L"st");
    // Stored values are not in display units: 0.5 is 50 percent, 0.25 of a turn is 90 degrees, and
    // times are in seconds. Decibels are 20 times log10 of the gain, so 0.5 gives -6.02 and 1e-38
    // gives -760. Zero, negative and NaN gains have no such logarithm and share one text, written
    // with an ordinary space. Pan shows its sign as a letter, so -1 reads 100_%_L.
    const Case cases[] = {
        {"percent", percent, 0.5f, L"50_%"},
        {"percent negative", percent, -0.25f, L"~25_%"},
        {"db unity", db, 1.0f, L"+0.00_dB"},
        {"db half", db, 0.5f, L"~6.02_dB"},
        {"db zero", db, 0.0f, L"~Inf dB"},
        {"db negative", db, -1.0f, L"~Inf dB"},
        {"db nan", db, std::nanf(""), L"~Inf dB"},
        {"db tiny", db, 1e-38f, L"~760.00_dB"},
        {"hz 440", hz, 440.0f, L"440_Hz"},
        {"hz 1000", hz, 1000.0f, L"1.00_kHz"},
        {"hz 12345", hz, 12345.0f, L"12.3_kHz"},
        {"hz 55.5", hz, 55.5f, L"55.5_Hz"},
        {"ms quarter", ms, 0.25f, L"250_ms"},
        {"ms 1.5", ms, 1.5f, L"1.50_s"},
        {"ms zero", ms, 0.0f, L"0.00_ms"},
        {"phase", phase, 0.25f, L"90\u00B0"},
        {"phase negative", phase, -0.125f, L"~45\u00B0"},
        {"pan right", pan, 0.25f, L"25_%_R"},
        {"pan left", pan, -1.0f, L"100_%_L"},
        {"pan centre", pan, 0.0f, L"<C>"},
        {"raw", raw, -3.04f, L"~3.0_st"},
        {"raw zero", raw, 0.0f, L"+0.0_st"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(c.formatter->format(c.value)), show(t(c.expected))) << c.what;
        // The raw route carries the same float as bits and has to give identical text.
        EXPECT_EQ(show(c.formatter->formatRaw(toRawData(c.value))), show(t(c.expected))) << c.what;
    }
    // The constructor flag turns on the plus sign, which the hz rows above show to be off by
    // default.
    EXPECT_EQ(show(HzFormatter<float>(true).format(440.0f)), "+440_Hz");
}

// A value that rounds to zero reads as zero: the threshold at unity, a small negative
// percent, a tiny negative time show no minus sign.
TEST(ParameterFormatter, ValuesThatRoundToZeroShowNoMinus)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<ParameterFormatter<float>> formatter;
        float value;
        const wchar_t* expected;
    };
    const auto db = std::make_shared<DbFormatter<float>>();
    const auto raw = std::make_shared<RawFormatter<float>>(true, 1, L"st");
    // The inputs are small enough to vanish at the digits shown: a gain of 0.99995 is about
    // -0.0004 dB, and a phase of -0.001 is -0.36 degrees. The sign has to be decided after
    // rounding, or these would read ~0.00 and ~0.
    const Case cases[] = {
        {"db just below unity", db, 0.9999999f, L"+0.00_dB"},
        {"db -0.0004", db, 0.99995f, L"+0.00_dB"},
        {"db just above unity", db, 1.0000001f, L"+0.00_dB"},
        {"percent", std::make_shared<PercentFormatter<float>>(), -0.004f, L"0_%"},
        {"percent minus zero", std::make_shared<PercentFormatter<float>>(), -0.0f, L"0_%"},
        {"phase", std::make_shared<PhaseFormatter<float>>(), -0.001f, L"0\u00B0"},
        {"hz", std::make_shared<HzFormatter<float>>(true), -0.001f, L"+0.00_Hz"},
        {"ms", std::make_shared<MsFormatter<float>>(), -1e-9f, L"0.00_ms"},
        {"raw", raw, -0.04f, L"+0.0_st"},
        {"raw minus zero", raw, -0.0f, L"+0.0_st"},
    };
    for (const Case& c : cases) {
        const std::wstring text = c.formatter->format(c.value);
        EXPECT_EQ(show(text), show(t(c.expected))) << c.what;
        // States the rule directly, so a stray minus is reported as such and not just as a text
        // mismatch.
        EXPECT_EQ(text.find(L'\u2212'), std::wstring::npos) << c.what;
    }
}

TEST(ParameterFormatter, FloatFormattersParseTypedText)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<ParameterFormatter<float>> formatter;
        const wchar_t* text;
        float value;
        // Typed into a host's text field: text without a number leaves the value as it was.
        bool typedChangesValue = true;
    };
    const auto percent = std::make_shared<PercentFormatter<float>>();
    const auto db = std::make_shared<DbFormatter<float>>();
    const auto hz = std::make_shared<HzFormatter<float>>();
    const auto ms = std::make_shared<MsFormatter<float>>();
    const auto phase = std::make_shared<PhaseFormatter<float>>();
    const auto pan = std::make_shared<PanFormatter<float>>();
    // A bare number takes the formatter's own unit: 250 is milliseconds, so 0.25. Only a unit of
    // exactly s selects seconds here; "2 sec" is read as 2 ms. For decibels -6 gives 10^(-6/20),
    // about 0.501187. An L after the number in either case makes a pan negative.
    const Case cases[] = {
        {"percent", percent, L"50 %", 0.5f},
        {"db -6", db, L"-6", 0.501187f},
        {"db 0", db, L"0 dB", 1.0f},
        {"db minus infinity", db, L"~Inf dB", 0.0f},
        {"db ascii minus infinity", db, L" -inf", 0.0f},
        {"db garbage", db, L"loud", 1.0f, false},
        {"hz 1.5k", hz, L"1.5k", 1500.0f},
        {"hz 1.5 kHz", hz, L"1.5 kHz", 1500.0f},
        {"hz 1,5 kHz", hz, L"1,5 kHz", 1500.0f},
        {"ms 250", ms, L"250", 0.25f},
        {"ms 2 s", ms, L"2 s", 2.0f},
        {"ms 2s", ms, L"2s", 2.0f},
        {"ms 2 sec", ms, L"2 sec", 0.002f},
        {"ms shown", ms, L"250_ms", 0.25f},
        {"phase", phase, L"90", 0.25f},
        {"pan left", pan, L"30 % L", -0.3f},
        {"pan lower-case left", pan, L"30l", -0.3f},
        {"pan right", pan, L"30", 0.3f},
        {"pan centre", pan, L"<C>", 0.0f},
        {"pan centre typed", pan, L" c", 0.0f},
        {"pan garbage", pan, L"wide", 0.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.formatter->parse(t(c.text)), c.value, 1e-5f) << c.what;
        // No row expects -7, so it shows whether parseRaw wrote anything. Garbage makes parse
        // return a neutral value, 1 for "loud" and 0 for "wide", but parseRaw keeps the -7.
        // Infinity and C count as recognised texts and do overwrite it, though they hold no
        // digits.
        ParameterRawData raw = toRawData(-7.0f);
        c.formatter->parseRaw(t(c.text), &raw);
        EXPECT_NEAR(fromRawData<float>(raw), c.typedChangesValue ? c.value : -7.0f, 1e-5f) << c.what;
    }
}

TEST(ParameterFormatter, ShownTextReadsBack)
{
    struct Case
    {
        const char* what;
        std::shared_ptr<ParameterFormatter<float>> formatter;
        float value;
        // Allows for digits lost on display: a gain of 0.25 shows as -12.04 dB and reads back as
        // about 0.25003. Silence and 2500 Hz have to return exactly.
        float tolerance;
    };
    const Case cases[] = {
        {"percent", std::make_shared<PercentFormatter<float>>(), -0.37f, 1e-6f},
        {"db", std::make_shared<DbFormatter<float>>(), 0.25f, 1e-3f},
        {"db silence", std::make_shared<DbFormatter<float>>(), 0.0f, 0.0f},
        {"hz", std::make_shared<HzFormatter<float>>(), 2500.0f, 0.0f},
        {"hz low", std::make_shared<HzFormatter<float>>(), 31.5f, 1e-4f},
        {"ms", std::make_shared<MsFormatter<float>>(), 0.125f, 1e-6f},
        {"s", std::make_shared<MsFormatter<float>>(), 2.5f, 1e-6f},
        {"phase", std::make_shared<PhaseFormatter<float>>(), -0.5f, 1e-6f},
        {"pan left", std::make_shared<PanFormatter<float>>(), -0.4f, 1e-6f},
        {"pan right", std::make_shared<PanFormatter<float>>(), 0.75f, 1e-6f},
        {"raw", std::make_shared<RawFormatter<float>>(true, 2, L"st"), -7.25f, 1e-6f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.formatter->parse(c.formatter->format(c.value)), c.value, c.tolerance)
            << c.what << " " << show(c.formatter->format(c.value));
}

TEST(ParameterFormatter, IntegerAndTruthFormatters)
{
    const RawFormatter<int32_t> semis(true, 0, L"st");
    EXPECT_EQ(show(semis.format(-12)), "~12_st");
    EXPECT_EQ(show(semis.format(0)), "+0_st");
    // Parsing to an integer drops the fraction and does not round, so 2.6 is 2.
    EXPECT_EQ(semis.parse(L"2.6"), 2);
    EXPECT_EQ(semis.parse(t(L"~12_st")), -12);

    const BoolFormatter onOff(L"On", L"Off");
    // The constructor stores its texts in lower case, so format returns "on" although "On" was
    // passed in.
    EXPECT_EQ(onOff.onText, L"on");
    EXPECT_EQ(onOff.format(1), L"on");
    EXPECT_EQ(onOff.format(-5), L"on");
    EXPECT_EQ(onOff.format(0), L"off");
    struct Case
    {
        const wchar_t* text;
        int32_t value;
    };
    // Case does not matter, but a partial or unknown word is off, including "o", which begins both
    // texts.
    const Case onOffCases[] = {{L"ON", 1}, {L"on", 1}, {L"off", 0}, {L"", 0}, {L"o", 0}, {L"of", 0}, {L"x", 0}};
    for (const Case& c : onOffCases)
        EXPECT_EQ(onOff.parse(c.text), c.value) << show(c.text);

    const RawFormatter<bool> truth;
    EXPECT_EQ(truth.format(1), L"true");
    EXPECT_EQ(truth.format(0), L"false");
    // A lone T is enough for true, and anything unrecognised, even "yes", is false.
    const Case truthCases[] = {{L"true", 1}, {L"T", 1}, {L"false", 0}, {L"", 0}, {L"yes", 0}};
    for (const Case& c : truthCases)
        EXPECT_EQ(truth.parse(c.text), c.value) << show(c.text);
    EXPECT_EQ(truth.parse(truth.format(1)), 1);

    // Formats to empty text and parses to a default-constructed id whatever was typed, so a round
    // trip does not preserve the value.
    const NullFormatter<ModulationSourceId> none;
    EXPECT_EQ(none.format({0xFFFF, 3}), L"");
    EXPECT_EQ(none.parse(L"42"), ModulationSourceId{});
}
