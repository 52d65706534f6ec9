/*
 * Turns a string with optional markup into wrapped and aligned lines, draws them and reports
 * clicks on links. A commit drives the work: parseText strips the markup into displayText_ and
 * splits it into sourceLines_, then layoutText cuts their runs into pieces with rectangles in
 * laidOutLines_. Painting, caret queries and mouse handling work from that result, so a new text
 * has no effect on them before the commit. Runs and pieces hold offsets into displayText_, so they
 * must be rebuilt whenever it changes. ink_ records the area the text may paint, which lets a pure
 * text change redraw just that part.
 */
#include "engine/ui/widgets/Label.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>
#include <optional>

namespace corvid {

namespace textStyles {

namespace {

// Base line and cap line are distances from the top of a line, which is how paint and layoutText
// use them. Without the weight flag, TextWeight stays unset in the sheet.
StyleCollection makeLabelTextStyle(const wchar_t* typeface, bool withWeight, float size, float baseLine,
                                   float capLine, float lineHeight)
{
    StyleCollection sheet;
    sheet.set<styles::TextTypeFace>(typeface);
    if (withWeight)
        sheet.set<styles::TextWeight>(1);
    sheet.set<styles::TextSize>(size);
    sheet.set<styles::TextBaseLine>(baseLine);
    sheet.set<styles::TextCapLine>(capLine);
    sheet.set<styles::TextLineHeight>(lineHeight);
    return sheet;
}

} // namespace

const StyleCollection tiny = makeLabelTextStyle(L"Sans", true, 7, 7, 2, 9);
const StyleCollection small = makeLabelTextStyle(L"Sans", true, 9, 10, 3, 12);
const StyleCollection normal = makeLabelTextStyle(L"Sans", true, 11, 11, 4, 13);
const StyleCollection medium = makeLabelTextStyle(L"Sans", true, 12, 12, 4, 15);
const StyleCollection large = makeLabelTextStyle(L"Sans", true, 15, 16, 5, 20);
const StyleCollection larger = makeLabelTextStyle(L"Sans", true, 19, 19, 5, 23);
const StyleCollection huge = makeLabelTextStyle(L"Sans", true, 22, 22, 6, 27);
const StyleCollection monospace = makeLabelTextStyle(L"Lucida Console", false, 12, 11, 4, 13);

} // namespace textStyles

namespace {

constexpr wchar_t labelEllipsis = L'\u2026';

// Edges that merely touch do not overlap: a piece ending at x = 10 is not hit by a square starting
// at 10.
bool labelRectsOverlap(const Rect& a, const Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

Label::Label()
{
    setRenderMargin(2);
    setCacheRendering(true);
    // parseText turns the mouse on when the text holds a link and off again when it does not.
    setMouseEnabled(false);
    // The label's own signals: they live exactly as long as it does.
    mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connectUntracked(this, &Label::onMouseMove);
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connectUntracked(this, &Label::onMouseLeave);
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connectUntracked(this, &Label::onMouseButton);
    mouseEventSlot(MouseEvent::Up, EventPhase::Bubble).connectUntracked(this, &Label::onMouseButton);
}

// Redrawn when the commit lays the new text out: then it is known which pixels change.
void Label::setText(const std::wstring& text) { setProperty(text_, text, false); }

void Label::setTextAlignment(TextAlignment alignment) { setProperty(textAlignment_, alignment); }

void Label::setWrapMode(WrapMode mode) { setProperty(wrapMode_, mode); }

void Label::setMarkup(bool on) { setProperty(markup_, on); }

// ---- properties ----

void Label::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    bool laidOut = false;
    if (flags.contains(&text_) || flags.contains(&markup_) || flags.contains(&typeid(styles::TextCase))) {
        // Taken before parseText, whose layout overwrites ink_: the old text's pixels must be
        // cleared as well as the new ones drawn.
        const Rect oldInk = ink_;
        parseText();
        // The partial redraw is for a change of the text alone. With another key set, something
        // outside the two ink areas may look different too.
        if (!flags.all() && flags.keys().size() == 1 && flags.contains(&text_))
            redrawTextChange(oldInk);
        else
            redraw();
        laidOut = true;
    }
    // Serves changes that leave the parsed runs as they are; parseText has already laid the text
    // out in the other case. The maximum size counts here because SizeToText fits its lines to it.
    if (!laidOut
        && (flags.contains(&textAlignment_) || flags.contains(&wrapMode_) || textStylesDirty(flags)
            || flags.contains(DirtyFlags::layout) || flags.contains(horizontalAlignmentKey())
            || flags.contains(&maxSize()))) {
        layoutText();
        redraw();
    }
}

bool Label::textStylesDirty(const DirtyFlags& flags) const
{
    if (!stylesDirty(flags))
        return false;
    if (flags.all())
        return true;
    // The label sets its own cursor while hovering a link: that alone must not lay the
    // text out again, which would drop the hover state it is showing.
    for (const void* key : flags.keys())
        if (key != &styles() && key != &typeid(styles::MouseCursor) && key != &typeid(styles::MetaModeMouseCursor))
            return true;
    return false;
}

// ---- parsing ----

void Label::parseText()
{
    displayText_.clear();
    displayText_.reserve(text_.size());
    sourceLines_.clear();
    size_t begin = 0;
    // Each line keeps its newline as its last character, so the lines cover the text without gaps:
    // the three characters a, newline, b give the ranges 0 to 2 and 2 to 3. An empty text, or the
    // end after a final newline, still gives an empty line, which takes up height in the layout
    // and gives the caret a place.
    for (;;) {
        const size_t newline = text_.find(L'\n', begin);
        const size_t end = newline == std::wstring::npos ? text_.size() : newline + 1;
        sourceLines_.push_back(parseLine(begin, end));
        if (newline == std::wstring::npos)
            break;
        begin = end;
    }
    const int32_t textCase = getStyle<styles::TextCase>();
    // The case changes one character for one and after parsing, so the offsets in the runs stay
    // valid, and link targets, stored in the runs, keep their case.
    if (textCase == 1 || textCase == 2)
        for (wchar_t& c : displayText_)
            c = wchar_t(textCase == 1 ? std::towupper(wint_t(c)) : std::towlower(wint_t(c)));
    bool hasLinks = false;
    for (const Line& line : sourceLines_)
        for (const Run& run : line.runs)
            hasLinks = hasLinks || run.isLink();
    setMouseEnabled(hasLinks);
    layoutText();
}

void Label::redrawTextChange(const Rect& oldInk)
{
    const bool before = !oldInk.isEmpty(), after = !ink_.isEmpty();
    if (!before && !after) {
        redrawPart({}); // neither text paints a pixel
        return;
    }
    // The union covers both the pixels to clear and those to draw; when one text has no ink, the
    // other's area is enough.
    const Rect changed = before && after ? oldInk.united(ink_) : before ? oldInk : ink_;
    const float s = pixelScale();
    // Coordinates that are not numbers, or a scale that is not positive and finite, give no usable
    // rectangle, so the whole label is redrawn.
    if (std::isnan(changed.left) || std::isnan(changed.top) || std::isnan(changed.right) || std::isnan(changed.bottom)
        || !(s > 0) || !std::isfinite(s)) {
        redraw();
        return;
    }
    // Glyphs land on whole device pixels, half a pixel off at most, and fill the pixels their
    // outlines touch, one more at most: two pixels of room hold them.
    const float room = 2 / s;
    // At a pixel scale of 2 the room is 1 unit, so ink from 10 to 50 is repainted from 9 to 51.
    redrawPart({changed.left - room, changed.top - room, changed.right + room, changed.bottom + room});
}

namespace {

bool isMarkupSpecial(wchar_t c) { return c == L'[' || c == L'|' || c == L']' || c == L'\\'; }

} // namespace

// Puts a backslash before each character the parser treats specially, the backslash included, so
// that parsing with markup on gives the same text back as plain text: a[b becomes a\[b.
std::wstring Label::escapeMarkup(const std::wstring& text)
{
    std::wstring escaped;
    escaped.reserve(text.size());
    for (wchar_t c : text) {
        if (isMarkupSpecial(c))
            escaped += L'\\';
        escaped += c;
    }
    return escaped;
}

// A backslash escapes just the special characters; before another one, or at the end of the range,
// it is ordinary text. The failure value npos is larger than any position, so callers can test for
// it with >= end.
size_t Label::findUnescaped(wchar_t c, size_t from, size_t end) const
{
    for (size_t i = from; i < end; ++i) {
        if (text_[i] == L'\\' && i + 1 < end && isMarkupSpecial(text_[i + 1]))
            ++i;
        else if (text_[i] == c)
            return i;
    }
    return std::wstring::npos;
}

// Copies a range of text_ to the end of displayText_ and records where it landed. The length is
// taken from the growth of displayText_, since dropped escape characters make the run shorter than
// its source.
void Label::appendRun(Line& line, size_t begin, size_t end, uint8_t kind, std::wstring link, bool unescape)
{
    Run run;
    run.kind = kind;
    run.link = std::move(link);
    run.start = displayText_.size();
    if (unescape) {
        for (size_t i = begin; i < end; ++i) {
            if (text_[i] == L'\\' && i + 1 < end && isMarkupSpecial(text_[i + 1]))
                ++i;
            displayText_ += text_[i];
        }
    } else {
        displayText_.append(text_, begin, end - begin);
    }
    run.length = displayText_.size() - run.start;
    line.runs.push_back(std::move(run));
}

// Scans the range from left to right; plainStart marks text seen but not yet stored, which becomes
// a plain run before a tag and at the end. With markup, a[u|b]c gives the runs a, b with kind 1,
// and c. A newline is the last character of its range, so it cannot lie inside a tag and always
// ends the last run, where layoutText looks for it.
Label::Line Label::parseLine(size_t begin, size_t end)
{
    Line line;
    line.start = displayText_.size();
    if (!markup_) {
        if (end > begin)
            appendRun(line, begin, end, 0, {}, false);
        line.length = displayText_.size() - line.start;
        return line;
    }
    size_t plainStart = begin; // text not yet in a run
    size_t i = begin;
    while (i < end) {
        if (text_[i] == L'\\' && i + 1 < end && isMarkupSpecial(text_[i + 1])) {
            i += 2;
            continue;
        }
        if (text_[i] != L'[') {
            ++i;
            continue;
        }
        // A tag is '[' tag '|' content ']' within this line; anything else is text. A '['
        // inside the tag or the content ends nothing: the first unescaped '|' and ']' decide.
        const size_t bar = findUnescaped(L'|', i + 1, end);
        const size_t close = bar < end ? findUnescaped(L']', bar + 1, end) : std::wstring::npos;
        // Not a tag: plainStart stays put, so the bracket remains part of the plain text, and the
        // scan goes on behind it.
        if (bar >= end || close >= end) {
            ++i;
            continue;
        }
        if (i > plainStart)
            appendRun(line, plainStart, i, 0, {}, true);
        std::wstring tag;
        for (size_t t = i + 1; t < bar; ++t) {
            if (text_[t] == L'\\' && t + 1 < bar && isMarkupSpecial(text_[t + 1]))
                ++t;
            tag += text_[t];
        }
        uint8_t kind = 0;
        std::wstring link;
        // A link needs at least one character after c=. With c= alone, as with an unknown tag, the
        // content becomes plain text and the tag itself is dropped.
        if (tag == L"u")
            kind = 1;
        else if (tag.size() >= 3 && tag.compare(0, 2, L"c=") == 0)
            link = tag.substr(2);
        appendRun(line, bar + 1, close, kind, std::move(link), true);
        i = close + 1;
        plainStart = i;
    }
    if (end > plainStart)
        appendRun(line, plainStart, end, 0, {}, true);
    line.length = displayText_.size() - line.start;
    return line;
}

// ---- layout ----

float Label::lineStep() const { return getStyle<styles::TextLineHeight>() + getStyle<styles::TextLeading>(); }

size_t Label::fitCharacters(const Font& font, const wchar_t* characters, size_t count, float width) const
{
    if (count == 0)
        return 0;
    // The cast below reads the characters as char32_t, which needs both types to have the same
    // size; elsewhere this must not compile.
    static_assert(sizeof(wchar_t) == sizeof(char32_t));
    // Positions at the drawn pixel size, as measureText takes them.
    const float s = pixelScale();
    Font scaled = font;
    scaled.setSize(font.size() * s);
    std::vector<float> xs(count);
    scaled.getXPositions(reinterpret_cast<const char32_t*>(characters), count, xs.data());
    // xs holds where each character starts, so the first one starting beyond the width shows that
    // the one before it does not fit. With starts 0, 5, 11 and 18 and a width of 12, the third
    // character ends at 18 and the result is 2.
    for (size_t i = 0; i < count; ++i)
        if (xs[i] / s > width)
            return i <= 1 ? 0 : i - 1;
    return count;
}

void Label::layoutText()
{
    // Points into laidOutLines_, which is cleared below. A press followed by a new layout is
    // therefore forgotten and gives no click.
    pressedPiece_ = nullptr;
    const float leading = getStyle<styles::TextLeading>();
    const float lineHeight = getStyle<styles::TextLineHeight>();
    const float baseLine = getStyle<styles::TextBaseLine>();
    const float capLine = getStyle<styles::TextCapLine>();
    const Insets& pad = padding();
    const float hp = pad.left + pad.right;
    const Font f = font();
    Rect ellipsisInk;
    const float ellipsisWidth = wrapMode_ == Ellipsis ? measureText(f, &labelEllipsis, 1, &ellipsisInk) : 0.0f;
    // In SizeToText mode the label's size is a result of this layout, so lines are fitted to the
    // maximum width instead of the current one.
    const float width = textAlignment_ == SizeToText ? maxSize().width : size().width;

    laidOutLines_.clear();
    laidOutLines_.reserve(sourceLines_.size());
    float y = pad.top;
    float maxLineWidth = 0;
    float x = 0;
    const bool underlineAll = getStyle<styles::TextUnderline>();
    ink_ = {};
    Rect lineInk; // before the line's alignment
    auto addInk = [](Rect& to, const Rect& r) { to = to.isEmpty() ? r : to.united(r); };

    // Aligns a line once its full width x is known; until then its pieces are placed from 0.
    // Aligned right in a width of 100 with a right padding of 4, a line with x = 30 moves by 66.
    // The line is moved into laidOutLines_, so the caller must assign a fresh one before filling
    // it again.
    auto finishLine = [&](Line& line) {
        float dx = pad.left;
        if (textAlignment_ == Right)
            dx = size().width - (x + pad.right);
        else if (textAlignment_ == Center)
            dx = (size().width - hp - x) * 0.5f + pad.left;
        for (Run& piece : line.pieces)
            piece.rectangle = piece.rectangle.offset(dx, 0);
        if (!lineInk.isEmpty())
            addInk(ink_, lineInk.offset(dx, 0));
        lineInk = {};
        maxLineWidth = std::max(maxLineWidth, x);
        laidOutLines_.push_back(std::move(line));
    };

    for (const Line& source : sourceLines_) {
        Line line;
        line.start = source.start;
        x = 0;
        bool lineEnded = false; // an ellipsis ended it
        for (const Run& run : source.runs) {
            if (lineEnded)
                break;
            line.runs.push_back(run);
            uint64_t used = 0;
            while (used < run.length) {
                const uint64_t pieceStart = run.start + used;
                const size_t remaining = size_t(run.length - used);
                const wchar_t* chars = displayText_.data() + pieceStart;
                // A newline ending the run always fits: it is not drawn.
                const bool endsInNewline = chars[remaining - 1] == L'\n';
                const size_t fittable = endsInNewline ? remaining - 1 : remaining;
                // When everything before a final newline fits, the newline is counted too, so a
                // result equal to remaining means the rest of the run is placed.
                auto fit = [&](float room) {
                    const size_t n = fitCharacters(f, chars, fittable, room);
                    return n == fittable ? remaining : n;
                };
                const float room = width - hp - x;
                size_t n = remaining;
                bool ellipsis = false;
                if (wrapMode_ == Ellipsis) {
                    n = fit(room);
                    // The ellipsis takes room only when the run does not fit; the text is then
                    // fitted again with that room kept free. n may drop to 0, which leaves a piece
                    // showing just the ellipsis.
                    if (n < remaining) {
                        n = fit(room - ellipsisWidth);
                        ellipsis = true;
                    }
                } else if (wrapMode_ == Words) {
                    n = fit(room);
                    if (n < remaining) {
                        // Walks back from the first character that did not fit to the nearest
                        // break character and cuts behind it. If the space is one and 7 characters
                        // of "hello world" fit, the space at 5 gives taken = 6. Starting at the
                        // character that did not fit lets a break character hang over the edge.
                        // With no break found, the cut falls inside the word.
                        size_t taken = n;
                        for (size_t k = pieceStart + n; k > pieceStart; --k) {
                            if (breakCharacters_.find(displayText_[k]) != std::wstring::npos) {
                                taken = k - pieceStart + 1;
                                break;
                            }
                        }
                        // At least one character is taken even when none fits; otherwise used
                        // would not advance and the loop would not end.
                        n = std::max<size_t>(taken, 1);
                    }
                }
                Run piece = run;
                piece.start = pieceStart;
                piece.length = n;
                // The index refers to this line's own list of runs, so a link wrapped over two
                // lines has a separate hover state on each.
                piece.sourceIndex = int32_t(line.runs.size() - 1);
                piece.ellipsis = ellipsis;
                line.length += n;
                // The newline counts in line.length but not in the piece: it keeps its place in
                // the text and is not drawn.
                if (n > 0 && displayText_[pieceStart + n - 1] == L'\n')
                    piece.length = n - 1;
                Rect ink;
                const float advance = measureText(f, displayText_.data() + pieceStart, size_t(piece.length), &ink);
                const float inkWidth = ink.isEmpty() ? 0.0f : ink.right - ink.left;
                piece.rectangle = {x, y, x + inkWidth, y + lineHeight};
                // What paint draws for the piece: its glyphs from the baseline, an ellipsis
                // at the rectangle's end, an underline across the rectangle (its thickness
                // is not known here: the whole height).
                const float baseY = y + baseLine;
                if (!ink.isEmpty())
                    addInk(lineInk, ink.offset(x, baseY));
                if (ellipsis && !ellipsisInk.isEmpty())
                    addInk(lineInk, ellipsisInk.offset(x + inkWidth, baseY));
                if (underlineAll || piece.kind == 1 || piece.isLink()) {
                    constexpr float far = std::numeric_limits<float>::max();
                    addInk(lineInk, {x, -far, x + inkWidth, far});
                }
                // The next piece starts after the advance, which may be wider than the ink that
                // sets the rectangle, so spaces between runs keep their room.
                x += advance + (ellipsis ? ellipsisWidth : 0.0f);
                line.pieces.push_back(std::move(piece));
                used += n;
                if (ellipsis) {
                    lineEnded = true;
                    break;
                }
                // The rest of the run goes on a new line, which gets its own copy of the run and
                // starts at the first character not yet placed.
                if (wrapMode_ == Words && n < remaining) {
                    const uint64_t nextStart = line.start + line.length;
                    finishLine(line);
                    y += lineHeight + leading;
                    line = Line{};
                    line.start = nextStart;
                    line.runs.push_back(run);
                    x = 0;
                }
            }
        }
        // Lines cover the display text without gaps, also where an ellipsis hid the rest.
        line.length = source.start + source.length - line.start;
        finishLine(line);
        y += lineHeight + leading;
    }

    // y has moved one leading past the last line, which is taken off here. It started at the top
    // padding, so only the bottom padding remains to be added.
    const float textHeight = std::ceil(y - leading);
    // SizeToText fixes the size to the text, with the width capped at the maximum. Other
    // alignments set a minimum, whose width is 0 in the modes that can break or shorten a line, so
    // the label may become narrower than its text.
    if (textAlignment_ == SizeToText)
        setFixedSize(std::min(maxSize().width, std::ceil(maxLineWidth) + hp), pad.bottom + textHeight);
    else
        setMinSize(wrapMode_ == NoWrap ? std::ceil(maxLineWidth) + hp : 0.0f, pad.bottom + textHeight);
    // Half the sum is the distance from the middle of the line to the middle of the capitals. In
    // the normal style 4 + 11 - 13 gives 1: the capitals centre on 7.5, the line on 6.5.
    setCenterOffset(0, (capLine + baseLine - lineHeight) * 0.5f);
    onTextLaidOut.emit(*this, -1);
}

// ---- caret queries ----

int Label::lineOfIndex(int index) const
{
    const int n = lineCount();
    if (n == 0)
        return -1;
    // An index at the start of a line belongs to that line, not to the end of the one before.
    // Indices past the text fall to the last line, negative ones to the first.
    for (int i = 0; i + 1 < n; ++i)
        if (int64_t(laidOutLines_[size_t(i) + 1].start) > int64_t(index))
            return i;
    return n - 1;
}

int Label::lineStart(int line) const
{
    if (line <= 0)
        return 0;
    // The lengths add up to a start position because the lines cover the display text without
    // gaps, newlines and hidden text included. A line number past the last gives the length of the
    // whole text.
    int64_t sum = 0;
    const int count = std::min(line, lineCount());
    for (int i = 0; i < count; ++i)
        sum += int64_t(laidOutLines_[size_t(i)].length);
    return int(sum);
}

int Label::lineLength(int line) const
{
    if (line < 0 || line >= lineCount())
        return 0;
    return int(laidOutLines_[size_t(line)].length);
}

Point Label::caretOffset(int index) const
{
    if (laidOutLines_.empty())
        return {0, 0};
    index = std::clamp(index, 0, int(displayText_.size()));
    const int line = lineOfIndex(index);
    const int start = std::min(lineStart(line), index);
    // Measured from the start of the line: padding and alignment are not part of the result, nor
    // of the coordinates indexAt takes.
    const float x = measureText(font(), displayText_.data() + start, size_t(index - start));
    return {x, float(line) * lineStep()};
}

int Label::indexAt(float x, float y) const
{
    if (y < 0)
        return 0;
    const float step = lineStep();
    const int count = lineCount();
    for (int i = 0; i < count; ++i) {
        if (y < float(i) * step || y > float(i + 1) * step)
            continue;
        const int start = lineStart(i);
        const int length = std::min(lineLength(i), int(displayText_.size()) - start);
        // The extra 4 units let a character count as passed shortly before its right edge, so a
        // click near that edge lands behind it.
        const size_t n = fitCharacters(font(), displayText_.data() + start, size_t(std::max(length, 0)), x + 4);
        if (n == 0)
            return start;
        // When the whole line fits and another follows, the index behind its last character
        // already belongs to the next line. One less keeps the caret on this line, in front of its
        // newline if it has one.
        if (int(n) == length && i + 1 < count)
            return start + int(n) - 1;
        return start + int(n);
    }
    return int(displayText_.size());
}

// ---- painting ----

void Label::paint(Canvas& canvas)
{
    const Paint textPaintValue = textPaint();
    const Font f = font();
    const float baseLine = getStyle<styles::TextBaseLine>();
    const uint32_t textColor = getStyle<styles::TextColor>();
    uint32_t linkColor = getStyle<styles::TextColorLink>();
    if (linkColor == 0)
        linkColor = textColor;
    const uint32_t hoverColor = getStyle<styles::TextColorHover>();
    const bool underlineAll = getStyle<styles::TextUnderline>();
    const int32_t linkUnderline = getStyle<styles::TextLinkUnderline>();
    // The font's metrics cost a scaled font of their own: read only for a line to underline.
    std::optional<Paint> underlinePaint;

    for (const Line& line : laidOutLines_) {
        for (const Run& piece : line.pieces) {
            const bool hovered = piece.sourceIndex >= 0 && size_t(piece.sourceIndex) < line.runs.size()
                                 && line.runs[size_t(piece.sourceIndex)].hovered;
            Paint paint = textPaintValue;
            if (piece.isLink())
                paint.setColor(hovered ? hoverColor : linkColor);
            const float baseY = piece.rectangle.top + baseLine;
            canvas.drawText(std::wstring_view(displayText_.data() + piece.start, size_t(piece.length)),
                            piece.rectangle.left, baseY, f, paint);
            if (piece.ellipsis)
                canvas.drawText(std::wstring_view(&labelEllipsis, 1), piece.rectangle.right, baseY, f, paint);
            // The underline style and kind 1 underline a piece regardless of hovering. For links,
            // a linkUnderline of 0 draws the line at all times, 1 while hovered, and other values
            // add none.
            const bool underline = underlineAll || piece.kind == 1 || (piece.isLink() && linkUnderline == 0)
                                   || (piece.isLink() && hovered && linkUnderline == 1);
            if (underline) {
                if (!underlinePaint) {
                    const FontMetrics metrics = f.metrics();
                    underlinePaint = textPaintValue;
                    underlinePaint->setStyle(Paint::Style::Stroke);
                    underlinePaint->setStrokeWidth(
                        metrics.hasUnderline && metrics.underlineThickness > 0 ? metrics.underlineThickness : 1.0f);
                }
                underlinePaint->setColor(paint.color());
                canvas.drawLine(piece.rectangle.left, baseY + 1.5f, piece.rectangle.right, baseY + 1.5f,
                                *underlinePaint);
            }
        }
    }
}

// ---- links ----

const Label::Run* Label::linkPieceAt(Point local) const
{
    const Rect square{local.x, local.y, local.x + 1, local.y + 1};
    for (const Line& line : laidOutLines_)
        for (const Run& piece : line.pieces)
            if (piece.isLink() && labelRectsOverlap(square, piece.rectangle))
                return &piece;
    return nullptr;
}

void Label::onMouseMove(MouseEvent& event)
{
    if (!isMouseEnabled())
        return;
    const Point local = event.localPosition();
    const Rect square{local.x, local.y, local.x + 1, local.y + 1};
    bool changed = false;
    bool overLink = false;
    for (Line& line : laidOutLines_) {
        // Hits are gathered first and then compared with the stored flags, so moving within the
        // same run neither sets the cursor again nor redraws.
        std::vector<char> hovered(line.runs.size(), 0);
        for (const Run& piece : line.pieces) {
            if (!labelRectsOverlap(square, piece.rectangle))
                continue;
            if (piece.sourceIndex >= 0 && size_t(piece.sourceIndex) < hovered.size())
                hovered[size_t(piece.sourceIndex)] = 1;
            overLink = overLink || piece.isLink();
        }
        for (size_t i = 0; i < line.runs.size(); ++i) {
            if (line.runs[i].hovered != (hovered[i] != 0)) {
                line.runs[i].hovered = hovered[i] != 0;
                changed = true;
            }
        }
    }
    if (!changed)
        return;
    setStyle<styles::MouseCursor>(
        MouseCursor::getSystemCursor(overLink ? SystemMouseCursor::PointingHand : SystemMouseCursor::Arrow));
    redraw();
}

void Label::onMouseLeave(MouseEvent&)
{
    bool any = false;
    for (Line& line : laidOutLines_)
        for (Run& run : line.runs)
            if (run.hovered) {
                run.hovered = false;
                any = true;
            }
    if (any)
        redraw();
}

// A click is a press and a release of button 0 on the same piece. Pieces are compared by address,
// so the two parts of a link wrapped over two lines count as different ones.
void Label::onMouseButton(MouseEvent& event)
{
    if (event.button() != 0 || !isMouseEnabled())
        return;
    const Run* piece = linkPieceAt(event.localPosition());
    if (event.type() == MouseEvent::Down) {
        if (piece) {
            pressedPiece_ = piece;
            event.stopPropagation();
        }
        return;
    }
    if (!piece) {
        pressedPiece_ = nullptr;
        return;
    }
    const Run* pressed = pressedPiece_;
    // Cleared before the signal goes out, so one press gives at most one click.
    pressedPiece_ = nullptr;
    if (!pressed)
        return;
    event.stopPropagation();
    if (pressed == piece) {
        const std::wstring link = piece->link; // a handler may change the text
        onLinkClicked.emit(*this, link, -1);
    }
}

} // namespace corvid
