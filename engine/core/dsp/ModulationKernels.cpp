/*
 * Block loops that run a stereo signal through a Hilbert pair and that fill and read a fractional
 * delay ring. Each loop body is written once, wrapped in a baseline build and a fused multiply-add
 * build, and the public method hands the whole block to the wrapper that dsp::pick returns. The
 * ring loops work on four frames per round with vectors and finish the remainder one frame at a
 * time. Both share the ring's buffer, index mask and newest position, which writeAndRead advances
 * and readBack leaves alone.
 */
#include "engine/core/dsp/CatmullRomRing.h"
#include "engine/core/dsp/HilbertPair.h"

#include <xmmintrin.h>

namespace corvid {

namespace {

// Shared by both wrappers below, so the two builds cannot drift apart. Frames pass through pair
// strictly in order, and both inputs of a frame are read before its outputs are stored.
CORVID_KERNEL void hilbertBlockBody(HilbertPair& pair, const float* left, const float* right, float* aLeft,
                                    float* aRight, float* bLeft, float* bRight, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        double a0, a1, b0, b1;
        pair.process(left[i], right[i], a0, a1, b0, b1);
        aLeft[i] = float(a0);
        aRight[i] = float(a1);
        bLeft[i] = float(b0);
        bRight[i] = float(b1);
    }
}

void hilbertBlockBaseline(HilbertPair& pair, const float* left, const float* right, float* aLeft, float* aRight,
                          float* bLeft, float* bRight, int n) noexcept
{
    hilbertBlockBody(pair, left, right, aLeft, aRight, bLeft, bRight, n);
}

// Here the four lanes of a section are one 256-bit register.
CORVID_TARGET_FMA void hilbertBlockFma(HilbertPair& pair, const float* left, const float* right, float* aLeft,
                                       float* aRight, float* bLeft, float* bRight, int n) noexcept
{
    hilbertBlockBody(pair, left, right, aLeft, aRight, bLeft, bRight, n);
}

} // namespace

void HilbertPair::processBlock(const float* left, const float* right, float* aLeft, float* aRight, float* bLeft,
                               float* bRight, int n) noexcept
{
    // The choice is made once per block, which keeps the branch out of the per-frame loop.
    dsp::pick(hilbertBlockBaseline, hilbertBlockFma)(*this, left, right, aLeft, aRight, bLeft, bRight, n);
}

} // namespace corvid

namespace corvid {

// Four frames of a ring at a time: their writes, then their four reads side by side.
struct CatmullRomRingKernel
{
    using Lanes = float __attribute__((vector_size(16)));
    using Indices = int32_t __attribute__((vector_size(16)));

    CORVID_KERNEL static void run(CatmullRomRing& ring, const float* in, const float* delays, float* out,
                                  int n) noexcept
    {
        float* const data = ring.buffer.get();
        const int32_t size = ring.length, mask = ring.mask;
        const float longest = ring.longest;
        // A read this far back could reach a slot that a later write of the same four frames
        // has already taken (the oldest ones); such rounds go frame by frame.
        const float late = float(size - 7);
        // Working copy of the newest index; it must go back into the ring before any of the ring's
        // own calls run.
        int32_t at = ring.newest;
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const Lanes delay = Lanes(_mm_loadu_ps(delays + i));
            // One late lane ends the vector loop for the rest of the block, not just for this
            // round. A NaN delay compares false and stays here; the clamp below turns it into 0.
            if (_mm_movemask_ps(__m128(delay >= late)) != 0)
                break;
            const int32_t first = at + 1;
            // With 16 slots (mask 15) the single store serves first = 3 to 12. Below 3 the mirror
            // needs updating too, and above 12 the four slots wrap; at mask, first is already one
            // past the last slot.
            if (first >= 3 && first + 3 <= mask) {
                // Inside the buffer and clear of the mirrored points: one store.
                _mm_storeu_ps(data + first, _mm_loadu_ps(in + i));
                at = first + 3;
            } else {
                for (int k = 0; k < 4; ++k)
                    write(data, size, mask, at, in[i + k]);
            }
            // Lane by lane what read() does: the same comparisons and operations.
            const Lanes zero = {0.f, 0.f, 0.f, 0.f};
            // Written so that NaN fails the comparison and selects zero.
            const Lanes positive = delay > zero ? delay : zero;
            const Lanes limit = {longest, longest, longest, longest};
            const Lanes d = positive < limit ? positive : limit;
            // Conversion truncates, which equals floor because d is never negative here.
            const Indices whole = __builtin_convertvector(d, Indices);
            const Lanes f = d - __builtin_convertvector(whole, Lanes);
            const Indices newest = {first, first + 1, first + 2, first + 3};
            // The mask wraps negative indices and those past the end alike. With 16 slots, newest
            // 1 and whole 0 give -2, so start is 14 and the load takes 14 to 17, where 16 and 17
            // mirror slots 0 and 1.
            const Indices start = (newest - whole - 3) & mask;
            // Each frame's four points (oldest first) as a row; the columns are the points.
            __m128 y3 = _mm_loadu_ps(data + start[0]);
            __m128 y2 = _mm_loadu_ps(data + start[1]);
            __m128 y1 = _mm_loadu_ps(data + start[2]);
            __m128 y0 = _mm_loadu_ps(data + start[3]);
            // The oldest points end up in y3 and the newest in y0, hence the reversed names of the
            // loads.
            _MM_TRANSPOSE4_PS(y3, y2, y1, y0);
            const Lanes y = CatmullRomRing::interpolate(Lanes(y0), Lanes(y1), Lanes(y2), Lanes(y3), f);
            _mm_storeu_ps(out + i, __m128(y));
        }
        // Stored before the loop below, whose write() and read() work from the ring's own
        // position.
        ring.newest = at;
        // Takes the last one to three frames, or everything from the round that broke off.
        for (; i < n; ++i) {
            ring.write(in[i]);
            out[i] = ring.read(delays[i]);
        }
    }

    // read() as it was after each of the last n writes: frame i's newest point is n − 1 − i
    // writes back.
    CORVID_KERNEL static void readBack(const CatmullRomRing& ring, const float* delays, float* out, int n) noexcept
    {
        const float* const data = ring.buffer.get();
        const int32_t mask = ring.mask;
        const float longest = ring.longest;
        // May be negative just after a wrap; masking the start index below puts it right. With
        // newest 1 and n 8 it is -6, which is slot 10 of 16.
        const int32_t firstNewest = ring.newest - (n - 1);
        int i = 0;
        // There is no test for overwritten points as in run(): the ring must still hold them.
        // Frame 0 reaches furthest, n + 2 + whole writes behind the newest point, and that has to
        // stay below the ring's size.
        for (; i + 4 <= n; i += 4) {
            const Lanes delay = Lanes(_mm_loadu_ps(delays + i));
            const Lanes zero = {0.f, 0.f, 0.f, 0.f};
            const Lanes positive = delay > zero ? delay : zero;
            const Lanes limit = {longest, longest, longest, longest};
            const Lanes d = positive < limit ? positive : limit;
            const Indices whole = __builtin_convertvector(d, Indices);
            const Lanes f = d - __builtin_convertvector(whole, Lanes);
            const int32_t at = firstNewest + i;
            const Indices newest = {at, at + 1, at + 2, at + 3};
            const Indices start = (newest - whole - 3) & mask;
            __m128 y3 = _mm_loadu_ps(data + start[0]);
            __m128 y2 = _mm_loadu_ps(data + start[1]);
            __m128 y1 = _mm_loadu_ps(data + start[2]);
            __m128 y0 = _mm_loadu_ps(data + start[3]);
            _MM_TRANSPOSE4_PS(y3, y2, y1, y0);
            const Lanes y = CatmullRomRing::interpolate(Lanes(y0), Lanes(y1), Lanes(y2), Lanes(y3), f);
            _mm_storeu_ps(out + i, __m128(y));
        }
        for (; i < n; ++i)
            out[i] = ring.readAt(data, firstNewest + i, delays[i]);
    }

    // Advances at first, so it names the slot just written when the call returns.
    CORVID_KERNEL static void write(float* data, int32_t size, int32_t mask, int32_t& at, float x) noexcept
    {
        at = (at + 1) & mask;
        data[at] = x;
        // A four-point load starting at the last slot runs three past it, so three mirrored slots
        // are enough to spare the reads a wrap test.
        if (at < 3)
            data[size + at] = x;
    }
};

namespace {

void ringBaseline(CatmullRomRing& ring, const float* in, const float* delays, float* out, int n) noexcept
{
    CatmullRomRingKernel::run(ring, in, delays, out, n);
}

CORVID_TARGET_FMA void ringFma(CatmullRomRing& ring, const float* in, const float* delays, float* out,
                               int n) noexcept
{
    CatmullRomRingKernel::run(ring, in, delays, out, n);
}

void readBackBaseline(const CatmullRomRing& ring, const float* delays, float* out, int n) noexcept
{
    CatmullRomRingKernel::readBack(ring, delays, out, n);
}

CORVID_TARGET_FMA void readBackFma(const CatmullRomRing& ring, const float* delays, float* out, int n) noexcept
{
    CatmullRomRingKernel::readBack(ring, delays, out, n);
}

} // namespace

void CatmullRomRing::readBack(const float* delays, float* out, int n) const noexcept
{
    // A ring of length 0 has nothing to read, so the block is filled with silence instead of
    // reaching the kernel.
    if (length == 0) {
        for (int i = 0; i < n; ++i)
            out[i] = 0.f;
        return;
    }
    dsp::pick(readBackBaseline, readBackFma)(*this, delays, out, n);
}

void CatmullRomRing::writeAndRead(const float* in, const float* delays, float* out, int n) noexcept
{
    // Here the input is dropped as well, and the newest position does not move.
    if (length == 0) {
        for (int i = 0; i < n; ++i)
            out[i] = 0.f;
        return;
    }
    dsp::pick(ringBaseline, ringFma)(*this, in, delays, out, n);
}

} // namespace corvid
