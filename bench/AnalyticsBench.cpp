// What an instance's usage record costs the host thread that creates and destroys it,
// with the local agent absent, reading, or stuck (accepts, never reads). Reported as
// percentiles and maximum of single create + destroy pairs.
#include "engine/analytics/EventBuilder.h"
#include "engine/analytics/PluginInstance.h"
#include "engine/platform/Paths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A runtime folder of the benchmark's own, set before the engine first asks for it and
// removed when the program ends.
class BenchRuntimeFolder
{
public:
    // The environment variable has to be set before the socket path is asked for, and the path's
    // parent folder has to exist before an agent can bind there.
    BenchRuntimeFolder()
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/corvid-bench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            folder = pattern;
            ::setenv("XDG_RUNTIME_DIR", pattern, 1);
        }
        socketPath = corvid::getAnalyticsSocketPath();
        ::mkdir(socketPath.substr(0, socketPath.rfind('/')).c_str(), 0700);
    }
    ~BenchRuntimeFolder()
    {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        // An empty folder means mkdtemp failed and there is nothing to remove.
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    std::string socketPath;
};

// The folder is made on the first call and removed at program exit. Both benchmarks call this
// before they touch the engine, so that the environment is set in time.
const std::string& agentSocket()
{
    static const BenchRuntimeFolder runtime;
    return runtime.socketPath;
}

// Listens on the engine's socket path from a thread of its own. With reads false it accepts
// connections and leaves their data unread, so the sender's data piles up.
class BenchAgent
{
public:
    explicit BenchAgent(bool reads) : reads(reads)
    {
        ::unlink(agentSocket().c_str());
        // Non-blocking, so accept4 returns at once when the poll timed out with nobody waiting.
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and one byte is left over, so the path stays terminated; a
        // longer one would be cut.
        std::strncpy(address.sun_path, agentSocket().c_str(), sizeof address.sun_path - 1);
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener, 16);
        // Started last, once the socket is listening, so a client can connect as soon as the
        // constructor returns.
        thread = std::thread([this] { run(); });
    }
    ~BenchAgent()
    {
        // Stop and join come before the closing: accepted has no lock and belongs to the thread
        // until it has ended.
        running = false;
        thread.join();
        for (int fd : accepted)
            ::close(fd);
        ::close(listener);
        ::unlink(agentSocket().c_str());
    }

private:
    void run()
    {
        char buffer[65536];
        while (running) {
            // Waits at most 2 ms for a client, so the loop soon notices a stop and, when reading,
            // comes back to the open connections.
            pollfd fds{listener, POLLIN, 0};
            ::poll(&fds, 1, 2);
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                int small = 4096;
                ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                // Kept open until the destructor, since closing it would end the connection
                // instead of leaving it stuck.
                accepted.push_back(fd);
            }
            // The sockets are non-blocking: read gives -1 once a connection is drained and 0 once
            // the peer has closed, and either ends the inner loop.
            if (reads)
                for (int c : accepted)
                    while (::read(c, buffer, sizeof buffer) > 0) {
                    }
        }
    }

    bool reads;
    int listener = -1;
    std::vector<int> accepted;
    std::atomic<bool> running{true};
    std::thread thread;
};

// Wall time of one call, and the calling thread's own processor time: on a busy machine
// the wall maximum also holds the times the thread was not running at all.
struct Sample
{
    double wallMicros;
    double cpuMicros;
};

double threadCpuMicros()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

template <typename F>
Sample measure(F&& call)
{
    // The processor-time readings enclose the wall-clock ones, so for a very short call cpuMicros
    // can come out slightly above wallMicros.
    const double cpuStart = threadCpuMicros();
    const auto start = Clock::now();
    call();
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return {wall, threadCpuMicros() - cpuStart};
}

// Wall and processor times are sorted separately, so max_us and cpu_max_us may come from different
// calls. With 1000 samples the median is element 500 and p99 element 990.
void report(benchmark::State& state, std::vector<Sample>& samples)
{
    if (samples.empty())
        return;
    std::vector<double> wall, cpu;
    for (const Sample& s : samples) {
        wall.push_back(s.wallMicros);
        cpu.push_back(s.cpuMicros);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["p50_us"] = wall[wall.size() / 2];
    state.counters["p99_us"] = wall[wall.size() * 99 / 100];
    state.counters["max_us"] = wall.back();
    // Counts the samples strictly above 1000 µs; one of exactly 1000 is left out.
    state.counters["over_1ms"] = static_cast<double>(wall.end() - std::upper_bound(wall.begin(), wall.end(), 1000.0));
    state.counters["cpu_max_us"] = cpu.back();
}

// The values double as the benchmark's argument, which is compared with them through
// state.range(0).
enum AgentState { absent, reading, stuck };

void BM_AnalyticsRecordCreateDestroy(benchmark::State& state)
{
    agentSocket();
    corvid::qavi::detail::resetConnectionForTesting();
    std::unique_ptr<BenchAgent> agent;
    if (state.range(0) != absent)
        agent = std::make_unique<BenchAgent>(state.range(0) == reading);
    const std::string modulePath = "/home/u/.vst3/Bench " + std::to_string(state.range(0)) + ".vst3";
    std::vector<Sample> samples;
    // Room set aside up front keeps the vector from reallocating during the first million pairs.
    samples.reserve(1000000);
    for (auto _ : state) {
        // The record lives inside the lambda, so its destructor runs before the clock is read and
        // is part of the sample.
        samples.push_back(measure([&] {
            corvid::qavi::PluginInstance record(modulePath);
            benchmark::DoNotOptimize(&record);
        }));
    }
    corvid::qavi::detail::resetConnectionForTesting();
    report(state, samples);
}
BENCHMARK(BM_AnalyticsRecordCreateDestroy)->Arg(absent)->Arg(reading)->Arg(stuck)->ArgName("agent");

// Ten thousand events into an agent that stopped reading: each returns at once.
void BM_AnalyticsStuckAgentTenThousandEvents(benchmark::State& state)
{
    agentSocket();
    corvid::qavi::detail::resetConnectionForTesting();
    BenchAgent agent(false);
    // Built once outside the timing, so the samples hold the sending alone.
    const std::string event = corvid::qavi::EventBuilder::MakeLifetimeEvent(
        corvid::qavi::PluginModuleContext("/home/u/.vst3/Stuck.vst3"), 42);
    std::vector<Sample> samples;
    samples.reserve(10000);
    for (auto _ : state) {
        // Clearing keeps the reserved room; the report covers the last pass.
        samples.clear();
        for (int i = 0; i < 10000; ++i)
            samples.push_back(measure([&] { corvid::qavi::PluginInstance::send(event); }));
    }
    report(state, samples);
    corvid::qavi::detail::resetConnectionForTesting();
}
BENCHMARK(BM_AnalyticsStuckAgentTenThousandEvents)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
