#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/Label.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class Scroller;

// The text-entry box: an inner Label for the text, a caret, a selection, keyboard editing,
// mouse selection, clipboard keys and a blinking caret. Single-line or multi-line, optionally
// word-wrapped; sized from a minimum of lines and columns; keeps its caret visible inside a
// Scroller when given one. Positions are indices into the text (32-bit characters), clamped
// to 0 … length, never rejected.
//
// Edits respect maxLength: a typed character that would exceed it is refused, pasted text is
// cut to fit (whole characters only). A single-line box drops line feeds from typed and
// pasted text; carriage returns and tabs are always dropped. A disabled box takes no input.
// Main thread only.
class EditBox : public UIComponent
{
public:
    enum PassKey : uint32_t {
        PassEnter = 0x01,
        PassTab = 0x02,
        PassEscape = 0x04,
        PassUpDown = 0x10,
        PassLeftRight = 0x20,
    };

    EditBox();

    const std::wstring& text() const { return label_->text(); }
    // A different text replaces the current one with the caret at its end.
    void setText(const std::wstring& text);
    const std::shared_ptr<Label>& label() const { return label_; }

    int32_t caretPosition() const { return caretPosition_; }
    int32_t selectionStart() const { return selectionStart_; }
    int32_t selectionEnd() const { return selectionEnd_; }
    bool hasSelection() const { return selectionStart_ != selectionEnd_; }
    // The caret's rectangle in the box's coordinates; empty when no line holds it.
    Rect caretRect() const;
    // Moves the caret to the index, extending the selection from its anchor with extend;
    // false when nothing changed.
    bool moveCaret(int32_t index, bool extend);
    void selectAll();
    // The selection becomes the text (carriage returns and tabs removed, line feeds too in
    // a single-line box); refused whole when the result would exceed maxLength.
    void replaceSelection(const std::wstring& text);
    // As replaceSelection, with text beyond what maxLength leaves room for cut off.
    void paste(const std::wstring& text);
    // The index a word move from `index` reaches (direction -1 or +1).
    int32_t wordBoundary(int32_t index, int32_t direction) const;
    // The index one line up (-1) or down (+1) from the caret.
    int32_t verticalCaretTarget(int32_t direction) const;
    // The scroller that keeps the caret in view (empty: none).
    void setScroller(const std::weak_ptr<Scroller>& scroller);

    void setSelectAllOnFocus(bool on);
    void setMultiLine(bool on);
    void setWordWrap(bool on);
    void setAutoWidth(bool on);
    void setMaxLength(int32_t length);
    void setMinLines(int32_t lines);
    void setMinColumns(int32_t columns);
    void setEnabled(bool on);
    // Bits of PassKey: those keys travel on to the ancestors unhandled.
    void setPassKeys(uint32_t keys) { passKeys_ = keys; }
    void setConsumeArrowKeys(bool on) { consumeArrowKeys_ = on; }

    bool selectAllOnFocus() const { return selectAllOnFocus_; }
    bool isMultiLine() const { return multiLine_; }
    bool wordWrap() const { return wordWrap_; }
    bool autoWidth() const { return autoWidth_; }
    int32_t maxLength() const { return maxLength_; }
    int32_t minLines() const { return minLines_; }
    int32_t minColumns() const { return minColumns_; }
    bool isEnabled() const { return enabled_; }
    uint32_t passKeys() const { return passKeys_; }
    bool consumeArrowKeys() const { return consumeArrowKeys_; }
    bool hasKeyFocus() const { return hasKeyFocus_; }
    bool isViewActive() const { return viewActive_; }
    // The caret is drawn now (focus, active view, blink phase).
    bool isCaretShown() const;

    EventSlot<EditBox&> onTextChanged;
    EventSlot<EditBox&> onEnterKey;
    EventSlot<EditBox&> onEscapeKey;
    EventSlot<EditBox&> onTabKey;

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    void restartBlink();
    float lineStep() const;
    // The line holding the index, or -1.
    int lineHoldingIndex(int32_t index) const;
    float prefixWidth(int32_t from, int32_t to) const;
    std::wstring cleaned(const std::wstring& text) const;
    void selectEverything();

    void onKeyDown(KeyEvent& event);
    void onCharacter(KeyEvent& event);
    void onDoubleClick(MouseEvent& event);
    void onFocusEvent(FocusEvent& event);
    void onDragStarted(MouseEvent& event);
    void onDragged(MouseEvent& event);
    void onDragEnded(MouseEvent& event);
    int32_t indexAtPointer(const MouseEvent& event) const;
    void connectViewFocus(const std::shared_ptr<UI>& ui);
    void disconnectViewFocus(const std::shared_ptr<UI>& ui);
    void onViewActivated();
    void onViewDeactivated();
    void onScrollerResized();

    bool selectAllOnFocus_ = false;
    bool multiLine_ = true;
    bool wordWrap_ = false;
    int32_t minLines_ = 1;
    int32_t minColumns_ = 1;
    uint32_t passKeys_ = 0;
    bool enabled_ = true;
    bool autoWidth_ = false;
    int32_t maxLength_ = -1;
    bool consumeArrowKeys_ = true;
    int32_t caretPosition_ = 0;
    int32_t selectionStart_ = 0;
    int32_t selectionEnd_ = 0;
    uint32_t lastTickMillis_ = 0;
    int32_t blinkMillis_ = 0;
    bool hasKeyFocus_ = true;
    bool focusedByPress_ = false;
    bool viewActive_ = true;
    // Its identity is also the key that asks for the caret to be scrolled into view.
    std::weak_ptr<Scroller> scroller_;
    DragHandler dragHandler_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<int> viewFocusToken_ = std::make_shared<int>(0);
    std::shared_ptr<int> scrollerToken_ = std::make_shared<int>(0);
};

} // namespace corvid
