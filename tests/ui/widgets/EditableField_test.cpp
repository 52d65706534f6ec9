// The editable field: placeholder, starting, committing and cancelling an edit, and the
// suggestion list: browsing, hovering, accepting with Enter, Space or a click.
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/widgets/WidgetTestSupport.h"

#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/widgets/ScrollableEditBox.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/EditableField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// Completes the word before the caret from a word list; a range can be forced.
class WordCompleter : public AutoCompleter
{
public:
    explicit WordCompleter(std::vector<std::wstring> words) : words(std::move(words)) {}
    // Takes the word from the last space before the caret up to the caret and returns the list
    // words that begin with it, along with the range they replace. For "drums d" with the caret at
    // 7, the space is at 5, the word is "d" and the range is [6, 7).
    std::vector<Suggestion> complete(const std::wstring& text, int32_t caret) override
    {
        ++calls;
        const size_t end = size_t(caret);
        // The search starts one before the caret, so a space right behind the caret is not seen.
        // At caret 0 it starts at 0, as subtracting would wrap the unsigned value round.
        const size_t space = text.rfind(L' ', end == 0 ? 0 : end - 1);
        // A space found at or after the caret can occur only for caret 0 with a leading space; it
        // is ignored and the word starts at 0.
        const size_t start = space == std::wstring::npos || space >= end ? 0 : space + 1;
        const std::wstring word = text.substr(start, end - start);
        std::vector<Suggestion> out;
        // An empty word yields no suggestions, so nothing is offered straight after a space or in
        // an empty text. The result keeps the order of the list.
        for (const auto& w : words)
            if (!word.empty() && w.compare(0, word.size(), word) == 0)
                out.push_back({w, forcedStart ? forcedStart : start, forcedEnd ? forcedEnd : end});
        return out;
    }
    std::vector<std::wstring> words;
    // Zero means "not forced", so a test cannot force a range boundary to 0. The values are read
    // on each call and may be changed between edits.
    uint64_t forcedStart = 0, forcedEnd = 0;
    int calls = 0;
};

class EditableFieldTest : public test::UIFixture<::testing::TestWithParam<bool>>
{
protected:
    EditableFieldTest() : test::UIFixture<::testing::TestWithParam<bool>>(300, 200)
    {
        field->setStyles(textStyles::normal);
        // With the margins below, the field covers x 10 to 160 and y 10 to 30. The points in
        // clickField and clickElsewhere are chosen inside and outside that area.
        field->setFixedSize(150, 20);
        field->setMarginsLeftTop(10, 10);
        // Stores each committed text in order, so a test can tell a missing commit from a repeated
        // one.
        field->onTextCommitted.connect([this](EditableField&, const std::wstring& t) { commits.push_back(t); });
        field->onEditingChanged.connect([this] { ++editingChanges; });
        ui->root()->addChild(field);
        frame();
    }

    void clickField()
    {
        ui->mouseMoveTo(20, 15);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    void clickElsewhere()
    {
        ui->mouseMoveTo(250, 150);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    bool key(int code, const std::vector<int>& modifiers = {})
    {
        const bool handled = test::pressKey(*ui, code, modifiers);
        frame();
        return handled;
    }
    void type(const std::wstring& text)
    {
        for (wchar_t c : text) {
            // A real space bar sends a key event before the character, and the field accepts a
            // suggestion on the key event. Other characters are sent without one.
            if (c == L' ')
                ui->keyDown(KeyCodes::Space);
            ui->textInput(int(c));
            // A frame after each character lets the suggestion list follow the typing step by
            // step.
            frame();
        }
    }
    // Reads the rows from the popup's content, that is, what is on show and not what the completer
    // returned. The result is empty when no popup is open.
    std::vector<std::wstring> shownSuggestions() const
    {
        std::vector<std::wstring> out;
        if (auto popup = field->popup())
            if (auto list = popup->content())
                for (const auto& row : list->children())
                    out.push_back(std::static_pointer_cast<SuggestionField>(row)->text());
        return out;
    }
    // Needs an open list: the popup and its content are used without a check, so a test should
    // first make sure that the suggestions are shown.
    std::shared_ptr<SuggestionField> row(size_t i) const
    {
        return std::static_pointer_cast<SuggestionField>(field->popup()->content()->children().at(i));
    }
    // Starts editing an empty field with a completer of the words.
    std::shared_ptr<WordCompleter> withCompleter(std::vector<std::wstring> words)
    {
        // The completer is set before the click starts the edit. It is also returned, so a test
        // can change its forced range later.
        auto completer = std::make_shared<WordCompleter>(std::move(words));
        field->setAutoCompleter(completer);
        clickField();
        return completer;
    }

    test::BundleResources resources;
    // GoogleTest provides the parameter before it constructs the fixture, so GetParam() may be
    // used in a member initializer. It selects the plain or the scrolling editor.
    std::shared_ptr<EditableField> field = std::make_shared<EditableField>(GetParam(), L"Name");
    std::vector<std::wstring> commits;
    int editingChanges = 0;
};

TEST_P(EditableFieldTest, PlaceholderInItalicsUntilThereIsText)
{
    EXPECT_EQ(field->label()->text(), L"Name");
    EXPECT_TRUE(field->label()->getStyle<styles::TextItalic>());
    // The brackets look like markup, so a label that interpreted them would show a different
    // display text from the one stored.
    field->setText(L"Lead [c=x|y]");
    frame();
    EXPECT_EQ(field->label()->text(), L"Lead [c=x|y]");
    EXPECT_EQ(field->label()->displayText(), L"Lead [c=x|y]") << "a user's text is never markup";
    EXPECT_FALSE(field->label()->getStyle<styles::TextItalic>());
    // Text set by the program is not an edit and emits no commit.
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(field->getStyle<styles::MouseCursor>(), MouseCursor::getSystemCursor(SystemMouseCursor::IBeam));
}

TEST_P(EditableFieldTest, AClickEditsWithEverythingSelectedAndEnterWithoutChangesOnlyStops)
{
    field->setText(L"Bass");
    frame();
    EXPECT_FALSE(field->isEditing());
    clickField();
    EXPECT_TRUE(field->isEditing());
    EXPECT_FALSE(field->label()->isVisible());
    EXPECT_EQ(ui->focused(), field->editBox());
    EXPECT_EQ(field->editBox()->selectionStart(), 0);
    EXPECT_EQ(field->editBox()->selectionEnd(), 4);
    EXPECT_EQ(editingChanges, 1);
    // The text is the same as when the edit began, so Return ends the edit without a commit.
    // onEditingChanged has then fired twice, for the start and the end.
    key(KeyCodes::Return);
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(field->label()->isVisible());
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(editingChanges, 2);
    EXPECT_EQ(ui->focused(), nullptr);
}

TEST_P(EditableFieldTest, ChangingAndClickingElsewhereCommitsOnce)
{
    field->setText(L"Bass");
    clickField();
    // The click selected the whole text, so the first character replaces "Bass" and the rest is
    // added behind it.
    type(L"Lead");
    EXPECT_EQ(field->label()->text(), L"Lead") << "the hidden label follows the typing";
    clickElsewhere();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(commits, (std::vector<std::wstring>{L"Lead"}));
    EXPECT_EQ(field->text(), L"Lead");
    // A second edit in the same field must add one entry of its own and must not commit "Lead"
    // again.
    clickField();
    type(L"Pad");
    key(KeyCodes::Return);
    EXPECT_EQ(commits, (std::vector<std::wstring>{L"Lead", L"Pad"}));
}

TEST_P(EditableFieldTest, EscapeRestoresTheCommittedText)
{
    field->setText(L"Bass");
    clickField();
    type(L"Lead");
    key(KeyCodes::Escape);
    EXPECT_FALSE(field->isEditing());
    // Both the edit box and the label are checked, because the label had been following the typed
    // text and has to go back as well.
    EXPECT_EQ(field->editBox()->text(), L"Bass");
    EXPECT_EQ(field->label()->text(), L"Bass");
    EXPECT_TRUE(commits.empty());
}

TEST_P(EditableFieldTest, UpAndDownNeverReachTheEditBox)
{
    field->setText(L"Bass");
    clickField();
    // The caret is put in the middle because a lone edit box would answer Up with 0 and Down with
    // the end of its only line. Staying at 2 shows that the field took the keys first.
    field->editBox()->moveCaret(2, false);
    EXPECT_TRUE(key(KeyCodes::Up));
    EXPECT_TRUE(key(KeyCodes::Down));
    EXPECT_EQ(field->editBox()->caretPosition(), 2);
}

TEST_P(EditableFieldTest, BrowsingTheSuggestions)
{
    withCompleter({L"a", L"ab", L"abc", L"b"});
    type(L"a");
    EXPECT_EQ(shownSuggestions(), (std::vector<std::wstring>{L"a", L"ab", L"abc"}));
    EXPECT_TRUE(field->highlightedSuggestion().empty());
    const std::vector<std::pair<int, std::wstring>> steps = {
        {KeyCodes::Down, L"a"}, {KeyCodes::Down, L"ab"}, {KeyCodes::Up, L"a"}, {KeyCodes::Up, L"a"},
        {KeyCodes::Down, L"ab"}, {KeyCodes::Down, L"abc"}, {KeyCodes::Down, L"abc"}};
    // The first Down enters the list at "a". After that the highlight stops at both ends and does
    // not wrap: Up on "a" stays there, and so does Down on "abc".
    for (const auto& [code, highlighted] : steps) {
        key(code);
        EXPECT_EQ(field->highlightedSuggestion(), highlighted);
    }
    // The rows show the highlight in the selection colours.
    const ThemePalette& palette = themePalette();
    // The steps end on "abc", the third row. Row 0 was highlighted earlier, so its background of 0
    // also shows that the old highlight was removed.
    EXPECT_EQ(row(2)->backgroundColor(), palette.selection_background);
    EXPECT_EQ(row(2)->getStyle<styles::TextColor>(), palette.selection_foreground);
    EXPECT_EQ(row(0)->backgroundColor(), 0u);
}

TEST_P(EditableFieldTest, EscapeClearsTheHighlightFirst)
{
    field->setText(L"");
    withCompleter({L"alpha", L"alps"});
    type(L"al");
    key(KeyCodes::Down);
    ASSERT_EQ(field->highlightedSuggestion(), L"alpha");
    // Connected after the Down key, so it counts the clearing alone and not the highlighting
    // before it.
    int highlightChanges = 0;
    field->onHighlightChanged.connect([&] { ++highlightChanges; });
    EXPECT_TRUE(key(KeyCodes::Escape));
    EXPECT_TRUE(field->highlightedSuggestion().empty());
    EXPECT_EQ(highlightChanges, 1);
    EXPECT_TRUE(field->isEditing());
    // With no highlight left to clear, the second Escape cancels the edit and restores the empty
    // text.
    key(KeyCodes::Escape);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(field->editBox()->text(), L"");
    EXPECT_EQ(field->popup(), nullptr) << "stopping closes the list";
}

TEST_P(EditableFieldTest, SpaceAcceptsAndIsInsertedAfterTheCompletion)
{
    withCompleter({L"drums", L"bass"});
    type(L"dr");
    key(KeyCodes::Down);
    // Key and character are sent apart to look at the text in between: the key-down replaces [0,
    // 2) by "drums", and the character event then adds the space behind it.
    ui->keyDown(KeyCodes::Space);
    EXPECT_EQ(field->editBox()->text(), L"drums");
    ui->textInput(' ');
    frame();
    EXPECT_EQ(field->editBox()->text(), L"drums ");
    EXPECT_EQ(field->editBox()->caretPosition(), 6);
    EXPECT_TRUE(field->showsSuggestions()) << "the typed space turns suggestions on again";
}

TEST_P(EditableFieldTest, EnterAcceptsAndKeepsEditingUnlessToldOtherwise)
{
    withCompleter({L"drums"});
    type(L"dr");
    key(KeyCodes::Down);
    // With a row highlighted, Return goes to the list: the word is taken over, the list closes,
    // and the edit goes on without a commit.
    key(KeyCodes::Return);
    EXPECT_EQ(field->editBox()->text(), L"drums");
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(field->popup(), nullptr);

    field->setKeepEditingOnAccept(false);
    // No row is highlighted at this point, so the space is plain text. The "d" then starts a new
    // word, whose completion replaces [6, 7) and leaves the first "drums" alone.
    type(L" d");
    key(KeyCodes::Down);
    // The same key now accepts, commits and stops in one step.
    key(KeyCodes::Return);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(commits, (std::vector<std::wstring>{L"drums drums"}));
}

TEST_P(EditableFieldTest, LeftAndRightCloseTheListTypingOpensIt)
{
    withCompleter({L"alpha"});
    type(L"a");
    EXPECT_FALSE(shownSuggestions().empty());
    key(KeyCodes::Left);
    EXPECT_TRUE(shownSuggestions().empty());
    // Brings the caret back behind the "a", so that the next letter makes "al" and not "la".
    key(KeyCodes::Right);
    type(L"l");
    EXPECT_EQ(shownSuggestions(), (std::vector<std::wstring>{L"alpha"}));
    // Command-space asks for the list without inserting anything.
    key(KeyCodes::Left);
    // The caret stands at 1 in "al", so the word before it is "a" and the completer still has a
    // match to offer.
    ui->modifierDown(1);
    ui->textInput(' ');
    ui->modifierUp(1);
    frame();
    EXPECT_EQ(field->editBox()->text(), L"al");
    EXPECT_TRUE(field->showsSuggestions());
}

TEST_P(EditableFieldTest, HoveringAndClickingRows)
{
    withCompleter({L"alpha", L"alps"});
    type(L"al");
    ASSERT_EQ(shownSuggestions().size(), 2u);
    auto first = row(0), second = row(1);
    // The window positions come from the laid-out rows, so the mouse moves below do not depend on
    // where the popup opens.
    const Rect firstBox = first->boundsInWindow(), secondBox = second->boundsInWindow();
    ui->mouseMoveTo(firstBox.centerX(), firstBox.centerY());
    frame();
    EXPECT_EQ(field->highlightedSuggestion(), L"alpha");
    EXPECT_EQ(first->backgroundColor(), themePalette().selection_background);
    ui->mouseMoveTo(secondBox.centerX(), secondBox.centerY());
    frame();
    EXPECT_EQ(field->highlightedSuggestion(), L"alps");
    EXPECT_EQ(first->backgroundColor(), 0u) << "the row hovered before returns to its plain look";
    EXPECT_EQ(second->backgroundColor(), themePalette().selection_background);
    // The click accepts the hovered row, replacing the typed "al". If the press took the focus
    // from the edit box, the edit would end before the word was inserted.
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(field->editBox()->text(), L"alps");
    EXPECT_TRUE(field->isEditing()) << "the edit box kept the focus";
    EXPECT_EQ(ui->focused(), field->editBox());
}

TEST_P(EditableFieldTest, SuggestionRangesBeyondTheTextAreClamped)
{
    auto completer = withCompleter({L"alpha"});
    // Set before typing, as the completer reads them when it builds its suggestions. Both lie
    // behind the two-character text and are clamped to 2, so "alpha" is appended.
    completer->forcedStart = 40;
    completer->forcedEnd = 90;
    type(L"al");
    key(KeyCodes::Down);
    EXPECT_TRUE(field->acceptSuggestion());
    EXPECT_EQ(field->editBox()->text(), L"alalpha");
    // The end is before the start, which leaves an empty range at 2: the word is inserted there
    // and no character is removed.
    completer->forcedStart = 2;
    completer->forcedEnd = 1;
    field->editBox()->setText(L"al");
    frame();
    key(KeyCodes::Down);
    EXPECT_TRUE(field->acceptSuggestion());
    EXPECT_EQ(field->editBox()->text(), L"alalpha") << "an end before the start replaces nothing";
}

TEST_P(EditableFieldTest, AcceptingWithoutAHighlightOrAfterItWentDoesNothing)
{
    withCompleter({L"alpha"});
    EXPECT_FALSE(field->acceptSuggestion());
    type(L"a");
    // This word is not among the suggestions, so there is no range to replace; accepting must fail
    // and leave the typed text as it is.
    field->highlight(L"gone");
    EXPECT_FALSE(field->acceptSuggestion());
    EXPECT_EQ(field->editBox()->text(), L"a");
}

TEST_P(EditableFieldTest, WithoutACompleterNoListOpens)
{
    clickField();
    type(L"abc");
    EXPECT_EQ(field->popup(), nullptr);
    EXPECT_TRUE(field->suggestions().empty());
}

TEST_P(EditableFieldTest, AMaximumLengthHoldsForTheAuthorField)
{
    field->editBox()->setMaxLength(25);
    clickField();
    // The last five of the 30 characters are refused one by one at the limit.
    type(std::wstring(30, L'x'));
    EXPECT_EQ(field->editBox()->text().size(), 25u);
    field->editBox()->selectAll();
    // The selection covers all 25 characters and so frees the full length; the paste is cut from
    // 40 to 25.
    field->editBox()->paste(std::wstring(40, L'y'));
    EXPECT_EQ(field->editBox()->text(), std::wstring(25, L'y'));
}

TEST_P(EditableFieldTest, TheEditorIsAScrollableEditBoxInAScrollingField)
{
    clickField();
    type(L"a long name that needs more than the field's width to show");
    auto editorParent = field->editBox()->parent();
    // The scrolling field holds a wrapper as its second child, and the wrapper's edit box is the
    // one the field hands out. The plain field has the edit box as a direct child.
    if (GetParam()) {
        auto box = std::dynamic_pointer_cast<ScrollableEditBox>(field->children().at(1));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->editBox(), field->editBox());
        EXPECT_EQ(box->backgroundColor(), 0u);
        const auto& scroller = box->scroller();
        // A negative offset means that the content has moved left. The field itself keeps its
        // width of 150 at most, however long the text is.
        EXPECT_LT(scroller->scrollOffset(), 0) << "the caret at the end is kept in view";
        EXPECT_LE(field->size().width, 150);
    } else {
        EXPECT_EQ(editorParent, field);
    }
}

// Runs every test of the fixture once per editor. The generator supplies the last part of the
// test's name, as in Editors/EditableFieldTest.BrowsingTheSuggestions/Plain.
INSTANTIATE_TEST_SUITE_P(Editors, EditableFieldTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Scrolling" : "Plain"; });

} // namespace
} // namespace corvid
