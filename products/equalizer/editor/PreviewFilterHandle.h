#pragma once

#include "engine/ui/toolkit/UIComponent.h"

namespace corvid::equalizer {

// The ring on the 0 dB line under the pointer that shows where a click of the edit tool adds
// a filter: a handle-sized dot, filled and outlined additively. Always 25 × 25, so the ring
// keeps its centre and radius whatever the layout would give it.
class PreviewFilterHandle : public UIComponent
{
public:
    static constexpr float extent = 25.0f;
    static constexpr float radius = 3.5f;
    static constexpr float ringWidth = 1.05f;

    PreviewFilterHandle();
    ~PreviewFilterHandle() override;
    void paint(Canvas& canvas) override;
};

} // namespace corvid::equalizer
