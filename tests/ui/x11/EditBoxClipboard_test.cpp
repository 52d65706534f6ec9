// The edit box's clipboard keys through the X clipboard: copy, cut, and paste with its
// filters and length limit. GoogleTest comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "support/DisplayRequirement.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/x11/Clipboard.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/widgets/EditBox.h"

#include <string>

namespace corvid {
namespace {

class EditBoxClipboard : public test::UIFixture<>
{
protected:
    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(X11Display::shared().display());
        box->setFixedWidth(150);
        ui->root()->addChild(box);
        frame();
        // Focus is set once the box is in the tree and a frame has run, as the keys below go to
        // the focused component.
        ui->setFocus(box);
        frame();
    }
    // Replaces the text, puts the caret at `start` and extends the selection to `end`. In "one
    // two", 4 and 7 select "two"; equal positions select nothing.
    void select(const std::wstring& text, int32_t start, int32_t end)
    {
        box->setText(text);
        frame();
        box->moveCaret(start, false);
        box->moveCaret(end, true);
    }
    // Returns whether the UI handled the key, after a frame has run.
    bool key(int code)
    {
        const bool handled = ui->keyDown(code);
        frame();
        return handled;
    }

    test::BundleResources resources;
    std::shared_ptr<EditBox> box = std::make_shared<EditBox>();
};

TEST_F(EditBoxClipboard, CopyAndCutTakeTheSelection)
{
    // A known text, so that a copy with nothing selected would show if it overwrote the clipboard.
    ASSERT_TRUE(setClipboardText(L"before"));
    select(L"one two", 0, 0);
    EXPECT_TRUE(key(KeyCodes::Copy));
    EXPECT_EQ(getClipboardText(), L"before") << "nothing selected: the clipboard keeps its text";
    select(L"one two", 4, 7);
    EXPECT_TRUE(key(KeyCodes::Copy));
    EXPECT_EQ(getClipboardText(), L"two");
    EXPECT_EQ(box->text(), L"one two");
    select(L"one two", 0, 4);
    EXPECT_TRUE(key(KeyCodes::Cut));
    EXPECT_EQ(getClipboardText(), L"one ");
    EXPECT_EQ(box->text(), L"two");
    // The caret ends where the cut text began.
    EXPECT_EQ(box->caretPosition(), 0);
}

TEST_F(EditBoxClipboard, PasteFiltersAndCutsToTheLimit)
{
    ASSERT_TRUE(setClipboardText(L"a\r\nb\tc"));
    select(L"xy", 1, 1);
    EXPECT_TRUE(key(KeyCodes::Paste));
    // The carriage return and the tab are dropped and the line feed stays, all inserted between x
    // and y.
    EXPECT_EQ(box->text(), L"xa\nbcy");
    box->setMultiLine(false);
    // Sets the text afresh, as the first paste changed it.
    select(L"xy", 1, 1);
    key(KeyCodes::Paste);
    EXPECT_EQ(box->text(), L"xabcy") << "a single-line box drops the line feed";

    // "ab" leaves room for two of the limit's four characters, so only the first two of the
    // clipboard's text go in.
    box->setMaxLength(4);
    ASSERT_TRUE(setClipboardText(L"\u00e9t\u00e9 \U0001F3B5"));
    select(L"ab", 2, 2);
    key(KeyCodes::Paste);
    EXPECT_EQ(box->text(), L"ab\u00e9t");

    ASSERT_TRUE(setClipboardText(L""));
    select(L"abcd", 1, 3);
    key(KeyCodes::Paste);
    EXPECT_EQ(box->text(), L"ad") << "an empty clipboard deletes the selection";
}

} // namespace
} // namespace corvid
