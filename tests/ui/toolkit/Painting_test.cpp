// Dirty regions in device pixels, culling, the layer cache, and off-screen pixels of the
// painted tree at backing scales 1 and 2.
#include "ToolkitTestSupport.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Matrix.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/KeptBackdrop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace corvid {
namespace {

using test::ManualClock;
using test::makeUI;
using test::place;
using test::Probe;

// The test parameter is the backing scale. `frame` stands in for the window: it validates,
// collects the region reported through `onDirtyRegion` and paints just that region into `target`.
// The surface is kept from frame to frame, so a region that was reported too small leaves old
// pixels behind, where `at` or a comparison with a whole repaint finds them.
class Painting : public ::testing::TestWithParam<float>
{
protected:
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock);
    std::shared_ptr<UIRoot> root = ui->root();
    Region lastDirty;
    int dirtyEmits = 0;

    // Sets the scale before connecting and runs one frame, so that the dirt of a new UI is painted
    // and gone before a test starts to count or compare.
    void SetUp() override
    {
        ui->setBackingScale(GetParam());
        ui->onDirtyRegion.connect([this](const Region& r) {
            lastDirty = r;
            ++dirtyEmits;
        });
        frame();
    }
    float scale() const { return GetParam(); }
    // One frame: validate, then paint what it reported, as the window does.
    Region frame(uint32_t ms = 20)
    {
        // The handler runs only when something is reported. Without this reset an idle frame would
        // return, and paint, the region of an earlier one.
        lastDirty.setEmpty();
        clock.now += ms;
        ui->validate();
        if (!lastDirty.isEmpty())
            paintRegion(lastDirty);
        return lastDirty;
    }
    void paintRegion(const Region& region)
    {
        const ISize size = ui->pixelSizeRounded();
        // A size or scale change replaces the surface, and with it the pixels of earlier frames
        // are lost. Otherwise the same surface is painted on, which the tests of partial repaints
        // rely on.
        if (!target || target->width() != size.width || target->height() != size.height)
            target = Surface::make(size.width, size.height);
        ui->render(target->canvas(), region);
    }
    // The opaque colour of a pixel at a point in UI units (the centre of that unit).
    uint32_t at(float x, float y) const
    {
        // Adding half a unit before scaling keeps the sample off the edges of the unit: x = 10
        // reads pixel 10 at scale 1 and pixel 21 at scale 2, where the unit covers pixels 20 and
        // 21.
        return target->pixel(int32_t((x + 0.5f) * scale()), int32_t((y + 0.5f) * scale()));
    }
    // Turns edges in UI units into device pixels by cutting off fractions, so it is exact only for
    // edges that fall on whole pixels; it does not round outwards as the dirty region does.
    IRect pixels(float l, float t, float r, float b) const
    {
        const float s = scale();
        return {int32_t(l * s), int32_t(t * s), int32_t(r * s), int32_t(b * s)};
    }

    // Null until the first `paintRegion`.
    std::shared_ptr<Surface> target;
};

// The outset is the shadow plus the render margin, 3 + 2 = 5 units on each side, which turns
// 100..110 by 50..60 into 95..115 by 45..65. The dirty region is read before `frame`, as painting
// a frame uses it up.
TEST_P(Painting, RepaintRectanglesGrowByTheOutsetAndBecomeWholePixels)
{
    auto c = place(root, 100, 50, 10, 10);
    c->setShadowSize(3);
    c->setRenderMargin(2);
    EXPECT_EQ(c->renderOutset(), 5);
    frame();
    c->repaint(false);
    EXPECT_EQ(ui->dirtyRegion(), Region(pixels(95, 45, 115, 65)));

    c->setShadowSize(0.2f);
    c->setRenderMargin(0);
    EXPECT_EQ(c->renderOutset(), 1) << "rounded up";
    // Paints away the dirt left by the two setters, so that the cases below start from an empty
    // region.
    frame();

    struct Case
    {
        // Left, top, right and bottom. Left and top round down and right and bottom round up: at
        // scale 2 the edges 0.5 and 10.2 become 1 and 20.4, giving 1 and 21; at scale 1 they give
        // 0 and 11.
        Rect units;
        float scale;
        IRect expected;
    } cases[] = {
        {{0.5f, 0.5f, 10.2f, 10.2f}, 2, {1, 1, 21, 21}},
        {{0.5f, 0.5f, 10.2f, 10.2f}, 1, {0, 0, 11, 11}},
    };
    for (const Case& k : cases) {
        // Each case holds for one scale only, so each run of the test uses one of the two.
        if (k.scale != scale())
            continue;
        ui->invalidateRect(k.units);
        EXPECT_EQ(ui->dirtyRegion(), Region(k.expected));
        frame();
    }
}

// Paint counts show what was skipped, which pixels alone could not: painting the left component
// again would give the same picture.
TEST_P(Painting, OnlyTheDirtyRegionIsPaintedAndTheRestIsSkipped)
{
    auto left = place(root, 0, 0, 40, 40);
    auto right = place(root, 100, 0, 40, 40);
    auto hiddenParent = place(root, 0, 50, 40, 40);
    auto underHidden = place(hiddenParent, 0, 0, 10, 10);
    hiddenParent->setVisibility(UIComponent::Hidden);
    frame();
    const int leftBefore = left->paints, rightBefore = right->paints;
    EXPECT_EQ(underHidden->paints, 0) << "a hidden parent hides its visible children";

    right->redraw();
    const Region dirty = frame();
    EXPECT_EQ(dirty, Region(pixels(100, 0, 140, 40)));
    EXPECT_EQ(right->paints, rightBefore + 1);
    EXPECT_EQ(left->paints, leftBefore) << "outside the dirty region: not painted";

    frame();
    EXPECT_EQ(right->paints, rightBefore + 1) << "nothing changed: nothing painted";
}

// Counts the signals and not the painted area, so even a signal carrying an empty region would
// fail. The frames before the count let the new components be laid out and painted.
TEST_P(Painting, AnIdleTreeReportsNothingToRepaint)
{
    for (int i = 0; i < 10; ++i)
        place(root, float(i) * 15, 0, 10, 10);
    frame();
    frame();
    const int before = dirtyEmits;
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(dirtyEmits, before);
}

TEST_P(Painting, ChildrenPaintInOrderOverTheirParents)
{
    root->setBackgroundColor(0xFF000000u);
    auto back = place(root, 10, 10, 60, 40);
    back->setBackgroundColor(0xFFFF0000u);
    auto front = place(root, 40, 20, 60, 40);
    front->setBackgroundColor(0xFF00FF00u);
    auto inner = place(back, 5, 5, 10, 10);
    inner->setBackgroundColor(0xFF0000FFu);
    auto bordered = place(root, 120, 10, 40, 40);
    bordered->setBorderColor(0xFFFFFFFFu);
    bordered->setBorderWidth(1);
    bordered->setShadowSize(4);
    frame();
    // The points are chosen where parts overlap: (50, 30) lies in both `back` (10..70) and `front`
    // (40..100), and the later sibling wins; (17, 17) lies in `inner`, which covers 15..25 over
    // its parent. At x = 162 the point is 2 units past the right edge of `bordered`, within its
    // shadow of 4.
    struct Case
    {
        float x, y;
        uint32_t colour;
    } cases[] = {
        {2, 2, 0xFF000000u},   {20, 30, 0xFFFF0000u},  {50, 30, 0xFF00FF00u}, {17, 17, 0xFF0000FFu},
        {120, 30, 0xFFFFFFFFu}, {140, 30, 0xFF000000u}, // inside the border: the root shows through
        {162, 30, 0xFF000000u + 0x00000000u},           // the shadow over black stays black
    };
    for (const Case& c : cases)
        EXPECT_EQ(at(c.x, c.y), c.colour) << c.x << "," << c.y;
    // A shadow over white shows as a darker grey.
    root->setBackgroundColor(0xFFFFFFFFu);
    frame();
    // The same point as the last case above, now over white. The bounds are loose: the lowest
    // colour byte must be below 255 so that a shadow is there, and above 208 so that it is still
    // faint this far out.
    const uint32_t shaded = at(162, 30);
    EXPECT_LT(shaded & 0xFF, 0xFFu);
    EXPECT_GT(shaded & 0xFF, 0xD0u);
}

TEST_P(Painting, ClippingLayersAndTransparencyApply)
{
    root->setBackgroundColor(0xFF000000u);
    auto clipper = place(root, 10, 10, 30, 30);
    clipper->setClipChildren(true);
    // Covers 30..70 across in the window while the clipper ends at 40, so x = 35 must be white and
    // x = 45 must show the root.
    auto overflowing = place(clipper, 20, 0, 40, 10);
    overflowing->setBackgroundColor(0xFFFFFFFFu);
    auto faded = place(root, 100, 10, 20, 20);
    faded->setBackgroundColor(0xFFFFFFFFu);
    Paint half;
    // 128 of 255 lets white over black come out near 128; the check leaves 2 levels for rounding.
    half.setAlpha(128);
    faded->setLayerPaint(half);
    auto invisibleColour = place(root, 150, 10, 20, 20);
    invisibleColour->setBackgroundColor(0x00FFFFFFu);
    frame();
    EXPECT_EQ(at(35, 12), 0xFFFFFFFFu);
    EXPECT_EQ(at(45, 12), 0xFF000000u) << "clipped to the parent";
    const uint32_t mixed = at(110, 20) & 0xFF;
    EXPECT_NEAR(int(mixed), 128, 2) << "drawn through the half-transparent layer";
    EXPECT_EQ(at(160, 20), 0xFF000000u) << "alpha 0 draws nothing whatever the colour bits";
}

// A subtree laid over the rest at opacity 0 (a faded-out container) changes no pixel, so
// it is not painted at all; at any other opacity, or blended other than over what is
// below, it is.
TEST_P(Painting, ASubtreeAtOpacityZeroIsNotPainted)
{
    root->setBackgroundColor(0xFF000000u);
    auto faded = place(root, 10, 10, 40, 40);
    auto inner = place(faded, 5, 5, 20, 20);
    inner->setBackgroundColor(0xFFFFFFFFu);
    struct Case
    {
        const char* name;
        uint8_t alpha;
        BlendMode blend;
        bool painted;
    };
    // The last case shows why opacity alone does not decide: `Src` replaces what is below even
    // with a fully transparent layer, so skipping it would leave pixels that should have been
    // replaced.
    const Case cases[] = {
        {"opacity 0", 0, BlendMode::SrcOver, false},
        {"opacity 1/255", 1, BlendMode::SrcOver, true},
        {"opacity 0, replacing what is below", 0, BlendMode::Src, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paint layer;
        layer.setAlpha(c.alpha);
        layer.setBlendMode(c.blend);
        faded->setLayerPaint(layer);
        const int before = inner->paints;
        const ISize size = ui->pixelSizeRounded();
        // Paints the whole surface directly instead of going through `frame`, so the count depends
        // on the layer paint alone and not on what its change made dirty.
        paintRegion(Region(IRect::makeWH(size.width, size.height)));
        EXPECT_EQ(inner->paints > before, c.painted);
        if (!c.painted)
            EXPECT_EQ(at(20, 20), 0xFF000000u);
    }
}

// Paints the same tree twice, first directly and then through caches, and compares the two
// pictures. Fractional positions, rounded corners, borders, shadows and an antialiased line are
// used because they would differ if a cache were drawn at another offset within a pixel than the
// one it was made for.
TEST_P(Painting, TheCacheDrawsTheSamePixelsAsDirectPainting)
{
    root->setBackgroundColor(0xFF202020u);
    std::vector<std::shared_ptr<Probe>> items;
    for (int i = 0; i < 6; ++i) {
        auto c = place(root, 7.25f + float(i) * 30.3f, 11.5f + float(i % 2) * 20.2f, 25, 17); // between pixels
        // Raises red and green by 16 per item without carrying into the alpha: item 5 gets
        // 0xFF80B0A0.
        c->setBackgroundColor(0xFF3060A0u + uint32_t(i) * 0x00101000u);
        c->setCornerRadius(4);
        c->setBorderColor(0xFFE0E0E0u);
        c->setShadowSize(2);
        c->onPaintHook = [](Probe& p, Canvas& canvas) {
            Paint line(0xFFFFCC00u);
            line.setAntiAlias(true);
            line.setStrokeWidth(1.5f);
            canvas.drawLine(2, 2, p.size().width - 2, p.size().height - 2, line);
        };
        items.push_back(c);
    }
    frame();
    ASSERT_TRUE(target);
    // Taken before caching is turned on, since the second frame paints over the same surface.
    const std::shared_ptr<const Image> direct = target->makeImageSnapshot();

    for (auto& c : items)
        c->setCacheRendering(true);
    // Makes all of the surface dirty so that each item is painted again, this time through its
    // cache.
    ui->invalidatePixelRect(IRect::makeWH(target->width(), target->height()));
    frame();
    const std::shared_ptr<const Image> cached = target->makeImageSnapshot();
    // The largest difference found in any one of the four colour bytes of any pixel. A difference
    // of 2 out of 255 is let through, as blending in two steps may round differently.
    int worst = 0;
    for (int32_t y = 0; y < direct->height(); ++y)
        for (int32_t x = 0; x < direct->width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((direct->pixel(x, y) >> shift) & 0xFF)
                                                 - int((cached->pixel(x, y) >> shift) & 0xFF)));
    EXPECT_LE(worst, 2) << "the cache is aligned to device pixels";
}

TEST_P(Painting, TheCacheIsReusedUntilSomethingChanges)
{
    auto c = place(root, 20, 20, 10, 10);
    c->setShadowSize(3);
    c->setRenderMargin(2);
    c->setBackgroundColor(0xFF808080u);
    c->setCacheRendering(true);
    frame();
    ASSERT_NE(c->cacheSurface(), nullptr);
    // Size and outset are rounded up separately, with one pixel more for a position between
    // pixels. The outset is 3 + 2 = 5 units, so scale 1 gives 10 + 2 * 5 + 1 = 21.
    const int32_t expectedSide = int32_t(std::ceil(10 * scale())) + 2 * int32_t(std::ceil(5 * scale())) + 1;
    EXPECT_EQ(c->cacheSurface()->width(), expectedSide) << "41 at scale 2";
    EXPECT_EQ(c->paints, 1);

    // Asks for the area to be painted without telling the component that it changed. The rectangle
    // is in device pixels and covers the component at both scales.
    ui->invalidatePixelRect(IRect::makeWH(400, 400)); // painted again, unchanged
    frame();
    EXPECT_EQ(c->paints, 1) << "a blit of the cache, no repaint";

    // The changes build on each other, so the order of the cases matters. A kept picture is good
    // as long as the fraction of a pixel in the position and the rounded-up pixel size stay the
    // same. At scale 2, 20.5 units is pixel 41 and keeps it, while 20.75 is 41.5 and does not;
    // widths of 10.2 and 10.4 are 20.4 and 20.8 pixels, both 21. The backing scale comes last
    // because `scale()` goes on returning the test parameter after the UI has been switched.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool redrawn;
    } cases[] = {
        {"redraw", [&] { c->redraw(); }, true},
        {"background", [&] { c->setBackgroundColor(0xFF404040u); }, true},
        {"a whole pixel of movement", [&] { c->setMarginsLeftTop(20 + 1 / scale(), 20); }, false},
        {"half a pixel of movement", [&] { c->setMarginsLeftTop(20 + 1.5f / scale(), 20); }, true},
        {"back to whole pixels", [&] { c->setMarginsLeftTop(20, 20); }, true},
        {"to 10.2 units: one pixel more", [&] { c->setFixedWidth(10.2f); }, true},
        {"10.2 to 10.4 units: the same pixel count", [&] { c->setFixedWidth(10.4f); }, false},
        {"to another pixel count", [&] { c->setFixedWidth(12); }, true},
        {"backing scale", [&] { ui->setBackingScale(scale() == 1 ? 2 : 1); }, true},
    };
    for (const Case& k : cases) {
        const int before = c->paints;
        k.change();
        // Needed in each case: without it a component that stayed clean might not be visited at
        // all, and an unchanged count would say nothing about its cache.
        ui->invalidatePixelRect(IRect::makeWH(400, 400));
        frame();
        // The difference must be exactly one, so a change that drew the picture twice in a frame
        // would fail too.
        EXPECT_EQ(c->paints - before, k.redrawn ? 1 : 0) << k.what;
        EXPECT_FALSE(c->isCacheDirty()) << k.what;
    }
}

// A component without an area still needs a surface, because its hook may draw into the margin.
// The side follows the usual sum with a size of 0: a margin of 2 gives 2 * 2 + 1 = 5 at scale 1
// and 2 * 4 + 1 = 9 at scale 2, and no margin leaves the one extra pixel.
TEST_P(Painting, EmptyCachedComponentsStillGetAPixelSurface)
{
    struct Case
    {
        int32_t margin;
        int32_t side;
    } cases[] = {{0, 1}, {2, int32_t(2 * std::ceil(2 * GetParam()) + 1)}};
    for (const Case& k : cases) {
        // Belongs to no UI and is never laid out; `render` is called directly and gets the scale
        // as an argument.
        Probe c;
        c.setRenderMargin(k.margin);
        c.setCacheRendering(true);
        auto surface = Surface::make(64, 64);
        surface->canvas().translate(10, 10);
        c.render(surface->canvas(), scale());
        ASSERT_NE(c.cacheSurface(), nullptr);
        EXPECT_EQ(c.cacheSurface()->width(), k.side);
        EXPECT_EQ(c.cacheSurface()->height(), k.side);
        EXPECT_EQ(c.paints, 1) << "still drawn";
    }
}

// The bounds join the component with its shadow (-2 to 12) and its child at 200..205. The child
// counts although it is hidden. The component's own transform is included but its position in the
// parent is not, so doubling the width turns -2 and 205 into -4 and 410.
TEST_P(Painting, VisualBoundsCoverTheWholeSubtree)
{
    auto c = place(root, 20, 20, 10, 10);
    c->setShadowSize(2);
    auto farAway = place(c, 200, 0, 5, 5);
    farAway->setVisibility(UIComponent::Hidden);
    frame();
    EXPECT_EQ(c->visualBounds(), (Rect{-2, -2, 205, 12}));
    c->setTransform(Matrix::makeScale(2, 1));
    EXPECT_EQ(c->visualBounds(), (Rect{-4, -2, 410, 12}));
}

TEST_P(Painting, RepaintsAreCutToWhatClippingAncestorsShow)
{
    // A 100 x 100 view that clips a tall column of rows, as a scroller does.
    auto view = place(root, 10, 10, 100, 100);
    view->setClipChildren(true);
    auto column = place(view, 0, -30, 100, 1000);
    auto partly = place(column, 0, 120, 100, 20); // 90..110 in the view: half shown
    auto below = place(column, 0, 400, 100, 20);
    auto turned = place(column, 0, 600, 100, 20);
    // Puts a transform between the row and the view, so the cut must also hold for a mapped
    // rectangle. Scaled or not, the row starts 570 units down the view and stays out of sight.
    turned->setTransform(Matrix::makeScale(1, 0.5f));
    frame();
    for (const auto& hidden : {below, turned}) {
        hidden->redraw();
        EXPECT_TRUE(ui->dirtyRegion().isEmpty()) << "a row out of the view makes nothing dirty";
    }
    partly->redraw();
    // The row starts at 10 - 30 + 120 = 100 in the window and would end at 120; the view's lower
    // edge cuts it at 110.
    EXPECT_EQ(ui->dirtyRegion(), Region(pixels(10, 100, 110, 110)));
    frame();
    // A row moved into the view repaints where it arrives.
    below->setMarginsLeftTop(0, 40);
    // The row now covers 10 - 30 + 40 = 20 to 40 in the window. The place it left was out of view
    // and must add nothing to the bounds.
    EXPECT_EQ(frame().bounds(), pixels(10, 20, 110, 40));
}

// In each case the child ends up at 10 + 5 + 5 = 20 in the window. The region is read straight
// after `redraw`, before a frame can use it up, and the dirt from hiding a level is painted first
// so that it cannot be taken for the child's.
TEST_P(Painting, RedrawsUnderAHiddenAncestorMakeNothingDirty)
{
    struct Case
    {
        const char* name;
        int hiddenLevel; // 0 the component, 1 its parent, 2 its grandparent; -1 none
        UIComponent::Visibility visibility;
        bool dirty;
    };
    const Case cases[] = {
        {"all shown", -1, UIComponent::Visible, true},
        {"itself hidden", 0, UIComponent::Hidden, false},
        {"parent hidden", 1, UIComponent::Hidden, false},
        {"grandparent gone", 2, UIComponent::Gone, false},
    };
    for (const Case& c : cases) {
        auto grandparent = place(root, 10, 10, 60, 60);
        auto parent = place(grandparent, 5, 5, 40, 40);
        auto child = place(parent, 5, 5, 10, 10);
        frame();
        // The index is the number of steps up from the child, matching `hiddenLevel`.
        const std::shared_ptr<Probe> levels[] = {child, parent, grandparent};
        if (c.hiddenLevel >= 0) {
            levels[c.hiddenLevel]->setVisibility(c.visibility);
            frame();
        }
        child->redraw();
        if (c.dirty)
            EXPECT_EQ(ui->dirtyRegion(), Region(pixels(20, 20, 30, 30))) << c.name;
        else
            EXPECT_TRUE(ui->dirtyRegion().isEmpty()) << c.name;
        // Hiding repaints where the component was, whatever its ancestors show.
        frame();
        // Skipped when the child is the hidden one, since hiding it again would change nothing and
        // leave no dirt to check.
        if (c.hiddenLevel != 0) {
            child->setVisibility(UIComponent::Hidden);
            EXPECT_EQ(ui->dirtyRegion(), Region(pixels(20, 20, 30, 30))) << c.name;
        }
        // Takes the whole branch out and paints the dirt away, so that the next case finds neither
        // old components nor an old region.
        root->removeChild(grandparent);
        frame();
    }
}

// Each change is made below `top`, never on it, and must still reach its bounds. The bounds are
// read once before the change, so a value kept from that reading and not renewed would show up as
// the old 50 by 50.
TEST_P(Painting, VisualBoundsFollowEveryChangeBelow)
{
    using Part = std::shared_ptr<Probe>;
    struct Case
    {
        const char* name;
        std::function<void(const Part& child, const Part& grandchild)> change;
        Rect expected;
    };
    // In the coordinates of `top` the grandchild starts at 15..20 by 10..15. Moved to 70 it ends
    // at 5 + 70 + 5 = 80. A shadow or margin of 40 gives 15 - 40 = -25 and 10 - 40 = -30 up to 60
    // and 55. Scaling the child by 6 puts the grandchild's right edge at 5 + 6 * 15 = 95. The
    // added child ends at 15 + 110 = 125 and 10 + 110 = 120.
    const Case cases[] = {
        {"grandchild moved", [](const Part&, const Part& g) { g->setMarginsLeftTop(70, 0); }, {0, 0, 80, 50}},
        {"grandchild grown", [](const Part&, const Part& g) { g->setFixedSize(60, 5); }, {0, 0, 75, 50}},
        {"grandchild shadow", [](const Part&, const Part& g) { g->setShadowSize(40); }, {-25, -30, 60, 55}},
        {"grandchild margin", [](const Part&, const Part& g) { g->setRenderMargin(40); }, {-25, -30, 60, 55}},
        {"child turned", [](const Part& c, const Part&) { c->setTransform(Matrix::makeScale(6, 1)); }, {0, 0, 95, 50}},
        {"great-grandchild added", [](const Part&, const Part& g) { place(g, 100, 100, 10, 10); }, {0, 0, 125, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto top = place(root, 0, 0, 50, 50);
        auto child = place(top, 5, 5, 10, 10);
        auto grandchild = place(child, 10, 5, 5, 5);
        frame();
        ASSERT_EQ(top->visualBounds(), (Rect{0, 0, 50, 50})) << "asked once before the change";
        c.change(child, grandchild);
        frame();
        EXPECT_EQ(top->visualBounds(), c.expected);
        // Removes the branch so that the next case starts from untouched bounds of its own.
        root->removeChild(top);
    }
}

// An empty region means nothing to paint and not everything: the colour set before must survive,
// and a save count of 1 shows that no saved state was left open on the caller's canvas.
TEST_P(Painting, AnEmptyRegionLeavesTheCanvasAlone)
{
    auto surface = Surface::make(8, 8);
    surface->canvas().clear(0xFF123456u);
    ui->render(surface->canvas(), Region());
    EXPECT_EQ(surface->pixel(3, 3), 0xFF123456u);
    EXPECT_EQ(surface->canvas().getSaveCount(), 1);
}

TEST_P(Painting, PaintingOutsideTheRenderMarginIsClipped)
{
    root->setBackgroundColor(0xFF000000u);
    auto c = place(root, 50, 50, 20, 20);
    // Draws from 40 to 90 in the window, 10 units past the component on the left and 20 on the
    // right. Without a margin the paint is cut at 50; with a margin of 6 it is cut at 44, so x =
    // 45 turns white and x = 42 stays black.
    c->onPaintHook = [](Probe&, Canvas& canvas) { canvas.drawRect({-10, -10, 40, 40}, Paint(0xFFFFFFFFu)); };
    frame();
    EXPECT_EQ(at(45, 60), 0xFF000000u);
    // No `redraw` follows: changing the margin must make the component dirty by itself, or the
    // next frame would leave the old pixels.
    c->setRenderMargin(6);
    frame();
    EXPECT_EQ(at(45, 60), 0xFFFFFFFFu) << "inside the margin now";
    EXPECT_EQ(at(42, 60), 0xFF000000u);
}

// A plot-like stack inside a clipping area: something under a layer that keeps its backdrop,
// the layer's own moving line, a control painted above it and one outside the area.
struct BackdropScene
{
    // `under`, `owner` and `above` are siblings in `area` and paint in that order; `outside` and
    // `overlay` are children of the root and paint after the whole area.
    std::shared_ptr<Probe> area, under, owner, above, outside, overlay;
    // Read by the owner's hook at paint time. Changing it makes nothing dirty, so a test must call
    // `owner->redraw()` as well.
    float lineY = 20;

    explicit BackdropScene(const std::shared_ptr<UIComponent>& root)
    {
        root->setBackgroundColor(0xFF000000u);
        area = place(root, 10, 10, 120, 80);
        area->setClipChildren(true);
        area->setBackgroundColor(0xFF203040u);
        under = place(area, 0, 0, 120, 80);
        under->onPaintHook = [](Probe&, Canvas& canvas) {
            Paint disc(0x9060C0A0u);
            disc.setAntiAlias(true);
            canvas.drawCircle(47.3f, 33.6f, 21.7f, disc);
        };
        owner = place(area, 0, 0, 120, 80);
        owner->setLayerPaint(Paint());
        setKeepsBackdrop(*owner, true);
        // Holds a pointer to this scene, so the scene must stay where it is and outlive any
        // painting of the owner.
        owner->onPaintHook = [this](Probe&, Canvas& canvas) {
            // The line is translucent and antialiased, as are the covers above it in part:
            // painting one twice, or over a stale copy, changes the pixels and is caught by the
            // comparison.
            Paint line(0xC0F0E020u);
            line.setAntiAlias(true);
            line.setStyle(Paint::Style::Stroke);
            line.setStrokeWidth(1.5f);
            line.setBlendMode(BlendMode::Plus);
            canvas.drawLine(-3.2f, lineY, 123.4f, 80.0f - lineY * 0.7f, line);
        };
        above = place(area, 60, 30, 12, 12);
        above->setBackgroundColor(0xA0FFFFFFu);
        outside = place(root, 150, 10, 20, 20);
        outside->setBackgroundColor(0xFF808080u);
        // Painted after the area, over part of it (a value bubble of a control below).
        overlay = place(root, 100, 70, 40, 30);
        // Covers 100..140 by 70..100 in the window, while the area ends at 130 and 90, so the two
        // share a corner without being parent and child.
        overlay->setBackgroundColor(0xC0304080u);
    }
};

// While nothing under a layer that keeps its backdrop changes, a repaint within the layer puts
// the copy back and paints only the layer and what lies above it; whatever changes, the
// pixels are those of a whole repaint.
TEST_P(Painting, AKeptBackdropComesBackOnlyWhileNothingUnderItChanged)
{
    struct Case
    {
        const char* what;
        std::function<void(BackdropScene&)> change;
        // Mostly opposites: either the copy is put back and `under` is left alone, or `under` is
        // painted and no copy is used.
        bool underPainted;
        bool restored;
    } cases[] = {
        {"the layer's line moves",
         [](BackdropScene& s) {
             s.lineY = 31.5f;
             s.owner->redraw();
         },
         false, true},
        {"a control above it redraws", [](BackdropScene& s) { s.above->setBackgroundColor(0x80FF2020u); }, false, true},
        {"the line moves and a control outside redraws",
         [](BackdropScene& s) {
             s.lineY = 5.25f;
             s.owner->redraw();
             s.outside->setBackgroundColor(0xFF40A040u);
         },
         false, true},
        {"a control painted after its parent, over it, redraws",
         [](BackdropScene& s) { s.overlay->setBackgroundColor(0x80A0A0A0u); }, false, true},
        {"what lies under it redraws", [](BackdropScene& s) { s.under->redraw(); }, true, false},
        {"the clipping area redraws", [](BackdropScene& s) { s.area->setBackgroundColor(0xFF302010u); }, true, false},
        {"what lay under it moves above it, then the line moves",
         [](BackdropScene& s) {
             // Changes only the paint order. A copy made while `under` lay below the owner still
             // contains it, so putting that copy back would show it in the wrong place in the
             // stack.
             s.area->moveChild(s.under, 3);
             s.lineY = 40;
             s.owner->redraw();
         },
         true, false},
        {"the layer is hidden", [](BackdropScene& s) { s.owner->setVisible(false); }, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Must come before the next paint: the owner left in the tree by the previous case has a
        // hook that points to a scene which is already gone. Dropping the backdrops then keeps
        // copies of that case from being counted or put back in this one.
        root->removeAllChildren();
        dropBackdrops(*ui);
        BackdropScene scene(root);
        frame();
        // A first whole repaint of the layer copies what lies under it.
        scene.owner->redraw();
        frame();
        // Without a copy in hand, the cases that expect no restore would pass for the wrong
        // reason.
        ASSERT_GT(backdropCopies(*ui), 0);
        // Baselines taken after the copy was made; only what the change itself causes is judged.
        const int underPaints = scene.under->paints;
        const int64_t restores = backdropRestores(*ui);
        k.change(scene);
        frame();
        EXPECT_EQ(scene.under->paints > underPaints, k.underPainted);
        EXPECT_EQ(backdropRestores(*ui) > restores, k.restored);

        // Turned off before the reference is painted, so that `whole` is built from the components
        // alone, while `target` holds the outcome of the partial repaints.
        setKeepsBackdrop(*scene.owner, false);
        auto whole = Surface::make(target->width(), target->height());
        ui->render(whole->canvas(), Region(IRect::makeWH(whole->width(), whole->height())));
        EXPECT_EQ(test::differingPixels(*target, *whole), 0) << "pixels unlike a whole repaint";
    }
}

// What lies under the layer changes on every frame (a live spectrum): its pixels are never
// copied, as the copy would be stale by the next frame.
TEST_P(Painting, ABackdropThatChangesEveryFrameIsNotCopied)
{
    BackdropScene scene(root);
    frame();
    int64_t copies = 0;
    for (int i = 0; i < 8; ++i) {
        // Taken before the third change, so copies made during the first two rounds are allowed
        // and any later one fails.
        if (i == 2)
            copies = backdropCopies(*ui); // the first changes look like a single one
        scene.under->redraw();
        scene.lineY = float(10 + i);
        scene.owner->redraw();
        frame();
    }
    EXPECT_EQ(backdropCopies(*ui), copies);
    // Counts from the start, the first two rounds included: `under` is dirty in each of these
    // frames, so a copy, even if one was made, must never be put back.
    EXPECT_EQ(backdropRestores(*ui), 0);
}

// An owner whose plain opaque frame covers what lies behind it: a repaint within the pixels it
// covers whole paints only it and what comes after it. Where it does not cover them (a
// translucent or rounded frame, a layer, a place between pixels) or no longer says so, what
// lies behind is painted as always. The pixels are those of a whole repaint every time.
TEST_P(Painting, ACoveringOwnerLeavesWhatLiesBehindItAlone)
{
    struct Case
    {
        const char* what;
        float x, y;            // the owner's place in its area (units)
        uint32_t background;   // its frame's colour
        // `covers` false means that the claim is made and then withdrawn, not that it was never
        // made.
        bool rounded, layer, covers;
        bool underPainted;
    } cases[] = {
        {"an opaque frame on whole units", 20, 10, 0xFF203040u, false, false, true, false},
        {"between pixels", 20.25f, 10.5f, 0xFF203040u, false, false, true, true},
        {"a translucent frame", 20, 10, 0xC0203040u, false, false, true, true},
        {"rounded corners", 20, 10, 0xFF203040u, true, false, true, true},
        {"drawn through a layer", 20, 10, 0xFF203040u, false, true, true, true},
        {"no longer covering", 20, 10, 0xFF203040u, false, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Also drops the owner of the previous case, whose hook refers to a `lineY` that went out
        // of scope with that round; it must go before anything paints.
        root->removeAllChildren();
        root->setBackgroundColor(0xFF000000u);
        auto area = place(root, 10, 10, 120, 80);
        area->setClipChildren(true);
        area->setBackgroundColor(0xFF102030u);
        auto under = place(area, 0, 0, 120, 80);
        under->onPaintHook = [](Probe&, Canvas& canvas) {
            Paint disc(0x9060C0A0u);
            disc.setAntiAlias(true);
            canvas.drawCircle(47.3f, 33.6f, 21.7f, disc);
        };
        // Its place in the window is 10 units further on both axes. In the case between pixels the
        // left edge is at 30.25 units, which is 30.25 or 60.5 pixels at the two scales, so the
        // edge pixels are covered only in part and what lies behind must still be painted.
        auto owner = place(area, k.x, k.y, 70, 40);
        owner->setBackgroundColor(k.background);
        if (k.rounded)
            owner->setCornerRadius(4);
        if (k.layer)
            owner->setLayerPaint(Paint());
        setCoversBackdrop(*owner, true);
        float lineY = 12;
        owner->onPaintHook = [&lineY](Probe&, Canvas& canvas) {
            Paint line(0xC0F0E020u);
            line.setAntiAlias(true);
            line.setStyle(Paint::Style::Stroke);
            line.setStrokeWidth(1.5f);
            canvas.drawLine(-3.2f, lineY, 73.4f, 40.0f - lineY * 0.7f, line);
        };
        // A control painted after it, over part of it.
        auto above = place(area, k.x + 60, k.y + 30, 20, 20);
        above->setBackgroundColor(0xA0FFFFFFu);
        if (!k.covers)
            setCoversBackdrop(*owner, false);
        frame();
        // Counted after the first frame, in which everything is painted whatever the owner covers.
        const int underPaints = under->paints, abovePaints = above->paints;
        lineY = 27.5f;
        owner->redraw();
        frame();
        EXPECT_EQ(under->paints > underPaints, k.underPainted);
        // Must hold in each case: skipping applies only to what comes before the owner. `above`
        // overlaps the owner's last 10 by 10 units and is translucent, so leaving it out would let
        // the fresh owner paint over it.
        EXPECT_GT(above->paints, abovePaints) << "what comes after it is painted";

        // Withdrawn so that the reference picture paints everything behind the owner too and does
        // not depend on the shortcut under test.
        setCoversBackdrop(*owner, false);
        auto whole = Surface::make(target->width(), target->height());
        ui->render(whole->canvas(), Region(IRect::makeWH(whole->width(), whole->height())));
        EXPECT_EQ(test::differingPixels(*target, *whole), 0) << "pixels unlike a whole repaint";
    }
}

// Each test runs once per scale. Several expectations lean on these two values: `pixels` cuts off
// fractions, so at 1.5 an edge at 5 units would give 7 for 7.5, and the rounding cases in the
// first test would be skipped without a failure.
INSTANTIATE_TEST_SUITE_P(BackingScales, Painting, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid
