// The film-strip knob: which cell it shows, its size from the strip, the strip of each
// state, cells drawn without bleeding from their neighbours at any scale, and edits made
// through its handlers as single gestures.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Image.h"
#include "engine/ui/widgets/Knob.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <memory>
#include <vector>

namespace corvid {
namespace {

// A strip of `columns` × `rows` cells of `cell` pixels, each cell filled with its colour
// (cycling through `colors`).
std::shared_ptr<const Image> makeStrip(int columns, int rows, int cell, const std::vector<uint32_t>& colors)
{
    // One row-major buffer for the whole strip; a pixel's cell is its cell row times `columns`
    // plus its cell column. In a 4 × 1 strip of 8-pixel cells, x = 9 falls in cell 1 and takes the
    // second colour.
    std::vector<uint32_t> pixels(size_t(columns * cell) * size_t(rows * cell));
    for (int y = 0; y < rows * cell; ++y)
        for (int x = 0; x < columns * cell; ++x)
            pixels[size_t(y) * size_t(columns * cell) + size_t(x)] =
                colors[size_t((y / cell) * columns + x / cell) % colors.size()];
    return Image::makeFromPixels(columns * cell, rows * cell, std::move(pixels));
}

// A skin of one strip with `columns` × `rows` frames of `cell` pixels, one frame a cell.
KnobSkin gridSkin(int columns, int rows, int cell, const std::vector<uint32_t>& colors = {0xFF000000u})
{
    // The remaining fields keep their defaults, and tests change them before passing the skin to
    // show(). One colour is enough for the tests that look at geometry alone.
    KnobSkin skin;
    skin.normalImage = makeStrip(columns, rows, cell, colors);
    skin.columns = columns;
    skin.rows = rows;
    skin.frameCount = columns * rows;
    return skin;
}

class KnobTest : public test::UIFixture<>
{
protected:
    std::shared_ptr<Knob> knob = std::make_shared<Knob>();
    std::shared_ptr<Parameter<float, false>> parameter = test::makeTestParameter(L"Drive", 0, 10, 0);

    KnobTest()
    {
        // Puts the knob's corner at (20, 10), on which the mouse positions below rely: (28, 18) is
        // the middle of a 16-unit knob and (25, 15) lies inside an 8-unit one.
        knob->setMarginsLeftTop(20, 10);
        ui->root()->addChild(knob);
        knob->setParameter(parameter);
    }
    void show(const KnobSkin& skin, float scale = 1)
    {
        // Skin and scale together decide the knob's size, so the frame comes after both; bounds
        // read before it would be those of the previous layout.
        knob->setSkin(skin);
        knob->setScale(scale);
        frame();
    }
    // Changes the value as the host would, without going through the knob's mouse handlers.
    void set(float normalised) { parameter->setNormalised(normalised, ParameterSource::host); }
    // The colour at the middle of the knob.
    uint32_t centreColor()
    {
        // Bounds are in UI units and the surface in pixels, hence the factor. A 16-unit knob at
        // (20, 10) is sampled at pixel (28, 18) when the pixel scale is 1.
        auto surface = test::renderAll(*ui);
        const float s = ui->pixelScale();
        const Rect r = knob->boundsInWindow();
        return surface->pixel(int((r.left + r.right) / 2 * s), int((r.top + r.bottom) / 2 * s));
    }
};

TEST_F(KnobTest, ValueSelectsTheCellOfTheGrid)
{
    struct Case
    {
        const char* what;
        int columns, rows;
        bool columnMajor, inverted;
        int frameCount;
        float value;
        // The expected cell number and where that cell sits in the strip, counted in cells.
        int cell, column, row;
    };
    // Row by row, cell 64 of 16 columns is row 4, column 0. Column by column, cell 9 of 8 rows is
    // column 1, row 1; read row by row in 4 columns it would be row 2.
    const Case cases[] = {
        {"value 0", 16, 8, false, false, 128, 0.0f, 0, 0, 0},
        {"value 1", 16, 8, false, false, 128, 1.0f, 127, 15, 7},
        {"value 0.5", 16, 8, false, false, 128, 0.5f, 64, 0, 4},
        {"inverted value 0", 16, 8, false, true, 128, 0.0f, 127, 15, 7},
        {"inverted value 1", 16, 8, false, true, 128, 1.0f, 0, 0, 0},
        {"column-major", 4, 8, true, false, 32, 9.5f / 32, 9, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KnobSkin skin = gridSkin(c.columns, c.rows, 10);
        skin.columnMajor = c.columnMajor;
        skin.frameCount = c.frameCount;
        // The knob is shared by the cases, so the flag is set in both directions.
        knob->setInverted(c.inverted);
        show(skin);
        set(c.value);
        EXPECT_EQ(knob->currentCell(), c.cell);
        const IRect r = knob->cellRect(knob->currentCell());
        EXPECT_EQ(r.left, c.column * 10);
        EXPECT_EQ(r.top, c.row * 10);
        EXPECT_EQ(r.width(), 10);
        EXPECT_EQ(r.height(), 10);
    }
}

TEST_F(KnobTest, FirstFrameOffsetsTheTravel)
{
    // Ten frames from cell 3 end at 3 + 10 - 1 = 12, so the travel leaves the first three and the
    // last three of the 16 cells unused.
    KnobSkin skin = gridSkin(4, 4, 5);
    skin.firstFrame = 3;
    skin.frameCount = 10;
    show(skin);
    set(0);
    EXPECT_EQ(knob->currentCell(), 3);
    set(1);
    EXPECT_EQ(knob->currentCell(), 12);
}

TEST_F(KnobTest, CellSizeAndFixedSizeFollowTheStripAndTheScale)
{
    // The frame size stays in strip pixels, 1000 / 10 = 100, while the fixed size is that times
    // the knob's scale.
    show(gridSkin(10, 10, 100), 0.5f);
    EXPECT_EQ(knob->frameWidth(), 100);
    EXPECT_EQ(knob->frameHeight(), 100);
    EXPECT_FLOAT_EQ(knob->fixedSize().width, 50);
    EXPECT_FLOAT_EQ(knob->fixedSize().height, 50);
    knob->setScale(2);
    frame();
    EXPECT_FLOAT_EQ(knob->fixedSize().width, 200) << "a new scale without a new skin";
    EXPECT_FLOAT_EQ(knob->size().height, 200);
}

TEST_F(KnobTest, EachStateShowsItsStripOrTheOneItFallsBackTo)
{
    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
    struct Case
    {
        const char* what;
        bool hover, pressed;
        uint32_t normal, hovered, dragged;
    };
    // A missing hover strip falls back to the normal one. A missing pressed strip falls back to
    // the hover strip if there is one, hence green and not red while dragging in the second row.
    const Case cases[] = {
        {"normal strip only", false, false, red, red, red},
        {"normal and hover", true, false, red, green, green},
        {"all three", true, true, red, green, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KnobSkin skin = gridSkin(2, 1, 16, {red});
        if (c.hover)
            skin.hoverImage = makeStrip(2, 1, 16, {green});
        if (c.pressed)
            skin.pressedImage = makeStrip(2, 1, 16, {blue});
        show(skin);
        // The pointer still rests on the knob from the previous case, so it has to leave before
        // the normal strip can show.
        ui->mouseMoveTo(150, 90);
        EXPECT_EQ(centreColor(), c.normal);
        ui->mouseMoveTo(28, 18);
        EXPECT_EQ(centreColor(), c.hovered);
        ui->mouseDown(0);
        EXPECT_EQ(centreColor(), c.dragged);
        // Ends the drag, or the next case would start in the pressed state.
        ui->mouseUp(0);
    }
}

// A PNG strip of the bundle's resources with four differently coloured cells: whatever
// the scales, the knob's pixels hold only the shown cell's colour (and the transparent
// surroundings at its edges).
TEST_F(KnobTest, CellsNeverBleedIntoEachOtherAtScaleOneAndTwo)
{
    // Green sits between red and blue, so a sample taken from either neighbour brings in a red or
    // blue component.
    const std::vector<uint32_t> colors = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u};
    test::ScratchFolder bundle;
    boost::filesystem::create_directories(bundle / "knobs");
    const std::vector<uint8_t> png = makeStrip(4, 1, 8, colors)->encodePng();
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // image is loaded from the file.
    std::ofstream(bundle / "knobs/strip.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    test::BundleResources resources(bundle.path);
    KnobSkin skin;
    skin.normalImage = imageFromResource(L"knobs/strip.png");
    ASSERT_TRUE(skin.normalImage);
    skin.columns = 4;
    skin.rows = 1;
    skin.frameCount = 4;
    for (float uiScale : {1.0f, 2.0f}) {
        // An 8-pixel cell becomes 12 or 18.4 units at the larger scales, so its edges also fall
        // between pixels.
        for (float knobScale : {1.0f, 1.5f, 2.3f}) {
            SCOPED_TRACE(testing::Message() << "UI scale " << uiScale << ", knob scale " << knobScale);
            ui->setUIScale(uiScale);
            show(skin, knobScale);
            set(0.3f); // the green cell, between red and blue
            ASSERT_EQ(knob->currentCell(), 1);
            auto surface = test::renderAll(*ui);
            const float s = ui->pixelScale();
            const Rect r = knob->boundsInWindow();
            int greenPixels = 0;
            // Two pixels beyond each edge are included, where blending with a neighbouring cell
            // would show.
            for (int y = int(r.top * s) - 2; y < int(r.bottom * s) + 2; ++y) {
                for (int x = int(r.left * s) - 2; x < int(r.right * s) + 2; ++x) {
                    const uint32_t p = surface->pixel(x, y);
                    // The mask keeps red and blue and leaves out alpha, so partly covered green
                    // edges and the empty surroundings pass.
                    ASSERT_EQ(p & 0x00FF00FFu, 0u) << "pixel " << x << "," << y << " = " << std::hex << p;
                    greenPixels += (p == 0xFF00FF00u);
                }
            }
            // A knob that drew nothing would pass the colour check, so at least half its area must
            // be opaque green: more than 32 of 64 pixels at scale 1.
            EXPECT_GT(greenPixels, int(8 * knobScale * s) * int(8 * knobScale * s) / 2);
        }
    }
}

TEST_F(KnobTest, WithoutAParameterItShowsTheFirstFrameAndEditsNothing)
{
    show(gridSkin(4, 1, 8));
    // Takes away the parameter bound by the fixture; the drag below must leave that one at 0.
    knob->setParameter(nullptr);
    EXPECT_EQ(knob->currentCell(), 0);
    knob->setInverted(true);
    // Without a value the knob stands at the start of its travel, which is the last of the four
    // cells when inverted.
    EXPECT_EQ(knob->currentCell(), 3);
    ui->mouseMoveTo(25, 15);
    ui->mouseDown(0);
    ui->mouseMove(25, 5, 0, -10);
    ui->mouseUp(0);
    EXPECT_FLOAT_EQ(parameter->getNormalised(), 0);
}

TEST_F(KnobTest, EditsAreGesturesAndARightClickAsksForTheContextMenu)
{
    show(gridSkin(4, 1, 16));
    test::GestureLog log;
    log.watch(*parameter);
    std::vector<std::vector<std::shared_ptr<ParameterBase>>> requests;
    auto token = std::make_shared<int>(0);
    // Listening on the root instead of the knob also checks that the request travels up the tree.
    ui->root()->eventSlot<ParameterContextEvent>().connect(
        token, [&requests](ParameterContextEvent& e) { requests.push_back(e.parameters()); });

    ui->mouseMoveTo(28, 18);
    ui->mouseDown(0);
    EXPECT_EQ(ui->captured(), knob);
    EXPECT_TRUE(ui->isCursorLocked()) << "the pointer stays put while the knob turns";
    // With the cursor locked the position does not change and the movement arrives in the deltas;
    // 40 units upwards raise the value to 0.100.
    ui->mouseMove(28, 18, 0, -40);
    ui->mouseUp(0);
    ui->mouseDoubleClick(0);
    ui->mouseDown(1);
    ui->mouseUp(1);
    // The drag and the double click, which returns the value to 0, are separate gestures. The
    // right click adds no entry.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "0.100", "end", "begin", "0.000", "end"}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front(), std::vector<std::shared_ptr<ParameterBase>>{parameter});
}

TEST_F(KnobTest, RemovingTheKnobMidDragClosesTheGesture)
{
    show(gridSkin(4, 1, 16));
    ui->mouseMoveTo(28, 18);
    ui->mouseDown(0);
    ui->mouseMove(28, 18, 0, -40);
    EXPECT_TRUE(parameter->gestureActive);
    knob->removeFromParent();
    // Drops the fixture's own reference, so the knob can go away while the button is still down.
    knob.reset();
    EXPECT_FALSE(parameter->gestureActive);
    // The release arrives after the knob has left the tree and must still be handled.
    ui->mouseUp(0);
}

} // namespace
} // namespace corvid
