// The parametric equaliser's handle layer: the hit test, hover and its signals, a drag with the
// mouse captured, what it consumes, the cursor and help text, and the two painting passes.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "products/equalizer/editor/FilterHandleContainer.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid::equalizer {
namespace {

// Puts a layer of 32 handles into a 200 by 100 UI and shows the first four in a row, leaving the
// others invisible. Every signal goes into one list as a word and a handle index, so tests can
// check the order across signals as well as their number.
class HandleLayerTest : public corvid::test::UIFixture<>
{
protected:
    HandleLayerTest() : UIFixture(200, 100)
    {
        layer->setFixedSize(200, 100);
        layer->setMouseEnabled(true);
        ui->root()->addChild(layer);
        for (int i = 0; i < 4; ++i) {
            layer->getHandle(i)->setVisible(true);
            layer->getHandle(i)->setPosition(30.0f + 40.0f * static_cast<float>(i), 50.0f);
        }
        // Makes a listener for the signals that pass only the handle. Those that also carry the
        // mouse event have a different signature and get their own lambdas below.
        auto log = [this](const char* what) {
            return [this, what](FilterHandle& h) { events.push_back(what + std::to_string(h.getIndex())); };
        };
        layer->onDragStarted().connect(log("start"));
        layer->onDragEnded().connect(log("end"));
        layer->onHandleEntered().connect(log("enter"));
        layer->onHandleLeft().connect(log("leave"));
        layer->onDragged().connect([this](FilterHandle& h, MouseEvent&) { events.push_back("drag" + std::to_string(h.getIndex())); });
        layer->onSecondaryClick().connect(
            [this](FilterHandle& h, MouseEvent&) { events.push_back("secondary" + std::to_string(h.getIndex())); });
        layer->onWheel().connect([this](FilterHandle& h, MouseEvent&) { events.push_back("wheel" + std::to_string(h.getIndex())); });
        // Lays the layer out once before a test moves the mouse, so that pointer positions meet it
        // in its place.
        frame();
    }
    // The frame matters: cursor and help text are styles, which tests read after a validation.
    void moveTo(float x, float y)
    {
        ui->mouseMoveTo(x, y);
        frame();
    }
    // −1 stands for no hovered handle, so a comparison with an index also covers that case.
    int hoveredIndex() const { return layer->hoveredHandle() ? layer->hoveredHandle()->getIndex() : -1; }

    std::shared_ptr<FilterHandleContainer> layer = std::make_shared<FilterHandleContainer>(32);
    std::vector<std::string> events;
};

// The limit is strict: at 12 units the handle is missed and at 11.9 it is hit, in either
// direction. Among several in reach the nearest wins.
TEST_F(HandleLayerTest, HitTestTakesTheNearestVisibleHandleStrictlyWithinTwelve)
{
    struct Case
    {
        float x, y;
        int hit;
    };
    // Handles 0..3 at x = 30, 70, 110, 150 on y = 50.
    for (const Case c : {Case{30, 50, 0}, Case{42, 50, -1}, Case{41.9f, 50, 0}, Case{30, 38, -1}, Case{30, 61.9f, 0},
                         Case{50, 50, -1}, Case{90, 55, -1}, Case{68, 50, 1}}) {
        auto h = layer->findHandleAt(c.x, c.y, FilterHandleContainer::hitRadius);
        EXPECT_EQ(h ? h->getIndex() : -1, c.hit) << c.x << "," << c.y;
    }
    // Equal distances: the lower index wins.
    layer->getHandle(1)->setPosition(50, 50);
    layer->getHandle(2)->setPosition(60, 50);
    // The point lies 5 from both handles. A fixed winner keeps the hover from depending on
    // anything but the positions.
    EXPECT_EQ(layer->findHandleAt(55, 50, 12)->getIndex(), 1);
    // Invisible handles are not hit, even right on them.
    layer->getHandle(1)->setVisible(false);
    // With handle 1 hidden, handle 2 at x = 60 is 10 away and takes the hit. Once that is hidden
    // too, handle 0 at 20 away is out of reach.
    EXPECT_EQ(layer->findHandleAt(50, 50, 12)->getIndex(), 2);
    layer->getHandle(2)->setVisible(false);
    EXPECT_EQ(layer->findHandleAt(50, 50, 12), nullptr);
    // The layer has 32 handles, so 31 is the last valid index and 32 must throw rather than read
    // past the end.
    EXPECT_THROW(layer->getHandle(32), std::out_of_range);
}

// The layer is a single component, so the cursor and help text of a handle are written to the
// layer's own style while that handle is hovered and taken back when it is left.
TEST_F(HandleLayerTest, HoverFollowsMovesWithCursorAndHelpText)
{
    layer->getHandle(0)->setHelpText(L"zero");
    layer->getHandle(1)->setHelpText(L"one");
    const auto hand = MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand);
    // Checked before any move, so the hand seen later must come from the hover.
    EXPECT_FALSE(layer->getStyle<styles::MouseCursor>() == hand);
    moveTo(31, 50);
    EXPECT_EQ(hoveredIndex(), 0);
    EXPECT_TRUE(layer->getHandle(0)->isHovered());
    EXPECT_TRUE(layer->getStyle<styles::MouseCursor>() == hand);
    EXPECT_EQ(layer->getStyle<styles::DocTag>(), L"zero");
    moveTo(71, 50);
    EXPECT_EQ(hoveredIndex(), 1);
    EXPECT_EQ(layer->getStyle<styles::DocTag>(), L"one");
    // A new text of the hovered handle shows at the next validation.
    layer->getHandle(1)->setHelpText(L"uno");
    frame();
    EXPECT_EQ(layer->getStyle<styles::DocTag>(), L"uno");
    moveTo(90, 90);
    EXPECT_EQ(hoveredIndex(), -1);
    EXPECT_FALSE(layer->getStyle<styles::MouseCursor>() == hand);
    EXPECT_EQ(layer->getStyle<styles::DocTag>(), L"");
    // Going straight from one handle to the next reports the leave before the enter. The changed
    // help text adds no event.
    EXPECT_EQ(events, (std::vector<std::string>{"enter0", "leave0", "enter1", "leave1"}));
}

// While the button is held, the dragged handle stays the hovered one whatever lies under the
// pointer. The hit test resumes with the release.
TEST_F(HandleLayerTest, DragHoldsTheHoverAndTheReleaseHoversTheHandleUnderIt)
{
    moveTo(30, 50);
    EXPECT_TRUE(ui->mouseDown(0));
    frame();
    EXPECT_TRUE(layer->isDragging());
    // The capture keeps moves coming to the layer even when the pointer goes outside it.
    EXPECT_EQ(ui->captured(), layer);
    moveTo(70, 50); // over handle 1: still dragging handle 0
    EXPECT_EQ(hoveredIndex(), 0);
    EXPECT_TRUE(ui->mouseUp(0));
    frame();
    EXPECT_FALSE(layer->isDragging());
    EXPECT_EQ(ui->captured(), nullptr);
    // The layer reports the drag but leaves the handle where it was. Had handle 0 followed the
    // pointer to (70, 50), it would share handle 1's place and win by its lower index.
    EXPECT_EQ(hoveredIndex(), 1);
    // The drag ends before the hover changes hands, so a listener to the end still finds the
    // dragged handle hovered.
    EXPECT_EQ(events, (std::vector<std::string>{"enter0", "start0", "drag0", "end0", "leave0", "enter1"}));
}

// The return value of each mouse call says whether the event was consumed; what is not consumed is
// left for the graph behind the layer.
TEST_F(HandleLayerTest, WhatTheLayerConsumes)
{
    // Away from every handle a press passes on to the graph; a left release never does.
    moveTo(90, 90);
    EXPECT_FALSE(ui->mouseDown(0));
    EXPECT_TRUE(ui->mouseUp(0));
    EXPECT_FALSE(ui->mouseWheel(false, 0, 1));
    moveTo(150, 50);
    // The same wheel turn that passed on at (90, 90) is taken here, because a handle is hovered.
    EXPECT_TRUE(ui->mouseWheel(false, 0, 1));
    // A right press is a secondary click, never a drag; its release is not consumed.
    EXPECT_TRUE(ui->mouseDown(1));
    EXPECT_FALSE(layer->isDragging());
    EXPECT_FALSE(ui->mouseUp(1));
    EXPECT_EQ(events, (std::vector<std::string>{"enter3", "wheel3", "secondary3"}));
    // startDrag of a handle hovers it and captures; none does nothing.
    layer->startDrag(nullptr);
    EXPECT_FALSE(layer->isDragging());
    // Starts a drag with no button pressed. The pointer rests on handle 3, yet handle 2 becomes
    // the hovered one.
    layer->startDrag(layer->getHandle(2));
    EXPECT_TRUE(layer->isDragging());
    EXPECT_EQ(hoveredIndex(), 2);
    EXPECT_EQ(ui->captured(), layer);
}

// Uses a handle that the fixture left untouched and invisible, so the first call of each setter is
// a real change and the second a repeat.
TEST_F(HandleLayerTest, SettersSignalOnlyChanges)
{
    auto h = layer->getHandle(5);
    int changes = 0;
    int texts = 0;
    h->changedEvent.connect([&] { ++changes; });
    h->helpTextChangedEvent.connect([&] { ++texts; });
    h->setPosition(1, 2);
    h->setPosition(1, 2);
    h->setColor(0xFF00FF00);
    h->setColor(0xFF00FF00);
    h->setMarked(true);
    h->setMarked(true);
    h->setVisible(true);
    h->setVisible(true);
    h->setHelpText(L"a");
    h->setHelpText(L"a");
    // One each for position, colour, mark and visibility. The help text has its own event and is
    // not among them, since it changes nothing that is painted.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(texts, 1);
}

// Off-screen pixels at backing scales 1 and 2 over black.
class HandleLayerPixels : public ::testing::TestWithParam<float>
{
protected:
    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui = corvid::test::makeUI(clock, 60, 40);
    std::shared_ptr<UIComponent> under = corvid::test::place<UIComponent>(ui->root(), 0, 0, 60, 40);
    std::shared_ptr<FilterHandleContainer> layer = std::make_shared<FilterHandleContainer>(2);
    // Holds the picture of the last frame, which at() reads; a test has to call frame() after a
    // change before looking at pixels.
    std::shared_ptr<Surface> target;

    // The black component under the layer gives every pixel a known starting colour.
    void SetUp() override
    {
        under->setBackgroundColor(0xFF000000);
        layer->setMargins(0, 0, 0, 0);
        layer->setMouseEnabled(true);
        under->addChild(layer);
        ui->setBackingScale(GetParam());
        auto h = layer->getHandle(0);
        h->setVisible(true);
        h->setPosition(20, 20);
        h->setColor(0xFF4D90FF);
    }
    void frame()
    {
        // Moves the test's clock on before validating, since time stands still unless a test
        // advances it.
        clock.now += 20;
        ui->validate();
        target = corvid::test::renderAll(*ui);
    }
    uint32_t at(float x, float y) const
    {
        // Turns layout units into device pixels: at scale 2 the point (20, 20) is pixel (40, 40).
        // Fractions are cut off.
        return target->pixel(int32_t(x * GetParam()), int32_t(y * GetParam()));
    }
    // The bluest pixel on the ring's radius left, right, above and below the centre.
    uint32_t ringBlue() const
    {
        uint32_t best = 0;
        // The half unit of slack either way covers the pixels that the ring may fall on after
        // rounding. On the right at scale 1 this reads pixels 23 and 24. The lowest byte of a
        // pixel is its blue.
        for (float d : {-3.5f, 3.5f})
            for (float e = -0.5f; e <= 0.5f; e += 0.5f) {
                best = std::max(best, at(20 + d + e, 20) & 0xFF);
                best = std::max(best, at(20, 20 + d + e) & 0xFF);
            }
        return best;
    }
};

INSTANTIATE_TEST_SUITE_P(Scales, HandleLayerPixels, ::testing::Values(1.0f, 2.0f));

// A handle has three looks at its centre: the control background when unmarked, its own colour
// when marked, and white when hovered, whatever the mark. The test goes back and forth to show
// that no look leaves traces of another.
TEST_P(HandleLayerPixels, RingFillAndWhiteHover)
{
    frame();
    // Unmarked: the control background inside a ring in its colour.
    EXPECT_EQ(at(20, 20), themePalette().control_background);
    // The colour has full blue, but anti-aliasing may dim a thin ring, so a threshold is used
    // instead of an exact value.
    EXPECT_GT(ringBlue(), 0xC0u);
    // Invisible: nothing at all.
    layer->getHandle(0)->setVisible(false);
    frame();
    EXPECT_EQ(at(20, 20), 0xFF000000u);
    layer->getHandle(0)->setVisible(true);
    // Marked: filled with its colour.
    layer->getHandle(0)->setMarked(true);
    frame();
    EXPECT_EQ(at(20, 20), 0xFF4D90FFu);
    // Marked and hovered: only the white dot.
    ui->mouseMoveTo(20 * GetParam(), 20 * GetParam()); // device pixels
    frame();
    EXPECT_EQ(at(20, 20), 0xFFFFFFFFu);
    // Leaving brings the coloured fill back.
    ui->mouseMoveTo(55 * GetParam(), 35 * GetParam());
    frame();
    EXPECT_EQ(at(20, 20), 0xFF4D90FFu);
}

// Keeps one surface over all steps and repaints only the reported region. Any pixel that changed
// outside that region would stay stale and differ from a complete fresh render.
TEST_P(HandleLayerPixels, AMovedOrHoveredHandleRepaintsOnlyItsSquares)
{
    auto second = layer->getHandle(1);
    second->setVisible(true);
    second->setPosition(45, 30);
    second->setColor(0xFFFFBB5D);
    Region dirty;
    auto life = std::make_shared<int>(0);
    // Regions are united, because one validation may report more than one. The token keeps the
    // listener connected for the length of the test.
    ui->onDirtyRegion.connect(life, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    frame();
    // The first frame reports its own region, which must not count towards the first change.
    dirty = Region();
    auto kept = target;
    // The changes build on each other: the second hovers handle 1, and the third hides it while
    // the pointer is still on it.
    const std::vector<std::function<void()>> changes = {
        [&] { layer->getHandle(0)->setPosition(24, 18); },
        [&] { ui->mouseMoveTo(45 * GetParam(), 30 * GetParam()); },
        [&] { second->setVisible(false); },
        [&] { layer->getHandle(0)->setMarked(true); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        clock.now += 20;
        ui->validate();
        // Far less than the layer: two dot squares at most.
        const IRect bounds = dirty.bounds();
        // Wide enough for the old and new square of handle 0, which moves by 4 units, but not for
        // a region that also spans handle 1 at x = 45.
        EXPECT_LE(bounds.width(), int32_t(30 * GetParam())) << i;
        ui->render(kept->canvas(), dirty);
        // Emptied after each repaint, so the next step is measured by its own region alone.
        dirty = Region();
        EXPECT_EQ(corvid::test::differingPixels(*kept, *corvid::test::renderAll(*ui)), 0) << i;
    }
}


// The dots a render puts back are the pixels painting them directly gives: at fractional places
// of the dots and of the layer, at backing scales 1, 1.5 and 2, with neighbours that overlap, a
// marked and a hovered dot, and again after dots moved and changed colour.
struct DirectDotsCase
{
    float scale;
    // Offset of the layer in layout units. At scale 1.5, an offset of 3.5 becomes 5.25 device
    // pixels, so the layer starts between pixels.
    float layerX, layerY;
};

class HandleLayerDirectPixels : public ::testing::TestWithParam<DirectDotsCase>
{
protected:
    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui = corvid::test::makeUI(clock, 80, 50);
    std::shared_ptr<UIComponent> under = corvid::test::place<UIComponent>(ui->root(), 0, 0, 80, 50);
    std::shared_ptr<FilterHandleContainer> layer = std::make_shared<FilterHandleContainer>(5);

    void SetUp() override
    {
        under->setBackgroundColor(0xFF000000);
        // The same 70 by 40 that direct() clips to; change both together.
        layer->setFixedSize(70, 40);
        layer->setMarginsLeftTop(GetParam().layerX, GetParam().layerY);
        layer->setMouseEnabled(true);
        under->addChild(layer);
        ui->setBackingScale(GetParam().scale);
        // Handles 2 and 3 are about 3.5 units apart, so their dots overlap and the order of
        // painting matters. The coordinates are fractional, so most dots do not sit on whole
        // pixels.
        const Point places[] = {{10.3f, 12.7f}, {33.55f, 20.05f}, {40.0f, 30.0f}, {43.2f, 31.4f}, {60.125f, 8.875f}};
        const uint32_t colours[] = {0xFF4D90FF, 0xFFFFBB5D, 0xFF9DEA6A, 0xFFEA6A9D, 0xFF6AEAD0};
        for (int32_t i = 0; i < 5; ++i) {
            auto h = layer->getHandle(i);
            h->setVisible(true);
            h->setPosition(places[i].x, places[i].y);
            h->setColor(colours[i]);
        }
        layer->getHandle(1)->setMarked(true);
    }

    // Both passes painted straight onto the canvas, as the layer would without its pictures.
    std::shared_ptr<Surface> direct() const
    {
        const float s = GetParam().scale;
        const ISize size = ui->pixelSizeRounded();
        auto surface = Surface::make(size.width, size.height);
        Canvas& canvas = surface->canvas();
        Paint black(0xFF000000u);
        canvas.drawRect(Rect::makeWH(float(size.width), float(size.height)), black);
        canvas.scale(s, s);
        // Comes after the scale, so the offset is in layout units like the layer's margins.
        canvas.translate(GetParam().layerX, GetParam().layerY);
        // The render clips a component to its rectangle.
        canvas.clipRect(Rect::makeWH(70, 40), true);
        // All fills come before all rings. In a single loop the fill of a later handle would cover
        // the ring of an overlapping earlier one.
        for (int32_t i = 0; i < layer->handleCount(); ++i) {
            const FilterHandle& h = *layer->getHandle(i);
            // A hovered handle gets no fill, because the white disc of the second loop takes its
            // place.
            if (!h.isVisible() || h.isHovered())
                continue;
            Paint fill(h.isMarked() ? h.getColor() : themePalette().control_background);
            fill.setAntiAlias(true);
            canvas.drawCircle(h.getPosition().x, h.getPosition().y, FilterHandleContainer::dotRadius, fill);
        }
        for (int32_t i = 0; i < layer->handleCount(); ++i) {
            const FilterHandle& h = *layer->getHandle(i);
            if (!h.isVisible())
                continue;
            Paint ring(h.isHovered() ? 0xFFFFFFFFu : h.getColor());
            ring.setAntiAlias(true);
            // Colours are added, so crossing rings grow brighter where they meet instead of one
            // hiding the other.
            ring.setBlendMode(BlendMode::Plus);
            ring.setStrokeWidth(FilterHandleContainer::ringWidth);
            ring.setStyle(h.isHovered() ? Paint::Style::Fill : Paint::Style::Stroke);
            // A stroke lies half inside and half outside its radius. The hovered disc is larger by
            // half the ring width and so ends exactly where the ring's outer edge would.
            const float radius = FilterHandleContainer::dotRadius + (h.isHovered() ? 0.5f * FilterHandleContainer::ringWidth : 0.0f);
            canvas.drawCircle(h.getPosition().x, h.getPosition().y, radius, ring);
        }
        return surface;
    }
};

// Compares the layer's render with direct() after each step and allows no differing pixel. Hover
// state is read from the handles themselves, so both sides agree on which dot is white.
TEST_P(HandleLayerDirectPixels, PutBackDotsEqualDirectPainting)
{
    const float s = GetParam().scale;
    // The steps add up. The pointer moves onto handle 2 and stays there, so the later changes
    // happen beside a hovered dot, and the last one hides the handle under the pointer.
    const std::vector<std::function<void()>> steps = {
        [] {},
        // Hovered: the white disc, no fill.
        [&] { ui->mouseMoveTo((GetParam().layerX + 40.0f) * s, (GetParam().layerY + 30.0f) * s); },
        [&] { layer->getHandle(0)->setPosition(11.1f, 14.35f); },
        [&] { layer->getHandle(4)->setColor(0xFFD0D0D0u); },
        [&] { layer->getHandle(3)->setMarked(true); },
        [&] { layer->getHandle(2)->setVisible(false); },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        clock.now += 20;
        ui->validate();
        // Twice: painting the pictures, then putting them back unchanged.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(corvid::test::differingPixels(*corvid::test::renderAll(*ui), *direct()), 0) << i << " " << round;
    }
}

// Each scale runs once with the layer at the origin and once at a fractional offset, so a dot's
// place within a pixel varies with both.
INSTANTIATE_TEST_SUITE_P(Places, HandleLayerDirectPixels,
                         ::testing::Values(DirectDotsCase{1.0f, 0.0f, 0.0f}, DirectDotsCase{1.0f, 3.5f, 2.25f},
                                           DirectDotsCase{1.5f, 0.0f, 0.0f}, DirectDotsCase{1.5f, 3.5f, 2.25f},
                                           DirectDotsCase{2.0f, 0.0f, 0.0f}, DirectDotsCase{2.0f, 3.5f, 2.25f}));

} // namespace
} // namespace corvid::equalizer
