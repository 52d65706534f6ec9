// Not a timing: a fingerprint of the pitch shifter's output, to compare two builds bit for bit
// after a speed change. Both engines at 8 to 192 kHz, host blocks of 1, 17, 64, 333 and 512
// frames, a tone and noise, the pitch, jitter and grain size moved every so many blocks; each
// case run in every build of the engines the CPU has (baseline, AVX2, AVX-512). A case's label
// is a 64-bit hash of every output sample, one per build, which must also agree.
// Run: corvid_bench --benchmark_filter=PitchShiftDump.
#include "bench/DumpHash.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "products/pitchshift/PitchShiftDsp.h"
#include "products/pitchshift/PitchShiftModels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace corvid;
using namespace corvid::pitchshift;

namespace {

uint64_t shiftOutputHash(int32_t algorithm, float rate, int block, bool noisy)
{
    PitchShiftDspModel model{HostContext{1, 1, 0}};
    PitchShiftDsp dsp(&model, HostContext{1, 1, 0}, 0);
    model.setParameterValue(PitchShiftIndex::algorithm, toRawData(algorithm));
    model.setParameterValue(PitchShiftIndex::pitch, toRawData(7.0f));
    model.setParameterValue(PitchShiftIndex::jitter, toRawData(0.5f));
    model.setParameterValue(PitchShiftIndex::grainSize, toRawData(0.08f));
    dsp.prepare(rate);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    bench::DumpHash h;
    const auto hash = [&](const float* p, int n) { h.bytes(p, sizeof(float) * static_cast<size_t>(n)); };
    const float pitches[] = {7.0f, 24.0f, -12.0f, 3.5f, -24.0f, 0.0f, 12.0f};
    const float grains[] = {0.08f, 0.2f, 0.02f, 0.05f};
    const int total = static_cast<int>(rate * 1.5f);
    int blocks = 0;
    for (int at = 0; at < total; at += block, ++blocks) {
        for (int i = 0; i < block; ++i) {
            const double t = static_cast<double>(at + i) / rate;
            left[size_t(i)] = noisy ? uniform(random) : static_cast<float>(0.4 * std::sin(2 * M_PI * 220 * t));
            right[size_t(i)] = noisy ? uniform(random) : static_cast<float>(0.3 * std::sin(2 * M_PI * 330 * t + 1.0));
        }
        const int moment = (at / 1000) % 97;
        if (moment == 40 && at % 1000 < block) {
            model.setParameterValue(PitchShiftIndex::pitch, toRawData(pitches[size_t(at / 1000 % 7)]));
            model.setParameterValue(PitchShiftIndex::jitter, toRawData(static_cast<float>(at / 1000 % 3) * 0.5f));
        }
        if (moment == 70 && at % 1000 < block)
            model.setParameterValue(PitchShiftIndex::grainSize, toRawData(grains[size_t(at / 1000 % 4)]));
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.frames = block;
        dsp.process(ctx);
        hash(left.data(), block);
        hash(right.data(), block);
    }
    return h.h;
}

// range(0): algorithm; range(1): rate; range(2): host block; range(3): 1 for noise.
void BM_PitchShiftDump(benchmark::State& state)
{
    std::string label;
    for (auto _ : state) {
        label.clear();
        const struct
        {
            bool fma, wide;
        } builds[] = {{false, false}, {true, false}, {true, true}};
        for (const auto& b : builds) {
            if (dsp::useFma(b.fma) != b.fma || useWideKernels(b.wide) != b.wide)
                continue;
            char text[20];
            std::snprintf(text, sizeof text, "%016llx",
                          static_cast<unsigned long long>(shiftOutputHash(
                              static_cast<int32_t>(state.range(0)), static_cast<float>(state.range(1)),
                              static_cast<int>(state.range(2)), state.range(3) != 0)));
            label += label.empty() ? text : std::string(" ") + text;
        }
        dsp::useFma(true);
        useWideKernels(true);
    }
    state.SetLabel(label);
}
BENCHMARK(BM_PitchShiftDump)
    ->ArgNames({"algorithm", "rate", "block", "noise"})
    ->ArgsProduct({{0, 1}, {8000, 44100, 48000, 96000, 192000}, {1, 17, 64, 333, 512}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
