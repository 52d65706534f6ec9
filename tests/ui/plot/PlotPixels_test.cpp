// Off-screen pixels of the plot components at backing scales 1 and 2: the graph's fill,
// polylines with dots, bands, lifted pens and gaps; the grid's hairlines and colours; the
// crosshair plate's fades.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/Curve.h"
#include "engine/ui/plot/Graph.h"
#include "engine/ui/plot/CrosshairLabel.h"
#include "engine/ui/plot/Grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvid {
namespace {

using test::ManualClock;
using test::makeUI;
using test::place;

constexpr uint32_t kPanel = 0xFF333130;   // the plot fill
constexpr uint32_t kControl = 0xFF282625; // the graph's frame
constexpr uint32_t kUnder = 0xFF000000;   // what lies under the components
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

class SampleCurve : public RawDataCurve
{
public:
    explicit SampleCurve(std::vector<float> samples, uint32_t color = kRed) : samples(std::move(samples))
    {
        setColor(color);
    }
    int32_t getCount() const override { return int32_t(samples.size()); }
    const float* data() const override { return samples.data(); }
    std::vector<float> samples;
};

// Records the windows the graph asks minima and maxima for.
class WindowLog : public SampleCurve
{
public:
    using SampleCurve::SampleCurve;
    void getMinMax(float& min, float& max, int32_t first, int32_t last) const override
    {
        windows.push_back(IndexRange::make(first, last));
        SampleCurve::getMinMax(min, max, first, last);
    }
    mutable std::vector<IndexRange> windows;
};

class PlotPixels : public ::testing::TestWithParam<float>
{
protected:
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock, 300, 200);
    std::shared_ptr<UIComponent> under = place<UIComponent>(ui->root(), 0, 0, 300, 200);
    std::shared_ptr<Surface> target;

    void SetUp() override
    {
        under->setBackgroundColor(kUnder);
        ui->setBackingScale(scale());
    }
    float scale() const { return GetParam(); }
    // Validates and paints the whole window.
    void frame()
    {
        clock.now += 20;
        ui->validate();
        const ISize size = ui->pixelSizeRounded();
        if (!target || target->width() != size.width || target->height() != size.height)
            target = Surface::make(size.width, size.height);
        ui->render(target->canvas(), Region(IRect{0, 0, size.width, size.height}));
    }
    // The pixel whose top-left corner lies at a point in UI units.
    uint32_t at(float x, float y) const { return target->pixel(int32_t(x * scale()), int32_t(y * scale())); }
    // Partly covered by a red stroke: the red channel clearly above the panel's.
    static bool isStroke(uint32_t pixel) { return ((pixel >> 16) & 0xFF) > 0x80; }

    // A graph of 200 × 100 at (50, 50) with y axis -1..1.
    std::shared_ptr<Graph> makeGraph(double xMin, double xMax, std::vector<std::shared_ptr<Curve>> curves)
    {
        auto graph = place<Graph>(under, 50, 50, 200, 100);
        graph->setXAxis(std::make_shared<LinearAxis>(xMin, xMax));
        graph->setYAxis(std::make_shared<LinearAxis>(-1, 1));
        graph->setCurves(std::move(curves));
        return graph;
    }
};

INSTANTIATE_TEST_SUITE_P(Scales, PlotPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(PlotPixels, GraphFillsThePlotWithThePanelColour)
{
    // The segment of a curve stops before its last sample: three samples draw two strokes.
    auto curve = std::make_shared<SampleCurve>(std::vector<float>{0.5f, 0.5f, 0.5f});
    makeGraph(0, 2, {curve});
    frame();
    EXPECT_EQ(at(60, 120), kPanel);
    EXPECT_EQ(at(249, 149), kPanel);
    EXPECT_TRUE(isStroke(at(60, 74.5f))); // y = 0.5 lies a quarter down
    EXPECT_EQ(at(40, 40), kUnder);
}

TEST_P(PlotPixels, GraphWithoutCurvesOrAxesOrExtentShowsItsFrameOnly)
{
    auto graph = makeGraph(0, 1, {});
    frame();
    EXPECT_EQ(at(60, 60), kControl);
    EXPECT_EQ(at(150, 100), kControl);

    graph->setCurves({std::make_shared<SampleCurve>(std::vector<float>{0, 0})});
    graph->setXAxis(nullptr);
    frame();
    EXPECT_EQ(at(150, 100), kControl);

    // Under one unit wide there are no columns to draw into.
    graph->setXAxis(std::make_shared<LinearAxis>(0, 1));
    graph->setFixedSize(0.5f, 100);
    frame();
    EXPECT_NE(at(50, 100), kPanel);
    graph->setFixedSize(0, 100);
    frame(); // nothing to assert beyond a clean paint: the density would be infinite
}

TEST_P(PlotPixels, InvisibleCurvesAreSkipped)
{
    auto curve = std::make_shared<SampleCurve>(std::vector<float>{0, 0});
    curve->setVisible(false);
    makeGraph(0, 1, {curve});
    frame();
    EXPECT_EQ(at(150, 100), kPanel);
}

TEST_P(PlotPixels, FarApartSamplesGetDots)
{
    // 21 samples over 200 units: 10 units apart. Sample 5 lies at (100, 100).
    auto curve = std::make_shared<SampleCurve>(std::vector<float>(21, 0.0f));
    auto graph = makeGraph(0, 20, {curve});
    frame();
    EXPECT_TRUE(isStroke(at(100, 99.5f)));
    EXPECT_EQ(at(100, 98), kRed); // inside the dot, outside the line
    EXPECT_EQ(at(105, 98), kPanel);

    // 8 units apart: no dots.
    graph->setXAxis(std::make_shared<LinearAxis>(0, 25));
    frame();
    EXPECT_TRUE(isStroke(at(100, 99.5f)));
    EXPECT_EQ(at(100, 98), kPanel);
}

TEST_P(PlotPixels, StretchesOutsideThePlotAreNotDrawn)
{
    // Just above the top edge: a drawn stroke would reach into the top rows.
    const float above = -1.0f + 2.0f * 1.004f;
    auto curve = std::make_shared<SampleCurve>(std::vector<float>{0, 0, above, above, above, above, 0, 0});
    makeGraph(0, 7, {curve});
    frame();
    for (float x = 62; x < 138; x += 1)
        ASSERT_EQ(at(50 + x, 50), kPanel) << x;
    EXPECT_TRUE(isStroke(at(50 + 200.0f / 7, 99.5f)));
}

TEST_P(PlotPixels, NaNSamplesLeaveAGapInTheLine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto curve = std::make_shared<SampleCurve>(std::vector<float>{0, 0, nan, 0, 0, 0});
    makeGraph(0, 4, {curve});
    frame();
    EXPECT_TRUE(isStroke(at(75, 99.5f)));
    EXPECT_EQ(at(150, 99.5f), kPanel); // where the NaN sample is
    for (float y = 106; y < 149; y += 1)
        ASSERT_EQ(at(100, y), kPanel) << y;
    EXPECT_TRUE(isStroke(at(225, 99.5f)));
}

TEST_P(PlotPixels, DenseCurvesAreBandsAtLeastTwoUnitsThick)
{
    // 44100 samples over 441 units: density 100.
    ui->root()->setFixedSize(600, 200);
    under->setFixedSize(600, 200);
    std::vector<float> samples(44100, 0.0f);
    samples[20000] = 0.5f;
    auto curve = std::make_shared<WindowLog>(samples, kBlue);
    auto graph = place<Graph>(under, 50, 50, 441, 100);
    graph->setXAxis(std::make_shared<LinearAxis>(0, 44100));
    graph->setYAxis(std::make_shared<LinearAxis>(-1, 1));
    graph->setCurves({curve});
    frame();
    for (float x : {60.0f, 200.0f, 450.0f}) {
        EXPECT_EQ(at(x, 99), kBlue) << x;
        EXPECT_EQ(at(x, 100), kBlue) << x;
        EXPECT_EQ(at(x, 97), kPanel) << x;
        EXPECT_EQ(at(x, 102), kPanel) << x;
    }
    // The peak shows as a spike of the band.
    EXPECT_GT(at(50 + 200, 80) & 0xFF, 0x80u);

    // Every middle window is two steps wide and centred on an odd multiple of 50.
    ASSERT_GT(curve->windows.size(), 400u);
    for (std::size_t i = 1; i + 1 < curve->windows.size(); ++i) {
        const IndexRange& w = curve->windows[i];
        const int32_t centre = w.end() - 100;
        if (w.length == 200) {
            EXPECT_EQ(centre % 100, 50) << i;
        }
    }

    // Panned by a fraction of a step, the columns stay on multiples of the step.
    curve->windows.clear();
    graph->xAxis()->setLimits(0, 100000);
    graph->xAxis()->setVisibleRange(1234, 1234 + 44100);
    frame();
    ASSERT_FALSE(curve->windows.empty());
    EXPECT_EQ(curve->windows.front().start, 1200);
    for (std::size_t i = 1; i + 1 < curve->windows.size(); ++i)
        if (curve->windows[i].length == 200) {
            EXPECT_EQ((curve->windows[i].start + 100) % 100, 50) << i;
        }
}

TEST_P(PlotPixels, BandsSkipWindowsOfNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> samples(20000, 0.0f);
    for (int i = 8000; i < 12000; ++i)
        samples[size_t(i)] = nan;
    auto curve = std::make_shared<SampleCurve>(samples, kBlue);
    makeGraph(0, 20000, {curve});
    frame();
    EXPECT_EQ(at(60, 99), kBlue);
    EXPECT_EQ(at(240, 99), kBlue);
}

TEST_P(PlotPixels, GridLinesAreOneDevicePixelWide)
{
    auto grid = place<Grid>(under, 50, 50, 200, 100);
    grid->setMajorColor(0xFF595653);
    grid->setMajorStepY(12);
    LinearAxis gain(-30, 30);
    std::vector<AxisTick> yTicks;
    for (double v : {-24.0, -18.0, -12.0, -6.0, 0.0, 6.0, 12.0, 18.0, 24.0})
        yTicks.emplace_back(gain.getFormatter(), gain.toNormalised(v), v, 6, true);
    grid->setYTicks(yTicks);
    std::vector<AxisTick> xTicks;
    for (double p : {0.125, 0.5, 0.8125})
        xTicks.emplace_back(gain.getFormatter(), p, p, 1, true);
    grid->setXTicks(xTicks);
    frame();

    const int32_t s = int32_t(scale());
    auto rowsOf = [&](int32_t column, double position, uint32_t colour) {
        const int32_t centre = int32_t(std::lround((50 + 100 - position * 100) * s));
        int32_t count = 0;
        for (int32_t y = centre - 3; y <= centre + 3; ++y)
            count += target->pixel(column, y) == colour;
        return count;
    };
    const int32_t column = 75 * s; // between the vertical lines
    for (const AxisTick& t : yTicks) {
        const bool major = std::fmod(std::fabs(t.value()), 12.0) == 0.0;
        EXPECT_EQ(rowsOf(column, t.position(), major ? 0xFF595653 : 0xFF403E3C), 1) << t.value();
    }
    auto columnsOf = [&](double position, uint32_t colour) {
        const int32_t centre = int32_t(std::lround((50 + position * 200) * s));
        int32_t count = 0;
        for (int32_t x = centre - 3; x <= centre + 3; ++x)
            count += target->pixel(x, 60 * s) == colour;
        return count;
    };
    for (double p : {0.125, 0.5, 0.8125})
        EXPECT_EQ(columnsOf(p, 0xFF403E3C), 1) << p;
    EXPECT_EQ(at(80, 60), kUnder);
}

TEST_P(PlotPixels, GridWithoutMajorColourDrawsEveryLineMinor)
{
    auto grid = place<Grid>(under, 50, 50, 200, 100);
    grid->setMinorColor(0xFF102030);
    LinearAxis gain(-30, 30);
    grid->setYTicks({AxisTick(gain.getFormatter(), 0.5, 0, 6, true)});
    frame();
    int32_t count = 0;
    for (int32_t y = int32_t(97 * scale()); y <= int32_t(103 * scale()); ++y)
        count += target->pixel(int32_t(100 * scale()), y) == 0xFF102030;
    EXPECT_EQ(count, 1);
}

// The plate painted alone, so its alpha can be read.
std::shared_ptr<Surface> paintPlate(int32_t orientation, float w, float h, float scale)
{
    CrosshairLabel plate(orientation);
    plate.applySize(w, h);
    auto surface = Surface::make(int32_t(w * scale), int32_t(h * scale));
    surface->canvas().clear(0);
    surface->canvas().scale(scale, scale);
    plate.paint(surface->canvas());
    return surface;
}

TEST_P(PlotPixels, CrosshairPlateFadesAtBothEnds)
{
    const float s = scale();
    auto wide = paintPlate(0, 100, 16, s);
    const int32_t row = int32_t(8 * s);
    EXPECT_LE(wide->pixel(0, row) >> 24, 13u);
    EXPECT_LE(wide->pixel(int32_t(100 * s) - 1, row) >> 24, 13u);
    EXPECT_EQ(wide->pixel(int32_t(50 * s), row), kControl);

    auto narrow = paintPlate(0, 20, 16, s);
    for (int32_t x = 0; x < int32_t(20 * s); ++x)
        EXPECT_LT(narrow->pixel(x, row) >> 24, 255u) << x;

    auto vertical = paintPlate(1, 30, 100, s);
    EXPECT_LE(vertical->pixel(int32_t(15 * s), 0) >> 24, 13u);
    EXPECT_EQ(vertical->pixel(int32_t(15 * s), int32_t(50 * s)), kControl);
}

TEST(CrosshairLabel, PaddingAndHitTesting)
{
    CrosshairLabel horizontal(0);
    EXPECT_EQ(horizontal.padding(), (Insets{0, 10, 0, 10}));
    EXPECT_FALSE(horizontal.isMouseEnabled());
    CrosshairLabel vertical(1);
    EXPECT_EQ(vertical.padding(), (Insets{10, 0, 10, 3}));
}

} // namespace
} // namespace corvid
