/*
 * Forwards a product's two Audio Unit entry points to WUJAudioUnit under runGuarded, so an
 * exception reaches the host as a null interface from the factory or as an error status from the
 * legacy entry.
 */
#include "engine/formats/au/AuEntry.h"

#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/platform/ExceptionReporting.h"

namespace corvid {

void* audioUnitFactory(int32_t productId) noexcept
{
    return runGuarded<void*>(nullptr, [&]() -> void* {
        WUJAudioUnit* unit = WUJAudioUnit::create(productId);
        return unit ? unit->plugInInterface() : nullptr;
    });
}

int32_t audioUnitLegacyEntry(int32_t productId, void* parameters, void* storage) noexcept
{
    return runGuarded<int32_t>(au::kAudioUnitErr_CannotDoInCurrentContext, [&] {
        return WUJAudioUnit::legacyEntryPoint(static_cast<au::ComponentParameters*>(parameters), storage, productId);
    });
}

} // namespace corvid
