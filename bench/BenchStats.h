// Timing and spread helpers shared by the benchmarks that time rounds themselves.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <random>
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

// Ours and a peer timed once each per benchmark round, in the order a seeded coin picks, so
// the drift of a busy machine falls on both. Each callable times one turn and returns ns per
// stereo frame. Reports both medians and the peer's time over ours per round (how many times
// the peer's throughput ours has) with its spread.
template <class TimeOurs, class TimePeer>
void reportPeerRounds(benchmark::State& state, TimeOurs&& timeOurs, TimePeer&& timePeer)
{
    std::mt19937 coin(12345);
    std::vector<double> oursTimes, peerTimes, speedups;
    for (auto _ : state) {
        double o, p;
        if (coin() & 1) {
            o = timeOurs();
            p = timePeer();
        } else {
            p = timePeer();
            o = timeOurs();
        }
        oursTimes.push_back(o);
        peerTimes.push_back(p);
        speedups.push_back(p / o);
    }
    state.counters["ours_ns_per_stereo_frame"] = percentile(oursTimes, 0.5);
    state.counters["peer_ns_per_stereo_frame"] = percentile(peerTimes, 0.5);
    reportSpread(state, "speedup", speedups);
}

// The usual peer comparison: `oursBlock` and `peerBlock` each process one block of
// `framesPerBlock` stereo frames; both are warmed up, then timed in rounds as
// reportPeerRounds does, a turn being `blocksPerTurn` blocks.
template <class OursBlock, class PeerBlock>
void runPeerRounds(benchmark::State& state, OursBlock&& oursBlock, PeerBlock&& peerBlock, int blocksPerTurn,
                   int framesPerBlock)
{
    const auto timed = [&](auto& block) {
        const double begin = threadNanoseconds();
        for (int i = 0; i < blocksPerTurn; ++i)
            block();
        return (threadNanoseconds() - begin) / (double(blocksPerTurn) * framesPerBlock);
    };
    for (int i = 0; i < 50; ++i) {
        oursBlock();
        peerBlock();
    }
    reportPeerRounds(state, [&] { return timed(oursBlock); }, [&] { return timed(peerBlock); });
}

} // namespace bench
