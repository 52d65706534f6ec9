// The read-outs of module panels: the parameter display, the fraction display, the value
// stripe and the wave display.
#include "core/EditorModelTestProduct.h"
#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/ModulationEditorModel.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modules/ParameterValueStripe.h"
#include "engine/ui/modules/TipletFractionDisplay.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/TipletWaveDisplay.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace corvid {
namespace {

using test::colourDistance;
using test::hexColour;

// ---- parameter display ----

class TipletParameterDisplayTest : public test::UIFixture<>
{
protected:
    // Declared ahead of the display, so it is constructed first and destroyed after it.
    test::BundleResources resources;
    std::shared_ptr<TipletParameterDisplay> display = std::make_shared<TipletParameterDisplay>();
    // The default of 25 in a range of 0 to 100 is 0.25 normalised, the value the drag and
    // double-click cases start from.
    std::shared_ptr<Parameter<float, false>> time = test::makeTestParameter(L"Time", 0, 100, 25);

    TipletParameterDisplayTest()
    {
        display->setFixedSize(80, 30);
        ui->root()->addChild(display);
        display->setParameter(time);
        frame();
    }
    uint32_t textColour() const { return display->label()->getStyle<styles::TextColor>(); }
};

TEST_F(TipletParameterDisplayTest, ShowsTheValueTextAndOptionallyTheName)
{
    EXPECT_EQ(display->label()->text(), time->getText());
    time->setNormalised(0.5f, ParameterSource::host);
    // No frame runs between the change and this check: the label follows the parameter at once.
    EXPECT_EQ(display->label()->text(), time->getText());
    display->setShowName(true);
    frame();
    EXPECT_EQ(display->label()->text(), L"Time: " + time->getText());
    display->setParameter(nullptr);
    EXPECT_EQ(display->label()->text(), L"");
}

TEST_F(TipletParameterDisplayTest, TheTextTakesTheHandleColourWhileHovered)
{
    EXPECT_EQ(textColour(), themePalette().active);
    ui->mouseMoveTo(40, 15);
    EXPECT_EQ(textColour(), themePalette().handle);
    // This point lies outside the 80 x 30 display, so the pointer has left it. The text colour
    // changes on the mouse move itself, without a frame, and the background is not part of the
    // hover effect.
    ui->mouseMoveTo(150, 80);
    EXPECT_EQ(textColour(), themePalette().active);
    EXPECT_EQ(display->backgroundColor(), themePalette().control_background);
}

TEST_F(TipletParameterDisplayTest, SensitivityScalesTheDrag)
{
    struct Case
    {
        float sensitivity;
        float up;
        float change;
    };
    // A drag changes the value by distance × sensitivity × 0.0025: 100 × 1 × 0.0025 is 0.25, and
    // with a sensitivity of 0.2 it is 0.05. The distance in the last row also works out to 100.
    const Case cases[] = {{1, 100, 0.25f}, {0.2f, 100, 0.05f}, {0.2f, 2000 / 20.0f, 0.05f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        display->setDragSensitivity(c.sensitivity);
        // Every turn starts from 0.25 again, otherwise the drags would add up from one row to the
        // next.
        time->setNormalised(0.25f, ParameterSource::host);
        frame(1000);
        // A fresh log for each turn, so the count below covers one drag only.
        test::GestureLog log;
        log.watch(*time);
        ui->mouseMoveTo(40, 15);
        ui->mouseDown(0);
        // Up is towards smaller y. The pointer ends at 15 - 100 = -85, above the window, and the
        // drag must go on following it there.
        ui->mouseMoveTo(40, 15 - c.up);
        ui->mouseUp(0);
        EXPECT_NEAR(time->getNormalised(), 0.25f + c.change, 1e-4);
        // However far the pointer moves, one press opens exactly one edit gesture.
        EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "begin"), 1);
    }
}

TEST_F(TipletParameterDisplayTest, DisabledGoesThroughTheMatrixAndStillEdits)
{
    display->setEnabled(false);
    frame();
    EXPECT_TRUE(display->hasLayerPaint());
    ui->mouseMoveTo(40, 15);
    ui->mouseDoubleClick(0);
    ui->mouseUp(0);
    EXPECT_FLOAT_EQ(time->getNormalised(), 0.25f) << "reset to the default";
}

// ---- fraction display ----

class TipletFractionDisplayTest : public test::UIFixture<>
{
protected:
    test::BundleResources resources;
    std::shared_ptr<TipletFractionDisplay> fraction = std::make_shared<TipletFractionDisplay>();
    std::shared_ptr<Parameter<float, false>> beats = test::makeTestParameter(L"Beats", 1, 16, 3);
    std::shared_ptr<Parameter<float, false>> bar = test::makeTestParameter(L"Bar", 1, 16, 4);

    TipletFractionDisplayTest()
    {
        fraction->setFixedSize(100, 30);
        ui->root()->addChild(fraction);
        // Only the numerator gets a reduced sensitivity; the drag case below relies on this 0.2.
        fraction->setNumeratorSensitivity(0.2f);
        fraction->setNumeratorParameter(beats);
        fraction->setDenominatorParameter(bar);
        frame();
    }
};

TEST_F(TipletFractionDisplayTest, BothHalvesShowTheirText)
{
    EXPECT_EQ(fraction->numeratorLabel()->text(), beats->getText());
    EXPECT_EQ(fraction->denominatorLabel()->text(), bar->getText());
    EXPECT_EQ(fraction->slash()->text(), L"/");
    // The 100-wide display is split near x 50. Each box may cross the middle by one unit at most,
    // so the halves cannot noticeably overlap.
    EXPECT_LE(fraction->numeratorBox()->boundsInWindow().right, 51);
    EXPECT_GE(fraction->denominatorBox()->boundsInWindow().left, 49);
    beats->setNormalised(1, ParameterSource::host);
    EXPECT_EQ(fraction->numeratorLabel()->text(), beats->getText());
    fraction->setDenominatorParameter(nullptr);
    EXPECT_EQ(fraction->denominatorLabel()->text(), L"");
}

TEST_F(TipletFractionDisplayTest, EachHalfDragsItsOwnParameterAndNeverResets)
{
    const float before = beats->getNormalised();
    // x 20 lies in the numerator's half and x 80 in the denominator's. The drag goes from y 15 to
    // -85, which is 100 units up.
    ui->mouseMoveTo(20, 15);
    ui->mouseDown(0);
    ui->mouseMoveTo(20, -85);
    ui->mouseUp(0);
    EXPECT_NEAR(beats->getNormalised(), before + 0.05f, 1e-4) << "100 × 0.2 × 0.0025";
    frame(1000);
    ui->mouseMoveTo(80, 15);
    ui->mouseDoubleClick(0);
    ui->mouseUp(0);
    // The parameter is moved away from its default before the second double-click. A reset that
    // put back the default would go unnoticed if the value were still sitting on it.
    bar->setNormalised(0.9f, ParameterSource::host);
    ui->mouseDoubleClick(0);
    ui->mouseUp(0);
    EXPECT_FLOAT_EQ(bar->getNormalised(), 0.9f) << "no double-click reset";
}

TEST_F(TipletFractionDisplayTest, HoverRecoloursOnlyThatHalf)
{
    ui->mouseMoveTo(20, 15);
    // The colour is read from the box of each half, so hovering one half can be told apart from
    // hovering the whole display.
    EXPECT_EQ(fraction->numeratorBox()->getStyle<styles::TextColor>(), themePalette().handle);
    EXPECT_EQ(fraction->denominatorBox()->getStyle<styles::TextColor>(), themePalette().active);
    ui->mouseMoveTo(150, 80);
    EXPECT_EQ(fraction->numeratorBox()->getStyle<styles::TextColor>(), themePalette().active);
}

TEST_F(TipletFractionDisplayTest, ARebindStopsFollowingTheOldParameter)
{
    auto other = test::makeTestParameter(L"Other", 1, 16, 2);
    fraction->setNumeratorParameter(other);
    // Taken after the rebind, so it is the new parameter's text. Had the label kept listening to
    // the old parameter, the change below would replace it.
    const std::wstring shown = fraction->numeratorLabel()->text();
    beats->setNormalised(0.9f, ParameterSource::host);
    EXPECT_EQ(fraction->numeratorLabel()->text(), shown);
}

TEST_F(TipletFractionDisplayTest, EachHalfAnswersForItsParameter)
{
    // Runs a frame before asking, so the query sees a finished layout. When nothing is found it
    // returns a null pointer of the list's element type, so a miss fails the comparison instead of
    // reading the front of an empty list.
    auto at = [this](float x) {
        frame();
        const auto found = queryParametersAt(*ui, x, 15);
        return found.empty() ? nullptr : found.front();
    };
    EXPECT_EQ(at(20), beats);
    EXPECT_EQ(at(80), bar);
}

// ---- value stripe ----

class ParameterValueStripeTest : public test::UIFixture<>
{
protected:
    std::shared_ptr<test::TestProductModel> model = test::makeTestProduct();
    // Initialised from the model, so it has to stay declared after it.
    std::shared_ptr<ParameterBase> gain = model->getAnyParameter(1);
    std::shared_ptr<ParameterValueStripe> stripe = std::make_shared<ParameterValueStripe>();

    ParameterValueStripeTest()
    {
        // An odd width makes half a fill end in the middle of a pixel, at 50.5, which shows how
        // the edge is rounded. Only the width is set: the height of 1 is the stripe's own.
        stripe->setFixedWidth(101);
        // Puts the one-unit stripe on pixel row 10, the row that fill() reads.
        stripe->setMarginTop(10);
        ui->root()->addChild(stripe);
        stripe->setParameter(gain);
        frame();
    }
    // The filled width and the colour of the first pixel (not anti-aliased: 50.5 fills 50).
    std::pair<int, uint32_t> fill()
    {
        const auto surface = test::renderAll(*ui);
        int width = 0;
        // The top byte is alpha. Nothing opaque lies behind the stripe here, so the first fully
        // transparent pixel marks the end of the fill, and the limit of 200 stops the scan if none
        // is met.
        while (width < 200 && (surface->pixel(width, 10) >> 24) != 0)
            ++width;
        // The colour means something only when the width is above 0; an empty stripe returns a
        // transparent pixel.
        return {width, surface->pixel(0, 10)};
    }
};

TEST_F(ParameterValueStripeTest, TheFillIsTheModulatedValue)
{
    // Confirms that index 1 is the model's own gain, the index the modulation case uses as well.
    ASSERT_EQ(gain.get(), &model->gain);
    struct Case
    {
        float value, modulation;
        int width;
    };
    // Value and modulation are added and clamped to 0..1 before scaling: 0.5 + 0.7 is 1.2 and
    // fills all 101, 0.3 - 0.5 is below 0 and fills nothing, and 0.5 × 101 = 50.5 fills 50.
    const Case cases[] = {{0, 0, 0}, {1, 0, 101}, {0.5f, 0, 50}, {0.5f, 0.7f, 101}, {0.3f, -0.5f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " + " << c.modulation);
        gain->setNormalised(c.value, ParameterSource::host);
        gain->setModulation(c.modulation);
        frame();
        EXPECT_EQ(fill().first, c.width);
    }
    EXPECT_FLOAT_EQ(stripe->size().height, 1);
}

TEST_F(ParameterValueStripeTest, TheColourFollowsTheModulationsOfTheParameter)
{
    // Full value, so that the first pixel is certain to be filled and its colour can be read.
    gain->setNormalised(1, ParameterSource::host);
    frame();
    EXPECT_EQ(fill().second, themePalette().active);
    auto modulation = model->addModulation({ModulationOwner::self, 1}, {ModulationOwner::self, 1});
    ASSERT_TRUE(modulation);
    // The stripe notices the new modulation in a frame, without being given its parameter again.
    // Removing it below is picked up in the same way.
    frame();
    EXPECT_TRUE(stripe->hasModulation);
    EXPECT_EQ(fill().second, themePalette().modulation);
    model->removeModulation(modulation);
    frame();
    EXPECT_FALSE(stripe->hasModulation);
    // A colour set on the stripe itself takes precedence over the theme's active colour while no
    // modulation is attached.
    stripe->setStyle<styles::ActiveColor>(0xFF123456);
    frame();
    EXPECT_EQ(fill().second, 0xFF123456u);
}

TEST_F(ParameterValueStripeTest, ALooseParameterDrivesTheBarWithoutModulation)
{
    // This parameter belongs to no product model, so there are no modulations to look up; the bar
    // must still follow its value, 0.5 × 101 giving 50.
    auto loose = test::makeTestParameter(L"Loose", 0, 1, 0.5f);
    stripe->setParameter(loose);
    frame();
    EXPECT_EQ(fill().first, 50);
    EXPECT_FALSE(stripe->hasModulation);
    stripe->setParameter(nullptr);
    frame();
    EXPECT_EQ(fill().first, 0);
}

// ---- wave display ----

class TipletWaveDisplayTest : public test::UIFixture<>
{
protected:
    std::shared_ptr<TipletWaveDisplay> wave = std::make_shared<TipletWaveDisplay>();
    // The display is given a pointer to this storage and a count. A case that rewrites the samples
    // in place must keep the length, so that the vector does not move its data.
    std::vector<float> samples;

    TipletWaveDisplayTest()
    {
        // With a margin of 1.5 the range -2..2 maps to y 52.5..1.5, which is 51 units for 4, or
        // 12.75 per unit of value. Value 0 falls on 1.5 + 2 × 12.75 = 27.
        wave->setFixedSize(100, 54);
        wave->setMinValue(-2);
        wave->setMaxValue(2);
        wave->setMargin(1.5f);
        ui->root()->addChild(wave);
        frame();
    }
    // Rows in column x whose colour is near the active colour.
    // A line between two rows blends half into each: `tolerance` lets those count.
    std::vector<int> activeRows(const Surface& surface, int x, int tolerance = 60)
    {
        std::vector<int> rows;
        // Covers the 54 rows of the display, at one pixel per unit. The distance is that of the
        // worst channel, so a single channel that is off by more than the tolerance rules the row
        // out.
        for (int y = 0; y < 54; ++y)
            if (colourDistance(surface.pixel(x, y), themePalette().active) <= tolerance)
                rows.push_back(y);
        return rows;
    }
};

TEST_F(TipletWaveDisplayTest, SamplesMapIntoTheMarginBand)
{
    samples.assign(101, 2.0f); // a flat line at the maximum
    wave->setData(samples.data(), int(samples.size()));
    frame();
    auto surface = test::renderAll(*ui);
    auto rows = activeRows(*surface, 50);
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), 0);
    EXPECT_LE(rows.back(), 2) << "value 2 sits at y 1.5";
    // Same length as before, so the vector reuses its storage and the display sees the new values
    // through the pointer it has. The pointer and count are unchanged, so redraw() has to ask for
    // the repaint.
    samples.assign(101, 0.0f);
    wave->redraw();
    frame();
    surface = test::renderAll(*ui);
    // y 27 is the border between rows 26 and 27, so the line covers about half of each and the
    // blended colour needs the wider tolerance.
    rows = activeRows(*surface, 50, 100);
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), 26);
    EXPECT_LE(rows.back(), 27) << "value 0 sits at y 27";
}

TEST_F(TipletWaveDisplayTest, FewerThanTwoSamplesDrawNoCurve)
{
    for (int count : {0, 1}) {
        SCOPED_TRACE(count);
        // The buffer holds four valid samples in both turns: the count passed on decides that
        // there is no curve. The fill is switched on so that it is shown to be absent too.
        samples.assign(4, 1.0f);
        wave->setShowFill(true);
        wave->setShowZeroLine(false);
        wave->setData(samples.data(), count);
        frame();
        const auto surface = test::renderAll(*ui);
        for (int x : {0, 50, 99})
            EXPECT_TRUE(activeRows(*surface, x).empty()) << x;
    }
}

TEST_F(TipletWaveDisplayTest, TheFillReachesTheZeroLineAndTheZeroLineIsDrawn)
{
    samples.assign(11, 2.0f);
    wave->setData(samples.data(), int(samples.size()));
    wave->setShowFill(true);
    // Without the outline, the pixel tested between the curve at y 1.5 and the zero line at y 27
    // can only have been coloured by the fill.
    wave->setShowOutline(false);
    frame();
    const auto surface = test::renderAll(*ui);
    const uint32_t inside = surface->pixel(50, 14);
    EXPECT_NE(inside, themePalette().panel_background) << "filled between curve and zero line";
    EXPECT_EQ(surface->pixel(50, 40), themePalette().panel_background) << "nothing below the zero line";
    EXPECT_LE(colourDistance(surface->pixel(50, 27), themePalette().main_background), 60)
        << hexColour(surface->pixel(50, 27));
}

// Where its samples come near two a device column, the curve is cut into collinear pieces and
// drawn a column at a time: it looks as the plain polyline drawn by the back end, within a few
// levels at its edges.
TEST_F(TipletWaveDisplayTest, ADenseCurveLooksAsThePlainPolyline)
{
    samples.resize(256);
    for (size_t i = 0; i < samples.size(); ++i) {
        const float t = float(i) / 255.0f;
        // Two slow waves with a fast ripple on top, about 27 cycles over the length, so the curve
        // has both long slopes and tight turns.
        samples[i] = 1.9f * std::sin(13.4f * t) * std::cos(3.1f * t) + 0.3f * std::sin(170.0f * t);
    }
    wave->setFixedSize(147, 54);
    wave->setShowFill(true);
    wave->setShowZeroLine(false);
    wave->setData(samples.data(), int(samples.size()));
    frame();
    const uint32_t active = themePalette().active;
    // The samples are spread over 149 units, about 1.7 to a pixel column at scale 1 and about 0.86
    // at scale 2, so the comparison covers both a crowded and a looser curve.
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const int w = int(147 * scale), h = int(54 * scale);
        auto drawn = Surface::make(w, h), plain = Surface::make(w, h);
        // Both surfaces start from the same opaque colour and scale, so any difference between
        // them comes from the drawing of the curve.
        for (auto* s : {drawn.get(), plain.get()}) {
            s->canvas().clear(0xFF202020u);
            s->canvas().scale(scale, scale);
        }
        // Painted directly rather than through the window, so nothing but the display's own
        // drawing reaches the surface.
        wave->paint(drawn->canvas());
        // The same curve as one edge a sample, under the general rasterizer and stroker.
        const auto y = [](float v) { return 52.5f + (v + 2.0f) * (1.5f - 52.5f) / 4.0f; };
        // The x range runs from -1 to 148, one unit past each side of the 147-wide display, which
        // keeps the vertical end pieces out of view. Starting and ending at y(0) makes the filled
        // area close along the zero line.
        Path curve;
        curve.moveTo(-1, y(0));
        for (size_t i = 0; i < samples.size(); ++i)
            curve.lineTo(149.0f * float(i) / 255.0f - 1, y(samples[i]));
        curve.lineTo(148, y(0));
        // The active colour with its alpha replaced by 0x40, about a quarter opaque.
        Paint fill((active & 0x00FFFFFFu) | 0x40000000u);
        fill.setAntiAlias(true);
        plain->canvas().drawPath(curve, fill);
        Paint outline(active);
        outline.setAntiAlias(true);
        outline.setStyle(Paint::Style::Stroke);
        outline.setStrokeWidth(1.01f);
        outline.setStrokeJoin(Paint::Join::Round);
        plain->canvas().drawPath(curve, outline);
        int most = 0;
        double sum = 0;
        // Compares the three colour channels and leaves out alpha, since both surfaces were
        // cleared to an opaque colour.
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px)
                for (int shift : {0, 8, 16}) {
                    const int a = int((drawn->pixel(px, py) >> shift) & 0xFF);
                    const int b = int((plain->pixel(px, py) >> shift) & 0xFF);
                    most = std::max(most, std::abs(a - b));
                    sum += std::abs(a - b);
                }
        // The two limits catch different errors: the maximum finds a single wrong pixel, the
        // average a slight shift along the whole curve. At scale 1 the average is taken over 3 ×
        // 147 × 54 = 23814 channel values.
        EXPECT_LE(most, 16);
        EXPECT_LE(sum / (3.0 * w * h), 0.3);
    }
}

TEST_F(TipletWaveDisplayTest, TheSameDataChangesNothingAndTheOwnerRefreshesBeforePaint)
{
    samples.assign(8, 0.0f);
    wave->setData(samples.data(), 8);
    frame();
    int refreshed = 0;
    auto token = std::make_shared<int>(0);
    wave->onBeforePaint.connect(token, [&] { ++refreshed; });
    wave->setData(samples.data(), 8);
    // The same pointer and count must not leave the display dirty, or an owner that passes its
    // data on repeatedly would cause endless repaints.
    EXPECT_FALSE(wave->hasDirtyFlags());
    test::renderAll(*ui);
    // The signal fires once for the one render although no new data was set, which gives the owner
    // a chance to refresh the samples just before they are drawn.
    EXPECT_EQ(refreshed, 1);
}

} // namespace
} // namespace corvid
