// What a host pays before it can use the engine, each sample taken in a process of its own
// (a host scanning products, or opening a session, starts with nothing loaded):
//   EngineDlopen:   dlopen of CorvidCore.so, as the loader opens it (RTLD_NOW | RTLD_LOCAL)
//   FirstInstance:  the gain product's VST3 loader opened, its factory asked for, one component
//                   created and initialised (the loader opens the engine on the way)
// Every sample is a new process: this binary started again with a child mode argument, which
// times the step with the monotonic clock and writes the nanoseconds to a pipe.
//
//   corvid_load_bench [--engine=<CorvidCore.bundle>] [--loader=<gain loader .so>]
//                     [--compare=<other CorvidCore.bundle>] [--compare-loader=<its gain loader>]
//                     [benchmark flags]
//
// With --compare, each round measures both builds, the order alternating, and the ratio
// (this build over the other) is reported per round: median and quartiles. Each engine is
// found by its loader through a scratch support folder that links to the bundle; the other
// build's loader is this build's unless --compare-loader names one. Pin the run to one core
// (taskset -c N): the children inherit it.
// `LD_DEBUG=statistics corvid_load_bench --child-dlopen <CorvidCore.so>` shows the dynamic
// loader's relocation counts and time for one load.
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "tests/formats/Vst3TestHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr const char* kDlopenMode = "--child-dlopen";
constexpr const char* kInstanceMode = "--child-instance";
constexpr int kRounds = 41;

// ---- child side ---------------------------------------------------------------------------

int64_t monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int childDlopen(const char* engine)
{
    const int64_t begin = monotonicNs();
    void* library = ::dlopen(engine, RTLD_NOW | RTLD_LOCAL);
    const int64_t end = monotonicNs();
    if (!library) {
        std::fprintf(stderr, "dlopen failed: %s\n", ::dlerror());
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(end - begin));
    return 0;
}

// As a VST3 host opens a module: ModuleEntry, then the factory, then the first audio effect class.
int childInstance(const char* loader)
{
    corvid::test::HostApplication host;
    const int64_t begin = monotonicNs();
    void* library = ::dlopen(loader, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "dlopen failed: %s\n", ::dlerror());
        return 1;
    }
    auto moduleEntry = reinterpret_cast<bool (*)(void*)>(::dlsym(library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(library, "GetPluginFactory"));
    if (!moduleEntry || !getFactory || !moduleEntry(library)) {
        std::fprintf(stderr, "no VST3 entry points in %s\n", loader);
        return 1;
    }
    IPluginFactory* factory = getFactory();
    if (!factory) {
        std::fprintf(stderr, "no factory (engine not found?)\n");
        return 1;
    }
    IComponent* component = nullptr;
    for (int32 n = 0; n < factory->countClasses() && !component; ++n) {
        PClassInfo info;
        if (factory->getClassInfo(n, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0
            && factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk)
            component = nullptr;
    }
    if (!component || component->initialize(&host) != kResultOk) {
        std::fprintf(stderr, "no usable instance\n");
        return 1;
    }
    const int64_t end = monotonicNs();
    component->terminate();
    component->release();
    factory->release();
    std::printf("%lld\n", static_cast<long long>(end - begin));
    return 0;
}

// ---- parent side --------------------------------------------------------------------------

struct Setup
{
    std::string self;
    struct Engine
    {
        std::string bundle;
        std::string loader;
        std::string support; // scratch support folder holding a link to the bundle
    };
    std::vector<Engine> engines; // [0] this build, [1] the one compared with
};

Setup& setup()
{
    static Setup s;
    return s;
}

std::string engineLibrary(const Setup::Engine& e)
{
    return e.bundle + "/Contents/x86_64-linux/CorvidCore.so";
}

// Runs this binary with `args` and `support` as the support folder; the nanoseconds it printed.
double spawnSample(const std::vector<std::string>& args, const std::string& support)
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "CORVID_SUPPORT_DIR=", 19) != 0)
            env.emplace_back(*e);
    env.push_back("CORVID_SUPPORT_DIR=" + support);
    std::vector<char*> envp, argv;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{setup().self};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, setup().self.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0
        || text.empty())
        throw std::runtime_error("measuring process failed: " + args.front() + " " + args.back());
    return std::strtod(text.c_str(), nullptr);
}

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto below = static_cast<size_t>(at);
    const size_t above = std::min(below + 1, v.size() - 1);
    return v[below] + (v[above] - v[below]) * (at - static_cast<double>(below));
}

// One round per iteration: every engine once, the order alternating between rounds.
void runRounds(benchmark::State& state, bool instance)
{
    Setup& s = setup();
    const size_t count = s.engines.size();
    auto sample = [&](size_t e) {
        return instance ? spawnSample({kInstanceMode, s.engines[e].loader}, s.engines[e].support)
                        : spawnSample({kDlopenMode, engineLibrary(s.engines[e])}, s.engines[e].support);
    };
    try {
        for (size_t e = 0; e < count; ++e)
            sample(e); // first run fills the support folder and the page cache
        std::vector<std::vector<double>> ms(count);
        std::vector<double> ratio;
        size_t round = 0;
        for (auto _ : state) {
            std::vector<double> got(count);
            for (size_t k = 0; k < count; ++k) {
                const size_t e = (round % 2 == 0) ? k : count - 1 - k;
                got[e] = sample(e) * 1e-6;
                ms[e].push_back(got[e]);
            }
            if (count == 2)
                ratio.push_back(got[0] / got[1]);
            ++round;
        }
        state.counters["ms_median"] = quantile(ms[0], 0.5);
        state.counters["ms_q1"] = quantile(ms[0], 0.25);
        state.counters["ms_q3"] = quantile(ms[0], 0.75);
        if (count == 2) {
            state.counters["other_ms_median"] = quantile(ms[1], 0.5);
            state.counters["other_ms_q1"] = quantile(ms[1], 0.25);
            state.counters["other_ms_q3"] = quantile(ms[1], 0.75);
            state.counters["ratio_median"] = quantile(ratio, 0.5);
            state.counters["ratio_q1"] = quantile(ratio, 0.25);
            state.counters["ratio_q3"] = quantile(ratio, 0.75);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_FreshProcessEngineDlopen(benchmark::State& state)
{
    runRounds(state, false);
}
BENCHMARK(BM_FreshProcessEngineDlopen)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

void BM_FreshProcessFirstInstance(benchmark::State& state)
{
    runRounds(state, true);
}
BENCHMARK(BM_FreshProcessFirstInstance)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

std::string absolute(const std::string& path)
{
    return std::filesystem::absolute(path).lexically_normal().string();
}

Setup::Engine makeEngine(const std::string& bundle, const std::string& loader)
{
    char scratch[] = "/tmp/corvid-loadbench-XXXXXX";
    if (!::mkdtemp(scratch))
        throw std::runtime_error("no scratch folder");
    std::filesystem::create_directory_symlink(absolute(bundle), std::string(scratch) + "/CorvidCore.bundle");
    return {absolute(bundle), absolute(loader), scratch};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], kDlopenMode) == 0)
        return childDlopen(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], kInstanceMode) == 0)
        return childInstance(argv[2]);

    benchmark::Initialize(&argc, argv);
    std::string engine = CORVID_ENGINE_BUNDLE, loader = CORVID_GAIN_LOADER, compare, compareLoader = loader;
    Setup& s = setup();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--engine=", 0) == 0)
            engine = arg.substr(9);
        else if (arg.rfind("--compare=", 0) == 0)
            compare = arg.substr(10);
        else if (arg.rfind("--loader=", 0) == 0)
            loader = arg.substr(9);
        else if (arg.rfind("--compare-loader=", 0) == 0)
            compareLoader = arg.substr(17);
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    s.self = std::filesystem::read_symlink("/proc/self/exe").string();
    try {
        s.engines.push_back(makeEngine(engine, loader));
        if (!compare.empty())
            s.engines.push_back(makeEngine(compare, compareLoader));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    for (size_t e = 0; e < s.engines.size(); ++e)
        std::printf("%s %s\n  loaded by %s\n", e == 0 ? "engine:" : "other: ", s.engines[e].bundle.c_str(),
                    s.engines[e].loader.c_str());
    if (s.engines.size() == 2)
        std::printf("ratio = engine / other, per round\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Setup::Engine& e : s.engines) {
        std::error_code ignored;
        std::filesystem::remove_all(e.support, ignored);
    }
    return 0;
}
