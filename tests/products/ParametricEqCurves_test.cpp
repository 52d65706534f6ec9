// The parametric EQ graph's curves: the design rate, each section's own curve against its share
// of the channel totals, handle places, Edit Mode and one-channel sections, colours, help texts
// and one curve update per validation pass.
#include "products/ParametricEqViewTestSupport.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"

#include <cmath>
#include <complex>
#include <vector>

namespace corvid::equalizer {
namespace {

using S = FilterSectionConstants;
using test::Section;
using test::ViewFixture;

class ParametricEqCurvesTest : public ViewFixture
{
protected:
    // The colour is a 32-bit value with alpha in the top byte, which the focus cases below rely on
    // when they build their expected values.
    uint32_t colorOf(const std::shared_ptr<UIComponent>& c) { return c->getStyle<styles::ActiveColor>(); }
};

// The product of a chain's responses at a frequency, in dB.
double chainDb(const std::vector<std::pair<Section, float>>& chain, double frequency, double rate, float mix)
{
    // Starts at unity gain, so a chain whose sections are all skipped gives 20 * log10(1) = 0 dB.
    std::complex<double> h = 1.0;
    for (const auto& [v, weight] : chain) {
        // The weight acts only as a switch: zero leaves the section out, and any other value is
        // not multiplied in.
        if (weight == 0.0f)
            continue;
        std::vector<BiquadCoefficients> out(12);
        // The mix scales the gain before the design, not the finished response: a 6 dB peak at mix
        // 0.75 is designed as a 4.5 dB peak. The return value says how many entries of out were
        // filled, and only those are multiplied below.
        const int n = designFilterCascade(sectionKind(v.type), sectionOrder(v.rollOff), out.data(),
                                          static_cast<float>(rate), v.cutoff, qFromNorm(v.type, v.q), mix * v.gain);
        for (int i = 0; i < n; ++i)
            h *= biquadResponse(out[static_cast<size_t>(i)], frequency, rate);
    }
    return 20.0 * std::log10(std::abs(h));
}

TEST_F(ParametricEqCurvesTest, DesignRateFollowsOversampling)
{
    struct Case
    {
        double host;
        int32_t oversample;
        double design;
    };
    // Auto doubles 44100 to 88200 but leaves 88200 as it is, x2 doubles 96000 to 192000, and off
    // keeps the host rate.
    for (const Case c : {Case{88200, oversampleAuto, 88200}, Case{44100, oversampleAuto, 88200},
                         Case{96000, oversampleX2, 192000}, Case{44100, oversampleOff, 44100}}) {
        model->oversample.setRawValue(static_cast<EqualizerConstants::Oversample>(c.oversample), ParameterSource::user);
        view->setSampleRate(c.host);
        // The view answers with the new rate before any frame, while the curves are compared only
        // after frame() has run.
        EXPECT_EQ(view->getDesignRate(), c.design) << c.host;
        add(0, Section{.cutoff = 5000, .gain = 6});
        frame();
        // The curves keep the rate as a float. These rates are whole numbers small enough for a
        // float to hold exactly, so exact comparison works.
        EXPECT_EQ(view->sectionCurve(0)->sampleRate(), static_cast<float>(c.design));
        EXPECT_EQ(view->totalCurve(0)->sampleRate(), static_cast<float>(c.design));
    }
}

TEST_F(ParametricEqCurvesTest, OffsetMovesTheTotalsNotTheSectionsOwnCurve)
{
    add(0, Section{.cutoff = 15000, .q = 0.5f, .gain = 12});
    model->offset.setRawValue(12.0f, ParameterSource::user);
    frame();
    // The offset moves the peak of the total from 15000 to 20480, where it reads the full 12 dB,
    // and leaves less than 11 dB at 15000. The section's own curve still peaks at 15000.
    EXPECT_NEAR(view->sectionCurve(0)->levelDb(15000), 12.0, 0.01);
    EXPECT_NEAR(view->totalCurve(0)->levelDb(20480), 12.0, 0.01);
    EXPECT_LT(view->totalCurve(0)->levelDb(15000), 11.0);
    // Mix scales only the totals.
    model->mix.setRawValue(0.5f, ParameterSource::user);
    frame();
    EXPECT_NEAR(view->totalCurve(1)->levelDb(20480), 6.0, 0.01);
    EXPECT_NEAR(view->sectionCurve(0)->levelDb(15000), 12.0, 0.01);
}

TEST_F(ParametricEqCurvesTest, HandlesStandWhereEachTypeSaysWhateverItsQ)
{
    struct Case
    {
        Section section;
        float level;
    };
    // A shelf's handle stands at half its gain (9 gives 4.5, -7 gives -3.5) and a peak's at the
    // full gain. The notch stays at 0 despite its gain of 9. Both 6 dB/oct cuts stand at -3
    // although their Q differs.
    const Case cases[] = {
        {Section{.type = S::highCut, .q = 0.9f, .rollOff = S::slope6}, -3.0f},
        {Section{.type = S::highCut, .q = 0.1f, .rollOff = S::slope6}, -3.0f},
        {Section{.type = S::lowCut, .q = 0.5f, .rollOff = S::slope12}, 0.0f},
        {Section{.type = S::lowCut, .q = 0.75f, .rollOff = S::slope96}, 15.0f},
        {Section{.type = S::notch, .q = 0.9f, .gain = 9}, 0.0f},
        {Section{.type = S::lowShelf, .gain = 9}, 4.5f},
        {Section{.type = S::highShelf, .gain = -7}, -3.5f},
        {Section{.type = S::peak, .gain = -7}, -7.0f},
    };
    // A fixed range that holds all the expected levels, from -7 to 15, before any of them is
    // turned into a y position.
    view->getGainAxis()->setVisibleRange(-20, 20);
    for (const Case& c : cases) {
        add(4, c.section);
        frame();
        const Point p = view->getHandle(4)->getPosition();
        EXPECT_NEAR(p.y, view->gainToY(c.level), 1e-3f) << c.section.type << " " << c.level;
        EXPECT_NEAR(p.x, view->frequencyToX(c.section.cutoff), 1e-3f);
        EXPECT_TRUE(view->getHandle(4)->isVisible());
    }
    // Six second-order sections for a cut at 96 dB/oct.
    add(5, Section{.type = S::lowCut, .rollOff = S::slope96});
    frame();
    EXPECT_EQ(view->sectionCurve(5)->sections().size(), 6u);
    // An inactive section shows neither curve nor handle, but its handle still moves.
    section(5).active.setRawValue(false, ParameterSource::user);
    section(5).cutoff.setRawValue(2000.0f, ParameterSource::user);
    frame();
    EXPECT_FALSE(view->sectionCurve(5)->isVisible());
    EXPECT_FALSE(view->getHandle(5)->isVisible());
    // The cutoff was changed while the section was inactive, so this shows that the position is
    // kept up to date for hidden handles too.
    EXPECT_NEAR(view->getHandle(5)->getPosition().x, view->frequencyToX(2000.0f), 1e-3f);
}

TEST_F(ParametricEqCurvesTest, TotalsAreTheProductOfTheEnabledSections)
{
    view->setSampleRate(44100);
    const std::vector<Section> sections = {
        Section{.type = S::peak, .cutoff = 300, .q = 0.6f, .gain = 6},
        Section{.type = S::lowShelf, .cutoff = 120, .q = 0.3f, .gain = -4},
        Section{.type = S::highCut, .cutoff = 9000, .q = 0.45f, .rollOff = S::slope24},
        Section{.type = S::peak, .cutoff = 2500, .q = 0.7f, .gain = -5, .stereo = S::b},
        Section{.type = S::notch, .cutoff = 5000, .q = 0.8f, .stereo = S::a},
        Section{.type = S::peak, .cutoff = 800, .gain = 9, .enabled = false},
    };
    // Sections go into every third slot, 0 to 15, so the totals have to cope with gaps. The
    // disabled section, the sixth, lands in slot 15, which the checks at the end use.
    for (size_t i = 0; i < sections.size(); ++i)
        add(static_cast<int>(i) * 3, sections[i]);
    model->mix.setRawValue(0.75f, ParameterSource::user);
    frame();
    // The rate is taken from the view, so the expected values are designed at the same rate as the
    // curves whatever the oversampling setting.
    const double rate = view->getDesignRate();
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<std::pair<Section, float>> chain;
        for (const auto& v : sections) {
            // Channel 0 leaves out the b section and channel 1 the a section. Both stay in the
            // chain with weight 0, which chainDb() skips.
            const bool excluded = (channel == 0 && v.stereo == S::b) || (channel == 1 && v.stereo == S::a);
            chain.emplace_back(v, v.enabled && !excluded ? 1.0f : 0.0f);
        }
        for (double f : {40.0, 120.0, 299.0, 1000.0, 2500.0, 4000.0, 8000.0, 15000.0})
            EXPECT_NEAR(view->totalCurve(channel)->levelDb(f), chainDb(chain, f, rate, 0.75f), 1e-6)
                << channel << " " << f;
    }
    // The disabled section: dashed, unfilled, its own curve still at full gain.
    const auto& disabled = view->sectionCurve(15);
    EXPECT_TRUE(disabled->isDashed());
    EXPECT_FALSE(disabled->hasFill());
    EXPECT_NEAR(disabled->levelDb(800), 9.0, 0.01);
    EXPECT_FALSE(view->sectionCurve(0)->isDashed());
    EXPECT_TRUE(view->sectionCurve(0)->hasFill());
}

TEST_F(ParametricEqCurvesTest, EditModeHidesTheOtherChannelsHandles)
{
    add(0, Section{.cutoff = 300, .gain = 6, .stereo = S::b});
    add(1, Section{.cutoff = 3000, .gain = -6, .stereo = S::a});
    add(2, Section{.cutoff = 10000, .gain = 3});
    struct Case
    {
        int mode;
        bool shown0, shown1, shown2;
    };
    // Mode 1 hides the handle of the b section, mode 2 that of the a section, and the stereo
    // section's handle shows in all three modes.
    for (const Case c : {Case{0, true, true, true}, Case{1, false, true, true}, Case{2, true, false, true}}) {
        view->setEditMode(c.mode);
        frame();
        EXPECT_EQ(view->getHandle(0)->isVisible(), c.shown0) << c.mode;
        EXPECT_EQ(view->getHandle(1)->isVisible(), c.shown1) << c.mode;
        EXPECT_EQ(view->getHandle(2)->isVisible(), c.shown2) << c.mode;
        // The right-only section never reaches channel 1's total.
        EXPECT_LT(std::fabs(view->totalCurve(0)->levelDb(300)), 0.5);
        // Checked inside the loop because the totals must not depend on the edit mode: the 6 dB
        // peak at 300 stays in the second total even while its handle is hidden.
        EXPECT_GT(view->totalCurve(1)->levelDb(300), 5.5);
    }
}

TEST_F(ParametricEqCurvesTest, ColoursByChannelModeAndFocus)
{
    add(0, Section{.stereo = S::stereo});
    add(1, Section{.stereo = S::a});
    add(2, Section{.stereo = S::b});
    struct Case
    {
        int32_t eqMode;
        uint32_t one, two;
    };
    // Only the one-channel sections change colour with the EQ mode; the stereo section stays
    // white. The last round leaves mode 1 set, and the mid and side colours expected further down
    // depend on that.
    for (const Case c : {Case{0, 0xFF8AFF8F, 0xFFFF88F6}, Case{1, 0xFF4D90FF, 0xFFFFBB5D}}) {
        model->eqMode.setRawValue(static_cast<EqualizerConstants::EqMode>(c.eqMode), ParameterSource::user);
        frame();
        EXPECT_EQ(colorOf(view->sectionCurve(0)), 0xFFFFFFFFu) << c.eqMode;
        EXPECT_EQ(view->getHandle(0)->getColor(), 0xFFFFFFFFu);
        EXPECT_EQ(colorOf(view->sectionCurve(1)), c.one);
        EXPECT_EQ(colorOf(view->sectionCurve(2)), c.two);
        EXPECT_EQ(view->getHandle(2)->getColor(), c.two);
    }
    // The palette's own alpha is masked off because the expected alpha depends on the focus and is
    // put in separately.
    const uint32_t mid = themePalette().mid & 0x00FFFFFFu;
    const uint32_t side = themePalette().side & 0x00FFFFFFu;
    struct Focus
    {
        bool on;
        uint32_t spectrum, total, layer;
    };
    // Focus raises the spectra's alpha from 0x50 to 0xC0 and lowers that of the totals from 0xFF
    // to 0x80. The layer's alpha, 112 or 72, belongs to its paint and not to a colour.
    for (const Focus f : {Focus{false, 0x50, 0xFF, 112}, Focus{true, 0xC0, 0x80, 72}}) {
        view->setSpectrumFocus(f.on);
        frame();
        EXPECT_EQ(colorOf(view->liveSpectrum(0)), (f.spectrum << 24) | mid);
        EXPECT_EQ(colorOf(view->referenceSpectrum(1)), (f.spectrum << 24) | side);
        EXPECT_EQ(colorOf(view->totalCurve(0)), (f.total << 24) | mid);
        EXPECT_EQ(colorOf(view->totalCurve(1)), (f.total << 24) | side);
        EXPECT_EQ(view->curveLayer()->layerPaint().alpha(), f.layer);
    }
}

TEST_F(ParametricEqCurvesTest, HelpTextsSayWhatTheDragDoes)
{
    struct Case
    {
        int32_t type;
        const std::wstring* text;
    };
    for (const Case c : {Case{S::highCut, &ParametricEqView::cutAndNotchHelp},
                         Case{S::lowCut, &ParametricEqView::cutAndNotchHelp},
                         Case{S::notch, &ParametricEqView::cutAndNotchHelp},
                         Case{S::lowShelf, &ParametricEqView::shelfAndPeakHelp},
                         Case{S::peak, &ParametricEqView::shelfAndPeakHelp},
                         Case{S::highShelf, &ParametricEqView::shelfAndPeakHelp}}) {
        // The same slot changes type each round, so the handle has to replace its text and not
        // just set it once.
        add(0, Section{.type = c.type});
        frame();
        EXPECT_EQ(view->getHandle(0)->getHelpText(), *c.text) << c.type;
    }
    // The loop compares the handle with the constants only, so the wording itself is pinned here.
    EXPECT_EQ(ParametricEqView::shelfAndPeakHelp,
              L"Drag to adjust Cutoff and Gain. Hold ALT to adjust Q. Hold CTRL to adjust Roll-off. Hold SHIFT to "
              L"increase precision.");
    EXPECT_EQ(ParametricEqView::cutAndNotchHelp,
              L"Drag to adjust Cutoff and Q. Hold CTRL to adjust Roll-off. Hold SHIFT to increase precision.");
}

TEST_F(ParametricEqCurvesTest, APresetLoadUpdatesTheCurvesOnce)
{
    for (int s = 0; s < 25; ++s)
        add(s, Section{.cutoff = 100.0f + 300.0f * static_cast<float>(s), .gain = 3});
    const std::string preset = rig.savePreset();
    // Switched off after saving, so that the load has to change all 25 sections.
    for (int s = 0; s < 25; ++s)
        section(s).active.setRawValue(false, ParameterSource::user);
    // Works off the pending changes first; otherwise their update would be counted together with
    // the load's.
    frame();
    const int64_t before = view->curveUpdateCount();
    ASSERT_EQ(rig.loadPreset(preset), LoadResult::accepted);
    EXPECT_EQ(view->curveUpdateCount(), before); // nothing until the pass
    frame();
    // The changes to 25 sections must merge into one update, where updating per section would add
    // 25. The last check shows that the load really switched them all back on.
    EXPECT_EQ(view->curveUpdateCount(), before + 1);
    EXPECT_EQ(view->getActiveSections().size(), 25u);
}

} // namespace
} // namespace corvid::equalizer
