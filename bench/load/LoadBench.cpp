// What a host pays before it can use the engine, each sample taken in a process of its own
// (a host scanning products, or opening a session, starts with nothing loaded):
//   EngineDlopen:   dlopen of CorvidCore.so, as the loader opens it (RTLD_NOW | RTLD_LOCAL)
//   FirstInstance:  the gain product's VST3 loader opened, its factory asked for, one component
//                   created and initialised (the loader opens the engine on the way)
// Every sample is a new process: this binary started again with a child mode argument, which
// times the step with the monotonic clock and writes the nanoseconds to a pipe.
// Beside ours, in the same rounds, the open-source peers a host would load instead, each
// skipped with a message when it is not installed:
//   lsp:  LSP Limiter Stereo (lsp-plugins-vst); EngineDlopen opens the shared core library
//         that its per-plug-in VST2 files load, FirstInstance its VST2 file through to resume
//   zam:  ZamComp (zam-plugins); its VST2 file alone, for both steps
// A VST2 peer's first instance: dlopen, the entry point, effOpen, sample rate, block size and
// resume. Its counters are <peer>_ms_* and <peer>_ratio_* (ours over the peer's, per round).
//
//   corvid_load_bench [--engine=<CorvidCore.bundle>] [--loader=<gain loader .so>]
//                     [--compare=<other CorvidCore.bundle>] [--compare-loader=<its gain loader>]
//                     [benchmark flags]
//
// With --compare, each round measures both builds (and the peers), the order alternating,
// and the ratio (this build over the other) is reported per round: median and quartiles.
// Each engine is found by its loader through a scratch support folder that links to the
// bundle; the other build's loader is this build's unless --compare-loader names one. Pin the run to one core
// (taskset -c N): the children inherit it.
// `LD_DEBUG=statistics corvid_load_bench --child-dlopen <CorvidCore.so>` shows the dynamic
// loader's relocation counts and time for one load.
#include "bench/Vst2Peer.h"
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
constexpr const char* kVst2InstanceMode = "--child-vst2-instance";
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

// As a VST2 host opens a plug-in: dlopen, the entry point, then effOpen, sample rate, block
// size and resume.
int childVst2Instance(const char* plugin)
{
    bench::Vst2Peer peer;
    const int64_t begin = monotonicNs();
    if (!peer.load(plugin, RTLD_LAZY | RTLD_LOCAL)) {
        std::fprintf(stderr, "%s\n", peer.error.c_str());
        return 1;
    }
    peer.open(48000.0f, 512);
    peer.resume();
    const int64_t end = monotonicNs();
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
    struct Peer
    {
        std::string name;    // counter prefix
        std::string library; // what EngineDlopen opens
        std::string plugin;  // the VST2 file FirstInstance opens
    };
    std::vector<Peer> peers;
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

// One round per iteration: every engine and peer once, the order alternating between rounds.
void runRounds(benchmark::State& state, bool instance)
{
    Setup& s = setup();
    const size_t engines = s.engines.size();
    const size_t count = engines + s.peers.size();
    auto sample = [&](size_t e) {
        if (e >= engines) {
            const Setup::Peer& peer = s.peers[e - engines];
            return instance ? spawnSample({kVst2InstanceMode, peer.plugin}, s.engines[0].support)
                            : spawnSample({kDlopenMode, peer.library}, s.engines[0].support);
        }
        return instance ? spawnSample({kInstanceMode, s.engines[e].loader}, s.engines[e].support)
                        : spawnSample({kDlopenMode, engineLibrary(s.engines[e])}, s.engines[e].support);
    };
    try {
        for (size_t e = 0; e < count; ++e)
            sample(e); // first run fills the support folder and the page cache
        std::vector<std::vector<double>> ms(count);
        std::vector<std::vector<double>> ratio(count); // [k]: ours over k's, per round
        size_t round = 0;
        for (auto _ : state) {
            std::vector<double> got(count);
            for (size_t k = 0; k < count; ++k) {
                const size_t e = (round % 2 == 0) ? k : count - 1 - k;
                got[e] = sample(e) * 1e-6;
                ms[e].push_back(got[e]);
            }
            for (size_t e = 1; e < count; ++e)
                ratio[e].push_back(got[0] / got[e]);
            ++round;
        }
        state.counters["ms_median"] = quantile(ms[0], 0.5);
        state.counters["ms_q1"] = quantile(ms[0], 0.25);
        state.counters["ms_q3"] = quantile(ms[0], 0.75);
        for (size_t e = 1; e < count; ++e) {
            // The other build keeps its unprefixed ratio; peers carry their names.
            const std::string times = e < engines ? "other_ms" : s.peers[e - engines].name + "_ms";
            const std::string ratios = e < engines ? "ratio" : s.peers[e - engines].name + "_ratio";
            state.counters[times + "_median"] = quantile(ms[e], 0.5);
            state.counters[times + "_q1"] = quantile(ms[e], 0.25);
            state.counters[times + "_q3"] = quantile(ms[e], 0.75);
            state.counters[ratios + "_median"] = quantile(ratio[e], 0.5);
            state.counters[ratios + "_q1"] = quantile(ratio[e], 0.25);
            state.counters[ratios + "_q3"] = quantile(ratio[e], 0.75);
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

// LSP's per-plug-in VST2 files load one shared core library (lsp-plugins-vst2-<version>.so)
// from their own folder: one per installed version, the last by name.
std::string lspCoreLibrary(const std::string& plugin)
{
    std::string newest;
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(plugin).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("lsp-plugins-vst2-", 0) == 0 && name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0
            && name > std::filesystem::path(newest).filename().string())
            newest = entry.path().string();
    }
    return newest;
}

// The peers found in the VST2 folders; those missing are named and left out.
std::vector<Setup::Peer> findPeers()
{
    std::vector<Setup::Peer> peers;
    const std::string lsp = bench::findVst2File("lsp-plugins/limiter-stereo.so");
    const std::string lspCore = lsp.empty() ? std::string() : lspCoreLibrary(lsp);
    if (lspCore.empty())
        std::printf("peer lsp skipped: LSP Limiter Stereo and its core library not found (Debian package "
                    "lsp-plugins-vst)\n");
    else
        peers.push_back({"lsp", lspCore, lsp});
    const std::string zam = bench::findVst2File("ZamComp-vst.so");
    if (zam.empty())
        std::printf("peer zam skipped: ZamComp-vst.so not found (Debian package zam-plugins)\n");
    else
        peers.push_back({"zam", zam, zam});
    return peers;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], kDlopenMode) == 0)
        return childDlopen(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], kInstanceMode) == 0)
        return childInstance(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], kVst2InstanceMode) == 0)
        return childVst2Instance(argv[2]);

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
    s.peers = findPeers();
    for (const Setup::Peer& p : s.peers)
        std::printf("peer %s: %s\n  first instance from %s\n", p.name.c_str(), p.library.c_str(), p.plugin.c_str());
    if (s.engines.size() == 2)
        std::printf("ratio = engine / other, per round\n");
    if (!s.peers.empty())
        std::printf("<peer>_ratio = engine / peer, per round\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Setup::Engine& e : s.engines) {
        std::error_code ignored;
        std::filesystem::remove_all(e.support, ignored);
    }
    return 0;
}
