/*
 * Turns a host's entry call into a new effect, keeping exceptions from crossing into the host.
 */
#include "engine/formats/vst2/Vst2Entry.h"

#include "engine/formats/vst2/Vst2.h"
#include "engine/platform/ExceptionReporting.h"

namespace corvid {

vst2::AEffect* vst2PluginMain(int32_t productId, vst2::HostCallback hostCallback) noexcept
{
    return runGuarded<vst2::AEffect*>(nullptr, [&]() -> vst2::AEffect* {
        // No effect exists yet, so the host is passed null for it.
        if (!hostCallback || hostCallback(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        return Vst2::create(hostCallback, productId)->getAeffect();
    });
}

} // namespace corvid
