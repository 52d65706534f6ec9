#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"

#include <memory>
#include <string>

namespace corvid {

class Scroller;

// The rounded text-entry box of search fields and name fields: an EditBox inside a
// scroller, so that a long text scrolls inside the box instead of growing it (sideways
// when single-line; downwards with a scroll bar when multi-line), and an italic
// placeholder over it, shown while the box is empty and not focused. A click anywhere
// over the box lands on the edit box. The placeholder takes the passive colour
// (styles::PassiveColor of the box or its ancestors). Main thread only.
class ScrollableEditBox : public UIComponent
{
public:
    // Room the multi-line box keeps at its right for the scroll bar.
    static constexpr float scrollBarRoom = 6;

    explicit ScrollableEditBox(bool multiLine);
    ~ScrollableEditBox() override;

    std::shared_ptr<EditBox> editBox() const { return editBox_; }
    const std::shared_ptr<Scroller>& scroller() const { return scroller_; }
    const std::shared_ptr<Label>& placeholder() const { return placeholder_; }

    const std::wstring& text() const { return editBox_->text(); }
    // Moves the caret to the end and tells onTextChanged when the text differs.
    void setText(const std::wstring& text) { editBox_->setText(text); }
    void setPlaceholder(const std::wstring& text) { placeholder_->setText(text); }

    // The inner box's events: every change of the text, Return in a single-line box, Escape.
    EventSlot<EditBox&>& onTextChanged() { return editBox_->onTextChanged; }
    EventSlot<EditBox&>& onEnter() { return editBox_->onEnterKey; }
    EventSlot<EditBox&>& onEscape() { return editBox_->onEscapeKey; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    // Shown only while the text is empty and the edit box has no focus.
    void showPlaceholderUnlessFocused();

    std::shared_ptr<Scroller> scroller_;
    std::shared_ptr<EditBox> editBox_;
    std::shared_ptr<Label> placeholder_;
};

} // namespace corvid
