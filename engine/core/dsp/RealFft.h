#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvid::dsp {

namespace realfft {

// What one transform size needs at run time: the rotations are shared by every RealFft of the
// size, the work buffer is the object's own.
struct Tables
{
    int half = 0;                       // M: the complex transform's length, a power of 4
    const float* passRotations = nullptr; // per radix-4 pass, see RealFft.cpp
    const float* postRotations = nullptr; // cos and −sin of πk/M, k = 0 .. M/2
    float* work = nullptr;              // 4·M floats
};

// Floats of rotation tables for a complex length of `half`.
size_t passRotationCount(int half) noexcept;
void makeTables(int half, float* passRotations, float* postRotations);

// Chooses the AVX2 build or the baseline one (CpuDispatch.h); both give the same bits.
void forward(const Tables& tables, const float* x, float* out) noexcept;

} // namespace realfft

// Real FFT of 2^N points (N = 11 and 13 are the sizes in use). Output layout, with M = 2^N and
// K = M / 2: out[k] = Σ x[n] cos(2πkn/M) for k = 0..K, out[K + k] = +Σ x[n] sin(2πkn/M) for
// k = 1..K − 1. Spectrum displays, analysis tasks and the equalisers read that layout, so every
// caller shares this one transform.
//
// The even and odd samples are the real and imaginary parts of one complex transform of K
// points (radix-4, self-sorting, a vector of butterflies at a time), whose halves one last pass
// separates into the real spectrum. The work buffer is made at construction and the rotation
// tables once per size; `forward` allocates nothing. Not thread-safe: one object per thread
// (the shared tables are only read).
template <int N>
class RealFft
{
    // The complex half is a power of four with room for eight-wide passes.
    static_assert(N % 2 == 1 && N >= 7 && N <= 15, "sizes are 2^7 .. 2^15 with an odd exponent");

public:
    static constexpr int kSize = 1 << N;
    static constexpr int kHalf = kSize / 2;

    RealFft()
    {
        // The rotation tables are read only: one copy of them per size serves every transform.
        const Rotations& rotations = sharedRotations();
        storage = std::make_unique<float[]>(workFloats + kAlign);
        tables.half = kHalf;
        tables.work = aligned(storage.get());
        tables.passRotations = rotations.pass;
        tables.postRotations = rotations.post;
    }

    // x (kSize values, natural order) to out (kSize values, layout above). x may be out.
    void forward(const float* x, float* out) noexcept { realfft::forward(tables, x, out); }

private:
    static constexpr size_t kAlign = 16;
    static constexpr size_t workFloats = 4 * size_t(kHalf);
    static float* aligned(float* p) noexcept
    {
        const auto bytes = reinterpret_cast<std::uintptr_t>(p);
        return p + ((64 - bytes % 64) % 64) / sizeof(float);
    }

    struct Rotations
    {
        std::unique_ptr<float[]> storage;
        const float* pass = nullptr;
        const float* post = nullptr;
    };

    // Made at the first transform of this size in the process (any thread), then only read.
    static const Rotations& sharedRotations()
    {
        static const Rotations rotations = [] {
            const size_t passFloats = realfft::passRotationCount(kHalf);
            const size_t postFloats = 2 * size_t(kHalf / 2 + 1);
            Rotations made;
            // 64-byte aligned sections, so the passes' full-width loads never split a cache line.
            made.storage = std::make_unique<float[]>(passFloats + postFloats + 2 * kAlign);
            float* pass = aligned(made.storage.get());
            float* post = aligned(pass + passFloats);
            realfft::makeTables(kHalf, pass, post);
            made.pass = pass;
            made.post = post;
            return made;
        }();
        return rotations;
    }

    std::unique_ptr<float[]> storage; // the work buffer
    realfft::Tables tables;
};

using RealFft2048 = RealFft<11>;
using RealFft8192 = RealFft<13>;

// The 2048-point transform by its own name.
inline void realFft2048(RealFft2048& fft, const float* x, float* out) noexcept
{
    fft.forward(x, out);
}

} // namespace corvid::dsp
