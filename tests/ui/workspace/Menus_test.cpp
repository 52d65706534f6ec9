/*
 * Drives a menu bar with simulated mouse input and checks which menus are open, where their
 * drop-downs appear and which commands run. Commands are added to the bar under a title, a press
 * on the title opens a popup under the component set as popup root, and a press on one of its
 * buttons triggers the command, which writes to the shared log. The helpers run frames around the
 * mouse events because positions are valid only after layout. The last tests destroy the bar while
 * a popup is in use or still shown.
 */
#include "WorkspaceTestSupport.h"

#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/PopupMenu.h"
#include "engine/ui/workspace/MenuBar.h"

namespace corvid::test {
namespace {

// A menu bar at (10, 5) whose drop-downs open over a body below it, as in a workspace.
class Menus : public UIFixture<>
{
protected:
    // The bar ends at y = 5 + 21 = 26 and the body starts at 40, so a drop-down placed in the body
    // never covers the titles. Setting PopupRoot on the bar makes its menus open there.
    Menus() : UIFixture(400, 300)
    {
        bar = std::make_shared<MenuBar>();
        bar->setMarginsLeftTop(10, 5);
        bar->setFixedSize(300, 21);
        ui->root()->addChild(bar);
        body = std::make_shared<UIComponent>();
        body->setMarginsLeftTop(0, 40);
        body->setFixedSize(400, 260);
        ui->root()->addChild(body);
        bar->setStyle<styles::PopupRoot>(body);
    }

    // Widens the name character by character, which is enough for the plain ASCII names used here.
    // The command is a one-shot, so each choice logs just triggered and handleTrigger.
    std::shared_ptr<LoggingCommand> command(const std::string& name)
    {
        auto c = std::make_shared<LoggingCommand>(name, log, false);
        c->setLabel(std::wstring(name.begin(), name.end()));
        return c;
    }
    // The first frame brings the component's bounds up to date, which a popup opened just before
    // needs; the second lets the effects of hovering take hold.
    void moveTo(const std::shared_ptr<UIComponent>& c)
    {
        frame();
        const Rect r = c->boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        frame();
    }
    void press(const std::shared_ptr<UIComponent>& c, int button = 0)
    {
        moveTo(c);
        ui->mouseDown(button);
        ui->mouseUp(button);
        frame();
    }
    // Takes window coordinates for spots that belong to no title, such as the empty end of the
    // bar.
    void pressAt(float x, float y, int button = 0)
    {
        ui->mouseMoveTo(x, y);
        ui->mouseDown(button);
        ui->mouseUp(button);
        frame();
    }
    // One entry for each menu in bar order, so a single comparison also shows that no other menu
    // is open.
    std::vector<bool> openStates() const
    {
        std::vector<bool> out;
        for (const auto& m : bar->menus())
            out.push_back(m->isOpen());
        return out;
    }

    BundleResources resources;
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<MenuBar> bar;
    std::shared_ptr<UIComponent> body;
};

TEST_F(Menus, TitlesAppearInOrderOfFirstUseAndCaseMatters)
{
    bar->addCommand(L"Edit", command("cut"));
    bar->addCommand(L"File", command("open"));
    bar->addCommand(L"Edit", command("copy"));
    bar->addCommand(L"edit", command("lower"));
    frame();
    ASSERT_EQ(bar->menus().size(), 3u);
    EXPECT_EQ(bar->menus()[0]->title(), L"Edit");
    EXPECT_EQ(bar->menus()[1]->title(), L"File");
    EXPECT_EQ(bar->menus()[2]->title(), L"edit");
    EXPECT_EQ(bar->menus()[0]->commands().size(), 2u);
    EXPECT_EQ(bar->children().size(), 3u);
    // Neighbouring titles may touch; the 0.01 allows for rounding in the layout.
    EXPECT_LT(bar->menus()[0]->boundsInWindow().right, bar->menus()[1]->boundsInWindow().left + 0.01f);
    EXPECT_EQ(bar->getMenu(L"File"), bar->menus()[1]);
}

TEST_F(Menus, ASeparatorShiftsIdentifiersAndTheCommandAfterItIsTheOneTriggered)
{
    auto first = command("first");
    auto second = command("second");
    bar->addCommand(L"Edit", first);
    bar->addSeparator(L"Edit");
    bar->addCommand(L"Edit", second);
    auto menu = bar->menus()[0];
    press(menu);
    auto popup = menu->popup();
    ASSERT_TRUE(popup);
    const auto& items = popup->items();
    ASSERT_EQ(items.size(), 3u);
    // An identifier is the command's position among all entries, separators included, so second
    // gets 2 and not 1. The separator itself carries 0, the same as first, and it is the disabled
    // flag that keeps it from being chosen.
    EXPECT_EQ(items[0].id(), 0u);
    EXPECT_EQ(items[1].id(), 0u);
    EXPECT_TRUE(items[1].disabled());
    EXPECT_TRUE(items[1].label().empty());
    EXPECT_EQ(items[2].id(), 2u);
    frame();
    ASSERT_EQ(popup->buttons().size(), 3u);
    press(popup->buttons()[2]);
    EXPECT_EQ(joinLog(*log), "second:triggered second:handleTrigger");
    EXPECT_FALSE(menu->isOpen());
}

TEST_F(Menus, DisabledItemsCannotBeChosenAndTheListIsReadAtEachOpen)
{
    auto only = command("only");
    only->setEnabled(false);
    // Disabling logged an event of its own; clearing it lets the empty log further down prove that
    // the press on the disabled item ran nothing.
    log->clear();
    bar->addCommand(L"Edit", only);
    auto menu = bar->menus()[0];
    press(menu);
    ASSERT_TRUE(menu->popup());
    EXPECT_TRUE(menu->popup()->items()[0].disabled());
    frame();
    press(menu->popup()->buttons()[0]);
    EXPECT_TRUE(menu->isOpen());
    EXPECT_TRUE(log->empty());
    only->setEnabled(true);
    log->clear();
    EXPECT_TRUE(menu->popup()->items()[0].disabled()); // a snapshot while open
    // The items are built when the menu opens, so it has to be closed and opened again to pick up
    // the enabled state.
    press(menu); // closes
    EXPECT_FALSE(menu->isOpen());
    press(menu); // reopens with the new state
    ASSERT_TRUE(menu->popup());
    EXPECT_FALSE(menu->popup()->items()[0].disabled());
    frame();
    press(menu->popup()->buttons()[0]);
    EXPECT_EQ(joinLog(*log), "only:triggered only:handleTrigger");
}

TEST_F(Menus, DropDownsOpenBelowTheirTitleAtLeast150Wide)
{
    bar->addCommand(L"Edit", command("a"));
    // Asks for a title that has no commands, so the loop also covers an empty drop-down and its
    // minimum width.
    bar->getMenu(L"Empty");
    frame();
    for (const auto& menu : bar->menus()) {
        SCOPED_TRACE(std::string(menu->title().begin(), menu->title().end()));
        press(menu);
        auto popup = menu->popup();
        ASSERT_TRUE(popup);
        frame();
        const Rect title = menu->boundsInWindow();
        const Rect shown = popup->boundsInWindow();
        EXPECT_FLOAT_EQ(shown.left, title.left);
        // Margins count from the popup root, so the title's window position is reduced by that of
        // the body.
        EXPECT_FLOAT_EQ(popup->margins().left, title.left - body->boundsInWindow().left);
        // The title's bottom lies above the body: the margin stays at 0.
        EXPECT_FLOAT_EQ(popup->margins().top, 0);
        EXPECT_GE(shown.width(), 150);
        // Needed before the next title: with this menu still open, moving the pointer there would
        // already open the next one by hovering, and the press would then close it.
        menu->close();
    }
}

TEST_F(Menus, WithTheRootAsPopupRootTheDropDownStartsAtTheTitlesBottomLeft)
{
    // Without the style the drop-down goes into the UI root, whose origin is the window's. Its
    // margins are then the title's own corner: left 10, top 5 + 21 = 26.
    bar->clearStyle<styles::PopupRoot>();
    bar->addCommand(L"Edit", command("a"));
    auto menu = bar->menus()[0];
    press(menu);
    ASSERT_TRUE(menu->popup());
    EXPECT_FLOAT_EQ(menu->popup()->margins().left, 10);
    EXPECT_FLOAT_EQ(menu->popup()->margins().top, 26);
}

TEST_F(Menus, PressingAnOpenTitleClosesItAndHoverSwitchesWhileOneIsOpen)
{
    for (const wchar_t* title : {L"File", L"Edit", L"View"})
        bar->addCommand(title, command("c"));
    const auto& menus = bar->menus();
    moveTo(menus[0]);
    EXPECT_FALSE(menus[0]->isOpen()); // hovering alone opens nothing
    EXPECT_EQ(menus[0]->backgroundColor(), themePalette().control_background);
    press(menus[0]);
    EXPECT_EQ(openStates(), (std::vector<bool>{true, false, false}));
    // The active state belongs to the whole bar, so a menu that is not open itself reports it too.
    // It is what lets hovering switch menus.
    EXPECT_TRUE(menus[2]->barActive());
    moveTo(menus[1]);
    EXPECT_EQ(openStates(), (std::vector<bool>{false, true, false}));
    moveTo(menus[2]);
    EXPECT_EQ(openStates(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(menus[0]->backgroundColor(), 0u);
    // The pointer already rests on this open title, so the press closes it instead of switching.
    press(menus[2]);
    EXPECT_EQ(openStates(), (std::vector<bool>{false, false, false}));
    press(menus[2]);
    EXPECT_TRUE(menus[2]->isOpen());
    // A press on the bar beside the titles closes all and ends hover-opening.
    const Rect b = bar->boundsInWindow();
    // Two units inside the bar's right edge, past the last title, so the bar itself receives the
    // press.
    pressAt(b.right - 2, b.centerY());
    EXPECT_EQ(openStates(), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(menus[0]->barActive());
    // Hovering across two titles in turn shows that neither entering the bar nor changing title
    // opens a menu any more.
    moveTo(menus[0]);
    moveTo(menus[1]);
    EXPECT_EQ(openStates(), (std::vector<bool>{false, false, false}));
}

TEST_F(Menus, TheRightButtonIsIgnored)
{
    bar->addCommand(L"Edit", command("c"));
    auto menu = bar->menus()[0];
    press(menu, 1);
    EXPECT_FALSE(menu->isOpen());
    press(menu);
    ASSERT_TRUE(menu->isOpen());
    const Rect b = bar->boundsInWindow();
    // The right button must not close an open menu either, at a spot where a left press would.
    pressAt(b.right - 2, b.centerY(), 1);
    EXPECT_TRUE(menu->isOpen());
}

TEST_F(Menus, ACommandDroppingTheBarFromItsItemIsSafe)
{
    auto c = command("drop");
    // Runs inside the press on the popup's button, so the bar loses its parent and its last
    // outside owner while its menu is still handling the choice.
    c->onTriggered().connect([this](Command&) {
        bar->removeFromParent();
        bar.reset();
    });
    bar->addCommand(L"Edit", c);
    // Held weakly so that the test does not keep the menu alive. The popup is held strongly, and
    // the final check shows that it does not own its menu.
    std::weak_ptr<Menu> menu = bar->menus()[0];
    press(menu.lock());
    auto popup = menu.lock()->popup();
    ASSERT_TRUE(popup);
    frame();
    press(popup->buttons()[0]);
    EXPECT_FALSE(bar);
    EXPECT_TRUE(menu.expired());
}

TEST_F(Menus, APopupOutlivingItsMenuCallsNothingOfIt)
{
    bar->addCommand(L"Edit", command("c"));
    press(bar->menus()[0]);
    // This reference and the body keep the popup going after the bar and its menus are destroyed.
    // Its buttons still take presses, but with the menu gone no command may run.
    std::shared_ptr<PopupMenu> popup = bar->menus()[0]->popup();
    ASSERT_TRUE(popup);
    frame();
    bar->removeFromParent();
    bar.reset();
    frame();
    ASSERT_TRUE(popup->parent()); // still shown over the body
    press(popup->buttons()[0]);
    EXPECT_TRUE(log->empty());
}

} // namespace
} // namespace corvid::test
