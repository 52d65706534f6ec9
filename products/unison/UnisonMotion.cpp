#include "products/unison/UnisonMotion.h"

#include "engine/platform/Random.h"

#include <algorithm>
#include <cmath>

namespace corvid::unison {

namespace {

constexpr int32_t unisonTablePoints = MotionTableBank::points;

// Three passes of a two-point average over a fresh row of uniform draws (wrapping), then
// stretched so that the table spans exactly 0 to 1.
void unisonSmoothedRandom(float* out, Random& random)
{
    static_assert(unisonTablePoints == 1024, "the averaging wraps with a mask");
    float a[unisonTablePoints];
    float t[unisonTablePoints];
    for (float& v : a)
        v = random.nextFloatInRange(0.0f, 1.0f);
    for (int32_t k = 0; k < unisonTablePoints; ++k)
        t[k] = (a[k] + a[(k + 1) & (unisonTablePoints - 1)]) * 0.5f;
    for (int32_t k = 0; k < unisonTablePoints; ++k)
        a[k] = (t[k] + t[(k + 1) & (unisonTablePoints - 1)]) * 0.5f;
    for (int32_t k = 0; k < unisonTablePoints; ++k)
        t[k] = (a[k] + a[(k + 1) & (unisonTablePoints - 1)]) * 0.5f;
    const auto [lo, hi] = std::minmax_element(t, t + unisonTablePoints);
    // Divided rather than scaled by the reciprocal, so the highest point lands on exactly 1
    // (the reciprocal's rounding can leave it an ulp either side, and a mirrored table below 0).
    const float low = *lo;
    const float range = *hi - low;
    for (int32_t k = 0; k < unisonTablePoints; ++k)
        out[k] = (t[k] - low) / range;
}

} // namespace

void buildMotionTables(MotionTableBank& bank)
{
    Random random(123124439);
    // The draws' order is part of the tables: voice by voice, each voice's delay table before
    // its centre table, the patterns innermost.
    for (int32_t v = 0; v < MotionTableBank::voices; ++v) {
        for (int32_t s = 0; s < 2; ++s) {
            for (int32_t m = 0; m < MotionTableBank::motions; ++m) {
                float* out = bank.values[m][v][s];
                if (m == 2) {
                    // 100 periods a pass; voices (and a voice's two tables) a golden-ratio
                    // fraction of a period apart.
                    const float c = static_cast<float>(v + 16 * s) * 0.618034f;
                    for (int32_t k = 0; k < unisonTablePoints; ++k)
                        out[k] = 0.5f + 0.5f * std::sin(6.2831855f * (c + static_cast<float>(k) * 0.09765625f));
                } else if (m == 1 && (v & 1) != 0 && s == 0) {
                    // An odd voice's delay mirrors the even voice before it.
                    const float* even = bank.values[1][v - 1][0];
                    for (int32_t k = 0; k < unisonTablePoints; ++k)
                        out[k] = 1.0f - even[k];
                } else {
                    unisonSmoothedRandom(out, random);
                }
                std::copy(out, out + 4, out + unisonTablePoints);
            }
        }
    }
}

const MotionTableBank& motionTables()
{
    static const auto* const bank = [] {
        auto* b = new MotionTableBank; // lives as long as the process
        buildMotionTables(*b);
        return b;
    }();
    return *bank;
}

float readMotionTable(const MotionTableBank& bank, int32_t motion, int32_t voice, int32_t which,
                      double position) noexcept
{
    if (!std::isfinite(position))
        position = 0.0;
    const double whole = std::floor(position);
    const int32_t k = static_cast<int32_t>(static_cast<int64_t>(whole) & (unisonTablePoints - 1));
    const float t = static_cast<float>(position - whole);
    return readMotionPoints(bank.table(motion, voice, which), k, motionWeights(t));
}

} // namespace corvid::unison
