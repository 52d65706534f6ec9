#pragma once

#include "engine/ui/widgets/ScrollingLabel.h"

#include <memory>

namespace corvid {

class UI;

// The help line: shows the help text (styles::DocTag) of the component holding the mouse
// capture, else of the one under the pointer: the nearest one set on it or above it, and
// nothing for none. A dragged control keeps its text while the pointer crosses others. It
// follows the hover and capture of the UI it is attached to, and a change of the tracked
// components' styles (a control bound anew) at once. Holds them weakly. Main thread only.
class DocTagLabel : public ScrollingLabel
{
public:
    DocTagLabel();
    ~DocTagLabel() override;

    // The text for a hovered component (empty for none).
    static std::wstring helpTextOf(const UIComponent* hovered);

private:
    void follow(const std::shared_ptr<UI>& ui);
    // Makes the component (or none) the tracked one of that slot, then shows the text.
    void track(std::weak_ptr<UIComponent>& slot, const std::shared_ptr<int>& styleToken, UIComponent* component);
    void showHelp();

    std::shared_ptr<int> hoverToken_ = std::make_shared<int>(0);
    // Owners of the style connections, one per slot: the same control may fill both.
    std::shared_ptr<int> hoveredStylesToken_ = std::make_shared<int>(0);
    std::shared_ptr<int> capturedStylesToken_ = std::make_shared<int>(0);
    std::weak_ptr<UIComponent> hovered_;
    std::weak_ptr<UIComponent> captured_;
    std::wstring shown_;
};

} // namespace corvid
