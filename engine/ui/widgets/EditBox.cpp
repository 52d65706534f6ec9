/*
 * Implements an editable text field on top of a Label, which holds and lays out the text, while
 * the box keeps the caret and selection and paints them. Keys, characters and mouse drags end in
 * moveCaret or replaceSelection, which update the shared indices caretPosition_, selectionStart_
 * and selectionEnd_. The start does not exceed the end, and the caret sits at one of the two.
 * Invalidating the scroller_ key asks commitProperties to scroll the caret into view once the
 * layout has settled. The blinking runs through update, which requests its own next call while the
 * box is focused in an active view.
 */
#include "engine/ui/widgets/EditBox.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/x11/Clipboard.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace corvid {

namespace {

// Letters and digits only, so an underscore or an apostrophe ends a word: "a_b" counts as two
// words. What counts as a letter depends on the C locale.
bool editBoxWordCharacter(wchar_t c) { return std::iswalpha(wint_t(c)) || std::iswdigit(wint_t(c)); }

bool editBoxHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// A combining mark belongs to the character before it.
bool editBoxCombiningMark(wchar_t c)
{
    // Besides the combining ranges this takes in the zero width joiner U+200D and the variation
    // selectors U+FE00 to U+FE0F, which also act on the character before them.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
           || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F);
}

} // namespace

EditBox::EditBox() : label_(std::make_shared<Label>())
{
    auto self = tracker();
    mouseEventSlot(MouseEvent::DoubleClick, EventPhase::Bubble).then(self, this, &EditBox::onDoubleClick);
    keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).then(self, this, &EditBox::onKeyDown);
    keyEventSlot(KeyEvent::Character, EventPhase::Bubble).then(self, this, &EditBox::onCharacter);
    focusEventSlot(FocusEvent::Gained, EventPhase::Bubble).then(self, this, &EditBox::onFocusEvent);
    focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).then(self, this, &EditBox::onFocusEvent);
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) { connectViewFocus(ui); });
    onDetached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) { disconnectViewFocus(ui); });
    // When the animation clock is shifted, the last tick moves with it, so the next difference in
    // update holds only the time that really passed. A negative shift works as well, through
    // unsigned wraparound.
    followAnimationClock(*this, [this](int32_t shift) { lastTickMillis_ += uint32_t(shift); });

    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::IBeam));

    dragHandler_.attach(self);
    dragHandler_.onDragStart.connect(self, [this](DragHandler&, MouseEvent& e) { onDragStarted(e); });
    dragHandler_.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) { onDragged(e); });
    dragHandler_.onDragEnd.connect(self, [this](DragHandler&, MouseEvent& e) { onDragEnded(e); });

    lastTickMillis_ = animationTimeMillis(*this);
    blinkMillis_ = 0;
    redraw();
    setFocusable(true);
    requestUpdate();
    setClipChildren(true);
    setRenderMargin(2);

    label_->setMargins(0, 0, 0, 0);
    label_->setMarkup(false);
    label_->setMouseEnabled(false);
    label_->setTextAlignment(Label::Left);
    addChild(label_);
}

// ---- properties ----

void EditBox::setSelectAllOnFocus(bool on) { setProperty(selectAllOnFocus_, on, false); }
void EditBox::setMultiLine(bool on) { setProperty(multiLine_, on); }
void EditBox::setWordWrap(bool on) { setProperty(wordWrap_, on); }
void EditBox::setAutoWidth(bool on) { setProperty(autoWidth_, on); }
void EditBox::setMaxLength(int32_t length) { setProperty(maxLength_, length); }
void EditBox::setMinLines(int32_t lines) { setProperty(minLines_, lines); }
void EditBox::setMinColumns(int32_t columns) { setProperty(minColumns_, columns); }
void EditBox::setEnabled(bool on) { setProperty(enabled_, on); }

void EditBox::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&enabled_) || flags.contains(&typeid(styles::DisabledColorMatrix))) {
        setMouseEnabled(enabled_);
        setFocusable(enabled_);
        if (enabled_) {
            clearLayerPaint();
        } else {
            Paint paint;
            paint.setColorFilter(getStyle<styles::DisabledColorMatrix>());
            setLayerPaint(paint);
        }
    }
    if (flags.contains(&autoWidth_) || flags.contains(&minColumns_) || flags.contains(&minLines_)
        || flags.contains(DirtyFlags::layout)) {
        // The minimum width is minColumns_ times the width of an M, or the label's own width if
        // autoWidth_ is on and that is larger. With an M of 9.5 and 10 columns it is 95.
        const float m = measureText(font(), L"M");
        setMinWidth(std::ceil(std::max(autoWidth_ ? label_->minSize().width : 0.0f, m * float(minColumns_))));
        const int n = label_->lineCount();
        const float leading = getStyle<styles::TextLeading>();
        // The leading lies between lines, so the last one's is taken off: three lines with a
        // height of 16 and a leading of 4 need 3 * 20 - 4 = 56.
        setMinHeight(std::ceil(float(std::max(minLines_, n)) * lineStep() - (n != 0 ? leading : 0.0f)));
        const Point offset = label_->centerOffset();
        setCenterOffset(offset.x, offset.y);
    }
    // Wrapping needs both flags; a single-line box stays on one line whatever wordWrap_ says.
    if (flags.contains(&multiLine_) || flags.contains(&wordWrap_))
        label_->setWrapMode(multiLine_ && wordWrap_ ? Label::Words : Label::NoWrap);
    if (flags.contains(&scroller_)) {
        if (flags.contains(DirtyFlags::layout) || flags.contains(DirtyFlags::bounds) || label_->hasDirtyFlags()) {
            // After the layout: the caret's place is not known yet.
            invalidate(&scroller_);
        } else if (auto scroller = scroller_.lock()) {
            const Point caret = label_->caretOffset(caretPosition_);
            const Point inContent = scroller->content()->windowToLocal(label_->localToWindow(caret));
            // The caret is revealed along the scroller's own axis with two calls, one per edge.
            // The vertical case asks for the bottom of the line first and its top last; the
            // horizontal case keeps 10 units around the caret on both sides.
            if (scroller->isVertical()) {
                scroller->ensureVisible(false, inContent.y + lineStep());
                scroller->ensureVisible(false, inContent.y);
            } else {
                scroller->ensureVisible(false, inContent.x - 10);
                scroller->ensureVisible(false, inContent.x + 10);
            }
        }
    }
}

// ---- text and caret ----

void EditBox::setText(const std::wstring& text)
{
    // Setting the text already shown leaves the caret and selection alone and emits nothing, so a
    // listener that writes the same text back does not start a loop.
    if (text == label_->text())
        return;
    label_->setText(text);
    // The old indices may lie beyond the new text, so caret and selection collapse at its end
    // before listeners run.
    caretPosition_ = selectionStart_ = selectionEnd_ = int32_t(text.size());
    onTextChanged.emit(*this, -1);
    invalidate(&scroller_);
}

void EditBox::restartBlink()
{
    lastTickMillis_ = animationTimeMillis(*this);
    blinkMillis_ = 0;
}

// A cycle lasts 1000 ms and its first half shows the caret: at 1700 the remainder 700 hides it, at
// 2100 the remainder 100 shows it. Since restartBlink returns to 0, the caret is visible right
// after each edit or move.
bool EditBox::isCaretShown() const { return hasKeyFocus_ && viewActive_ && blinkMillis_ % 1000 < 500; }

// Moves the caret to the index, clamped to the text, and either drops the selection or extends it
// from the end opposite the caret. Returns false if nothing changed, which onKeyDown uses to let
// an arrow key pass on at the edge of the text.
bool EditBox::moveCaret(int32_t index, bool extend)
{
    const int32_t p = std::clamp(index, 0, int32_t(text().size()));
    const int32_t s = selectionStart_, e = selectionEnd_, c = caretPosition_;
    caretPosition_ = p;
    if (!extend) {
        selectionStart_ = selectionEnd_ = p;
    } else if (s != e) {
        // The end where the caret was follows it and the other is the anchor. If the caret crosses
        // the anchor the two swap roles, which keeps start before end: with 2 to 5 selected and
        // the caret at 5, moving to 1 selects 1 to 2.
        if (c == s) {
            selectionStart_ = p;
            if (p > e) {
                selectionStart_ = e;
                selectionEnd_ = p;
            }
        } else {
            selectionEnd_ = p;
            if (p < s) {
                selectionStart_ = p;
                selectionEnd_ = s;
            }
        }
    } else if (p >= s) {
        selectionEnd_ = p;
    } else {
        selectionStart_ = p;
    }
    if (caretPosition_ == c && selectionStart_ == s && selectionEnd_ == e)
        return false;
    restartBlink();
    redraw();
    invalidate(&scroller_);
    return true;
}

// Changes the indices only; callers see to the redraw themselves. The caret goes to the end, so
// extending afterwards keeps index 0 as the anchor.
void EditBox::selectEverything()
{
    selectionStart_ = 0;
    selectionEnd_ = caretPosition_ = int32_t(text().size());
}

void EditBox::selectAll()
{
    selectEverything();
    restartBlink();
    redraw();
    invalidate(&scroller_);
}

// Drops carriage returns and tabs, and line feeds too in a single-line box, so a text with CR LF
// line ends keeps plain line feeds in a multi-line one.
std::wstring EditBox::cleaned(const std::wstring& text) const
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text)
        if (c != L'\r' && c != L'\t' && (multiLine_ || c != L'\n'))
            out.push_back(c);
    return out;
}

// The common path for typing, deleting and pasting: swaps the selected range for the cleaned text,
// and inserts at the caret if the range is empty. A result over maxLength_ is refused whole, with
// text and selection unchanged; a negative maxLength_ means no limit.
void EditBox::replaceSelection(const std::wstring& text)
{
    const std::wstring insert = cleaned(text);
    const std::wstring& old = label_->text();
    const int64_t resultLength =
        int64_t(old.size()) - int64_t(selectionEnd_ - selectionStart_) + int64_t(insert.size());
    if (maxLength_ >= 0 && resultLength > maxLength_)
        return;
    std::wstring updated = old;
    updated.replace(size_t(selectionStart_), size_t(selectionEnd_ - selectionStart_), insert);
    // The indices are set before the label and the listeners are told, so a handler of
    // onTextChanged finds the caret already behind the inserted text.
    caretPosition_ = selectionEnd_ = selectionStart_ = selectionStart_ + int32_t(insert.size());
    if (updated != old)
        label_->setText(updated);
    invalidate(&scroller_);
    onTextChanged.emit(*this, -1);
}

// Unlike replaceSelection alone, this shortens a text that is too long instead of refusing it.
void EditBox::paste(const std::wstring& text)
{
    std::wstring insert = cleaned(text);
    if (maxLength_ >= 0) {
        // The selected characters are about to go, so their places count as free: a limit of 10, a
        // text of 8 and a selection of 3 leave room for 10 - (8 - 3) = 5. The text is cleaned
        // first, so dropped characters use up no room.
        const int64_t room =
            std::max<int64_t>(0, int64_t(maxLength_) - (int64_t(label_->text().size()) - (selectionEnd_ - selectionStart_)));
        if (int64_t(insert.size()) > room) {
            // Cut between whole characters: never half a surrogate pair, never a mark without its base.
            size_t cut = size_t(room);
            while (cut > 0 && (editBoxHighSurrogate(insert[cut - 1]) || editBoxCombiningMark(insert[cut])))
                --cut;
            insert.resize(cut);
        }
    }
    replaceSelection(insert);
}

// Finds where a word-wise step from the index ends. In "ab  cd" a step to the right from 0 stops
// at 2, behind the word; from 2 it skips the spaces and the next word and stops at 6.
int32_t EditBox::wordBoundary(int32_t index, int32_t direction) const
{
    const std::wstring& s = text();
    const int32_t length = int32_t(s.size());
    index = std::clamp(index, 0, length);
    if (direction != -1 && direction != 1)
        return index;
    auto crossed = [&](int32_t at) { return direction > 0 ? s[size_t(at)] : s[size_t(at) - 1]; };
    const bool startsOnWord =
        direction > 0 ? (index < length && editBoxWordCharacter(s[size_t(index)]))
                      : (index > 0 && editBoxWordCharacter(s[size_t(index) - 1]));
    // The classes to skip in turn: (word) from a word, else (non-word, word).
    const bool pattern[2] = {startsOnWord, true};
    const int patternLength = startsOnWord ? 1 : 2;
    int p = 0;
    int32_t i = index;
    while (i + direction >= 0 && i + direction <= length) {
        // A character that breaks the current class begins the next one, as there are only two
        // classes, so it can be stepped over without a second test.
        if (editBoxWordCharacter(crossed(i)) != pattern[p]) {
            if (++p == patternLength)
                break;
        }
        i += direction;
    }
    return std::clamp(i, 0, length);
}

float EditBox::lineStep() const { return getStyle<styles::TextLineHeight>() + getStyle<styles::TextLeading>(); }

// Line ranges are half open, so an index shared by two lines belongs to the later one; only the
// last line also owns its end, where the caret stands behind the text. Returns -1 if no line
// matches, and caretRect then gives an empty rectangle.
int EditBox::lineHoldingIndex(int32_t index) const
{
    const int n = label_->lineCount();
    for (int i = 0; i < n; ++i) {
        const int32_t start = label_->lineStart(i), end = start + label_->lineLength(i);
        if ((start <= index && index < end) || (index == end && i == n - 1))
            return i;
    }
    return -1;
}

// Measures the label's display text, not text(), because widths must match what is on screen. Both
// ends are clamped, so indices out of range give a shorter or zero width.
float EditBox::prefixWidth(int32_t from, int32_t to) const
{
    const std::wstring& shown = label_->displayText();
    from = std::clamp(from, 0, int32_t(shown.size()));
    to = std::clamp(to, from, int32_t(shown.size()));
    return measureText(font(), shown.data() + from, size_t(to - from));
}

Rect EditBox::caretRect() const
{
    const int line = lineHoldingIndex(caretPosition_);
    if (line < 0)
        return {};
    const float left = padding().left + prefixWidth(label_->lineStart(line), caretPosition_);
    const float top = padding().top + float(line) * lineStep();
    return {left, top, left + 1, top + getStyle<styles::TextLineHeight>()};
}

int32_t EditBox::verticalCaretTarget(int32_t direction) const
{
    // The target is found by position: the same x, one line step up or down. No column is
    // remembered, so passing through a short line changes the x for the next step.
    const Point at = label_->caretOffset(caretPosition_);
    return label_->indexAt(at.x, at.y + float(direction) * lineStep() + 1);
}

// ---- keys ----

void EditBox::onKeyDown(KeyEvent& event)
{
    if (!enabled_)
        return;
    const bool shift = event.isModifierDown(Modifiers::Shift);
    const bool option = event.isModifierDown(Modifiers::Option);
    const int32_t length = int32_t(text().size());
    // Keys count as handled unless a case says otherwise, which stops them here. The bits of
    // passKeys_ hand chosen keys on to the ancestors instead.
    bool handled = true;
    switch (event.keyCode()) {
    case KeyCodes::Backspace:
    case KeyCodes::Delete:
        // Without a selection the neighbouring character is selected first, so deleting one
        // character and deleting a range share the same path.
        if (!hasSelection())
            moveCaret(caretPosition_ + (event.keyCode() == KeyCodes::Backspace ? -1 : 1), true);
        replaceSelection({});
        restartBlink();
        redraw();
        break;
    case KeyCodes::Tab:
        if (passKeys_ & PassTab)
            handled = false;
        else
            onTabKey.emit(*this, -1);
        break;
    case KeyCodes::Return:
        if (passKeys_ & PassEnter) {
            handled = false;
        } else {
            if (multiLine_)
                replaceSelection(L"\n");
            else
                onEnterKey.emit(*this, -1);
            restartBlink();
            redraw();
        }
        break;
    case KeyCodes::Escape:
        if (passKeys_ & PassEscape)
            handled = false;
        else
            onEscapeKey.emit(*this, -1);
        break;
    case KeyCodes::Home:
        moveCaret(label_->lineStart(label_->lineOfIndex(caretPosition_)), shift);
        break;
    case KeyCodes::End: {
        const int line = label_->lineOfIndex(caretPosition_);
        int32_t end = label_->lineStart(line) + label_->lineLength(line);
        // If the line's end is also the next line's start, the caret would land on the next line;
        // one step back keeps it on this one.
        if (line + 1 < label_->lineCount() && end == label_->lineStart(line + 1))
            end -= 1;
        moveCaret(end, shift);
        break;
    }
    case KeyCodes::Left:
    case KeyCodes::Right: {
        if (passKeys_ & PassLeftRight) {
            handled = false;
            break;
        }
        const int32_t direction = event.keyCode() == KeyCodes::Left ? -1 : 1;
        bool moved;
        // With a selection and no modifier the arrow only collapses it to the edge on that side:
        // with 2 to 5 selected, Left goes to 2 and Right to 5.
        if (option)
            moved = moveCaret(wordBoundary(caretPosition_, direction), shift);
        else if (shift || !hasSelection())
            moved = moveCaret(caretPosition_ + direction, shift);
        else
            moved = moveCaret(direction < 0 ? selectionStart_ : selectionEnd_, false);
        // An arrow that cannot move the caret passes on to the ancestors, unless consumeArrowKeys_
        // keeps it here.
        handled = moved || consumeArrowKeys_;
        break;
    }
    case KeyCodes::Up:
    case KeyCodes::Down:
        if (passKeys_ & PassUpDown)
            handled = false;
        else
            moveCaret(verticalCaretTarget(event.keyCode() == KeyCodes::Up ? -1 : 1), shift);
        break;
    case KeyCodes::Paste:
        paste(getClipboardText());
        restartBlink();
        redraw();
        break;
    case KeyCodes::Cut:
        // The text is removed only after the clipboard reports success, so a failed cut loses
        // nothing.
        if (hasSelection()
            && setClipboardText(text().substr(size_t(selectionStart_), size_t(selectionEnd_ - selectionStart_)))) {
            replaceSelection({});
            restartBlink();
            redraw();
        }
        break;
    case KeyCodes::Copy:
        if (hasSelection())
            setClipboardText(text().substr(size_t(selectionStart_), size_t(selectionEnd_ - selectionStart_)));
        break;
    case KeyCodes::SelectAll:
        selectionStart_ = 0;
        selectionEnd_ = caretPosition_ = length;
        restartBlink();
        redraw();
        break;
    default: break; // swallowed, undo and redo included
    }
    if (handled)
        event.stopPropagation();
}

void EditBox::onCharacter(KeyEvent& event)
{
    event.stopPropagation();
    // A box disabled while it held the focus still receives characters: it ignores them.
    if (!enabled_)
        return;
    const int32_t c = event.character();
    // Leaves out the control characters: those below 0x20, 0x7F, and the range 0x80 to 0x9F.
    // Return, Tab and Backspace have their own cases in onKeyDown and must not be inserted a
    // second time as text.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F))
        return;
    replaceSelection(std::wstring(1, wchar_t(c)));
    restartBlink();
    redraw();
}

// ---- mouse ----

void EditBox::onDoubleClick(MouseEvent& event)
{
    if (event.button() != 0)
        return;
    selectEverything();
    focusedByPress_ = false;
    redraw();
    event.stopPropagation();
}

int32_t EditBox::indexAtPointer(const MouseEvent& event) const
{
    const Point local = event.localPosition();
    const Point origin = label_->position();
    // Clamping to the label's box lets a drag outside it still pick the nearest edge: with the
    // label at x 4 and 100 wide, a pointer at 130 gives 100 instead of 126.
    const float x = std::clamp(local.x - origin.x, 0.0f, label_->size().width);
    const float y = std::clamp(local.y - origin.y, 0.0f, label_->size().height);
    return label_->indexAt(x, y);
}

void EditBox::onDragStarted(MouseEvent& event)
{
    moveCaret(indexAtPointer(event), event.isModifierDown(0));
    // Remembers that the box had no focus yet when the press began, so that onDragEnded can tell a
    // click that brings the focus from one inside a focused box.
    focusedByPress_ = !hasKeyFocus_;
    redraw();
}

void EditBox::onDragged(MouseEvent& event)
{
    int32_t index = indexAtPointer(event);
    // Movement that stays on the same index does not count as a drag, so a slightly shaky click
    // still selects everything at its end.
    if (index == caretPosition_)
        return;
    index = std::min(index, int32_t(text().size()));
    moveCaret(index, true);
    focusedByPress_ = false;
}

void EditBox::onDragEnded(MouseEvent&)
{
    if (selectAllOnFocus_ && focusedByPress_) {
        selectEverything();
        focusedByPress_ = false;
        redraw();
    }
}

// ---- focus ----

void EditBox::onFocusEvent(FocusEvent& event)
{
    hasKeyFocus_ = event.type() == FocusEvent::Gained;
    requestUpdate();
    restartBlink();
    redraw();
    // While a drag is running the selection is left to onDragEnded; selecting here would override
    // the caret just placed by the press.
    if (selectAllOnFocus_ && !dragHandler_.dragging) {
        selectEverything();
        redraw();
    }
}

void EditBox::connectViewFocus(const std::shared_ptr<UI>& ui)
{
    if (!ui)
        return;
    // The view's focus is separate from the box's own: the caret needs both to be shown. One token
    // owns both connections, and disconnectViewFocus uses it to drop them.
    ui->onViewFocusGained.connect(viewFocusToken_, [this] { onViewActivated(); });
    ui->onViewFocusLost.connect(viewFocusToken_, [this] { onViewDeactivated(); });
}

void EditBox::disconnectViewFocus(const std::shared_ptr<UI>& ui)
{
    if (!ui)
        return;
    ui->onViewFocusGained.disconnect(viewFocusToken_);
    ui->onViewFocusLost.disconnect(viewFocusToken_);
}

void EditBox::onViewActivated()
{
    viewActive_ = true;
    restartBlink();
    redraw();
    // The chain of updates ends while the view is inactive, so it has to be started again here.
    requestUpdate();
}

void EditBox::onViewDeactivated()
{
    viewActive_ = false;
    redraw();
}

// ---- ticks and painting ----

void EditBox::update()
{
    const bool wasShown = viewActive_ && blinkMillis_ % 1000 < 500;
    const uint32_t now = animationTimeMillis(*this);
    // The unsigned difference stays right when the 32-bit clock wraps around. A negative sum is
    // reset to 0, because its remainder would be negative too and always count as below 500.
    blinkMillis_ += int32_t(now - lastTickMillis_);
    if (blinkMillis_ < 0)
        blinkMillis_ = 0;
    lastTickMillis_ = now;
    if (auto attached = ui()) {
        // While focused, each update requests the next one. Otherwise the chain ends, and caret
        // and selection collapse at the end of the text, so an unfocused box keeps no selection.
        if (attached->focused().get() == this) {
            if (viewActive_)
                requestUpdate();
        } else {
            hasKeyFocus_ = false;
            caretPosition_ = selectionStart_ = selectionEnd_ = int32_t(text().size());
            redraw();
        }
    }
    const bool shown = viewActive_ && blinkMillis_ % 1000 < 500;
    // Redraws only when the blink changes phase, not on each tick.
    if (shown != wasShown)
        redraw();
}

void EditBox::paint(Canvas& canvas)
{
    const Paint textPaintValue = textPaint();
    const float lineHeight = getStyle<styles::TextLineHeight>();
    const float step = lineStep();
    Paint selectionPaint = textPaintValue;
    const uint32_t selectionColor = getStyle<styles::SelectionBackgroundColor>();
    // A selection colour of 0 means none is set; the text's own paint at alpha 48 then serves as a
    // faint highlight.
    if (selectionColor != 0) {
        selectionPaint.setColor(selectionColor);
    } else {
        selectionPaint.setAlpha(48);
    }
    Paint caretPaint = textPaintValue;
    caretPaint.setAntiAlias(false);
    const float left = padding().left;
    const int n = label_->lineCount();
    for (int i = 0; i < n; ++i) {
        const float y = padding().top + float(i) * step;
        const int32_t s = label_->lineStart(i), e = s + label_->lineLength(i);
        if (selectionStart_ <= e && selectionEnd_ >= s) {
            const int32_t a = std::max(selectionStart_, s), b = std::min(selectionEnd_, e);
            canvas.drawRect({left + prefixWidth(s, a), y, left + prefixWidth(s, b), y + lineHeight}, selectionPaint);
        }
        // The same rule as in lineHoldingIndex; the two must agree, or caretRect would name
        // another line than the one painted.
        const bool holdsCaret = (s <= caretPosition_ && caretPosition_ < e) || (caretPosition_ == e && i == n - 1);
        if (holdsCaret && isCaretShown()) {
            // The half unit puts the line on the middle of a pixel column, which together with
            // antialiasing switched off gives a crisp caret.
            const float x = prefixWidth(s, caretPosition_) + 0.5f + left;
            canvas.drawLine(x, y, x, y + lineHeight, caretPaint);
        }
    }
}

// ---- scroller ----

void EditBox::setScroller(const std::weak_ptr<Scroller>& scroller)
{
    // The old scroller must let go of the token first, or its resizes would still reach this box.
    // The scroller is held weakly, so it is locked anew at each use and may have gone by then.
    if (auto current = scroller_.lock())
        current->onResized().disconnect(scrollerToken_);
    scroller_ = scroller;
    if (auto next = scroller_.lock()) {
        next->onResized().connect(scrollerToken_, [this] { onScrollerResized(); });
        onScrollerResized();
    }
}

void EditBox::onScrollerResized()
{
    if (auto scroller = scroller_.lock())
        scroller->ensureVisible(true, 0);
    // The caret may have left the visible part after a resize, so the next commit brings it back
    // into view.
    invalidate(&scroller_);
}

} // namespace corvid
