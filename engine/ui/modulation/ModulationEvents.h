#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <cstdint>
#include <memory>

namespace corvid {

class UIComponent;

// The payload of a window's meta mode while a modulation source is being assigned. It
// carries nothing: the source is the globals' "Selected modulation source".
struct ModulationMetaModePayload
{
};

// A modulatable control announcing itself to the editor's modulation area, and asking
// where its popup may open. Sent up the tree from the control.
class ModulationAreaEvent : public UIEvent
{
public:
    enum Kind : int32_t { Register = 0, Update = 1, Unregister = 2, RequestPopup = 3 };

    int32_t kind = Register;
    ModulationTargetId target;
    // Set by a receiver that shows the popup elsewhere.
    bool consumed = false;
    float anchorX = 0.5f;
    float anchorY = 1.0f;
    float offsetX = 0;
    float offsetY = 0;
    bool vertical = false;
    // Set by a receiver that wants the popup inside itself.
    std::shared_ptr<UIComponent> popupParent;
};

} // namespace corvid
