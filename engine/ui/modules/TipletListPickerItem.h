#pragma once

#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {

class Label;
template <typename T>
class ParameterFormatter;
namespace detail {
template <typename T>
class ParameterImpl;
}

// One entry of a list picker: the formatted text of one value of an integer parameter,
// lit while the parameter holds that value; a click sets the parameter to it.
class TipletListPickerItem : public UIComponent
{
public:
    // alignment: 0 start, 1 centre, 2 end, 3 stretch (as for the label's text).
    TipletListPickerItem(std::shared_ptr<detail::ParameterImpl<int32_t>> parameter, int32_t value,
                         int32_t alignment, const std::shared_ptr<ParameterFormatter<int32_t>>& formatter);
    ~TipletListPickerItem() override;

    bool isSelected() const { return selected_; }
    int32_t value() const { return value_; }
    const std::shared_ptr<Label>& label() const { return label_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    void select();
    void refresh();

    bool selected_ = false;
    std::shared_ptr<Label> label_;
    std::shared_ptr<detail::ParameterImpl<int32_t>> parameter_;
    int32_t value_;
    ClickHandler clickHandler_;
};

} // namespace corvid
