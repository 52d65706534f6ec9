// The dialog frame: centred placement, button row, background and Tab cycle.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Dialog.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

class Dialogs : public test::UIFixture<>
{
protected:
    Dialogs() : UIFixture(600, 400) {}

    // The default 400 x 200 in the 600 x 400 window puts the dialog at 100 to 500 across and 100
    // to 300 down; the coordinates expected by the tests below rest on these numbers.
    std::shared_ptr<Dialog> show(float w = 400, float h = 200)
    {
        auto dialog = std::make_shared<Dialog>();
        dialog->setFixedSize(w, h);
        ui->root()->addChild(dialog);
        frame();
        return dialog;
    }

    test::BundleResources resources;
};

TEST_F(Dialogs, TheDialogIsCentredInItsParent)
{
    auto dialog = show();
    // The margins are (600 - 400) / 2 = 100 and (400 - 200) / 2 = 100.
    EXPECT_EQ(dialog->bounds(), (Rect{100, 100, 500, 300}));
    EXPECT_TRUE(dialog->isTabGroup());
}

TEST_F(Dialogs, ButtonsStandRightAlignedInTheOrderAdded)
{
    auto dialog = show();
    auto a = dialog->addButton(L"A", L"icons/done.vec");
    auto b = dialog->addButton(L"B", L"");
    auto c = dialog->addButton(L"C", L"icons/cancel.vec");
    frame();
    // Read after the frame, since adding a button moves the earlier ones to the left. Counting
    // back from the right edge, C spans 415 to 495, B 325 to 405 and A 235 to 315.
    const Rect ra = a->boundsInWindow(), rb = b->boundsInWindow(), rc = c->boundsInWindow();
    for (const Rect& r : {ra, rb, rc}) {
        EXPECT_EQ(r.width(), 80);
        EXPECT_EQ(r.height(), 25);
    }
    EXPECT_EQ(rb.left - ra.right, 10);
    EXPECT_EQ(rc.left - rb.right, 10);
    // 5 units from the dialog's right and bottom edges.
    EXPECT_EQ(rc.right, 500 - 5);
    EXPECT_EQ(rc.bottom, 300 - 5);
    // A button without an icon keeps its empty 20 x 20 icon box, so the texts line up.
    EXPECT_EQ(b->iconHolder()->visibility(), UIComponent::Visible);
    EXPECT_EQ(b->iconHolder()->size(), (SizeF{20, 20}));
    EXPECT_EQ(a->label()->boundsInWindow().left - ra.left, b->label()->boundsInWindow().left - rb.left);
    EXPECT_EQ(a->backgroundColor(), themePalette().control_background);
}

TEST_F(Dialogs, TheContentTakesTheHeightTheButtonsLeave)
{
    auto dialog = show();
    dialog->addButton(L"Ok", L"icons/done.vec");
    frame();
    const Rect content = dialog->content()->boundsInWindow();
    EXPECT_EQ(content.left, 105);
    EXPECT_EQ(content.right, 495);
    EXPECT_EQ(content.top, 100);
    // The bottom margin of 5, the button height of 25 and a gap of 5 above the row leave the
    // content ending at 265. There are 5 units free at each side but none at the top.
    EXPECT_EQ(content.bottom, 300 - 5 - 25 - 5);
}

TEST_F(Dialogs, TheBackgroundFollowsTheMainBackgroundStyle)
{
    auto dialog = show();
    EXPECT_EQ(dialog->backgroundColor(), themePalette().main_background);
    dialog->setStyle<styles::MainBackgroundColor>(0xFF112233u);
    frame();
    EXPECT_EQ(dialog->backgroundColor(), 0xFF112233u);
    // Inherited from an ancestor too.
    dialog->clearStyle<styles::MainBackgroundColor>();
    // The dialog's own value was cleared first because it would win over one inherited from the
    // root.
    ui->root()->setStyle<styles::MainBackgroundColor>(0xFF445566u);
    frame();
    EXPECT_EQ(dialog->backgroundColor(), 0xFF445566u);
}

TEST_F(Dialogs, TabNeverLeavesTheDialog)
{
    // A focusable control outside the dialog gives Tab somewhere to escape to; without it the test
    // would pass for any focus order.
    auto outside = std::make_shared<TextButton>();
    outside->setFocusable(true);
    outside->setText(L"Outside");
    ui->root()->addChild(outside);
    auto dialog = show();
    auto first = dialog->addButton(L"One", L"");
    auto second = dialog->addButton(L"Two", L"");
    first->setFocusable(true);
    second->setFocusable(true);
    frame();
    ui->setFocus(first);
    // Five steps over two buttons pass the end of the cycle more than once, which is where the
    // focus would leave.
    for (int i = 0; i < 5; ++i) {
        auto focused = ui->focusNext(true);
        ASSERT_TRUE(focused);
        EXPECT_TRUE(focused->isDescendantOf(dialog, false)) << i;
    }
}

TEST_F(Dialogs, CloseLeavesTheParentAndEndsThePopup)
{
    auto dialog = show();
    dialog->close();
    EXPECT_EQ(dialog->parent(), nullptr);
    dialog->close(); // without a parent: nothing
    // The test's own pointer keeps the closed dialog alive, so it can be shown again, this time
    // inside a popup host. The immediate flags let a single frame complete the opening and the
    // closing.
    auto host = showPopupAt(ui->root(), dialog, PopupHost::ShowImmediately | PopupHost::CloseImmediately, 0);
    ASSERT_TRUE(host);
    frame();
    EXPECT_EQ(dialog->parent(), host);
    dialog->close();
    frame();
    // Closing the dialog takes its host out of the tree too, so no empty popup remains.
    EXPECT_EQ(host->parent(), nullptr);
}

} // namespace
} // namespace corvid
