#pragma once

#include "engine/gfx/Font.h"
#include "engine/gfx/Geometry.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/StyleCollection.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvid {

// Shared text styles that components merge into their styles (UIComponent::setStyles) for
// a consistent text size and line metrics. Built once at start-up; never changed.
namespace textStyles {
extern const StyleCollection tiny;
extern const StyleCollection small;
extern const StyleCollection normal;
extern const StyleCollection medium;
extern const StyleCollection large;
extern const StyleCollection larger;
extern const StyleCollection huge;
extern const StyleCollection monospace;
} // namespace textStyles

// Shows text: optional inline markup ("[u|underlined]", "[c=value|link]"), the text style
// of the component, lines broken at newlines and optionally by words or with an ellipsis,
// placed with an alignment. The label sizes itself from the laid-out text: its fixed size
// with SizeToText, else its minimum size. Text coming from outside (preset, bank or author
// names) should be shown with markup off, so brackets in it never become links; where it
// is mixed with generated links, pass it through escapeMarkup first. In markup, a
// backslash before "[", "|", "]" or another backslash shows that character as text.
//
// Positions in the text are indices into displayText (markup removed, case applied). The
// caret queries answer in text coordinates: x from a line's left end, y from the first
// line's top, padding and alignment not added. Main thread only.
class Label : public UIComponent
{
public:
    enum TextAlignment : int32_t { Left = 0, Center = 1, Right = 2, SizeToText = 3 };
    // Xlib defines None as a macro, so "no wrapping" is called NoWrap.
    enum WrapMode : int32_t { NoWrap = 0, Words = 1, Ellipsis = 2 };

    // One stretch of display text with one style; a piece when cut for layout.
    struct Run
    {
        uint8_t kind = 0; // 0 plain, 1 underlined
        std::wstring link; // non-empty: the run is a link with this value
        uint64_t start = 0;
        uint64_t length = 0;
        Rect rectangle; // pieces only, label coordinates
        int32_t sourceIndex = -1; // pieces: the run copy (in the line's runs) they came from
        bool hovered = false;
        bool ellipsis = false;

        bool isLink() const { return !link.empty(); }
    };

    struct Line
    {
        uint64_t start = 0;
        uint64_t length = 0;
        std::vector<Run> runs;
        std::vector<Run> pieces;
    };

    Label();

    // The text shown literally by a label with markup on: "[", "|", "]" and the backslash escaped.
    static std::wstring escapeMarkup(const std::wstring& text);

    void setText(const std::wstring& text);
    const std::wstring& text() const { return text_; }
    void setTextAlignment(TextAlignment alignment);
    TextAlignment textAlignment() const { return textAlignment_; }
    void setWrapMode(WrapMode mode);
    WrapMode wrapMode() const { return wrapMode_; }
    void setMarkup(bool on);
    bool markup() const { return markup_; }

    const std::wstring& displayText() const { return displayText_; }
    const std::vector<Line>& sourceLines() const { return sourceLines_; }
    const std::vector<Line>& laidOutLines() const { return laidOutLines_; }

    // A link was clicked: the label and the link's value.
    EventSlot<Label&, const std::wstring&> onLinkClicked;
    // Emitted at the end of every text layout.
    EventSlot<Label&> onTextLaidOut;

    // ---- caret queries ----

    int lineCount() const { return int(laidOutLines_.size()); }
    // The line holding the index (the last line for indices beyond the text); -1 with no lines.
    int lineOfIndex(int index) const;
    int lineStart(int line) const;
    int lineLength(int line) const;
    Point caretOffset(int index) const;
    int indexAt(float x, float y) const;

    // How many of the characters fit in the width: a character fits when the next one
    // starts within the width, so the last one fits when it starts within it.
    size_t fitCharacters(const Font& font, const wchar_t* characters, size_t count, float width) const;

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    void parseText();
    Line parseLine(size_t begin, size_t end);
    // Escaped characters are appended without their backslash when unescape is set.
    void appendRun(Line& line, size_t begin, size_t end, uint8_t kind, std::wstring link, bool unescape);
    // The first c at or after from and before end that no backslash escapes; npos if none.
    size_t findUnescaped(wchar_t c, size_t from, size_t end) const;
    void layoutText();
    // Redraws after a change of the text alone: its pixels lie where the old text (ink, as
    // laid out before) or the new one paints.
    void redrawTextChange(const Rect& ink);
    float lineStep() const;
    // A style other than the pointer shape changed.
    bool textStylesDirty(const DirtyFlags& flags) const;

    void onMouseMove(MouseEvent& event);
    void onMouseLeave(MouseEvent& event);
    void onMouseButton(MouseEvent& event);
    // The link piece under a local point, or null.
    const Run* linkPieceAt(Point local) const;

    std::wstring text_;
    std::wstring breakCharacters_ = L" ";
    TextAlignment textAlignment_ = SizeToText;
    WrapMode wrapMode_ = NoWrap;
    bool markup_ = true;
    std::vector<Line> sourceLines_;
    std::vector<Line> laidOutLines_;
    const Run* pressedPiece_ = nullptr;
    std::wstring displayText_;
    // Where the laid-out text paints (glyphs, ellipses, underlines), in label coordinates;
    // empty when it paints nothing. Underlined pieces count from the top to the bottom.
    Rect ink_;
};

} // namespace corvid
