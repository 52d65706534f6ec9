#include "products/modular/PlotTimer.h"

#include <cfloat>
#include <cmath>

namespace corvid::modular {

int64_t stepPlotTimerLong(float& timer, float interval) noexcept
{
    int64_t ticks = 0;
    if (!(interval > 0.0f) || !std::isfinite(interval) || !std::isfinite(timer)) {
        while (timer > interval) {
            timer -= interval;
            ++ticks;
        }
        return ticks;
    }
    // A block shorter than the interval, the usual one, leaves at most one step: taken as is.
    if (timer > interval) {
        const float next = timer - interval;
        if (!(next > interval)) {
            timer = next;
            return 1;
        }
    }
    constexpr double unitsPerBinade = 8388608.0; // 2^23: a float's units in the last place per power of two
    while (timer > interval) {
        int exponent = 0;
        std::frexp(timer, &exponent);
        const int binade = exponent - 1; // timer in [2^binade, 2^(binade + 1))
        if (timer >= FLT_MIN && static_cast<double>(interval) < std::ldexp(1.0, binade)) {
            // In units of the last place: the timer an integer in [2^23, 2^24), the interval
            // a step of `units` after rounding.
            const double exact = std::ldexp(static_cast<double>(interval), 23 - binade);
            const double units = std::nearbyint(exact);
            if (units >= 1.0 && exact - std::floor(exact) != 0.5) {
                const double at = std::ldexp(static_cast<double>(timer), 23 - binade);
                // Step i stays in this power of two while at − i·units − exact ≥ 2^23.
                const double room = at - unitsPerBinade - exact;
                if (room >= 0.0) {
                    double steps = std::floor(room / units);
                    while (steps * units > room)
                        steps -= 1.0;
                    while ((steps + 1.0) * units <= room)
                        steps += 1.0;
                    steps += 1.0;
                    timer = static_cast<float>(std::ldexp(at - steps * units, binade - 23));
                    ticks += static_cast<int64_t>(steps);
                    continue;
                }
            }
        }
        timer -= interval;
        ++ticks;
    }
    return ticks;
}

} // namespace corvid::modular
