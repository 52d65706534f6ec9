// Not a timing: a fingerprint of what the flagship produces through the front end, to compare
// two builds bit for bit after a speed change. Rates 44.1, 48 and 96 kHz, host blocks of 1,
// 64, 333 and 512 frames; noise, a stretch over full scale (the clip counter), long silence
// (decay into the small numbers) and noise again; the three knobs moved every few blocks.
// Each case's label is a 64-bit hash of every output sample and of VU RMS, VU Peak and the
// clip counter as the processing model holds them after every host block.
// Run: corvid_bench --benchmark_filter=VandrelDump.
#include "bench/DumpHash.h"
#include "bench/InterleavedRatio.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "products/vandrel/VandrelContent.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/VandrelProduct.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

using namespace corvid;

namespace {

uint64_t runVandrelCase(float rate, int block)
{
    const HostContext context{1, 1, nullptr};
    PluginInstance made = vandrel::createPluginInstance(context);
    made.editorModel->setSampleRate(rate);
    auto model = std::dynamic_pointer_cast<vandrel::VandrelEditorModel>(made.editorModel);
    if (!model)
        return 0;
    if (model->innerChain->size() == 0)
        model->innerChain->append(
            vandrel::makeInnerHost(vandrel::makeInnerHostDump(), model->registry->allocateInstanceId(), 1));
    auto dspModel = std::dynamic_pointer_cast<vandrel::VandrelDspModel>(made.dspModel);
    bench::HostedInstance hosted(std::move(made), vandrel::makePluginDescriptor(context),
                                 std::vector<float>(static_cast<size_t>(block)),
                                 std::vector<float>(static_cast<size_t>(block)), false, rate);

    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    bench::DumpHash hash;
    const int total = static_cast<int>(rate * 1.5f); // frames per case
    int frame = 0;
    int blocks = 0;
    while (frame < total) {
        const float at = static_cast<float>(frame) / static_cast<float>(total);
        // Noise, a loud stretch that clips, silence, noise again.
        const bool loud = at >= 0.2f && at < 0.25f;
        const bool silent = at >= 0.3f && at < 0.8f;
        for (int i = 0; i < block; ++i) {
            const float l = noise(random), r = noise(random);
            hosted.left[static_cast<size_t>(i)] = silent ? 0.0f : (loud ? l * 3.0f : l);
            hosted.right[static_cast<size_t>(i)] = silent ? 0.0f : (loud ? r * 3.0f : r);
        }
        if (blocks % 7 == 0) {
            model->midGlisk.setRawValue(unit(random), ParameterSource::user);
            model->highGlisk.setRawValue(unit(random), ParameterSource::user);
            model->trim.setRawValue(-12.0f * unit(random), ParameterSource::user);
            for (auto* p : {&model->midGlisk, &model->highGlisk, &model->trim})
                hosted.sync.queueDspChange(p->index, p->getRaw());
        }
        hosted.run();
        hash.bytes(hosted.outLeft.data(), hosted.outLeft.size() * sizeof(float));
        hash.bytes(hosted.outRight.data(), hosted.outRight.size() * sizeof(float));
        if (dspModel)
            for (const DspParameterState* s : {&dspModel->vuRms, &dspModel->vuPeak, &dspModel->clipCounter})
                hash.bytes(&s->raw, sizeof s->raw);
        frame += block;
        ++blocks;
    }
    return hash.h;
}

void BM_VandrelDump(benchmark::State& state)
{
    const auto rate = static_cast<float>(state.range(0));
    const auto block = static_cast<int>(state.range(1));
    uint64_t h = 0;
    for (auto _ : state)
        h = runVandrelCase(rate, block);
    char label[32];
    std::snprintf(label, sizeof label, "%016llx", static_cast<unsigned long long>(h));
    state.SetLabel(label);
}
BENCHMARK(BM_VandrelDump)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{44100, 48000, 96000}, {1, 64, 333, 512}})
    ->Iterations(1);

} // namespace
