#pragma once

#include <cmath>
#include <cstdint>

namespace corvid::modular {

// The sources' plot timers: `while (timer > interval) { timer -= interval; ++ticks; }`, to the
// same bits and tick count, without one step per tick. A block far longer than the interval
// (a source given no sample rate runs at the placeholder rate of 1 Hz: 64 s per sub-block)
// would otherwise cost thousands of steps. Within one power of two every step rounds to the
// same multiple of the timer's unit in the last place, so a run of steps that stays there is
// taken at once; the step that leaves it, and a run where the interval falls exactly halfway
// between two units (rounding would depend on the timer), go one at a time as before. Out of
// line: the sources' usual block then keeps its registers.
int64_t stepPlotTimerLong(float& timer, float interval) noexcept;

// Every source steps its timer every sub-block: the usual step, at most one tick, stays inline.
[[gnu::always_inline]] inline int64_t stepPlotTimer(float& timer, float interval) noexcept
{
    if (interval > 0.0f && std::isfinite(interval) && std::isfinite(timer)) {
        if (!(timer > interval))
            return 0;
        const float next = timer - interval;
        if (!(next > interval)) {
            timer = next;
            return 1;
        }
    }
    return stepPlotTimerLong(timer, interval);
}

} // namespace corvid::modular
