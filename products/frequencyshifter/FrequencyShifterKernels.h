#pragma once

namespace corvid::frequencyshifter {

// cos(2π·phase[i]) and sin(2π·phase[i]) for n phases in cycles (|phase| below 2^20), in double
// precision to within a few units in the last place: the phase is reduced to the nearest
// quarter cycle and the rest, an angle of at most π/4, goes through short series. No branch,
// so a block runs on vector lanes.
void cosSinOfCycles(const double* phase, double* cosine, double* sine, int n) noexcept;

} // namespace corvid::frequencyshifter
