#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

// Wall time of the benchmark loop, reported as a plain figure per item (not as a rate,
// which the library would label in seconds).
class PerItemTime
{
public:
    void start() { begin = std::chrono::steady_clock::now(); }
    void stop() { total += std::chrono::steady_clock::now() - begin; }

    // `itemsPerIteration` items were done in every iteration; `scale` converts nanoseconds.
    void report(benchmark::State& state, const char* name, double itemsPerIteration, double scale = 1.0) const
    {
        const double ns = std::chrono::duration<double, std::nano>(total).count();
        state.counters[name] = benchmark::Counter(ns * scale / itemsPerIteration, benchmark::Counter::kAvgIterations);
    }

private:
    std::chrono::steady_clock::time_point begin;
    std::chrono::steady_clock::duration total{};
};

} // namespace bench
