#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

namespace bench {

// The benchmark thread's processor time (user and system) over the timed part, reported as a
// plain figure per item (not as a rate, which the library would label in seconds). Time the
// thread spent waiting for the core while other work ran does not count.
class PerItemTime
{
public:
    void start() { begin = now(); }
    void stop() { total += now() - begin; }

    // `itemsPerIteration` items were done in every iteration; `scale` converts nanoseconds.
    void report(benchmark::State& state, const char* name, double itemsPerIteration, double scale = 1.0) const
    {
        state.counters[name] = benchmark::Counter(total * scale / itemsPerIteration, benchmark::Counter::kAvgIterations);
    }

private:
    static double now()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
    }

    double begin = 0.0;
    double total = 0.0; // nanoseconds
};

} // namespace bench
