#include "engine/ui/modules/TipletListPicker.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"

namespace corvid {

// ---- TipletListPickerItem ----

TipletListPickerItem::TipletListPickerItem(std::shared_ptr<detail::ParameterImpl<int32_t>> parameter,
                                           int32_t value, int32_t alignment,
                                           std::shared_ptr<ParameterFormatter<int32_t>> formatter)
    : parameter(std::move(parameter)), value(value)
{
    setMarkup(false);
    setText(formatter ? formatter->format(value) : std::to_wstring(value));
    setTextAlignment(static_cast<TextAlignment>(alignment));
    const float padding = alignment == Center ? 0.0f : 5.0f;
    setPaddingLeft(padding);
    setPaddingRight(padding);
    setMouseEnabled(true);
    setMouseChildren(false);
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    auto self = tracker();
    clickHandler.attach(self);
    clickHandler.onClick.connect(self, [this] {
        if (this->parameter)
            this->parameter->setRawValue(this->value, ParameterSource::user);
    });
    if (this->parameter)
        this->parameter->onValueChanged.then(self, this, &TipletListPickerItem::refreshSelection);
    refreshSelection();
}

TipletListPickerItem::~TipletListPickerItem() { clickHandler.detach(); }

void TipletListPickerItem::refreshSelection()
{
    setProperty(selected, parameter && parameter->value == value);
}

void TipletListPickerItem::commitProperties(const DirtyFlags& flags)
{
    Label::commitProperties(flags);
    // A label takes the pointer only over links; a row takes every click.
    setMouseEnabled(true);
    if (flags.contains(&selected) || flags.contains(&typeid(styles::ControlBackgroundColor))) {
        if (selected)
            setStyle<styles::TextColor>(getStyle<styles::ControlBackgroundColor>());
        else
            clearStyle<styles::TextColor>();
    }
}

void TipletListPickerItem::paint(Canvas& canvas)
{
    Paint paint;
    paint.setColor(selected ? getStyle<styles::ActiveColor>() : getStyle<styles::ControlBackgroundColor>());
    canvas.drawRect(Rect{0, 0, size().width, size().height}, paint);
    Label::paint(canvas);
}

// ---- TipletListPicker ----

TipletListPicker::TipletListPicker()
    : title_(std::make_shared<Label>()), list_(std::make_shared<ListContainer>(ListContainer::Column))
{
    setStyles(textStyles::normal);
    title_->setMinHeight(17);
    title_->setTextAlignment(Label::SizeToText);
    title_->setStyles(textStyles::medium);
    addChild(title_);
    list_->setMargins(0);
    list_->setStyle<styles::TextCase>(1);
    addChild(list_);
}

TipletListPicker::~TipletListPicker() = default;

void TipletListPicker::setOrientation(int32_t orientation) { list_->setOrientation(orientation); }

void TipletListPicker::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&alignment)) {
        title_->setMarginsHorizontal(4, 4);
        title_->setHorizontalAlignment(static_cast<Alignment>(alignment));
        title_->setTextAlignment(Label::Left);
    }
    if (flags.contains(&parameter) || flags.contains(&text))
        setLabelTextWhenChanged(*title_, !text.empty() || !parameter ? text : parameter->name.str());
    if (flags.contains(&showTitle)) {
        title_->setVisibility(showTitle ? Visible : Gone);
        list_->setMarginTop(showTitle ? titleGap : 0);
    }
    if (flags.contains(&parameter))
        showParameterHelpText(*this, parameter.get());
    if (flags.contains(&enabled))
        applyEnabledLook(*this, enabled);
    if (flags.contains(&parameter) || flags.contains(&formatterOverride) || flags.contains(&reversed))
        rebuildRows();
    if (flags.contains(&typeid(styles::ControlBackgroundColor)))
        list_->setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
}

void TipletListPicker::rebuildRows()
{
    list_->removeAllChildren();
    if (!parameter || !parameter->mapper)
        return;
    const int32_t min = parameter->mapper->min;
    const int32_t max = parameter->mapper->max;
    const auto formatter = formatterOverride ? formatterOverride : parameter->formatter;
    const int64_t last = int64_t(max) - min;
    for (int64_t i = 0; i <= last; ++i) {
        const int32_t value = static_cast<int32_t>(reversed ? max - i : min + i);
        auto row = std::make_shared<TipletListPickerItem>(parameter, value, alignment, formatter);
        row->setHorizontalAlignment(Stretch);
        row->setVerticalAlignment(Stretch);
        row->setMinHeight(14);
        list_->addChild(row);
    }
    if (last >= 0)
        showParameterHelpText(*list_, parameter.get());
}

} // namespace corvid
