// Timing and spread helpers shared by the benchmarks that time rounds themselves.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

// This thread's CPU time: other processes on the machine do not count.
inline double threadNanoseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Median as <name>, 10th and 90th percentiles as <name>_p10 and <name>_p90.
inline void reportSpread(benchmark::State& state, const std::string& name, const std::vector<double>& values)
{
    state.counters[name] = percentile(values, 0.5);
    state.counters[name + "_p10"] = percentile(values, 0.1);
    state.counters[name + "_p90"] = percentile(values, 0.9);
}

} // namespace bench
