#pragma once

#include "engine/core/dsp/SampleBuffers.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvid {

// One channel's delay line read at fractional delays with 4-point Catmull-Rom
// interpolation. Sized in prepare (a power of two, at least capacity × rate + 5
// samples); write and read run on the owner's audio thread and allocate nothing.
// A read at delay D lies D + 1 samples behind the newest stored sample, so an owner
// that writes the current input first reads it back at D + 1.
class CatmullRomRing
{
public:
    using Allocate = SampleBufferAllocator;

    // `allocate` is for tests that make allocation fail; null takes the heap.
    explicit CatmullRomRing(float capacitySeconds, Allocate allocate = nullptr) noexcept;

    // Sizes the line for the capacity at this rate and clears it. When the buffer cannot
    // be had, the line keeps its old buffer and size and this returns false.
    bool prepare(float rate) noexcept;
    void clear() noexcept;

    int32_t size() const noexcept { return length; }
    // The longest delay a read reaches without wrapping onto newer samples, in samples.
    float longestDelay() const noexcept { return longest; }

    void write(float x) noexcept
    {
        if (length == 0)
            return;
        newest = (newest + 1) & mask;
        buffer[newest] = x;
        // The first points again past the end, once per write rather than on every read.
        if (newest < 3)
            buffer[length + newest] = x;
    }

    // The line at `delay` samples (clamped to [0, longestDelay()]; NaN reads as 0).
    float read(float delay) const noexcept
    {
        if (length == 0)
            return 0.f;
        return readAt(buffer.get(), newest, delay);
    }

    // For each frame: write(in[i]), then out[i] = read(delays[i]); the same values, four
    // reads at a time, in the fused build where the CPU has it.
    void writeAndRead(const float* in, const float* delays, float* out, int n) noexcept;

    // Once n frames have been written: out[i] = what read(delays[i]) gave right after frame i
    // of them was written, four reads at a time in the fused build. A line read several
    // times a frame (more voices) writes a block, then reads it back. delays[i] + (n − 1 − i)
    // must stay within longestDelay(), so no later frame has taken the points it reads.
    void readBack(const float* delays, float* out, int n) const noexcept;

    // The line's position copied out for a loop that reads and writes it one sample at a
    // time (a feedback loop): read() and write() give the same values as the line's own, with
    // the position in registers rather than in the line. Only for a line with a buffer; the
    // owner hands the position back with `settle` before the line is used otherwise.
    class Cursor
    {
    public:
        float read(float delay) const noexcept { return readFrom(data, newest, mask, longest, delay); }
        void write(float x) noexcept
        {
            newest = (newest + 1) & mask;
            data[newest] = x;
            if (newest < 3)
                data[length + newest] = x;
        }

    private:
        friend class CatmullRomRing;
        explicit Cursor(CatmullRomRing& line) noexcept
            : data(line.buffer.get()), length(line.length), mask(line.mask), newest(line.newest), longest(line.longest)
        {
        }
        float* data;
        int32_t length;
        int32_t mask;
        int32_t newest;
        float longest;
    };
    Cursor cursor() noexcept { return Cursor(*this); }
    void settle(const Cursor& c) noexcept { newest = c.newest; }

    // The block loop's two builds (ModulationKernels.cpp).
    friend struct CatmullRomRingKernel;

private:
    static constexpr int kSpare = 4;

    float readAt(const float* data, int32_t at, float delay) const noexcept
    {
        return readFrom(data, at, mask, longest, delay);
    }

    static float readFrom(const float* data, int32_t at, int32_t mask, float longest, float delay) noexcept
    {
        // Written so that NaN fails the first test and reads as 0.
        const float positive = delay > 0.f ? delay : 0.f;
        const float d = positive < longest ? positive : longest;
        const int32_t whole = int32_t(d);
        const float f = d - float(whole);
        // Oldest of the four points first; the spare points make them contiguous.
        const float* p = data + ((at - whole - 3) & mask);
        return interpolate(p[3], p[2], p[1], p[0], f);
    }

    // The Catmull-Rom curve between y1 and y2 (y0 the newest point) at f, for a float or
    // lanes of them.
    template <typename T> static T interpolate(T y0, T y1, T y2, T y3, T f) noexcept
    {
        const T c1 = 0.5f * (y2 - y0);
        const T c2 = y0 - 2.5f * y1 + 2.f * y2 - 0.5f * y3;
        const T c3 = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
        return y1 + f * (c1 + f * (c2 + f * c3));
    }

    std::unique_ptr<float[]> buffer;
    Allocate allocate;
    float capacity;
    int32_t length = 0;
    int32_t mask = 0;
    int32_t newest = 0;
    float longest = 0.f;
};

} // namespace corvid
