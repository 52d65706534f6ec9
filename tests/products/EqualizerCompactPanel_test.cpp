// The parametric EQ's compact panel inside the modular host, on a real instance: its two
// response curves and their shared range, the design rate, and the spectrum feed.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/widgets/AnalyserView.h"
#include "products/ProductTestRig.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/UIEqualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace corvid::equalizer {
namespace {

using S = FilterSectionConstants;

// The tables below fill this by position, so the order of the fields is part of every row. The
// defaults describe an enabled peak with no gain, which draws a flat curve.
struct SectionSettings
{
    int32_t type = S::peak;
    float cutoff = 1000;
    float q = 0.5f;
    float gain = 0;
    int32_t stereo = S::stereo;
    bool enabled = true;
};

class CompactPanels : public corvid::test::UIFixture<>
{
protected:
    CompactPanels() : UIFixture(400, 400)
    {
        // The rate is set before the panel is populated, so its first curves are already designed
        // for a known rate.
        model->setSampleRate(48000);
        panel->populate();
        ui->root()->addChild(panel);
        frame();
    }
    // The members are destroyed before the base that provides `ui`. A panel still held by the root
    // could then outlive the controller and model it works on.
    ~CompactPanels() override { ui->root()->removeAllChildren(); }

    // Sets every field of one section, so a slot can be reused without leftovers from an earlier
    // case. The index is not checked and must name an existing section.
    void add(int s, const SectionSettings& v)
    {
        auto& p = model->sections[size_t(s)];
        p.type.setRawValue(static_cast<S::Type>(v.type), ParameterSource::user);
        p.cutoff.setRawValue(v.cutoff, ParameterSource::user);
        p.q.setRawValue(v.q, ParameterSource::user);
        p.gain.setRawValue(v.gain, ParameterSource::user);
        p.stereo.setRawValue(static_cast<S::StereoMode>(v.stereo), ParameterSource::user);
        p.enabled.setRawValue(v.enabled, ParameterSource::user);
        // Set last, so the section joins the curves with its settings complete. It is separate
        // from `enabled`: an active but disabled section still counts for the range.
        p.active.setRawValue(true, ParameterSource::user);
    }
    double level(int channel, double hz) const { return panel->channelPlot(channel)->levelDb(hz); }

    // The rig comes first because the two members after it are initialised from its model and
    // controller.
    corvid::test::ControllerRig<EqualizerEditorModel, EqualizerController> rig{"wpeq", 1};
    std::shared_ptr<EqualizerEditorModel> model = rig.model;
    std::shared_ptr<UIEqualizer> panel = std::make_shared<UIEqualizer>(rig.controller);
};

TEST_F(CompactPanels, WithoutSectionsBothCurvesAreFlatOnTheSmallestRange)
{
    EXPECT_EQ(panel->rangeDb(), 8.5f);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(level(c, 1000), 0, 1e-6);
}

TEST_F(CompactPanels, TheRangeFollowsTheLargestGainOrCutQ)
{
    struct Case
    {
        const char* what;
        SectionSettings section;
        float mix;
        float range;
        // NAN marks a row whose curve height is not checked.
        double drawnAtCutoff;
    };
    // The range is 1.1 times the largest gain and never under 8.5: 30 gives 33, 20 gives 22, and 5
    // would give 5.5 and stays at 8.5. Mix scales the curve in decibels, so half of 30 is drawn as
    // 15, while the range still follows the unscaled gain.
    const Case cases[] = {
        {"peak +30", {S::peak, 1000, 0.5f, 30}, 1.0f, 33, 30},
        {"peak +30 at half mix", {S::peak, 1000, 0.5f, 30}, 0.5f, 33, 15},
        {"disabled widens, draws nothing", {S::peak, 1000, 0.5f, 20, S::stereo, false}, 1.0f, 22, 0},
        {"low cut at the top Q", {S::lowCut, 1000, 1.0f, 0}, 1.0f, 33, NAN},
        {"notch leaves it", {S::notch, 1000, 1.0f, 0}, 1.0f, 8.5f, NAN},
        {"small shelf", {S::lowShelf, 1000, 0.5f, -5}, 1.0f, 8.5f, NAN},
    };
    for (const Case& c : cases) {
        model->mix.setRawValue(c.mix, ParameterSource::user);
        add(0, c.section);
        frame();
        EXPECT_NEAR(panel->rangeDb(), c.range, 1e-3) << c.what;
        if (!std::isnan(c.drawnAtCutoff))
            EXPECT_NEAR(level(0, 1000), c.drawnAtCutoff, 0.05) << c.what;
        // All rows use section 0, so it is taken out again before the next row changes the mix.
        model->sections[0].active.setRawValue(false, ParameterSource::user);
    }
}

TEST_F(CompactPanels, AOneChannelSectionChangesOnlyItsCurve)
{
    // Stereo mode a reaches channel 0 alone and b channel 1 alone. The peaks lie far apart, at 200
    // and 8000 Hz, so neither skirt disturbs the reading at the other.
    add(0, {S::peak, 200, 0.5f, 12, S::a});
    add(1, {S::peak, 8000, 0.5f, -12, S::b});
    frame();
    EXPECT_NEAR(level(0, 200), 12, 0.1);
    EXPECT_NEAR(level(1, 200), 0, 0.1);
    EXPECT_NEAR(level(1, 8000), -12, 0.1);
    EXPECT_NEAR(level(0, 8000), 0, 0.1);
}

TEST_F(CompactPanels, CurvesAreDesignedAtTheProcessingRate)
{
    struct Case
    {
        double hostRate;
        int32_t oversample;
        double designRate;
    };
    // Automatic doubles 48 kHz to 96 kHz but leaves 96 kHz as it is; x2 doubles whatever the host
    // runs at, and off keeps the host rate.
    for (const Case c : {Case{96000, EqualizerConstants::automatic, 96000}, Case{48000, EqualizerConstants::automatic, 96000},
                         Case{96000, EqualizerConstants::x2, 192000}, Case{48000, EqualizerConstants::off, 48000}}) {
        model->oversample.setRawValue(static_cast<EqualizerConstants::Oversample>(c.oversample), ParameterSource::user);
        model->setSampleRate(c.hostRate);
        // No frame is drawn before this check, so the design rate has to follow the model at once.
        EXPECT_EQ(panel->designRate(), c.designRate) << c.hostRate << " " << c.oversample;
    }
}

TEST_F(CompactPanels, TheTopOffsetMovesEverySectionToTheCutoffCap)
{
    add(0, {S::peak, 100, 0.5f, 12});
    // 120 semitones are ten octaves, which is the factor 1024 used below.
    model->offset.setRawValue(120, ParameterSource::user);
    model->setSampleRate(96000);
    frame();
    // 100 Hz × 1024 is held at 20480 Hz.
    EXPECT_NEAR(level(0, 100), 0, 0.1);
    // 19000 Hz is just under the capped cutoff, so more than half of the 12 dB must show there.
    EXPECT_GT(level(0, 19000), 6);
}

TEST_F(CompactPanels, TheSpectrumTakesWholeBlocksWhileMoreThanABlockWaits)
{
    auto& stream = *model->monoStream;
    // The buffer is shorter than the largest case, so 1100 samples go in as 600 and then 500.
    std::vector<float> samples(600, 0.25f);
    struct Case
    {
        int waiting;
        bool analysed;
        int left;
        int32_t writePosition;
    };
    // The rows build on each other. 600 leaves 88 after one block of 512; adding 424 makes exactly
    // 512, which is not more than a block, so nothing is taken; adding 1100 makes 1612, of which
    // three blocks go and 76 remain. Those four blocks, 2048 samples, bring the write position
    // back to 0.
    for (const Case c : {Case{600, true, 88, 512}, Case{512 - 88, false, 512, 512}, Case{1100, true, 76, 0}}) {
        ASSERT_EQ(stream.write(samples.data(), std::min<int>(c.waiting, int(samples.size()))),
                  std::min<int>(c.waiting, int(samples.size())));
        if (c.waiting > int(samples.size()))
            stream.write(samples.data(), c.waiting - int(samples.size()));
        EXPECT_EQ(panel->feedSpectrum(), c.analysed) << c.waiting;
        EXPECT_EQ(stream.available(), c.left) << c.waiting;
        EXPECT_EQ(panel->analysisWritePosition(), c.writePosition) << c.waiting;
    }
}

TEST_F(CompactPanels, WithoutAnEditorThePencilOpensNothing)
{
    panel->openLargeEditor();
    EXPECT_EQ(panel->largeEditorPopup(), nullptr);
}

} // namespace
} // namespace corvid::equalizer
