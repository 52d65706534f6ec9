#pragma once

#include "engine/ui/editor/ProductEditor.h"
#include "products/vandrel/ui/UIVandrelLarge.h"

#include <cstdint>
#include <memory>

namespace corvid::vandrel {

// The flagship's editor: its own panel as the root's only child, the root taking its size
// from the panel (720 × 540) and the default style sheet over both. The panel's controls
// are made when a window first shows it.
class VandrelEditor : public ProductEditor<UIVandrelLarge>
{
public:
    VandrelEditor(std::shared_ptr<Controller> controller, int32_t hostKind);
    ~VandrelEditor() override;
};

} // namespace corvid::vandrel
