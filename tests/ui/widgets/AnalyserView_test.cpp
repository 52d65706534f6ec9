// The spectrum view: its window and levels, peak hold with its fall, band tables and band
// levels, reading a circular window, bad settings and samples, and its pixels at scales 1 and 2.
#include "support/AllocationCounter.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/AnalyserView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace corvid {
namespace {

constexpr float kFloorDb = -379.29f; // 10·log10 2^−126

// The factor is 10 and not 20 because the argument is a power, not an amplitude. Zero gives minus
// infinity and a negative power NaN, so a spectrum has to hold positive values for its checks to
// mean anything.
float toDb(float power) { return 10.0f * std::log10(power); }

// A full-scale sine falling on bin k of a 2^N analysis.
template <int N>
std::vector<float> sineOnBin(int k, float amplitude = 1.0f)
{
    std::vector<float> x(size_t(1) << N);
    // The block holds exactly k periods, so its two ends join without a step and the sine falls on
    // one bin. For N = 11 and k = 64 a period is 32 samples. The phase is worked out in double and
    // rounded to float at the end.
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = amplitude * float(std::sin(2.0 * std::numbers::pi * double(k) * double(n) / double(x.size())));
    return x;
}

// Held spectra and band edges set directly, for the band-level rules.
template <int N>
class SpectrumFixtureOf : public SpectrumView2<N>
{
public:
    using SpectrumView2<N>::kHalf;
    using SpectrumView2<N>::kSize;
    // Writes bins 0 to kHalf, both included, and then the listed ones, so a bin listed twice keeps
    // its last value. Indices are not checked. Any earlier analysis is overwritten, and a later
    // call to analyze works on from these values.
    void hold(const std::vector<std::pair<int, float>>& bins, float rest = SpectrumView2<N>::kFloor)
    {
        std::fill_n(this->spectrum_.get(), kHalf + 1, rest);
        for (auto [k, v] : bins)
            this->spectrum_[k] = v;
    }
    // The inverse of toDb, bin by bin. The parameter is a plain function pointer, so the lambdas
    // passed here can't capture anything.
    void holdDb(float (*dbOfBin)(int))
    {
        for (int k = 0; k <= kHalf; ++k)
            this->spectrum_[k] = std::pow(10.0f, dbOfBin(k) / 10.0f);
    }
    // One band from u0 to u1 in bins, at the sample rate set.
    void band(float u0, float u1)
    {
        // The divisor is kSize + 2, not kSize, and it has to match the scale on which bandLevelDb
        // turns Hz back into bins, or u0 and u1 would land elsewhere. The sample rate is read now:
        // set it before calling band, since a later change would move the edges to other bins.
        const float hzPerBin = float(this->sampleRate() / double(kSize + 2));
        // The tables are written directly, so no layout or frame is needed before bandLevelDb(0).
        // Two edges make one band, and a tilt of zero at both keeps the slope out of the expected
        // levels.
        this->edgeHz_ = {u0 * hzPerBin, u1 * hzPerBin};
        this->edgeX_ = {0, 100};
        this->edgeTilt_ = {0, 0};
    }
    std::span<const float> tilt() const { return this->edgeTilt_; }
};
using SpectrumFixture = SpectrumFixtureOf<11>;

template <int N>
void expectWindowAndSineLevel()
{
    SpectrumView2<N> view;
    double sum = 0;
    for (float w : view.window())
        sum += w;
    // The sum of 2 is what puts a full-scale sine at 0 dB: an amplitude of 1 splits into halves at
    // the positive and the negative frequency, and 1/2 · 2 = 1, a power of 1.
    EXPECT_NEAR(sum, 2.0, 1e-4) << "N = " << N;
    // A low bin, a middle one and one a third of the way up: 341 for N = 11 and 1365 for N = 13.
    for (int k : {7, 100, (1 << (N - 1)) / 3}) {
        // A new view for each bin, so no peak held from the previous sine can take part.
        SpectrumView2<N> fresh;
        const std::vector<float> x = sineOnBin<N>(k);
        fresh.analyze(x, 0, 1, int32_t(x.size()));
        EXPECT_NEAR(toDb(fresh.spectrum()[size_t(k)]), 0.0f, 0.05f) << "N = " << N << ", bin " << k;
    }
}

TEST(SpectrumView2, WindowSumsToTwoAndAFullScaleSineOnABinReadsZeroDb)
{
    expectWindowAndSineLevel<11>();
    expectWindowAndSineLevel<13>();
}

TEST(SpectrumView2, CircularWindowIsReadFromItsOldestSample)
{
    // A sine whose oldest sample sits at 1536: read from there it is continuous and lands on
    // its bin; read from 0 it is cut in two and spreads.
    const std::vector<float> sine = sineOnBin<11>(64);
    std::vector<float> ring(2048);
    // Sample 0 goes to index 1536 and sample 512 to index 0, which leaves the newest one, 2047, at
    // 1535.
    for (int j = 0; j < 2048; ++j)
        ring[size_t((1536 + j) % 2048)] = sine[size_t(j)];
    SpectrumView2<11> fromStart, fromOldest, negativeStride;
    fromStart.analyze(sine, 0, 1, 2048);
    fromOldest.analyze(ring, 1536, 1, 2048);
    for (int k = 0; k <= 1024; ++k)
        ASSERT_FLOAT_EQ(fromOldest.spectrum()[size_t(k)], fromStart.spectrum()[size_t(k)]) << "bin " << k;
    // Start −512 is the same position; a stride of −1 reads it backwards (a sine reversed
    // keeps its power).
    fromOldest.analyze(ring, -512, 1, 2048);
    // Starts on the newest sample, at 1535, and steps down through 0 to 2047 and on to 1536, the
    // oldest.
    negativeStride.analyze(ring, 1535, -1, 2048);
    EXPECT_NEAR(toDb(negativeStride.spectrum()[64]), 0.0f, 0.05f);
}

struct StridedRead
{
    const char* what;
    int32_t start, stride, length;
};

TEST(SpectrumView2, StridedReadsThroughTheWrapTakeTheSamplesInOrder)
{
    // Sample j is ring[(start + j·stride) mod length]: gathered here one by one and analysed
    // from a plain span, it must give the same bits. The span ends at the length, so ASan
    // reports any read past it.
    std::vector<float> ring(4 * 8192 + 5);
    // The square taken modulo 9973 keeps the signal from repeating in a simple way, so a sample
    // read from a wrong index changes the spectrum instead of passing unnoticed.
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = float(std::sin(0.37 * double(i)) + 0.25 * std::cos(0.011 * double(i * i % 9973)));
    // The first row reaches the end at j = 4096, where 16385 + 16384 = 32769 wraps to 1. In the
    // second a stride of 32771 over a length of 32768 acts as a stride of 3. The third wraps about
    // a thousand times, and the fourth reads 5, 1 and then 32765.
    const StridedRead cases[] = {
        {"interleaved channel, wrapping half-way", 4 * 4096 + 1, 4, 4 * 8192},
        {"stride past the length", 10, 4 * 8192 + 3, 4 * 8192},
        {"stride co-prime with the length, many wraps", 17, 4099, 4 * 8192 + 5},
        {"backwards through the start", 5, -4, 4 * 8192},
        {"stride 0 repeats one sample", 123, 0, 4 * 8192},
        {"contiguous, wrapping at the last sample", 4 * 8192 - 1, 1, 4 * 8192},
    };
    for (const StridedRead& c : cases) {
        std::vector<float> gathered(8192);
        const int64_t length = c.length;
        // The remainder in C++ takes the sign of the dividend, hence the added length and the
        // second remainder. Going backwards from 5 by 4, j = 2 gives −3, which becomes 32765.
        for (int64_t j = 0; j < 8192; ++j)
            gathered[size_t(j)] = ring[size_t((((c.start + j * c.stride) % length) + length) % length)];
        SpectrumView2<13> strided, plain;
        strided.analyze(std::span(ring).first(size_t(c.length)), c.start, c.stride, c.length);
        plain.analyze(gathered, 0, 1, 8192);
        for (int k = 0; k <= 4096; ++k)
            ASSERT_EQ(strided.spectrum()[size_t(k)], plain.spectrum()[size_t(k)]) << c.what << ", bin " << k;
    }
}

// The span's size is kept apart from the length passed to analyze, so a row can claim more samples
// than the span has.
struct BadRead
{
    const char* what;
    int32_t start, stride, length;
    size_t spanSize;
};

TEST(SpectrumView2, BadReadsAnalyseNothingOrStayInsideTheSpan)
{
    const std::vector<float> sine = sineOnBin<11>(64);
    const BadRead cases[] = {
        {"zero length", 0, 1, 0, 2048},
        {"negative length", 0, 1, -5, 2048},
        {"span shorter than length", 0, 1, 2048, 1000},
    };
    for (const BadRead& c : cases) {
        SpectrumView2<11> view;
        view.analyze(std::span(sine).first(c.spanSize), c.start, c.stride, c.length);
        // The sine would put bin 64 at 0 dB if it were analysed, so the floor there shows that the
        // call left the new view as it was.
        EXPECT_FLOAT_EQ(view.spectrum()[64], SpectrumView2<11>::kFloor) << c.what;
    }
    // Extreme starts and strides stay inside (ASan would report a read outside).
    SpectrumView2<11> view;
    // Adding or negating INT32_MIN overflows in 32 bits, so these rows test the index arithmetic
    // itself. Nothing is compared afterwards: this part fails through a sanitizer report or a
    // crash.
    for (auto [start, stride] : {std::pair{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {-1, -7}})
        view.analyze(sine, start, stride, 2048);
}

TEST(SpectrumView2, NonFiniteSamplesReadAsSilenceAndNeverStickInTheSpectrum)
{
    // The bad samples replace three samples of a sine, so the test can tell a block read with
    // three zeros from a block thrown away whole.
    std::vector<float> x = sineOnBin<11>(64);
    x[100] = std::numeric_limits<float>::quiet_NaN();
    x[200] = std::numeric_limits<float>::infinity();
    x[300] = -std::numeric_limits<float>::infinity();
    SpectrumView2<11> view;
    view.analyze(x, 0, 1, 2048);
    // Every bin is checked because each output of a Fourier transform depends on all its inputs: a
    // single NaN let through would reach the whole spectrum, and a peak hold could then keep it.
    for (float s : view.spectrum())
        ASSERT_TRUE(std::isfinite(s) && s >= SpectrumView2<11>::kFloor);
    // The tolerance is twice the 0.05 dB used for an untouched sine, since silencing three samples
    // changes the level a little.
    EXPECT_NEAR(toDb(view.spectrum()[64]), 0.0f, 0.1f);
    // Overflowing power is the floor too, and the next clean analysis shows again.
    std::vector<float> huge(2048, 3e38f);
    // These samples are finite, so checking the input alone doesn't catch them. Squaring values
    // near 3e38 passes the float maximum of about 3.4e38 and gives infinity. The same view is used
    // again, so its held peaks go through this too.
    view.analyze(huge, 0, 1, 2048);
    for (float s : view.spectrum())
        ASSERT_TRUE(std::isfinite(s));
}

// The expected fall is falloff · ticks · tickMs / 1000: 80 dB/s over one tick of 17 ms is 1.36 dB,
// and 40 dB/s over five ticks of 20 ms is 4 dB.
struct DecayCase
{
    const char* what;
    float falloff;
    uint32_t tickMs;
    int ticks; // between the two analyses
    float fallDb;
};

class SpectrumDecay : public test::UIFixture<>
{
};

TEST_F(SpectrumDecay, HeldPeakFallsByFalloffTimesTheTicksSinceTheLastAnalysis)
{
    // The UI ticks when more than 16 ms passed, so 80 dB/s is checked on 17 ms and 32 ms ticks.
    const DecayCase cases[] = {
        {"no falloff holds for ever", 0.0f, 500, 4, 0.0f},
        {"80 dB/s, one 17 ms tick", 80.0f, 17, 1, 1.36f},
        {"80 dB/s, one 32 ms tick (two of 16 ms)", 80.0f, 32, 1, 2.56f},
        {"time adds up across ticks without an analysis", 40.0f, 20, 5, 4.0f},
    };
    const std::vector<float> loud = sineOnBin<11>(64), silent(2048, 0.0f);
    for (const DecayCase& c : cases) {
        auto view = std::make_shared<SpectrumView2<11>>();
        view->setFixedSize(100, 50);
        view->setFalloff(c.falloff);
        ui->root()->addChild(view);
        // This tick comes before the first analysis, so its time must not count: the check below
        // expects the time of the c.ticks frames alone.
        frame(c.tickMs);
        view->analyze(loud, 0, 1, 2048);
        const float peak = toDb(view->spectrum()[64]);
        for (int t = 0; t < c.ticks; ++t)
            frame(c.tickMs);
        EXPECT_NEAR(view->timeSinceAnalysis(), c.ticks * c.tickMs * 0.001f, 1e-5f) << c.what;
        // Silence lies far below the held peak, so what bin 64 shows after this call is the old
        // peak less its fall. The call also sets the time back to zero, or the same interval would
        // be taken off again at the next analysis.
        view->analyze(silent, 0, 1, 2048);
        EXPECT_NEAR(peak - toDb(view->spectrum()[64]), c.fallDb, 0.01f) << c.what;
        EXPECT_EQ(view->timeSinceAnalysis(), 0.0f) << c.what;
        // The UI is shared by all the rows, so a view left in it would go on being ticked during
        // the next ones.
        view->removeFromParent();
    }
}

TEST(SpectrumView2, SilenceStaysAtTheFloor)
{
    SpectrumView2<11> view;
    view.analyze(std::vector<float>(2048, 0.0f), 0, 1, 2048);
    // The level has to be finite: a power of exactly zero would give minus infinity here.
    for (float s : view.spectrum())
        ASSERT_NEAR(toDb(s), kFloorDb, 0.01f);
}

// A bandCount of 0 or less asks for the count to follow from width and spacing. It matters in mode
// 0 alone.
struct BandCountCase
{
    int32_t mode;
    float width;
    int32_t bandCount;
    float pixelsPerBand;
    int32_t expected;
};

class SpectrumBands : public test::UIFixture<>
{
protected:
    // Wide enough for the views of 900 units below. The check that nothing is drawn spans this
    // same 1200 by 200 area.
    SpectrumBands() : test::UIFixture<>(1200, 200) {}
};

TEST_F(SpectrumBands, CountsFollowTheModeWidthAndOverride)
{
    // Modes 1, 2 and 3 have 127, 32 and 11 bands whatever the width or bandCount. Mode 0 takes a
    // positive bandCount, limited to 4096, and otherwise width / pixelsPerBand: 300 / 2 = 150, 300
    // / 3 = 100. A spacing of zero or less gives no bands instead of a division by zero.
    const BandCountCase cases[] = {
        {1, 120, -1, 2, 127}, {1, 900, -1, 2, 127}, {2, 120, -1, 2, 32},  {2, 900, 500, 2, 32},
        {3, 120, -1, 2, 11},  {3, 900, -1, 2, 11},  {0, 300, -1, 2, 150}, {0, 300, 0, 3, 100},
        {0, 300, 40, 2, 40},  {0, 300, 1 << 30, 2, 4096}, {0, 300, -1, 0, 0}, {0, 300, -1, -2, 0},
    };
    for (const BandCountCase& c : cases) {
        auto view = std::make_shared<SpectrumView2<11>>();
        view->setFixedSize(c.width, 100);
        view->setViewMode(c.mode);
        view->setBandCount(c.bandCount);
        view->setPixelsPerBand(c.pixelsPerBand);
        ui->root()->addChild(view);
        frame();
        EXPECT_EQ(view->bandTableCount(), c.expected)
            << "mode " << c.mode << ", width " << c.width << ", count " << c.bandCount;
        view->removeFromParent();
    }
}

// bandTableBuilds counts the rebuilds, so each change below is followed by a frame and compared
// with the count taken at the start. A rebuild for the wrong reason shows here even when the
// resulting tables are the same.
TEST_F(SpectrumBands, TablesAreRebuiltOnlyForGeometryOrModeAndSampleRateOnlyRedraws)
{
    auto view = std::make_shared<SpectrumView2<11>>();
    view->setFixedSize(300, 100);
    ui->root()->addChild(view);
    view->setSampleRate(48000);
    view->analyze(sineOnBin<11>(64), 0, 1, 2048);
    frame();
    const int64_t built = view->bandTableBuilds();
    EXPECT_EQ(view->bandEdgesX().back(), 300.0f);
    auto before = test::renderAll(*ui);
    // The bins move under the same bands: a new picture from the same tables.
    view->setSampleRate(24000);
    frame();
    auto after = test::renderAll(*ui);
    EXPECT_GT(test::differingPixels(*before, *after), 0);
    EXPECT_EQ(view->bandTableBuilds(), built);
    view->setFixedSize(400, 100);
    frame();
    EXPECT_EQ(view->bandTableBuilds(), built + 1);
    // No spacing was set, so this also fixes the default of 2 units per band: 400 / 2 = 200.
    EXPECT_EQ(view->bandTableCount(), 200);
    view->setViewMode(2);
    frame();
    EXPECT_EQ(view->bandTableBuilds(), built + 2);
    view->setMinFrequency(30);
    frame();
    EXPECT_EQ(view->bandTableBuilds(), built + 3);
}

TEST_F(SpectrumBands, SettingsWithoutMeaningDrawNothing)
{
    struct Bad
    {
        const char* what;
        double rate;
        float fmin, fmax;
    };
    // Each row spoils one setting and leaves the others usable, so a failure points to one check.
    // The rate of 1e-300 is positive and finite, but its Hz per bin underflows to zero as a float,
    // so testing for a finite positive rate isn't enough.
    const Bad cases[] = {
        {"rate 0", 0, 19, 21000},
        {"negative rate", -48000, 19, 21000},
        {"NaN rate", std::nan(""), 19, 21000},
        {"infinite rate", INFINITY, 19, 21000},
        {"tiny rate", 1e-300, 19, 21000},
        {"minimum 0", 48000, 0, 21000},
        {"minimum above maximum", 48000, 500, 100},
        {"NaN minimum", 48000, NAN, 21000},
    };
    const std::vector<float> loud = sineOnBin<11>(64);
    for (const Bad& c : cases) {
        auto view = std::make_shared<SpectrumView2<11>>();
        view->setFixedSize(300, 100);
        view->setSampleRate(c.rate);
        view->setMinFrequency(c.fmin);
        view->setMaxFrequency(c.fmax);
        ui->root()->addChild(view);
        // A loud spectrum is there to be drawn, so an empty picture comes from the settings and
        // not from silence.
        view->analyze(loud, 0, 1, 2048);
        auto pixels = test::renderAll(*ui);
        EXPECT_TRUE(test::inkBounds(*pixels, IRect::makeWH(1200, 200)).isEmpty()) << c.what;
        view->removeFromParent();
    }
}

struct LevelCase
{
    const char* what;
    int32_t mode;
    float u0, u1;
    std::vector<std::pair<int, float>> bins; // the rest is the floor
    float expectedPower;
};

TEST(SpectrumBandLevels, MaximumAverageAndEdgeWeights)
{
    // In the band modes bin k covers k to k + 1, and the divisor is the full width of the band.
    // From 10.25 to 12.5 the weights are 0.75, 1 and 0.5, giving 4.75 / 2.25. Bins left out still
    // count in the divisor: from 0.5 to 2.5 bin 0 adds nothing, yet the sum 2 + 2 is divided by 2,
    // not by 1.5. From 1023.5 to 1030.5 the sum of 10.5 is divided by 7.
    const LevelCase cases[] = {
        // Full resolution: the largest bin inside, and both edges interpolated.
        {"max inside", 0, 10.5f, 20.5f, {{12, 0.01f}, {15, 0.1f}, {18, 0.02f}}, 0.1f},
        {"left edge interpolated", 0, 10.25f, 12.5f, {{10, 1.0f}, {11, 0.2f}}, 1.0f - 0.25f * (1.0f - 0.2f)},
        {"right edge interpolated", 0, 10.5f, 12.75f, {{12, 0.2f}, {13, 1.0f}}, 0.2f + 0.75f * 0.8f},
        {"band beyond the spectrum", 0, 1100.5f, 1200.5f, {{1024, 1.0f}}, SpectrumView2<11>::kFloor},
        // Band modes: the average weighted by the part of each edge bin inside the band.
        {"average with fractional edges", 2, 10.25f, 12.5f, {{10, 1.0f}, {11, 2.0f}, {12, 4.0f}},
         (0.75f * 1.0f + 2.0f + 0.5f * 4.0f) / 2.25f},
        {"left edge below bin 1 leaves bin 0 out", 2, 0.5f, 2.5f, {{0, 100.0f}, {1, 2.0f}, {2, 4.0f}},
         (2.0f + 0.5f * 4.0f) / 2.0f},
        {"top edge beyond the spectrum", 2, 1023.5f, 1030.5f, {{1023, 7.0f}, {1024, 7.0f}},
         (0.5f * 7.0f + 7.0f) / 7.0f},
    };
    for (const LevelCase& c : cases) {
        SpectrumFixture view;
        view.setSampleRate(48000);
        view.setViewMode(c.mode);
        view.hold(c.bins);
        view.band(c.u0, c.u1);
        EXPECT_NEAR(view.bandLevelDb(0), toDb(c.expectedPower), 1e-3f) << c.what;
    }
}

TEST(SpectrumBandLevels, BandNarrowerThanABinTakesTheCubicAtItsCentre)
{
    struct Narrow
    {
        const char* what;
        float (*dbOfBin)(int);
        float centre, expectedDb;
    };
    const Narrow cases[] = {
        {"straight line in dB", [](int k) { return -2.0f * float(k); }, 20.3f, -40.6f},
        {"parabola in dB (a straight line would give 6.5)", [](int k) { return float(k * k) * 0.01f; }, 2.5f,
         0.0625f},
        {"on a bin", [](int k) { return k == 30 ? -3.0f : -60.0f; }, 30.0f, -3.0f},
    };
    // One full-resolution mode and one band mode, because the rule for a narrow band replaces both
    // the maximum and the average.
    for (const Narrow& c : cases)
        for (int mode : {0, 3}) {
            SpectrumFixture view;
            view.setSampleRate(48000);
            view.setViewMode(mode);
            view.holdDb(c.dbOfBin);
            // Half a bin wide. The level comes from the bins around the centre, interpolated in dB
            // and not in power: at 20.3 the straight line gives −2 · 20.3 = −40.6.
            view.band(c.centre - 0.25f, c.centre + 0.25f);
            // A straight line between bins 2 and 3 would give (0.04 + 0.09) / 2 = 0.065 where the
            // parabola has 0.0625. The tolerance has to stay below that gap of 0.0025 or the test
            // can't tell the two apart.
            EXPECT_NEAR(view.bandLevelDb(0), c.expectedDb, 2e-3f) << c.what << ", mode " << mode;
        }
}

// ---- pixels ----

constexpr uint32_t kColor = 0xFF0000FF; // opaque blue: premultiplied, blue is the alpha

// One view of 160 by 80 units at (20, 10) in a UI of 200 by 100, so there is a margin on each side
// in which stray ink shows. The test parameter is the backing scale, and px turns units into
// pixels with it.
class SpectrumPixels : public ::testing::TestWithParam<float>
{
protected:
    // Declared before ui because members are initialised in the order of declaration and makeUI
    // takes the clock.
    test::ManualClock clock;
    std::shared_ptr<UI> ui = test::makeUI(clock, 200, 100);
    std::shared_ptr<SpectrumView2<11>> view = std::make_shared<SpectrumView2<11>>();

    void SetUp() override
    {
        ui->setBackingScale(scale());
        view->setFixedSize(160, 80);
        view->setMarginsLeftTop(20, 10);
        view->setSampleRate(48000);
        view->setFalloff(0);
        view->setStyle<styles::ActiveColor>(kColor);
        ui->root()->addChild(view);
    }
    float scale() const { return GetParam(); }
    int px(float units) const { return int(std::lround(units * scale())); }
    // The view's pixel rectangle.
    IRect area() const { return IRect{px(20), px(10), px(180), px(90)}; }
    std::shared_ptr<Surface> render(const char* name)
    {
        // The UI ticks after more than 16 ms, so 20 ms gives each render a tick of its own.
        clock.now += 20;
        auto surface = test::renderAll(*ui);
        test::writeSnapshot(*surface, std::string("spectrum-") + name, scale());
        return surface;
    }
};

TEST_P(SpectrumPixels, SilenceDrawsNothingInsideTheView)
{
    view->analyze(std::vector<float>(2048, 0.0f), 0, 1, 2048);
    auto pixels = render("silence");
    EXPECT_TRUE(test::inkBounds(*pixels, IRect::makeWH(px(200), px(100))).isEmpty());
}

struct LookCase
{
    const char* name;
    bool fill, stroke, dashed;
};

TEST_P(SpectrumPixels, FillGradientStrokeAndDashWithoutClosingLines)
{
    // An impulse: a flat spectrum, which the tilt draws rising from about 36 units down at
    // the left to 18 at the right. For the fill it is lifted above the view's top, so the
    // fill covers the whole view: its top row shows the top colour, its bottom row the
    // bottom colour.
    std::vector<float> impulse(2048, 0.0f);
    impulse[1024] = 64.0f;
    const LookCase cases[] = {
        {"fill", true, false, false},
        {"stroke", false, true, false},
        {"dashed-stroke", false, true, true},
    };
    // One view goes through all the rows, so each row sets every property the rows differ in. The
    // null path effect is what would clear a dash left by an earlier row.
    for (const LookCase& c : cases) {
        view->setFillEnabled(c.fill);
        view->setStrokeEnabled(c.stroke);
        view->setPathEffect(c.dashed ? DashEffect::make({4, 4}, 0) : nullptr);
        // With the top at −60 dB the curve lies above the view and the fill covers it whole. With
        // 60 dB and a range of 200 the curve lies inside, clear of the edges examined below.
        view->setTopDb(c.fill ? -60.0f : 60.0f);
        view->setRangeDb(c.fill ? 70.0f : 200.0f);
        view->analyze(impulse, 0, 1, 2048);
        auto pixels = render(c.name);
        const IRect a = area();
        const int midX = (a.left + a.right) / 2;
        // Nothing outside the view, and no line down its sides or along its bottom.
        EXPECT_TRUE(test::inkBounds(*pixels, IRect{0, 0, a.left, px(100)}).isEmpty()) << c.name;
        EXPECT_TRUE(test::inkBounds(*pixels, IRect{a.right, 0, px(200), px(100)}).isEmpty()) << c.name;
        if (c.fill) {
            // 85 is 0x55 and 51 is 0x33. The colour is premultiplied blue, so the blue byte equals
            // the alpha: 0x55000055 at the top and 0x33000033 at the bottom.
            EXPECT_EQ(pixels->pixel(midX, a.top) >> 24, 85u) << c.name;
            EXPECT_EQ(pixels->pixel(midX, a.bottom - 1) >> 24, 51u) << c.name;
            EXPECT_EQ(pixels->pixel(midX, a.top), 0x55000055u) << c.name;
            EXPECT_EQ(pixels->pixel(a.left, a.bottom - 1), 0x33000033u) << c.name;
            EXPECT_EQ(pixels->pixel(a.right - 1, a.bottom - 1), 0x33000033u) << c.name;
        } else {
            // The stroke only: the left, right and bottom columns and row of the view stay clear.
            EXPECT_TRUE(test::inkBounds(*pixels, IRect{a.left, a.bottom - px(3), a.right, a.bottom}).isEmpty())
                << c.name;
            // Looks from 60 units down, well below the curve, so the curve's own end at the side
            // doesn't count and what is found there would be a closing line.
            EXPECT_TRUE(test::inkBounds(*pixels, IRect{a.left, a.top + px(60), a.left + 1, a.bottom}).isEmpty())
                << c.name;
            EXPECT_TRUE(test::inkBounds(*pixels, IRect{a.right - 1, a.top + px(60), a.right, a.bottom}).isEmpty())
                << c.name;
            // Some ink is drawn: the curve; a dash leaves gaps along it.
            const IRect ink = test::inkBounds(*pixels, a);
            EXPECT_FALSE(ink.isEmpty()) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, SpectrumPixels, ::testing::Values(1.0f, 2.0f));

// ---- the order-13 display ----

struct TableCase
{
    const char* what;
    int32_t mode;
    float width, pixelsPerBand;
    int32_t curvePoints;
    int32_t count;
    float firstHz, lastHz; // 0: not checked
};

TEST_F(SpectrumBands, Order13ColumnsFollowTheResolutionAndGeometry)
{
    // In mode 0 the edges run from 19 to 21000 Hz, and 512 points win over the width, while −1
    // gives 900 / 3 = 300. The last edge of modes 2 and 3 is at 22000 Hz, beyond that range. The
    // rows with a spacing of zero, below zero or NaN, or with no width, expect empty tables.
    const TableCase cases[] = {
        {"octaves", 3, 900, 2, -1, 11, 11.31371f, 22000.0f},
        {"third octaves", 2, 900, 2, -1, 32, 14.25438f, 22000.0f},
        {"semitones", 1, 900, 2, -1, 127, 14.99448f, 0},
        {"exact, 512 points", 0, 900, 2, 512, 512, 19.0f, 21000.0f},
        {"exact, width / spacing", 0, 900, 3, -1, 300, 19.0f, 21000.0f},
        {"spacing 0", 0, 900, 0, -1, 0, 0, 0},
        {"negative spacing", 0, 900, -1, 0, 0, 0, 0},
        {"NaN spacing", 0, 900, NAN, -1, 0, 0, 0},
        {"width 0", 0, 0, 2, -1, 0, 0, 0},
    };
    for (const TableCase& c : cases) {
        auto view = std::make_shared<SpectrumView2<13>>();
        view->setFixedSize(c.width, 100);
        view->setViewMode(c.mode);
        view->setBandCount(c.curvePoints);
        view->setPixelsPerBand(c.pixelsPerBand);
        ui->root()->addChild(view);
        frame();
        // An assertion and not an expectation, because the edges are read next: front, back or an
        // index on a table of the wrong size would be undefined behaviour. The rows without bands
        // have 0 for both frequencies and so skip those reads.
        ASSERT_EQ(view->bandTableCount(), c.count) << c.what;
        if (c.firstHz > 0)
            EXPECT_NEAR(view->bandEdgesHz().front(), c.firstHz, c.firstHz * 1e-5f) << c.what;
        if (c.lastHz > 0)
            EXPECT_NEAR(view->bandEdgesHz().back(), c.lastHz, c.lastHz * 1e-5f) << c.what;
        // There is one more edge than there are bands, hence i <= c.count. In mode 0 they lie
        // evenly across the width, so 512 points over 900 units are 1.758 units apart.
        if (c.mode == 0 && c.count > 0)
            for (int i = 0; i <= c.count; ++i)
                ASSERT_NEAR(view->bandEdgesX()[size_t(i)], float(i) * c.width / float(c.count), 2e-3f)
                    << c.what << ", point " << i;
        view->removeFromParent();
    }
}

TEST_F(SpectrumBands, Order13TiltIsFifteenDbAtOneKilohertzRisingByFourAndAHalfPerOctave)
{
    auto view = std::make_shared<SpectrumFixtureOf<13>>();
    view->setFixedSize(400, 100);
    view->setMinFrequency(250);
    view->setMaxFrequency(4000);
    view->setBandCount(4); // edges at 250, 500, 1000, 2000 and 4000 Hz
    ui->root()->addChild(view);
    frame();
    ASSERT_EQ(view->tilt().size(), 5u);
    // Edge 2 is at 1000 Hz and each step is an octave, so the five values are 6, 10.5, 15, 19.5
    // and 24 dB.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(view->tilt()[size_t(i)], 15.0f + 4.5f * float(i - 2), 1e-3f) << "edge " << i;
}

class SpectrumDecay13 : public test::UIFixture<>
{
};

TEST_F(SpectrumDecay13, Order13PeakHoldFallsByTheFalloffOnlyWhenAnalysed)
{
    const std::vector<float> loud = sineOnBin<13>(700), silent(8192, 0.0f);
    for (auto [falloff, fallDb] : {std::pair{0.0f, 0.0f}, {40.0f, 4.0f}}) {
        auto view = std::make_shared<SpectrumView2<13>>();
        view->setFalloff(falloff);
        ui->root()->addChild(view);
        frame(20);
        view->analyze(loud, 0, 1, 8192);
        EXPECT_NEAR(toDb(view->spectrum()[700]), 0.0f, 0.05f);
        for (int t = 0; t < 5; ++t) // 0.1 s
            frame(20);
        // The frames above pass time without touching the held spectrum; the fall is worked out
        // here for the whole 0.1 s: 40 dB/s · 0.1 s = 4 dB, or nothing with a falloff of 0.
        view->analyze(silent, 0, 1, 8192);
        EXPECT_NEAR(toDb(view->spectrum()[700]), -fallDb, 0.06f) << "falloff " << falloff;
        view->removeFromParent();
    }
}

TEST(SpectrumView2, Order13HeldValuesThatAreNotPowersShowAndDecayAsTheFloor)
{
    // None of these can stand as a held power: NaN and the infinities spread through sums, −1 has
    // no level in dB, and 1e-40 is subnormal, below the floor of 2^−126, about 1.2e-38.
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY, -1.0f, 1e-40f};
    for (float v : bad) {
        // The bad bin beside a loud one, in a band of each kind and in a narrow column.
        struct Band
        {
            int32_t mode;
            float u0, u1;
        };
        // The three bands take the three ways to a level: the maximum with interpolated edges, the
        // weighted average, and the cubic for a band narrower than a bin. Bin 100 takes part in
        // each of them.
        for (Band b : {Band{0, 99.5f, 101.5f}, Band{2, 99.5f, 101.5f}, Band{0, 100.4f, 100.6f}}) {
            SpectrumFixtureOf<13> poisoned, clean;
            for (auto* view : {&poisoned, &clean}) {
                view->setSampleRate(48000);
                view->setViewMode(b.mode);
                view->band(b.u0, b.u1);
            }
            poisoned.hold({{100, v}, {101, 1.0f}});
            // The two views differ in bin 100 alone, v in one and the floor in the other, so equal
            // levels mean that v was read as the floor. A NaN result fails too, as it equals
            // nothing.
            clean.hold({{101, 1.0f}});
            EXPECT_FLOAT_EQ(poisoned.bandLevelDb(0), clean.bandLevelDb(0)) << v << ", mode " << b.mode;
        }
        // An analysis of silence leaves the floor there, whatever the falloff.
        for (float falloff : {0.0f, 40.0f}) {
            SpectrumFixtureOf<13> view;
            view.setFalloff(falloff);
            view.hold({{100, v}});
            // No frame has run, so no time has passed and a proper held power would not have
            // fallen at all. The bad value has to go because it is not a power, not because it
            // decayed.
            view.analyze(std::vector<float>(8192, 0.0f), 0, 1, 8192);
            EXPECT_EQ(view.spectrum()[100], SpectrumView2<13>::kFloor) << v << ", falloff " << falloff;
        }
    }
}

// The same layout as SpectrumPixels, but the views are made on demand, so that a test can use a
// new one for each mode or lay two over each other.
class SpectrumPixels13 : public ::testing::TestWithParam<float>
{
protected:
    test::ManualClock clock;
    std::shared_ptr<UI> ui = test::makeUI(clock, 200, 100);

    // Each call adds one more view at the same place. It stays in the UI until the test removes
    // it, and with no falloff its spectrum doesn't sink between renders.
    std::shared_ptr<SpectrumView2<13>> addView()
    {
        auto view = std::make_shared<SpectrumView2<13>>();
        ui->setBackingScale(scale());
        view->setFixedSize(160, 80);
        view->setMarginsLeftTop(20, 10);
        view->setSampleRate(48000);
        view->setFalloff(0);
        view->setStyle<styles::ActiveColor>(kColor);
        ui->root()->addChild(view);
        return view;
    }
    float scale() const { return GetParam(); }
    int px(float units) const { return int(std::lround(units * scale())); }
    IRect area() const { return IRect{px(20), px(10), px(180), px(90)}; }
    std::shared_ptr<Surface> render(const std::string& name)
    {
        clock.now += 20;
        auto surface = test::renderAll(*ui);
        test::writeSnapshot(*surface, "spectrum13-" + name, scale());
        return surface;
    }
    // Inked pixels of one pixel column inside the view.
    int inkInColumn(const Surface& s, int x) const
    {
        // Counts any pixel that isn't fully transparent, so the soft edges of a line count as
        // well.
        int n = 0;
        for (int y = area().top; y < area().bottom; ++y)
            n += s.pixel(x, y) != 0;
        return n;
    }
};

TEST_P(SpectrumPixels13, FillFadesFromAlpha55To33OverTheWholeWidthAtEveryResolution)
{
    // An impulse's flat spectrum, lifted above the top: the fill covers the view.
    std::vector<float> impulse(8192, 0.0f);
    // Four times the 64 used at order 11: the window sums to 2 at both sizes, so with four times
    // as many samples its values are about a quarter as large, and the level comes out about the
    // same.
    impulse[4096] = 256.0f;
    for (int32_t mode : {0, 1, 2, 3}) {
        auto view = addView();
        view->setStrokeEnabled(false);
        view->setViewMode(mode);
        view->setTopDb(-60.0f);
        view->analyze(impulse, 0, 1, 8192);
        auto pixels = render("fill-" + std::to_string(mode));
        const IRect a = area();
        const int midX = (a.left + a.right) / 2;
        EXPECT_EQ(pixels->pixel(midX, a.top), 0x55000055u) << "mode " << mode;
        EXPECT_EQ(pixels->pixel(midX, a.bottom - 1), 0x33000033u) << "mode " << mode;
        // The last band reaches the right edge, whatever its upper frequency.
        EXPECT_EQ(pixels->pixel(a.right - 1, a.bottom - 1), 0x33000033u) << "mode " << mode;
        EXPECT_TRUE(test::inkBounds(*pixels, IRect{a.right, 0, px(200), px(100)}).isEmpty()) << "mode " << mode;
        view->removeFromParent();
    }
}

TEST_P(SpectrumPixels13, OutlineWidthAndDashFollowTheProperties)
{
    std::vector<float> impulse(8192, 0.0f);
    // 48 dB below the impulse of 256 used for the fills. With the top at 20 dB and a range of 100
    // the curve runs inside the view, where its thickness can be measured.
    impulse[4096] = 1.0f;
    auto view = addView();
    view->setFillEnabled(false);
    view->setTopDb(20.0f);
    view->setRangeDb(100.0f);
    view->analyze(impulse, 0, 1, 8192);
    const int x = (area().left + area().right) / 2;
    view->setStrokeWidth(1.0f);
    const int thin = inkInColumn(*render("outline-1"), x);
    view->setStrokeWidth(6.0f);
    const int thick = inkInColumn(*render("outline-6"), x);
    EXPECT_GE(thin, 1);
    // Going from 1 to 6 units adds about 5. Asking for 4 leaves room for soft edges and for where
    // the line falls on the pixel grid.
    EXPECT_GE(thick, thin + px(4));
    // A dash of long gaps leaves columns without ink along the curve.
    view->setStrokeWidth(1.0f);
    view->setPathEffect(DashEffect::make({2, 18}, 0));
    auto dashed = render("outline-dashed");
    int empty = 0;
    // Leaves out 5 units at each end, where the curve starts and stops. With 2 units drawn and 18
    // left out, about nine tenths of the other 150 should be clear, so the 40 asked for below is a
    // loose bound.
    for (int c = area().left + px(5); c < area().right - px(5); ++c)
        empty += inkInColumn(*dashed, c) == 0;
    EXPECT_GT(empty, px(40));
}

TEST_P(SpectrumPixels13, AdditiveBlendingOfTwoDisplaysAddsTheirPixels)
{
    // Flat spectra lifted above the top: each fill covers the view with its gradient.
    std::vector<float> impulse(8192, 0.0f);
    impulse[4096] = 256.0f;
    auto addFilled = [&] {
        auto v = addView();
        v->setBlendMode(int32_t(BlendMode::Plus));
        v->setStrokeEnabled(false);
        v->setTopDb(-60.0f);
        v->analyze(impulse, 0, 1, 8192);
    };
    // The first view stays in the UI when the second is added, so the second render shows both,
    // one over the other.
    addFilled();
    auto one = render("plus-one");
    addFilled();
    auto two = render("plus-two");
    int checked = 0;
    const IRect a = area();
    for (int y = a.top; y < a.bottom; y += 3)
        for (int x = a.left; x < a.right; x += 3) {
            const uint32_t p = one->pixel(x, y), q = two->pixel(x, y);
            // Blue and alpha are the channels compared, since the others are zero in this colour.
            // The sum is limited to 255, and a difference of 1 is allowed for rounding.
            for (int shift : {0, 24}) {
                const uint32_t c1 = (p >> shift) & 0xFF, c2 = (q >> shift) & 0xFF;
                ASSERT_LE(std::abs(int(c2) - int(std::min(2 * c1, 255u))), 1) << x << ", " << y;
            }
            // Without this count an empty picture would pass, as twice zero is zero. At scale 1
            // there are 54 · 27 = 1458 samples in the view, and more than 800 must have ink.
            checked += p != 0;
        }
    EXPECT_GT(checked, px(40) * px(20));
    // Twice the 0x55 of a single fill's top row is 0xAA, in alpha and in blue.
    EXPECT_EQ(two->pixel(area().left + px(80), area().top), 0xAA0000AAu);
}

INSTANTIATE_TEST_SUITE_P(Scales, SpectrumPixels13, ::testing::Values(1.0f, 2.0f));

// ---- allocations ----

// The view's own work allocates nothing: the analysis, and painting's bands, levels and path
// (the fill and stroke are off here, since the drawing layer's back end allocates inside
// its own fill and stroke calls).
TEST(SpectrumView2, AnalyzeAndPaintAllocateNothing)
{
    test::ManualClock clock;
    auto ui = test::makeUI(clock, 400, 200);
    for (int mode : {0, 1, 2, 3}) {
        auto view = std::make_shared<SpectrumView2<11>>();
        view->setFixedSize(400, 200);
        view->setSampleRate(48000);
        view->setViewMode(mode);
        view->setPathEffect(DashEffect::make({3, 2}, 0));
        ui->root()->addChild(view);
        const std::vector<float> loud = sineOnBin<11>(64);
        view->analyze(loud, 0, 1, 2048);
        // This render comes before the counters because it lays out the view and makes the
        // surface, which may allocate. The test is about the work repeated afterwards.
        auto surface = test::renderAll(*ui);
        Canvas& canvas = surface->canvas();
        view->setFillEnabled(false);
        view->setStrokeEnabled(false);
        view->paint(canvas); // the first paint sizes the path
        test::AllocationCounter counter;
        // Starting at 3 makes the read wrap after 2045 samples, so the wrapping path is counted as
        // well.
        view->analyze(loud, 3, 1, 2048);
        EXPECT_EQ(counter.allocations(), 0u) << "analyze, mode " << mode;
        // A counter of its own, so that nothing the check above may allocate is charged to paint.
        test::AllocationCounter painting;
        view->paint(canvas);
        EXPECT_EQ(painting.allocations(), 0u) << "paint, mode " << mode;
        view->removeFromParent();
    }
}

} // namespace
} // namespace corvid
