// The edit box: caret moves, word boundaries, selection, keys, typing and pasting with
// their filters and length limit, mouse selection, focus, blinking, sizing and scrolling.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/EditBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::BundleResources;
using test::UIFixture;

// Caret and selection of a box.
struct State
{
    // caret is the moving end and, once a selection exists, equals start or end. The pair start
    // and end is half open, so start == end means nothing is selected.
    int32_t caret, start, end;
    // The defaulted comparison lets a test check caret and both selection ends in one EXPECT_EQ,
    // so a wrong anchor fails as surely as a wrong caret.
    friend bool operator==(const State&, const State&) = default;
};

// GoogleTest finds this operator when a comparison fails, so the message shows readable positions
// such as "caret 2 [2, 3)" in place of raw bytes.
std::ostream& operator<<(std::ostream& os, const State& s)
{
    return os << "caret " << s.caret << " [" << s.start << ", " << s.end << ")";
}

class EditBoxTest : public UIFixture<>
{
protected:
    EditBoxTest() : UIFixture<>(300, 200)
    {
        box->setStyles(textStyles::normal);
        box->setFixedWidth(200);
        // The left and top margins of 10 fix where the box sits in the window. press() and the
        // pixel checks add the same 10, so they must change together with this line.
        box->setMarginsLeftTop(10, 10);
        box->onTextChanged.connect([this] { ++textChanges; });
        box->onEnterKey.connect([this] { ++enters; });
        box->onEscapeKey.connect([this] { ++escapes; });
        box->onTabKey.connect([this] { ++tabs; });
        ui->root()->addChild(box);
        frame();
        // The box is in the tree and has been through one frame before it takes the focus. The
        // tests therefore start with a focused box, and those about gaining focus must drop it
        // first.
        ui->setFocus(box);
        frame();
    }

    // Loads a text and builds a selection with two caret moves: the first places the anchor, the
    // second extends from it. With start 1 and end 3 the caret ends at 3; with caretAtStart the
    // moves are swapped, so the caret ends at 1 while the selection is still [1, 3).
    void set(const std::wstring& text, int32_t start, int32_t end, bool caretAtStart = false)
    {
        box->setText(text);
        frame();
        box->moveCaret(caretAtStart ? end : start, false);
        box->moveCaret(caretAtStart ? start : end, true);
        // Reset last, because setText has just reported a change if the text was new. The counter
        // then covers what the test does next.
        textChanges = 0;
    }
    // A key with modifiers held (shift 0, command 1, option 2); whether it was handled.
    bool key(int code, std::vector<int> modifiers = {})
    {
        // The modifiers go down before the key and come up after it, so the box sees them held
        // during the key event and none leaks into the next call.
        for (int m : modifiers)
            ui->modifierDown(m);
        // The result comes from the key-down alone; what the key-up returns is dropped.
        const bool handled = ui->keyDown(code);
        ui->keyUp(code);
        for (int m : modifiers)
            ui->modifierUp(m);
        frame();
        return handled;
    }
    // Sends a character event without a key event, since the box receives text and keys by
    // separate routes. The result tells whether the event was taken, which does not mean that a
    // character was inserted.
    bool type(char32_t c)
    {
        const bool handled = ui->textInput(int(c));
        frame();
        return handled;
    }
    State state() const { return {box->caretPosition(), box->selectionStart(), box->selectionEnd()}; }
    // Pixels of a point in box coordinates.
    void press(float x, float y, bool shift = false)
    {
        // Shift is held just around the button press and is up again before the frame. The button
        // itself stays down until release(), which lets a test move the mouse in between and so
        // drag.
        if (shift)
            ui->modifierDown(0);
        ui->mouseMoveTo(10 + x, 10 + y);
        ui->mouseDown(0);
        if (shift)
            ui->modifierUp(0);
        frame();
    }
    void release()
    {
        ui->mouseUp(0);
        frame();
    }
    // Measures with the box's own font, so expected positions follow the glyph widths and need no
    // fixed pixel numbers.
    float widthOf(const std::wstring& s) const { return box->measureText(box->font(), s); }

    BundleResources resources;
    std::shared_ptr<EditBox> box = std::make_shared<EditBox>();
    int textChanges = 0, enters = 0, escapes = 0, tabs = 0;
};

TEST_F(EditBoxTest, AnEmptyBoxKeepsItsCaretAtZero)
{
    // An empty text still counts as one line, which gives the caret a line to stand on.
    EXPECT_EQ(box->label()->lineCount(), 1);
    // Each key is tried plain, with shift and with option, since these take different paths: move,
    // extend and jump by word. With no text, none of them may leave 0 or open a selection.
    for (int code : {KeyCodes::Left, KeyCodes::Right, KeyCodes::Up, KeyCodes::Down, KeyCodes::Home, KeyCodes::End,
                     KeyCodes::Delete}) {
        key(code);
        key(code, {0});
        key(code, {2});
        EXPECT_EQ(state(), (State{0, 0, 0})) << code;
    }
    textChanges = 0;
    EXPECT_TRUE(key(KeyCodes::Backspace));
    EXPECT_EQ(box->text(), L"");
    EXPECT_EQ(textChanges, 1) << "Backspace at 0 still reports a change";
}

TEST_F(EditBoxTest, SetTextPutsTheCaretAtTheEndOnlyForANewText)
{
    box->setText(L"hello");
    EXPECT_EQ(state(), (State{5, 5, 5}));
    EXPECT_EQ(textChanges, 1);
    // Moves the caret away from the end, so that a second setText which wrongly reset it to 5
    // would be noticed.
    box->moveCaret(1, false);
    box->setText(L"hello");
    EXPECT_EQ(textChanges, 1);
    EXPECT_EQ(state(), (State{1, 1, 1})) << "the same text keeps caret and selection";
    // Tabs and carriage returns survive here, unlike in paste(), which filters them. Text set by
    // the program is taken as it is.
    box->setText(L"a\tb\r\n");
    EXPECT_EQ(box->text(), L"a\tb\r\n") << "setText stores the text unchanged";
}

struct MoveCase
{
    const char* name;
    // start, end and caretAtStart are handed to set(), so caretAtStart decides which end of the
    // selection the key moves.
    int32_t start, end;
    bool caretAtStart;
    int code;
    std::vector<int> modifiers;
    State after;
    // The rows leave this at true: an arrow key counts as handled even where the caret has no room
    // to move, as with Left at 0.
    bool handled = true;
};

TEST_F(EditBoxTest, ArrowKeysMoveCollapseAndExtend)
{
    // Text "foo bar" (seven characters, one space).
    const std::vector<MoveCase> cases = {
        {"left moves", 3, 3, false, KeyCodes::Left, {}, {2, 2, 2}},
        {"right moves", 3, 3, false, KeyCodes::Right, {}, {4, 4, 4}},
        {"left collapses to the start", 1, 3, false, KeyCodes::Left, {}, {1, 1, 1}},
        {"right collapses to the end", 1, 3, true, KeyCodes::Right, {}, {3, 3, 3}},
        {"shift-left extends", 3, 3, false, KeyCodes::Left, {0}, {2, 2, 3}},
        {"shift-right shrinks from the start", 1, 3, true, KeyCodes::Right, {0}, {2, 2, 3}},
        {"shift-left crosses the anchor", 2, 3, true, KeyCodes::Left, {0}, {1, 1, 3}},
        {"shift-right past the anchor", 2, 3, true, KeyCodes::Right, {0}, {3, 3, 3}},
        {"option-right inside a word", 1, 1, false, KeyCodes::Right, {2}, {3, 3, 3}},
        {"option-right from a space", 3, 3, false, KeyCodes::Right, {2}, {7, 7, 7}},
        {"option-left inside a word", 7, 7, false, KeyCodes::Left, {2}, {4, 4, 4}},
        {"option-left from after a space", 4, 4, false, KeyCodes::Left, {2}, {0, 0, 0}},
        {"option-shift-right selects the word", 4, 4, false, KeyCodes::Right, {0, 2}, {7, 4, 7}},
        {"home", 5, 5, false, KeyCodes::Home, {}, {0, 0, 0}},
        {"end", 2, 2, false, KeyCodes::End, {}, {7, 7, 7}},
        {"shift-end", 2, 2, false, KeyCodes::End, {0}, {7, 2, 7}},
        {"up on the only line", 5, 5, false, KeyCodes::Up, {}, {0, 0, 0}},
        {"down on the only line", 2, 2, false, KeyCodes::Down, {}, {7, 7, 7}},
        {"left at the start is still taken", 0, 0, false, KeyCodes::Left, {}, {0, 0, 0}},
    };
    // For "shift-right shrinks from the start", set() puts the anchor at 3 and the caret at 1; the
    // key moves the caret to 2 and leaves [2, 3). Without shift, a selection collapses to the side
    // the arrow points to and the caret takes no further step, so Left on [1, 3) gives 1 and not
    // 0.
    for (const auto& c : cases) {
        // Adds the row's name to the failure messages from this pass, as the checks below are the
        // same lines for every row.
        SCOPED_TRACE(c.name);
        set(L"foo bar", c.start, c.end, c.caretAtStart);
        EXPECT_EQ(key(c.code, c.modifiers), c.handled);
        EXPECT_EQ(state(), c.after);
    }
}

TEST_F(EditBoxTest, ArrowsAreLeftAloneOnlyWhenAsked)
{
    set(L"ab", 0, 0);
    // With consuming off, an arrow key is reported as handled only if it moved the caret. From 0
    // in "ab", Left has nowhere to go and is passed on, while Right reaches 1 and is taken.
    box->setConsumeArrowKeys(false);
    EXPECT_FALSE(key(KeyCodes::Left)) << "the caret cannot move";
    EXPECT_TRUE(key(KeyCodes::Right));
    // The pass flags are bits and combine with |. They are stronger than the setting above: Right
    // could still move from 1 to 2, yet the key is left alone and the caret stays.
    box->setPassKeys(EditBox::PassLeftRight | EditBox::PassUpDown);
    EXPECT_FALSE(key(KeyCodes::Right));
    EXPECT_FALSE(key(KeyCodes::Up));
    EXPECT_EQ(box->caretPosition(), 1);
}

TEST_F(EditBoxTest, WordBoundaries)
{
    // The words lie at [0, 3), [5, 8) and [10, 13). Spaces and the comma separate words, while
    // digits and letters join, so "42x" is one word.
    box->setText(L"foo  bar, 42x");
    struct Row
    {
        int32_t from, direction, to;
    };
    // Going forward skips separators and then the word, so 3 leads to 8; going backward stops at a
    // word's start, so 13 leads to 10. Positions are first clamped to 0..13, which makes -4 act as
    // 0 and 99 as 13. Directions other than 1 and -1 only clamp: -3 with 2 gives 0, not 3.
    for (const Row& r : std::vector<Row>{{0, 1, 3},   {3, 1, 8},   {8, 1, 13},  {13, 1, 13}, {13, -1, 10},
                                         {10, -1, 5}, {5, -1, 0},  {0, -1, 0},  {-4, 1, 3},  {99, -1, 10},
                                         {4, 0, 4},   {99, 7, 13}, {-3, 2, 0}})
        EXPECT_EQ(box->wordBoundary(r.from, r.direction), r.to) << r.from << " " << r.direction;
}

TEST_F(EditBoxTest, LinesForHomeEndUpAndDown)
{
    set(L"abc\ndef\ngh", 5, 5);
    // The lines start at 0, 4 and 8, with line feeds at 3 and 7. The steps below rely on this
    // split, so the test stops here if it fails.
    ASSERT_EQ(box->label()->lineCount(), 3);
    key(KeyCodes::End);
    EXPECT_EQ(box->caretPosition(), 7) << "before the line feed";
    key(KeyCodes::Home);
    EXPECT_EQ(box->caretPosition(), 4);
    key(KeyCodes::Right);
    key(KeyCodes::Down);
    // Checks the line and not the index, because the column reached by Down depends on glyph
    // widths.
    EXPECT_EQ(box->label()->lineOfIndex(box->caretPosition()), 2);
    key(KeyCodes::End);
    EXPECT_EQ(box->caretPosition(), 10) << "the last line ends at the text's end";
    key(KeyCodes::Down);
    EXPECT_EQ(box->caretPosition(), 10);
    key(KeyCodes::Up);
    EXPECT_EQ(box->label()->lineOfIndex(box->caretPosition()), 1);
    // Two presses are needed: the first goes from the middle line to the first line, the second
    // from there to index 0.
    key(KeyCodes::Up);
    key(KeyCodes::Up);
    EXPECT_EQ(box->caretPosition(), 0) << "up from the first line goes to the start";
}

TEST_F(EditBoxTest, BackspaceAndDeleteRemoveACharacterOrTheSelection)
{
    const struct
    {
        int code;
        int32_t start, end;
        std::wstring after;
        int32_t caret;
    } cases[] = {
        {KeyCodes::Backspace, 2, 2, L"acd", 1}, {KeyCodes::Delete, 2, 2, L"abd", 2},
        {KeyCodes::Backspace, 1, 3, L"ad", 1},  {KeyCodes::Delete, 1, 3, L"ad", 1},
        {KeyCodes::Delete, 4, 4, L"abcd", 4},
    };
    // Backspace at 2 in "abcd" removes the character before the caret, giving "acd" with the caret
    // at 1. Delete at 2 removes the one after it, giving "abd" with the caret still at 2. With [1,
    // 3) selected both do the same: remove "bc" and leave the caret at 1.
    for (const auto& c : cases) {
        set(L"abcd", c.start, c.end);
        EXPECT_TRUE(key(c.code));
        EXPECT_EQ(box->text(), c.after);
        EXPECT_EQ(state(), (State{c.caret, c.caret, c.caret}));
        // Holds for the last row too: Delete at the end of the text removes nothing but still
        // reports one change.
        EXPECT_EQ(textChanges, 1);
    }
}

TEST_F(EditBoxTest, TypingInsertsPrintableCharactersOnly)
{
    set(L"ab", 1, 1);
    EXPECT_TRUE(type(U'x'));
    EXPECT_EQ(box->text(), L"axb");
    EXPECT_EQ(box->caretPosition(), 2);
    // These are control characters from below U+0020, U+007F and the range after it. Even the line
    // feed is refused here, although the box is multi-line: a new line comes from the Return key,
    // not from a character event.
    for (char32_t c : {U'\t', U'\x1b', U'\x7f', U'\x85', U'\n'}) {
        EXPECT_TRUE(type(c)) << "the character event is stopped anyway";
        EXPECT_EQ(box->text(), L"axb") << int(c);
    }
    EXPECT_TRUE(type(U'\u00e9'));
    // The argument is a whole code point, so a character beyond U+FFFF arrives in one event and
    // must be stored complete.
    EXPECT_TRUE(type(U'\U0001F600'));
    EXPECT_EQ(box->text(), L"ax\u00e9\U0001F600b");
    set(L"hello", 1, 4);
    type(U'E');
    EXPECT_EQ(box->text(), L"hEo") << "typing replaces the selection";
}

TEST_F(EditBoxTest, PastedTextLosesReturnsAndTabsAndInSingleLineBoxesLineFeeds)
{
    set(L"", 0, 0);
    // The carriage return and the tab are dropped and the line feed stays, so "\r\n" becomes a
    // plain "\n".
    box->paste(L"a\r\nb\tc");
    EXPECT_EQ(box->text(), L"a\nbc");
    box->setMultiLine(false);
    frame();
    set(L"", 0, 0);
    box->paste(L"a\r\nb\tc");
    EXPECT_EQ(box->text(), L"abc") << "a single-line box keeps to one line";
    // replaceSelection applies the single-line rule as well, so the line feed is filtered even
    // when the call does not come through paste().
    box->replaceSelection(L"\n");
    EXPECT_EQ(box->text(), L"abc");
}

TEST_F(EditBoxTest, MaximumLengthRefusesTypingAndCutsPastes)
{
    // The limit is on the whole text after the edit. The room for new text is 5 minus the current
    // length plus the length of the selection being replaced.
    box->setMaxLength(5);
    set(L"abcd", 4, 4);
    type(U'e');
    EXPECT_EQ(box->text(), L"abcde");
    // The accepted 'e' has already been counted, so the counter is cleared before the refused 'f'.
    textChanges = 0;
    type(U'f');
    EXPECT_EQ(box->text(), L"abcde");
    EXPECT_EQ(textChanges, 0) << "a refused edit emits nothing";

    set(L"abc", 3, 3);
    box->paste(L"xyz");
    EXPECT_EQ(box->text(), L"abcxy") << "a paste is cut to the room left";
    set(L"abc", 1, 2);
    // The text has 3 characters and 1 is selected, so the room is 5 - 3 + 1 = 3 and "wxyz" is cut
    // to "wxy".
    box->paste(L"wxyz");
    EXPECT_EQ(box->text(), L"awxyc") << "the selection's room counts";
    // Cut only between whole characters.
    set(L"abcd", 4, 4);
    // There is room for one unit, but the letter and its combining accent take two. Nothing is
    // inserted, and the 'f' behind them is not pulled forward to fill the gap.
    box->paste(std::wstring(L"e\u0301f"));
    EXPECT_EQ(box->text(), L"abcd") << "an accent stays with its letter";
    set(L"abcd", 4, 4);
    // The two surrogates form one character of two units, which does not fit the single place
    // left, so both are dropped.
    box->paste(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)});
    EXPECT_EQ(box->text(), L"abcd") << "never half of a pair";
    set(L"abcde", 5, 5);
    box->paste(L"x");
    EXPECT_EQ(box->text(), L"abcde");
    set(L"abcde", 0, 5);
    // An empty paste is still an edit: the selection is replaced by nothing.
    box->paste(L"");
    EXPECT_EQ(box->text(), L"") << "pasting nothing deletes the selection";
}

TEST_F(EditBoxTest, EnterEscapeAndTab)
{
    set(L"ab", 1, 1);
    // In multi-line mode Return is used up as input at the caret, which is why onEnterKey stays
    // silent.
    EXPECT_TRUE(key(KeyCodes::Return));
    EXPECT_EQ(box->text(), L"a\nb") << "a multi-line box takes a line feed";
    EXPECT_EQ(enters, 0);

    box->setMultiLine(false);
    set(L"ab", 1, 1);
    EXPECT_TRUE(key(KeyCodes::Return));
    EXPECT_EQ(box->text(), L"ab");
    EXPECT_EQ(enters, 1);
    // A passed key is reported as unhandled and emits no signal, so a parent can react to it. The
    // counters therefore keep their values from before.
    box->setPassKeys(EditBox::PassEnter | EditBox::PassEscape | EditBox::PassTab);
    EXPECT_FALSE(key(KeyCodes::Return));
    EXPECT_FALSE(key(KeyCodes::Escape));
    key(KeyCodes::Tab);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(escapes, 0);
    EXPECT_EQ(tabs, 0);
    // Zero clears every pass flag, after which the box takes Escape and Tab again and emits their
    // signals.
    box->setPassKeys(0);
    EXPECT_TRUE(key(KeyCodes::Escape));
    EXPECT_TRUE(key(KeyCodes::Tab));
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(tabs, 1);
}

TEST_F(EditBoxTest, SelectAllAndUnknownKeysAreTakenUndoDoesNothing)
{
    set(L"abc", 1, 1);
    EXPECT_TRUE(key(KeyCodes::SelectAll));
    EXPECT_EQ(state(), (State{3, 0, 3}));
    // Key events that the box has no action for are taken without touching text or selection.
    // Characters arrive through textInput, so a key code such as 65 inserts nothing by itself.
    for (int code : {KeyCodes::Undo, KeyCodes::Redo, 0, 65}) {
        EXPECT_TRUE(key(code)) << code;
        EXPECT_EQ(box->text(), L"abc");
        EXPECT_EQ(state(), (State{3, 0, 3}));
    }
}

TEST_F(EditBoxTest, ADisabledBoxTakesNoInputAndPaintsThroughTheMatrix)
{
    set(L"abc", 1, 1);
    box->setEnabled(false);
    frame();
    EXPECT_FALSE(box->isFocusable());
    EXPECT_FALSE(box->isMouseEnabled());
    EXPECT_TRUE(box->hasLayerPaint());
    // Stops the test if there is no filter, because the next line dereferences the optional.
    ASSERT_TRUE(box->layerPaint().colorFilter().has_value());
    EXPECT_EQ(*box->layerPaint().colorFilter(), box->getStyle<styles::DisabledColorMatrix>());
    // Disabled while it held the focus: keys and characters alike are ignored.
    EXPECT_FALSE(key(KeyCodes::Backspace));
    type(U'x');
    EXPECT_EQ(box->text(), L"abc");
    box->setEnabled(true);
    frame();
    EXPECT_TRUE(box->isFocusable());
    EXPECT_FALSE(box->hasLayerPaint());
}

TEST_F(EditBoxTest, MoveCaretClampsAndReportsChanges)
{
    set(L"abc", 1, 1);
    EXPECT_FALSE(box->moveCaret(1, false));
    // 99 is clamped to the length 3. This also moves the anchor there, since the second argument
    // is false, and the extending moves below select from 3.
    EXPECT_TRUE(box->moveCaret(99, false));
    EXPECT_EQ(state(), (State{3, 3, 3}));
    // Clamped to 0 while the anchor stays at 3, giving [0, 3). The move to 2 then shrinks it to
    // [2, 3).
    EXPECT_TRUE(box->moveCaret(-5, true));
    EXPECT_EQ(state(), (State{0, 0, 3}));
    EXPECT_TRUE(box->moveCaret(2, true));
    EXPECT_EQ(state(), (State{2, 2, 3}));
}

TEST_F(EditBoxTest, MouseSelectsByPressDragAndDoubleClick)
{
    set(L"hello world", 0, 0);
    const float y = 5;
    // The point lies 3.9 pixels left of the edge behind "hel" and must still resolve to index 3.
    press(widthOf(L"hel") - 4 + 0.1f, y);
    EXPECT_EQ(state(), (State{3, 3, 3}));
    // The button is still down from press(), so this move is a drag: the anchor stays at 3 and the
    // caret follows the mouse to 7.
    ui->mouseMoveTo(10 + widthOf(L"hello w") - 4 + 0.1f, 10 + y);
    frame();
    release();
    EXPECT_EQ(state(), (State{7, 3, 7}));
    // The anchor from the drag is still 3. The shift-press moves the caret to 1, which turns the
    // selection round to [1, 3).
    press(widthOf(L"h") - 4 + 0.1f, y, true);
    release();
    EXPECT_EQ(state(), (State{1, 1, 3})) << "shift-press extends from the anchor";
    press(195, y);
    release();
    EXPECT_EQ(box->caretPosition(), 11) << "beyond the text: its end";
    EXPECT_TRUE(ui->mouseDoubleClick(0));
    EXPECT_EQ(state(), (State{11, 0, 11})) << "a double click selects everything";
}

TEST_F(EditBoxTest, SelectAllOnFocusSelectsOnReleaseUnlessDragged)
{
    box->setSelectAllOnFocus(true);
    set(L"hello", 0, 0);
    // The fixture has focused the box already. The focus is taken away so that the press below is
    // what brings it back.
    ui->setFocus(nullptr);
    frame();
    press(widthOf(L"h") - 4 + 0.1f, 5);
    // While the button is down the box behaves as for a normal press. Selecting everything waits
    // for the release, when it is known whether the mouse was dragged.
    EXPECT_EQ(box->caretPosition(), 1);
    release();
    EXPECT_EQ(state(), (State{5, 0, 5})) << "a click into the unfocused box selects all";

    ui->setFocus(nullptr);
    frame();
    press(widthOf(L"h") - 4 + 0.1f, 5);
    // The y of 15 is the press's own height in window pixels, 10 + 5, so the drag runs straight
    // along the line from index 1 to 3.
    ui->mouseMoveTo(10 + widthOf(L"hel") - 4 + 0.1f, 15);
    frame();
    release();
    EXPECT_EQ(state(), (State{3, 1, 3})) << "a drag keeps its own selection";

    press(widthOf(L"h") - 4 + 0.1f, 5);
    release();
    EXPECT_EQ(state(), (State{1, 1, 1})) << "a click into the focused box only moves the caret";
}

TEST_F(EditBoxTest, TheCaretBlinksOnlyWithFocusAndAnActiveView)
{
    set(L"ab", 1, 1);
    box->moveCaret(2, false);
    EXPECT_TRUE(box->isCaretShown());
    // The frames add up to 300, 600 and 1100 milliseconds. 600 falls in the hidden half of the
    // first second; 1100 is 100 into the next one, so the caret is back.
    frame(300);
    EXPECT_TRUE(box->isCaretShown());
    frame(300);
    EXPECT_FALSE(box->isCaretShown()) << "hidden in the second half of each second";
    frame(500);
    EXPECT_TRUE(box->isCaretShown());

    // The view's focus is separate from the key focus. The box is not focused again below, yet its
    // caret returns as soon as the view is active.
    ui->viewFocusLost();
    frame();
    EXPECT_FALSE(box->isViewActive());
    EXPECT_FALSE(box->isCaretShown());
    EXPECT_FALSE(box->isUpdatePending()) << "no ticks while the view is inactive";
    ui->viewFocusGained();
    frame();
    EXPECT_TRUE(box->isCaretShown()) << "the view's focus restarts the blink";

    box->moveCaret(0, false);
    box->moveCaret(2, true);
    ui->setFocus(nullptr);
    frame();
    frame();
    EXPECT_FALSE(box->hasKeyFocus());
    EXPECT_FALSE(box->isCaretShown());
    EXPECT_EQ(state(), (State{2, 2, 2})) << "losing the focus collapses to the end";
    EXPECT_FALSE(box->isUpdatePending());
}

TEST_F(EditBoxTest, MinimumSizeFromLinesAndColumns)
{
    // Drops the fixture's fixed width of 200, so that the minimum width can come from the columns.
    box->clearFixedWidth();
    box->setMinLines(3);
    box->setMinColumns(4);
    frame();
    const float m = widthOf(L"M");
    // A column is as wide as an "M"; the sum for four is rounded up to whole pixels.
    EXPECT_FLOAT_EQ(box->minSize().width, std::ceil(4 * m));
    // Three lines of 13 pixels. With four lines of text the content exceeds the minimum and the
    // height becomes 4 * 13 = 52.
    EXPECT_FLOAT_EQ(box->minSize().height, 39);
    box->setText(L"1\n2\n3\n4");
    frame();
    frame();
    EXPECT_FLOAT_EQ(box->minSize().height, 52);
    // With automatic width the label's own minimum takes over from the four columns, so a longer
    // text widens the box.
    box->setAutoWidth(true);
    box->setText(L"a much longer line than four Ms");
    frame();
    frame();
    EXPECT_FLOAT_EQ(box->minSize().width, std::ceil(box->label()->minSize().width));
    EXPECT_FLOAT_EQ(box->centerOffset().y, box->label()->centerOffset().y);
}

TEST_F(EditBoxTest, WordWrapOnlyInMultiLineBoxes)
{
    box->setWordWrap(true);
    frame();
    EXPECT_EQ(box->label()->wrapMode(), Label::Words);
    // Word wrap is still switched on; single-line mode alone overrides it and sets the label to
    // NoWrap.
    box->setMultiLine(false);
    frame();
    EXPECT_EQ(box->label()->wrapMode(), Label::NoWrap);
}

TEST_F(EditBoxTest, CaretRectFollowsTheCaretLine)
{
    set(L"ab\ncd", 4, 4);
    // As the checks below show, the first value is the top padding and the last the left one.
    box->setPadding(2, 0, 0, 3);
    frame();
    const Rect r = box->caretRect();
    // Index 4 lies behind the "c" on the second line. The rectangle starts at the left padding
    // plus that letter's width, one line of 13 below the top padding, and is one pixel wide.
    EXPECT_FLOAT_EQ(r.left, 3 + widthOf(L"c"));
    EXPECT_FLOAT_EQ(r.top, 2 + 13);
    EXPECT_FLOAT_EQ(r.right, r.left + 1);
    EXPECT_FLOAT_EQ(r.bottom, r.top + 13);
}

TEST_F(EditBoxTest, AScrollerKeepsTheCaretInView)
{
    // The fixture put the box straight under the root; it has to leave there before it can become
    // a child of the scroller's content.
    box->removeFromParent();
    auto scroller = std::make_shared<Scroller>(0);
    scroller->setFixedSize(60, 20);
    ui->root()->addChild(scroller);
    box->clearFixedWidth();
    box->setMultiLine(false);
    box->setMargins(0, 0, 0, 0);
    box->setHorizontalAlignment(UIComponent::Start);
    scroller->content()->addChild(box);
    // Being a child of the content is not enough for the caret to be followed: the box is told
    // here which scroller to move.
    box->setScroller(scroller);
    ui->setFocus(box);
    frame();
    box->setText(L"a long single line that cannot fit in sixty units");
    // setText left the caret at the end of the text. Several frames give layout and scrolling time
    // to settle before the offset is read.
    for (int i = 0; i < 5; ++i)
        frame();
    const float caretX = box->label()->caretOffset(box->caretPosition()).x;
    // A negative offset shifts the content to the left, so a content position plus the offset is
    // its place in the viewport, which is 60 wide.
    EXPECT_LT(scroller->scrollOffset(), 0);
    EXPECT_LE(caretX + scroller->scrollOffset(), 60) << "the caret is inside the viewport";
    key(KeyCodes::Home);
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_FLOAT_EQ(scroller->scrollOffset(), 0);
}

TEST_F(EditBoxTest, PaintsSelectionAndCaret)
{
    // An opaque white ground gives the checks a known colour wherever neither selection nor caret
    // is painted.
    ui->root()->setBackgroundColor(0xFFFFFFFFu);
    box->setStyle<styles::TextColor>(0xFF000000u);
    box->setStyle<styles::SelectionBackgroundColor>(0xFF00FF00u);
    set(L"MMMM", 1, 3);
    auto surface = test::renderAll(*ui);
    const float a = widthOf(L"M"), b = widthOf(L"MMM");
    // Green between the selected characters' edges, in the line's band.
    EXPECT_EQ(surface->pixel(int(10 + (a + b) / 2), 10 + 1), 0xFF00FF00u);
    // One pixel left of the selection's edge, inside the first, unselected "M". Row 10 + 1 is near
    // the top of the line, where the ground shows and not the letter.
    EXPECT_EQ(surface->pixel(int(10 + a - 1), 10 + 1), 0xFFFFFFFFu);
    // The caret: a one-pixel dark line at the caret's x in a box without selection.
    set(L"MMMM", 2, 2);
    surface = test::renderAll(*ui);
    // Adding 0.5 before the cast rounds to the nearest pixel column, since the text width is a
    // fraction.
    const int x = int(10 + widthOf(L"MM") + 0.5f);
    EXPECT_EQ(surface->pixel(x, 10 + 1), 0xFF000000u);
    // Moves the clock past the half second in which the caret is shown.
    frame(600);
    surface = test::renderAll(*ui);
    EXPECT_EQ(surface->pixel(x, 10 + 1), 0xFFFFFFFFu) << "the caret blinks off";
}

} // namespace
} // namespace corvid
