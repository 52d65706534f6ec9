// What the curve view repaints, with live spectra on both streams and both band sets shaped:
// a band change repaints the plot and rasterises only the changed set's two curves and the
// moved handle (the rest is put back from kept pictures); a hover repaints the handle and the
// crosshair labels only; a stopped host repaints nothing. Whatever a change repaints, laid
// over the previous frame, equals the whole view painted afresh, at scales 1, 1.5 and 2.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/plot/BodePlot.h"

#include <cmath>
#include <functional>
#include <vector>

namespace corvid::graphiceq {
namespace {

using corvid::test::PixelDifference;
using corvid::test::pixelDifference;

int64_t area(const Region& region)
{
    int64_t sum = 0;
    for (int i = 0; i < region.rectCount(); ++i) {
        const IRect r = region.rect(i);
        sum += int64_t(r.width()) * r.height();
    }
    return sum;
}

// Pixel rectangle of a window rectangle in UI units at a scale, rounded outwards.
IRect pixelsOf(const Rect& r, float scale)
{
    return {int32_t(std::floor(r.left * scale)), int32_t(std::floor(r.top * scale)),
            int32_t(std::ceil(r.right * scale)), int32_t(std::ceil(r.bottom * scale))};
}

// How often each kind of kept picture was painted anew.
struct PicturePaints
{
    int64_t curvesA = 0, curvesB = 0, spectra = 0, handles = 0;
};

class RepaintTest : public test::ViewFixture, public ::testing::WithParamInterface<float>
{
protected:
    void SetUp() override
    {
        ui->setBackingScale(GetParam());
        model->mix.setRawValue(0.5f, ParameterSource::user); // the mix curves show too
        model->reference.mode.setRawValue(1, ParameterSource::user); // live reference spectra
        for (int b = 0; b < 31; ++b) {
            band(0, b).gain.setRawValue(float(b % 7) - 3, ParameterSource::user);
            band(1, b).gain.setRawValue(float(b % 5) - 2, ParameterSource::user);
        }
        view->getGainAxis()->resetToDefault();
        publish(8192);
        frame();
        ui->onDirtyRegion.connect(token, [this](const Region& r) {
            dirty.op(r, Region::Op::Union);
            ++repaints;
        });
        shown = corvid::test::renderAll(*ui);
        dirty = Region();
        repaints = 0;
    }
    void publish(int frames)
    {
        std::vector<StereoFrame> data(static_cast<size_t>(frames));
        for (auto& f : data) {
            phase += 1;
            f = {std::sin(0.05f * phase) + 0.1f * std::sin(1.3f * phase), 0.5f * std::sin(0.21f * phase)};
        }
        model->spectrumStream->write(data.data(), frames);
        model->sidechainStream->write(data.data(), frames);
    }
    // Lays what the frames left dirty over the frame shown so far.
    void repaintDirty()
    {
        ui->render(shown->canvas(), dirty);
        dirty = Region();
    }
    // The whole view with every component redrawn, into a new surface.
    std::shared_ptr<Surface> paintedAfresh()
    {
        std::function<void(UIComponent&)> redrawAll = [&](UIComponent& c) {
            c.redraw();
            for (const auto& child : c.children())
                redrawAll(*child);
        };
        redrawAll(*ui->root());
        auto surface = corvid::test::renderAll(*ui);
        dirty = Region();
        return surface;
    }
    PicturePaints picturePaints() const
    {
        PicturePaints p;
        p.curvesA = view->fullCurve(0)->picturePaints() + view->mixCurve(0)->picturePaints();
        p.curvesB = view->fullCurve(1)->picturePaints() + view->mixCurve(1)->picturePaints();
        for (int row = 0; row < 2; ++row)
            p.spectra += view->liveSpectrum(row)->picturePaints() + view->referenceSpectrum(row)->picturePaints();
        for (int row = 0; row < 2; ++row)
            for (int b = 0; b < 31; ++b)
                p.handles += view->getHandle({row, b})->picturePaints();
        return p;
    }
    Rect plotRect() const { return view->getPlotArea()->boundsInWindow(); }
    // The window point over the middle of a handle.
    Point handleCentre(GraphicEqView::HandleKey key) const
    {
        const Rect r = view->getHandle(key)->boundsInWindow();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void pointTo(Point p)
    {
        ui->mouseMoveTo(p.x * GetParam(), p.y * GetParam());
        frame();
    }

    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::shared_ptr<Surface> shown;
    Region dirty;
    int repaints = 0;
    float phase = 0;
};

INSTANTIATE_TEST_SUITE_P(Scales, RepaintTest, ::testing::Values(1.0f, 1.5f, 2.0f));

TEST_P(RepaintTest, ABandChangeRasterisesOnlyItsSetsCurvesAndItsHandle)
{
    const float scale = GetParam();
    const PicturePaints before = picturePaints();
    band(0, 12).gain.setRawValue(5.0f, ParameterSource::user);
    frame();
    const IRect bounds = dirty.bounds();
    repaintDirty();
    const PicturePaints after = picturePaints();
    EXPECT_EQ(after.curvesA - before.curvesA, 2);
    EXPECT_EQ(after.curvesB - before.curvesB, 0) << "set B did not change";
    EXPECT_EQ(after.spectra - before.spectra, 0) << "no stream data came";
    EXPECT_EQ(after.handles - before.handles, 1) << "only the moved handle";
    // The plot repaints, nothing around it (labels, axes).
    const IRect plot = pixelsOf(plotRect(), scale);
    EXPECT_TRUE(Region(plot).contains(bounds)) << bounds.left << "," << bounds.top << "," << bounds.right << ","
                                               << bounds.bottom << " outside " << plot.left << "," << plot.top
                                               << "," << plot.right << "," << plot.bottom;
    EXPECT_EQ(corvid::test::differingPixels(*shown, *paintedAfresh()), 0);
}

TEST_P(RepaintTest, AHoverRepaintsTheHandleAndTheCrosshairLabelsOnly)
{
    const float scale = GetParam();
    const Point over = handleCentre({0, 12});
    pointTo({over.x, over.y + 40}); // the crosshair shows, away from every handle
    repaintDirty();
    const PicturePaints before = picturePaints();
    pointTo(over);
    ASSERT_TRUE(view->getHandle({0, 12})->dragHandler().hovered);
    const Region hoverDirty = dirty;
    repaintDirty();
    const PicturePaints after = picturePaints();
    EXPECT_EQ(after.curvesA - before.curvesA, 0);
    EXPECT_EQ(after.curvesB - before.curvesB, 0);
    EXPECT_EQ(after.spectra - before.spectra, 0);
    EXPECT_EQ(after.handles - before.handles, 1) << "the hovered handle turns white";
    // Inside the plot only the handle's own square (one pixel of rounding around it).
    const Rect h = view->getHandle({0, 12})->boundsInWindow();
    Region inPlot = hoverDirty;
    inPlot.op(pixelsOf(plotRect(), scale), Region::Op::Intersect);
    EXPECT_LE(area(inPlot), int64_t(std::ceil(h.width() * scale) + 2) * int64_t(std::ceil(h.height() * scale) + 2));
    const IRect square = pixelsOf(h, scale);
    const IRect around{square.left - 1, square.top - 1, square.right + 1, square.bottom + 1};
    EXPECT_TRUE(Region(around).contains(inPlot.isEmpty() ? IRect{} : inPlot.bounds()));
    EXPECT_EQ(corvid::test::differingPixels(*shown, *paintedAfresh()), 0);

    // And back off it.
    pointTo({over.x, over.y + 40});
    repaintDirty();
    EXPECT_EQ(corvid::test::differingPixels(*shown, *paintedAfresh()), 0);
}

TEST_P(RepaintTest, AStoppedHostRepaintsNothing)
{
    const PicturePaints before = picturePaints();
    for (int i = 0; i < 30; ++i)
        frame(17);
    EXPECT_EQ(repaints, 0);
    const PicturePaints after = picturePaints();
    EXPECT_EQ(after.spectra, before.spectra);
    EXPECT_EQ(after.curvesA + after.curvesB, before.curvesA + before.curvesB);
    // New data repaints the spectra, and only those are rasterised again.
    publish(2048);
    frame(17);
    EXPECT_GT(repaints, 0);
    repaintDirty();
    const PicturePaints fed = picturePaints();
    EXPECT_EQ(fed.spectra - after.spectra, 4);
    EXPECT_EQ(fed.curvesA + fed.curvesB, after.curvesA + after.curvesB);
    EXPECT_EQ(fed.handles, after.handles);
}

// Changes whose repaint, laid over the frame before, must give the view painted afresh.
TEST_P(RepaintTest, EachRepaintLeavesTheViewAsPaintedAfresh)
{
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"band in set B", [&] { band(1, 3).gain.setRawValue(-6.0f, ParameterSource::user); }},
        {"selection", [&] { view->select({1, 20}); }},
        {"highlight", [&] { view->highlight({0, 4}); }},
        {"EQ mode recolours", [&] { model->eqMode.setRawValue(1, ParameterSource::user); }},
        {"edit mode", [&] { view->setEditMode(GraphicEqView::setA); }},
        {"mix", [&] { model->mix.setRawValue(1.0f, ParameterSource::user); }},
        {"reference tool", [&] { view->setReferenceToolActive(true); }},
        {"spectrum data", [&] { publish(1024); }},
        {"gain range", [&] { view->getGainAxis()->setVisibleRange(-20, 15); }},
    };
    for (const auto& change : changes) {
        change.apply();
        frame();
        repaintDirty();
        EXPECT_EQ(corvid::test::differingPixels(*shown, *paintedAfresh()), 0) << change.what;
    }
}

// But for a level or two in a channel at a few pixels, which the back end rounds apart at another
// device offset.
TEST_P(RepaintTest, KeptPicturesLookAsPaintingDirectly)
{
    const auto kept = paintedAfresh();
    for (int row = 0; row < 2; ++row) {
        view->fullCurve(row)->setKeepsPicture(false);
        view->mixCurve(row)->setKeepsPicture(false);
        view->liveSpectrum(row)->setKeepsPicture(false);
        view->referenceSpectrum(row)->setKeepsPicture(false);
    }
    const PixelDifference d = pixelDifference(*kept, *paintedAfresh());
    EXPECT_EQ(d.beyondTwoLevels, 0);
    EXPECT_LE(d.any, kept->width() * kept->height() / 1000);
}

} // namespace
} // namespace corvid::graphiceq
