// The graphic EQ curve view: curves by Mix, handles by edit mode, selection and help texts,
// the gain range kept in the state, recolouring by EQ Mode and one refresh per pass.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/core/model/StateStream.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/plot/CrosshairLabel.h"
#include "engine/ui/plot/Grid.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"

#include <sstream>

namespace corvid::graphiceq {
namespace {

using test::ViewFixture;

// Colours are ARGB with alpha in the top byte, so 0x50112233 gives 0x50.
uint32_t alphaOf(uint32_t argb) { return argb >> 24; }

class GraphicEqViewTest : public ViewFixture
{
protected:
    uint32_t curveColor(const std::shared_ptr<BodePlot>& curve) { return curve->getStyle<styles::ActiveColor>(); }
    int visibleHandles(int row)
    {
        int n = 0;
        for (int b = 0; b < 31; ++b)
            n += view->getHandle({row, b})->isVisible();
        return n;
    }
    // Saves the model into a byte string. The mode is a SaveScope value, and the tests read the
    // bytes back with the scope they were written with.
    std::string writeState(int32_t mode)
    {
        std::ostringstream out;
        StateStream s(StateStream::currentFormatVersion, GraphicEqConstants::stateVersion, out, mode);
        model->writeState(s);
        return out.str();
    }
    void readState(const std::string& bytes, int32_t mode)
    {
        std::istringstream in(bytes);
        StateStream s(StateStream::currentFormatVersion, GraphicEqConstants::stateVersion, in, mode);
        model->readState(s, 0);
        // Gives the view a validation pass on the new state before the caller checks it.
        frame();
    }
};

// The mix layer is hidden only at a mix of exactly 1, so 0.999 must still show it. The last case
// returns to 1 to prove that the layer is hidden again and not just hidden at the start.
TEST_F(GraphicEqViewTest, FullMixDrawsOnlyTheFullCurves)
{
    struct Case
    {
        float mix;
        bool mixCurves;
    };
    for (const Case c : {Case{1.0f, false}, Case{0.999f, true}, Case{0.0f, true}, Case{1.0f, false}}) {
        model->mix.setRawValue(c.mix, ParameterSource::user);
        frame();
        EXPECT_EQ(view->mixCurveLayer()->isVisible(), c.mixCurves) << c.mix;
        // The mix curves follow the scaled sections: at 0 they are flat whatever the bands.
        band(0, 17).gain.setRawValue(12.0f, ParameterSource::user);
        frame();
        // The curve's level scales with the mix: 12 dB at 1, about 11.99 at 0.999 and 0 at 0. It
        // is kept up to date even while its layer is hidden.
        EXPECT_NEAR(view->mixCurve(0)->levelDb(1000), 12.0 * c.mix, 0.5) << c.mix;
        EXPECT_NEAR(view->fullCurve(0)->levelDb(1000), 12.0, 0.5);
        // The response query follows the full curve, not the mix, and a band raised in set A must
        // leave set B flat.
        EXPECT_NEAR(view->responseAt(0, 1000), 12.0f, 0.5f);
        EXPECT_NEAR(view->responseAt(1, 1000), 0.0f, 1e-3f);
    }
}

// Mode 0 edits both sets, 1 only set A and 2 only set B. The set not edited loses its handles and
// keeps three quarters of its alpha, 255 to 191. The reference tool halves both alphas on top of
// that, which gives 128 and, for the dimmed set, 128 * 3 / 4 = 96.
TEST_F(GraphicEqViewTest, EditModeHidesTheOtherRowAndDimsItsCurves)
{
    struct Case
    {
        int mode;
        bool referenceTool;
        int rowA, rowB;
        uint32_t alphaA, alphaB;
    };
    for (const Case c : {Case{0, false, 31, 31, 255, 255}, Case{1, false, 31, 0, 255, 191},
                         Case{2, false, 0, 31, 191, 255}, Case{1, true, 31, 0, 128, 96}}) {
        view->setReferenceToolActive(c.referenceTool);
        view->setEditMode(c.mode);
        frame();
        EXPECT_EQ(visibleHandles(0), c.rowA) << c.mode;
        EXPECT_EQ(visibleHandles(1), c.rowB) << c.mode;
        EXPECT_EQ(alphaOf(curveColor(view->fullCurve(0))), c.alphaA);
        EXPECT_EQ(alphaOf(curveColor(view->mixCurve(0))), c.alphaA);
        EXPECT_EQ(alphaOf(curveColor(view->fullCurve(1))), c.alphaB);
        // The live spectrum goes the other way and gets stronger while the reference tool is
        // active.
        EXPECT_EQ(alphaOf(view->liveSpectrum(0)->getStyle<styles::ActiveColor>()), c.referenceTool ? 0xC0u : 0x50u);
    }
}

TEST_F(GraphicEqViewTest, TabCyclesTheEditModeUnlessHandlesAreDragged)
{
    EXPECT_EQ(view->getEditMode(), 0);
    for (int expected : {1, 2, 0}) {
        // Key code 9 is Tab. The true result says that the view used the key.
        EXPECT_TRUE(ui->keyDown(9));
        EXPECT_EQ(view->getEditMode(), expected);
    }
    // During a drag the mode is locked against Tab and against a direct call alike, as a change
    // would hide handles that are being moved.
    view->setDraggingHandles(true);
    ui->keyDown(9);
    EXPECT_EQ(view->getEditMode(), 0);
    view->setEditMode(2);
    EXPECT_EQ(view->getEditMode(), 0);
    view->setDraggingHandles(false);
    EXPECT_FALSE(ui->keyDown(10)); // other keys are left alone
    EXPECT_EQ(view->getEditMode(), 0);
    // Outside a window the view hears no keys.
    view->removeFromParent();
    ui->keyDown(9);
    EXPECT_EQ(view->getEditMode(), 0);
}

// Selection and highlight are two separate sets, but a handle in either reads as selected. Hiding
// the handles must empty both, and showing them again must not bring the old marks back.
TEST_F(GraphicEqViewTest, HidingHandlesDropsSelectionAndHighlight)
{
    view->select({0, 3});
    view->highlight({1, 4});
    EXPECT_EQ(view->getHandle({0, 3})->selected(), 1.0f);
    EXPECT_EQ(view->getHandle({1, 4})->selected(), 1.0f);
    view->setHandlesVisible(false);
    frame();
    EXPECT_TRUE(view->getSelection().empty());
    EXPECT_TRUE(view->getHighlight().empty());
    EXPECT_FALSE(view->handleLayer()->isVisible());
    view->setHandlesVisible(true);
    frame();
    EXPECT_TRUE(view->handleLayer()->isVisible());
    for (int row = 0; row < 2; ++row)
        for (int b = 0; b < 31; ++b)
            EXPECT_EQ(view->getHandle({row, b})->selected(), 0.0f);
}

// A selected handle gets the plural text once more than one distinct band is selected in the sets
// being edited; other handles keep the text with their own frequency.
TEST_F(GraphicEqViewTest, HelpTextsCountSelectedBandsOfTheEditedSets)
{
    const std::wstring many = L"Click and drag to adjust gain of selected handles.";
    auto text = [&](int row, int b) { return view->getHandle({row, b})->getStyle<styles::DocTag>(); };
    EXPECT_EQ(text(0, 0), L"Click and drag to adjust gain at 20 Hz.");
    EXPECT_EQ(text(1, 22), L"Click and drag to adjust gain at 3.15 kHz.");
    view->select({0, 5});
    EXPECT_EQ(text(0, 5), L"Click and drag to adjust gain at 63 Hz.");
    // Selecting adds to the selection, so bands 5 and 6 are now both in it, and the text of band 5
    // changes too although only band 6 was touched.
    view->select({0, 6});
    EXPECT_EQ(text(0, 5), many);
    EXPECT_EQ(text(0, 6), many);
    EXPECT_EQ(text(0, 7), L"Click and drag to adjust gain at 100 Hz.");
    view->clearSelection();
    // Both rows of one band count once in mode 0; in mode 1 only row 0 counts.
    view->select({0, 9});
    view->select({1, 9});
    EXPECT_EQ(text(0, 9), L"Click and drag to adjust gain at 160 Hz.");
    view->setEditMode(2);
    view->select({1, 10});
    // In mode 2 the rows are not mixed: row 1 alone holds bands 9 and 10, which makes two.
    EXPECT_EQ(text(1, 9), many);
    view->setEditMode(1);
    view->clearSelection(); // refreshes with the new mode
    for (int row = 0; row < 2; ++row)
        for (int b = 0; b < 31; ++b)
            view->select({row, b});
    // The selection also accepts handles of the row that the edit mode hides, so it holds 2 * 31
    // entries while the help text counts just the 31 of row 0.
    EXPECT_EQ(view->getSelection().size(), 62u);
    EXPECT_EQ(text(0, 0), many);
}

TEST_F(GraphicEqViewTest, FreshInstanceFitsAndZoomWritesTheRange)
{
    // With all bands flat the fitted range is ±8.5 dB.
    EXPECT_EQ(view->getGainAxis()->getVisibleMin(), -8.5);
    EXPECT_EQ(view->getGainAxis()->getVisibleMax(), 8.5);
    // Nothing is saved until the user zooms.
    EXPECT_EQ(model->axisMin.value, 31.5f);
    EXPECT_EQ(model->axisMax.value, -31.5f);
    view->getGainAxis()->setVisibleRange(-20, 10);
    EXPECT_EQ(model->axisMin.value, -20.0f);
    EXPECT_EQ(model->axisMax.value, 10.0f);
    // A pan of the frequency axis writes the (unchanged) gain range too, and neither counts as
    // an edit of the preset.
    EXPECT_TRUE(model->axisMin.editExempt);
    EXPECT_TRUE(model->axisMax.editExempt);
}

// The range in force when the preset is written is -20 to 10, yet reading the preset must fit the
// gain axis instead of restoring that. Host state restores the saved gain range and leaves the
// frequency axis where the user put it.
TEST_F(GraphicEqViewTest, PresetReadResetsBothAxesHostStateKeepsTheGainRange)
{
    view->getGainAxis()->setVisibleRange(-20, 10);
    const std::string host = writeState(SaveScope::hostState);
    // Changed between the two saves, so the preset carries the -12 dB band and the host state does
    // not.
    band(0, 4).gain.setRawValue(-12.0f, ParameterSource::user);
    const std::string preset = writeState(SaveScope::preset);
    // Moves both axes off the saved and the default ranges, so that each read below has something
    // to change or to leave alone.
    view->getFrequencyAxis()->setVisibleRange(100, 1000);
    view->getGainAxis()->setVisibleRange(-5, 5);

    readState(host, SaveScope::hostState);
    EXPECT_EQ(view->getGainAxis()->getVisibleMin(), -20.0);
    EXPECT_EQ(view->getGainAxis()->getVisibleMax(), 10.0);
    EXPECT_NEAR(view->getFrequencyAxis()->getVisibleMin(), 100.0, 1e-6);

    readState(preset, SaveScope::preset);
    // The fit takes the largest gain without its sign and adds a tenth: 12 * 1.1 = 13.2. The range
    // is symmetric although the band is only a cut.
    EXPECT_NEAR(view->getGainAxis()->getVisibleMax(), 13.2, 1e-5);
    EXPECT_NEAR(view->getGainAxis()->getVisibleMin(), -13.2, 1e-5);
    EXPECT_EQ(view->getFrequencyAxis()->getVisibleMin(), view->getFrequencyAxis()->getDefaultMin());
    EXPECT_EQ(view->getFrequencyAxis()->getVisibleMax(), view->getFrequencyAxis()->getDefaultMax());
}

TEST_F(GraphicEqViewTest, HostStateWithoutASavedRangeFits)
{
    band(1, 30).gain.setRawValue(10.0f, ParameterSource::user);
    // Puts back the inverted pair that stands for no saved range.
    model->axisMin.setRawValue(31.5f, ParameterSource::user);
    model->axisMax.setRawValue(-31.5f, ParameterSource::user);
    const std::string unsaved = writeState(SaveScope::hostState);
    // Comes after the save because zooming writes the range into the model. It also moves the axis
    // away, so the 11 below can only come from the fit on reading.
    view->getGainAxis()->setVisibleRange(-2, 2);
    readState(unsaved, SaveScope::hostState);
    // Set B counts in the fit as well: 10 dB * 1.1 = 11.
    EXPECT_NEAR(view->getGainAxis()->getVisibleMax(), 11.0, 1e-5);
}

// Row 0 takes the left or mid colour and row 1 the right or side one. Handles are compared with
// their alpha; curves by RGB only, since their alpha belongs to the edit mode; the reference
// spectrum has the set's RGB under a fixed alpha of 0x50.
TEST_F(GraphicEqViewTest, EqModeRecoloursHandlesCurvesAndSpectra)
{
    const auto& theme = themePalette();
    struct Case
    {
        int eqMode;
        uint32_t a, b;
    };
    for (const Case c : {Case{0, theme.left, theme.right}, Case{1, theme.mid, theme.side}}) {
        model->eqMode.setRawValue(c.eqMode, ParameterSource::user);
        frame();
        EXPECT_EQ(view->getHandle({0, 0})->getStyle<styles::ActiveColor>(), c.a);
        EXPECT_EQ(view->getHandle({1, 0})->getStyle<styles::ActiveColor>(), c.b);
        EXPECT_EQ(curveColor(view->fullCurve(0)) & 0xFFFFFF, c.a & 0xFFFFFF);
        EXPECT_EQ(curveColor(view->mixCurve(1)) & 0xFFFFFF, c.b & 0xFFFFFF);
        EXPECT_EQ(view->referenceSpectrum(1)->getStyle<styles::ActiveColor>(), (0x50u << 24) | (c.b & 0xFFFFFF));
    }
}

// Changes to bands of both sets are gathered and handled by a single refresh in the next
// validation pass. A pass without changes must not refresh at all.
TEST_F(GraphicEqViewTest, BandChangesOfOnePassRefreshOnce)
{
    const int64_t before = view->refreshCount();
    for (int b = 0; b < 31; ++b)
        band(0, b).gain.setRawValue(static_cast<float>(b % 5), ParameterSource::user);
    band(1, 3).gain.setRawValue(-3.0f, ParameterSource::user);
    frame();
    EXPECT_EQ(view->refreshCount(), before + 1);
    frame();
    EXPECT_EQ(view->refreshCount(), before + 1);
    // The handles sit on their band points.
    const auto handle = view->getHandle({1, 3});
    // Margins give the handle's top left corner, so half its size is added to reach the centre
    // that sits on the curve point.
    EXPECT_NEAR(handle->margins().top + FilterHandle::handleSize / 2, view->gainToY(-3.0f), 1e-3);
    EXPECT_NEAR(handle->margins().left + FilterHandle::handleSize / 2, view->frequencyToX(graphicEqBandFrequency(3)),
                1e-3);
}

TEST_F(GraphicEqViewTest, TickListsFollowTheStripSizes)
{
    // 856 pixels: every band labelled; 486 pixels of gain at ±8.5 dB: 1 dB labels.
    EXPECT_EQ(view->frequencyLabels()->ticks().size(), 31u);
    EXPECT_EQ(view->grid()->xTicks().size(), 31u);
    // The first whole decibel inside a range that starts at -8.5.
    EXPECT_EQ(view->gainLabels()->ticks().front().value(), -8.0);
    EXPECT_EQ(view->gainLabels()->ticks()[1].value(), -7.0);
    EXPECT_FALSE(view->noteLabels()->ticks().empty());
    view->setFixedSize(600, 300);
    frame();
    // A width of 600 leaves 556 pixels of plot, where only every second band gets a label: bands
    // 0, 2 and so on to 30 make 16.
    EXPECT_EQ(view->frequencyLabels()->ticks().size(), 16u);
}

// The margins take 44 by 34 pixels, so the sizes give a plot of negative extent both ways, one of
// exactly zero, and one with negative width but normal height. Mapping between pixels and values
// divides by the extent, and a non-finite margin would spread into the layout.
TEST_F(GraphicEqViewTest, APlotWithoutExtentPutsNothingNonFiniteAnywhere)
{
    for (auto size : {SizeF{0, 0}, SizeF{44, 34}, SizeF{10, 600}}) {
        view->setFixedSize(size.width, size.height);
        band(0, 2).gain.setRawValue(5.0f, ParameterSource::user);
        frame();
        for (int row = 0; row < 2; ++row) {
            for (int b = 0; b < 31; ++b) {
                const auto& m = view->getHandle({row, b})->margins();
                EXPECT_TRUE(std::isfinite(m.left) && std::isfinite(m.top));
            }
        }
        EXPECT_TRUE(std::isfinite(view->xToFrequency(10)));
        EXPECT_TRUE(std::isfinite(view->yToGain(10)));
        // Non-finite positions, once per axis, must not reach the crosshair's margins either.
        view->updateCrosshair(std::numeric_limits<float>::quiet_NaN(), 3.0f);
        view->updateCrosshair(1000.0f, std::numeric_limits<float>::infinity());
        EXPECT_TRUE(std::isfinite(view->gainCrosshair()->margins().top));
        // The result is not compared; painting just has to get through at these sizes.
        corvid::test::renderAll(*ui);
    }
}

} // namespace
} // namespace corvid::graphiceq
