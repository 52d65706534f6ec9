#include "products/modular/GateDetector.h"

#include "products/modular/StereoMagnitudes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvid::modular {

namespace {

constexpr int kChunk = 64;

// 0.999^j for j = 0..64: the level's decay over j samples.
struct DecayPowers
{
    DecayPowers() noexcept
    {
        double p = 1.0;
        for (int j = 0; j <= kChunk; ++j, p *= 0.999)
            of[j] = static_cast<float>(p);
    }
    float of[kChunk + 1];
};

const DecayPowers decayPowers;

} // namespace

// Per sample the detector takes c = max(|L|, |R|), opens on c > threshold (an edge when it
// was closed), counts samples at or below it and closes after more than `hold` of them, and
// lets level = max(c, level) × 0.999 (0 below 0.0001). A chunk is done as a whole: the
// samples above the threshold as bits, the gaps between them for the gate, and the level as
// the largest of each sample's c decayed to the chunk's end — the same recurrence without
// one sample waiting on the last (the level rounds differently, by a few units of the last place).
bool GateDetector::process(const float* left, const float* right, int frames, int hold, float threshold) noexcept
{
    bool rose = false;
    for (int done = 0; done < frames; done += kChunk) {
        const int n = std::min(kChunk, frames - done);
        float c[kChunk];
        stereoMagnitudes(left + done, right + done, n, c);
        uint64_t above = 0;
        int i = 0;
#if defined(__SSE2__)
        const __m128 gateLevel = _mm_set1_ps(threshold);
        for (; i + 4 <= n; i += 4)
            above |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(c + i), gateLevel))) << i;
#endif
        for (; i < n; ++i)
            above |= static_cast<uint64_t>(c[i] > threshold) << i;

        // Runs of samples below the threshold close the gate when longer than `hold`; the
        // first sample of each run above it opens the gate, an edge when it was closed.
        int64_t below = samplesBelow;
        int at = 0;
        while (at < n) {
            const uint64_t rest = above >> at;
            if (rest == 0) {
                below += n - at;
                break;
            }
            const int quiet = __builtin_ctzll(rest);
            below += quiet;
            if (below > hold)
                open = false;
            at += quiet;
            rose = rose || !open;
            open = hold >= 0;
            const uint64_t ones = ~(above >> at);
            at += ones == 0 ? 64 - at : __builtin_ctzll(ones);
            below = 0;
        }
        if (below > hold)
            open = false;
        samplesBelow = static_cast<int32_t>(std::min<int64_t>(below, INT32_MAX)); // hours of silence must not overflow

        const float* w = decayPowers.of + 1; // sample i decays over n − i steps
        float lanes[8] = {};
        i = 0;
        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j)
                lanes[j] = std::max(lanes[j], c[i + j] * w[n - 1 - (i + j)]);
        for (; i < n; ++i)
            lanes[0] = std::max(lanes[0], c[i] * w[n - 1 - i]);
        float m = level * decayPowers.of[n];
        for (float lane : lanes)
            m = std::max(m, lane);
        level = m < 0.0001f ? 0.0f : m;
    }
    return rose;
}

} // namespace corvid::modular
