#pragma once

#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/ListContainer.h"

#include <cstdint>
#include <map>
#include <memory>

namespace corvid {

namespace detail {
template <typename T>
class ParameterImpl;
}

// Corner bits of the bar's and the buttons' corner masks.
namespace ButtonBarCorner {
inline constexpr int32_t topLeft = 1;
inline constexpr int32_t topRight = 2;
inline constexpr int32_t bottomLeft = 4;
inline constexpr int32_t bottomRight = 8;
} // namespace ButtonBarCorner

// One flat button of a button bar: selected while the parameter holds its value; a click
// stores the value as an editor change (no gesture of its own: the format adapters frame
// a change outside a gesture themselves). Whatever the panel puts inside never takes the
// pointer.
class TipletButtonBarButton : public UIComponent
{
public:
    TipletButtonBarButton(std::shared_ptr<detail::ParameterImpl<int32_t>> parameter, int32_t value,
                          int32_t cornerMask);
    ~TipletButtonBarButton() override;

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    bool selected = false;
    const std::shared_ptr<detail::ParameterImpl<int32_t>> parameter;
    const int32_t value;
    const int32_t cornerMask;
    ClickHandler clickHandler;

private:
    void refreshSelection();
    void onClicked();
};

// A segmented control choosing one value of an integer parameter: one button per value of
// the mapper's range at construction, in a row (orientation 0) or a column (1), ascending,
// one unit apart, the outer corners in `cornerMask` rounded. Main thread.
class TipletButtonBar : public ListContainer
{
public:
    TipletButtonBar(int32_t orientation, const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter,
                    int32_t cornerMask);
    ~TipletButtonBar() override;

    // Empty when the bar has no button for the value.
    std::shared_ptr<TipletButtonBarButton> button(int32_t value) const;

    std::map<int32_t, std::shared_ptr<TipletButtonBarButton>> buttons;
};

} // namespace corvid
