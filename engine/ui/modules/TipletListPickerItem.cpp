/*
 * One row of the list picker, tied for life to a single value whose text is formatted once, in the
 * constructor. A click runs select(), which only writes the parameter; the parameter's change
 * signal then reaches refresh(), which updates selected_, and commitProperties() turns that into
 * colours. The highlight therefore follows the parameter, wherever a change comes from.
 */
#include "engine/ui/modules/TipletListPickerItem.h"

#include "engine/core/Parameter.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

TipletListPickerItem::TipletListPickerItem(std::shared_ptr<detail::ParameterImpl<int32_t>> parameter, int32_t value,
                                           int32_t alignment,
                                           const std::shared_ptr<ParameterFormatter<int32_t>>& formatter)
    : label_(std::make_shared<Label>()), parameter_(std::move(parameter)), value_(value)
{
    setMouseEnabled(true);
    setMouseChildren(false);
    // Centred text needs no side padding; other alignments keep 5 units from the edges.
    const float side = alignment == Label::Center ? 0 : 5;
    setPadding(0, side, 0, side);

    label_->setMarginLeft(0);
    label_->setMarginRight(0);
    // Value names come from the product, never markup.
    label_->setMarkup(false);
    if (formatter) {
        const std::wstring text = formatter->format(value_);
        if (text != label_->text())
            label_->setText(text);
    }
    label_->setTextAlignment(Label::TextAlignment(alignment));
    label_->setHorizontalAlignment(Stretch);
    label_->setVerticalAlignment(Center);
    addChild(label_);

    auto self = tracker();
    clickHandler_.attach(self);
    clickHandler_.onClick.connect(self, [this] { select(); });
    if (parameter_)
        parameter_->onValueChanged.then(self, this, &TipletListPickerItem::refresh);
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    // refresh() runs only on later changes, so the starting state is read here.
    selected_ = parameter_ && parameter_->value == value_;
}

TipletListPickerItem::~TipletListPickerItem() = default;

void TipletListPickerItem::select()
{
    if (!parameter_)
        return;
    // Held: a listener of the change may rebuild the picker and drop this entry.
    auto parameter = parameter_;
    parameter->setRawValue(value_, ParameterSource::user);
}

// Each row compares for itself: when the value goes from 1 to 3, row 1 turns false and row 3 true,
// while the others keep their state.
void TipletListPickerItem::refresh() { setProperty(selected_, parameter_ && parameter_->value == value_); }

void TipletListPickerItem::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // The colours are copied into the background and the label, so a style change has to copy them
    // again even if the selection stays the same.
    if (!flags.contains(&selected_) && !flags.contains(&typeid(styles::TextColor))
        && !flags.contains(&typeid(styles::ControlBackgroundColor)))
        return;
    uint32_t textColor;
    if (selected_) {
        setBackgroundColor(getStyle<styles::ActiveColor>());
        // On a selected row the text takes the colour that is the background of the unselected
        // ones.
        textColor = getStyle<styles::ControlBackgroundColor>();
    } else {
        setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
        textColor = getStyle<styles::TextColor>();
    }
    label_->setStyle<styles::TextColor>(textColor);
}

} // namespace corvid
