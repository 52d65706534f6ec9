#pragma once

#include <cstdint>
#include <string>

// What the engine and the per-product loader bundle agree on. The loader is built
// separately, so every value here must stay the same in both.

namespace corvid {

// A function of the loader. The engine never calls it; its address tells the engine
// which file the loader was loaded from.
using ShimCallback = int64_t (*)(const std::string& path);

// Answered by the unsuffixed "VSTPluginMain"; 24 bits, zero-extended to pointer width.
// The loader compares the whole returned value before it attaches itself.
inline constexpr uintptr_t kEngineIdentity = 0xC0471Du;

using IdentityProbeFunction = uintptr_t (*)(void* ignored);
using RegisterShimModuleFunction = bool (*)(const char* id, ShimCallback callback);

inline constexpr const char* kIdentityProbeSymbol = "VSTPluginMain";
inline constexpr const char* kRegisterShimModuleSymbol = "registerShimModule";

} // namespace corvid
