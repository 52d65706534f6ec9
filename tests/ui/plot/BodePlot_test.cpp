// The Bode plot: levels of designed filter chains against a direct complex evaluation,
// the polyline it samples (spacing, mark frequency, Nyquist, clamping), inputs that must
// neither hang it nor give non-finite points, lazy recomputation and the easing, repaints
// only for real changes, the kept picture against painting afresh, and a curve stroked with a
// gradient.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/dsp/FilterDesign.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/plot/ShadedBodePlot.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace corvid {
namespace {

using test::PixelDifference;
using test::pixelDifference;
using test::place;

constexpr float bodeNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float bodeInf = std::numeric_limits<float>::infinity();

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) on the unit circle, each
// section's power raised to its exponent, held within ±40 dB.
double referenceLevelDb(const std::vector<BodePlotSection>& sections, double f, double sampleRate)
{
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    double power = 1;
    for (const auto& s : sections) {
        const auto& c = s.coefficients;
        const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
        power *= std::pow(std::norm(h), double(s.exponent));
    }
    return 10 * std::log10(std::clamp(power, 1e-4, 1e4));
}

std::vector<BodePlotSection> weighted(const std::vector<BiquadCoefficients>& filters, float exponent = 1)
{
    std::vector<BodePlotSection> out;
    for (const auto& f : filters)
        out.push_back({f, exponent});
    return out;
}

std::vector<BiquadCoefficients> cascade(int type, int order, double fs, double f, double q, double gain)
{
    std::vector<BiquadCoefficients> out(static_cast<size_t>(order));
    out.resize(size_t(designFilterCascade(type, order, out.data(), fs, f, q, gain)));
    return out;
}

class BodePlots : public test::UIFixture<>
{
protected:
    BodePlots() : UIFixture(600, 200) {}

    std::shared_ptr<BodePlot> plot = place<BodePlot>(ui->root(), 0, 0, 512, 100);

    void paint()
    {
        frame();
        test::renderAll(*ui);
    }
    // The level a point's y stands for.
    double dbAtY(float y) const
    {
        return plot->dbMax() + double(y) * (plot->dbMin() - plot->dbMax()) / plot->size().height;
    }
    // The frequency sampled at x.
    double hzAtX(float x) const
    {
        const double lnMin = std::log(double(plot->hzMin())), lnMax = std::log(double(plot->hzMax()));
        return std::exp(lnMin + double(x) * (lnMax - lnMin) / double(plot->size().width - 1));
    }
    // The sampled points: without the two leading and two trailing off-screen points.
    std::vector<Point> samples() const
    {
        const auto& p = plot->targetPoints();
        return p.size() < 4 ? std::vector<Point>{} : std::vector<Point>(p.begin() + 2, p.end() - 2);
    }
};

TEST_F(BodePlots, LevelsMatchTheDesignedFiltersResponse)
{
    constexpr double fs = 48000;
    struct Case
    {
        const char* what;
        std::vector<BodePlotSection> sections;
    };
    const BiquadCoefficients peak18 = designBiquad(kPeak, fs, 1000, 1, 18);
    std::vector<BodePlotSection> mixed = weighted({designBiquad(kPeak, fs, 1000, 2, 9)});
    mixed.push_back({designBiquad(kHighShelf, fs, 6000, 0.7, -6), 0});
    mixed.push_back({designBiquad(kLowShelf, fs, 120, 0.7, 4), 0.5f});
    const std::vector<Case> cases = {
        {"low pass", weighted({designBiquad(kLowPass, fs, 1000, 0.707, 0)})},
        {"resonant high pass", weighted({designBiquad(kHighPass, fs, 300, 8, 0)})},
        {"band pass", weighted({designBiquad(kBandPass, fs, 2500, 3, 0)})},
        {"notch", weighted({designBiquad(kNotch, fs, 1000, 4, 0)})},
        {"peak", weighted({designBiquad(kPeak, fs, 1000, 2, 9)})},
        {"low shelf", weighted({designBiquad(kLowShelf, fs, 200, 0.7, -12)})},
        {"high shelf", weighted({designBiquad(kHighShelf, fs, 5000, 0.7, 6)})},
        {"all pass", weighted({designBiquad(kAllPass, fs, 1000, 1, 0)})},
        {"matched peak", weighted({designMatchedPeak(fs, 12000, 1.5, -8)})},
        {"8th-order low-pass cascade", weighted(cascade(kLowPass, 8, fs, 800, 0.707, 0))},
        {"a channel's sections weighted in and out", mixed},
        {"a section counted twice", weighted({designBiquad(kPeak, fs, 1000, 2, 9)}, 2)},
        {"beyond +40 dB", weighted({peak18, peak18, peak18})},
        {"below -40 dB", weighted(cascade(kHighPass, 8, fs, 4000, 0.707, 0))},
    };
    const double frequencies[] = {20, 50, 120, 300, 999.5, 1000, 2500, 6000, 12000, 20000};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plot->setWeightedFilters(c.sections, 0, float(fs));
        for (double f : frequencies)
            EXPECT_NEAR(plot->levelDb(f), referenceLevelDb(c.sections, f, fs), 1e-6) << f << " Hz";
    }
    // The clamp holds at the ends.
    plot->setWeightedFilters(weighted({peak18, peak18, peak18}), 0, float(fs));
    EXPECT_DOUBLE_EQ(plot->levelDb(1000), 40);
    plot->setWeightedFilters(weighted(cascade(kHighPass, 8, fs, 4000, 0.707, 0)), 0, float(fs));
    EXPECT_DOUBLE_EQ(plot->levelDb(20), -40);
    // No sections: 0 dB.
    plot->setFilters({}, 0, float(fs));
    EXPECT_DOUBLE_EQ(plot->levelDb(1000), 0);
}

TEST_F(BodePlots, ThePolylineSamplesTheLevelsAcrossTheWidth)
{
    plot->setRange(-24, 24, 20, 20000);
    plot->setPointCount(256);
    const auto filters = weighted({designBiquad(kPeak, 48000, 1000, 2, 9), designBiquad(kLowPass, 48000, 8000, 1, 0)});
    plot->setWeightedFilters(filters, 0, 48000);
    paint();
    const auto& points = plot->targetPoints();
    const float baseline = 100 + 10;
    const auto s = samples();
    ASSERT_EQ(s.size(), 258u) << "x = -1, 1, ... 513";
    EXPECT_EQ(points.front(), (Point{-100, baseline}));
    EXPECT_EQ(points[1], (Point{-10, s.front().y}));
    EXPECT_EQ(points[points.size() - 2], (Point{522, s.back().y}));
    EXPECT_EQ(points.back(), (Point{522, baseline}));
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_FLOAT_EQ(s[i].x, -1 + 2 * float(i));
        ASSERT_NEAR(dbAtY(s[i].y), referenceLevelDb(filters, hzAtX(s[i].x), 48000), 1e-3) << "x " << s[i].x;
    }
    EXPECT_EQ(plot->displayedPoints(), plot->targetPoints()) << "no easing without animate";

    // Closing on the 0 dB line instead.
    plot->setFillToBottom(false);
    paint();
    EXPECT_FLOAT_EQ(plot->targetPoints().front().y, plot->zeroY());
    EXPECT_FLOAT_EQ(plot->zeroY(), 50);
}

TEST_F(BodePlots, WithoutSectionsTheCurveLiesOnTheZeroLine)
{
    plot->setRange(-10, 30, 20, 20000);
    paint();
    const auto s = samples();
    ASSERT_FALSE(s.empty());
    EXPECT_FLOAT_EQ(s.front().x, -1);
    EXPECT_GE(s.back().x, 512.5f);
    EXPECT_LE(s.back().x, 513);
    for (const Point& p : s)
        ASSERT_FLOAT_EQ(p.y, 75);
    // The default step: half a unit.
    EXPECT_FLOAT_EQ(s[1].x - s[0].x, 0.5f);
}

TEST_F(BodePlots, TheCurveEndsBelowNyquistAndRunsOnFlat)
{
    plot->setRange(-18, 18, 20, 20000);
    plot->setFilters({designBiquad(kLowPass, 22050, 2000, 0.707, 0)}, 0, 22050);
    paint();
    const auto s = samples();
    ASSERT_FALSE(s.empty());
    EXPECT_LE(2 * hzAtX(s.back().x), 22050.0);
    EXPECT_GT(2 * hzAtX(s.back().x + 0.5f), 22050.0) << "the next sample is beyond Nyquist";
    EXPECT_LT(s.back().x, 480);
    const auto& points = plot->targetPoints();
    EXPECT_EQ(points[points.size() - 2], (Point{522, s.back().y}));
}

TEST_F(BodePlots, TheMarkFrequencyGetsAPointOfItsOwn)
{
    plot->setRange(-18, 18, 19, 21000);
    plot->setPointCount(64);
    const auto filters = weighted({designBiquad(kBandPass, 44100, 1234, 40, 0)});
    plot->setWeightedFilters(filters, 1234, 44100);
    paint();
    const float markX = plot->xOfFrequency(1234);
    const auto s = samples();
    auto at = std::find_if(s.begin(), s.end(), [markX](const Point& p) { return p.x == markX; });
    ASSERT_NE(at, s.end());
    EXPECT_NE(std::fmod(markX + 1, 8.0f), 0.0f) << "the mark lies between two regular samples";
    EXPECT_NEAR(dbAtY(at->y), referenceLevelDb(filters, 1234, 44100), 1e-3) << "the resonance's top is hit";
    EXPECT_GT(dbAtY(at->y), 30);
    ASSERT_NE(at + 1, s.end());
    EXPECT_FLOAT_EQ((at + 1)->x, markX + 8) << "sampling goes on from the mark";

    // A mark outside the plotted frequencies adds nothing.
    plot->setWeightedFilters(filters, 5, 44100);
    paint();
    EXPECT_EQ(samples().size(), 65u);
}

TEST_F(BodePlots, NoInputHangsItOrGivesAPointThatIsNotANumber)
{
    struct Case
    {
        const char* what;
        float width;
        std::function<void(BodePlot&)> set;
    };
    const std::vector<Case> cases = {
        {"width 0", 0, nullptr},
        {"width 1", 1, nullptr},
        {"width below 1", 0.5f, [](BodePlot& p) { p.setPointCount(100); }},
        {"step 0", 300, [](BodePlot& p) { p.setStep(0); }},
        {"negative step", 300, [](BodePlot& p) { p.setStep(-1); }},
        {"step not a number", 300, [](BodePlot& p) { p.setStep(bodeNaN); }},
        {"tiny step", 300, [](BodePlot& p) { p.setStep(1e-30f); }},
        {"infinite step", 300, [](BodePlot& p) { p.setStep(bodeInf); }},
        {"huge point count", 300, [](BodePlot& p) { p.setPointCount(2000000000); }},
        {"range not a number", 300, [](BodePlot& p) { p.setRange(bodeNaN, 18, 20, 20000); }},
        {"infinite range", 300, [](BodePlot& p) { p.setRange(-18, bodeInf, 20, 20000); }},
        {"range without extent", 300, [](BodePlot& p) { p.setRange(6, 6, 20, 20000); }},
        {"zero frequency", 300, [](BodePlot& p) { p.setRange(-18, 18, 0, 20000); }},
        {"negative frequency", 300, [](BodePlot& p) { p.setRange(-18, 18, 20, -5); }},
        {"equal frequencies", 300, [](BodePlot& p) { p.setRange(-18, 18, 1000, 1000); }},
        {"sample rate not a number", 300,
         [](BodePlot& p) { p.setFilters({designBiquad(kPeak, 48000, 1000, 1, 6)}, 0, bodeNaN); }},
        {"sample rate 0", 300, [](BodePlot& p) { p.setFilters({designBiquad(kPeak, 48000, 1000, 1, 6)}, 0, 0); }},
        {"mark not a number", 300, [](BodePlot& p) { p.setFilters({}, bodeNaN, 48000); }},
        {"infinite mark", 300, [](BodePlot& p) { p.setFilters({}, bodeInf, 48000); }},
        {"tiny mark", 300, [](BodePlot& p) { p.setFilters({}, 1e-38f, 48000); }},
        {"coefficients not numbers", 300,
         [](BodePlot& p) {
             BiquadCoefficients bad{bodeNaN, 0, 0, bodeInf, 0};
             p.setFilters({bad, designBiquad(kPeak, 48000, 1000, 1, 6)}, 0, 48000);
         }},
        {"exponent not a number", 300,
         [](BodePlot& p) { p.setWeightedFilters({{designBiquad(kPeak, 48000, 1000, 1, 6), bodeNaN}}, 0, 48000); }},
        {"pole on the unit circle", 300,
         [](BodePlot& p) { p.setFilters({BiquadCoefficients{1, 0, 0, -2, 1}}, 0, 48000); }},
        {"zero section with negative exponent", 300,
         [](BodePlot& p) { p.setWeightedFilters({{BiquadCoefficients{0, 0, 0, 0, 0}, -1}}, 0, 48000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = place<BodePlot>(ui->root(), 0, 0, c.width, 100);
        p->setRange(-18, 18, 20, 20000);
        if (c.set)
            c.set(*p);
        paint();
        // A plot without area is never painted: compute its curve by hand.
        p->computeCurve();
        EXPECT_FALSE(p->isCurveDirty());
        const auto& points = p->targetPoints();
        EXPECT_GE(points.size(), 3u);
        EXPECT_LE(points.size(), size_t(BodePlot::maxSamples) + 8);
        for (const Point& q : points)
            ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y)) << q.x << ", " << q.y;
        EXPECT_TRUE(std::isfinite(p->zeroY()));
        EXPECT_TRUE(std::isfinite(p->sampleRate()) && p->sampleRate() > 0);
        p->removeFromParent();
    }
}

TEST_F(BodePlots, TheCurveIsComputedOnlyWhenSomethingItShowsChanged)
{
    plot->setFilters({designBiquad(kPeak, 44100, 1000, 1, 6)}, 0, 44100);
    paint();
    EXPECT_FALSE(plot->isCurveDirty());

    // The same range again: nothing to redraw.
    plot->setRange(-18, 18, 19, 21000);
    EXPECT_FALSE(plot->isCurveDirty());
    EXPECT_TRUE(ui->dirtyRegion().isEmpty());
    plot->setRange(-12, 12, 19, 21000);
    EXPECT_TRUE(plot->isCurveDirty());
    EXPECT_FALSE(ui->dirtyRegion().isEmpty());
    paint();
    EXPECT_FALSE(plot->isCurveDirty());

    // Properties that only change the look leave the curve alone.
    plot->setFill(true);
    plot->setDashed(true);
    plot->setStrokeWidth(2);
    frame();
    EXPECT_FALSE(plot->isCurveDirty());

    // A new step, point count or size do not.
    plot->setStep(1);
    frame();
    EXPECT_TRUE(plot->isCurveDirty());
    paint();
    plot->setPointCount(32);
    frame();
    EXPECT_TRUE(plot->isCurveDirty()) << "a new point count is shown without waiting for other changes";
    paint();
    EXPECT_EQ(samples().size(), 33u);
    plot->setFixedWidth(256);
    paint();
    EXPECT_EQ(plot->targetPoints().back().x, 266);
    EXPECT_FLOAT_EQ(samples()[1].x, 7);
}

TEST_F(BodePlots, ANewShapeEasesInOverAFifthOfASecond)
{
    plot->setAnimate(true);
    plot->setPointCount(64);
    const auto before = designBiquad(kPeak, 44100, 1000, 1, 12);
    const auto after = designBiquad(kPeak, 44100, 1000, 1, -12);
    plot->setFilters({before}, 0, 44100);
    paint();
    // The first curve is shown at once.
    EXPECT_EQ(plot->displayedPoints(), plot->targetPoints());
    const auto start = plot->displayedPoints();

    plot->setFilters({after}, 0, 44100);
    paint();
    const auto target = plot->targetPoints();
    ASSERT_EQ(start.size(), target.size());
    const float p = plot->progress();
    EXPECT_FLOAT_EQ(p, 5 * ui->tickDelta());
    const float e = p * p * (3 - 2 * p);
    const size_t middle = start.size() / 2;
    EXPECT_NEAR(plot->displayedPoints()[middle].y, start[middle].y + (target[middle].y - start[middle].y) * e, 1e-3);
    EXPECT_NE(plot->displayedPoints()[middle].y, target[middle].y);

    // Ticks keep coming until the curve has arrived; 0.2 s of them is enough.
    int frames = 0;
    while (plot->progress() < 1 && frames < 100) {
        ASSERT_TRUE(plot->isUpdatePending());
        paint();
        ++frames;
    }
    EXPECT_LE(frames, 10);
    EXPECT_EQ(plot->displayedPoints(), target);
    paint();
    EXPECT_FALSE(plot->isUpdatePending());

    // A new number of points is shown at once.
    plot->setPointCount(16);
    plot->setFilters({before}, 0, 44100);
    paint();
    EXPECT_EQ(plot->displayedPoints(), plot->targetPoints());
}

TEST_F(BodePlots, TheSameFiltersAgainAndIdleTicksRepaintNothing)
{
    const std::vector<BiquadCoefficients> filters{designBiquad(kPeak, 44100, 1000, 1, 6),
                                                  designBiquad(kLowShelf, 44100, 200, 0.7, -3)};
    plot->setFilters(filters, 0, 44100);
    paint();
    int repaints = 0;
    auto token = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(token, [&repaints] { ++repaints; });
    plot->setFilters(filters, 0, 44100);
    plot->setWeightedFilters(weighted(filters), 0, bodeNaN); // a rate that is not one keeps 44100
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(repaints, 0);
    EXPECT_FALSE(plot->isCurveDirty());
    EXPECT_FALSE(plot->isUpdatePending()) << "without easing no tick is asked for";

    struct Change
    {
        const char* what;
        std::vector<BodePlotSection> sections;
        float mark;
        float rate;
    };
    auto moved = filters;
    moved[1].b0 = std::nextafter(moved[1].b0, 2.0);
    const Change changes[] = {
        {"a mark frequency", weighted(filters), 500, 44100},
        {"a sample rate", weighted(filters), 500, 48000},
        {"an exponent", weighted(filters, 0.5f), 500, 48000},
        {"one coefficient", weighted(moved, 0.5f), 500, 48000},
        {"one section fewer", weighted({filters[0]}, 0.5f), 500, 48000},
    };
    for (const auto& change : changes) {
        repaints = 0;
        plot->setWeightedFilters(change.sections, change.mark, change.rate);
        frame();
        EXPECT_EQ(repaints, 1) << change.what;
        EXPECT_TRUE(plot->isCurveDirty()) << change.what;
        paint();
    }
}

// A curve added onto a dark panel at whole and fractional places and pixel scales: through its
// kept picture (painted anew, then put back) it looks as painted directly, but for a level or two in
// a channel at a few pixels that the back end rounds apart at another device offset.
class BodePlotPictures : public test::UIFixture<::testing::TestWithParam<std::tuple<float, float>>>
{
protected:
    BodePlotPictures() : UIFixture(300, 120) {}

    std::shared_ptr<UIComponent> panel = place<UIComponent>(ui->root(), 0, 0, 300, 120);
    std::shared_ptr<BodePlot> plot = place<BodePlot>(panel, 10, 7, 260, 100);

    void SetUp() override
    {
        panel->setBackgroundColor(0xFF24262Au);
        ui->setBackingScale(std::get<0>(GetParam()));
        const float offset = std::get<1>(GetParam());
        plot->setMarginsLeftTop(10 + offset, 7 + offset);
        plot->setStyle<styles::PanelBackgroundColor>(0);
        plot->setStyle<styles::MainBackgroundColor>(0);
        plot->setStyle<styles::ActiveColor>(0xFF3FA7E6u);
        plot->setBlendMode(int32_t(BlendMode::Plus));
        plot->setFill(true);
        plot->setFillToBottom(false);
        plot->setStrokeWidth(1.5f);
        plot->setRange(-12, 12, 20, 20000);
        plot->setFilters({designBiquad(kPeak, 48000, 900, 1.2, 9), designBiquad(kHighShelf, 48000, 6000, 0.7, -6)},
                         0, 48000);
        frame();
    }
    // Whether the plot's rectangle lies on whole device pixels.
    bool onWholePixels() const
    {
        const float scale = std::get<0>(GetParam()), offset = std::get<1>(GetParam());
        const float left = (10 + offset) * scale, top = (7 + offset) * scale;
        const float right = left + 260 * scale, bottom = top + 100 * scale;
        return left == std::floor(left) && top == std::floor(top) && right == std::floor(right)
               && bottom == std::floor(bottom);
    }
    // The whole window painted afresh into a new surface (every component redrawn).
    std::shared_ptr<Surface> renderAfresh()
    {
        plot->redraw();
        return test::renderAll(*ui);
    }
};

INSTANTIATE_TEST_SUITE_P(ScalesAndPlaces, BodePlotPictures,
                         ::testing::Combine(::testing::Values(1.0f, 1.25f, 1.5f, 2.0f),
                                            ::testing::Values(0.0f, 0.3f, 0.5f)));

TEST_P(BodePlotPictures, PutBackPixelsEqualPaintingAfresh)
{
    // Off whole device pixels the curve, which reaches its edges, is painted directly.
    const int64_t kept = onWholePixels() ? 1 : 0;
    const auto direct = renderAfresh();
    EXPECT_EQ(plot->picturePaints(), 0);
    plot->setKeepsPicture(true);
    const auto painted = renderAfresh();
    EXPECT_EQ(plot->picturePaints(), kept);
    const auto putBack = test::renderAll(*ui);
    EXPECT_EQ(plot->picturePaints(), kept) << "nothing changed: the picture is put back";
    EXPECT_EQ(test::differingPixels(*painted, *putBack), 0);
    const PixelDifference d = pixelDifference(*direct, *painted);
    EXPECT_EQ(d.beyondTwoLevels, 0);
    EXPECT_LE(d.any, direct->width() * direct->height() / 1000);

    // A changed curve is painted anew, and still looks as painted directly.
    plot->setFilters({designBiquad(kPeak, 48000, 300, 2, -7)}, 0, 48000);
    frame();
    const auto changed = test::renderAll(*ui);
    EXPECT_EQ(plot->picturePaints(), 2 * kept);
    plot->setKeepsPicture(false);
    const PixelDifference e = pixelDifference(*changed, *renderAfresh());
    EXPECT_EQ(e.beyondTwoLevels, 0);
    EXPECT_LE(e.any, changed->width() * changed->height() / 1000);
}

// A picture painted anew over its old curve gives the pixels a new picture gives: nothing of the
// old curve stays, whether the new one inks elsewhere, less or more.
// Plots that keep a picture only from their first put-back paint through one shared scratch
// until then: two overlapping curves give the pixels of two kept pictures in the first render,
// the second (unchanged) render paints each into a picture of its own, and later ones put
// those back.
TEST_P(BodePlotPictures, PicturesKeptFromTheirFirstPutBackGiveTheKeptPicturesPixels)
{
    const int64_t kept = onWholePixels() ? 1 : 0;
    const float offset = std::get<1>(GetParam());
    auto second = place<BodePlot>(panel, 10, 7, 260, 100);
    second->setMarginsLeftTop(10 + offset, 7 + offset);
    second->setStyle<styles::PanelBackgroundColor>(0);
    second->setStyle<styles::MainBackgroundColor>(0);
    second->setStyle<styles::ActiveColor>(0xFFE6A73Fu);
    second->setBlendMode(int32_t(BlendMode::Plus));
    second->setFill(true);
    second->setFillToBottom(false);
    second->setRange(-12, 12, 20, 20000);
    second->setFilters({designBiquad(kLowShelf, 48000, 400, 0.7, 8)}, 0, 48000);
    frame();
    const std::shared_ptr<BodePlot> plots[] = {plot, second};
    for (const auto& p : plots)
        p->setKeepsPicture(true);
    const auto reference = renderAfresh();
    for (const auto& p : plots) {
        p->setKeepsPicture(false); // lets the pictures go
        p->setKeepsPictureFromFirstPutBack(true);
        p->setKeepsPicture(true);
    }
    auto paints = [&] { return plot->picturePaints() + second->picturePaints(); };
    const int64_t before = paints();
    struct Render
    {
        const char* what;
        int64_t paints;
    };
    for (const Render r : {Render{"first, through the scratch", 2}, Render{"first put-back, into own pictures", 4},
                           Render{"kept", 4}}) {
        const auto rendered = test::renderAll(*ui);
        EXPECT_EQ(paints(), before + r.paints * kept) << r.what;
        EXPECT_EQ(test::differingPixels(*reference, *rendered), 0) << r.what;
    }
}

TEST_P(BodePlotPictures, APictureRepaintedOverItsOldCurveEqualsANewPicture)
{
    plot->setKeepsPicture(true);
    test::renderAll(*ui);
    // Without the fill the first shape painted is the stroke in one colour.
    struct Shape
    {
        std::vector<BiquadCoefficients> filters;
        bool fill;
    };
    const std::vector<Shape> shapes = {
        {{designBiquad(kPeak, 48000, 300, 2, -7)}, true},
        {{}, true},
        {{designBiquad(kPeak, 48000, 5000, 0.5, 12)}, true},
        {{designBiquad(kHighShelf, 48000, 2000, 0.7, -12)}, false},
        {{designBiquad(kPeak, 48000, 900, 1.2, 9)}, false},
    };
    for (size_t i = 0; i < shapes.size(); ++i) {
        plot->setFilters(shapes[i].filters, 0, 48000);
        plot->setFill(shapes[i].fill);
        frame();
        const auto repainted = test::renderAll(*ui);
        plot->setKeepsPicture(false); // lets go of the picture: the next render paints a new one
        plot->setKeepsPicture(true);
        EXPECT_EQ(test::differingPixels(*repainted, *renderAfresh()), 0) << "shape " << i;
    }
}

// A curve that repaints only itself: each new shape or range dirties the strips along the old
// and the new curve, and rendering just those over the window as it was gives the pixels of a
// whole render afresh. Where the picture cannot be put back (off whole pixels), and with easing,
// a change repaints the whole plot.
TEST_P(BodePlotPictures, ACurveThatRepaintsOnlyItselfGivesAWholeRendersPixels)
{
    plot->setKeepsPicture(true);
    plot->setRepaintsOnlyCurve(true);
    auto shown = test::renderAll(*ui);
    Region dirty;
    auto token = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(token, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    const float scale = std::get<0>(GetParam()), offset = std::get<1>(GetParam());
    const IRect plotPixels{int32_t(std::floor((10 + offset) * scale)), int32_t(std::floor((7 + offset) * scale)),
                           int32_t(std::ceil((270 + offset) * scale)), int32_t(std::ceil((107 + offset) * scale))};
    const int32_t plotArea = plotPixels.width() * plotPixels.height();
    struct Change
    {
        const char* what;
        std::vector<BiquadCoefficients> filters;
        float dbMin, dbMax;
        bool fill, animate;
        bool part; // whether less than the plot is repainted (through the picture only)
    };
    const std::vector<Change> changes = {
        {"a narrow cut", {designBiquad(kPeak, 48000, 300, 4, -7)}, -12, 12, true, false, true},
        {"flat", {}, -12, 12, true, false, true},
        {"a boost high up", {designBiquad(kPeak, 48000, 5000, 0.5, 12)}, -12, 12, false, false, true},
        {"a shelf", {designBiquad(kHighShelf, 48000, 2000, 0.7, -12)}, -12, 12, false, false, true},
        {"the shelf on another range", {designBiquad(kHighShelf, 48000, 2000, 0.7, -12)}, -24, 6, false, false, true},
        {"a peak, eased in", {designBiquad(kPeak, 48000, 900, 1.2, 9)}, -24, 6, false, true, false},
        {"a peak again", {designBiquad(kPeak, 48000, 900, 1.2, 3)}, -24, 6, false, false, true},
    };
    for (const Change& change : changes) {
        plot->setFill(change.fill);
        plot->setAnimate(change.animate);
        frame();
        shown = test::renderAll(*ui);
        dirty = Region();
        plot->setFilters(change.filters, 0, 48000);
        plot->setRange(change.dbMin, change.dbMax, 20, 20000);
        frame(change.animate ? 500 : 20);
        ASSERT_FALSE(dirty.isEmpty()) << change.what;
        const int32_t covered = test::pixelsCovered(dirty, plotPixels);
        if (change.part && onWholePixels())
            EXPECT_LT(covered, plotArea) << change.what;
        else
            EXPECT_EQ(covered, plotArea) << change.what;
        if (change.animate) {
            // Easing moves the curve at every paint: settled before the next change.
            plot->setAnimate(false);
            continue;
        }
        ui->render(shown->canvas(), dirty);
        EXPECT_EQ(test::differingPixels(*shown, *renderAfresh()), 0) << change.what;
    }
}

TEST_P(BodePlotPictures, APlotThatDoesNotOnlyAddIsPaintedDirectly)
{
    if (!onWholePixels())
        GTEST_SKIP() << "off whole pixels it is painted directly anyway";
    plot->setKeepsPicture(true);
    // Painting over what lies below cannot be put back by adding.
    plot->setStyle<styles::PanelBackgroundColor>(0xFF101010u);
    frame();
    test::renderAll(*ui);
    EXPECT_EQ(plot->picturePaints(), 0);
    plot->setStyle<styles::PanelBackgroundColor>(0);
    plot->setBlendMode(int32_t(BlendMode::SrcOver));
    frame();
    test::renderAll(*ui);
    EXPECT_EQ(plot->picturePaints(), 0);
    plot->setBlendMode(int32_t(BlendMode::Plus));
    frame();
    test::renderAll(*ui);
    EXPECT_EQ(plot->picturePaints(), 1);
}

// A flat chain lies on the 0 dB line (y 50 of 100): the shaded stroke shows the gradient's
// colour where its stops are opaque, nothing where they are clear, never the active colour.
TEST_F(BodePlots, AShadedCurveTakesTheGradientsColoursAlongItsSpan)
{
    ui->root()->removeAllChildren();
    auto shaded = place<ShadedBodePlot>(ui->root(), 0, 0, 512, 100);
    shaded->setStyle<styles::PanelBackgroundColor>(0);
    shaded->setStyle<styles::MainBackgroundColor>(0);
    shaded->setStyle<styles::ActiveColor>(0xFFFF0000u);
    shaded->setStrokeWidth(3);
    const auto span = [](uint32_t color) {
        const uint32_t clear = color & 0x00FFFFFFu;
        return Gradient::makeLinear({100, 0}, {400, 0}, {clear, color, color, clear}, {0, 0.02f, 0.98f, 1});
    };
    shaded->setCurveShader(span(0xFF00FF00u));
    frame();
    auto painted = test::renderAll(*ui);
    const auto green = [](uint32_t argb) { return (argb >> 8) & 0xFF; };
    const auto red = [](uint32_t argb) { return (argb >> 16) & 0xFF; };
    EXPECT_GT(green(painted->pixel(250, 50)), 200u);
    EXPECT_EQ(red(painted->pixel(250, 50)), 0u);
    // Outside the span the clear end stops hold: the curve's row looks like the rows above it.
    for (const int x : {20, 90, 410, 500})
        EXPECT_EQ(painted->pixel(x, 50), painted->pixel(x, 20)) << x;

    int repaints = 0;
    auto token = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(token, [&repaints] { ++repaints; });
    shaded->setCurveShader(span(0xFF00FF00u));
    frame();
    EXPECT_EQ(repaints, 0) << "an equal gradient";
    shaded->setCurveShader(span(0xFF0000FFu));
    frame();
    EXPECT_EQ(repaints, 1) << "another colour";
    EXPECT_GT(test::renderAll(*ui)->pixel(250, 50) & 0xFF, 200u);

    shaded->setCurveShader(nullptr);
    frame();
    EXPECT_EQ(repaints, 2);
    painted = test::renderAll(*ui);
    EXPECT_GT(red(painted->pixel(250, 50)), 200u) << "the active colour again";
    EXPECT_GT(red(painted->pixel(20, 50)), 200u) << "along the whole width";
}

TEST_F(BodePlots, TakesItsBackgroundFromThePanelColour)
{
    frame();
    EXPECT_EQ(plot->backgroundColor(), plot->getStyle<styles::PanelBackgroundColor>());
    plot->setStyle<styles::PanelBackgroundColor>(0);
    frame();
    EXPECT_EQ(plot->backgroundColor(), 0u);
}

} // namespace
} // namespace corvid
