#pragma once

#include "engine/ui/toolkit/AdditivePicture.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

namespace corvid::graphiceq {

// The round handle on one band's point of the curve view: a dot of radius 3.5 in a 19 × 19
// hit area. Idle it is a dark dot with a ring in its active colour, selected it is filled
// with that colour (partly for amounts between 0 and 1), hovered or dragged it is white.
// Its drag handler reports hover and drags to the view and the tools. Meant to live in a
// shared pointer. Main thread only.
class FilterHandle : public UIComponent
{
public:
    static constexpr float handleSize = 19.0f;
    static constexpr float dotRadius = 3.5f;

    FilterHandle();
    ~FilterHandle() override;

    // 0 not selected .. 1 selected; repaints when it changes.
    void setSelected(float amount);
    float selected() const { return selected_; }
    DragHandler& dragHandler() { return dragHandler_; }

    // How often its kept picture was painted anew.
    int64_t picturePaints() const { return picture_.paintCount(); }

    void render(Canvas& canvas, float scale) override;
    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    float selected_ = 0.0f;
    DragHandler dragHandler_;
    // Everything it paints is added: a handle that did not change is put back in one blit.
    AdditivePicture picture_;
};

} // namespace corvid::graphiceq
