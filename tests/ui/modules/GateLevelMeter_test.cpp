// The gate's meter: threshold and closing rows on the −60 to +6 dB scale, the band between
// them, colours by gate state, the double-click reset and a full-height drag of the threshold.
#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/platform/Colour.h"
#include "engine/ui/modules/GateLevelMeter.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvid {
namespace {

// Makes a source parameter holding a linear gain or gate value. The value is given in raw units:
// the threshold's 1.0 means 0 dB.
std::shared_ptr<Parameter<float, false>> gateSource(const wchar_t* name, std::shared_ptr<ParameterMapper<float>> mapper,
                                                    float value)
{
    auto p = std::make_shared<Parameter<float, false>>();
    p->setup(name, value, std::move(mapper), std::make_shared<RawFormatter<float>>(false, 3, L""), false, L"", false,
             0, 2, true);
    return p;
}

// The sources hold linear values, while the meter is bound to decibel views of level, threshold
// and tolerance; the gate state goes in directly. Tests mostly write to a source and read rows,
// colours or pixels from the meter, and the pointer tests go the other way.
class GateMeterTest : public test::UIFixture<>
{
protected:
    static constexpr float left = 20, top = 10, height = 180;

    GateMeterTest() : UIFixture(60, 200)
    {
        // Level and threshold share one scale, so equal gains land on equal rows. The threshold's
        // source range matches it: 20·log10(0.001) = −60 and 20·log10(1.99526) ≈ 6. Tolerance is a
        // ratio from 1 to 10, hence its own 0 to 20 dB.
        auto scale = std::make_shared<LinearMapper<float>>(-60.0f, 6.0f);
        auto numbers = std::make_shared<RawFormatter<float>>(false, 3, L"");
        levelView = makeDecibelView(level, scale, numbers);
        thresholdView = makeDecibelView(threshold, scale, numbers);
        toleranceView = makeDecibelView(tolerance, std::make_shared<LinearMapper<float>>(0.0f, 20.0f), numbers);
        // Carries edits of the view back to the linear source. The double-click and drag tests
        // read the source, so they depend on it.
        writeDecibelViewBack(thresholdView, threshold);

        meter = std::make_shared<GateLevelMeter>();
        meter->setFixedSize(10, height);
        meter->setMarginsLeftTop(left, top);
        meter->setOrientation(TipletLevelMeter::BottomToTop);
        meter->setParameter(levelView);
        meter->setThresholdParameter(thresholdView);
        meter->setToleranceParameter(toleranceView);
        meter->setGateParameter(gate);
        ui->root()->addChild(meter);
        frame();
    }

    // Rounds to the nearest row, counted from the bottom. With 174 rows, −60 dB gives 0, 0 dB
    // gives floor(158.18 + 0.5) = 158 and +6 dB gives 174.
    int32_t rowOfDb(double db) const { return int32_t(std::floor((db + 60) / 66 * meter->pixelCount() + 0.5)); }

    std::shared_ptr<Parameter<float, false>> level = gateSource(L"Current Gain", std::make_shared<LinearMapper<float>>(0.0f, 2.0f), 0);
    std::shared_ptr<Parameter<float, false>> threshold =
        gateSource(L"Threshold", std::make_shared<ExponentialMapper<float>>(0.001f, 1.99526f, 0.0f), 1.0f);
    std::shared_ptr<Parameter<float, false>> tolerance =
        gateSource(L"Tolerance", std::make_shared<ExponentialMapper<float>>(1.0f, 10.0f, 0.0f), 2.0f);
    std::shared_ptr<Parameter<float, false>> gate = gateSource(L"Current Gate", std::make_shared<LinearMapper<float>>(0.0f, 1.0f), 0);
    std::shared_ptr<TransformingParameter<float>> levelView, thresholdView, toleranceView;
    std::shared_ptr<GateLevelMeter> meter;
};

TEST_F(GateMeterTest, ThresholdAndClosingRowsFollowThresholdAndTolerance)
{
    const int32_t length = meter->pixelCount();
    // The height of 180 less 3 pixels at either end.
    ASSERT_EQ(length, 174);
    EXPECT_EQ(meter->thresholdRow(), int32_t(std::floor(60.0 / 66 * length + 0.5)));
    // The gate closes at the threshold less the tolerance. A tolerance of 2 is about 6.02 dB, so
    // from 0 dB the closing line falls to −6.02 dB, row 142.
    EXPECT_EQ(meter->closingRow(), rowOfDb(-20 * std::log10(2.0)));
    EXPECT_LT(meter->closingRow(), meter->thresholdRow());

    tolerance->setRawValue(1.0f, ParameterSource::host);
    frame();
    EXPECT_EQ(meter->closingRow(), meter->thresholdRow()) << "no tolerance: the lines coincide";

    threshold->setRawValue(std::pow(10.0f, -30.0f / 20), ParameterSource::host);
    // A ratio of 10 is 20 dB, which puts the closing line at −50 dB for a threshold of −30 dB.
    tolerance->setRawValue(10.0f, ParameterSource::host);
    frame();
    EXPECT_EQ(meter->thresholdRow(), rowOfDb(-30));
    EXPECT_EQ(meter->closingRow(), rowOfDb(-50));
}

TEST_F(GateMeterTest, LinesAndBandTakeTheGateStateColour)
{
    const uint32_t alert = themePalette().alert, active = themePalette().active;
    const uint32_t background = meter->getStyle<styles::PanelBackgroundColor>();
    struct Case
    {
        float state;
        uint32_t colour;
    };
    for (const float scale : {1.0f, 2.0f}) {
        ui->setUIScale(scale);
        for (const Case c : {Case{0, alert}, Case{1, active}, Case{0.5f, blendColors(alert, active, 0.5f)}}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", gate " << c.state);
            gate->setRawValue(c.state, ParameterSource::host);
            EXPECT_EQ(meter->markColour(), c.colour);
            const auto s = test::renderAll(*ui);
            // Turns a row counted from the bottom into a window pixel; the extra half picks the
            // middle of the row. Row 158 gives y = 180 − 3 − 158 − 0.5 = 18.5, which is pixel 28
            // at scale 1 and 57 at scale 2.
            auto at = [&](float x, int32_t row) {
                const float y = height - 3 - float(row) - 0.5f;
                return s->pixel(int32_t((left + x) * scale), int32_t((top + y) * scale));
            };
            // First, middle and last column of the 10 wide meter, so the lines have to span its
            // full width.
            for (const float x : {0.0f, 5.0f, 9.0f}) {
                EXPECT_LE(test::colourDistance(at(x, meter->thresholdRow()), c.colour), 1) << "threshold line, x " << x;
                EXPECT_LE(test::colourDistance(at(x, meter->closingRow()), c.colour), 1) << "closing line";
            }
            // The band: the colour at 32/255 over the background.
            const int32_t middle = (meter->closingRow() + meter->thresholdRow()) / 2;
            // Starts opaque, since the loop fills just the three colour channels. The weights 32
            // and 223 add up to 255 and the 127 rounds the division: 200 over 40 gives (6400 +
            // 8920 + 127) / 255 = 60.
            uint32_t band = 0xff000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = (c.colour >> shift) & 0xff, b = (background >> shift) & 0xff;
                band |= uint32_t((a * 32 + b * 223 + 127) / 255) << shift;
            }
            EXPECT_LE(test::colourDistance(at(5, middle), band), 2) << test::hexColour(at(5, middle));
            EXPECT_LE(test::colourDistance(at(5, meter->thresholdRow() + 2), background), 2) << "above the line";
        }
    }
}

TEST_F(GateMeterTest, ATopThresholdStaysInsideTheMeter)
{
    threshold->setRawValue(1.99526f, ParameterSource::host);
    frame();
    EXPECT_EQ(meter->thresholdRow(), meter->pixelCount());
    gate->setRawValue(1, ParameterSource::host);
    const auto s = test::renderAll(*ui);
    // By the row formula of the previous test, row 174 would fall on pixel 12, inside the 3 pixel
    // edge. The line is looked for at pixel 13, the first one below that edge.
    EXPECT_LE(test::colourDistance(s->pixel(int32_t(left + 5), int32_t(top + 3)), themePalette().active), 1);
}

TEST_F(GateMeterTest, DoubleClickResetsTheThresholdToZeroDecibels)
{
    // −20 dB, well away from the value the reset should restore.
    threshold->setRawValue(0.1f, ParameterSource::host);
    frame();
    int begins = 0, ends = 0;
    auto token = std::make_shared<int>(0);
    // Counted on the source, not on the view, so the gesture has to come through the write-back as
    // well.
    threshold->onGestureBegin.connect(token, [&] { ++begins; });
    threshold->onGestureEnd.connect(token, [&] { ++ends; });
    ui->mouseMoveTo(left + 5, top + 50);
    ui->mouseDoubleClick(0);
    ui->mouseUp(0);
    frame();
    EXPECT_NEAR(threshold->value, 1.0f, 1e-6f);
    // Begins and ends must balance, but their number is left open, as long as there is at least
    // one.
    EXPECT_EQ(begins, ends);
    EXPECT_GE(begins, 1);
}

TEST_F(GateMeterTest, AFullHeightDragUpFromTheBottomSweepsTheWholeRange)
{
    // The bottom of the range, −60 dB, so the drag has the full 66 dB to cover.
    threshold->setRawValue(0.001f, ParameterSource::host);
    frame();
    const float x = left + 5, bottom = top + height - 3;
    ui->mouseMoveTo(x, bottom);
    ui->mouseDown(0);
    ui->mouseMoveTo(x, bottom - height / 2);
    // From y = 187 this reaches y = 7, above the meter's top edge at 10, so the drag has to go on
    // outside the control.
    ui->mouseMoveTo(x, bottom - height);
    frame();
    EXPECT_NEAR(threshold->value, 1.99526f, 1e-4f);
    // Far above the window, at y = −353, with the button still down: the value has to stay at the
    // top of the range.
    ui->mouseMoveTo(x, bottom - 3 * height);
    frame();
    EXPECT_NEAR(threshold->value, 1.99526f, 1e-4f) << "never past the range";
    ui->mouseUp(0);
    frame();
}

} // namespace
} // namespace corvid
