#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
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

// Times `block` (one block of `frames` stereo frames) once an iteration and reports the items
// and the processor time per stereo frame.
template <typename Block>
void timeStereoFrames(benchmark::State& state, int64_t frames, Block&& block)
{
    PerItemTime time;
    time.start();
    for (auto _ : state)
        block();
    time.stop();
    state.SetItemsProcessed(state.iterations() * frames);
    time.report(state, "ns_per_stereo_frame", static_cast<double>(frames));
}

} // namespace bench
