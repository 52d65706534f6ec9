// The pitch shifter's row in scripts/host-check.sh: what the script's tone does through the
// processor at the two values of the parameter it moves.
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

// The script plays the generator's 1 kHz sine at −12 dBFS and 48 kHz through the defaults
// (Pitch 0, Grains, Low compensation) and reads the settled peak. At Pitch 0 the grains give
// back the tone held to the compensated delay, so at Mix 0.5 the dry and wet halves (equal
// power, cos and sin of π/4) meet nearly in phase: +2.72 dB, whatever the tone's phase (3.01
// would be exactly in phase).
TEST(PitchShiftHostLevel, MixFromZeroToAHalfRaisesTheHostChecksToneByItsTableFigure)
{
    constexpr double tableFigure = 2.72; // dB, the figure in scripts/host-check.sh
    const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
    const auto settledPeak = [&](float mix, double phase) {
        Rig rig(48000.0f);
        rig.set(PitchShiftIndex::mix, mix);
        std::vector<float> in(48000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0 + phase));
        const std::vector<float> out = rig.run(in);
        float peak = 0.0f;
        for (size_t i = 36000; i < out.size(); ++i)
            peak = std::max(peak, std::fabs(out[i]));
        return 20.0 * std::log10(static_cast<double>(peak));
    };
    for (double phase : {0.0, 0.7, 2.1}) {
        SCOPED_TRACE(phase);
        EXPECT_NEAR(settledPeak(0.0f, phase), -12.0, 0.05) << "the dry tone alone";
        EXPECT_NEAR(settledPeak(0.5f, phase) - settledPeak(0.0f, phase), tableFigure, 0.05);
    }
}

} // namespace
} // namespace corvid::pitchshift
