#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <cstdint>

namespace corvid {

// The busy indicator: a ring of eleven dots tumbling in three dimensions, redrawn every
// frame while it is in a UI. Its angles come straight from a monotonic clock, so a
// dropped frame never slows the motion. Callers hide or remove it when the work is done.
// Colour: styles::TextColor. Main thread only.
class ProgressSpinner : public UIComponent
{
public:
    static constexpr int dotCount = 11;

    struct Dot
    {
        float x = 0;
        float y = 0;
        float radius = 0;
    };

    ProgressSpinner();

    // The dots of a spinner of the given size at a clock reading in microseconds.
    static std::array<Dot, dotCount> dotsAt(int64_t micros, float width, float height);

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;
};

} // namespace corvid
