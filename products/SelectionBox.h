#pragma once

#include "engine/ui/toolkit/UIComponent.h"

namespace corvid {

// The rubber band of the equalisers' select tools: a dashed rectangle over its own bounds,
// 6 drawn and 3 off, whose dashes start at the top-left and at the bottom-right corner. The
// tools place and size it; it takes no pointer input of its own once they disable it.
class SelectionBox : public UIComponent
{
public:
    SelectionBox();
    ~SelectionBox() override;
    void paint(Canvas& canvas) override;
};

} // namespace corvid
