#pragma once

#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class UI;

// Covers an editor view's content (the view adds it last, with zero margins). Draws
// nothing and never takes the pointer; shown while the window is in any meta mode. While
// a modulation source is being assigned, Escape or a press that reaches the window root
// ends the mode, so clicking empty space cancels the assignment.
class ModulationMetaModeOverlay : public UIComponent
{
public:
    // `owner` is kept for the overlay's lifetime and not read.
    explicit ModulationMetaModeOverlay(std::shared_ptr<void> owner = {});
    ~ModulationMetaModeOverlay() override;

    bool isArmed() const { return payload != nullptr; }
    const std::shared_ptr<void>& getOwner() const { return owner; }

private:
    void attachingSteps(const std::shared_ptr<UI>& ui);
    void detachingSteps(const std::shared_ptr<UI>& ui);
    void endModeThroughUI();

    std::shared_ptr<void> owner;
    std::shared_ptr<ModulationMetaModePayload> payload;
    std::weak_ptr<UI> armedUI;
    std::shared_ptr<int> uiToken = std::make_shared<int>(0);
};

} // namespace corvid
