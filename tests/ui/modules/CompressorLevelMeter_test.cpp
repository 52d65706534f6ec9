// The threshold meter of the compressor and the limiter: rows on the decibel scale, the
// reduction box and threshold line in pixels at scale 1 and 2, dragging the threshold (one
// gesture per drag, clamped at the scale's ends) and no painting for changes that move no row.
#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/ui/modules/CompressorLevelMeter.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace corvid {
namespace {

// Feeds a CompressorLevelMeter from linear gain parameters through decibel views and checks the
// resulting rows, pixels, repaints and threshold writes. The fixture wraps each source in a view
// on one shared scale of -40 to 6 dB. Only the threshold's view is written back, so a drag travels
// from the meter through the view to the source. setDb() goes the other way: it sets a source as
// the host would and runs a frame. Rows count up from the bottom, about 3.41 to a decibel.
std::shared_ptr<Parameter<float, false>> linearSource(const wchar_t* name, std::shared_ptr<ParameterMapper<float>> mapper,
                                                      float value)
{
    auto p = std::make_shared<Parameter<float, false>>();
    p->setup(name, value, std::move(mapper), std::make_shared<RawFormatter<float>>(false, 3, L""), false, L"", false,
             0, 2, true);
    return p;
}

float fromDb(float db) { return std::pow(10.0f, db / 20.0f); }

// src-over of `colour` at `alpha` on an opaque `below`.
uint32_t over(uint32_t colour, int alpha, uint32_t below)
{
    // The result starts opaque and the loop blends just the three colour bytes.
    uint32_t out = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = (colour >> shift) & 0xff, b = (below >> shift) & 0xff;
        // Adding 127 before dividing rounds to the nearest value: 255 at alpha 32 over 0 gives
        // (8160 + 127) / 255 = 32.
        out |= uint32_t((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// The compressor's meter in a column 163 points high, fed as its panel feeds it.
class CompressorMeterTest : public test::UIFixture<>
{
protected:
    // 163 points hold 157 rows plus 3 points at each end. Row r is drawn 159 - r points below the
    // top, so row 156 lies at 3 and row 136 at 23.
    static constexpr float left = 20, top = 10, height = 163;

    CompressorMeterTest() : UIFixture(60, 200)
    {
        auto scale = std::make_shared<LinearMapper<float>>(-40.0f, 6.0f);
        auto numbers = std::make_shared<RawFormatter<float>>(false, 3, L"");
        levelView = makeDecibelView(level, scale, numbers);
        peakView = makeDecibelView(peak, scale, numbers);
        thresholdView = makeDecibelView(threshold, scale, numbers);
        attenuationView = makeDecibelView(attenuation, scale, numbers);
        // Without this link a drag would change the view and never reach the linear threshold. The
        // other three views only display, so they get no way back.
        writeDecibelViewBack(thresholdView, threshold);

        meter = std::make_shared<CompressorLevelMeter>();
        meter->setFixedSize(10, height);
        meter->setMarginsLeftTop(left, top);
        meter->setOrientation(TipletLevelMeter::BottomToTop);
        meter->setParameter(levelView);
        meter->setSecondaryParameter(peakView);
        meter->setThresholdParameter(thresholdView);
        meter->setAttenuationParameter(attenuationView);
        ui->root()->addChild(meter);
        frame();
    }

    void setDb(Parameter<float, false>& source, float db)
    {
        // Setting as the host keeps these changes apart from user edits, which one test counts.
        source.setRawValue(fromDb(db), ParameterSource::host);
        frame();
    }

    std::shared_ptr<Parameter<float, false>> level = linearSource(L"Current Gain", std::make_shared<LinearMapper<float>>(0.0f, 2.0f), 0);
    std::shared_ptr<Parameter<float, false>> peak = linearSource(L"Current Peak", std::make_shared<LinearMapper<float>>(0.0f, 2.0f), 0);
    // The mapper's ends are the ends of the decibel scale: 0.01 is -40 dB and 1.99526 is 6 dB. The
    // threshold starts at the bottom.
    std::shared_ptr<Parameter<float, false>> threshold =
        linearSource(L"Threshold", std::make_shared<ExponentialMapper<float>>(0.01f, 1.99526f, 0.0f), 0.01f);
    // Attenuation is a gain factor: 1 means no reduction, and -12 dB is about 0.25.
    std::shared_ptr<Parameter<float, false>> attenuation =
        linearSource(L"Current Attenuation", std::make_shared<LinearMapper<float>>(0.0f, 1.0f), 1);
    std::shared_ptr<TransformingParameter<float>> levelView, peakView, thresholdView, attenuationView;
    std::shared_ptr<CompressorLevelMeter> meter;
};

TEST_F(CompressorMeterTest, RowsFollowTheDecibelScaleOfAColumn163PointsHigh)
{
    EXPECT_EQ(meter->pixelCount(), 157);
    EXPECT_EQ(meter->zeroRow(), 137);
    struct Case
    {
        float db;
        int32_t row;
    };
    // A row is (dB + 40) / 46 * 157, rounded. 0 dB gives 136.5 and so 137, -10 dB gives 102.4 and
    // so 102. -60 dB is below the scale and stays at row 0.
    for (const Case c : {Case{0, 137}, Case{-10, 102}, Case{-20, 68}, Case{-30, 34}, Case{-40, 0}, Case{6, 157},
                         Case{-60, 0}}) {
        SCOPED_TRACE(testing::Message() << c.db << " dB");
        setDb(*threshold, c.db);
        EXPECT_EQ(meter->thresholdRow(), c.row);
    }
    // Modulation moves the line, as far as the scale goes.
    setDb(*threshold, -20);
    // The offset adds to the position on the scale, where -20 dB is 20 / 46. With 0.5 the line
    // reaches row 147; with 0.7 it would reach 178 and stops at 157.
    for (const float offset : {0.5f, 0.7f}) {
        threshold->setModulation(offset);
        frame();
        EXPECT_EQ(meter->thresholdRow(), std::min(int32_t(std::floor((20.0f / 46 + offset) * 157 + 0.5f)), 157));
    }
}

TEST_F(CompressorMeterTest, TheReductionBoxHangsFromTheZeroRowToTheReduction)
{
    EXPECT_EQ(meter->attenuationRow(), meter->zeroRow()) << "no reduction: an empty box";
    setDb(*attenuation, -12);
    // (-12 + 40) / 46 * 157 = 95.57, which rounds to 96.
    EXPECT_EQ(meter->attenuationRow(), 96);
    // The higher row is passed first, and the height must still come out positive.
    EXPECT_TRUE(meter->segmentRect(meter->zeroRow(), meter->attenuationRow(), false).height() > 0);
}

TEST_F(CompressorMeterTest, BoxAndLinePixelsAtScaleOneAndTwo)
{
    const uint32_t active = themePalette().active;
    const uint32_t background = meter->getStyle<styles::PanelBackgroundColor>();
    const uint32_t interior = over(active, 32, background);
    // If the two colours were nearly alike, the pixel checks below could not tell box from
    // background.
    ASSERT_GT(test::colourDistance(active, background), 40);

    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        ui->setUIScale(scale);
        // The pixel at meter point (x, y): the centre of its device pixel block.
        auto at = [&](const Surface& s, float x, float y) {
            // At scale 2, x 5 becomes (20 + 5) * 2 + 1 - 0.5 = 50.5 and is cut to device pixel 50.
            return s.pixel(int32_t((left + x) * scale + scale / 2 - 0.5f), int32_t((top + y) * scale + scale / 2 - 0.5f));
        };

        // Both values are set anew because the pass at scale 1 ends with the threshold at 6 dB. At
        // -40 dB its line is at the bottom, away from the sampled points.
        setDb(*attenuation, 0);
        setDb(*threshold, -40);
        auto plain = test::renderAll(*ui);
        for (const float y : {23.0f, 40.0f, 63.0f})
            EXPECT_LE(test::colourDistance(at(*plain, 0, y), background), 2) << "no reduction, no box, y " << y;

        // 12 dB: rows 96..137 are the points 23..63 down from the meter's top.
        setDb(*attenuation, -12);
        auto box = test::renderAll(*ui);
        for (const float y : {23.0f, 40.0f, 63.0f}) {
            SCOPED_TRACE(testing::Message() << "y " << y);
            EXPECT_LE(test::colourDistance(at(*box, 0, y), active), 1) << "left edge";
            EXPECT_LE(test::colourDistance(at(*box, 9, y), active), 1) << "right edge";
            // x 1 is the first point inside the edge, so an outline thicker than one point would
            // fail here.
            EXPECT_LE(test::colourDistance(at(*box, 1, y), interior), 2) << test::hexColour(at(*box, 1, y));
            EXPECT_LE(test::colourDistance(at(*box, 5, y), interior), 2);
        }
        EXPECT_LE(test::colourDistance(at(*box, 0, 22), background), 2) << "above the zero row";
        EXPECT_LE(test::colourDistance(at(*box, 0, 64), background), 2) << "below the reduction";

        // +6 dB draws in row 156, the topmost: the point 3 down from the top.
        setDb(*attenuation, 0);
        setDb(*threshold, 6);
        ASSERT_EQ(meter->thresholdRow(), 157);
        auto line = test::renderAll(*ui);
        for (const float x : {0.0f, 5.0f, 9.0f})
            EXPECT_LE(test::colourDistance(at(*line, x, 3), active), 1) << "x " << x;
        // Bare background on both sides of the line proves it one point thick at either scale.
        EXPECT_LE(test::colourDistance(at(*line, 5, 2), background), 2);
        EXPECT_LE(test::colourDistance(at(*line, 5, 4), background), 2);
    }
}

TEST_F(CompressorMeterTest, AFullHeightDragSweepsTheThresholdAndClampsInOneGesture)
{
    int begins = 0, ends = 0;
    auto token = std::make_shared<int>(0);
    threshold->onGestureBegin.connect(token, [&] { ++begins; });
    threshold->onGestureEnd.connect(token, [&] { ++ends; });
    const float x = left + 5;
    const float bottom = top + height - 3;

    ui->mouseMoveTo(x, bottom);
    ui->mouseDown(0);
    ui->mouseMoveTo(x + 30, bottom);
    frame();
    EXPECT_FLOAT_EQ(threshold->value, 0.01f) << "horizontal moves change nothing";
    ui->mouseMoveTo(x + 30, bottom - height / 2);
    frame();
    // Half the height is half of the 46 dB: -40 + 23 = -17.
    EXPECT_NEAR(thresholdView->value, -17.0f, 0.3f);
    ui->mouseMoveTo(x, bottom - height);
    frame();
    EXPECT_NEAR(threshold->value, 1.99526f, 1e-4f) << "a full height covers the scale";
    // This takes the mouse to y 170 - 326 = -156, above the window, with the button still held.
    // The overshoot must neither pass 6 dB nor end the gesture.
    ui->mouseMoveTo(x, bottom - 2 * height);
    frame();
    EXPECT_NEAR(threshold->value, 1.99526f, 1e-4f) << "and stops at its top";
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);

    ui->mouseMoveTo(x, top + 10);
    ui->mouseDown(0);
    // Three heights would be 138 dB, far beyond the 46 dB of the scale, in one move with no frame
    // before the release.
    ui->mouseMoveTo(x, top + 10 + 3 * height);
    ui->mouseUp(0);
    frame();
    EXPECT_NEAR(threshold->value, 0.01f, 1e-6f) << "and at its bottom";
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
}

TEST_F(CompressorMeterTest, TheThresholdFromOutsideMovesTheLineWithoutWritingBack)
{
    int userEdits = 0;
    auto token = std::make_shared<int>(0);
    // Listens for user changes alone. setDb() writes as the host, so a count above zero would mean
    // the view had written its recomputed value back as an edit.
    threshold->onValueChanged.connect(token, [&] { ++userEdits; }, ParameterSource::user);
    setDb(*threshold, -10);
    EXPECT_EQ(meter->thresholdRow(), 102);
    EXPECT_EQ(userEdits, 0) << "the view's recomputation is not an edit";
}

TEST_F(CompressorMeterTest, AValueChangeThatMovesNoRowPaintsNothing)
{
    setDb(*level, -20);
    setDb(*peak, -10);
    setDb(*attenuation, -12);
    int dirty = 0;
    auto token = std::make_shared<int>(0);
    // Connected after the first values are in place, so their repaints are not counted; empty
    // regions do not count either.
    ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty += r.isEmpty() ? 0 : 1; });

    // 0.01 dB is far less than one row (46 dB over 157 rows).
    setDb(*level, -20.01f);
    setDb(*peak, -10.01f);
    // The tightest of the three: -12 dB lies at 95.57 and -12.01 dB at 95.53, just above the point
    // where rounding would give row 95.
    setDb(*attenuation, -12.01f);
    EXPECT_EQ(dirty, 0);

    // -15 dB is row 85, 17 rows above the level's current row 68.
    setDb(*level, -15);
    EXPECT_GE(dirty, 1) << "a row that moves repaints";
}

} // namespace
} // namespace corvid
