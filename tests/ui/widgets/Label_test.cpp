// The label: markup parsing, line breaking by newlines, words and ellipsis, its size,
// the caret queries, links under the mouse, and its pixels at UI scales 1 and 2.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::BundleResources;
using test::UIFixture;

class LabelTest : public UIFixture<>
{
protected:
    LabelTest() : UIFixture<>(400, 200) {}

    // Lays the label out before returning it, so sizes and lines can be read at once. Labels pile
    // up on the root, and loops that add one per case remove it themselves.
    std::shared_ptr<Label> add(const std::wstring& text, Label::TextAlignment alignment = Label::SizeToText)
    {
        auto label = std::make_shared<Label>();
        label->setStyles(textStyles::normal);
        label->setTextAlignment(alignment);
        label->setText(text);
        ui->root()->addChild(label);
        frame();
        return label;
    }

    // The display text of each laid-out line's pieces.
    static std::vector<std::wstring> shownLines(const Label& label)
    {
        // Pieces index the display text, which no longer contains the tags, and not the text
        // passed to setText(). Newlines belong to no piece and so do not appear here.
        std::vector<std::wstring> lines;
        for (const auto& line : label.laidOutLines()) {
            std::wstring shown;
            for (const auto& piece : line.pieces)
                shown += label.displayText().substr(size_t(piece.start), size_t(piece.length));
            lines.push_back(shown);
        }
        return lines;
    }

    float width(const Label& label, const std::wstring& text) const
    {
        // Expected widths are measured with the label's own font instead of written as numbers, so
        // the tests do not depend on the advances of a particular font.
        return label.measureText(label.font(), text);
    }

    BundleResources resources;
};

struct MarkupCase
{
    // The input, whether markup is on, and the text left after parsing. In the runs, kind 1 is
    // underlined and 0 is not; a link run has kind 0 and a non-empty link.
    std::wstring text;
    bool markup;
    std::wstring shown;
    // kind and link of each run of the first line
    std::vector<std::pair<int, std::wstring>> runs;
};

TEST_F(LabelTest, MarkupBecomesRunsAndNeverShows)
{
    // An unknown tag or an empty link leaves plain text, and an unclosed tag stays literal. An
    // empty underlined run is kept and neighbouring runs are not merged. In "[x]y|z]" the ']'
    // before the '|' closes nothing: "x]y" is the unknown tag and "z" its text.
    const std::vector<MarkupCase> cases = {
        {L"x[u|y]z", true, L"xyz", {{0, L""}, {1, L""}, {0, L""}}},
        {L"[c=go|here]", true, L"here", {{0, L"go"}}},
        {L"[c=|x]", true, L"x", {{0, L""}}},
        {L"[q|x]", true, L"x", {{0, L""}}},
        {L"[u|x", true, L"[u|x", {{0, L""}}},
        {L"a[u|]b", true, L"ab", {{0, L""}, {1, L""}, {0, L""}}},
        {L"[u|a][u|b]", true, L"ab", {{1, L""}, {1, L""}}},
        {L"[u|y]", false, L"[u|y]", {{0, L""}}},
        {L"[x]y|z]", true, L"z", {{0, L""}}},
        {L"", true, L"", {}},
    };
    for (const auto& c : cases) {
        // Narrowing character by character is enough here, as the texts of the table are plain
        // ASCII.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        auto label = add(L"");
        // The label starts empty, so the mode is already in place when the text under test is set.
        label->setMarkup(c.markup);
        label->setText(c.text);
        frame();
        EXPECT_EQ(label->displayText(), c.shown);
        ASSERT_EQ(label->sourceLines().size(), 1u);
        const auto& runs = label->sourceLines()[0].runs;
        // Stops on a wrong count, since the loop indexes the expected runs by the same number.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].kind, c.runs[i].first);
            EXPECT_EQ(runs[i].link, c.runs[i].second);
        }
        EXPECT_EQ(label->isMouseEnabled(), c.shown == L"here") << "only a text with links takes the mouse";
        label->removeFromParent();
    }
}

TEST_F(LabelTest, TagsStayWithinTheirLine)
{
    // A ']' on a later line closes nothing; no line shows text of another.
    auto label = add(L"a[u|b\nc]d[u|e]");
    // The first line has an opened tag without an end and stays literal. The second begins with a
    // stray ']' that is literal too, and its own complete tag is still parsed.
    EXPECT_EQ(label->displayText(), L"a[u|b\nc]de");
    EXPECT_EQ(shownLines(*label), (std::vector<std::wstring>{L"a[u|b", L"c]de"}));
}

TEST_F(LabelTest, NewlinesCutLinesAndCountButAreNotDrawn)
{
    // The length of the first line is 2 because it counts the newline, while the drawn piece holds
    // just "a".
    auto label = add(L"a\nb");
    EXPECT_EQ(label->lineCount(), 2);
    EXPECT_EQ(label->lineLength(0), 2);
    EXPECT_EQ(shownLines(*label), (std::vector<std::wstring>{L"a", L"b"}));

    // A final newline opens an empty last line that starts at the text's length, 2, and adds its
    // full height: 2 * 13 = 26.
    label->setText(L"a\n");
    frame();
    EXPECT_EQ(label->lineCount(), 2);
    EXPECT_EQ(label->lineLength(0), 2) << "the newline belongs to the first line";
    EXPECT_EQ(label->lineLength(1), 0);
    EXPECT_EQ(label->lineStart(1), 2);
    EXPECT_EQ(shownLines(*label), (std::vector<std::wstring>{L"a", L""}));
    EXPECT_FLOAT_EQ(label->size().height, 26);
}

TEST_F(LabelTest, EmptyTextIsOneLineHighAndOnlyPaddingWide)
{
    // An empty text still makes a line, but one without runs, so code that reads the first run has
    // to check for it.
    auto label = add(L"");
    EXPECT_EQ(label->lineCount(), 1);
    EXPECT_TRUE(label->sourceLines()[0].runs.empty());
    EXPECT_FLOAT_EQ(label->size().height, 13);
    EXPECT_FLOAT_EQ(label->size().width, 0);

    // Top, right, bottom, left: the height gains 2 + 4 and the width, with no text, is 3 + 5 = 8.
    label->setPadding(2, 3, 4, 5);
    frame();
    EXPECT_FLOAT_EQ(label->size().height, 2 + 13 + 4);
    EXPECT_FLOAT_EQ(label->size().width, 8);
}

TEST_F(LabelTest, HeightFollowsLinesAndLeading)
{
    auto label = add(L"1\n2\n3");
    EXPECT_FLOAT_EQ(label->size().height, 39);
    // Leading adds to the step between lines, 13 + 2.5 = 15.5, and is taken off again after the
    // last: 46.5 - 2.5 = 44.
    label->setStyle<styles::TextLeading>(2.5f);
    frame();
    EXPECT_FLOAT_EQ(label->size().height, std::ceil(3 * 15.5f - 2.5f)) << "no leading after the last line";
    EXPECT_FLOAT_EQ(label->centerOffset().y, (4 + 11 - 13) * 0.5f);
}

TEST_F(LabelTest, WordsBreakAfterTheSpaceAndCutLongWords)
{
    auto label = add(L"", Label::Left);
    label->setWrapMode(Label::Words);
    // There is room for part of "world", so the break has to go back to the space. The extra half
    // unit keeps rounding from deciding the fit.
    label->setFixedWidth(width(*label, L"hello wor") + 0.5f);
    label->setText(L"hello world");
    frame();
    EXPECT_EQ(shownLines(*label), (std::vector<std::wstring>{L"hello ", L"world"}));
    EXPECT_EQ(label->lineLength(0), 6) << "the space ends the first line";
    EXPECT_FLOAT_EQ(label->size().height, 26);
    EXPECT_FLOAT_EQ(label->minSize().width, 0) << "a wrapping label can be narrowed";

    // One word wider than the room: cut where it stops fitting, at least one character a line.
    label->setFixedWidth(width(*label, L"abc") + 0.5f);
    label->setText(L"abcdefgh");
    frame();
    const auto lines = shownLines(*label);
    ASSERT_GE(lines.size(), 2u);
    std::wstring joined;
    for (const auto& line : lines) {
        EXPECT_FALSE(line.empty());
        // The last character of a line may overhang, because a text's final character counts as
        // fitting as soon as it starts within the room. The check therefore leaves it out.
        EXPECT_LE(width(*label, line.substr(0, line.size() - 1)), label->size().width);
        joined += line;
    }
    // Cutting inside a word loses, repeats and reorders nothing.
    EXPECT_EQ(joined, L"abcdefgh");

    // Not even one character fits, yet each line takes one. Without that minimum the line breaking
    // could not move forward.
    label->setFixedWidth(1);
    frame();
    EXPECT_EQ(label->lineCount(), 8) << "a room for nothing still takes a character a line";
}

TEST_F(LabelTest, EllipsisKeepsWhatFitsBesideIt)
{
    auto label = add(L"", Label::Left);
    label->setWrapMode(Label::Ellipsis);
    const float ellipsis = width(*label, L"\u2026");
    // The whole text is wider than this, and the ellipsis must fit into the same room, so fewer
    // than four characters can stay.
    label->setFixedWidth(width(*label, L"abcd") + 0.5f);
    label->setText(L"abcdef[u|gh]");
    frame();
    ASSERT_EQ(label->lineCount(), 1);
    const auto& pieces = label->laidOutLines()[0].pieces;
    ASSERT_EQ(pieces.size(), 1u) << "the run after the ellipsis is not laid out";
    EXPECT_TRUE(pieces[0].ellipsis);
    // The piece's length counts the kept characters of the display text and leaves out the
    // ellipsis.
    const std::wstring kept = label->displayText().substr(0, size_t(pieces[0].length));
    EXPECT_LT(kept.size(), 4u);
    // The last kept character may overhang, as with wrapped words. If nothing were kept, size() -
    // 1 would wrap to the largest size_t and substr would still return the empty text.
    EXPECT_LE(width(*label, kept.substr(0, kept.size() - 1)) + ellipsis, label->size().width);
    // All of "abcdefgh" stays in the line, so caret queries keep working on characters that are
    // not shown.
    EXPECT_EQ(label->lineLength(0), 8) << "the line still covers the hidden text";

    label->setText(L"ab");
    frame();
    EXPECT_FALSE(label->laidOutLines()[0].pieces[0].ellipsis) << "what fits gets no ellipsis";
}

TEST_F(LabelTest, SizeToTextNeverWrapsAndKeepsToItsMaximumWidth)
{
    const std::wstring text = L"a rather long line of text that goes on";
    auto label = add(text);
    // Wrapping is asked for, but a label that takes its width from its text has no limit to wrap
    // at until a maximum width is set.
    label->setWrapMode(Label::Words);
    frame();
    EXPECT_EQ(label->lineCount(), 1);
    EXPECT_FLOAT_EQ(label->size().width, std::ceil(width(*label, text)));

    label->setMaxWidth(60);
    frame();
    EXPECT_LE(label->size().width, 60);
    EXPECT_GT(label->lineCount(), 1) << "words wrap at the maximum width";

    // The default wrap mode cannot shorten the text, so the minimum width is the full text,
    // rounded up.
    auto plain = add(text, Label::Left);
    EXPECT_FLOAT_EQ(plain->minSize().width, std::ceil(width(*plain, text))) << "an unwrapped label needs its text";
}

TEST_F(LabelTest, TextCaseChangesTheShownTextAndTheQueriesFollowIt)
{
    auto label = add(L"Abc");
    // 1 shows the text in capitals and 2, further down, in small letters. Capitals have other
    // widths, so the queries must measure the shown text and not the one that was set.
    label->setStyle<styles::TextCase>(1);
    frame();
    EXPECT_EQ(label->displayText(), L"ABC");
    EXPECT_FLOAT_EQ(label->caretOffset(2).x, width(*label, L"AB"));
    // indexAt() lets a position count up to 4 units early. Here x + 4 is just past the end of "A",
    // which puts the caret after it.
    EXPECT_EQ(label->indexAt(width(*label, L"A") - 4 + 0.01f, 1), 1);
    // x + 4 is just past "AB", where "C" starts. As the last character it counts once it starts
    // within, so the answer jumps to 3.
    EXPECT_EQ(label->indexAt(width(*label, L"AB") - 4 + 0.01f, 1), 3) << "the last character fits when it starts within";
    label->setStyle<styles::TextCase>(2);
    frame();
    EXPECT_EQ(label->displayText(), L"abc");
}

TEST_F(LabelTest, AlignmentShiftsTheLines)
{
    auto label = add(L"ab");
    const float w = width(*label, L"ab");
    // 4 on the right and 6 on the left, unequal so that swapped sides would show.
    label->setPadding(0, 4, 0, 6);
    label->setFixedWidth(100);
    // Centring uses the room inside the padding, 100 - 10 = 90, and then adds the left padding of
    // 6.
    for (auto [alignment, left] : std::vector<std::pair<Label::TextAlignment, float>>{
             {Label::Left, 6.0f}, {Label::Right, 100 - (w + 4)}, {Label::Center, (100 - 10 - w) * 0.5f + 6}}) {
        label->setTextAlignment(alignment);
        frame();
        EXPECT_NEAR(label->laidOutLines()[0].pieces[0].rectangle.left, left, 1e-3) << alignment;
    }
}

TEST_F(LabelTest, CaretQueries)
{
    // Six characters in three lines that start at 0, 3 and 6; the last line is empty and follows
    // the final newline.
    auto label = add(L"ab\ncd\n");
    EXPECT_EQ(label->lineCount(), 3);
    // lineOfIndex: the line whose next one starts after the index; the last one beyond.
    for (auto [index, line] : std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {99, 2}})
        EXPECT_EQ(label->lineOfIndex(index), line) << index;
    // Line numbers outside the text are clamped to the first and the last line, whereas
    // lineLength() answers 0 for them.
    for (auto [line, start] : std::vector<std::pair<int, int>>{{-1, 0}, {0, 0}, {1, 3}, {2, 6}, {7, 6}})
        EXPECT_EQ(label->lineStart(line), start) << line;
    EXPECT_EQ(label->lineLength(-1), 0);
    EXPECT_EQ(label->lineLength(3), 0);

    // Indices are clamped as well: -5 is the start, and 99 is the end of the text, on the empty
    // third line at 2 * 13 = 26.
    EXPECT_EQ(label->caretOffset(-5), (Point{0, 0}));
    EXPECT_EQ(label->caretOffset(4), (Point{width(*label, L"c"), 13}));
    EXPECT_EQ(label->caretOffset(99), (Point{0, 26}));

    // indexAt: 0 above, the length below, before the newline at a line's far end.
    EXPECT_EQ(label->indexAt(50, -1), 0);
    EXPECT_EQ(label->indexAt(-10, 5), 0);
    // The line covers "ab" and its newline, but the caret stops before the newline; index 3 would
    // already be on the next line.
    EXPECT_EQ(label->indexAt(500, 5), 2);
    EXPECT_EQ(label->indexAt(500, 13), 2) << "a boundary belongs to the line above";
    EXPECT_EQ(label->indexAt(-10, 14), 3);
    // y = 30 lies in the empty third line, which spans 26 to 39, so the position across does not
    // matter.
    EXPECT_EQ(label->indexAt(500, 30), 6);
    EXPECT_EQ(label->indexAt(0, 100), 6);
    // Through the middle of a character's advance, the caret goes after it.
    const float a = width(*label, L"a");
    EXPECT_EQ(label->indexAt(a - 4 + 0.01f, 1), 1);

    // An empty text has one valid caret position, whatever the point or the index.
    auto empty = add(L"");
    EXPECT_EQ(empty->indexAt(10, 5), 0);
    EXPECT_EQ(empty->caretOffset(3), (Point{0, 0}));
}

TEST_F(LabelTest, FitCountsACharacterWhenTheNextStartsWithin)
{
    auto label = add(L"");
    const Font f = label->font();
    const std::wstring s = L"abc";
    const float a = width(*label, L"a"), ab = width(*label, L"ab");
    // The four rooms step across the borders of the rule. With room for exactly "ab", "c" starts
    // at the limit, so "b" counts and "c", as the last character, counts too: the result goes from
    // 1 straight to 3.
    EXPECT_EQ(label->fitCharacters(f, s.data(), 3, 0), 0u);
    EXPECT_EQ(label->fitCharacters(f, s.data(), 3, a - 0.01f), 0u) << "b starts beyond: a does not fit";
    EXPECT_EQ(label->fitCharacters(f, s.data(), 3, ab - 0.01f), 1u);
    EXPECT_EQ(label->fitCharacters(f, s.data(), 3, ab), 3u) << "the last one starts within";
    EXPECT_EQ(label->fitCharacters(f, s.data(), 0, 100), 0u);
}

TEST_F(LabelTest, LinksHoverPointAndClickOnlyWhereTheyWerePressed)
{
    auto label = add(L"go [c=one|first] or [c=two|second]");
    // pieceCentre() adds this 10 again, because piece rectangles are relative to the label and the
    // mouse moves in window coordinates.
    label->setMarginsLeftTop(10, 10);
    frame();
    std::vector<std::wstring> clicks;
    label->onLinkClicked.connect([&](Label&, const std::wstring& link) { clicks.push_back(link); });
    auto pieceCentre = [&](const std::wstring& link) {
        for (const auto& piece : label->laidOutLines()[0].pieces)
            if (piece.link == link)
                return Point{10 + piece.rectangle.centerX(), 10 + piece.rectangle.centerY()};
        // Lies outside the label, so a link that was not found cannot be hovered by accident.
        return Point{-1, -1};
    };
    const auto arrow = MouseCursor::getSystemCursor(SystemMouseCursor::Arrow);
    const auto hand = MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand);

    const Point first = pieceCentre(L"one"), second = pieceCentre(L"two");
    ui->mouseMoveTo(first.x, first.y);
    // The cursor and the hover state are read after a frame has processed the move.
    frame();
    EXPECT_EQ(label->getStyle<styles::MouseCursor>(), hand);
    // Run 0 is the plain "go ", so the first link is run 1.
    EXPECT_TRUE(label->laidOutLines()[0].runs[1].hovered);
    // Two units into the label, over the "go " in front of the link.
    ui->mouseMoveTo(12, first.y);
    frame();
    EXPECT_EQ(label->getStyle<styles::MouseCursor>(), arrow) << "leaving the link restores the arrow";

    ui->mouseMoveTo(first.x, first.y);
    ui->mouseDown(0);
    ui->mouseMoveTo(second.x, second.y);
    ui->mouseUp(0);
    frame();
    EXPECT_TRUE(clicks.empty()) << "pressed on one link, released on another";

    // The pointer still rests on the second link, so this press and release belong to the same
    // one.
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(clicks, (std::vector<std::wstring>{L"two"}));

    ui->mouseDown(1);
    ui->mouseUp(1);
    frame();
    EXPECT_EQ(clicks.size(), 1u) << "only the left button clicks";
}

TEST_F(LabelTest, OutsideTextShownWithoutMarkupHasNoLinks)
{
    // Markup is off before the text arrives, so the brackets are never read as a link and the
    // label does not take the mouse.
    auto label = add(L"");
    label->setMarkup(false);
    label->setText(L"Bank [c=http://x|name]");
    frame();
    EXPECT_EQ(label->displayText(), L"Bank [c=http://x|name]");
    EXPECT_FALSE(label->isMouseEnabled());
    for (const auto& line : label->laidOutLines())
        for (const auto& run : line.runs)
            EXPECT_FALSE(run.isLink());
}

TEST_F(LabelTest, EscapedOutsideTextShowsLiterallyBesideGeneratedLinks)
{
    struct Case
    {
        // Text from elsewhere that must show unchanged, even when it looks like markup itself.
        std::wstring outside;
        // a link run "x" generated around the escaped text, else the text alone
        bool wrapped;
    };
    // Covers a complete tag, loose separators, an unclosed tag, backslashes inside and at the end,
    // a backslash before a bracket, and nothing at all. "\\n" is a backslash and an 'n', so every
    // text stays on one line.
    const std::vector<Case> cases = {
        {L"[c=x|y]", false}, {L"[c=x|y]", true}, {L"a|b]c", true}, {L"[u|", false},
        {L"back\\slash\\", false}, {L"\\[u|z]", true}, {L"", true}, {L"plain \\n text", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.outside.begin(), c.outside.end()) + (c.wrapped ? " wrapped" : ""));
        const std::wstring escaped = Label::escapeMarkup(c.outside);
        // An unescaped ']' or a trailing backslash in the text could end the generated link early
        // or swallow its closing bracket; " tail" shows where the link really ended.
        auto label = add(c.wrapped ? L"[c=x|" + escaped + L"] tail" : escaped);
        EXPECT_EQ(label->displayText(), c.wrapped ? c.outside + L" tail" : c.outside);
        std::vector<std::wstring> links;
        for (const auto& run : label->sourceLines()[0].runs)
            if (run.isLink())
                links.push_back(label->displayText().substr(size_t(run.start), size_t(run.length)));
        // An empty text that is wrapped still yields one link run, of length 0. Unwrapped text
        // must yield none, even when it spells one out.
        EXPECT_EQ(links, c.wrapped ? std::vector<std::wstring>{c.outside} : std::vector<std::wstring>{});
        label->removeFromParent();
    }
}

TEST_F(LabelTest, ABackslashBeforeAnOrdinaryCharacterStays)
{
    // A backslash disappears just where it escapes a markup character, both outside and inside a
    // tag, so file paths need no escaping.
    auto label = add(L"C:\\dir [u|x\\y]");
    EXPECT_EQ(label->displayText(), L"C:\\dir x\\y");
}

TEST_F(LabelTest, TextLaidOutIsSignalledOncePerLayout)
{
    auto label = add(L"x");
    int layouts = 0;
    // Connected after add() has already run a frame, so the first layout is not counted.
    label->onTextLaidOut.connect([&] { ++layouts; });
    label->setText(L"y");
    frame();
    EXPECT_EQ(layouts, 1);
    label->setText(L"y");
    frame();
    EXPECT_EQ(layouts, 1) << "the same text is no change";
    // A style that affects the metrics needs a new layout even though the text is the same.
    label->setStyle<styles::TextLeading>(1);
    frame();
    EXPECT_EQ(layouts, 2);
}

// A new text repaints only where the old or the new one paints: applying just the repainted
// region to the UI as it was gives a full render's pixels, whatever the alignment, wrapping,
// markup, background, scale or fractional position.
TEST_F(LabelTest, ANewTextRepaintsOnlyWhereEitherTextPaintsAndMatchesAFullRender)
{
    struct Case
    {
        Label::TextAlignment alignment;
        Label::WrapMode wrap;
        bool markup;
        uint32_t background;
        const wchar_t* from;
        const wchar_t* to;
        // Under a rotation the repainted area has to be mapped through the parent's transform,
        // since width and height change places.
        bool turned = false; // inside a container turned a quarter
    };
    // Long to short, short to long, and from or to an empty text: the old ink has to be cleared as
    // well as the new ink drawn. The letters with descenders and accents reach furthest down and
    // up in the line.
    const Case cases[] = {
        {Label::Center, Label::NoWrap, false, 0, L"0.30 dB", L"-12.5 dB"},
        {Label::Left, Label::NoWrap, false, 0, L"a", L"a much wider text"},
        {Label::Right, Label::NoWrap, false, 0xff336699u, L"gjpqy", L""},
        {Label::Center, Label::NoWrap, false, 0, L"", L"\u00c5\u00c9 \u0177"},
        {Label::Left, Label::Ellipsis, false, 0, L"a long text that does not fit", L"another one too long to fit"},
        {Label::Center, Label::Words, false, 0xff336699u, L"one two three four five six", L"seven"},
        {Label::Left, Label::NoWrap, true, 0, L"[u|under]lined", L"plain"},
        {Label::Center, Label::NoWrap, true, 0, L"a [c=1|link]", L"no link"},
        {Label::Left, Label::NoWrap, false, 0, L"one\ntwo", L"three"},
        {Label::SizeToText, Label::NoWrap, false, 0, L"short", L"a longer text"},
        {Label::Center, Label::NoWrap, false, 0, L"1", L"22", true},
    };
    Region dirty;
    auto token = std::make_shared<int>(0);
    // Regions are united because the signal may come more than once before the result is used.
    ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        ui->setBackingScale(scale);
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", case " << i);
            const Case& c = cases[i];
            auto label = std::make_shared<Label>();
            label->setStyles(textStyles::normal);
            label->setMarkup(c.markup);
            label->setTextAlignment(c.alignment);
            label->setWrapMode(c.wrap);
            // A SizeToText label must keep its own size, so that a change of text also changes its
            // bounds.
            if (c.alignment != Label::SizeToText)
                label->setFixedSize(120, 40);
            // Fractional margins put the label's edges between pixels, for example 10.25 * 1.5 =
            // 15.375, where a region rounded inwards would leave old ink behind.
            label->setMarginsLeftTop(10.25f, 7.5f);
            if (c.background != 0)
                label->setBackgroundColor(c.background);
            label->setText(c.from);
            auto holder = std::make_shared<UIComponent>();
            holder->setFixedSize(200, 200);
            // Maps (x, y) to (150 - y, x); the 150 keeps the turned label at positive coordinates.
            if (c.turned)
                holder->setTransform({0, -1, 150, 1, 0, 0});
            holder->addChild(label);
            ui->root()->addChild(holder);
            frame();
            auto screen = test::renderAll(*ui);
            // Forgets the repaint caused by adding the label, which would cover everything and
            // hide a region that is too small. The picture of the old text has to be taken before
            // the text changes.
            dirty.setEmpty();
            label->setText(c.to);
            frame();
            // Draws the new text over the old picture, limited to the reported region. Any pixel
            // missing from that region keeps its old colour and shows up in the comparison.
            ui->render(screen->canvas(), dirty);
            EXPECT_EQ(test::differingPixels(*screen, *test::renderAll(*ui)), 0);
            ui->root()->removeChild(holder);
            frame();
        }
    }
}

// Repainting the whole label would pass the check above: a digit changed in a wide label
// repaints a small part of it.
TEST_F(LabelTest, ANewTextOfTheSameWidthRepaintsLittleOfAWideLabel)
{
    Region dirty;
    auto token = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    auto label = add(L"1", Label::Center);
    // Far wider than its one digit, so that repainting the ink and repainting the whole label
    // differ clearly.
    label->setFixedSize(300, 30);
    frame();
    dirty.setEmpty();
    label->setText(L"2");
    frame();
    // Summed over the region's rectangles, which do not overlap, so no pixel counts twice.
    int64_t repainted = 0;
    for (const IRect& r : dirty.rects())
        repainted += int64_t(r.width()) * r.height();
    EXPECT_GT(repainted, 0);
    // Under a tenth of the label's area, that is fewer than 900 of 9000 pixels; the check before
    // it rules out that nothing was repainted.
    EXPECT_LT(repainted, 300 * 30 / 10);
}

TEST(TextStylePresets, CarryTheirMetrics)
{
    struct Row
    {
        const StyleCollection* sheet;
        // The baseline and the cap line are measured from the top of the line, so the cap line is
        // the smaller number.
        float size, baseLine, capLine, lineHeight;
    };
    const std::vector<Row> rows = {{&textStyles::tiny, 7, 7, 2, 9},       {&textStyles::small, 9, 10, 3, 12},
                                   {&textStyles::normal, 11, 11, 4, 13},  {&textStyles::medium, 12, 12, 4, 15},
                                   {&textStyles::large, 15, 16, 5, 20},   {&textStyles::larger, 19, 19, 5, 23},
                                   {&textStyles::huge, 22, 22, 6, 27},    {&textStyles::monospace, 12, 11, 4, 13}};
    for (const auto& row : rows) {
        StyleCollection s = *row.sheet;
        EXPECT_EQ(s.get<styles::TextSize>().value(), row.size);
        EXPECT_EQ(s.get<styles::TextBaseLine>().value(), row.baseLine);
        EXPECT_EQ(s.get<styles::TextCapLine>().value(), row.capLine);
        EXPECT_EQ(s.get<styles::TextLineHeight>().value(), row.lineHeight);
        // Rows are told apart by the address of the sheet. The monospace sheet has a typeface of
        // its own and sets no weight.
        const bool mono = row.sheet == &textStyles::monospace;
        EXPECT_EQ(s.get<styles::TextTypeFace>().value(), mono ? L"Lucida Console" : L"Sans");
        EXPECT_EQ(s.find<styles::TextWeight>() != nullptr, !mono);
    }
}

// ---- pixels ----

class LabelPixels : public ::testing::TestWithParam<float>
{
protected:
    LabelPixels()
    {
        // One UI unit covers this many pixels, so surface positions are divided by the scale or
        // compared with scaled values.
        ui->setUIScale(GetParam());
        ui->root()->setStyle<styles::TextColor>(0xFF000000u);
    }
    float scale() const { return GetParam(); }
    std::shared_ptr<Label> add(const std::wstring& text, float x, float y)
    {
        // Unlike the other fixture's add(), this one runs no frame: the label's size and pieces
        // can be read once renderAll() has laid it out.
        auto label = std::make_shared<Label>();
        label->setStyles(textStyles::normal);
        label->setText(text);
        label->setMarginsLeftTop(x, y);
        ui->root()->addChild(label);
        return label;
    }
    // Pixel rectangle of a rectangle in UI units.
    IRect pixels(const Rect& r) const
    {
        // Rounds outwards so that partly covered pixels are included: 10.3 to 12.3 at scale 1
        // becomes 10 to 13.
        return {int32_t(std::floor(r.left * scale())), int32_t(std::floor(r.top * scale())),
                int32_t(std::ceil(r.right * scale())), int32_t(std::ceil(r.bottom * scale()))};
    }

    BundleResources resources;
    // Declared before the UI that is made with it, so it is created earlier and destroyed later.
    test::ManualClock clock;
    std::shared_ptr<UI> ui = test::makeUI(clock, 200, 100);
};

TEST_P(LabelPixels, GlyphsSitOnTheBaseLineInsideTheLineBox)
{
    // 'H' gives the cap height and 'g' the descender, so the ink spans the vertical range that the
    // metrics describe.
    auto label = add(L"Hxg", 20, 10);
    auto surface = test::renderAll(*ui);
    const IRect ink = test::inkBounds(*surface, pixels({0, 0, 200, 100}));
    ASSERT_FALSE(ink.isEmpty());
    const float s = scale();
    // Cap height: 'H' reaches from the baseline (10 + 11) up to about the cap line (10 + 4).
    EXPECT_NEAR(ink.top / s, 10 + 4 - 1, 1.5);
    // The descender of 'g' goes below the baseline, staying inside the 13-unit line box.
    EXPECT_GT(ink.bottom / s, 10 + 11 + 1);
    EXPECT_LE(ink.bottom / s, 10 + 13 + 1);
    EXPECT_NEAR(ink.left / s, 20, 1.5);
    EXPECT_NEAR(ink.right / s, 20 + label->size().width, 1.5);
    // Nothing outside the label's box and its render margin.
    const IRect outside = test::inkBounds(*surface, pixels({0, 0, 200, 8}));
    EXPECT_TRUE(outside.isEmpty());
}

TEST_P(LabelPixels, UnderlineRunsAlongTheUnderlinedPieceOnly)
{
    auto label = add(L"ab[u|cd]ef", 10, 10);
    // The first render is there for the layout, as the pieces do not exist before it.
    test::renderAll(*ui);
    const auto& pieces = label->laidOutLines()[0].pieces;
    ASSERT_EQ(pieces.size(), 3u);
    auto surface = test::renderAll(*ui);
    // The underline's row: 1.5 units below the baseline (10 + 11), below every glyph but
    // the descenders (there are none here).
    const float y = 10 + 11 + 1.5f;
    // Two units high around y = 22.5. The letters a to f do not reach below the baseline, so any
    // ink found here is the underline.
    const Rect band{10 + pieces[1].rectangle.left, y - 1, 10 + pieces[1].rectangle.right, y + 1};
    const IRect under = test::inkBounds(*surface, pixels(band));
    ASSERT_FALSE(under.isEmpty());
    EXPECT_NEAR(under.left / scale(), band.left, 1);
    EXPECT_NEAR(under.right / scale(), band.right, 1);
    // The same band under "ab": a line drawn below the whole text would leave ink here.
    const Rect plainBand{10 + pieces[0].rectangle.left, y - 1, 10 + pieces[0].rectangle.right, y + 1};
    EXPECT_TRUE(test::inkBounds(*surface, pixels(plainBand)).isEmpty()) << "plain text is not underlined";
}

TEST_P(LabelPixels, ScaleTwoDrawsTheSameTextAtTwiceThePixels)
{
    // The same label at this scale and, in a second UI, at scale 1: ink bounds scale along.
    auto label = add(L"Level 12 dB", 8, 8);
    auto surface = test::renderAll(*ui);
    const IRect ink = test::inkBounds(*surface, pixels({0, 0, 200, 100}));

    // The second UI has its own clock and keeps scale 1, with the label at the same place in UI
    // units.
    test::ManualClock otherClock;
    auto reference = test::makeUI(otherClock, 200, 100);
    reference->root()->setStyle<styles::TextColor>(0xFF000000u);
    auto same = std::make_shared<Label>();
    same->setStyles(textStyles::normal);
    same->setText(L"Level 12 dB");
    same->setMarginsLeftTop(8, 8);
    reference->root()->addChild(same);
    auto one = test::renderAll(*reference);
    const IRect inkOne = test::inkBounds(*one, {0, 0, 200, 100});
    ASSERT_FALSE(ink.isEmpty());
    ASSERT_FALSE(inkOne.isEmpty());
    const float s = scale();
    // Allows one unit of the reference, which is `s` pixels, plus half a pixel. The right edge
    // gets two units, as widths are measured at the drawn size and can differ slightly between
    // scales.
    EXPECT_NEAR(ink.left, inkOne.left * s, s + 0.5f);
    EXPECT_NEAR(ink.top, inkOne.top * s, s + 0.5f);
    EXPECT_NEAR(ink.right, inkOne.right * s, 2 * s + 0.5f);
    EXPECT_NEAR(ink.bottom, inkOne.bottom * s, s + 0.5f);
    // Widths are measured at the drawn size: the label's width covers the ink at any scale.
    EXPECT_LE(ink.right, std::ceil((8 + label->size().width + 1) * s));
}

TEST_P(LabelPixels, LinksTakeTheLinkColour)
{
    auto label = add(L"[c=x|MM]", 10, 10);
    label->setStyle<styles::TextColorLink>(0xFF0000FFu);
    label->setStyle<styles::TextLinkUnderline>(2);
    auto surface = test::renderAll(*ui);
    const auto& piece = label->laidOutLines()[0].pieces[0];
    bool blue = false, black = false;
    const IRect area = pixels({10 + piece.rectangle.left, 10, 10 + piece.rectangle.right + 1, 10 + 13});
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
            const uint32_t p = surface->pixel(x, y);
            // Judges opaque pixels alone: an empty pixel has colour bits of 0 as well and would
            // pass for black, and glyph edges are blended.
            if ((p >> 24) == 0xFF) {
                blue = blue || (p & 0xFFu) > 0x80;
                black = black || (p & 0xFFFFFFu) == 0;
            }
        }
    EXPECT_TRUE(blue);
    EXPECT_FALSE(black) << "a link is not drawn in the text colour";
}

// At scale 1 the comparison with the reference UI checks that two separate UIs draw alike; at 2 it
// checks the scaling.
INSTANTIATE_TEST_SUITE_P(Scales, LabelPixels, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid
