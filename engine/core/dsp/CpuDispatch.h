#pragma once

// Hot loops are built twice: for CPUs with fused multiply-add (and AVX2) and for baseline
// x86-64. Which build runs is chosen once when the engine loads, from what the CPU offers.
// Both builds give bit-identical results: std::fma is one correctly rounded operation on
// either (an instruction, or the C library's exactly rounded fmaf), and the project compiles
// with -ffp-contract=off so no other expression is fused behind our back.
//
// A kernel is written once as a CORVID_KERNEL body and wrapped twice:
//     CORVID_KERNEL void scaleBody(float* x, int n, float g) { ... }
//     void scaleBaseline(float* x, int n, float g) noexcept { scaleBody(x, n, g); }
//     CORVID_TARGET_FMA void scaleFma(float* x, int n, float g) noexcept { scaleBody(x, n, g); }
//     ...
//     dsp::pick(scaleBaseline, scaleFma)(x, n, g);

#if defined(__x86_64__) && defined(__clang__)
#define CORVID_TARGET_FMA __attribute__((target("avx2,fma")))
#elif defined(__x86_64__)
// Without the width hint GCC's generic tuning keeps these loops at 128 bits.
#define CORVID_TARGET_FMA __attribute__((target("avx2,fma,prefer-vector-width=256")))
#else
#define CORVID_TARGET_FMA
#endif
#define CORVID_KERNEL inline __attribute__((always_inline))

#include <atomic>

namespace corvid::dsp {

namespace detail {
extern std::atomic<bool> fmaPath;
}

// Whether the CPU offers fused multiply-add and AVX2 (with the OS saving their registers).
bool cpuHasFma() noexcept;

// Whether the fused multiply-add build runs.
inline bool fmaInUse() noexcept { return detail::fmaPath.load(std::memory_order_relaxed); }

// Tests and benchmarks: false runs the baseline build from now on; true the fused build
// where the CPU has it. Returns the setting in force afterwards. Not while processing runs.
bool useFma(bool on) noexcept;

template <typename Kernel>
Kernel pick(Kernel baseline, Kernel fma) noexcept
{
    return fmaInUse() ? fma : baseline;
}

} // namespace corvid::dsp
