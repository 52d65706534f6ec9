/*
 * Checks the tool bar from its child list down to the painted pixels. Commands are added to a bar,
 * a frame turns them into buttons and separators, and the tests then read bounds, colours, the
 * shared command log or a rendered surface. Structural changes wait for the next frame and cause a
 * rebuild, whereas checking or disabling a command updates the existing button. Tests therefore
 * run a frame after a change before they look at the result.
 */
#include "WorkspaceTestSupport.h"

#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/ColorMatrix.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/workspace/ToolBar.h"

#include <cmath>

namespace corvid::test {
namespace {

// Expected theme colours. The pixel tests compare them exactly, so blended pixels at the edge of
// an icon or a rounded corner match none of them.
constexpr uint32_t litBackground = 0xFF6A9DEA;
constexpr uint32_t litIcon = 0xFF282625;
constexpr uint32_t hoveredBackground = 0xFF333130;
constexpr uint32_t idleIcon = 0xFFCACACA;
constexpr uint32_t barBackground = 0xFF454341;

class ToolBars : public UIFixture<>
{
protected:
    ToolBars() : UIFixture(200, 300) {}

    // Fixes only the size across the bar. A column of 40 is the button width of 32 plus 4 of
    // padding on both sides, and a row of 42 is the button height of 26 plus 8 above and below.
    std::shared_ptr<ToolBar> addBar(int32_t orientation)
    {
        auto bar = std::make_shared<ToolBar>(orientation);
        if (orientation == ToolBar::Column)
            bar->setFixedWidth(40);
        else
            bar->setFixedHeight(42);
        ui->root()->addChild(bar);
        return bar;
    }
    // Commands made here write to the same log, so their entries share one sequence and are told
    // apart by name.
    std::shared_ptr<LoggingCommand> command(const std::string& name, bool checkable = false,
                                            const std::wstring& icon = L"icons/cut.vec")
    {
        auto c = std::make_shared<LoggingCommand>(name, log, checkable);
        c->setIcon(icon);
        c->setTooltip(L"Help for " + std::wstring(name.begin(), name.end()));
        return c;
    }
    // The index counts all children, separators included. The result is null if that child is not
    // a button, and at() throws if the index is past the end.
    std::shared_ptr<ToolBarButton> button(const ToolBar& bar, std::size_t i) const
    {
        return std::dynamic_pointer_cast<ToolBarButton>(bar.children().at(i));
    }
    void moveTo(float x, float y)
    {
        ui->mouseMoveTo(x, y);
        frame();
    }

    BundleResources resources;
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
};

TEST_F(ToolBars, AnEmptyBarHoldsItsOptionsAreaOnly)
{
    auto bar = addBar(ToolBar::Column);
    frame();
    ASSERT_EQ(bar->children().size(), 1u);
    EXPECT_EQ(bar->children()[0], bar->getOptionsArea());
    const Insets p = bar->padding();
    EXPECT_EQ((std::vector<float>{p.top, p.right, p.bottom, p.left}), (std::vector<float>{8, 4, 8, 4}));
    EXPECT_EQ(bar->spacing(), 4);
    EXPECT_EQ(bar->backgroundColor(), barBackground);
}

TEST_F(ToolBars, ColumnLayoutOfButtonsAndSeparators)
{
    auto bar = addBar(ToolBar::Column);
    bar->addSeparator();
    bar->addCommand(command("a"));
    bar->addSeparator();
    bar->addSeparator();
    bar->addCommand(command("b", false, L"icons/paste.vec"));
    bar->addSeparator();
    frame();
    // Four separators, two buttons and the options area. Leading, trailing and adjacent separators
    // are kept and not merged.
    ASSERT_EQ(bar->children().size(), 7u);
    const Rect barBounds = bar->boundsInWindow();
    for (std::size_t i : {0u, 2u, 3u, 5u}) {
        SCOPED_TRACE(i);
        auto separator = std::dynamic_pointer_cast<ToolBarSeparator>(bar->children()[i]);
        ASSERT_TRUE(separator);
        const Rect r = separator->boundsInWindow();
        EXPECT_FLOAT_EQ(r.height(), 1);
        // 4 is the bar's padding and 5 the separator's own inset, which leaves a line of 40 - 18 =
        // 22 across the column.
        EXPECT_FLOAT_EQ(r.left - barBounds.left, 4 + 5);
        EXPECT_FLOAT_EQ(barBounds.right - r.right, 4 + 5);
        EXPECT_EQ(separator->backgroundColor(), themePalette().panel_background);
    }
    for (std::size_t i : {1u, 4u}) {
        SCOPED_TRACE(i);
        auto b = button(*bar, i);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->size().width, 32);
        EXPECT_EQ(b->size().height, 26);
        EXPECT_FLOAT_EQ(b->boundsInWindow().centerX(), barBounds.centerX());
        EXPECT_FLOAT_EQ(b->icon()->scale(), 0.6f);
        EXPECT_NEAR(b->icon()->size().width, 24 * 0.6f, 1e-4);
        EXPECT_EQ(b->getStyle<styles::DocTag>(), i == 1 ? L"Help for a" : L"Help for b");
    }
    EXPECT_EQ(bar->children().back(), bar->getOptionsArea());
}

TEST_F(ToolBars, RowSeparatorsAreVerticalLinesInsetFromTopAndBottom)
{
    auto bar = addBar(ToolBar::Row);
    bar->addCommand(command("a"));
    bar->addSeparator();
    frame();
    const Rect barBounds = bar->boundsInWindow();
    const Rect r = bar->children()[1]->boundsInWindow();
    EXPECT_FLOAT_EQ(r.width(), 1);
    // Same inset of 5, here added to the padding of 8, so the line is 42 - 26 = 16 high.
    EXPECT_FLOAT_EQ(r.top - barBounds.top, 8 + 5);
    EXPECT_FLOAT_EQ(barBounds.bottom - r.bottom, 8 + 5);
    EXPECT_FLOAT_EQ(button(*bar, 0)->boundsInWindow().centerY(), barBounds.centerY());
}

TEST_F(ToolBars, TwentyToolsRebuildOncePerValidation)
{
    auto bar = addBar(ToolBar::Column);
    frame();
    // Taken as a baseline because the first frame may already have rebuilt the bar; only the
    // differences matter below.
    const int before = bar->rebuildCount();
    for (int i = 0; i < 20; ++i)
        bar->addCommand(command("t" + std::to_string(i), true));
    frame();
    // Twenty additions before one frame cost one rebuild, and the 21 children are the buttons plus
    // the options area. The next frame changes nothing and must not rebuild.
    EXPECT_EQ(bar->rebuildCount(), before + 1);
    EXPECT_EQ(bar->children().size(), 21u);
    frame();
    EXPECT_EQ(bar->rebuildCount(), before + 1);
    bar->setIconScale(0.5f);
    frame();
    EXPECT_EQ(bar->rebuildCount(), before + 2);
    EXPECT_FLOAT_EQ(button(*bar, 3)->icon()->scale(), 0.5f);
    bar->setOrientation(ToolBar::Row);
    frame();
    EXPECT_EQ(bar->rebuildCount(), before + 3);
    EXPECT_EQ(button(*bar, 0)->verticalAlignment(), UIComponent::Center);
}

TEST_F(ToolBars, PressLeaveReleaseLightsOnlyWhileOverAndTriggersNothing)
{
    auto bar = addBar(ToolBar::Column);
    bar->addCommand(command("a"));
    frame();
    auto b = button(*bar, 0);
    const Rect r = b->boundsInWindow();
    moveTo(r.centerX(), r.centerY());
    EXPECT_TRUE(b->isHovered());
    EXPECT_FALSE(b->isLit());
    ui->mouseDown(0);
    frame();
    EXPECT_TRUE(b->isLit());
    EXPECT_EQ(b->icon()->color(), litIcon);
    // The button is still held down here. Leaving it turns the light off and coming back turns it
    // on again, so the lit state needs both the press and the pointer. Releasing outside then
    // cancels the click.
    moveTo(r.right + 30, r.centerY());
    EXPECT_FALSE(b->isLit());
    EXPECT_EQ(b->icon()->color(), idleIcon);
    moveTo(r.centerX(), r.centerY());
    EXPECT_TRUE(b->isLit());
    moveTo(r.right + 30, r.centerY());
    ui->mouseUp(0);
    frame();
    EXPECT_FALSE(b->isLit());
    EXPECT_TRUE(log->empty());
    // A full click triggers.
    moveTo(r.centerX(), r.centerY());
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(joinLog(*log), "a:triggered a:handleTrigger");
}

TEST_F(ToolBars, CheckingLightsTheButtonFromAnyTrigger)
{
    auto bar = addBar(ToolBar::Column);
    auto tool = command("tool", true);
    bar->addCommand(tool);
    frame();
    auto b = button(*bar, 0);
    // Triggered through the command and not by a click, so the button can only learn of it from
    // the command.
    tool->trigger();
    frame();
    EXPECT_TRUE(b->isLit());
    EXPECT_EQ(b->icon()->color(), litIcon);
}

TEST_F(ToolBars, DisablingGreysAndDeafensTheButtonWithoutARebuild)
{
    auto bar = addBar(ToolBar::Column);
    auto c = command("a");
    bar->addCommand(c);
    frame();
    const int rebuilds = bar->rebuildCount();
    auto b = button(*bar, 0);
    c->setEnabled(false);
    // Cleared after disabling, so that the empty log checked below speaks only about the click.
    log->clear();
    frame();
    EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(b->isMouseEnabled());
    ASSERT_TRUE(b->hasLayerPaint());
    EXPECT_EQ(b->layerPaint().colorFilter(), std::optional<ColorMatrix>(disabledColorMatrix()));
    const Rect r = b->boundsInWindow();
    ui->mouseMoveTo(r.centerX(), r.centerY());
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_TRUE(log->empty());
    c->setEnabled(true);
    frame();
    EXPECT_TRUE(b->isMouseEnabled());
    EXPECT_FALSE(b->hasLayerPaint());
    // An unchanged count and the same button object show that both changes were applied in place.
    EXPECT_EQ(bar->rebuildCount(), rebuilds);
    EXPECT_EQ(button(*bar, 0), b);
}

TEST_F(ToolBars, CommandsOutlivingRebuiltButtonsCallNoneOfThem)
{
    auto bar = addBar(ToolBar::Column);
    auto tool = command("tool", true);
    bar->addCommand(tool);
    frame();
    // Held weakly so that the test does not keep the replaced button alive; it has to expire once
    // the second command forces a rebuild.
    std::weak_ptr<ToolBarButton> old = button(*bar, 0);
    bar->addCommand(command("more"));
    frame();
    EXPECT_TRUE(old.expired());
    tool->setEnabled(false);
    tool->setEnabled(true);
    tool->trigger();
    frame();
    EXPECT_TRUE(button(*bar, 0)->isLit());
    bar->removeFromParent();
    // The root and this variable both own the bar, so both have to let go before it is destroyed.
    // The calls that follow pass if no connection left on the command reaches the old buttons.
    bar.reset();
    tool->setEnabled(false);
    tool->trigger();
}

// One row bar with a single button, painted at a scale; the button's device pixels.
struct ButtonPixels
{
    std::shared_ptr<Surface> surface;
    IRect area;
    // Coordinates are relative to the button's top left corner, in device pixels.
    uint32_t at(int x, int y) const { return surface->pixel(area.left + x, area.top + y); }
};

class ToolBarPixels : public ToolBars, public ::testing::WithParamInterface<float>
{
protected:
    ButtonPixels paint(const std::shared_ptr<ToolBar>& bar)
    {
        // Applies pending changes before rendering, so that button 0 exists and its bounds match
        // the picture. The bounds are in UI units and are scaled and rounded: at scale 2 the 32 by
        // 26 button covers 64 by 52 pixels.
        frame();
        auto surface = renderAll(*ui);
        const Rect r = button(*bar, 0)->boundsInWindow();
        const float s = GetParam();
        IRect area{int32_t(std::lround(r.left * s)), int32_t(std::lround(r.top * s)),
                   int32_t(std::lround(r.right * s)), int32_t(std::lround(r.bottom * s))};
        return {surface, area};
    }
    int count(const ButtonPixels& p, uint32_t colour) const
    {
        int n = 0;
        for (int y = 0; y < p.area.height(); ++y)
            for (int x = 0; x < p.area.width(); ++x)
                n += p.at(x, y) == colour;
        return n;
    }
};

TEST_P(ToolBarPixels, IdleHoveredLitAndDisabled)
{
    const float scale = GetParam();
    ui->setUIScale(scale);
    auto bar = addBar(ToolBar::Row);
    auto tool = command("tool", true);
    bar->addCommand(tool);

    const ButtonPixels idle = paint(bar);
    ASSERT_EQ(idle.area.width(), int(32 * scale));
    ASSERT_EQ(idle.area.height(), int(26 * scale));
    EXPECT_EQ(idle.at(1, 1), barBackground);
    EXPECT_GT(count(idle, idleIcon), 0);
    EXPECT_EQ(count(idle, litBackground), 0);

    const Rect r = button(*bar, 0)->boundsInWindow();
    // Mouse input is in device pixels while bounds are in UI units, hence the factor.
    ui->mouseMoveTo(r.centerX() * scale, r.centerY() * scale);
    const ButtonPixels hovered = paint(bar);
    // Two units in from the left edge at half the height of 26, a spot that shows the button's
    // background and not its icon. The corner pixel at 0, 0 falls outside the rounding.
    EXPECT_EQ(hovered.at(int(2 * scale), int(13 * scale)), hoveredBackground);
    EXPECT_NE(hovered.at(0, 0), hoveredBackground) << "rounded corner";
    // Moves the pointer off the button so that the lit picture is not mixed with the hover state.
    ui->mouseMoveTo(0, 0);

    tool->trigger();
    const ButtonPixels lit = paint(bar);
    EXPECT_EQ(lit.at(int(2 * scale), int(13 * scale)), litBackground);
    EXPECT_EQ(lit.at(int(16 * scale), int(1 * scale)), litBackground);
    EXPECT_NE(lit.at(0, 0), litBackground) << "rounded corner";
    EXPECT_GT(count(lit, litIcon), 0);
    EXPECT_EQ(count(lit, idleIcon), 0);
    tool->trigger(); // re-check: still lit
    tool->setKeepsCheckedCommand(false);

    bar->removeFromParent();
    bar = addBar(ToolBar::Row);
    auto other = command("other");
    bar->addCommand(other);
    const ButtonPixels before = paint(bar);
    other->setEnabled(false);
    const ButtonPixels disabled = paint(bar);
    const ColorMatrix& matrix = disabledColorMatrix();
    int iconPixels = 0;
    for (int y = 0; y < before.area.height(); ++y)
        for (int x = 0; x < before.area.width(); ++x) {
            // Bare background must stay as it was, since the filter covers only what the button
            // draws. Solid icon pixels must match the matrix result within a distance of 2, and
            // blended pixels are skipped.
            const uint32_t was = before.at(x, y);
            if (was == barBackground) {
                EXPECT_EQ(disabled.at(x, y), barBackground) << x << "," << y;
            } else if (was == idleIcon) {
                ++iconPixels;
                EXPECT_LE(colourDistanceOf(disabled.at(x, y), matrix.apply(idleIcon)), 2) << x << "," << y;
            }
        }
    // Guards against a pass in which no solid icon pixel was ever compared.
    EXPECT_GT(iconPixels, 0);
}

// Whole-number scales keep the expected button sizes and sample points on exact pixels.
INSTANTIATE_TEST_SUITE_P(Scales, ToolBarPixels, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid::test
