// The lane backdrop (plain, striped while the lane is off, the theme's picture cut per
// lane) and the scroller around the lanes.
#include "ui/toolkit/ToolkitTestSupport.h"
#include "platform/ScratchFolder.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/gfx/Image.h"
#include "engine/platform/Paths.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/ThemePalette.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvid {
namespace {

// The theme file sits in the support folder: a folder of this process's own, so cases run
// side by side never read each other's theme.
const auto* const laneScratchSupport = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

using test::ManualClock;

// Each call makes a separate parameter, so lanes built from two calls switch independently of each
// other.
std::shared_ptr<Parameter<bool, false>> makeLaneSwitch(bool on)
{
    auto p = std::make_shared<Parameter<bool, false>>();
    p->setup(L"Enabled", on ? 1 : 0, std::make_shared<BoolMapper>(), nullptr, false, L"", false, 1, 2, true);
    return p;
}

class LaneBackground : public test::UIFixture<>
{
protected:
    // The support folder must exist before a case writes its theme: an ofstream creates the file
    // but not the folders above it, and a failed open would go unreported.
    LaneBackground() : UIFixture(200, 100) { boost::filesystem::create_directories(getPaths().supportFolder); }
    // The loaded theme is shared by the whole process, so the file is removed first and the theme
    // loaded again after it. In the other order the colours and picture of this case would stay in
    // force for the next one.
    ~LaneBackground() override
    {
        std::remove(themePath().c_str());
        loadColorTheme();
    }

    // Hands the background back so that a case can build and place it in one expression. The
    // closing validate() runs the layout, so the lane has its bounds before anything is rendered.
    // The height equals that of the 200 x 100 window.
    std::shared_ptr<UILaneBackground> place(std::shared_ptr<UILaneBackground> background, float left, float width)
    {
        background->setFixedSize(width, 100);
        background->setMarginsLeftTop(left, 0);
        ui->root()->addChild(background);
        ui->validate();
        return background;
    }

    static std::string themePath() { return getPaths().supportFolder + "/colors.conf"; }
    // Cases call this before they build a background that should show the theme's picture.
    void writeTheme(const std::string& json)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // load below reads the complete file. A named stream would still be open at that point.
        std::ofstream(themePath()) << json;
        loadColorTheme();
    }
    // A 100 x 100 picture: red on the left half, blue on the right.
    std::string writePicture()
    {
        // Row-major ARGB, indexed y * 100 + x: column 49 is the last red one and column 50 the
        // first blue one.
        std::vector<uint32_t> pixels(100 * 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                pixels[size_t(y * 100 + x)] = x < 50 ? 0xFFFF0000u : 0xFF0000FFu;
        auto png = Image::makeFromPixels(100, 100, pixels)->encodePng();
        const std::string path = scratch / "backdrop.png";
        // Binary mode keeps the PNG bytes from being altered by newline translation. The temporary
        // stream closes here, so the file is complete when its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        return path;
    }
    // Gathers the distinct pixel values of the area, with right and bottom excluded. Comparing the
    // result with a one-element set therefore proves that every pixel in the area has that one
    // colour.
    std::set<uint32_t> colours(const Surface& s, IRect area)
    {
        std::set<uint32_t> found;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                found.insert(s.pixel(x, y));
        return found;
    }

    // As a member it is destroyed after the fixture's destructor body, so the theme naming a
    // picture in this folder is dropped before the folder object goes.
    test::ScratchFolder scratch;
};

TEST_F(LaneBackground, PlainWhileOnStripedWhileOff)
{
    auto laneSwitch = makeLaneSwitch(true);
    auto background = place(std::make_shared<UILaneBackground>(laneSwitch, 0, L""), 0, 100);
    // A lane without a switch counts as on: it has to stay plain when its neighbour is switched
    // off further down.
    auto always = place(std::make_shared<UILaneBackground>(nullptr, 1, L""), 100, 100);
    const uint32_t panel = themePalette().panel_background;
    auto surface = test::renderAll(*ui);
    EXPECT_EQ(colours(*surface, IRect::makeWH(200, 100)), std::set<uint32_t>{panel});

    laneSwitch->setRawValue(0, ParameterSource::user);
    // The change itself must mark the cached drawing as stale, before any frame runs, or the next
    // render could reuse the plain one.
    EXPECT_TRUE(background->isCacheDirty());
    surface = test::renderAll(*ui);
    const auto striped = colours(*surface, IRect::makeWH(100, 100));
    // Checked with contains rather than equality, because the edges of the stripes may add blended
    // colours.
    EXPECT_TRUE(striped.contains(themePalette().control_background));
    EXPECT_TRUE(striped.contains(panel));
    EXPECT_EQ(colours(*surface, IRect::makeXYWH(100, 0, 100, 100)), std::set<uint32_t>{panel});
    // The pattern runs diagonally: it repeats every 34 units across (a 17 x 17 step along its axis).
    for (int y = 0; y < 60; y += 7)
        for (int x = 0; x < 60; x += 5) {
            EXPECT_EQ(surface->pixel(x, y), surface->pixel(x + 34, y)) << x << "," << y;
            EXPECT_EQ(surface->pixel(x + 1, y), surface->pixel(x, y + 1)) << x << "," << y;
        }

    laneSwitch->setRawValue(1, ParameterSource::user);
    surface = test::renderAll(*ui);
    EXPECT_EQ(colours(*surface, IRect::makeWH(200, 100)), std::set<uint32_t>{panel});
}

TEST_F(LaneBackground, NeighbouringLanesAreOffsetByFive)
{
    auto first = place(std::make_shared<UILaneBackground>(makeLaneSwitch(false), 0, L""), 0, 100);
    auto second = place(std::make_shared<UILaneBackground>(makeLaneSwitch(false), 1, L""), 100, 100);
    // The second lane was placed at x 100. Moving it to the origin and showing one lane at a time
    // lets both renders be compared at the same coordinates, with only the lane index differing.
    second->setMarginLeft(0);
    second->setMarginTop(0);
    first->setVisibility(UIComponent::Gone);
    auto lane1 = test::renderAll(*ui);
    second->setVisibility(UIComponent::Gone);
    first->setVisibility(UIComponent::Visible);
    auto lane0 = test::renderAll(*ui);
    // Lane 1 shows at y + 5 what lane 0 shows at y, for example row 8 against row 3. The last row
    // read is 57 + 5 = 62, within the lane.
    for (int y = 0; y < 60; y += 3)
        for (int x = 0; x < 60; x += 4)
            EXPECT_EQ(lane1->pixel(x, y + 5), lane0->pixel(x, y)) << x << "," << y;
}

TEST_F(LaneBackground, ThemePictureIsCutSoLanesLineUp)
{
    const std::string picture = writePicture();
    writeTheme("{\"lanes_backdrop\": \"" + picture + "\"}");
    auto left = place(std::make_shared<UILaneBackground>(makeLaneSwitch(true), 0, L"lanes"), 0, 100);
    auto right = place(std::make_shared<UILaneBackground>(makeLaneSwitch(true), 1, L"lanes"), 100, 100);
    ASSERT_TRUE(left->backdrop());
    // The theme gives no alpha, so the picture is fully opaque.
    EXPECT_EQ(left->backdropAlpha(), 1.0f);
    auto surface = test::renderAll(*ui);
    // The 100-wide picture spans the 200-wide root: red under the left lane, blue under the right.
    EXPECT_EQ(surface->pixel(20, 50), 0xFFFF0000u);
    // Across the 200-wide root, x 20 falls on picture column 10 and x 180 on column 90, both far
    // from the colour change at column 50.
    EXPECT_EQ(surface->pixel(180, 50), 0xFF0000FFu);
}

TEST_F(LaneBackground, PictureAndAlphaComeFromTheTheme)
{
    const std::string picture = writePicture();
    // This file exists but cannot be decoded, which is a different failure from the missing file
    // in the table below.
    std::ofstream(scratch / "broken.png") << "not a picture";
    // An alpha that is not a number falls back to 1 and keeps the picture. A picture that cannot
    // be loaded takes its alpha with it: the last two rows ask for 0.5 and still expect 1.
    struct Case
    {
        std::string theme;
        bool picture;
        float alpha;
    } cases[] = {
        {"{}", false, 1.0f},
        {"{\"lanes_backdrop\": \"" + picture + "\", \"lanes_backdrop_alpha\": \"0.35\"}", true, 0.35f},
        {"{\"lanes_backdrop\": \"" + picture + "\", \"lanes_backdrop_alpha\": \"dim\"}", true, 1.0f},
        {"{\"lanes_backdrop\": \"" + scratch / "missing.png" + "\", \"lanes_backdrop_alpha\": \"0.5\"}", false, 1.0f},
        {"{\"lanes_backdrop\": \"" + scratch / "broken.png" + "\", \"lanes_backdrop_alpha\": \"0.5\"}", false, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        writeTheme(c.theme);
        // Built anew after each theme load and never added to the tree: picture and alpha can be
        // asked for without layout or rendering.
        UILaneBackground background(nullptr, 0, L"lanes");
        EXPECT_EQ(background.backdrop() != nullptr, c.picture);
        EXPECT_FLOAT_EQ(background.backdropAlpha(), c.alpha);
    }
    // A relative name is found in the support folder.
    std::ofstream(getPaths().supportFolder + "/lanes-pic.png", std::ios::binary)
        << std::ifstream(picture, std::ios::binary).rdbuf();
    writeTheme("{\"lanes_backdrop\": \"lanes-pic.png\"}");
    EXPECT_TRUE(UILaneBackground(nullptr, 0, L"lanes").backdrop());
    EXPECT_FALSE(UILaneBackground(nullptr, 0, L"").backdrop());
    // The fixture's destructor deletes only the theme file, so this copy has to be removed here or
    // it would remain for later cases in the same support folder.
    std::remove((getPaths().supportFolder + "/lanes-pic.png").c_str());
}

TEST(LaneBackdropAlpha, TextAndByte)
{
    // The alpha is clamped to 0..1 and scaled by 255: 0.35 gives 89.25 and so 89, 1.7 ends at 255
    // and -0.2 at 0.
    struct Case
    {
        float alpha;
        int32_t byte;
    } cases[] = {{0.35f, 89}, {1.0f, 255}, {1.7f, 255}, {-0.2f, 0}, {0.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(UILaneBackground::backdropAlphaByte(c.alpha), c.byte) << c.alpha;
    EXPECT_FLOAT_EQ(UILaneBackground::parseBackdropAlpha(L"0.35"), 0.35f);
    EXPECT_FLOAT_EQ(UILaneBackground::parseBackdropAlpha(L"half"), 1.0f);
    // Common number parsers accept this text as a float, so it needs the fallback to 1 as much as
    // plain words do.
    EXPECT_FLOAT_EQ(UILaneBackground::parseBackdropAlpha(L"nan"), 1.0f);
}

class LaneScroller : public test::UIFixture<>
{
protected:
    LaneScroller() : UIFixture(200, 200) {}
};

TEST_F(LaneScroller, ScrollbarModes)
{
    // The content is 60 high in a 150 high viewport, so there is nothing to scroll. Mode 0 shows
    // the thumb even then, mode 1 keeps the bar but hides the thumb, and mode 2 creates no bar at
    // all.
    struct Case
    {
        int32_t mode;
        bool bar;
        bool thumbShown;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto scroller = std::make_shared<TipletScroller>(1, c.mode);
        scroller->setFixedSize(100, 150);
        scroller->content()->setFixedSize(90, 60);
        ui->root()->addChild(scroller);
        frame();
        // An assertion that ends the case, because the checks below dereference the scrollbar.
        ASSERT_EQ(scroller->scrollbar() != nullptr, c.bar);
        EXPECT_EQ(scroller->children().size(), c.bar ? 2u : 1u);
        if (c.bar) {
            EXPECT_EQ(scroller->scrollbar()->boundsInWindow().right, 100);
            EXPECT_EQ(scroller->scrollbar()->size().height, 150);
            EXPECT_EQ(scroller->scrollbar()->thumb()->isVisible(), c.thumbShown);
        }
        // Leaves the root empty, so the next mode is laid out under the same conditions.
        scroller->removeFromParent();
    }
}

TEST_F(LaneScroller, FillViewportStretchesTheContent)
{
    auto scroller = std::make_shared<TipletScroller>(1, 2);
    scroller->setFixedSize(100, 150);
    ui->root()->addChild(scroller);
    frame();
    scroller->fillViewport = true;
    // The flag is a plain field, so after writing it the scroller is told which field changed; the
    // following frame applies it.
    scroller->invalidate(&scroller->fillViewport);
    frame();
    EXPECT_EQ(scroller->content()->minSize().height, 150);
    // A resize alone is enough for the minimum to follow, from 150 to 180, with no further
    // invalidate call.
    scroller->setFixedSize(100, 180);
    frame();
    EXPECT_EQ(scroller->content()->minSize().height, 180);
    scroller->fillViewport = false;
    scroller->invalidate(&scroller->fillViewport);
    frame();
    // Switching the flag off takes the minimum back to 0 instead of leaving the last stretched
    // height behind.
    EXPECT_EQ(scroller->content()->minSize().height, 0);

    // With 0 as its first argument the scroller runs horizontally, so the stretch applies to the
    // width. The flag is set before the first frame here and needs no invalidate.
    auto row = std::make_shared<TipletScroller>(0, 2);
    row->setFixedSize(120, 50);
    row->fillViewport = true;
    ui->root()->addChild(row);
    frame();
    EXPECT_EQ(row->content()->minSize().width, 120);
}

} // namespace
} // namespace corvid
