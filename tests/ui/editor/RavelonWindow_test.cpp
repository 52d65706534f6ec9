// The dispersion product's editor: the spectrum with blocks handed to it, the scale, the
// group-delay curve and the frequency readout, the 600 × 150 window it builds for the plug-in
// formats, the module panel it shows inside the modular hosts, scale-only resizing, what an
// idle tick costs, and the pictures as reviewed.
#include "ui/editor/EditorTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/core/Library.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/SettingsFile.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/modulation/ParameterContextPopup.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Knob.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/LogicHackWarning.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/StaticBitmap.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/ravelon/RavelonEditor.h"
#include "products/ravelon/RavelonModels.h"
#include "products/ravelon/RavelonPanel.h"
#include "products/ravelon/RavelonProduct.h"
#include "products/ravelon/RavelonWidgets.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvid::ravelon {
namespace {

constexpr double pi = 3.14159265358979323846;

struct RavelonServices
{
    RavelonServices() { acquireGlobals(); }
    ~RavelonServices() { releaseGlobals(); }
    // Each object releases once what it acquired once. A copy would release a second time without
    // having acquired.
    RavelonServices(const RavelonServices&) = delete;
    RavelonServices& operator=(const RavelonServices&) = delete;
};

// An instance as a host makes it, with its editor's parts made as a first show does.
struct ShownRavelon
{
    // Does at once what a first show would do. If the cast to the editor fails, the rest is left
    // out and editor stays null, which the tests catch with ASSERT_NE.
    explicit ShownRavelon(int32_t hostKind = 1)
        : instance(ModuleRegistry::create(kProductId, HostContext{hostKind, 1, nullptr}))
    {
        editor = std::dynamic_pointer_cast<RavelonEditor>(instance.editor);
        model = std::dynamic_pointer_cast<RavelonEditorModel>(instance.editorModel);
        if (!editor)
            return;
        editor->populate();
        settle();
    }

    // Validates several times so that work one pass leaves for the next is done before a test
    // measures anything.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            editor->ui->validate();
    }
    UI& ui() const { return *editor->ui; }
    const std::shared_ptr<UIRoot>& root() const { return editor->ui->root(); }
    // The parts of the stand-alone window. Under the hosted kind its pointers are not filled; the
    // spectrum, for one, is null there.
    const RavelonEditor::Window& window() const { return editor->window(); }

    // Takes window units and hands the UI pixels: x = 100 at a pixel scale of 2 is sent as 200.
    // Tests can use the same numbers at each scale.
    void moveTo(float x, float y)
    {
        const float s = ui().pixelScale();
        ui().mouseMoveTo(x * s, y * s);
        settle();
    }
    // Sends the new position and the distance moved, both in pixels, counted from where the
    // pointer is now. Successive calls therefore add up.
    void dragBy(float dx, float dy)
    {
        const float s = ui().pixelScale();
        const Point at = ui().mousePosition();
        ui().mouseMove(at.x + dx * s, at.y + dy * s, dx * s, dy * s);
        settle();
    }

    // Resources and services stand above instance, so they are there before the plug-in is made
    // and go only after it.
    test::BundleResources resources;
    RavelonServices services;
    PluginInstance instance;
    std::shared_ptr<RavelonEditor> editor;
    std::shared_ptr<RavelonEditorModel> model;
};

struct HostedRavelon : ShownRavelon
{
    HostedRavelon() : ShownRavelon(UITiplet::hostedKind) {}
};

// ---- note names ----

TEST(RavelonReadout, NoteNamesRoundToTheNearestNote)
{
    // On the scale where A4 is 69 and a semitone is 1, 20 Hz is 69 + 12 · log2(20 / 440) ≈ 15.49,
    // which rounds to 15, D#0, and 20000 Hz is about 135.08, D#10. Zero and negative frequencies
    // have no logarithm and give the lowest name, C-1.
    const std::pair<float, const wchar_t*> cases[] = {{440.0f, L"A4"},   {261.6f, L"C4"},  {200.0f, L"G3"},
                                                      {20.0f, L"D#0"},   {20000.0f, L"D#10"}, {0.0f, L"C-1"},
                                                      {-5.0f, L"C-1"}};
    for (auto [hz, name] : cases)
        EXPECT_EQ(noteName(hz), name) << hz;
}

// ---- spectrum ----

// A block of one side, handed over as the processor does.
void handOver(AnalysisBlock& block, const std::vector<float>& samples)
{
    // The samples must be in place before the flag is set, because the reader takes the block as
    // soon as it sees the flag. Nothing checks the length: samples may not be longer than the
    // block's data.
    std::copy(samples.begin(), samples.end(), block.data.begin());
    block.ready.store(1);
}

std::vector<float> sine(double hz, double rate, double amplitude)
{
    std::vector<float> s(Spectrum::blockSize);
    for (size_t n = 0; n < s.size(); ++n)
        s[n] = float(amplitude * std::sin(2 * pi * hz * double(n) / rate));
    return s;
}

// Deterministic broadband noise: every band gets power.
std::vector<float> noise(double amplitude)
{
    std::vector<float> s(Spectrum::blockSize);
    uint32_t x = 12345;
    for (auto& v : s) {
        // The multiplication wraps at 32 bits, which is well defined for unsigned numbers. The
        // fixed seed makes each call return the same sequence, which the pinned pictures rely on.
        x = x * 1664525u + 1013904223u;
        // Keeps the upper 24 bits, as the low bits of such a generator repeat after short periods,
        // and maps them from 0 … 2^24 − 1 to the range from −1 up to just below 1.
        v = float(amplitude * (double(x >> 8) / double(1 << 24) * 2 - 1));
    }
    return s;
}

struct SpectrumFixture
{
    // A spectrum of the test's own on the window's model, in no component tree, so it updates only
    // when told to. The window's own spectrum reads the same blocks: validating between handing
    // over and runUpdate() could let that one take the block first.
    SpectrumFixture() : spectrum(std::make_shared<Spectrum>(shown.model)) {}
    void feed(Spectrum::Side side, const std::vector<float>& samples)
    {
        handOver(side == Spectrum::Input ? *shown.model->inputBlock : *shown.model->outputBlock, samples);
        spectrum->runUpdate();
    }
    // Counts the bands strictly above the level, so with level 0 it gives the number of bands that
    // are not empty.
    int32_t bandsAbove(Spectrum::Side side, float level) const
    {
        int32_t n = 0;
        for (float l : spectrum->levels(side))
            n += l > level;
        return n;
    }
    ShownRavelon shown;
    std::shared_ptr<Spectrum> spectrum;
};

TEST(RavelonSpectrum, LowestBandAt48kHzIsReadBetweenItsBinsByTheCubic)
{
    SpectrumFixture f;
    ASSERT_NE(f.spectrum->picture(), nullptr);
    f.spectrum->setSampleRate(48000);
    // Band edges are 20 · 1000^(i / 205) Hz, so the first band runs from 20 to about 20.69 Hz.
    // Times 2050 / 48000 that is 0.854 to 0.884 in bins: the band lies wholly between bins 0 and 1
    // and has no bin of its own to read.
    EXPECT_NEAR(f.spectrum->bandEdge(0), 20.0f, 1e-3f);
    EXPECT_NEAR(f.spectrum->bandEdge(1), 20.69f, 5e-3f);
    EXPECT_NEAR(f.spectrum->bandEdge(0) * 2050 / 48000, 0.854f, 1e-3f);
    EXPECT_NEAR(f.spectrum->bandEdge(1) * 2050 / 48000, 0.884f, 1e-3f);
    // A strong low tone fills the first bins; band 0 is P interpolated at bin 0.869 with P[−1] = 0.
    f.feed(Spectrum::Input, sine(30, 48000, 0.5));
    const auto& p = f.spectrum->power(Spectrum::Input);
    const double x = 0.5 * (f.spectrum->bandEdge(0) + f.spectrum->bandEdge(1)) * 2050 / 48000;
    EXPECT_NEAR(x, 0.869, 1e-3);
    // The cubic runs through four neighbouring powers, with p1 at bin 0 and p2 at bin 1. The point
    // before bin 0 doesn't exist and counts as 0. As p1 sits at bin 0, t is the position x itself.
    const double p0 = 0, p1 = p[0], p2 = p[1], p3 = p[2], t = x;
    const double mean = p1 + t * (0.5 * (p2 - p0) + t * ((p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3) +
                                                         t * (1.5 * (p1 - p2) + 0.5 * (p3 - p0))));
    const double db = 10 * std::log10(mean) - 60;
    const double centre = f.spectrum->centre();
    // A level runs from 0 at −35 dB up to the centre at 0 dB, in a straight line between, and is
    // cut off at both ends: −17.5 dB gives half the centre's height.
    EXPECT_NEAR(f.spectrum->levels(Spectrum::Input)[0], std::clamp(centre * (1 + db / 35), 0.0, centre), 1e-3);
    EXPECT_GT(f.spectrum->levels(Spectrum::Input)[0], 0.0f);
}

struct RateCase
{
    double rate;
    int32_t updated; // bands a silent block clears
};

TEST(RavelonSpectrum, BandsAboveTheNyquistOfTheMapNeverUpdateAndKeepTheirHeight)
{
    // Upper edge ≤ rate · 1024 / 2050: all 205 from 40039.0625 Hz; at 32 kHz up to about 15984 Hz.
    const auto updatedAt = [](double rate) {
        int32_t n = 0;
        // Band i counts if its upper edge maps to bin 1024 or below. At 40000 Hz the last edge,
        // 20000 Hz, maps to bin 1025 and drops out, while the one before, about 19337 Hz, maps to
        // bin 991: 204 bands remain.
        for (int32_t i = 0; i < Spectrum::bandCount; ++i)
            n += 20.0 * std::pow(1000.0, double(i + 1) / 205) * 2050 / rate <= 1024;
        return n;
    };
    const RateCase cases[] = {{96000, 205}, {48000, 205}, {40039.0625, 205}, {40000, updatedAt(40000)},
                              {32000, updatedAt(32000)}};
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        SpectrumFixture f;
        // Loud noise at 48 kHz fills every band, then a silent block at the rate clears only those it reaches.
        f.spectrum->setSampleRate(48000);
        f.feed(Spectrum::Output, noise(30));
        // Each band has to hold something first. A band already at 0 would look the same whether
        // the silent block cleared it or passed it by.
        ASSERT_EQ(f.bandsAbove(Spectrum::Output, 0), 205);
        // A copy on purpose: levels() refers to the spectrum's own array, which the next block
        // overwrites.
        const auto before = f.spectrum->levels(Spectrum::Output);
        f.spectrum->setSampleRate(c.rate);
        // Silence brings a band the map reaches down to exactly 0. The others must keep the very
        // value they had, through the change of rate as well.
        f.feed(Spectrum::Output, std::vector<float>(Spectrum::blockSize, 0.0f));
        const auto& after = f.spectrum->levels(Spectrum::Output);
        for (int32_t i = 0; i < Spectrum::bandCount; ++i)
            EXPECT_EQ(after[size_t(i)], i < c.updated ? 0.0f : before[size_t(i)]) << i;
    }
    // At 32 kHz the last band updated ends below 32000 · 1024 / 2050 ≈ 15984 Hz, the next above it.
    const int32_t at32k = updatedAt(32000);
    EXPECT_LT(at32k, 205);
    EXPECT_LE(20.0 * std::pow(1000.0, double(at32k) / 205), 15984.4);
    EXPECT_GT(20.0 * std::pow(1000.0, double(at32k + 1) / 205), 15984.4);
}

TEST(RavelonSpectrum, LevelsStayBetweenEmptyAndTheCentre)
{
    SpectrumFixture f;
    f.spectrum->setSampleRate(48000);
    const float centre = f.spectrum->centre();
    ASSERT_GT(centre, 0.0f);
    const std::vector<float> nan(Spectrum::blockSize, std::nanf(""));
    struct Case
    {
        const char* name;
        std::vector<float> block;
        int full; // bands at the centre: 1 some, 0 none, −1 either
    };
    const Case cases[] = {{"full-scale sine", sine(1000, 48000, 1.0), 1},
                          {"full-scale noise", noise(1.0), -1},
                          {"very loud noise", noise(1e6), 1},
                          {"not a number", nan, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run through one spectrum, so the NaN block meets the levels the very loud
        // noise left and has to clear them, not just leave an empty side empty.
        f.feed(Spectrum::Input, c.block);
        bool full = false;
        for (float l : f.spectrum->levels(Spectrum::Input)) {
            EXPECT_GE(l, 0.0f);
            EXPECT_LE(l, centre);
            full = full || l == centre;
        }
        // With −1 the case checks only the range, since noise at full scale may or may not bring a
        // band up to the centre.
        if (c.full >= 0) {
            EXPECT_EQ(full, c.full == 1);
        }
    }
    f.feed(Spectrum::Input, nan);
    EXPECT_EQ(f.bandsAbove(Spectrum::Input, 0), 0) << "a NaN block empties its side";
}

// The band's level from a plain DFT of the windowed block (no fast transform), its mean power
// taken over the band's edges in bins as the display takes it: the partial bins at either edge
// by the power interpolated there, the whole bins between by trapezoids.
double referenceLevelDb(const std::vector<float>& block, double lo, double hi, int32_t band)
{
    // The power of bin k by the plain sum, slow but independent of the transform under test. Bins
    // outside 0 … 1024 count as empty, so the interpolation may ask for a neighbour past the end.
    const auto power = [&](int64_t k) {
        if (k < 0 || k > 1024)
            return 0.0;
        std::complex<double> sum = 0;
        for (size_t n = 0; n < block.size(); ++n) {
            // A Hann window with n + 1 over 2049: for 2048 samples it is symmetric, and neither
            // the first nor the last sample is weighted with exactly 0.
            const double w = 0.5 - 0.5 * std::cos(2 * pi * double(n + 1) / 2049);
            sum += double(block[n]) * w * std::polar(1.0, -2 * pi * double(k) * double(n) / 2048);
        }
        return std::norm(sum);
    };
    // The casts cut down to the bin below each edge. The sums that follow need the two edges in
    // different bins, which the caller makes sure of by asserting a width of at least one bin.
    const auto ib = int64_t(lo), ic = int64_t(hi);
    const double fb = lo - double(ib), fc = hi - double(ic);
    // The piece from lo up to the next whole bin: the power interpolated at lo, times the width
    // left, 1 − fb. The next statement does the same from the last whole bin up to hi. If the
    // power were constant, these and the trapezoids would add up to exactly hi − lo times that
    // power.
    double area = (power(ib) * (1 - fb) + power(ib + 1) * fb) * (1 - fb);
    area += (power(ic) + fc * (power(ic + 1) - power(ic))) * fc;
    for (int64_t k = ib + 1; k < ic; ++k)
        area += 0.5 * (power(k) + power(k + 1));
    // Dividing by the width in bins turns the area into a mean. The tilt then lifts the bands
    // evenly with their index, from 0 dB at band 0 towards 30 dB at the top, and 60 dB come off at
    // the end.
    return 10 * std::log10(area / (hi - lo)) + 30.0 * band / 205 - 60;
}

TEST(RavelonSpectrum, AKnownSineLandsAtItsLevelWithinATenthOfADecibel)
{
    SpectrumFixture f;
    f.spectrum->setSampleRate(48000);
    // The small amplitude keeps the band below 0 dB. At or above that the level is cut off at the
    // centre, and its decibels could not be read back.
    const auto block = sine(1000, 48000, 0.05);
    f.feed(Spectrum::Input, block);
    int32_t band = 0;
    // Stops at the band whose upper edge is the first to reach 1000 Hz. That is band 116, from
    // about 996.8 to 1030.9 Hz, or bins 42.6 to 44.0 at 48 kHz.
    while (f.spectrum->bandEdge(band + 1) < 1000)
        ++band;
    const double lo = f.spectrum->bandEdge(band) * 2050 / 48000, hi = f.spectrum->bandEdge(band + 1) * 2050 / 48000;
    ASSERT_GE(hi - lo, 1.0) << "the 1 kHz band covers whole bins";
    const double expected = referenceLevelDb(block, lo, hi, band);
    const double centre = f.spectrum->centre();
    ASSERT_LT(expected, 0.0) << "below full scale, so the column shows it";
    // Turns the level back into decibels: from level = centre · (1 + dB / 35) follows dB = (level
    // / centre − 1) · 35.
    const double shown = (f.spectrum->levels(Spectrum::Input)[size_t(band)] / centre - 1) * 35;
    EXPECT_NEAR(shown, expected, 0.1);
}

TEST(RavelonSpectrum, BlocksAreTakenGivenBackAndFilledAgain)
{
    struct Case
    {
        double rate;
        bool draws;
    };
    // At a rate of 1 Hz even the lowest edge, 20 Hz, maps to bin 41000, far above 1024, so no band
    // is updated and nothing is drawn. The blocks must be given back all the same, or the
    // processor would find them still taken.
    for (const Case c : {Case{1.0, false}, Case{48000, true}}) {
        SCOPED_TRACE(c.rate);
        SpectrumFixture f;
        f.spectrum->setSampleRate(c.rate);
        // Sized by hand, because a spectrum outside the component tree is never laid out.
        f.spectrum->setFixedSize(407, 128);
        AnalysisBlock& in = *f.shown.model->inputBlock;
        AnalysisBlock& out = *f.shown.model->outputBlock;
        const auto loud = noise(30);
        // Several rounds, since giving a block back once says little: each round needs it free
        // again and the next update still pending.
        for (int round = 0; round < 3; ++round) {
            handOver(in, loud);
            handOver(out, loud);
            f.spectrum->runUpdate();
            EXPECT_EQ(in.ready.load(), 0) << "given back";
            EXPECT_EQ(out.ready.load(), 0);
            EXPECT_TRUE(f.spectrum->isUpdatePending()) << "polls again on the next tick";
            // The processor fills the block again once it is back.
            int position = 0;
            EXPECT_TRUE(in.append(loud.data(), int(loud.size()), position));
        }
        in.release();
        auto surface = Surface::make(407, 128);
        f.spectrum->paint(surface->canvas());
        EXPECT_EQ(f.spectrum->drawnColumns() > 0, c.draws);
    }
}

TEST(RavelonSpectrum, UpdateAllocatesNothing)
{
    SpectrumFixture f;
    f.spectrum->setSampleRate(48000);
    f.spectrum->setFixedSize(407, 128);
    auto surface = Surface::make(814, 256);
    surface->canvas().scale(2, 2);
    const auto loud = noise(30);
    // One update and one paint go first, so that whatever is allocated on first use is done before
    // the counting starts.
    f.feed(Spectrum::Input, loud);
    f.spectrum->paint(surface->canvas());
    handOver(*f.shown.model->inputBlock, loud);
    handOver(*f.shown.model->outputBlock, loud);
    // Counting starts after the blocks are filled, so it covers runUpdate() and nothing else.
    test::AllocationCounter counter;
    f.spectrum->runUpdate();
    EXPECT_EQ(counter.allocations(), 0u) << "two transforms and 410 bands from the instance's own buffers";
}

// ---- the curve ----

TEST(RavelonCurve, AmountRaisesThePeakFromTheFootAtNinetyToTenPercent)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    const auto& curve = t.window().curve;
    ASSERT_NE(curve, nullptr);
    const float w = curve->size().width, h = curve->size().height;
    struct Case
    {
        int32_t amount;
        float peakY; // fraction of the height
    };
    // Heights are fractions from the top, so a higher peak is a smaller number: 0.9 is the foot
    // and 0.1 the full rise. An amount of 8 out of 32 already gives half the rise, as the square
    // root of 0.25 does, which puts the peak at 0.9 − 0.4 = 0.5.
    for (const Case c : {Case{0, 0.9f}, Case{8, 0.9f - 0.8f * 0.5f}, Case{32, 0.1f}}) {
        SCOPED_TRACE(c.amount);
        t.model->amount.setRawValue(c.amount, ParameterSource::host);
        t.model->frequency.setRawValue(1000.0f, ParameterSource::host);
        // Pinched enough to peak at Frequency (at 0.5 the delay is largest towards 0 Hz).
        t.model->pinch.setRawValue(4.0f, ParameterSource::host);
        auto surface = Surface::make(int32_t(w), int32_t(h));
        curve->paint(surface->canvas());
        ASSERT_EQ(curve->pointsDrawn(), PhaseCurve::pointCount);
        const auto& y = curve->pointY();
        // y grows downwards, so the peak is the smallest value and the foot the largest.
        const auto top = std::min_element(y.begin(), y.end());
        EXPECT_NEAR(*top, c.peakY * h, 0.01f * h);
        EXPECT_NEAR(*std::max_element(y.begin(), y.end()), 0.9f * h, 0.02f * h) << "the foot";
        // With amount 0 the curve is flat, and the place of its smallest value would say nothing
        // about Frequency.
        if (c.amount > 0) {
            // The peak lies near Frequency on the axis.
            const float x = float(top - y.begin()) * w / PhaseCurve::pointCount;
            // The position on a logarithmic axis from 20 to 20000 Hz: 1000 Hz gives 3.912 / 6.908
            // ≈ 0.566. axisPosition then turns it into a place across the width.
            const float n = (std::log(1000.0f) - std::log(20.0f)) / (std::log(20000.0f) - std::log(20.0f));
            EXPECT_NEAR(x, axisPosition(w, n), 0.03f * w);
        }
    }
}

TEST(RavelonCurve, PinchNarrowsThePeak)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    const auto& curve = t.window().curve;
    const float w = curve->size().width, h = curve->size().height;
    t.model->amount.setRawValue(32, ParameterSource::host);
    t.model->frequency.setRawValue(1000.0f, ParameterSource::host);
    // Measures the width as the number of points that rise above half the height. The curve takes
    // up the new pinch when it is painted, so each measurement paints first.
    const auto widthAtHalf = [&](float pinch) {
        t.model->pinch.setRawValue(pinch, ParameterSource::host);
        auto surface = Surface::make(int32_t(w), int32_t(h));
        curve->paint(surface->canvas());
        int32_t n = 0;
        for (float y : curve->pointY())
            n += y < 0.5f * h;
        return n;
    };
    const int32_t narrow = widthAtHalf(16.0f), broad = widthAtHalf(0.5f);
    // Without this check a curve with no peak at all would give 0 and let the comparison below
    // pass for any broad curve.
    EXPECT_GT(narrow, 0);
    EXPECT_GT(broad, 4 * narrow);
}

TEST(RavelonCurve, NoAxisOrNoPeakDrawsNothingOrTheFlatFoot)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    auto curve = std::make_shared<PhaseCurve>(t.model);
    t.model->amount.setRawValue(32, ParameterSource::host);
    struct Case
    {
        const char* name;
        float width;
        float frequencyModulation;
        int32_t drawn;
    };
    // The axis leaves out 16 units of the width, so at 16 none remains and nothing may be drawn.
    // At 17 a single unit remains and the full number of points is still drawn.
    const Case cases[] = {{"sixteen units: no axis", 16, 0, 0},
                          {"narrower still", 3, 0, 0},
                          {"seventeen units", 17, 0, PhaseCurve::pointCount},
                          {"a frequency that is not a number", 200, std::nanf(""), PhaseCurve::pointCount}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the modulation field itself, so the NaN gets into the frequency without going
        // through the parameter's setter.
        t.model->frequency.modulation = c.frequencyModulation;
        curve->setFixedSize(c.width, 50);
        // The curve joins the tree for each case so that the new size is laid out, and leaves it
        // again at the end so that the next case starts afresh.
        t.root()->addChild(curve);
        t.settle();
        auto surface = Surface::make(200, 50);
        curve->paint(surface->canvas());
        EXPECT_EQ(curve->pointsDrawn(), c.drawn);
        if (std::isnan(c.frequencyModulation)) {
            for (float y : curve->pointY()) {
                // Compared exactly, 0.9 · 50 = 45: without a usable frequency the points must be
                // set to the foot and not computed close to it.
                EXPECT_EQ(y, 45.0f) << "the flat foot at 90 %";
            }
        }
        for (int32_t i = 0; i < curve->pointsDrawn(); ++i) {
            EXPECT_TRUE(std::isfinite(curve->pointY()[size_t(i)]));
        }
        t.root()->removeChild(curve);
    }
    t.model->frequency.modulation = 0;
}

TEST(RavelonCurve, RepaintsOnlyWhenItsParametersChange)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    const auto& curve = t.window().curve;
    // This first render fills the cache, so the count taken next doesn't include it.
    test::renderAll(t.ui());
    const uint64_t before = curve->paintCount();
    for (int i = 0; i < 3; ++i)
        test::renderAll(t.ui());
    EXPECT_EQ(curve->paintCount(), before) << "the cache serves unchanged repaints";
    t.model->pinch.setRawValue(3.0f, ParameterSource::host);
    test::renderAll(t.ui());
    // Exactly one more: the change has to reach the cache, and must not cause a second paint.
    EXPECT_EQ(curve->paintCount(), before + 1);
}

// ---- the readout ----

class RavelonReadoutAtScale : public ::testing::TestWithParam<float>
{
};

TEST_P(RavelonReadoutAtScale, LabelsSideMarkerCentreAndDragOneToOne)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    t.ui().setUIScale(GetParam());
    t.settle();
    const auto& readout = t.window().readout;
    ASSERT_NE(readout, nullptr);
    const float w = readout->size().width;
    const float s = readout->pixelScale();
    EXPECT_FLOAT_EQ(s, GetParam());
    // One unit of pointer travel moves the value by one unit of the axis, which is the width less
    // 16. At a width of 407 that is 1 / 391, the same at each scale.
    EXPECT_FLOAT_EQ(readout->dragHandler.pixelStepX, 1.0f / (w - 16));
    EXPECT_EQ(readout->dragHandler.pixelStepY, 0.0f);
    // Left unclamped so that a drag past the end keeps count of how far it went. The last part of
    // this test depends on that.
    EXPECT_FALSE(readout->dragHandler.clampDragValue);

    struct Place
    {
        float n;
        bool labelsRight;
    };
    // The labels stand where there is more room. Exactly 0.5 still puts them on the right, and the
    // first value above it moves them to the left.
    for (const Place p : {Place{0.5f, true}, Place{0.5001f, false}, Place{0.1f, true}, Place{0.9f, false}}) {
        SCOPED_TRACE(p.n);
        // The position exactly, without the round trip through the value.
        t.model->frequency.normalised = p.n;
        // Writing the field bypasses the setter, so the readout has to be told by hand to read the
        // new position.
        readout->updateReadout();
        t.settle();
        const float h = (w - 16) * p.n;
        const Rect marker = readout->marker()->bounds();
        EXPECT_FLOAT_EQ(marker.width(), FrequencyBar::markerWidth);
        const float centre = 0.5f * (marker.left + marker.right);
        // The axis starts 8 units in, so the marker belongs at 8 + h. Snapping to a device pixel
        // may shift it by up to half of one, which is 0.5 / s units.
        EXPECT_NEAR(centre, 8 + h, 0.5f / s + 1e-4f);
        EXPECT_NEAR(centre * s, std::round(centre * s), 1e-3f) << "snapped to a device pixel";
        const Rect label = readout->valueLabel()->bounds();
        const Rect note = readout->noteLabel()->bounds();
        if (p.labelsRight) {
            // Either way the labels keep 10 units from the marker's centre at h + 8: they start at
            // h + 18 on its right or end at h − 2 on its left.
            EXPECT_NEAR(label.left, h + 18, 1e-3f);
            EXPECT_NEAR(note.left, h + 18, 1e-3f);
        } else {
            EXPECT_NEAR(label.right, h - 2, 1e-3f);
            EXPECT_NEAR(note.right, h - 2, 1e-3f);
        }
    }

    // A drag moves the marker with the pointer, and past the end picks up where it re-enters.
    t.model->frequency.setNormalised(0.25f, ParameterSource::host);
    t.settle();
    const Rect b = readout->boundsInWindow();
    // The press lands on the marker itself, so the distances dragged afterwards are the marker's
    // own.
    const float start = b.left + 8 + (w - 16) * 0.25f;
    t.moveTo(start, b.top + b.height() / 2);
    t.ui().mouseDown(0);
    t.dragBy(40, 0);
    EXPECT_NEAR(t.model->frequency.getNormalised(), 0.25f + 40 / (w - 16), 1e-4f);
    // Goes well past the right end. At a width of 407 the drag stands at about 0.352 + 407 / 391 ≈
    // 1.393, while the parameter stops at 1.
    t.dragBy(w, 0);
    EXPECT_FLOAT_EQ(t.model->frequency.getNormalised(), 1.0f);
    // Coming back by half the width gives about 1.393 − 0.520 = 0.873. Had the drag counted on
    // from the end stop, it would be about 0.480.
    t.dragBy(-w / 2, 0);
    EXPECT_NEAR(t.model->frequency.getNormalised(), 0.25f + (40 + w / 2) / (w - 16), 1e-4f)
        << "the overshoot is kept: the marker returns with the pointer";
    t.ui().mouseUp(0);
    t.settle();
}

INSTANTIATE_TEST_SUITE_P(Scales, RavelonReadoutAtScale, ::testing::Values(1.0f, 2.0f));

TEST(RavelonReadout, TextsFollowTheFrequencyAndATooNarrowStripHidesTheMarker)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    const auto& readout = t.window().readout;
    t.model->frequency.setRawValue(440.0f, ParameterSource::host);
    t.settle();
    EXPECT_EQ(readout->noteLabel()->text(), L"A4");
    EXPECT_EQ(readout->valueLabel()->text(), t.model->frequency.getText());

    auto narrow = std::make_shared<FrequencyReadout>(t.model);
    // 16 and 8 leave no axis, and 1 / (width − 16) would be infinite or negative there, so the
    // step must be 0. 17 comes last to show that the marker returns once there is room again, with
    // a step of 1.
    for (const float width : {16.0f, 8.0f, 17.0f}) {
        SCOPED_TRACE(width);
        narrow->setFixedSize(width, 50);
        t.root()->addChild(narrow);
        t.settle();
        const bool axis = width > 16;
        EXPECT_EQ(narrow->marker()->isVisible(), axis);
        EXPECT_TRUE(std::isfinite(narrow->dragHandler.pixelStepX));
        EXPECT_EQ(narrow->dragHandler.pixelStepX, axis ? 1.0f / (width - 16) : 0.0f);
        EXPECT_TRUE(std::isfinite(narrow->marker()->margins().left));
        t.root()->removeChild(narrow);
    }
}

TEST(RavelonReadout, RightClickOpensTheMenuInTheWindowsColours)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    // The readout and a knob both open the menu, so both have to pass the window's colours on to
    // it.
    for (const auto& target : {std::shared_ptr<UIComponent>(t.window().readout),
                               std::shared_ptr<UIComponent>(t.window().knobs[0])}) {
        const Rect b = target->boundsInWindow();
        t.moveTo((b.left + b.right) / 2, (b.top + b.bottom) / 2);
        t.ui().mouseDown(1);
        t.ui().mouseUp(1);
        t.settle();
        const auto popup =
            test::findComponent<ParameterContextPopup>(t.root(), [](ParameterContextPopup&) { return true; });
        ASSERT_NE(popup, nullptr);
        // Fixed colours, not taken from the theme: the menu opens outside the control that was
        // clicked and must still show the colours of this window.
        EXPECT_EQ(popup->getStyle<styles::ActiveColor>(), 0xffca5b59u);
        EXPECT_EQ(popup->getStyle<styles::TextColor>(), 0xffaaa7b2u);
        EXPECT_EQ(popup->getStyle<styles::MainBackgroundColor>(), 0xff413f47u);
        // Taken away before the second target's turn, as the search would otherwise find this
        // first menu again.
        popup->removeFromParent();
        t.settle();
    }
}

// ---- the window ----

class RavelonWindow : public ::testing::TestWithParam<float>
{
};

TEST_P(RavelonWindow, PartsSitWhereTheyBelong)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    t.ui().setUIScale(GetParam());
    t.settle();
    // Sizes and positions are in UI units, so the same numbers must hold at both scales; only the
    // pixels differ.
    EXPECT_EQ(t.root()->size().width, 600);
    EXPECT_EQ(t.root()->size().height, 150);
    const RavelonEditor::Window& w = t.window();
    EXPECT_EQ(w.background->sampling(), Sampling::Cubic);
    EXPECT_EQ(w.background->size().width, 600);
    EXPECT_EQ(w.display->boundsInWindow().left, 94);
    // 22 and the height of 128 add up to 150, so the display ends exactly at the bottom of the
    // window.
    EXPECT_EQ(w.display->boundsInWindow().top, 22);
    EXPECT_EQ(w.display->size().width, 407) << "the overlay picture's width";
    EXPECT_EQ(w.display->size().height, 128);
    EXPECT_EQ(w.curve->boundsInWindow().left, 96);
    EXPECT_EQ(w.readout->size().width, 407);
    // The knob pictures reach past the window on both sides: the left one starts at −2, and the
    // right one starts at 501 and, 100 wide, ends at 601.
    EXPECT_EQ(w.knobs[0]->boundsInWindow().left, -2);
    EXPECT_EQ(w.knobs[1]->boundsInWindow().left, 501);
    EXPECT_EQ(w.knobs[0]->size().width, 100) << "a frame at half its pixel size";
    EXPECT_EQ(w.corner->boundsInWindow().right, 604);
    EXPECT_EQ(w.curve->getStyle<styles::ActiveColor>(), 0xffcc2626u);
    EXPECT_EQ(t.root()->getStyle<styles::MainBackgroundColor>(), 0xff832626u);
    EXPECT_EQ(t.root()->getStyle<styles::ActiveColor>(), themePalette().text);
}

TEST_P(RavelonWindow, KnobFramesFollowTheirValues)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    t.ui().setUIScale(GetParam());
    const auto& amount = t.window().knobs[0];
    // Compares addresses, so the knob must be bound to the model's own parameter and not to
    // another of equal value.
    EXPECT_EQ(amount->dragHandler.getParameter().get(), &t.model->amount);
    EXPECT_EQ(t.window().knobs[1]->dragHandler.getParameter().get(), &t.model->pinch);
    for (int32_t k = 0; k <= 32; ++k) {
        t.model->amount.setRawValue(k, ParameterSource::host);
        // The range is divided over 100 cells in whole numbers, rounding down: 16 gives 50 and 31
        // gives 96. The top value, 32, would give 100, one past the last cell, and is held at 99.
        EXPECT_EQ(amount->currentCell(), std::min(99, 100 * k / 32)) << k;
    }
}

TEST_P(RavelonWindow, WarningStripShowsOnlyWithTheWorkaround)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    t.ui().setUIScale(GetParam());
    const auto& warning = t.window().warning;
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(warning->backgroundColor(), themePalette().alert);
    EXPECT_EQ(warning->getStyle<styles::TextColor>(), 0xffffffffu);
    // The switch lies in the defaults that the model hands out, not among the product's own
    // parameters. The strip still has to appear while the window is open.
    t.model->getDefaults()->lowPrecisionWorkaround.setRawValue(true, ParameterSource::host);
    t.settle();
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->boundsInWindow().left, 120);
    EXPECT_EQ(warning->boundsInWindow().bottom, 150);
}

INSTANTIATE_TEST_SUITE_P(Scales, RavelonWindow, ::testing::Values(1.0f, 2.0f));

TEST(RavelonWindow, EveryHostButTheModularOneGetsTheWindow)
{
    for (const int32_t kind : {0, 1, 2, 5}) {
        test::BundleResources resources;
        RavelonServices services;
        // Made by hand and not through ShownRavelon, which populates in its constructor. Here the
        // editor must still be empty, so that its first validation can be seen to fill it.
        PluginInstance instance = ModuleRegistry::create(kProductId, HostContext{kind, 1, nullptr});
        auto editor = std::dynamic_pointer_cast<RavelonEditor>(instance.editor);
        ASSERT_NE(editor, nullptr) << kind;
        EXPECT_FALSE(editor->populated()) << "nothing made before a view validates it";
        editor->ui->validate();
        EXPECT_TRUE(editor->populated());
        EXPECT_EQ(editor->panel(), nullptr);
        EXPECT_NE(editor->window().spectrum, nullptr) << kind;
    }
}

TEST(RavelonWindow, TheSmallerRatioSetsTheScaleWhichALaterWindowRestores)
{
    {
        // The inner block destroys this instance before the second one is made, so the scale found
        // there can only come from the stored settings.
        ShownRavelon t;
        ASSERT_NE(t.editor, nullptr);
        const auto& sizes = t.editor->getWindowSizeHandler();
        ASSERT_NE(sizes, nullptr);
        struct Case
        {
            float width, height, scale;
        };
        // The window keeps its shape, so the smaller of the two ratios to 600 × 150 decides: 900 ×
        // 600 asks for 1.5 and 4 and gets 1.5.
        for (const Case c : {Case{1200, 150, 1}, Case{1200, 300, 2}, Case{900, 600, 1.5f}}) {
            // Back to scale 1 before each case, because resizeTo() counts in units at the current
            // scale. Without it the sizes of the third case would be read at the scale of 2 left
            // by the second.
            sizes->applySize(600, 150, 1);
            sizes->resizeTo(c.width, c.height);
            t.settle();
            EXPECT_FLOAT_EQ(t.ui().uiScale(), c.scale) << c.width << " × " << c.height;
            EXPECT_EQ(t.root()->size().width, 600);
        }
        // Stores the result of the last case, 1.5, which the second instance then has to open
        // with.
        sizes->saveSize();
        const auto settings = t.instance.controller->getSettings();
        EXPECT_NE(settings->get(L"scale", L""), L"");
        EXPECT_NE(settings->get(L"width", L""), L"");
        EXPECT_NE(settings->get(L"height", L""), L"");
    }
    ShownRavelon again;
    ASSERT_NE(again.editor, nullptr);
    EXPECT_FLOAT_EQ(again.ui().uiScale(), 1.5f) << "a later window in any instance starts at the stored scale";
    // The next tests start from the plain size again.
    again.editor->getWindowSizeHandler()->applySize(600, 150, 1);
    again.editor->getWindowSizeHandler()->saveSize();
}

// A window on a screen of the test's size: its pixels over the backing scale, in points.
class ScreenWindow : public UIWindow
{
public:
    // Divides pixels by the backing scale: 1024 pixels at a backing of 2 are 512 points.
    ScreenWindow(float width, float height, float backing) : screen{width / backing, height / backing} {}
    SizeF getScreenSize() override { return screen; }
    SizeF screen;
};

TEST(RavelonWindow, OpensAndTakesHostSizesOnlyWithinTheScreenAtEveryBackingScale)
{
    struct Case
    {
        float backing, screenWidth, screenHeight;
        float largest; // 90 % of the screen over 600 × 150 points, on the 0.05 grid
    };
    // The width sets the limit in each row. For 1024 at backing 1 it is 0.9 · 1024 / 600 = 1.536,
    // which goes down to 1.5 on the grid; for 1280 at backing 2 it is 0.96 and goes down to 0.95.
    for (const Case c : {Case{1, 1024, 768, 1.5f}, Case{1.5f, 1024, 768, 1.0f}, Case{2, 1024, 768, 0.75f},
                         Case{2, 1280, 1024, 0.95f}, Case{1, 2560, 1440, 3.8f}, Case{2, 2560, 1440, 1.9f}}) {
        SCOPED_TRACE(testing::Message() << c.screenWidth << " x " << c.screenHeight << " at " << c.backing);
        ShownRavelon t;
        ASSERT_NE(t.editor, nullptr);
        const auto& sizes = t.editor->getWindowSizeHandler();
        ASSERT_NE(sizes, nullptr);
        t.ui().setBackingScale(c.backing);
        // Stored from a larger screen: the window shows on this one at the largest scale it holds.
        sizes->applySize(600, 150, WindowSizeHandler::maximumScale);
        ScreenWindow window(c.screenWidth, c.screenHeight, c.backing);
        t.ui().setWindow(window.selfReference());
        t.settle();
        EXPECT_FLOAT_EQ(t.ui().uiScale(), c.largest);
        EXPECT_LE(float(t.ui().pixelSizeRounded().width), 0.9f * c.screenWidth);
        // A host's size (UI units at the current scale, as the view hands it over) is what the
        // check says of it: taken as it is within the screen, the largest scale beyond.
        for (const float asked : {WindowSizeHandler::minimumScale, c.largest, c.largest + 0.05f}) {
            const float now = t.ui().uiScale();
            // The host's request in units at the current scale: if the window is at 1.5 and 0.75
            // is wanted, that is 300 × 75. The scale is read anew each time because the resize
            // before it changed it.
            float width = 600 * asked / now, height = 150 * asked / now, previewed = 0;
            ASSERT_TRUE(sizes->previewResize(width, height, previewed));
            EXPECT_FLOAT_EQ(previewed, std::min(asked, c.largest)) << asked;
            // Sends the request worked out again from asked, and not the variables given to the
            // preview, so preview and resize are judged on the same input.
            sizes->resizeTo(600 * asked / now, 150 * asked / now);
            t.settle();
            EXPECT_FLOAT_EQ(t.ui().uiScale(), previewed) << asked;
            EXPECT_EQ(t.root()->size().width, 600);
        }
        // The window object is local to this round and is destroyed before the editor, so the UI
        // must let go of it first.
        t.ui().setWindow(nullptr);
        // The next tests start from the plain size again.
        sizes->applySize(600, 150, 1);
        sizes->saveSize();
    }
}

TEST(RavelonWindow, AHostRateChangeRemapsTheBandsWithoutReopening)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    const auto& spectrum = t.window().spectrum;
    // Set on the model alone: the open window's spectrum must take up the rate straight away,
    // without a validation between.
    t.model->setSampleRate(48000);
    EXPECT_EQ(spectrum->sampleRate(), 48000.0f);
    t.model->setSampleRate(32000);
    EXPECT_EQ(spectrum->sampleRate(), 32000.0f);
    handOver(*t.model->outputBlock, noise(30));
    spectrum->runUpdate();
    // The last band ends at 20 kHz, above the 15984 Hz that the map reaches at 32 kHz, so even
    // loud noise never touches it and it stays at its initial 0.
    EXPECT_EQ(spectrum->levels(Spectrum::Output).back(), 0.0f) << "beyond the 32 kHz map";
    EXPECT_GT(spectrum->levels(Spectrum::Output).front(), 0.0f);
}

TEST(RavelonWindow, AStoppedProcessorLeavesAnOpenWindowIdle)
{
    ShownRavelon t;
    ASSERT_NE(t.editor, nullptr);
    test::ManualClock clock;
    t.ui().setClock(clock.function());
    // Frame steps as a window makes them: a tick when due, then validation.
    const auto frames = [&](int count) {
        // Each step of 20 ms moves the clock before validating, so that a tick can fall due within
        // it.
        for (int i = 0; i < count; ++i) {
            clock.now += 20;
            t.ui().validate();
        }
    };
    // Lets the work left over from opening finish, and the render after it clears what still waits
    // to be painted, before anything is counted.
    frames(5);
    test::renderAll(t.ui());
    auto token = std::make_shared<int>(0);
    int dirty = 0;
    t.ui().onDirtyRegion.connect(token, [&](const Region&) { ++dirty; });
    // Started after the connection above, so that setting up the listener isn't counted against
    // the idle frames.
    test::AllocationCounter counter;
    frames(10);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(dirty, 0) << "no block, nothing to paint";
    EXPECT_TRUE(t.window().spectrum->isUpdatePending()) << "it keeps polling the flags";

    // A block handed over is taken at the next tick and repaints the display.
    handOver(*t.model->inputBlock, noise(30));
    frames(2);
    EXPECT_EQ(t.model->inputBlock->ready.load(), 0);
    EXPECT_GT(dirty, 0);
}

TEST(RavelonWindow, OpensWithAnyOnePictureMissingAndTheSpectrumStillHandsBlocksBack)
{
    namespace fs = std::filesystem;
    const fs::path bundle = CORVID_BUNDLE_RESOURCES;
    const char* pictures[] = {"spectrum.png", "background.png", "knob/slices.png", "slider/overlay.png",
                              "small_logo.png"};
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char pattern[] = "/tmp/corvid-ravelon-art-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path scratch = pattern;
    for (const char* missing : pictures) {
        SCOPED_TRACE(missing);
        // Starts each round from an empty folder and a full copy, so exactly one picture is absent
        // and not those of earlier rounds as well.
        fs::remove_all(scratch);
        fs::copy(bundle, scratch, fs::copy_options::recursive);
        fs::remove(scratch / "wrvl" / missing);
        // The window and the module panel are both tried, because each has to open and render
        // without the picture.
        for (const int32_t kind : {1, UITiplet::hostedKind}) {
            test::BundleResources resources(scratch.string());
            RavelonServices services;
            PluginInstance instance = ModuleRegistry::create(kProductId, HostContext{kind, 1, nullptr});
            auto editor = std::dynamic_pointer_cast<RavelonEditor>(instance.editor);
            auto model = std::dynamic_pointer_cast<RavelonEditorModel>(instance.editorModel);
            ASSERT_NE(editor, nullptr);
            editor->populate();
            for (const float scale : {1.0f, 2.0f}) {
                editor->ui->setUIScale(scale);
                auto surface = test::renderAll(*editor->ui);
                EXPECT_GT(surface->width(), 0);
            }
            // Only the stand-alone window has a spectrum; the hosted panel is done once it has
            // rendered.
            if (const auto& spectrum = editor->window().spectrum) {
                model->setSampleRate(48000);
                handOver(*model->inputBlock, noise(30));
                spectrum->runUpdate();
                EXPECT_EQ(model->inputBlock->ready.load(), 0) << "taken and given back";
                auto surface = Surface::make(407, 128);
                spectrum->paint(surface->canvas());
                // The columns depend on one picture alone. Without it none are drawn, though the
                // block is still taken; without one of the others they must appear as usual.
                EXPECT_EQ(spectrum->drawnColumns() == 0, std::string(missing) == "spectrum.png");
            }
        }
    }
    fs::remove_all(scratch);
}

// ---- the module panel ----

TEST(RavelonPanel, HostedShowsThePanelInTheEditorsColours)
{
    HostedRavelon t;
    ASSERT_NE(t.editor, nullptr);
    const auto& panel = t.editor->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->frame(), nullptr);
    // The parts of the stand-alone window aren't made when the panel is shown, so no spectrum is
    // there either.
    EXPECT_EQ(t.window().spectrum, nullptr);
    const auto& header = panel->frame()->headerRow();
    EXPECT_EQ(header->children().front(), panel->logo());
    EXPECT_EQ(header->getStyle<styles::DocTag>(), L"wUj Ravelon");
    EXPECT_EQ(panel->logo()->size().height, 20);
    EXPECT_EQ(panel->controls()->backgroundColor(), 0xff413f4au);
    EXPECT_EQ(panel->curve()->backgroundColor(), 0xff2d2d2fu);
    EXPECT_EQ(panel->curve()->getStyle<styles::ActiveColor>(), 0xffcc2626u);
    EXPECT_EQ(panel->readout()->marker()->getStyle<styles::ActiveColor>(), 0xffcc2626u);
    EXPECT_EQ(panel->knobs()[0]->dragHandler.getParameter().get(), &t.model->amount);
    EXPECT_EQ(panel->knobs()[1]->dragHandler.getParameter().get(), &t.model->pinch);
    // The knobs are measured from the controls area, so the header and frame around it don't
    // matter: 30 in from either side.
    const Rect controls = panel->controls()->boundsInWindow();
    EXPECT_EQ(panel->knobs()[0]->boundsInWindow().left - controls.left, 30);
    EXPECT_EQ(panel->knobs()[0]->boundsInWindow().top - controls.top, 90);
    EXPECT_EQ(controls.right - panel->knobs()[1]->boundsInWindow().right, 30);
    auto surface = test::renderAll(t.ui());
    EXPECT_EQ(surface->pixel(2, 1), 0xff832626u) << "the frame in the plain main background, no module tint";
}

TEST(RavelonPanel, WithoutTheEditorsColoursTheThemeFallsBack)
{
    HostedRavelon t;
    ASSERT_NE(t.editor, nullptr);
    // The editor sets these colours on the root and the panel inherits them. With them cleared and
    // the tree validated, the parts already built must change to the theme's colours.
    t.root()->clearStyle<styles::PanelBackgroundColor>();
    t.root()->clearStyle<styles::ControlBackgroundColor>();
    t.settle();
    const auto& panel = t.editor->panel();
    EXPECT_EQ(panel->controls()->backgroundColor(), themePalette().panel_background);
    EXPECT_EQ(panel->curve()->backgroundColor(), themePalette().control_background);
}

// ---- pixels ----

struct Picture
{
    const char* name;
    int32_t hostKind;
    // 0 × 0 leaves the size unchecked, since RendersAsReviewed compares it only where the width is
    // above 0; the panel's row does so.
    float width, height; // the window's size at scale 1
    uint64_t reviewed[3]; // at scales 1, 1.5 and 2
};

const Picture pictures[] = {
    {"ravelon-window", 1, 600, 150, {0xca984485f305a693ull, 0x4c3f4204eb8869fbull, 0xaf5efc03bc4e50cfull}},
    {"ravelon-panel", UITiplet::hostedKind, 0, 0, {0xee5b5acc3c87fa9full, 0x2b9ba5ef3a18e923ull, 0xb0d14d17b2ead7d9ull}},
};

// The first parameter is an index into pictures, the second the scale.
class RavelonPixels : public ::testing::TestWithParam<std::tuple<int, float>>
{
};

TEST_P(RavelonPixels, RendersAsReviewed)
{
    const Picture& c = pictures[std::get<0>(GetParam())];
    const float scale = std::get<1>(GetParam());
    ShownRavelon t(c.hostKind);
    ASSERT_NE(t.editor, nullptr);
    // All three values are set explicitly, so the picture doesn't hang on the product's defaults.
    t.model->amount.setRawValue(24, ParameterSource::host);
    t.model->frequency.setRawValue(700.0f, ParameterSource::host);
    t.model->pinch.setRawValue(3.0f, ParameterSource::host);
    // The spectrum is given one block for each side, noise in and a sine at the chosen Frequency
    // out, and updated once. The hosted panel has none and skips this.
    if (const auto& spectrum = t.window().spectrum) {
        t.model->setSampleRate(48000);
        handOver(*t.model->inputBlock, noise(3));
        handOver(*t.model->outputBlock, sine(700, 48000, 0.5));
        spectrum->runUpdate();
    }
    t.ui().setUIScale(scale);
    auto surface = test::renderAll(t.ui());
    test::writeSnapshot(*surface, std::string(c.name) + "-at" + std::to_string(int(scale * 100)), scale);
    if (c.width > 0) {
        // The size is asserted before the checksum, so a surface of the wrong size is reported as
        // that: at scale 1.5 the window is 900 × 225 pixels.
        ASSERT_EQ(surface->width(), int32_t(std::lround(c.width * scale)));
        ASSERT_EQ(surface->height(), int32_t(std::lround(c.height * scale)));
    }
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    EXPECT_EQ(test::pixelChecksum(*surface), c.reviewed[scale == 1 ? 0 : scale == 2 ? 2 : 1])
        << std::hex << test::pixelChecksum(*surface);
}

// The range runs up to the table's size, so a row added to pictures is tested at all three scales
// without a change here.
INSTANTIATE_TEST_SUITE_P(Pictures, RavelonPixels,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(pictures))),
                                            ::testing::Values(1.0f, 1.5f, 2.0f)));

} // namespace
} // namespace corvid::ravelon
