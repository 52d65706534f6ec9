// The graphic EQ's module frame inside the modular hosts: which curve a change redraws, the
// shared gain range of both curves, and how much of the output stream one tick analyses.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/widgets/AnalyserView.h"
#include "products/ProductTestRig.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/UIGraphicEq.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvid::graphiceq {
namespace {

// Mounts the compact panel in a test window and observes it through its two plots, its spectrum
// view and its counters. A test changes a model parameter or feeds the output stream, runs a frame
// so that the panel catches up, then compares what is drawn or counted before and after. Row 0
// shows the curve of set A and row 1 that of set B. Both plots share one gain range, so a large
// gain in one set also changes the other plot.
class GraphicEqCompactPanels : public corvid::test::UIFixture<>
{
protected:
    GraphicEqCompactPanels() : UIFixture(300, 400)
    {
        model->setSampleRate(48000);
        ui->root()->addChild(panel);
        frame();
        frame();
    }
    // Runs before the members are destroyed, so the panel leaves the tree while its controller and
    // model still exist.
    ~GraphicEqCompactPanels() override { ui->root()->removeAllChildren(); }

    // What a plot draws: its sections' coefficients and its range.
    struct Drawn
    {
        std::vector<double> coefficients;
        float dbMax = 0;
        bool operator==(const Drawn&) const = default;
    };
    Drawn drawnBy(int row)
    {
        Drawn d;
        // Five numbers per section in a fixed order, so that the defaulted comparison notices a
        // change in any coefficient.
        for (const BodePlotSection& s : panel->plot(row)->sections())
            d.coefficients.insert(d.coefficients.end(), {s.coefficients.b0, s.coefficients.b1, s.coefficients.b2,
                                                         s.coefficients.a1, s.coefficients.a2});
        d.dbMax = panel->plot(row)->dbMax();
        return d;
    }
    std::array<Drawn, 2> drawn() { return {drawnBy(0), drawnBy(1)}; }
    void feed(int samples)
    {
        // A constant level is enough here, as the test counts analyses and leftover samples and
        // never looks at the spectrum.
        std::vector<float> block(size_t(samples), 0.25f);
        ASSERT_EQ(model->outputStream->write(block.data(), samples), samples);
    }

    // Declared first because the model and panel initialisers below read it, and members are
    // initialised in order of declaration.
    corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController> rig{"wtge", 1};
    std::shared_ptr<GraphicEqEditorModel> model = rig.model;
    std::shared_ptr<UIGraphicEq> panel =
        std::make_shared<UIGraphicEq>(rig.controller, HostContext{UITiplet::hostedKind, 1, nullptr});
};

TEST_F(GraphicEqCompactPanels, EachChangeRedrawsOnlyTheCurvesItMoves)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool redrawsA;
        bool redrawsB;
    };
    // The rows run on one panel without a reset, so Mix meets the 3 dB in B and the -2 dB in A
    // left by the rows before it. Both gains stay below the level at which the shared range grows;
    // a larger one would change dbMax and make the other curve count as redrawn too.
    const std::vector<Case> cases = {
        {"band B", [&] { model->bandsB[7].gain.setRawValue(3.0f, ParameterSource::user); }, false, true},
        {"band A", [&] { model->bandsA[20].gain.setRawValue(-2.0f, ParameterSource::user); }, true, false},
        {"Mix", [&] { model->mix.setRawValue(0.5f, ParameterSource::user); }, true, true},
        {"Gain", [&] { model->gain.setRawValue(6.0f, ParameterSource::user); }, false, false},
        {"EQ Mode", [&] { model->eqMode.setRawValue(GraphicEqConstants::EqMode(1), ParameterSource::user); }, false,
         false},
    };
    for (const Case& c : cases) {
        const auto before = drawn();
        const int designs = panel->redesignCount();
        c.change();
        frame();
        const auto after = drawn();
        EXPECT_EQ(after[0] != before[0], c.redrawsA) << c.what;
        EXPECT_EQ(after[1] != before[1], c.redrawsB) << c.what;
        // One change may cost at most one redesign, even when both curves move.
        EXPECT_LE(panel->redesignCount(), designs + 1) << c.what;
    }
}

TEST_F(GraphicEqCompactPanels, BothCurvesShareOneGainRange)
{
    for (int row = 0; row < 2; ++row) {
        // With all gains at zero the range rests at its minimum of 8.5 dB to either side.
        EXPECT_FLOAT_EQ(panel->plot(row)->dbMin(), -8.5f) << row;
        EXPECT_FLOAT_EQ(panel->plot(row)->dbMax(), 8.5f) << row;
    }
    // The larger gain sits in set A: the B curve takes its range too.
    model->bandsA[12].gain.setRawValue(16.0f, ParameterSource::user);
    frame();
    for (int row = 0; row < 2; ++row) {
        // The range is the largest gain plus a tenth: 16 * 1.1 = 17.6.
        EXPECT_FLOAT_EQ(panel->plot(row)->dbMax(), 17.6f) << row;
        EXPECT_FLOAT_EQ(panel->plot(row)->dbMin(), -17.6f) << row;
    }
    const std::array<float, 3> a{1.0f, -12.0f, 0.0f};
    const std::array<float, 3> b{2.0f, 3.0f, -4.0f};
    // Magnitudes count, not signs: -12 is the largest of the six values and gives 12 * 1.1 = 13.2,
    // whichever array holds it.
    EXPECT_FLOAT_EQ(UIGraphicEq::sharedRange(a.data(), b.data(), 3), 13.2f);
    EXPECT_FLOAT_EQ(UIGraphicEq::sharedRange(b.data(), a.data(), 3), 13.2f);
}

TEST_F(GraphicEqCompactPanels, ATickAnalysesWholeBlocksAndLeavesTheRestForTheNext)
{
    struct Case
    {
        int samples;
        int analyses;
        int left;
    };
    // The samples taken are 0, 1300 - 276 = 1024 and 2048 - 512 = 1536, each a multiple of 512.
    // The last two amounts both yield a single analysis in one tick.
    const Case cases[] = {{512, 0, 512}, {1300, 1, 276}, {2048, 1, 512}};
    for (const Case& c : cases) {
        model->outputStream->read(nullptr, 0);
        std::vector<float> drain(65536);
        // Empties the stream first, or the 512 samples left by the first case would be added to
        // the next one's 1300. The buffer has to hold everything available.
        model->outputStream->read(drain.data(), model->outputStream->available());
        const int before = panel->analysisCount();
        feed(c.samples);
        frame(100);
        EXPECT_EQ(panel->analysisCount() - before, c.analyses) << c.samples;
        EXPECT_EQ(model->outputStream->available(), c.left) << c.samples;
    }
}

TEST_F(GraphicEqCompactPanels, ARateChangeRedesignsAndRetunesTheSpectrum)
{
    // A flat band has the same coefficients at every rate, so without this gain the curve would
    // look unchanged after the rate change.
    model->bandsA[25].gain.setRawValue(6.0f, ParameterSource::user);
    frame();
    const auto at48 = drawn();
    const int designs = panel->redesignCount();
    model->setSampleRate(96000);
    frame();
    EXPECT_EQ(panel->spectrumView()->sampleRate(), 96000.0);
    EXPECT_EQ(panel->redesignCount(), designs + 1);
    EXPECT_NE(drawn()[0], at48[0]);
}

} // namespace
} // namespace corvid::graphiceq
