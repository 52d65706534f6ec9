// The module knob: its geometry per size variant and label position, its label, the value
// sector and pointer it paints, and edits made as single gestures.
#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace corvid {
namespace {

using test::colourDistance;
using test::hexColour;
using test::pixelAtAngle;

// The knob lies at the window's origin, so window positions in the tests are also positions in the
// knob. With the label shown, the knob's centre is at (18, 33), which is where the mouse tests
// press.
class TipletKnobTest : public test::UIFixture<>
{
protected:
    // Declared before the knob, so it is constructed first and destroyed after it.
    test::BundleResources resources;
    std::shared_ptr<TipletKnob> knob = std::make_shared<TipletKnob>();
    std::shared_ptr<Parameter<float, false>> drive = test::makeTestParameter(L"Drive", 0, 10, 0);

    TipletKnobTest()
    {
        ui->root()->addChild(knob);
        knob->setParameter(drive);
        frame();
    }
};

TEST_F(TipletKnobTest, GeometryFollowsTheSizeVariantAndTheLabelPlace)
{
    struct Case
    {
        int variant;
        bool showLabel;
        int labelPosition;
        float topOffset;
        float width, height; // fixed size; width -1 for automatic
        float centreX, centreY;
    };
    // With the label at position 1, its room is added above the ring: variant 0 is 15 + 36 = 51
    // high with its centre at 15 + 18 = 33. Variant 1 adds 20 to 27, variant 2 adds 23 to 22. A
    // top offset of 4 moves the centre down and the height up by 4. At position 0 the label takes
    // no height and the width becomes automatic.
    const Case cases[] = {
        {0, true, 1, 0, 36, 51, 18, 33},
        {1, true, 1, 0, 27, 47, 13.5f, 33.5f},
        {2, true, 1, 0, 22, 45, 11, 34},
        {0, false, 1, 0, 36, 36, 18, 18},
        {0, false, 1, 4, 36, 40, 18, 22},
        {1, true, 0, 0, -1, 27, 13.5f, 13.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " label " << c.showLabel << " at "
                                        << c.labelPosition << " offset " << c.topOffset);
        // All four settings are written for each case, since the same knob is reused and would
        // otherwise keep those of the case before.
        knob->setSizeVariant(c.variant);
        knob->setShowLabel(c.showLabel);
        knob->setLabelPosition(c.labelPosition);
        knob->setTopOffset(c.topOffset);
        frame();
        EXPECT_FLOAT_EQ(knob->fixedSize().width, c.width);
        EXPECT_FLOAT_EQ(knob->fixedSize().height, c.height);
        EXPECT_FLOAT_EQ(knob->centreX, c.centreX);
        EXPECT_FLOAT_EQ(knob->centreY, c.centreY);
        EXPECT_EQ(knob->label() != nullptr, c.showLabel);
    }
}

// Variant 2 is set first so that there are known radii to keep: 7 is not a variant, and the ring
// stays at 11 and the body at 7.
TEST_F(TipletKnobTest, AnUnknownVariantKeepsTheRadii)
{
    knob->setSizeVariant(2);
    frame();
    knob->setSizeVariant(7);
    frame();
    EXPECT_FLOAT_EQ(knob->ringRadius, 11);
    EXPECT_FLOAT_EQ(knob->knobRadius, 7);
}

// The knob's own text wins over the parameter's name, and an empty own text gives the name back.
// Without a parameter the label stays but is empty.
TEST_F(TipletKnobTest, TheLabelShowsTheNameOrItsOwnText)
{
    ASSERT_TRUE(knob->label());
    EXPECT_EQ(knob->label()->text(), L"Drive");
    knob->setLabelText(L"Amount");
    frame();
    EXPECT_EQ(knob->label()->text(), L"Amount");
    knob->setLabelText(L"");
    frame();
    EXPECT_EQ(knob->label()->text(), L"Drive");
    // The name is assigned directly, so the signal has to be emitted by hand for the knob to hear
    // of it.
    drive->name = L"Heat";
    drive->onNameChanged.emit(*drive);
    frame();
    EXPECT_EQ(knob->label()->text(), L"Heat") << "follows renames";
    knob->setParameter(nullptr);
    frame();
    EXPECT_EQ(knob->label()->text(), L"");
}

TEST_F(TipletKnobTest, TheHelpTextBecomesTheDocumentationTag)
{
    auto helped = std::make_shared<Parameter<float, false>>();
    helped->setup(L"Mix", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f), nullptr, false, L"Dry to wet",
                  false, 1, 2, true);
    knob->setParameter(helped);
    EXPECT_EQ(knob->getStyle<styles::DocTag>(), L"Dry to wet");
    // The drive parameter has no help text, so binding it must clear the tag left by the previous
    // parameter.
    knob->setParameter(drive);
    EXPECT_EQ(knob->getStyle<styles::DocTag>(), L"");
}

TEST_F(TipletKnobTest, DisabledTintsTheLabelButStillEdits)
{
    knob->setEnabled(false);
    frame();
    // The expected tint is the disabled colour matrix applied to opaque white, the label's colour
    // when enabled, as the last check confirms.
    const uint32_t tinted = knob->getStyle<styles::DisabledColorMatrix>().apply(0xFFFFFFFFu);
    EXPECT_EQ(knob->label()->getStyle<styles::TextColor>(), tinted);
    ui->mouseMoveTo(18, 33);
    ui->mouseDown(0);
    // 20 units up out of 400 for the whole range gives 20 / 400 = 0.05.
    ui->mouseMoveTo(18, 13);
    ui->mouseUp(0);
    EXPECT_NEAR(drive->getNormalised(), 0.05f, 1e-4);
    knob->setEnabled(true);
    frame();
    EXPECT_EQ(knob->label()->getStyle<styles::TextColor>(), 0xFFFFFFFFu);
}

// Listeners must see one begin and one end around the edits, with at least one entry between them,
// for the drag. The double click's reset is framed in the same way.
TEST_F(TipletKnobTest, ADragIsOneGestureAndADoubleClickResets)
{
    test::GestureLog log;
    log.watch(*drive);
    ui->mouseMoveTo(18, 33);
    ui->mouseDown(0);
    // From y 33 to -67 is 100 units up, so 100 / 400 = 0.25. The pointer leaves the window on the
    // way and the drag still counts in full.
    ui->mouseMoveTo(18, -67);
    ui->mouseUp(0);
    EXPECT_NEAR(drive->getNormalised(), 0.25f, 1e-4) << "400 units for the range";
    ASSERT_GE(log.entries.size(), 3u);
    EXPECT_EQ(log.entries.front(), "begin");
    EXPECT_EQ(log.entries.back(), "end");
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "begin"), 1);
    // Emptied so that the front and back entries checked below belong to the reset alone.
    log.entries.clear();
    frame(1000);
    ui->mouseMoveTo(18, 33);
    ui->mouseDoubleClick(0);
    ui->mouseUp(0);
    EXPECT_FLOAT_EQ(drive->getNormalised(), 0);
    EXPECT_EQ(log.entries.front(), "begin");
    EXPECT_EQ(log.entries.back(), "end");
}

// The press alone opens the bubble and the release closes it; no movement is needed.
TEST_F(TipletKnobTest, TheBubbleShowsOnlyWhileAGestureRuns)
{
    EXPECT_FALSE(knob->valueOverlay.isShown());
    ui->mouseMoveTo(18, 33);
    ui->mouseDown(0);
    EXPECT_TRUE(knob->valueOverlay.isShown());
    ui->mouseUp(0);
    EXPECT_FALSE(knob->valueOverlay.isShown());
}

// The label is off, so the ring's centre is at (18, 18) whatever the label's height, and the
// sampling below can use fixed coordinates.
class TipletKnobPixels : public TipletKnobTest
{
protected:
    TipletKnobPixels()
    {
        knob->setShowLabel(false);
        frame();
    }
    // The ring's colour at an angle, between the body (13) and the ring's edge (18).
    uint32_t ringAt(float degrees, float scale = 1)
    {
        // The scale goes to the UI and to the sampling alike, so the same angle and radius hit the
        // same spot of the ring. The UI keeps this scale after the call.
        ui->setUIScale(scale);
        const auto surface = test::renderAll(*ui);
        return pixelAtAngle(*surface, 18, 18, 16, degrees, scale);
    }
};

// Angles are in degrees and grow clockwise: -90 is the top and 90 the middle of the gap at the
// bottom. Samples are taken on either side of where a sector should end.
TEST_F(TipletKnobPixels, TheSectorRunsFromTheOriginToTheModulatedValue)
{
    const uint32_t active = themePalette().active;
    const uint32_t track = themePalette().encoder;
    struct Case
    {
        const char* name;
        float origin, value, modulation;
        float angle;
        bool inSector;
    };
    // A value of 0.25 from origin 0 has to pass -200 and stop before -140. With a modulation of
    // 0.25 it reaches 0.5, which is the top, so -110 is now covered. 0.9 + 0.5 is held at 1, so 40
    // near the end is covered. With origin 0.5 the sector starts at the top and runs back towards
    // smaller values.
    const Case cases[] = {
        {"below the value", 0, 0.25f, 0, -200, true},
        {"beyond the value", 0, 0.25f, 0, -140, false},
        {"bipolar, counter-clockwise from the top", 0.5f, 0.25f, 0, -120, true},
        {"bipolar, not on the other side", 0.5f, 0.25f, 0, -60, false},
        {"modulation extends the sector", 0, 0.25f, 0.25f, -110, true},
        {"modulation clamped at the end", 0, 0.9f, 0.5f, 40, true},
        {"value at the origin draws no sector", 0.5f, 0.5f, 0, -110, false},
        {"gap at the bottom", 0, 1, 0, 90, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        knob->setOrigin(c.origin);
        drive->setNormalised(c.value, ParameterSource::host);
        drive->setModulation(c.modulation);
        frame();
        const uint32_t seen = ringAt(c.angle);
        // The gap has neither of the two colours, so only the alpha in the top byte is checked.
        if (c.angle == 90) {
            EXPECT_EQ(seen >> 24, 0u) << "nothing in the gap: " << hexColour(seen);
            continue;
        }
        const uint32_t expected = c.inSector ? active : track;
        EXPECT_LE(colourDistance(seen, expected), 16) << hexColour(seen) << " wanted " << hexColour(expected);
    }
}

// -200 lies in the sector for a value of 0.25, so finding the track's colour there shows that no
// sector is painted at all.
TEST_F(TipletKnobPixels, WithoutAParameterOnlyTheTrackShows)
{
    knob->setParameter(nullptr);
    frame();
    EXPECT_LE(colourDistance(ringAt(-200), themePalette().encoder), 16);
    EXPECT_LE(colourDistance(ringAt(0), themePalette().encoder), 16);
}

TEST_F(TipletKnobPixels, TheSameAtScaleTwo)
{
    drive->setNormalised(0.25f, ParameterSource::host);
    frame();
    EXPECT_LE(colourDistance(ringAt(-200, 2), themePalette().active), 16);
    EXPECT_LE(colourDistance(ringAt(-140, 2), themePalette().encoder), 16);
}

// The parts that look the same at every value come from pictures kept by the UI: a knob
// drawn through them (made afresh and kept) has the pixels of one drawn directly, in every
// look, at whole and at fractional scales.
TEST_F(TipletKnobPixels, DrawnThroughItsPicturesAsDrawnDirectly)
{
    struct Case
    {
        float scale;
        int32_t variant;
        bool enabled;
        float origin, value, modulation;
    };
    const Case cases[] = {
        {1, 0, true, 0, 0.3f, 0},      {1, 0, false, 0, 0.3f, 0},    {2, 0, true, 0, 1, 0},
        {2, 0, false, 0, 0.77f, 0},    {1, 1, true, 0.5f, 0.2f, 0},  {2, 1, false, 0.5f, 0.9f, 0},
        {1, 2, true, 0, 0.6f, 0.25f},  {2, 2, false, 0, 0, 0},       {1.5f, 0, true, 0, 0.4f, 0},
        {1.5f, 1, false, 0.5f, 0.4f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " variant " << c.variant << " enabled "
                                        << c.enabled << " value " << c.value);
        // The previous case took the knob out of the UI for its direct drawing, so it has to go
        // back in before the next one.
        if (!knob->ui())
            ui->root()->addChild(knob);
        ui->setBackingScale(c.scale);
        knob->setSizeVariant(c.variant);
        knob->setEnabled(c.enabled);
        knob->setOrigin(c.origin);
        drive->setNormalised(c.value, ParameterSource::host);
        drive->setModulation(c.modulation);
        frame();
        // Paints the knob alone onto a new surface of 60 by 60 units, 90 by 90 pixels at scale
        // 1.5. The shift by 10 leaves room around the knob, so what it paints beyond its bounds is
        // compared too.
        const auto draw = [&] {
            auto surface = Surface::make(int32_t(60 * c.scale), int32_t(60 * c.scale));
            surface->canvas().scale(c.scale, c.scale);
            surface->canvas().translate(10, 10);
            knob->paint(surface->canvas());
            return surface;
        };
        // The order matters: the first drawing may have to make the pictures and the second finds
        // them kept, and both must happen while the knob is still in the UI.
        const auto made = draw();
        const auto kept = draw();
        // At 1.5 only the equality of the pixels is required, not that pictures were used.
        if (c.scale != 1.5f)
            EXPECT_GT(ui->paintCache().entryCount(), 0u) << "drawn through pictures";
        // Outside a UI the knob has no paint cache to reach, so the next drawing is the direct
        // one. The fixture's pointer keeps the knob alive.
        ui->root()->removeChild(knob);
        ASSERT_EQ(knob->ui(), nullptr);
        const auto direct = draw();
        const size_t bytes = size_t(direct->stride()) * size_t(direct->height());
        EXPECT_EQ(std::memcmp(made->pixels(), direct->pixels(), bytes), 0);
        EXPECT_EQ(std::memcmp(kept->pixels(), direct->pixels(), bytes), 0);
    }
}

// Painting into its own cache, just cleared, the knob lays the parts that look the same at
// every value into the cache's pixels itself: the cache holds the pixels of the knob painted
// onto another canvas (through the UI's pictures), in the normal and the disabled look, at
// whole and fractional scales and places, with and without a background under it.
TEST_F(TipletKnobPixels, ItsCacheHoldsTheKnobAsPaintedElsewhere)
{
    struct Case
    {
        float scale;
        int32_t variant;
        bool enabled;
        float origin, value, modulation;
        Point place;
        uint32_t background;
    };
    // The places include ones off the pixel grid: at scale 2, y 0.25 falls on half a pixel, and at
    // scale 1.5, so does x 1. The last two cases put a translucent and an opaque background under
    // the knob.
    const Case cases[] = {
        {1, 0, true, 0, 0.38f, 0, {0, 0}, 0},          {1, 0, true, 0, 0.62f, 0.2f, {3, 7}, 0},
        {2, 0, true, 0.5f, 0.1f, 0, {0, 0}, 0},        {2, 0, true, 0, 1, -0.3f, {5, 2}, 0},
        {1, 1, true, 0, 0.5f, 0, {0, 0}, 0},           {2, 2, true, 0.5f, 0.9f, 0, {0, 0}, 0},
        {1, 0, true, 0, 0, 0, {0, 0}, 0},              {1.5f, 0, true, 0, 0.4f, 0, {0, 0}, 0},
        {1.5f, 1, true, 0, 0.4f, 0, {1, 1}, 0},        {2, 0, true, 0, 0.7f, 0, {0.5f, 0.25f}, 0},
        {1, 0, false, 0, 0.4f, 0, {0, 0}, 0},          {2, 1, false, 0.5f, 0.8f, 0, {0, 0}, 0},
        {1, 0, true, 0, 0.4f, 0, {0, 0}, 0x80336699u}, {2, 0, true, 0, 0.2f, 0.3f, {0, 0}, 0xFF202020u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " variant " << c.variant << " enabled " << c.enabled
                                        << " value " << c.value << " at " << c.place.x << ", " << c.place.y
                                        << " background " << hexColour(c.background));
        ui->setBackingScale(c.scale);
        knob->setSizeVariant(c.variant);
        knob->setEnabled(c.enabled);
        knob->setOrigin(c.origin);
        knob->setMarginsLeftTop(c.place.x, c.place.y);
        knob->setBackgroundColor(c.background);
        drive->setNormalised(c.value, ParameterSource::host);
        drive->setModulation(c.modulation);
        frame();
        // The full render fills the knob's cache, which is read right after it.
        test::renderAll(*ui);
        const auto cache = knob->cacheSurface();
        ASSERT_TRUE(cache);
        // The cache's own placing: the render outset around the knob, the fraction of a pixel
        // where it lies.
        const float s = c.scale;
        const float m = std::ceil(float(knob->renderOutset()) * s);
        // Only the part of a pixel is kept. At scale 2 the place (0.5, 0.25) gives pixels (1,
        // 0.5), so fx is 0 and fy is 0.5.
        const float fx = c.place.x * s - std::floor(c.place.x * s), fy = c.place.y * s - std::floor(c.place.y * s);
        auto elsewhere = Surface::make(cache->width(), cache->height());
        elsewhere->canvas().scale(s, s);
        // The outset and the fraction are in pixels but the canvas is already scaled, so they are
        // divided by the scale to become units again.
        elsewhere->canvas().translate((m + fx) / s, (m + fy) / s);
        knob->paintFrame(elsewhere->canvas());
        int32_t differing = 0;
        for (int32_t y = 0; y < cache->height(); ++y)
            for (int32_t x = 0; x < cache->width(); ++x)
                differing += cache->pixel(x, y) != elsewhere->pixel(x, y);
        // No tolerance: one pixel off by one step fails, since both paths must give identical
        // results.
        EXPECT_EQ(differing, 0);
    }
}

// A new value or modulation repaints the ring's square alone, not the label or the room around
// the knob: laid over the window as it was, those pixels are a full render's (the knob painted
// afresh), in the normal and the disabled look, at whole and fractional scales and places, for
// a sector from the start and one from the top, and for two values between two frames.
TEST_F(TipletKnobPixels, ANewValueRepaintsTheRingAloneAsAFullRenderWould)
{
    Region dirty;
    // Declared after the region, so it is destroyed before the region the listener writes to. The
    // UI belongs to the fixture and outlives both.
    auto life = std::make_shared<int>(0);
    // Joins the reports, as one frame may send more than one.
    ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    // The pixel fixture hides the label. It is shown again here so that there is something beside
    // the ring that a repaint could wrongly touch.
    knob->setShowLabel(true);
    struct Move
    {
        float value, modulation;
        float thenValue = -1; // a second value before the same frame, when not negative
    };
    // From 0: up, a small step, to both ends, back up, modulated up and down, onto the top,
    // across it, back down, and two values between two frames.
    const Move moves[] = {{0.3f, 0},      {0.31f, 0}, {1.0f, 0},    {0.0f, 0},    {0.65f, 0},
                          {0.65f, 0.2f},  {0.65f, -0.5f}, {0.5f, 0}, {0.2f, 0.1f}, {0.2f, 0.6f},
                          {0.7f, -0.4f}, {0.3f, 0},  {0.9f, 0, 0.1f}, {0.6f, 0, 0.62f}};
    for (const float scale : {1.0f, 2.0f, 1.5f}) {
        for (const bool enabled : {true, false}) {
            for (const float origin : {0.0f, 0.5f}) {
                for (const Point place : {Point{20, 20}, Point{20.5f, 20.25f}}) {
                    SCOPED_TRACE(testing::Message() << "scale " << scale << " enabled " << enabled << " origin "
                                                    << origin << " at " << place.x << ", " << place.y);
                    ui->setBackingScale(scale);
                    knob->setEnabled(enabled);
                    knob->setOrigin(origin);
                    knob->setMarginsLeftTop(place.x, place.y);
                    // Back to 0 without modulation, so the list of moves starts from the same
                    // state in each of the 24 combinations.
                    drive->setModulation(0);
                    drive->setNormalised(0, ParameterSource::host);
                    frame();
                    auto screen = test::renderAll(*ui);
                    for (const Move& move : moves) {
                        SCOPED_TRACE(testing::Message() << "to " << move.value << " modulated by " << move.modulation);
                        // Emptied before the change, so that what the setup or the previous
                        // comparison reported does not count for this move.
                        dirty.setEmpty();
                        drive->setNormalised(move.value, ParameterSource::host);
                        drive->setModulation(move.modulation);
                        if (move.thenValue >= 0)
                            drive->setNormalised(move.thenValue, ParameterSource::host);
                        frame();
                        ASSERT_FALSE(dirty.isEmpty());
                        const Rect b = knob->boundsInWindow();
                        // Two units of room around the ring, for soft edges. With radius 18, scale
                        // 1.5 and the knob's left at 20.5, the square runs from 18.5 * 1.5 = 27.75
                        // to 58.5 * 1.5 = 87.75, rounded out to 27 and 88.
                        const float r = knob->ringRadius + 2;
                        const IRect ring =
                            Rect{(b.left + knob->centreX - r) * scale, (b.top + knob->centreY - r) * scale,
                                 (b.left + knob->centreX + r) * scale, (b.top + knob->centreY + r) * scale}
                                .roundOut();
                        // The region's bounds are tested, so no part of it may lie outside the
                        // square.
                        EXPECT_TRUE(Region(ring).contains(dirty.bounds()));
                        // Paints just the reported region over the old picture, as a window would.
                        ui->render(screen->canvas(), dirty);
                        // Comes after the partial render, so that only the full one has the knob
                        // painted afresh. Without it the comparison could be made against the same
                        // kept pixels.
                        knob->redraw();
                        EXPECT_EQ(test::differingPixels(*screen, *test::renderAll(*ui)), 0);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace corvid
