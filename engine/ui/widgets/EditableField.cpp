/*
 * Swaps a label for a one-line edit box on a click and keeps the committed text apart from the
 * text being typed. Edits end in commitEdit or cancelEdit, which both go through stopEditing. The
 * field listens to keys in the capture phase, so it can use or stop them before the edit box does.
 * Suggestions are not computed in the handlers that need them: those invalidate the suggestions
 * key, and commitProperties then rebuilds the list and its popup. Each popup row calls back into
 * the field to highlight or accept its text, and repaints itself on the field's highlight signal.
 */
#include "engine/ui/widgets/EditableField.h"

#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include <algorithm>
#include <cmath>

namespace corvid {

// ---- EditableField ----

EditableField::EditableField(bool scrolling, const std::wstring& placeholder)
    : label_(std::make_shared<Label>()), placeholder_(placeholder)
{
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::IBeam));

    // Names typed by users may hold brackets: they are shown, never read as markup.
    label_->setMarkup(false);
    label_->setWrapMode(Label::Ellipsis);
    addChild(label_);

    // In the scrolling case the wrapper is what gets shown and hidden, while editBox_ points at
    // the box inside it, so text, caret and focus code is the same for both kinds.
    if (scrolling) {
        scrollingEditBox_ = std::make_shared<ScrollableEditBox>(false);
        scrollingEditBox_->setBackgroundColor(0);
        scrollingEditBox_->setMargins(0, 0, 0, 0);
        scrollingEditBox_->setVisibility(Gone);
        editBox_ = scrollingEditBox_->editBox();
        addChild(scrollingEditBox_);
    } else {
        editBox_ = std::make_shared<EditBox>();
        editBox_->setMultiLine(false);
        editBox_->setMargins(0, 0, 0, 0);
        editBox_->setVisibility(Gone);
        addChild(editBox_);
    }

    auto self = tracker();
    editBox_->onTextChanged.connect(self, [this] { updateLabel(); });
    editBox_->onEnterKey.connect(self, [this] { commitEdit(); });
    // Losing focus commits just as Enter does; only Escape discards the typed text.
    editBox_->focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(self, [this] { commitEdit(); });
    editBox_->onEscapeKey.connect(self, [this] { cancelEdit(); });
    // The popup hangs from the caret rectangle, which depends on the laid-out text, so a new
    // layout asks for a refresh.
    editBox_->label()->onTextLaidOut.connect(self, [this] { invalidate(&suggestions_); });

    clickHandler_.attach(self);
    clickHandler_.onClick.connect(self, [this](UIComponent&, MouseEvent& e) { startEditing(e); });

    keyEventSlot(KeyEvent::Character, EventPhase::Capture).then(self, this, &EditableField::onCharacterCapture);
    keyEventSlot(KeyEvent::KeyDown, EventPhase::Capture).then(self, this, &EditableField::onKeyDownCapture);

    // No text change has been signalled yet, so the placeholder has to be put in by hand.
    updateLabel();
}

EditableField::~EditableField()
{
    // The popup must not stay open once the field its rows belong to is gone.
    if (popup_)
        popup_->close();
}

bool EditableField::isEditing() const
{
    return scrollingEditBox_ ? scrollingEditBox_->isVisible() : editBox_->isVisible();
}

void EditableField::setEditorVisible(bool visible)
{
    label_->setVisibility(visible ? Gone : Visible);
    if (scrollingEditBox_)
        scrollingEditBox_->setVisibility(visible ? Visible : Gone);
    else
        editBox_->setVisibility(visible ? Visible : Gone);
}

void EditableField::setText(const std::wstring& text)
{
    // Setting the committed text first means a later commitEdit finds no difference and signals
    // nothing. Called during an edit, it also changes what Escape restores.
    text_ = text;
    editBox_->setText(text);
}

void EditableField::updateLabel()
{
    // The label follows the edit box rather than text_, so it is already right when the editor is
    // hidden.
    const std::wstring& typed = editBox_->text();
    if (!typed.empty()) {
        label_->clearStyle<styles::TextItalic>();
        label_->setText(typed);
    } else {
        label_->setStyle<styles::TextItalic>(true);
        label_->setText(placeholder_);
    }
}

void EditableField::startEditing(MouseEvent& event)
{
    event.stopPropagation();
    // The box is shown before it is given focus, since until then it is Gone.
    setEditorVisible(true);
    editBox_->focus();
    editBox_->selectAll();
    onEditingChanged.emit(*this, -1);
}

void EditableField::commitEdit()
{
    // stopEditing hides the editor and then drops the focus, which leads back here through the
    // focus-lost handler; this check ends that second call.
    if (!isEditing())
        return;
    if (editBox_->text() != text_) {
        // Updated before the signal, so a handler that reads text() gets the new value.
        text_ = editBox_->text();
        const std::wstring committed = text_; // a handler may change the field
        onTextCommitted.emit(*this, committed, -1);
    }
    stopEditing();
}

void EditableField::cancelEdit()
{
    // Restored before stopEditing, so that a commit caused by losing focus would see an unchanged
    // text.
    editBox_->setText(text_);
    stopEditing();
}

void EditableField::stopEditing()
{
    // Hiding comes before the focus is cleared, because commitEdit relies on isEditing() being
    // false by then.
    setEditorVisible(false);
    if (editBox_->hasFocus())
        if (auto attached = editBox_->ui())
            attached->setFocus(nullptr);
    onEditingChanged.emit(*this, -1);
    invalidate(&suggestions_);
}

// ---- keys seen before the edit box ----

void EditableField::onCharacterCapture(KeyEvent& event)
{
    const int32_t c = event.character();
    // Control characters below the space do not open the list.
    if (c < 0x20)
        return;
    showSuggestions_ = true;
    invalidate(&suggestions_);
    // Command+Space asks for suggestions without typing a space; other characters travel on to the
    // edit box.
    if (c == 0x20 && event.isModifierDown(Modifiers::Command))
        event.stopPropagation();
}

void EditableField::onKeyDownCapture(KeyEvent& event)
{
    switch (event.keyCode()) {
    case KeyCodes::Return:
    case KeyCodes::Space:
        // With nothing highlighted both keys pass through as usual. After an accept, Space is
        // always swallowed, while Return is swallowed only if editing is to continue; otherwise it
        // reaches the edit box and commits.
        if (acceptSuggestion()) {
            showSuggestions_ = false;
            invalidate(&suggestions_);
            if (event.keyCode() == KeyCodes::Space || keepEditingOnAccept_)
                event.stopPropagation();
        }
        break;
    case KeyCodes::Escape:
        // The first Escape only drops the highlight; with none left, the next one reaches the edit
        // box and cancels the edit.
        if (!highlightedSuggestion_.empty()) {
            highlightedSuggestion_.clear();
            onHighlightChanged.emit(*this, -1);
            event.stopPropagation();
        }
        break;
    case KeyCodes::Left:
    case KeyCodes::Right:
        // Moving the caret sideways hides the list until another character is typed.
        showSuggestions_ = false;
        invalidate(&suggestions_);
        break;
    case KeyCodes::Up:
    case KeyCodes::Down:
        moveHighlight(event.keyCode() == KeyCodes::Up ? -1 : 1);
        // Stopped even when there are no suggestions, so the edit box never sees Up or Down.
        event.stopPropagation();
        break;
    default: break;
    }
}

// ---- suggestions ----

void EditableField::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&suggestions_))
        refreshSuggestions();
}

void EditableField::refreshSuggestions()
{
    // Outside an edit, or while suggestions are off, the list becomes empty, which also closes the
    // popup below.
    if (isEditing() && showSuggestions_ && autoCompleter_)
        suggestions_ = autoCompleter_->complete(editBox_->text(), editBox_->caretPosition());
    else
        suggestions_.clear();
    if (popup_) {
        popup_->close();
        popup_.reset();
    }
    // A highlight survives recomputing as long as some suggestion still has the same text.
    const bool highlightFound = std::any_of(suggestions_.begin(), suggestions_.end(),
                                            [this](const auto& s) { return s.text == highlightedSuggestion_; });
    if (!highlightFound)
        highlightedSuggestion_.clear();
    if (suggestions_.empty())
        return;

    const Rect caret = editBox_->caretRect();
    // Rounded up to whole units before conversion: a caret ending at 41.3 anchors the list at 42.
    const Point anchor = editBox_->localToWindow({std::ceil(caret.right), std::ceil(caret.bottom)});
    const ThemePalette& palette = themePalette();
    auto list = std::make_shared<VListContainer>();
    list->setSpacing(1);
    list->setBorderWidth(1);
    list->setCornerRadius(3);
    list->setPadding(3, 0, 3, 0);
    list->setBorderColor(palette.foreground);
    // Keeps the low 24 bits of the palette colour and replaces the top byte: 0xFF202020 becomes
    // 0xCC202020.
    list->setBackgroundColor((palette.control_background & 0x00FFFFFFu) | 0xCC000000u);
    list->setMarginsLeftTop(anchor.x, anchor.y);
    // If a click on a row took the focus, the edit would be committed and ended before the
    // suggestion was accepted.
    list->setKeepsFocusOnClick(true);
    auto self = std::static_pointer_cast<EditableField>(tracker());
    for (const auto& suggestion : suggestions_) {
        auto row = std::make_shared<SuggestionField>(self, suggestion.text);
        row->setMarginsHorizontal(1, 1);
        list->addChild(row);
    }
    popup_ = showPopup(self, list, PopupHost::ShowImmediately | PopupHost::CloseImmediately, 0);
}

void EditableField::highlight(const std::wstring& suggestion)
{
    // Repeated hovering over the same row signals nothing.
    if (highlightedSuggestion_ == suggestion)
        return;
    highlightedSuggestion_ = suggestion;
    onHighlightChanged.emit(*this, -1);
}

void EditableField::moveHighlight(int step)
{
    if (suggestions_.empty())
        return;
    const int count = int(suggestions_.size());
    int index = 0;
    if (!highlightedSuggestion_.empty()) {
        int found = -1;
        for (int i = 0; i < count; ++i)
            if (suggestions_[size_t(i)].text == highlightedSuggestion_)
                found = i;
        // Stops at the ends instead of wrapping: with 3 suggestions and the last one highlighted,
        // a step of 1 stays at index 2.
        index = found >= 0 ? std::clamp(found + step, 0, count - 1) : 0;
    }
    highlightedSuggestion_ = suggestions_[size_t(index)].text;
    // No highlight signal is sent here; the rows are built anew and each reads the highlight in
    // its constructor.
    refreshSuggestions();
}

bool EditableField::acceptSuggestion()
{
    if (highlightedSuggestion_.empty())
        return false;
    // Suggestions are matched by text, so among equal ones the last supplies the range.
    const AutoCompleter::Suggestion* chosen = nullptr;
    for (const auto& s : suggestions_)
        if (s.text == highlightedSuggestion_)
            chosen = &s;
    if (!chosen)
        return false;
    const AutoCompleter::Suggestion s = *chosen; // setText below may compute new suggestions
    const std::wstring& t = editBox_->text();
    // A completer's range beyond the text is clamped to it.
    const size_t start = size_t(std::min<uint64_t>(s.replaceStart, t.size()));
    // The end is never below the start, so a reversed range inserts without removing anything. In
    // "say hel", the range 4 to 7 with "hello" gives "say hello" and puts the caret at 9.
    const size_t end = size_t(std::clamp<uint64_t>(s.replaceEnd, start, t.size()));
    const std::wstring updated = t.substr(0, start) + s.text + t.substr(end);
    editBox_->setText(updated);
    editBox_->moveCaret(int32_t(start + s.text.size()), false);
    // With the highlight gone, another Return is no longer taken as an accept and can commit.
    highlightedSuggestion_.clear();
    return true;
}

// ---- SuggestionField ----

SuggestionField::SuggestionField(const std::shared_ptr<EditableField>& owner, const std::wstring& text)
    : owner_(owner), text_(text), label_(std::make_shared<Label>())
{
    label_->setMarkup(false);
    label_->setText(text_);
    label_->setPadding(0, 12, 0, 12);
    label_->setHorizontalAlignment(Stretch);
    label_->setVerticalAlignment(Stretch);
    label_->setTextAlignment(Label::Left);
    addChild(label_);

    setFocusable(false);
    setMouseEnabled(true);
    // The label does not take the mouse itself, so hovering and clicks land on the row.
    setMouseChildren(false);

    auto self = tracker();
    clickHandler_.acceptedButtons = {0};
    clickHandler_.attach(self);
    clickHandler_.onEnter.connect(self, [this] { onHovered(); });
    clickHandler_.onClick.connect(self, [this] { onClicked(); });
    if (owner)
        owner->onHighlightChanged.connect(self, [this] { refreshLook(); });
    // A row may be created for a suggestion that is already highlighted, and no signal follows to
    // tell it.
    refreshLook();
}

void SuggestionField::onHovered()
{
    if (auto owner = owner_.lock())
        owner->highlight(text_);
}

void SuggestionField::onClicked()
{
    if (auto owner = owner_.lock()) {
        // acceptSuggestion works on the highlighted text, so the clicked row has to be that one
        // first.
        owner->highlight(text_);
        owner->acceptSuggestion();
    }
}

void SuggestionField::refreshLook()
{
    auto owner = owner_.lock();
    if (!owner)
        return;
    if (owner->highlightedSuggestion() == text_) {
        const ThemePalette& palette = themePalette();
        setBackgroundColor(palette.selection_background);
        setStyle<styles::TextColor>(palette.selection_foreground);
    } else {
        setBackgroundColor(0);
        clearStyle<styles::TextColor>();
    }
}

} // namespace corvid
