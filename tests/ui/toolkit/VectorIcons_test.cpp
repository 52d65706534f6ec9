// The ".vec" reader and the icon component: commands, damaged data, sizes, margins and
// pixels; the writer and the icon set the panels use.
#include "ToolkitTestSupport.h"

#include "VecWriter.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/VectorDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::ManualClock;
using test::makeUI;
using Verb = Path::Verb;

// Copies the float's raw bytes, so NaN and negative zero keep their exact bit patterns on the way
// into the data. The string is built with an explicit length because most numbers contain zero
// bytes: 1.0f is 00 00 80 3F, and a C string would end at once.
std::string number(float value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    return std::string(bytes, 4); // little-endian on this machine, as the format stores it
}

// A header of natural size w × h followed by raw command bytes.
std::string drawing(float w, float h, const std::string& commands)
{
    // Nine filler bytes and two floats make 17 bytes before the first command. The reader takes
    // the filler as it is, so the tests need no real signature here.
    return std::string(9, 'h') + number(w) + number(h) + commands;
}

// An opcode byte with its operands packed right behind it, four bytes each and no separators:
// op('l', {4, 6}) is 9 bytes. The operand count is not checked, so a caller can also build a
// command that is too short.
std::string op(char opcode, std::initializer_list<float> operands)
{
    std::string out(1, opcode);
    for (float v : operands)
        out += number(v);
    return out;
}

// Colours are three raw bytes, not floats. For 'f' this is the whole command; for 's' the caller
// must append number(width), or the reader takes the next four bytes as the width.
std::string paint(char opcode, uint8_t r, uint8_t g, uint8_t b)
{
    return std::string{opcode, char(r), char(g), char(b)};
}

TEST(VectorFormat, HeaderGivesTheNaturalSizeAndShortDataGivesNothing)
{
    // Empty data, and 16 bytes, which is one short of the 17-byte header. Neither may yield a size
    // read from a partial header.
    for (const std::string& bytes : {std::string(), std::string(16, 'x')}) {
        const VectorImage image = VectorDrawing::parse(bytes);
        EXPECT_TRUE(image.paths.empty());
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
    }
    // Exactly a header and no commands is valid: the size is kept although there is nothing to
    // draw.
    const VectorImage image = VectorDrawing::parse(drawing(16, 12, ""));
    EXPECT_TRUE(image.paths.empty());
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 12);
}

TEST(VectorFormat, EachCommandAddsItsSegmentWithYTurnedDown)
{
    struct Case
    {
        std::string command;
        std::vector<Verb> verbs;
        std::vector<Point> points;
    };
    // The format's y axis points up and the screen's down, so an expected y is h minus the stored
    // y: the operands (4, 6) come back as (4, 4) with a height of 10.
    const float h = 10;
    const std::string start = op('m', {1, 9}); // (1, 1) on screen
    // Upper and lower case of a letter must give the same segment, so the cases come in pairs with
    // equal expectations.
    const Case cases[] = {
        {op('l', {4, 6}), {Verb::Move, Verb::Line}, {{1, 1}, {4, 4}}},
        {op('L', {4, 6}), {Verb::Move, Verb::Line}, {{1, 1}, {4, 4}}},
        {op('c', {2, 8, 3, 7, 4, 6}), {Verb::Move, Verb::Cubic}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {op('C', {2, 8, 3, 7, 4, 6}), {Verb::Move, Verb::Cubic}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        // v: the first control point is the current point.
        {op('v', {3, 7, 4, 6}), {Verb::Move, Verb::Cubic}, {{1, 1}, {1, 1}, {3, 3}, {4, 4}}},
        {op('V', {3, 7, 4, 6}), {Verb::Move, Verb::Cubic}, {{1, 1}, {1, 1}, {3, 3}, {4, 4}}},
        // y: the second control point is the end.
        {op('y', {2, 8, 4, 6}), {Verb::Move, Verb::Cubic}, {{1, 1}, {2, 2}, {4, 4}, {4, 4}}},
        {op('Y', {2, 8, 4, 6}), {Verb::Move, Verb::Cubic}, {{1, 1}, {2, 2}, {4, 4}, {4, 4}}},
    };
    for (const Case& c : cases) {
        // The fill is there because a path without paint is dropped, which would leave no segment
        // to compare.
        const VectorImage image = VectorDrawing::parse(drawing(10, h, start + c.command + paint('f', 1, 2, 3) + "p"));
        ASSERT_EQ(image.paths.size(), 1u) << c.command[0];
        EXPECT_EQ(image.paths[0].path.verbList(), c.verbs) << c.command[0];
        EXPECT_EQ(image.paths[0].path.pointList(), c.points) << c.command[0];
    }
}

TEST(VectorFormat, PaintsAndFillRulesBelongToTheirPath)
{
    const std::string square = op('m', {0, 0}) + op('l', {4, 0}) + op('l', {4, 4});
    // Three squares, each closed by "p": fill only, stroke only, then both. The operand of X picks
    // the rule, with nonzero meaning even-odd. The second square passes -0.0f, whose sign bit is
    // set, so a reader that tested the raw bytes for zero instead of comparing floats would choose
    // the wrong rule.
    const VectorImage image = VectorDrawing::parse(drawing(
        8, 8,
        square + op('X', {1}) + paint('f', 0x11, 0x22, 0x33) + "p" + square + op('X', {-0.0f}) + paint('s', 0xAA, 0xBB, 0xCC)
            + number(2.5f) + "p" + square + paint('f', 1, 1, 1) + paint('s', 2, 2, 2) + number(3) + "p"));
    ASSERT_EQ(image.paths.size(), 3u);
    EXPECT_TRUE(image.paths[0].fill);
    EXPECT_FALSE(image.paths[0].stroke);
    // The file holds no alpha; the reader makes colours opaque, so the bytes 11 22 33 become
    // 0xFF112233.
    EXPECT_EQ(image.paths[0].fillColor, 0xFF112233u);
    EXPECT_EQ(image.paths[0].path.fillType(), Path::FillType::EvenOdd);
    EXPECT_FALSE(image.paths[1].fill);
    EXPECT_TRUE(image.paths[1].stroke);
    EXPECT_EQ(image.paths[1].strokeColor, 0xFFAABBCCu);
    EXPECT_EQ(image.paths[1].strokeWidth, 2.5f);
    EXPECT_EQ(image.paths[1].path.fillType(), Path::FillType::Winding) << "negative zero is zero";
    EXPECT_TRUE(image.paths[2].fill && image.paths[2].stroke);
    EXPECT_EQ(image.paths[2].path.fillType(), Path::FillType::Winding) << "each path starts with the winding rule";
}

TEST(VectorFormat, PathsWithoutPointsOrPaintAreDroppedAndTheLastNeedsNoEnd)
{
    const VectorImage image = VectorDrawing::parse(drawing(
        8, 8,
        paint('f', 9, 9, 9) + "p"                    // no points
            + op('m', {1, 1}) + op('l', {2, 2}) + "p" // no paint
            + op('m', {1, 1}) + op('l', {5, 5}) + paint('s', 7, 7, 7) + number(1)));
    ASSERT_EQ(image.paths.size(), 1u);
    EXPECT_EQ(image.paths[0].strokeColor, 0xFF070707u);
}

TEST(VectorFormat, TheCurrentPointCarriesAcrossPaths)
{
    // The first path has a point but no paint, so it is dropped, yet its move to (3, 7), which is
    // (3, 3) on screen, stays the current point for the v command that follows.
    const VectorImage image = VectorDrawing::parse(
        drawing(10, 10, op('m', {3, 7}) + "p" + op('v', {5, 5, 6, 4}) + paint('f', 1, 1, 1)));
    ASSERT_EQ(image.paths.size(), 1u);
    // The new path starts at the origin, its curve's first control point is (3, 3).
    EXPECT_EQ(image.paths[0].path.pointList(), (std::vector<Point>{{0, 0}, {3, 3}, {5, 5}, {6, 6}}));
}

TEST(VectorFormat, ReadingStopsAtAnUnknownOrCutShortCommand)
{
    // Two points and a fill, deliberately left without "p": the path is still open when the damage
    // comes and must be closed by the end of reading.
    const std::string good = op('m', {1, 1}) + op('l', {5, 5}) + paint('f', 1, 2, 3);
    // Would finish the open path and add a second one if the reader skipped the damage and went
    // on, so a count of one path shows that it stopped.
    const std::string later = "p" + op('m', {1, 1}) + op('l', {6, 6}) + paint('f', 4, 5, 6) + "p";
    // The cuts fall inside the operands. The line command, for example, keeps 6 of its 9 bytes:
    // the opcode, the whole x and one byte of y.
    const std::string cases[] = {
        good + "Q" + later,                        // an unknown opcode
        good + "\n" + later,                       // so is any other byte
        good + op('l', {1, 2}).substr(0, 6),       // coordinates cut short
        good + "s\x01\x02\x03\x00",                // a stroke width cut short
        good + "c" + number(1) + number(2),        // a curve cut short
        good + "X" + number(1).substr(0, 3),       // a fill rule cut short
    };
    for (const std::string& commands : cases) {
        const std::string bytes = drawing(8, 8, commands);
        // A copy of exactly the data, so that a read past the end is caught.
        const std::vector<char> exact(bytes.begin(), bytes.end());
        const VectorImage image = VectorDrawing::parse(std::string_view(exact.data(), exact.size()));
        ASSERT_EQ(image.paths.size(), 1u) << "the path read so far is kept";
        EXPECT_EQ(image.paths[0].fillColor, 0xFF010203u);
        // A cut command must add nothing at all, not even the coordinate that was complete, so the
        // two points of the good part remain.
        EXPECT_EQ(image.paths[0].path.countPoints(), 2u);
    }
}

TEST(VectorFormat, AnAbsurdStrokeWidthEndsTheReadingLikeADamagedCommand)
{
    // Stroking with such a width would take the 2D library gigabytes for its pen.
    const std::string good = op('m', {1, 1}) + op('l', {5, 5}) + paint('f', 1, 2, 3);
    const std::string later = "p" + op('m', {1, 1}) + op('l', {6, 6}) + paint('f', 4, 5, 6) + "p";
    struct Case
    {
        float width;
        bool kept;
    };
    // The limit is 4096 in either direction and includes 4096 itself. NaN needs care in the
    // reader: comparisons with it are false, so a test such as width > 4096 alone would let it
    // through.
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), false},
        {std::numeric_limits<float>::infinity(), false},
        {5.8e13f, false},
        {4097, false},
        {-4097, false},
        {4096, true},
        {2.5f, true},
    };
    for (const Case& c : cases) {
        const std::string stroke = paint('s', 7, 8, 9) + number(c.width);
        const VectorImage image = VectorDrawing::parse(drawing(8, 8, good + stroke + later));
        // An accepted width lets reading continue into the later path, hence two paths. A refused
        // one must leave the open path without a stroke, but with the fill that was read before
        // it.
        if (c.kept) {
            ASSERT_EQ(image.paths.size(), 2u) << c.width;
            EXPECT_TRUE(image.paths[0].stroke);
            EXPECT_EQ(image.paths[0].strokeWidth, c.width);
        } else {
            ASSERT_EQ(image.paths.size(), 1u) << c.width << ": nothing after it is read";
            EXPECT_FALSE(image.paths[0].stroke) << c.width;
            EXPECT_EQ(image.paths[0].fillColor, 0xFF010203u) << "the path read so far is kept";
        }
    }
}

TEST(VectorFormat, TheWriterWritesWhatTheReaderReads)
{
    // The writer takes coordinates with y pointing down and has to turn them for the file: y = 2
    // at height 10 is stored as 8, which the reader turns back to 2.
    vec::VecWriter w(20, 10);
    w.moveTo(1, 2);
    w.lineTo(3, 4);
    w.cubicTo(5, 6, 7, 8, 9, 9);
    // The two short curve forms leave out one control point, and the reader puts it back. Here the
    // current point (9, 9) is repeated as the first control point; in the next call the end (13,
    // 4) is repeated as the second. That gives 11 points: one move, one line and three curves of
    // three.
    w.cubicFromCurrent(10, 1, 11, 2);
    w.cubicToEnd(12, 3, 13, 4);
    w.evenOdd(true);
    w.fill(0x102030);
    w.stroke(0x405060, 1.5f);
    w.endPath();
    const VectorImage image = VectorDrawing::parse(w.bytes());
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 10);
    ASSERT_EQ(image.paths.size(), 1u);
    const VectorPath& p = image.paths[0];
    EXPECT_EQ(p.path.pointList(), (std::vector<Point>{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 9}, {9, 9}, {10, 1},
                                                      {11, 2}, {12, 3}, {13, 4}, {13, 4}}));
    EXPECT_EQ(p.path.fillType(), Path::FillType::EvenOdd);
    EXPECT_EQ(p.fillColor, 0xFF102030u);
    EXPECT_EQ(p.strokeColor, 0xFF405060u);
    EXPECT_EQ(p.strokeWidth, 1.5f);
}

TEST(VectorFormat, TheIconCompilerBuildsShapesAndNamesTheLineOfAMistake)
{
    // The icon text is compiled to the binary format and read back, so the checks cover both
    // steps. The indentation and the comment line must not matter.
    const VectorImage image = VectorDrawing::parse(vec::compileIcon(R"(
        # two shapes
        size 24 12
        path fill FF0000
          rect 1 2 3 4
        path stroke 00FF00 2 evenodd
          circle 12 6 5
          line 0 0 4 4
    )"));
    EXPECT_EQ(image.width, 24);
    ASSERT_EQ(image.paths.size(), 2u);
    EXPECT_EQ(image.paths[0].fillColor, 0xFFFF0000u);
    // rect takes x, y, width and height, while Rect holds edges: 1 + 3 = 4 on the right and 2 + 4
    // = 6 at the bottom.
    EXPECT_EQ(image.paths[0].path.bounds(), (Rect{1, 2, 4, 6}));
    EXPECT_EQ(image.paths[1].strokeColor, 0xFF00FF00u);
    EXPECT_EQ(image.paths[1].path.fillType(), Path::FillType::EvenOdd);
    // These are the bounds of the whole second path. The left edge 0 comes from the line's start,
    // and the right edge 17 from the circle, 12 + 5.
    const Rect circle = image.paths[1].path.bounds();
    EXPECT_NEAR(circle.left, 0, 1e-4);
    EXPECT_NEAR(circle.right, 17, 0.01); // the control points of the circle's quarters
    // In turn: a path before the size, a shape before a path, a colour of five digits, an operand
    // that is no number, a path without paint, and an unknown shape.
    for (const char* bad : {"path fill FF0000\n", "size 1 1\nrect 0 0 1 1\n", "size 1 1\npath fill 12345\n",
                            "size 1 1\npath fill FF0000\n  rect 0 0 x 1\n", "size 1 1\npath\n",
                            "size 2 2\npath fill 000000\n  wiggle 1\n"}) {
        try {
            vec::compileIcon(bad);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            // rfind with position 0 tests for a prefix. The line number that follows is not
            // compared.
            EXPECT_EQ(std::string(e.what()).rfind("line ", 0), 0u) << e.what();
        }
    }
}

TEST(VectorDrawingComponent, SizeIsTheNaturalSizeTimesTheScale)
{
    ManualClock clock;
    auto ui = makeUI(clock);
    // The size is known as soon as the constructor has read the data, before the icon has a parent
    // or a validation.
    auto icon = std::make_shared<VectorDrawing>(
        drawing(16, 16, op('m', {0, 0}) + op('l', {16, 16}) + paint('f', 1, 1, 1)));
    EXPECT_EQ(icon->fixedSize(), (SizeF{16, 16}));
    EXPECT_TRUE(icon->cacheRendering());
    ui->root()->addChild(icon);
    icon->setScale(1.75f);
    // The scale is checked after a validation, when the layout has also taken it up: 16 × 1.75 =
    // 28.
    clock.now += 20;
    ui->validate();
    EXPECT_EQ(icon->fixedSize(), (SizeF{28, 28}));
    EXPECT_EQ(icon->size(), (SizeF{28, 28}));

    auto empty = std::make_shared<VectorDrawing>();
    EXPECT_EQ(empty->fixedSize(), (SizeF{0, 0}));
    // Loading into a drawing that belongs to no UI must set the size at once, with no validation
    // to help.
    empty->load(drawing(5, 6, ""));
    EXPECT_EQ(empty->fixedSize(), (SizeF{5, 6}));
}

TEST(VectorDrawingComponent, TheRenderMarginMakesRoomForTheWidestStroke)
{
    ManualClock clock;
    auto ui = makeUI(clock);
    const std::string line = op('m', {0, 0}) + op('l', {8, 8});
    struct Case
    {
        std::string paints;
        int32_t margin;
    };
    // The margins are the widest stroke rounded up, plus 2: 7.2 gives 8 + 2 = 10, and the 0.5
    // beside it does not count. A fill alone needs just the 2. A stroke of -40 is within the
    // reader's limit, so its path stays, but it adds no width. With no painted path left the
    // margin is 0.
    const Case cases[] = {
        {paint('s', 1, 1, 1) + number(3), 5},
        {paint('f', 1, 1, 1), 2},
        {paint('s', 1, 1, 1) + number(0.5f) + "p" + line + paint('s', 1, 1, 1) + number(7.2f), 10},
        // A width that is no number or absurd ends the reading: the line has no paint.
        {paint('s', 1, 1, 1) + number(std::numeric_limits<float>::quiet_NaN()), 0},
        {paint('s', 1, 1, 1) + number(-40), 2},
        {paint('s', 1, 1, 1) + number(3e30f), 0},
        {paint('s', 1, 1, 1) + number(4096), 4098},
        {"", 0},
    };
    for (const Case& c : cases) {
        auto icon = std::make_shared<VectorDrawing>(drawing(8, 8, line + c.paints));
        ui->root()->addChild(icon);
        clock.now += 20;
        ui->validate();
        EXPECT_EQ(icon->renderMargin(), c.margin) << c.margin;
        icon->removeFromParent();
    }
}

// Pixels of drawings painted in a window at backing scales 1 and 2.
class VectorPixels : public ::testing::TestWithParam<float>
{
protected:
    // The clock must be declared before the UI: makeUI uses it during construction, and the UI
    // keeps a function that points to it, so it also has to be destroyed later.
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock, 40, 20);

    VectorPixels() { ui->setBackingScale(GetParam()); }

    // Returns the icon so that a test can change it between two readings. The tests use the
    // drawing's coordinates directly as UI units, which relies on the icon sitting at the root's
    // origin.
    std::shared_ptr<VectorDrawing> show(const std::string& bytes)
    {
        auto icon = std::make_shared<VectorDrawing>(bytes);
        ui->root()->addChild(icon);
        return icon;
    }
    // The colour at a point in UI units.
    uint32_t at(float x, float y)
    {
        // Time moves on before each reading and the whole tree is painted anew, so a property set
        // since the last reading is shown.
        clock.now += 20;
        auto surface = test::renderAll(*ui);
        return surface->pixel(int32_t(x * GetParam()), int32_t(y * GetParam()));
    }
};

TEST_P(VectorPixels, TheFirstPathOfTheFileIsOnTop)
{
    // Two identical squares, red written first and blue second. Red must win, so the paths have to
    // be painted from the last to the first.
    vec::VecWriter w(20, 20);
    for (uint32_t color : {0xFF0000u, 0x0000FFu}) {
        w.moveTo(2, 2);
        w.lineTo(18, 2);
        w.lineTo(18, 18);
        w.lineTo(2, 18);
        w.fill(color);
        w.endPath();
    }
    show(w.bytes());
    EXPECT_EQ(at(10, 10), 0xFFFF0000u);
    // One unit left of the square nothing is painted, and the surface stays transparent.
    EXPECT_EQ(at(1, 10) >> 24, 0u);
}

TEST_P(VectorPixels, OverridesReplaceTheFilesColoursAndWidths)
{
    // The line at 14.5 with width 1 covers 14 to 15, whole pixels at both scales, so its colour is
    // not blended at the edges. The point (16, 10) lies outside it until the stroke is widened.
    auto icon = show(vec::compileIcon("size 20 20\npath fill FF0000\n rect 2 2 6 16\npath stroke 00FF00 1\n"
                                      " line 14.5 0 14.5 20\n"));
    EXPECT_EQ(at(5, 10), 0xFFFF0000u);
    EXPECT_EQ(at(16, 10) >> 24, 0u);
    icon->setOverrideColor(true);
    icon->setColor(0xFF102030u);
    EXPECT_EQ(at(5, 10), 0xFF102030u);
    EXPECT_EQ(at(14, 10), 0xFF102030u) << "the stroke takes the colour too";
    icon->setOverrideStrokeWidth(true);
    // Width 6 around 14.5 reaches from 11.5 to 17.5, which fully covers the pixel read at 16.
    icon->setStrokeWidth(6);
    EXPECT_EQ(at(16, 10), 0xFF102030u);
    // The width override stays on, so the point is still covered and now shows the file's own
    // green.
    icon->setOverrideColor(false);
    EXPECT_EQ(at(16, 10), 0xFF00FF00u);
}

TEST_P(VectorPixels, ScaleDrawsTheDrawingLarger)
{
    // The square ends at 5, so (7, 7) is empty at first. At scale 2 it ends at 10, which takes in
    // (7, 7) but not (11, 11).
    auto icon = show(vec::compileIcon("size 10 10\npath fill 0000FF\n rect 0 0 5 5\n"));
    EXPECT_EQ(at(7, 7) >> 24, 0u);
    icon->setScale(2);
    EXPECT_EQ(at(7, 7), 0xFF0000FFu);
    EXPECT_EQ(at(11, 11) >> 24, 0u);
}

TEST_P(VectorPixels, WithoutAntialiasingEdgesAreHard)
{
    // The slanted side from (20, 0) to (0, 20) cuts through pixels, which antialiasing would give
    // partial alpha; an upright rectangle could not show the difference.
    auto icon = show(vec::compileIcon("size 20 20\npath fill FFFFFF\n poly 0 0 20 0 0 20\n"));
    icon->setAntialias(false);
    clock.now += 20;
    auto surface = test::renderAll(*ui);
    for (int32_t y = 0; y < surface->height(); ++y)
        for (int32_t x = 0; x < int32_t(20 * GetParam()); ++x) {
            const uint32_t alpha = surface->pixel(x, y) >> 24;
            EXPECT_TRUE(alpha == 0 || alpha == 255) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Scales, VectorPixels, ::testing::Values(1.0f, 2.0f));

TEST(IconSet, EveryIconThePanelsUseIsInTheBundleAndDrawsSomething)
{
    // Has to live until the last resource is read: it points the lookup at the bundle, and its
    // destructor empties the caches so that later tests do not see these resources.
    test::BundleResources resources;
    const char* names[] = {
        "add_location", "arrow_back", "arrow_forward", "bank", "bank_open", "cancel", "cancel_thin",
        "chevron_down", "chevron_up", "copy", "cut", "dice", "done", "download", "factory",
        "filter_band_pass", "filter_high_pass", "filter_high_shelf", "filter_low_pass", "filter_low_shelf", "filter_notch",
        "filter_peak", "filter_wand", "folder", "folder_add", "folder_filled", "folder_open",
        "folder_open_filled", "grid_view", "heart", "list_view", "maximize", "minimize", "new", "padlock",
        "paste", "redo", "resizehandle", "save", "small_arrow_down", "small_arrow_up", "stereo_left",
        "stereo_left_inactive", "stereo_left_right_inactive", "stereo_mid", "stereo_mid_inactive",
        "stereo_mid_side_inactive", "stereo_right", "stereo_right_inactive", "stereo_side",
        "stereo_side_inactive", "tool_bell_tool", "tool_match_eq", "tool_pan", "tool_pencil",
        "tool_record_reference", "tool_reference", "tool_select_point", "tool_stop", "tool_zoom", "undo", "user",
        "warning", "zoom"};
    // Names are widened character by character, which is enough for plain ASCII: "undo" becomes
    // L"icons/undo.vec".
    std::vector<std::wstring> resourceNames;
    for (const char* name : names)
        resourceNames.push_back(L"icons/" + std::wstring(name, name + std::strlen(name)) + L".vec");
    // The filter panel's type buttons read theirs from the product's own folder.
    for (const wchar_t* type : {L"low_pass", L"band_pass", L"high_pass", L"notch", L"low_shelf", L"peak", L"high_shelf"})
        resourceNames.push_back(L"wtfi/filter_" + std::wstring(type) + L".vec");
    for (const std::wstring& resource : resourceNames) {
        const std::string name(resource.begin(), resource.end());
        const VectorImage image = VectorDrawing::parse(Resource::get(resource)->bytes);
        EXPECT_FALSE(image.paths.empty()) << name;
        EXPECT_GT(image.width, 0) << name;
        EXPECT_GT(image.height, 0) << name;
        for (const VectorPath& p : image.paths) {
            const Rect b = p.path.bounds();
            // Allows one unit beyond each edge, so a drawing 16 wide may span -1 to 17. The bounds
            // include the control points of curves, which can lie outside the visible shape, and
            // they take no account of stroke width.
            EXPECT_TRUE(b.left >= -1 && b.top >= -1 && b.right <= image.width + 1 && b.bottom <= image.height + 1)
                << name << " stays inside its box";
        }
    }
}

} // namespace
} // namespace corvid
