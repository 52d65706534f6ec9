// Not a timing: a fingerprint of what the parametric equaliser produces through the front end,
// to compare two builds bit for bit after a speed change. Rates 32, 44.1, 48 and 96 kHz, host
// blocks of 1, 64, 333 and 512 frames, Oversample Off, x2 and Auto, the baseline, fused and
// wide stage builds; noise with silent stretches (sleep), a fed side-chain, cutoff and gain
// automation, a section toggled (bank switches), EQ Mode and Oversample moved mid-run. The
// streams are drained every 7 host blocks from the start (an editor listening throughout) or
// only from two thirds of the run on (an editor opened late). Each case's label is a 64-bit
// hash of every output sample, the four meters after every block and everything read from
// the three streams.
// Run: corvid_bench --benchmark_filter=EqualizerDump.
#include "bench/DumpHash.h"
#include "bench/InterleavedRatio.h"
#include "bench/LspEqualizerPeers.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "products/equalizer/EqualizerKernels.h"
#include "products/equalizer/EqualizerModels.h"
#include "products/equalizer/EqualizerProduct.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::equalizer;

namespace {

namespace EI = EqualizerIndex;
using EC = EqualizerConstants;
using ES = FilterSectionConstants;

template <typename Stream, typename T>
void drain(Stream& stream, std::vector<T>& scratch, bench::DumpHash& hash)
{
    const int n = stream.read(scratch.data(), static_cast<int>(scratch.size()));
    hash.bytes(&n, sizeof n);
    hash.bytes(scratch.data(), sizeof(T) * static_cast<size_t>(n));
}

uint64_t runCase(float rate, int block, int32_t oversample, int build, bool lateReader)
{
    dsp::useFma(build > 0);
    useWideStages(build == 2);
    PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
    const PluginDescriptor descriptor = makePluginDescriptor(HostContext{});
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    DspProcessHandler handler;
    handler.reset();
    instance.dsps[0]->prepare(rate);
    auto& model = static_cast<EqualizerDspModel&>(*instance.dspModel);

    const auto set = [&](int32_t index, auto value) { sync.queueDspChange(index, toRawData(value)); };
    set(EI::oversample, oversample);
    for (int32_t k = 0; k < 8; ++k) {
        const bench::TypicalSection& s = bench::typicalSections[k];
        set(EI::section(k, EI::active), int32_t{1});
        set(EI::section(k, EI::type), s.type);
        set(EI::section(k, EI::rollOff), int32_t{k < 4 ? ES::slope12 : ES::slope24});
        set(EI::section(k, EI::cutoff), s.cutoff);
        set(EI::section(k, EI::sectionGain), s.gain);
        set(EI::section(k, EI::q), s.q);
    }

    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const auto frames = static_cast<size_t>(block);
    std::vector<float> inL(frames), inR(frames), keyL(frames), keyR(frames);
    std::vector<std::vector<float>> outs(4, std::vector<float>(frames));
    std::vector<float> monoRead(70000);
    std::vector<StereoFrame> frameRead(70000);
    bench::DumpHash hash;
    const int total = static_cast<int>(rate * 3.0f);
    int blocks = 0;
    for (int at = 0; at < total; at += block, ++blocks) {
        const double t = static_cast<double>(at) / rate;
        // Sound, silence long enough to sleep, sound again.
        const bool sounding = t < 0.9 || t >= 1.6;
        for (size_t i = 0; i < frames; ++i) {
            inL[i] = sounding ? noise(random) : 0.0f;
            inR[i] = sounding ? noise(random) : 0.0f;
            keyL[i] = noise(random) * 0.5f;
            keyR[i] = noise(random) * 0.25f;
        }
        if (blocks % 5 == 2)
            set(EI::section(5, EI::cutoff), 1000.0f * (1.0f + 0.3f * static_cast<float>(blocks % 13) / 13.0f));
        if (blocks % 9 == 4)
            set(EI::gain, static_cast<float>(blocks % 7) - 3.0f);
        if (at % 12000 < block)
            set(EI::section(6, EI::active), int32_t{(at / 12000) % 2 == 0 ? 0 : 1});
        if (at < static_cast<int>(rate * 0.5f) && at + block >= static_cast<int>(rate * 0.5f))
            set(EI::eqMode, int32_t{EC::leftRight});
        if (at < static_cast<int>(rate * 2.0f) && at + block >= static_cast<int>(rate * 2.0f))
            set(EI::oversample, int32_t{oversample == EC::off ? EC::x2 : EC::off});
        if (at < static_cast<int>(rate * 2.4f) && at + block >= static_cast<int>(rate * 2.4f))
            set(EI::eqMode, int32_t{EC::midSide});
        // The late reader's cases leave the side-chain bus unconnected.
        float* in[4] = {inL.data(), inR.data(), lateReader ? nullptr : keyL.data(), lateReader ? nullptr : keyR.data()};
        float* out[4] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
        handler.process(descriptor, instance, sync, Transport{t, t * 2.0, 2.0}, in, out, block, rate, false,
                        nullptr);
        hash.bytes(out[0], sizeof(float) * frames);
        hash.bytes(out[1], sizeof(float) * frames);
        for (const DspParameterState* meter : {&model.msLeft, &model.msRight, &model.peakLeft, &model.peakRight})
            hash.bytes(&meter->raw, sizeof meter->raw);
        if (blocks % 7 == 6 && (!lateReader || at >= total * 2 / 3)) {
            drain(*model.processedStream, frameRead, hash);
            drain(*model.monoStream, monoRead, hash);
            drain(*model.sidechainStream, frameRead, hash);
        }
    }
    drain(*model.processedStream, frameRead, hash);
    drain(*model.monoStream, monoRead, hash);
    drain(*model.sidechainStream, frameRead, hash);
    dsp::useFma(true);
    useWideStages(true);
    return hash.h;
}

// range(0): rate; range(1): host block; range(2): Oversample; range(3): 0 baseline, 1 fused,
// 2 wide stages; range(4): 1 when the streams are read only late.
void BM_EqualizerDump(benchmark::State& state)
{
    uint64_t h = 0;
    for (auto _ : state)
        h = runCase(static_cast<float>(state.range(0)), static_cast<int>(state.range(1)),
                    static_cast<int32_t>(state.range(2)), static_cast<int>(state.range(3)), state.range(4) != 0);
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    state.SetLabel(text);
}
BENCHMARK(BM_EqualizerDump)
    ->ArgNames({"rate", "block", "oversample", "build", "late"})
    ->ArgsProduct({{32000, 44100, 48000, 96000}, {1, 64, 333, 512}, {EC::off, EC::x2, EC::automatic}, {0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
