// Curves added as one over a panel: through their kept pictures (summed, laid over) they look
// as added into a layer and laid over; a repaint of the dirty strips after a change gives the
// pixels of a whole render; a curve inside the layer is laid once, alone it renders itself.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/dsp/FilterDesign.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/plot/AddedCurveLayer.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvid {
namespace {

using test::PixelDifference;
using test::pixelDifference;
using test::place;

// Backgrounds of 0 and the Plus mode leave each curve as nothing but light added to what lies
// below. A caller that wants another blend mode or place must set it after this call, which also
// clears the margins.
void setUpCurve(AddedCurve& curve, uint32_t colour, bool fill)
{
    curve.setMargins(0, 0, 0, 0);
    curve.setStyle<styles::PanelBackgroundColor>(0);
    curve.setStyle<styles::MainBackgroundColor>(0);
    curve.setStyle<styles::ActiveColor>(colour);
    curve.setBlendMode(int32_t(BlendMode::Plus));
    curve.setFill(fill);
    curve.setFillToBottom(false);
    curve.setStrokeWidth(1.5f);
    curve.setRange(-12, 12, 20, 20000);
}

class AddedCurveLayers : public test::UIFixture<::testing::TestWithParam<float>>
{
protected:
    AddedCurveLayers() : UIFixture(300, 120) {}

    // Members are initialised in the order they are declared: the layer is placed into the panel,
    // so the panel must come first.
    std::shared_ptr<UIComponent> panel = place<UIComponent>(ui->root(), 0, 0, 300, 120);
    std::shared_ptr<AddedCurveLayer> layer = place<AddedCurveLayer>(panel, 10, 7, 260, 100);
    std::shared_ptr<AddedCurve> curves[2] = {std::make_shared<AddedCurve>(), std::make_shared<AddedCurve>()};

    void SetUp() override
    {
        panel->setBackgroundColor(0xFF24262Au);
        ui->setBackingScale(GetParam());
        setUpCurve(*curves[0], 0xFF3FA7E6u, true);
        setUpCurve(*curves[1], 0xFFE6A73Fu, false);
        curves[0]->setFilters({designBiquad(kPeak, 48000, 900, 1.2, 9)}, 0, 48000);
        curves[1]->setFilters({designBiquad(kLowShelf, 48000, 400, 0.7, 8)}, 0, 48000);
        for (const auto& curve : curves)
            layer->addCurve(curve);
        frame();
    }
    void keepPictures(bool keep)
    {
        // Both curves switch together, so a render goes wholly through pictures or wholly without
        // them.
        for (const auto& curve : curves) {
            curve->setKeepsPicture(keep);
            curve->setRepaintsOnlyCurve(keep);
        }
        frame();
    }
    std::shared_ptr<Surface> renderAfresh()
    {
        // Without the redraw a curve that keeps its picture would only have it put back, and the
        // render would not test painting.
        for (const auto& curve : curves)
            curve->redraw();
        return test::renderAll(*ui);
    }
};

INSTANTIATE_TEST_SUITE_P(Scales, AddedCurveLayers, ::testing::Values(1.0f, 2.0f));

TEST_P(AddedCurveLayers, SummedPicturesLookAsALayerOfTheCurves)
{
    // Taken before keepPictures, so this reference does not come from kept pictures.
    const auto throughLayer = renderAfresh();
    keepPictures(true);
    const auto painted = renderAfresh();
    // One paint for each curve: the counts are summed, and 2 is also the total that must still
    // stand after the next render.
    const int64_t paints = curves[0]->picturePaints() + curves[1]->picturePaints();
    EXPECT_EQ(paints, 2);
    // No redraw comes first here, so the pictures are reused and must give identical pixels, with
    // no tolerance.
    const auto putBack = test::renderAll(*ui);
    EXPECT_EQ(curves[0]->picturePaints() + curves[1]->picturePaints(), paints) << "nothing changed";
    EXPECT_EQ(test::differingPixels(*painted, *putBack), 0);
    const PixelDifference d = pixelDifference(*throughLayer, *painted);
    EXPECT_EQ(d.beyondTwoLevels, 0);
    // Rounding may set a few pixels apart by up to two levels: a surface of 300 by 120 allows
    // 36000 / 1000 = 36 of them.
    EXPECT_LE(d.any, throughLayer->width() * throughLayer->height() / 1000);
}

TEST_P(AddedCurveLayers, RepaintingTheDirtyStripsGivesAWholeRendersPixels)
{
    keepPictures(true);
    // This surface is carried through all the changes, each repaint going over the result of the
    // one before.
    auto shown = test::renderAll(*ui);
    Region dirty;
    auto token = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(token, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    struct Change
    {
        const char* what;
        size_t curve;
        std::vector<BiquadCoefficients> filters;
    };
    // The order matters: the last change gives curve 0 the filter that curve 1 got just before, so
    // both curves lie on one shape.
    const std::vector<Change> changes = {
        {"a cut under the other curve", 0, {designBiquad(kPeak, 48000, 400, 3, -9)}},
        {"flat", 1, {}},
        {"a boost high up", 1, {designBiquad(kPeak, 48000, 5000, 0.5, 12)}},
        {"both on one shape", 0, {designBiquad(kPeak, 48000, 5000, 0.5, 12)}},
    };
    for (const Change& change : changes) {
        // Emptied before the change, so that it gathers only what this change reports and nothing
        // from the previous pass.
        dirty = Region();
        curves[change.curve]->setFilters(change.filters, 0, 48000);
        frame(20);
        ASSERT_FALSE(dirty.isEmpty()) << change.what;
        // Pixels outside the dirty region keep their old values, so a strip reported too small
        // shows up as a difference from the whole render.
        ui->render(shown->canvas(), dirty);
        EXPECT_EQ(test::differingPixels(*shown, *renderAfresh()), 0) << change.what;
    }
}

// One opaque stroke: laid through the layer it looks as the same curve drawn over the panel on
// its own; painted by the curve as well it would be added twice along its soft edges.
TEST_P(AddedCurveLayers, ACurveInTheLayerIsLaidOnceAndAloneRendersItself)
{
    layer->setVisibility(UIComponent::Gone);
    // The same colour, filter and place as curves[1], so the two can be compared pixel by pixel.
    auto alone = place<AddedCurve>(panel, 10, 7, 260, 100);
    setUpCurve(*alone, 0xFFE6A73Fu, false);
    // setUpCurve has set the margins to 0, so the place is given again.
    alone->setMarginsLeftTop(10, 7);
    // Replaces the Plus of setUpCurve: the layer's result is laid over the panel, not added to it,
    // and the reference must do the same.
    alone->setBlendMode(int32_t(BlendMode::SrcOver));
    alone->setFilters({designBiquad(kLowShelf, 48000, 400, 0.7, 8)}, 0, 48000);
    frame();
    const auto reference = test::renderAll(*ui);
    // Called on the spot. It also leaves the lone curve hidden, which the comparisons below need,
    // as it would otherwise be drawn along with the layer.
    const auto empty = [&] {
        alone->setVisibility(UIComponent::Gone);
        frame();
        return test::renderAll(*ui);
    }();
    EXPECT_GT(test::differingPixels(*reference, *empty), 100) << "alone, the curve renders itself";

    // Leaves curves[1] as the only visible curve in the layer, the twin of the reference.
    curves[0]->setVisibility(UIComponent::Gone);
    layer->setVisibility(UIComponent::Visible);
    for (const bool keep : {false, true}) {
        keepPictures(keep);
        const PixelDifference d = pixelDifference(*reference, *renderAfresh());
        EXPECT_EQ(d.beyondTwoLevels, 0) << (keep ? "through the picture" : "through a layer");
    }
}

} // namespace
} // namespace corvid
