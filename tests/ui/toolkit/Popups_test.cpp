// Popups inside the editor's window on an injected frame clock: closing by clicks beside
// the content and by focus loss, flags, background dimming and its fade, placement on the
// popup root, content removed from outside; modal blocking counted over nested popups;
// popup windows refused where the editor has no window.
#include "ToolkitTestSupport.h"

#include "engine/platform/x11/UIWindow.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

using test::place;
using test::Probe;

// The editor covers the whole 200 × 100 root, with the button at (10, 10) to (40, 30). The content
// is in no tree until a test shows it; its fixed size and margins then put it at (100, 40) to
// (160, 80) of a host filling the root.
class Popups : public test::UIFixture<>
{
protected:
    std::shared_ptr<Probe> editor = place(ui->root(), 0, 0, 200, 100);
    std::shared_ptr<Probe> button = place(editor, 10, 10, 30, 20);
    std::shared_ptr<Probe> content = std::make_shared<Probe>();

    Popups()
    {
        content->setFixedSize(60, 40);
        content->setMarginsLeftTop(100, 40);
        frame();
    }
    // The move comes first because the press and release go to whatever lies under the last mouse
    // position. The parameter hides the fixture's member of the same name.
    void click(float x, float y, int button = 0)
    {
        ui->mouseMoveTo(x, y);
        ui->mouseDown(button);
        ui->mouseUp(button);
    }
};

TEST_F(Popups, ALeftOrRightClickBesideTheContentClosesIt)
{
    // The second round shows the same content again, which works only because closing has released
    // it from the first host.
    for (int closing : {0, 1}) {
        auto host = showPopup(button, content, PopupHost::CloseOnClickOutside, 0);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->parent(), ui->root()) << "over the whole window";
        frame();
        EXPECT_EQ(host->size(), (SizeF{200, 100}));
        // (120, 50) is inside the content, while (5, 5) is beside it but pressed with a button
        // that does not close; neither may detach the content.
        click(120, 50);
        click(5, 5, 2);
        EXPECT_EQ(content->parent(), host) << "a click on the content or with another button stays";
        click(5, 5, closing);
        EXPECT_EQ(content->parent(), nullptr) << "the content leaves at once";
        EXPECT_FALSE(host->isMouseEnabled());
        EXPECT_EQ(host->parent(), ui->root()) << "while the host fades out";
        // The two frames add up to 220 ms, past the end of the fade, and only then is the host
        // taken off the root.
        frame(100);
        frame(120);
        EXPECT_EQ(host->parent(), nullptr);
    }
}

TEST_F(Popups, ClickBesideTheContentDoesNotReachTheEditor)
{
    int presses = 0;
    button->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect([&presses] { ++presses; });
    showPopup(button, content, PopupHost::CloseOnClickOutside, 0);
    frame();
    // (20, 15) lies on the button and beside the content, so without the host in between the press
    // would reach the slot above.
    click(20, 15);
    EXPECT_EQ(presses, 0) << "the host lies over the editor";
    EXPECT_EQ(content->parent(), nullptr);
}

TEST_F(Popups, WithFocusLossTheEditorLosingTheKeyboardClosesIt)
{
    auto host = showPopup(button, content, PopupHost::CloseOnClickOutside | PopupHost::CloseOnFocusLoss, 0);
    frame();
    ui->viewFocusLost();
    EXPECT_EQ(content->parent(), nullptr);

    // The first content is already closed, so a fresh one shows that the same focus loss is
    // ignored when only outside clicks close the popup.
    auto other = std::make_shared<Probe>();
    auto kept = showPopup(button, other, PopupHost::CloseOnClickOutside, 0);
    frame();
    ui->viewFocusLost();
    EXPECT_EQ(other->parent(), kept) << "without the flag focus loss changes nothing";
    kept->setFlags(PopupHost::CloseOnFocusLoss);
    ui->viewFocusLost();
    EXPECT_EQ(other->parent(), nullptr) << "setting the flag later connects it";
}

TEST_F(Popups, ImmediateFlagsSkipTheFadesAndNoClickCloses)
{
    auto host = showPopup(button, content, PopupHost::ShowImmediately | PopupHost::CloseImmediately, 0x80000000u);
    EXPECT_FALSE(host->hasLayerPaint()) << "full opacity from its attachment on";
    // Neither flag given concerns clicks, so a click beside the content leaves it in place even
    // though the host covers the editor.
    click(5, 5);
    EXPECT_EQ(content->parent(), host);
    host->close();
    EXPECT_EQ(host->parent(), nullptr) << "removed at once";
    host->close();
    EXPECT_EQ(host->parent(), nullptr) << "closing again does nothing more";
}

TEST_F(Popups, ABackgroundColourDimsTheEditorAndFadesBack)
{
    editor->setBackgroundColor(0xFFFFFFFFu);
    auto host = showPopup(button, content, PopupHost::CloseOnClickOutside, 0x80000000u);
    // 250 ms let the fade-in finish, so the sampled pixel shows the full background colour and not
    // a step on the way.
    frame(250);
    auto surface = test::renderAll(*ui);
    const uint32_t dimmed = surface->pixel(5, 5);
    EXPECT_EQ(dimmed >> 24, 0xFFu);
    // Black at alpha 0x80 over white leaves 255 × (1 − 128/255) = 127 in each colour channel; the
    // tolerance leaves room for rounding.
    EXPECT_NEAR(double(dimmed & 0xFF), 127.5, 1.5);
    host->close();
    // 100 ms is still inside the fade, so the pixel must lie between the dimmed value and white;
    // the 120 ms after it finish the fade.
    frame(100);
    surface = test::renderAll(*ui);
    EXPECT_GT(surface->pixel(5, 5) & 0xFF, dimmed & 0xFF) << "fading back";
    frame(120);
    surface = test::renderAll(*ui);
    EXPECT_EQ(surface->pixel(5, 5), 0xFFFFFFFFu);
}

TEST_F(Popups, ContentIsKeptOnThePopupRootsRightAndBottomButNotLeftOrAbove)
{
    content->setMarginsLeftTop(180, 90);
    auto host = showPopup(button, content, 0, 0);
    frame();
    // The margins ask for (180, 90), but 180 + 60 and 90 + 40 pass the 200 × 100 root, so the
    // content is pulled back to 200 − 60 = 140 and 100 − 40 = 60.
    EXPECT_EQ(content->position(), (Point{140, 60}));
    auto big = std::make_shared<Probe>();
    big->setFixedSize(300, 150);
    big->setMarginsLeftTop(20, 20);
    showPopup(button, big, 0, 0);
    frame();
    // Pulling 300 × 150 back from the right and bottom would give (−100, −50); the position stops
    // at zero, so the overhang goes to the right and below.
    EXPECT_EQ(big->position(), (Point{0, 0}));
}

TEST_F(Popups, ThePopupRootStyleChoosesWhereTheyShow)
{
    auto area = place(editor, 50, 0, 150, 100);
    auto inside = place(area, 5, 5, 20, 20);
    editor->setStyle<styles::PopupRoot>(area);
    frame();
    auto host = showPopup(inside, content, 0, 0);
    EXPECT_EQ(host->parent(), area);
    // The tree and the local variable both own the area, so it dies only after it is removed and
    // the local is reset. The host and the inner probe sat below it and are dropped as well.
    area->removeFromParent();
    host.reset();
    inside.reset();
    area.reset();
    frame();
    auto fallback = showPopup(button, std::make_shared<Probe>(), 0, 0);
    EXPECT_EQ(fallback->parent(), ui->root()) << "a popup root that died counts as none";
}

TEST_F(Popups, ContentRemovedFromOutsideClosesThePopup)
{
    auto host = showPopup(button, content, 0, 0);
    frame();
    // Taking the content away starts the same closing as close(): the host stops taking the mouse
    // at once and leaves the tree when its fade is over.
    content->removeFromParent();
    EXPECT_FALSE(host->isMouseEnabled());
    frame(250);
    EXPECT_EQ(host->parent(), nullptr);
}

TEST_F(Popups, AnEditorLosingItsWindowClosesItsPopups)
{
    UIWindow window;
    ui->setWindow(window.selfReference());
    showPopup(button, content, 0, 0);
    frame();
    // No frame follows before the check, so the content has to be released inside setWindow
    // itself.
    ui->setWindow(nullptr);
    EXPECT_EQ(content->parent(), nullptr);
}

TEST_F(Popups, PopupsNeedAnAnchorInAUI)
{
    // This probe was never added to a tree, so it leads to no UI whose root could take a host. A
    // missing anchor is refused the same way, and the content stays unowned in both cases.
    auto loose = std::make_shared<Probe>();
    EXPECT_EQ(showPopup(loose, content, 0, 0), nullptr);
    EXPECT_EQ(showPopup(nullptr, content, 0, 0), nullptr);
    EXPECT_EQ(content->parent(), nullptr);
}

TEST_F(Popups, APopupWindowWhereTheEditorHasNoWindowIsRefused)
{
    // The capture starts before the first refusal, so the count below covers the three refused
    // calls and the host made directly: one log entry for all four.
    test::LogCapture log;
    EXPECT_EQ(showPopupWindow(button, content, PopupHost::TitledWindow, 0, 0, 5, 5), nullptr);
    EXPECT_EQ(showPopupWindow(ui, content, PopupHost::TitledWindow, 0, 0, 5, 5), nullptr);
    EXPECT_EQ(showPopupWindow(std::make_shared<Probe>(), content, 0, 0, 0, 5, 5), nullptr);
    EXPECT_EQ(content->parent(), nullptr);

    // A host made directly for such an owner opens nothing and blocks nothing.
    auto blocker = std::make_shared<ModalBlocker>();
    blocker->setMargins(0);
    ui->root()->addChild(blocker);
    auto host = std::make_shared<PopupHost>(content, ui, true, 0, 5, 5);
    EXPECT_EQ(host->window(), nullptr);
    EXPECT_EQ(log.taken().size(), 1u);
    // The host now sits below the same root as the blocker, so a modal event sent from it could be
    // heard there; the blocker staying Gone shows that none took effect.
    editor->addChild(host);
    EXPECT_EQ(blocker->visibility(), UIComponent::Gone);
    host->close();
}

// The blocker is the editor's sibling, yet it hears events sent from the button and from the
// editor. It counts them: depth 1 after the first opening, 2 after the second, 1 and then 0 as
// they close, and it shows while the depth is above zero.
TEST_F(Popups, NestedModalPopupsBlockUntilTheLastCloses)
{
    auto blocker = std::make_shared<ModalBlocker>();
    blocker->setMargins(0);
    ui->root()->addChild(blocker);
    frame();
    EXPECT_EQ(blocker->visibility(), UIComponent::Gone);
    ModalModeEvent open(true), closed(false);
    button->sendEvent(open);
    EXPECT_EQ(blocker->visibility(), UIComponent::Visible);
    ModalModeEvent second(true);
    editor->sendEvent(second);
    EXPECT_EQ(blocker->modalDepth(), 2);
    button->sendEvent(closed);
    EXPECT_EQ(blocker->visibility(), UIComponent::Visible) << "one modal popup is still open";
    ModalModeEvent last(false);
    button->sendEvent(last);
    EXPECT_EQ(blocker->visibility(), UIComponent::Gone);
    // A close without a matching opening must leave the depth at 0. At −1 the next opening would
    // only bring it back to 0 and block nothing, which the opening that follows would reveal.
    ModalModeEvent extra(false);
    button->sendEvent(extra);
    EXPECT_EQ(blocker->modalDepth(), 0);

    ModalModeEvent again(true);
    button->sendEvent(again);
    // The blocker has just become visible again, so a frame lays it out over the root before the
    // click is aimed at it.
    frame();
    int presses = 0;
    button->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect([&presses] { ++presses; });
    click(20, 15);
    EXPECT_EQ(presses, 0) << "the blocker takes the mouse";
    EXPECT_EQ(ui->hovered(), blocker);

    blocker->removeFromParent();
    ModalModeEvent unheard(false);
    button->sendEvent(unheard);
    EXPECT_EQ(blocker->modalDepth(), 0) << "a detached blocker listens no more";
}

} // namespace
} // namespace corvid
