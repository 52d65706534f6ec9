#pragma once

#include "engine/formats/vst2/abi/Vst2Abi.h"

#include <cstdint>

namespace corvid {

// What a product's VST2 entry does: asks the host for its version, creates one instance
// of the product and hands back its effect record. Null when the host answers 0, the
// product is unknown or creation fails; never throws.
vst2::AEffect* vst2PluginMain(int32_t productId, vst2::HostCallback hostCallback) noexcept;

} // namespace corvid
