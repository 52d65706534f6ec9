// Every host parameter of every installed product, loaded through its VST3 loader and used the
// way a host that works in plain values does: it takes plain(0)..plain(1) as the range and
// refuses values outside it, sets a plain value through plainParamToNormalized and
// setParamNormalized, reads it back through normalizedParamToPlain and shows the parameter's
// text. The product's own text for the value is what its VST2 loader displays for it.
#include "host/LoadedEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace corvid::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// A VST3 text as the VST2 display shows it: ASCII, the minus sign as '-', the Unicode spaces
// the products' texts use as ' ', other characters left out.
std::string asVst2Display(const char16* text)
{
    std::string s;
    for (size_t i = 0; text[i]; ++i) {
        const char16 c = text[i];
        if (c < 0x7F)
            s.push_back(static_cast<char>(c));
        else if (c == 0x2212)
            s.push_back('-');
        else if (c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F)
            s.push_back(' ');
    }
    return s;
}

std::string vst2Display(LoadedVst2Effect& effect, int32_t index)
{
    std::array<char, 256> text{};
    effect.dispatch(vst2::effGetParamDisplay, index, 0, text.data());
    return text.data();
}

class Vst3HostParameters : public ::testing::TestWithParam<std::string>
{
};

TEST_P(Vst3HostParameters, PlainRangesRiseAndPlainValuesSetReadBackWithTheProductsText)
{
    LoadedVst3Effect vst3(GetParam());
    ASSERT_TRUE(vst3.ready());
    LoadedVst2Effect vst2(GetParam());
    ASSERT_NE(vst2.effect, nullptr);
    IEditController& c = *vst3.controller;
    int checked = 0;
    for (int32 index = 0; index < c.getParameterCount(); ++index) {
        ParameterInfo info;
        ASSERT_EQ(c.getParameterInfo(index, info), kResultOk);
        if (!(info.flags & ParameterInfo::kCanAutomate))
            continue; // the MIDI controller proxies
        // Both formats list the host parameters in the same order.
        ASSERT_LT(index, vst2.effect->numParams);
        SCOPED_TRACE(asciiText(info.title));
        const double low = c.normalizedParamToPlain(info.id, 0.0);
        const double high = c.normalizedParamToPlain(info.id, 1.0);
        EXPECT_LE(low, high);
        const double tolerance = 1e-5 * std::max({1.0, std::fabs(low), std::fabs(high)});
        // Each step of a stepped parameter, eight points along a continuous one.
        const int points = info.stepCount > 0 ? info.stepCount : 8;
        for (int k = 0; k <= points; ++k) {
            const double plain = low + (high - low) * k / points;
            SCOPED_TRACE("plain " + std::to_string(plain));
            const ParamValue asked = c.plainParamToNormalized(info.id, plain);
            EXPECT_NEAR(c.normalizedParamToPlain(info.id, asked), plain, tolerance);
            ASSERT_EQ(c.setParamNormalized(info.id, asked), kResultOk);
            vst2.effect->setParameter(vst2.effect, index, static_cast<float>(asked));
            // The product keeps the value asked for unless its own rules move it (the dynamics
            // thresholds keep Low at or below High), as it does under VST2 too.
            const double kept = vst2.effect->getParameter(vst2.effect, index);
            const ParamValue normalised = c.getParamNormalized(info.id);
            EXPECT_NEAR(normalised, kept, 1e-6);
            const double expected = std::fabs(kept - asked) < 1e-6 ? plain : c.normalizedParamToPlain(info.id, kept);
            EXPECT_NEAR(c.normalizedParamToPlain(info.id, normalised), expected, tolerance);
            String128 text{};
            ASSERT_EQ(c.getParamStringByValue(info.id, normalised, text), kResultOk);
            EXPECT_EQ(asVst2Display(text), vst2Display(vst2, index));
        }
        ++checked;
    }
    EXPECT_GT(checked, 1);
}

INSTANTIATE_TEST_SUITE_P(Installed, Vst3HostParameters, ::testing::ValuesIn(installedProducts()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return testName(info.param); });

} // namespace
} // namespace corvid::test
