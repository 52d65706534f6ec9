// The scrollable edit box: when its placeholder shows (focus, typing, setText), its
// colour, the forwarded events, and text longer than the box scrolling inside it.
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/widgets/WidgetTestSupport.h"

#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include <gtest/gtest.h>

#include <string>

namespace corvid {
namespace {

// Places an edit box at (10, 10) in a 300 by 200 window, clicks and types into it, and checks its
// placeholder, text, events and scrolling. Typed characters and keys go to the ui and not to a
// particular box, so a test clicks into the box first to give it the focus. The enter and escape
// counters belong to the fixture and are shared by the boxes a test places. The input helpers end
// with a frame, so results can be read straight after them.
class ScrollableBoxes : public test::UIFixture<>
{
protected:
    ScrollableBoxes() : UIFixture(300, 200) {}

    std::shared_ptr<ScrollableEditBox> place(bool multiLine, float w, float h)
    {
        auto box = std::make_shared<ScrollableEditBox>(multiLine);
        box->setStyles(textStyles::normal);
        box->setFixedSize(w, h);
        box->setMarginsLeftTop(10, 10);
        box->setPlaceholder(L"Search");
        box->onEnter().connect([this] { ++enters; });
        box->onEscape().connect([this] { ++escapes; });
        ui->root()->addChild(box);
        frame();
        return box;
    }
    // A click at a point of the box (box coordinates).
    void clickAt(float x, float y)
    {
        // The 10 matches the margins set when the box is placed; change one and the other has to
        // follow.
        ui->mouseMoveTo(10 + x, 10 + y);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    void type(const std::wstring& text)
    {
        // Text arrives one character at a time, as from a keyboard. Return and Backspace go
        // through the key helper instead.
        for (wchar_t c : text)
            ui->textInput(int(c));
        frame();
    }
    void key(int code)
    {
        test::pressKey(*ui, code);
        frame();
    }
    // Somewhere else takes the focus.
    void focusElsewhere()
    {
        // Focus moves to the root, which holds the box, so the box loses it without another widget
        // being needed.
        ui->setFocus(ui->root());
        frame();
    }

    test::BundleResources resources;
    int enters = 0;
    int escapes = 0;
};

TEST_F(ScrollableBoxes, IsBuiltAsARoundedBoxOverAScroller)
{
    auto box = place(false, 120, 20);
    EXPECT_EQ(box->backgroundColor(), themePalette().control_background);
    EXPECT_EQ(box->cornerRadii(), (std::array<float, 4>{4, 4, 4, 4}));
    ASSERT_EQ(box->children().size(), 2u);
    EXPECT_EQ(box->children()[0], box->scroller());
    EXPECT_EQ(box->children()[1], box->placeholder());
    EXPECT_EQ(box->editBox()->parent(), box->scroller()->content());
    EXPECT_FALSE(box->scroller()->isVertical());
    EXPECT_EQ(box->scroller()->size(), (SizeF{120, 20}));
    EXPECT_EQ(box->placeholder()->position(), (Point{0, 0}));
    EXPECT_TRUE(box->placeholder()->getStyle<styles::TextItalic>());
    // The placeholder starts at the same corner as the scroller and comes after it among the
    // children. If it took the mouse, a click on it would not reach the edit box beneath.
    EXPECT_FALSE(box->placeholder()->isMouseEnabled());
    EXPECT_FALSE(box->editBox()->isMultiLine());
}

TEST_F(ScrollableBoxes, ThePlaceholderShowsWhileTheBoxIsEmptyAndUnfocused)
{
    auto box = place(false, 120, 20);
    auto shown = [&box] { return box->placeholder()->isVisible(); };
    EXPECT_TRUE(shown());
    EXPECT_EQ(box->placeholder()->text(), L"Search");

    // A click far right of the short text, over the placeholder, still reaches the edit box.
    clickAt(110, 10);
    EXPECT_EQ(ui->focused(), box->editBox());
    EXPECT_FALSE(shown()) << "hidden at once, before anything is typed";

    type(L"ab");
    EXPECT_FALSE(shown());
    // One Backspace for each of the two letters empties the box while it keeps the focus, so the
    // text and the focus are tested apart.
    key(KeyCodes::Backspace);
    key(KeyCodes::Backspace);
    EXPECT_EQ(box->text(), L"");
    EXPECT_FALSE(shown()) << "the box still has the focus";
    focusElsewhere();
    EXPECT_TRUE(shown());

    // The focus is elsewhere by now, so the placeholder has to follow the text set from code, with
    // no focus change to trigger it.
    box->setText(L"kick");
    frame();
    EXPECT_FALSE(shown());
    box->setText(L"");
    frame();
    EXPECT_TRUE(shown());

    // Leaving a box that holds text keeps the placeholder away.
    clickAt(5, 10);
    type(L"x");
    focusElsewhere();
    EXPECT_FALSE(shown());
    // Hidden, never gone: the layout stays.
    EXPECT_TRUE(box->placeholder()->takesSpace());
}

TEST_F(ScrollableBoxes, TheSamePlaceholderTwiceChangesNothing)
{
    auto box = place(false, 120, 20);
    box->setPlaceholder(L"Search");
    // Placing the box ran a frame after the first text was set, so no flag is left from that and
    // one found here would come from the repeated call.
    EXPECT_FALSE(box->placeholder()->hasDirtyFlags());
    box->setPlaceholder(L"Name");
    EXPECT_TRUE(box->placeholder()->hasDirtyFlags());
    frame();
    EXPECT_EQ(box->placeholder()->text(), L"Name");
}

TEST_F(ScrollableBoxes, ThePassiveColourTintsOnlyThePlaceholder)
{
    auto box = place(false, 120, 20);
    EXPECT_EQ(box->placeholder()->getStyle<styles::TextColor>(), themePalette().passive);
    // Taken before either change, to compare with at the end.
    const uint32_t typed = box->editBox()->getStyle<styles::TextColor>();
    ui->root()->setStyle<styles::PassiveColor>(0xFF123456);
    frame();
    EXPECT_EQ(box->placeholder()->getStyle<styles::TextColor>(), 0xFF123456u);
    // The box's own value wins over the one it would inherit from the root, which was enough for
    // the placeholder a moment ago.
    box->setStyle<styles::PassiveColor>(0xFF654321);
    frame();
    EXPECT_EQ(box->placeholder()->getStyle<styles::TextColor>(), 0xFF654321u);
    EXPECT_EQ(box->editBox()->getStyle<styles::TextColor>(), typed);
}

TEST_F(ScrollableBoxes, ReturnIsEnterInOneLineAndALineBreakInMany)
{
    auto single = place(false, 120, 20);
    clickAt(5, 10);
    type(L"kick");
    key(KeyCodes::Return);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(single->text(), L"kick");
    key(KeyCodes::Escape);
    EXPECT_EQ(escapes, 1);
    // Both boxes use the same spot, so the first is removed before the second is placed and
    // clicked.
    single->removeFromParent();

    auto multi = place(true, 120, 60);
    EXPECT_TRUE(multi->scroller()->isVertical());
    EXPECT_TRUE(multi->editBox()->isMultiLine());
    EXPECT_TRUE(multi->editBox()->wordWrap());
    clickAt(5, 10);
    type(L"kick");
    key(KeyCodes::Return);
    type(L"snare");
    // The counter is shared, so 1 is still the single-line box's Return; the one in the multi-line
    // box went into the text as a line break.
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(multi->text(), L"kick\nsnare");
    // The scroll bar runs down the right edge, beside the text's room.
    std::shared_ptr<Scrollbar> bar;
    for (const auto& child : multi->scroller()->children())
        if (auto b = std::dynamic_pointer_cast<Scrollbar>(child))
            bar = b;
    // Stops the test here if no scroll bar was found, as the lines below dereference it.
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->bounds().right, 120);
    EXPECT_EQ(bar->size().height, 60);
    // The text ends where the bar's room begins, so long lines wrap before they run under the bar.
    EXPECT_EQ(multi->editBox()->bounds().right, 120 - ScrollableEditBox::scrollBarRoom);
    EXPECT_EQ(bar->thumb()->visibility(), UIComponent::Gone) << "the text fits";
}

TEST_F(ScrollableBoxes, LongTextScrollsInsideTheBox)
{
    auto single = place(false, 60, 20);
    clickAt(5, 10);
    type(L"a rather long name for a preset");
    EXPECT_EQ(single->size(), (SizeF{60, 20}));
    EXPECT_GT(single->editBox()->size().width, 60);
    // The offset is negative once the content has moved left; 0 would mean the start of the text
    // is still in view and the caret is not.
    EXPECT_LT(single->scroller()->scrollOffset(), 0) << "the caret at the end stays in view";
    single->removeFromParent();

    auto multi = place(true, 80, 30);
    clickAt(5, 10);
    // Six lines, each with a Return, leave the caret on an empty seventh, well below the 30 units
    // the box shows. The text therefore has to move up, which again makes the offset negative.
    for (int i = 0; i < 6; ++i) {
        type(L"line");
        key(KeyCodes::Return);
    }
    // The box keeps its fixed size; only the edit box inside the scroller grows with the text.
    EXPECT_EQ(multi->size(), (SizeF{80, 30}));
    EXPECT_GT(multi->editBox()->size().height, 30);
    EXPECT_LT(multi->scroller()->scrollOffset(), 0);
}

} // namespace
} // namespace corvid
