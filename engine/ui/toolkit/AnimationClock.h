#pragma once

#include <cstdint>
#include <functional>

namespace corvid {

class UIComponent;

// The milliseconds animations are timed by: the frame cycle's clock of the component's
// UI (which tests replace), or the wall clock while the component is in no UI. A
// wrapping 32-bit count; only differences of close readings mean anything.
uint32_t animationTimeMillis(const UIComponent& component);

// Keeps times an animation stamped meaningful when its component joins or leaves a UI,
// whose clock may differ from the wall clock: `shift` gets the difference of the new
// clock from the old one, to add to every stored time. Tracked by the component.
void followAnimationClock(UIComponent& component, std::function<void(int32_t)> shift);

} // namespace corvid
