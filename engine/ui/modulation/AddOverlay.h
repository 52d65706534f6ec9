#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>

namespace corvid {

// Covers the main part of an add row of the parameter context popup: at rest an opaque
// panel with a plus and a dashed outline; while hovered it fades to half transparency and
// the plus and outline fade out, so the row beneath shows through. A press reports a click.
class AddOverlay : public UIComponent
{
public:
    static constexpr float fadeSeconds = 0.2f;

    AddOverlay();
    ~AddOverlay() override;

    // 1 at rest, 0 while hovered, moving linearly in between.
    float visibility() const;

    void paint(Canvas& canvas) override;
    void update() override;

    EventSlot<AddOverlay&> onClicked;

private:
    void hoverChanged(bool over);

    float fadeFrom = 1.0f;
    float fadeTo = 1.0f;
    float fadeDuration = 0.0f;
    uint32_t fadeStart = 0;
    HoverHandler hoverHandler;
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

} // namespace corvid
