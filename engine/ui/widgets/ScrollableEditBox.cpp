/*
 * Builds the entry box in layers: a scroller, an edit box inside the scroller's content, and a
 * placeholder label added last. The constructor does the wiring; from then on the edit box's text
 * and focus events decide whether the placeholder shows, and commitProperties passes the passive
 * colour on to it.
 */
#include "engine/ui/widgets/ScrollableEditBox.h"

#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"

namespace corvid {

ScrollableEditBox::ScrollableEditBox(bool multiLine)
{
    setBackgroundColor(themePalette().control_background);
    setCornerRadius(4);

    // Multi-line text scrolls downwards behind a bar whose thumb hides while the text fits;
    // one line scrolls sideways without a bar.
    scroller_ = std::make_shared<Scroller>(multiLine ? 1 : 0);
    scroller_->setMargins(0, 0, 0, 0);
    std::shared_ptr<Scrollbar> bar;
    if (multiLine) {
        bar = std::make_shared<VScrollbar>(scroller_);
        bar->setHideWhenNotNeeded(true);
        bar->setMarginsVertical(0, 0);
        bar->setMarginRight(0);
        scroller_->addChild(bar);
    }
    // The content is at least as long as the viewport, so a click beside a short text
    // still finds the edit box.
    scroller_->onResized().connect(scroller_, [multiLine](UIComponent& s) {
        const auto& content = static_cast<Scroller&>(s).content();
        if (multiLine)
            content->setMinHeight(s.size().height);
        else
            content->setMinWidth(s.size().width);
    });
    scroller_->invalidate(DirtyFlags::layout);
    scroller_->redraw();

    const auto& content = scroller_->content();
    if (multiLine) {
        content->setHorizontalAlignment(Stretch);
        // Wrapped lines end short of the scroll bar, which lies over the right edge of the
        // scroller.
        content->setPaddingRight(scrollBarRoom);
    } else {
        content->setVerticalAlignment(Stretch);
    }

    editBox_ = std::make_shared<EditBox>();
    // Reaches far past the edit box's own bounds, so a click in the empty part of the content
    // still hits it.
    editBox_->setHitRect(Rect{-10000, -10000, 10000, 10000});
    editBox_->setMargins(0, 0, 0, 0);
    editBox_->setMultiLine(multiLine);
    editBox_->setWordWrap(multiLine);

    auto self = tracker();
    editBox_->onTextChanged.connect(self, [this] { showPlaceholderUnlessFocused(); });
    // Focus hides the placeholder even while the box is empty; losing focus brings it back only if
    // no text was entered.
    editBox_->focusEventSlot(FocusEvent::Gained, EventPhase::Bubble).connect(self, [this] {
        placeholder_->setVisibility(Hidden);
    });
    editBox_->focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(self, [this] {
        placeholder_->setVisibility(editBox_->text().empty() ? Visible : Hidden);
    });

    // Multi-line text needs the full width to wrap at; a single line starts at the left and may
    // grow past the viewport, which is what makes it scroll.
    editBox_->setHorizontalAlignment(multiLine ? Stretch : Start);
    content->addChild(editBox_);
    addChild(scroller_);
    editBox_->setScroller(scroller_);

    placeholder_ = std::make_shared<Label>();
    placeholder_->setStyle<styles::TextItalic>(true);
    // Without this the label would take the clicks meant for the edit box beneath it.
    placeholder_->setMouseEnabled(false);
    placeholder_->setMargins(0, 0, 0, 0);
    // Hidden, never gone: showing it must not change the layout.
    addChild(placeholder_);
}

ScrollableEditBox::~ScrollableEditBox() = default;

void ScrollableEditBox::showPlaceholderUnlessFocused()
{
    // Covers text set from code as well as typing: emptying an unfocused box shows the placeholder
    // at once, while deleting the last character in a focused one keeps it hidden until focus is
    // lost.
    placeholder_->setVisibility(editBox_->text().empty() && !editBox_->hasFocus() ? Visible : Hidden);
}

void ScrollableEditBox::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::PassiveColor)))
        placeholder_->setStyle<styles::TextColor>(getStyle<styles::PassiveColor>());
}

} // namespace corvid
