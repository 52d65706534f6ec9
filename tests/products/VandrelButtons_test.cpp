// The flagship's image buttons, two-state switch and panel background: which pictures a
// prefix gives, where and how a button draws, its enabled look and clicks, the switch's
// edits of its bool parameter, and the nine-patch's reach past the bounds.
#include "platform/ScratchFolder.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/gfx/Image.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/vandrel/ui/CorvidButtons.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvid::vandrel {
namespace vandrel_buttons_test {

// Checks image buttons by the pixels they produce and the events they send. Plain one-colour
// pictures are either written as PNG files to a scratch folder, for the loading and panel tests,
// or handed straight to a button, and their colour or size then tells which one was used. The two
// fixtures add a component to a small UI, move a simulated mouse and run a frame before reading
// pixels or visibility, since a change shows after the next frame. The switch tests also follow
// the bound parameter and the gestures recorded for it.
std::shared_ptr<const Image> solid(int w, int h, uint32_t argb = 0xFFFF0000u)
{
    return Image::makeFromPixels(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), argb));
}

// The folders are made first because a file stream does not create them. The stream is a temporary
// that closes at the end of its statement, so the file is complete before a test loads it.
void writePng(const std::filesystem::path& path, int w, int h)
{
    std::filesystem::create_directories(path.parent_path());
    const auto png = solid(w, h)->encodePng();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// The parameter starts at false, which the switch tests count on when they expect the first click
// to give 1. It is shared because the switch and the test both hold it.
std::shared_ptr<Parameter<bool, false>> makeSwitch(const std::wstring& name)
{
    auto p = std::make_shared<Parameter<bool, false>>();
    p->setup(name, 0, std::make_shared<BoolMapper>(), nullptr, false, L"", false, 1, 2, true);
    return p;
}

// Points the resources at a folder while it lives, then back at the ones before.
class ScratchResources
{
public:
    // The folder has to outlive this object, so tests declare their ScratchFolder first.
    explicit ScratchResources(const std::string& folder)
    {
        // Decoded pictures are shared between loads, so the caches are emptied before the root
        // moves. Otherwise a picture read earlier under the same name could be returned in place
        // of the one in the new folder.
        releaseGraphicsCaches();
        clearResourceCache();
        resources.emplace(folder);
    }
    ~ScratchResources()
    {
        // The member is released by hand because members are otherwise destroyed after this body,
        // which would put its own clean-up after initResourceRoot and not before it.
        resources.reset();
        initResourceRoot();
    }

private:
    // Optional so that it can start after the caches are emptied and end before the root is set up
    // again.
    std::optional<corvid::test::BundleResources> resources;
};

// A missing look borrows the one before it in the order default, hovered, pressed. Each file has
// its own width, so the width of the pressed picture names the file it came from.
TEST(VandrelButtonImages, MissingLooksFallBackToTheOnesBefore)
{
    corvid::test::ScratchFolder folder;
    const std::filesystem::path root = folder.path;
    writePng(root / "VnDl/plain/default.png", 4, 4);
    writePng(root / "VnDl/pressonly/default.png", 4, 4);
    writePng(root / "VnDl/pressonly/pressed.png", 6, 6);
    writePng(root / "VnDl/hoveronly/default.png", 4, 4);
    writePng(root / "VnDl/hoveronly/hovered.png", 8, 8);
    // A prefix is plain text put before "default.png" and need not end at a folder:
    // "VnDl/stem/inactive_" finds inactive_default.png.
    writePng(root / "VnDl/stem/inactive_default.png", 10, 4);
    ScratchResources resources(root.string());
    struct Case
    {
        const wchar_t* prefix;
        bool hoveredIsDefault, pressedIsHovered;
        int pressedWidth;
    };
    // With just a pressed file, hovered is the default and pressed is its own 6 pixels. With just
    // a hovered file, pressed takes hovered and is 8 wide, not the default's 4.
    const Case cases[] = {
        {L"VnDl/plain/", true, true, 4},
        {L"VnDl/pressonly/", true, false, 6},
        {L"VnDl/hoveronly/", false, true, 8},
        {L"VnDl/stem/inactive_", true, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix, c.prefix + std::wcslen(c.prefix)));
        const ButtonImages images = loadButtonImages(c.prefix);
        ASSERT_TRUE(images.defaultImage);
        // These compare pointers: a borrowed look is the same image object, not a second copy with
        // equal pixels.
        EXPECT_EQ(images.hovered == images.defaultImage, c.hoveredIsDefault);
        EXPECT_EQ(images.pressed == images.hovered, c.pressedIsHovered);
        ASSERT_TRUE(images.pressed);
        EXPECT_EQ(images.pressed->width(), c.pressedWidth);
    }
    // A second editor's buttons share the decoded pictures.
    EXPECT_EQ(loadButtonImages(L"VnDl/plain/").defaultImage, loadButtonImages(L"VnDl/plain/").defaultImage);
}

TEST(VandrelButtonImages, AMissingDefaultIsEmptyLoggedOnceAndSizesNothing)
{
    corvid::test::ScratchFolder folder;
    ScratchResources resources(folder.path);
    corvid::test::LogCapture log;
    // Warnings are once per process: a name of its own for each run.
    static int run = 0;
    const std::wstring prefix = L"VnDl/absent" + std::to_wstring(++run) + L"/";
    const ButtonImages images = loadButtonImages(prefix);
    // The repeated load is there for the log count below, which must stay at one for both calls
    // and for the three looks together.
    loadButtonImages(prefix);
    EXPECT_FALSE(images.defaultImage);
    EXPECT_FALSE(images.hovered);
    EXPECT_FALSE(images.pressed);
    EXPECT_EQ(log.taken().size(), 1u);
    CorvidButton button;
    button.setImages(images);
    // A button without pictures asks for no room, and measuring it must cope with three null
    // images.
    EXPECT_EQ(button.minSize().width, 0);
    EXPECT_EQ(button.minSize().height, 0);
}

class VandrelButtonTest : public corvid::test::UIFixture<>
{
protected:
    VandrelButtonTest() : corvid::test::UIFixture<>(200, 120) {}

    // The frame at the end lays the button out, so that callers can aim the mouse or read pixels
    // straight away.
    std::shared_ptr<CorvidButton> addButton(float x, float y, float size, const ButtonImages& images)
    {
        auto b = std::make_shared<CorvidButton>();
        b->setFixedSize(size, size);
        b->setMarginsLeftTop(x, y);
        b->setImages(images);
        ui->root()->addChild(b);
        frame();
        return b;
    }
    // Red is default, green hovered and blue pressed. At 148 pixels each draws 74 units wide,
    // which exactly fills the 74-unit buttons used with it.
    ButtonImages looks()
    {
        return {solid(148, 148, 0xFFFF0000u), solid(148, 148, 0xFF00FF00u), solid(148, 148, 0xFF0000FFu)};
    }
    // Each call renders the whole UI again, so it shows the state as of the last frame, not an
    // earlier picture.
    uint32_t pixelAt(float x, float y) { return corvid::test::renderAll(*ui)->pixel(int(x), int(y)); }
};

TEST_F(VandrelButtonTest, HalfSizePictureIsCentredOnWholeUnits)
{
    struct Case
    {
        float size;
        IRect drawn; // relative to the button
    };
    // A 148 pixel picture draws 74 units wide. In 80 units the margin is (80 - 74) / 2 = 3, so it
    // covers 3 to 77. In 75 units the margin of 0.5 is rounded down to 0, which keeps the picture
    // off half units.
    const Case cases[] = {{75, {0, 0, 74, 74}}, {74, {0, 0, 74, 74}}, {80, {3, 3, 77, 77}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto b = addButton(10, 20, c.size, ButtonImages{solid(148, 148), nullptr, nullptr});
        const IRect ink = corvid::test::inkBounds(*corvid::test::renderAll(*ui), IRect{0, 0, 200, 120});
        EXPECT_EQ(ink.left, 10 + c.drawn.left);
        EXPECT_EQ(ink.top, 20 + c.drawn.top);
        EXPECT_EQ(ink.right, 10 + c.drawn.right);
        EXPECT_EQ(ink.bottom, 20 + c.drawn.bottom);
        // The button is removed so that the ink measured for the next size belongs to the next
        // button alone.
        ui->root()->removeChild(b);
    }
}

TEST_F(VandrelButtonTest, MinimumSizeIsHalfTheLargestPicture)
{
    CorvidButton button;
    // Width and height are taken separately and may come from different pictures: 150 / 2 = 75
    // from the second and 152 / 2 = 76 from the third.
    button.setImages({solid(148, 148), solid(150, 140), solid(140, 152)});
    EXPECT_FLOAT_EQ(button.minSize().width, 75);
    EXPECT_FLOAT_EQ(button.minSize().height, 76);
}

TEST_F(VandrelButtonTest, EachStateShowsItsPictureAndOnlyAReleaseOverItClicks)
{
    auto b = addButton(10, 10, 74, looks());
    int clicks = 0;
    b->onClick.connect([&](UIComponent&) { ++clicks; });
    EXPECT_EQ(pixelAt(40, 40), 0xFFFF0000u) << "idle";
    ui->mouseMoveTo(40, 40);
    frame();
    EXPECT_EQ(pixelAt(40, 40), 0xFF00FF00u) << "hovered";
    ui->mouseDown(0);
    frame();
    EXPECT_EQ(pixelAt(40, 40), 0xFF0000FFu) << "pressed";
    // The press began on the button, so it keeps the pressed look when the pointer leaves. Whether
    // it counts as a click is decided by where the release happens.
    ui->mouseMoveTo(150, 100);
    frame();
    EXPECT_EQ(pixelAt(40, 40), 0xFF0000FFu) << "pressed while the pointer is outside";
    ui->mouseUp(0);
    EXPECT_EQ(clicks, 0) << "released outside";
    ui->mouseMoveTo(40, 40);
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(clicks, 1);
    ui->mouseDown(1);
    ui->mouseUp(1);
    EXPECT_EQ(clicks, 1) << "the right button";
}

TEST_F(VandrelButtonTest, DisabledShowsTheDefaultAtHalfOpacityWithTheInheritedCursor)
{
    auto b = addButton(10, 10, 74, looks());
    int clicks = 0;
    b->onClick.connect([&](UIComponent&) { ++clicks; });
    const MouseCursor hand = MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand);
    const MouseCursor inherited = ui->root()->getStyle<styles::MouseCursor>();
    // If the root's cursor were the hand too, the comparisons below could not tell an enabled
    // button from a disabled one.
    ASSERT_TRUE(inherited != hand);
    EXPECT_TRUE(b->getStyle<styles::MouseCursor>() == hand) << "enabled after the first validation";

    ui->mouseMoveTo(40, 40);
    ui->mouseDown(0);
    // Disabling comes in the middle of a press, the hardest moment: the pressed look has to go and
    // the release that follows must not click.
    b->setEnabled(false);
    frame();
    // The pixel has its colour multiplied by its alpha, so opaque red at alpha 128 reads as red
    // 0x80, not 0xFF.
    EXPECT_EQ(pixelAt(40, 40), 0x80800000u) << "the default picture at alpha 128, pressed or not";
    ui->mouseUp(0);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(b->getStyle<styles::MouseCursor>() == inherited);

    // Rendering empties the dirty region, so anything found in it afterwards was caused by the
    // repeated setEnabled.
    corvid::test::renderAll(*ui);
    ASSERT_TRUE(ui->dirtyRegion().isEmpty());
    b->setEnabled(false);
    frame();
    EXPECT_TRUE(ui->dirtyRegion().isEmpty()) << "the same value changes nothing";

    b->setEnabled(true);
    frame();
    // The pointer has stayed at 40, 40 since before the button was disabled, so the hovered look
    // returns without a new mouse move.
    EXPECT_EQ(pixelAt(40, 40), 0xFF00FF00u) << "hovered, opaque again";
    EXPECT_TRUE(b->getStyle<styles::MouseCursor>() == hand);
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(clicks, 1);
}

// The toggle is a member with its own initialiser, and the base has already built the UI, so both
// exist when the constructor body joins them.
class VandrelSwitchTest : public VandrelButtonTest
{
protected:
    VandrelSwitchTest()
    {
        toggle->setImages({solid(60, 40, 0xFF102030u), nullptr, nullptr}, {solid(64, 36, 0xFF405060u), nullptr, nullptr});
        toggle->setMarginsLeftTop(10, 10);
        ui->root()->addChild(toggle);
        frame();
    }
    void click()
    {
        // The point lies 15 units inside the toggle's corner, within both pictures (30 × 20 and 32
        // × 18 units), so a click lands whichever button is showing.
        ui->mouseMoveTo(25, 25);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    // Both halves matter: the shown button must be visible and the other must give up its space,
    // or the two would share the layout.
    bool showsOn() const { return toggle->onButton()->isVisible() && !toggle->offButton()->takesSpace(); }
    bool showsOff() const { return toggle->offButton()->isVisible() && !toggle->onButton()->takesSpace(); }

    std::shared_ptr<CorvidToggleButton> toggle = std::make_shared<CorvidToggleButton>();
};

TEST_F(VandrelSwitchTest, MinimumSizeIsTheLargerOfTheTwoButtons)
{
    // The pictures give 30 × 20 and 32 × 18 units, so the width comes from one and the height from
    // the other. The button not on show still counts, which keeps the size steady when the switch
    // flips.
    EXPECT_FLOAT_EQ(toggle->minSize().width, 32);
    EXPECT_FLOAT_EQ(toggle->minSize().height, 20);
}

// The picture follows the parameter's value, not the click itself, so with nothing bound there is
// nothing to flip.
TEST_F(VandrelSwitchTest, WithoutAParameterTheOffButtonShowsAndClicksDoNothing)
{
    EXPECT_TRUE(showsOff());
    click();
    EXPECT_TRUE(showsOff());
}

TEST_F(VandrelSwitchTest, AClickFlipsTheValueInOneGesture)
{
    auto p = makeSwitch(L"Bypass");
    corvid::test::GestureLog log;
    log.watch(*p);
    toggle->setParameter(p);
    click();
    EXPECT_EQ(p->value, 1);
    EXPECT_TRUE(showsOn());
    click();
    EXPECT_EQ(p->value, 0);
    EXPECT_TRUE(showsOff());
    // Each click is a complete gesture around a single change, so begin and end stay paired.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "1.000", "end", "begin", "0.000", "end"}));
}

TEST_F(VandrelSwitchTest, AChangingHandlerThatKeepsTheValueLeavesOnlyTheGesture)
{
    auto p = makeSwitch(L"Link");
    // The handler overwrites the proposed value with the current one. The change then comes to
    // nothing and no value is logged, but the gesture must still be closed.
    p->onValueChanging.connect([](ParameterBase& q, ParameterRawData* proposed) { *proposed = q.getRaw(); });
    corvid::test::GestureLog log;
    log.watch(*p);
    toggle->setParameter(p);
    click();
    EXPECT_EQ(p->value, 0);
    EXPECT_TRUE(showsOff());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(VandrelSwitchTest, HostAutomationAndUndoSwitchTheChildrenUntilRebound)
{
    auto first = makeSwitch(L"Bypass");
    auto second = makeSwitch(L"Link");
    toggle->setParameter(first);
    // The value is changed without a click and from several sources in this test, so the switch
    // has to listen to the parameter and not just to its own buttons.
    first->setRawValue(1, ParameterSource::host);
    frame();
    EXPECT_TRUE(showsOn()) << "automation";
    first->setRawValue(0, ParameterSource::undoRedo);
    frame();
    EXPECT_TRUE(showsOff()) << "undo";
    toggle->setParameter(second);
    // The first parameter goes to 1 while the second is still 0, so a connection left over from
    // the first would show the on button.
    first->setRawValue(1, ParameterSource::host);
    frame();
    EXPECT_TRUE(showsOff()) << "the first parameter no longer switches it";
    second->setRawValue(1, ParameterSource::state);
    frame();
    EXPECT_TRUE(showsOn());
    // The click takes the second from 1 to 0, and the first keeps its 1, which proves that edits
    // too go to the newly bound parameter.
    click();
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(second->value, 0);
}

TEST(VandrelPanelBackground, NinePatchReachesPastTheBoundsWithCornersUnscaled)
{
    // A 240 × 60 picture: corners of one colour, edges and centre of others.
    std::vector<uint32_t> pixels(240 * 60, 0xFF00FF00u);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 240; ++x) {
            // The corners are uneven: 17 columns on the left, 240 - 207 = 33 on the right, 17 rows
            // at the top and 60 - 31 = 29 at the bottom.
            const bool edgeX = x < 17 || x >= 207, edgeY = y < 17 || y >= 31;
            if (edgeX && edgeY)
                pixels[size_t(y * 240 + x)] = 0xFFFF0000u;
        }
    corvid::test::ScratchFolder folder;
    const std::filesystem::path root = folder.path;
    std::filesystem::create_directories(root / "VnDl");
    const auto png = Image::makeFromPixels(240, 60, pixels)->encodePng();
    std::ofstream(root / "VnDl/panel_back.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    ScratchResources resources(root.string());
    corvid::test::ManualClock clock;
    auto ui = corvid::test::makeUI(clock, 400, 300);
    auto panel = std::make_shared<PanelBackground>();
    panel->setFixedSize(300, 200);
    panel->setMarginsLeftTop(40, 30);
    ui->root()->addChild(panel);
    clock.now += 20;
    ui->validate();
    auto surface = corvid::test::renderAll(*ui);
    const IRect ink = corvid::test::inkBounds(*surface, IRect{0, 0, 400, 300});
    // The panel covers 40 to 340 across and 30 to 230 down. The picture reaches 12 units past it
    // at the left and top, and 20 at the right and bottom (360 and 250).
    EXPECT_EQ(ink.left, 40 - 12);
    EXPECT_EQ(ink.top, 30 - 12);
    EXPECT_EQ(ink.right, 40 + 320);
    EXPECT_EQ(ink.bottom, 30 + 220);
    // The top-left corner keeps its 17 pixels; the centre starts after them.
    EXPECT_EQ(surface->pixel(28 + 15, 18 + 15), 0xFFFF0000u);
    // Offset 20 lies past the 17 pixel corner. Were the whole picture stretched from 240 to 332
    // wide, the corner would grow to about 23 pixels and this point would still be red.
    EXPECT_EQ(surface->pixel(28 + 20, 18 + 20), 0xFF00FF00u);
    // The bottom-right corner: the last 33 columns and 29 rows of the picture.
    EXPECT_EQ(surface->pixel(360 - 31, 250 - 27), 0xFFFF0000u);
    // The right corner starts at 360 - 33 = 327 and the bottom one at 250 - 29 = 221. The point
    // above, 329 and 223, is just inside, and this one, 323 and 217, is just outside.
    EXPECT_EQ(surface->pixel(360 - 37, 250 - 33), 0xFF00FF00u);
}

} // namespace vandrel_buttons_test
} // namespace corvid::vandrel
