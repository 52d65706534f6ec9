#include "engine/core/dsp/CpuDispatch.h"

namespace corvid::dsp {

bool cpuHasFma() noexcept
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run before the runtime's own start-up code
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

namespace detail {
// Chosen while the engine loads, before any instance exists.
std::atomic<bool> fmaPath{cpuHasFma()};
} // namespace detail

bool useFma(bool on) noexcept
{
    detail::fmaPath.store(on && cpuHasFma(), std::memory_order_relaxed);
    return fmaInUse();
}

} // namespace corvid::dsp
