/*
 * Shows an integer parameter as a titled list with one row per value between its mapper's min and
 * max. commitProperties() passes changed properties on to the title and the list, and has
 * rebuildRows() replace the rows when the parameter, the formatter or the order changes. A change
 * of the parameter's value does not pass through here: the rows watch the parameter themselves.
 */
#include "engine/ui/modules/TipletListPicker.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"

namespace corvid {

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
    // The alignment places the title label as a whole; the text inside it stays at the left.
    if (flags.contains(&alignment)) {
        title_->setMarginsHorizontal(4, 4);
        title_->setHorizontalAlignment(static_cast<Alignment>(alignment));
        title_->setTextAlignment(Label::Left);
    }
    // A text of its own wins over the parameter's name; with neither, the title is empty.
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
    // Clearing comes before the checks, so unbinding the parameter leaves an empty list and not
    // the old rows.
    list_->removeAllChildren();
    if (!parameter || !parameter->mapper)
        return;
    const int32_t min = parameter->mapper->min;
    const int32_t max = parameter->mapper->max;
    const auto formatter = formatterOverride ? formatterOverride : parameter->formatter;
    // Taken in 64 bits because the full int32_t range spans 4294967295. If max is below min, this
    // is negative and no row is made.
    const int64_t last = int64_t(max) - min;
    for (int64_t i = 0; i <= last; ++i) {
        // Both forms stay within min to max, so the cast loses nothing: 0 to 3 reversed gives 3,
        // 2, 1, 0.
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
