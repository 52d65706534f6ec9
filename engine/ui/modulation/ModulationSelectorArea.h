#pragma once

#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

namespace corvid {

// The usual way for a control to take part in modulation assignment: an invisible child
// stretched over the control, carrying a ModulationSelectorHandler bound to itself. The
// owner hands the handler the control's parameter and listens to its signals.
class ModulationSelectorArea : public UIComponent
{
public:
    ModulationSelectorArea();
    ~ModulationSelectorArea() override;

    ModulationSelectorHandler handler;
};

} // namespace corvid
