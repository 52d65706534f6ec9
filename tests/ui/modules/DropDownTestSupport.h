#pragma once

// Clicking drop-downs and their lists in the module control tests.

#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/UI.h"

#include <functional>
#include <memory>

namespace corvid::test {

// A click in the middle of a window rectangle, then one frame.
inline void clickInMiddle(UI& ui, const std::function<void()>& frame, const Rect& r)
{
    ui.mouseMoveTo(r.centerX(), r.centerY());
    ui.mouseDown(0);
    ui.mouseUp(0);
    frame();
}

// Clicks the drop-down's row and lets the list fade in; the open list or null.
inline std::shared_ptr<PopupMenu> clickDropDownRow(UI& ui, const std::function<void()>& frame,
                                                   TipletDropDown& dropDown)
{
    clickInMiddle(ui, frame, dropDown.row()->boundsInWindow());
    for (int i = 0; i < 20; ++i)
        frame();
    return dropDown.popup();
}

} // namespace corvid::test
