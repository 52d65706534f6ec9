#pragma once

#include "engine/ui/widgets/ScrollingLabel.h"

#include <memory>

namespace corvid {

class UI;

// The help line: shows the help text (styles::DocTag) of the component under the pointer,
// the nearest one set on it or above it, and nothing when the pointer is over none.
// Follows the hover of the UI it is attached to. Main thread only.
class DocTagLabel : public ScrollingLabel
{
public:
    DocTagLabel();
    ~DocTagLabel() override;

    // The text for a hovered component (empty for none).
    static std::wstring helpTextOf(const UIComponent* hovered);

private:
    void follow(const std::shared_ptr<UI>& ui);
    void showHelpOf(UIComponent* hovered);

    std::shared_ptr<int> hoverToken_ = std::make_shared<int>(0);
    std::wstring shown_;
};

} // namespace corvid
