// The pitch shifter's row in scripts/host-check.sh: what the script's tone does through the
// processor at the two values of the parameter it moves, and why that parameter and values.
#include "products/ProductTestRig.h"
#include "products/pitchshift/PitchShiftDsp.h"
#include "products/pitchshift/PitchShiftModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvid::pitchshift {
namespace {

using Rig = test::DspRig<PitchShiftDspModel, PitchShiftDsp>;

constexpr int rate = 48000;
constexpr int quarter = rate / 4;

struct Setting
{
    int32_t algorithm;
    float mix;
};

// The script plays the generator's 1 kHz sine at −12 dBFS and 48 kHz through the defaults
// (Pitch 0, Grains, Mix 1, Low compensation) with one parameter moved, and reads the track's
// peak meter over a quarter of a second, two seconds after each value is set: the moment is
// the host's. The peak of each quarter second from half a second to ten seconds, in dBFS.
std::vector<double> quarterSecondPeaks(Setting s, double phase)
{
    const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
    Rig rig(static_cast<float>(rate));
    rig.set(PitchShiftIndex::mix, s.mix);
    rig.model.setParameterValue(PitchShiftIndex::algorithm, toRawData(s.algorithm));
    std::vector<float> in(10 * static_cast<size_t>(rate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(i) / rate + phase));
    const std::vector<float> out = rig.run(in);
    std::vector<double> peaks;
    for (size_t from = 2 * quarter; from + quarter <= out.size(); from += quarter) {
        float peak = 0.0f;
        for (size_t i = from; i < from + quarter; ++i)
            peak = std::max(peak, std::fabs(out[i]));
        peaks.push_back(20.0 * std::log10(static_cast<double>(peak)));
    }
    return peaks;
}

// Every grain reads the tone at its own random delay (10 to 30 ms, many cycles of the tone),
// so the grains' sum swells and sinks as they come and go, and so does the tone's peak with any
// share of it in the mix: a host reading the meter at another moment reads another level (at
// Mix 0.5 anywhere from about 2 dB below the dry tone's peak to 6 dB above it). The dry tone
// alone, and the correlated engine, whose head at Pitch 0 never jumps and reads the tone whole,
// hold one level at every moment. The row sets Algorithm to Correlated for both of its values,
// so it expects no change: the tone at −12 dBFS through the wet path, whenever it is read.
TEST(PitchShiftHostLevel, OnlyTheHostChecksSettingsHoldOneLevelWheneverTheMeterIsRead)
{
    constexpr double tolerance = 0.5; // dB, the script's
    const struct
    {
        Setting setting;
        bool steady; // every quarter second at −12 dBFS; else spread over twice the tolerance
    } cases[] = {
        {{PitchShiftConstants::correlated, 1.0f}, true}, // the row's values
        {{PitchShiftConstants::grains, 0.0f}, true},      // the dry tone alone
        {{PitchShiftConstants::grains, 0.5f}, false}, // the row before, which expected +2.72 dB
        {{PitchShiftConstants::grains, 1.0f}, false},
    };
    for (const auto& c : cases) {
        for (double phase : {0.0, 0.7}) {
            SCOPED_TRACE(testing::Message() << "algorithm " << c.setting.algorithm << ", mix " << c.setting.mix
                                            << ", phase " << phase);
            const std::vector<double> peaks = quarterSecondPeaks(c.setting, phase);
            const auto [lowest, highest] = std::minmax_element(peaks.begin(), peaks.end());
            if (c.steady) {
                EXPECT_NEAR(*lowest, -12.0, 0.05);
                EXPECT_NEAR(*highest, -12.0, 0.05);
            } else {
                EXPECT_GT(*highest - *lowest, 2.0 * tolerance);
            }
        }
    }
}

} // namespace
} // namespace corvid::pitchshift
