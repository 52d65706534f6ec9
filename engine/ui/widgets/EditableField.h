#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class PopupHost;
class ScrollableEditBox;

// Where an editable field gets completions for the text at the caret.
class AutoCompleter
{
public:
    struct Suggestion
    {
        std::wstring text; // shown in the list and inserted when accepted
        uint64_t replaceStart = 0; // first index of the edited text it replaces
        uint64_t replaceEnd = 0;   // index after the last replaced one
    };

    virtual ~AutoCompleter() = default;
    virtual std::vector<Suggestion> complete(const std::wstring& text, int32_t caret) = 0;
};

// A text that turns into an edit box when clicked. The label shows the committed text (or
// the placeholder in italics when it is empty; markup is off, since the text comes from
// the user). A click swaps in the edit box with the whole text selected; Enter or moving
// the focus away commits and signals a changed text; Escape restores it. While editing,
// an optional completer's suggestions show in a list under the caret: Up and Down browse
// them, hovering highlights, Enter, Space or a click accepts. Main thread only.
class EditableField : public UIComponent
{
public:
    // scrolling: the edit box scrolls its text sideways inside the field instead of growing.
    EditableField(bool scrolling, const std::wstring& placeholder);
    ~EditableField() override;

    // The committed text; also the edit box's text. Signals nothing of the field's own.
    void setText(const std::wstring& text);
    const std::wstring& text() const { return text_; }
    const std::wstring& placeholder() const { return placeholder_; }
    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<EditBox>& editBox() const { return editBox_; }
    bool isEditing() const;

    void setAutoCompleter(std::shared_ptr<AutoCompleter> completer) { autoCompleter_ = std::move(completer); }
    // With it (the default) an Enter that accepts a suggestion keeps editing; without it
    // the same Enter also commits.
    void setKeepEditingOnAccept(bool on) { keepEditingOnAccept_ = on; }
    bool keepEditingOnAccept() const { return keepEditingOnAccept_; }

    const std::vector<AutoCompleter::Suggestion>& suggestions() const { return suggestions_; }
    const std::wstring& highlightedSuggestion() const { return highlightedSuggestion_; }
    bool showsSuggestions() const { return showSuggestions_; }
    // The open suggestion list, or empty.
    const std::shared_ptr<PopupHost>& popup() const { return popup_; }

    // Makes the suggestion of this text the highlighted one and signals it when it changed.
    void highlight(const std::wstring& suggestion);
    // Moves the highlight through the suggestions by step (clamped); the first when none is.
    void moveHighlight(int step);
    // Puts the highlighted suggestion into the text; false when none is highlighted.
    bool acceptSuggestion();

    // An edit was committed with a changed text.
    EventSlot<EditableField&, const std::wstring&> onTextCommitted;
    EventSlot<EditableField&> onEditingChanged;
    // The highlighted suggestion changed by hovering, by a click or by Escape.
    EventSlot<EditableField&> onHighlightChanged;

    void commitProperties(const DirtyFlags& flags) override;

private:
    void updateLabel();
    void startEditing(MouseEvent& event);
    void commitEdit();
    void cancelEdit();
    void stopEditing();
    void onCharacterCapture(KeyEvent& event);
    void onKeyDownCapture(KeyEvent& event);
    void refreshSuggestions();
    void setEditorVisible(bool visible);

    bool keepEditingOnAccept_ = true;
    ClickHandler clickHandler_;
    std::shared_ptr<Label> label_;
    // The editor of a scrolling field: a one-line scrollable edit box around editBox_.
    std::shared_ptr<ScrollableEditBox> scrollingEditBox_;
    std::shared_ptr<EditBox> editBox_;
    std::shared_ptr<AutoCompleter> autoCompleter_;
    std::shared_ptr<PopupHost> popup_;
    std::wstring text_;
    std::wstring placeholder_;
    std::wstring highlightedSuggestion_;
    // Its identity is also the key that asks for the list to be computed again.
    std::vector<AutoCompleter::Suggestion> suggestions_;
    bool showSuggestions_ = false;
};

// One row of an editable field's suggestion list: a clickable label painted in the
// selection colours while it is the field's highlighted suggestion. It holds the field
// weakly and does nothing once the field is gone.
class SuggestionField : public UIComponent
{
public:
    SuggestionField(const std::shared_ptr<EditableField>& owner, const std::wstring& text);

    const std::wstring& text() const { return text_; }
    const std::shared_ptr<Label>& label() const { return label_; }

private:
    void onHovered();
    void onClicked();
    void refreshLook();

    ClickHandler clickHandler_;
    std::weak_ptr<EditableField> owner_;
    std::wstring text_;
    std::shared_ptr<Label> label_;
};

} // namespace corvid
