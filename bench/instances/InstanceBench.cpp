// What a DAW session pays for gain instances (and parametric EQ and multiband host ones, empty lanes): the built engine is opened as a host opens it
// (dlopen, then the product's VST3 factory) and driven through the plug-in interface only.
//   create:   createInstance + initialize + setupProcessing (48 kHz, 512) + setActive
//   teardown: setActive(false) + terminate + release
//   state:    IComponent::setState and getState of a state the instance saved
// Counters per instance: heap requests, heap bytes still in use, resident memory.
#include "HeapCounter.h"
#include "bench/PerItemTime.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/formats/Vst3TestHost.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The engine, opened once for the whole run (hosts keep plug-in libraries loaded).
struct Engine
{
    Engine()
    {
        // Never the user's real support folder.
        if (!std::getenv("CORVID_SUPPORT_DIR")) {
            char scratch[] = "/tmp/corvid-instancebench-XXXXXX";
            if (::mkdtemp(scratch))
                ::setenv("CORVID_SUPPORT_DIR", scratch, 1);
        }
        // CORVID_BENCH_ENGINE_BUNDLE names another built bundle, so that two builds can be
        // compared by one bench binary, run alternately.
        const char* bundle = std::getenv("CORVID_BENCH_ENGINE_BUNDLE");
        const std::string path = std::string(bundle && *bundle ? bundle : CORVID_ENGINE_BUNDLE)
                                 + "/Contents/x86_64-linux/CorvidCore.so";
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw std::runtime_error(::dlerror());
    }

    void* library = nullptr;
};

Engine& engine()
{
    static Engine e;
    return e;
}

// A product's VST3 factory and class: the gain ("wtgn") unless named.
struct Product
{
    explicit Product(const std::string& code)
    {
        auto entry = reinterpret_cast<IPluginFactory* (*)()>(
            ::dlsym(engine().library, ("GetPluginFactory_" + code).c_str()));
        factory = entry ? entry() : nullptr;
        if (!factory || factory->getClassInfo(0, &classInfo) != kResultOk)
            throw std::runtime_error("no factory for " + code);
    }

    IPluginFactory* factory = nullptr;
    PClassInfo classInfo;
};

Product& product(const char* code)
{
    static Product gain("wtgn");
    static Product parametricEq("wpeq");
    static Product multiband("wgnd");
    static Product smallHost("wqnt");
    const std::string name(code);
    return name == "wpeq" ? parametricEq : name == "wgnd" ? multiband : name == "wqnt" ? smallHost : gain;
}

struct Instance
{
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
};

Instance create(const char* code = "wtgn")
{
    Product& e = product(code);
    Instance i;
    if (e.factory->createInstance(e.classInfo.cid, IComponent::iid, reinterpret_cast<void**>(&i.component)) != kResultOk
        || i.component->initialize(nullptr) != kResultOk
        || i.component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&i.processor)) != kResultOk)
        throw std::runtime_error("instance creation failed");
    ProcessSetup setup{kRealtime, kSample32, blockSize, sampleRate};
    i.processor->setupProcessing(setup);
    i.component->setActive(true);
    return i;
}

void destroy(Instance& i)
{
    i.component->setActive(false);
    i.processor->release();
    i.component->terminate();
    i.component->release();
    i = Instance{};
}

void setPerInstance(benchmark::State& state, const char* name, double total, int count)
{
    state.counters[name] = benchmark::Counter(total / static_cast<double>(count), benchmark::Counter::kAvgIterations);
}

// Creation of N instances in one process; timed per round of N, counters per instance.
// With fresh=1 the heap gives its free memory back to the system between rounds, so every
// round starts as a host's first instances do (this machine's page faults are costly).
void createInstances(benchmark::State& state, const char* code)
{
    const int count = static_cast<int>(state.range(0));
    const bool fresh = state.range(1) != 0;
    engine();
    destroy(*new Instance(create(code))); // first-use costs of the engine are not an instance's
    std::vector<Instance> instances(static_cast<size_t>(count));
    double requests = 0, heap = 0, resident = 0;
    bench::PerItemTime time;
    for (auto _ : state) {
        const std::size_t requests0 = bench::heapRequests();
        const std::size_t heap0 = heapInUse();
        const std::size_t resident0 = residentBytes();
        time.start();
        for (Instance& i : instances)
            i = create(code);
        time.stop();
        state.PauseTiming();
        requests += static_cast<double>(bench::heapRequests() - requests0);
        heap += static_cast<double>(heapInUse()) - static_cast<double>(heap0);
        resident += static_cast<double>(residentBytes()) - static_cast<double>(resident0);
        for (Instance& i : instances)
            destroy(i);
        if (fresh)
            ::malloc_trim(0);
        state.ResumeTiming();
    }
    time.report(state, "ms_per_instance", count, 1e-6);
    setPerInstance(state, "allocs_per_instance", requests, count);
    setPerInstance(state, "heap_kB_per_instance", heap / 1024.0, count);
    setPerInstance(state, "rss_kB_per_instance", resident / 1024.0, count);
}

void BM_CreateGainInstances(benchmark::State& state) { createInstances(state, "wtgn"); }
void BM_CreateParametricEqInstances(benchmark::State& state) { createInstances(state, "wpeq"); }
// The multiband host with its seven lanes empty.
void BM_CreateMultibandInstances(benchmark::State& state) { createInstances(state, "wgnd"); }
// The small modular host with its four lanes empty.
void BM_CreateSmallHostInstances(benchmark::State& state) { createInstances(state, "wqnt"); }

BENCHMARK(BM_CreateGainInstances)
    ->ArgNames({"instances", "fresh"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateParametricEqInstances)
    ->ArgNames({"instances", "fresh"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateMultibandInstances)
    ->ArgNames({"instances", "fresh"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateSmallHostInstances)
    ->ArgNames({"instances", "fresh"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);

// Teardown of N instances; timed per round of N.
void BM_TeardownGainInstances(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    engine();
    std::vector<Instance> instances(static_cast<size_t>(count));
    bench::PerItemTime time;
    for (auto _ : state) {
        state.PauseTiming();
        for (Instance& i : instances)
            i = create();
        state.ResumeTiming();
        time.start();
        for (Instance& i : instances)
            destroy(i);
        time.stop();
    }
    time.report(state, "ms_per_round", 1, 1e-6);
}
BENCHMARK(BM_TeardownGainInstances)->Arg(100)->Unit(benchmark::kMillisecond);

// Ten rounds of creating and destroying 100 instances: what the process holds after the
// last round beyond what it held after the first should be nothing.
void createDestroyRounds(benchmark::State& state, const char* code)
{
    constexpr int rounds = 10;
    constexpr int count = 100;
    engine();
    std::vector<Instance> instances(count);
    double residentGrowth = 0, heapGrowth = 0, residentAfterFirst = 0, residentPeak = 0;
    for (auto _ : state) {
        std::size_t resident1 = 0, heap1 = 0;
        for (int round = 0; round < rounds; ++round) {
            for (Instance& i : instances)
                i = create(code);
            residentPeak = std::max(residentPeak, static_cast<double>(residentBytes()));
            for (Instance& i : instances)
                destroy(i);
            if (round == 0) {
                resident1 = residentBytes();
                heap1 = heapInUse();
            }
        }
        residentAfterFirst = static_cast<double>(resident1);
        residentGrowth = static_cast<double>(residentBytes()) - static_cast<double>(resident1);
        heapGrowth = static_cast<double>(heapInUse()) - static_cast<double>(heap1);
    }
    state.counters["rss_MB_after_round_1"] = residentAfterFirst / 1048576.0;
    state.counters["rss_MB_peak"] = residentPeak / 1048576.0;
    state.counters["rss_kB_growth_rounds_2_to_10"] = residentGrowth / 1024.0;
    state.counters["heap_kB_growth_rounds_2_to_10"] = heapGrowth / 1024.0;
}

void BM_CreateDestroyRounds(benchmark::State& state) { createDestroyRounds(state, "wtgn"); }
void BM_ParametricEqCreateDestroyRounds(benchmark::State& state) { createDestroyRounds(state, "wpeq"); }

BENCHMARK(BM_CreateDestroyRounds)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParametricEqCreateDestroyRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

// One gain instance processing 512-frame stereo blocks through IAudioProcessor::process.
void BM_Vst3GainProcess512(benchmark::State& state)
{
    Instance i = create();
    i.processor->setProcessing(true);
    // Separate outputs, so the input never decays towards denormals or silence.
    std::vector<float> inL(blockSize, 0.25f), inR(blockSize, -0.25f), outL(blockSize), outR(blockSize);
    float* in[] = {inL.data(), inR.data()};
    float* out[] = {outL.data(), outR.data()};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = in;
    outBus.channelBuffers32 = out;
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = blockSize;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        i.processor->process(data);
        benchmark::DoNotOptimize(outL.data());
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * blockSize);
    time.report(state, "ns_per_stereo_frame", blockSize);
    i.processor->setProcessing(false);
    destroy(i);
}
BENCHMARK(BM_Vst3GainProcess512);

std::string saveState(Instance& i)
{
    corvid::test::MemoryStream out;
    if (i.component->getState(&out) != kResultOk)
        throw std::runtime_error("state save failed");
    return out.data;
}

// The states a state load benchmark hands the instance, in turn.
std::vector<std::string> statesToLoad(Instance& i, int kind)
{
    const std::string fresh = saveState(i);
    IEditController* controller = nullptr;
    if (i.component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)) != kResultOk)
        throw std::runtime_error("no edit controller");
    for (int32 n = 0; n < controller->getParameterCount(); ++n) {
        ParameterInfo p;
        if (controller->getParameterInfo(n, p) == kResultOk && !(p.flags & ParameterInfo::kIsReadOnly))
            controller->setParamNormalized(p.id, p.defaultNormalizedValue < 0.5 ? 0.8 : 0.2);
    }
    const std::string edited = saveState(i);
    controller->release();
    switch (kind) {
    case 0: // accepted: every load changes the values
        return {fresh, edited};
    case 1: { // refused after the read began: the controller's blob cut halfway, in a whole envelope
        std::string cut = fresh.substr(0, 8 + (fresh.size() - 8) / 2);
        const auto length = static_cast<uint32_t>(cut.size() - 8);
        for (int b = 0; b < 4; ++b)
            cut[static_cast<size_t>(4 + b)] = static_cast<char>((length >> (8 * b)) & 0xFF);
        return {cut};
    }
    default: {
        // Kept whole for the host: the state version (after the envelope's 8 bytes and the
        // format) one above the instance's.
        std::string newer = fresh;
        newer[12] = static_cast<char>(newer[12] + 1);
        return {newer};
    }
    }
}

// Heap requests of one gain instance's state load through IComponent::setState (the VST3
// envelope included): kind 0 accepted, 1 refused, 2 a newer version's state kept. And of a
// save through getState.
void BM_Vst3GainStateLoad(benchmark::State& state)
{
    Instance i = create();
    const std::vector<std::string> states = statesToLoad(i, static_cast<int>(state.range(0)));
    const bool accepted = state.range(0) != 1;
    std::vector<corvid::test::MemoryStream> streams(states.size());
    size_t next = 0;
    double requests = 0;
    for (auto _ : state) {
        corvid::test::MemoryStream& in = streams[next];
        state.PauseTiming();
        in.data = states[next];
        in.position = 0;
        state.ResumeTiming();
        const std::size_t requests0 = bench::heapRequests();
        if ((i.component->setState(&in) == kResultOk) != accepted)
            throw std::runtime_error("unexpected load result");
        requests += static_cast<double>(bench::heapRequests() - requests0);
        next = (next + 1) % states.size();
    }
    state.counters["allocs_per_load"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
    destroy(i);
}
BENCHMARK(BM_Vst3GainStateLoad)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

void BM_Vst3GainStateSave(benchmark::State& state)
{
    Instance i = create();
    corvid::test::MemoryStream out;
    double requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        out.data.clear();
        out.position = 0;
        state.ResumeTiming();
        const std::size_t requests0 = bench::heapRequests();
        if (i.component->getState(&out) != kResultOk)
            throw std::runtime_error("state save failed");
        requests += static_cast<double>(bench::heapRequests() - requests0);
    }
    state.counters["allocs_per_save"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
    destroy(i);
}
BENCHMARK(BM_Vst3GainStateSave);

} // namespace
