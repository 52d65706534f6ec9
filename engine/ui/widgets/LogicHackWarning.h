#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class PopupHost;
class TextButton;
template <typename T, bool isEnum>
class Parameter;

// The small warning icon a product panel shows while the instance runs in the Audio
// Unit's legacy automation mode (its legacy-mode flag). Hovering it shows a help text;
// clicking it opens an explanation in a window of its own, where the user can switch
// the legacy mode off. Hidden until the flag is seen set; it does not hide again while
// it exists. The explanation keeps the editor modal while it is open, but the click
// returns at once; Ok, the window's close button and the warning leaving its UI close
// it. Main thread only.
class LogicHackWarning : public UIComponent
{
public:
    explicit LogicHackWarning(std::shared_ptr<Parameter<bool, false>> legacyFlag);
    ~LogicHackWarning() override;

    // Opens the explanation (or brings an open one to the front); nothing while the
    // warning is in no UI or that UI is shown in no window.
    void openExplanation();
    void closeExplanation();

    const std::shared_ptr<TextButton>& warningButton() const { return warningButton_; }
    // The explanation's popup while it is open.
    std::shared_ptr<PopupHost> explanation() const;

private:
    void flagChanged();

    std::shared_ptr<TextButton> warningButton_;
    std::shared_ptr<Parameter<bool, false>> legacyFlag_;
    std::shared_ptr<PopupHost> explanation_;
    std::shared_ptr<UIComponent> explanationContent_;
    std::shared_ptr<int> flagConnection_ = std::make_shared<int>(0);
};

} // namespace corvid
