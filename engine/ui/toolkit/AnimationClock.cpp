/*
 * Reads animation time from one of two clocks and, on attaching and detaching, passes the callback
 * the gap between them so that stored stamps keep their age.
 */
#include "engine/ui/toolkit/AnimationClock.h"

#include "engine/platform/TextConversions.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

uint32_t animationTimeMillis(const UIComponent& component)
{
    if (auto ui = component.ui())
        return ui->currentTimeMillis();
    return getCurrentTimeMillis();
}

void followAnimationClock(UIComponent& component, std::function<void(int32_t)> shift)
{
    auto tracker = component.tracker();
    auto shared = std::make_shared<std::function<void(int32_t)>>(std::move(shift));
    // With the wall clock at 1000 and the UI's at 5000 the shift is 4000, so a stamp of 900
    // becomes 4900, still 100 ms old.
    component.onAttached().connect(tracker, [shared](UIComponent&, std::shared_ptr<UI> ui) {
        (*shared)(int32_t(ui->currentTimeMillis() - getCurrentTimeMillis()));
    });
    component.onDetaching().connect(tracker, [shared](UIComponent&, std::shared_ptr<UI> ui) {
        (*shared)(int32_t(getCurrentTimeMillis() - ui->currentTimeMillis()));
    });
}

} // namespace corvid
