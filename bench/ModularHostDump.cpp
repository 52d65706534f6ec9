// Not a timing: a fingerprint of what both modular hosts produce through the front end, to
// compare two builds bit for bit after a speed change. Rates 44.1, 48 and 96 kHz, host blocks
// of 1, 17, 64, 100 and 512 frames; noise and long silent stretches (sleep); macro, mod wheel
// and LFO automation, notes; routes present from the start or added after a silent stretch,
// the module's among them handed to it as the editor side does. The key (side-chain) pair
// left out (key 0), connected and silent as hosts connect it (1), or connected with bursts
// of its own noise that the envelope follows (2).
// Each case's label is a 64-bit hash of every output sample and of every source history
// (value, time, newest entry, sample time) read every 41 host blocks and at the end; with the
// key pair connected, also of every auxiliary output.
// Run: corvid_bench --benchmark_filter=ModularHostDump.
#include "bench/DumpHash.h"
#include "bench/HostedGainModule.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/registry/PluginInstance.h"
#include "engine/registry/ProductTable.h"
#include "products/gondra/GondraDsp.h"
#include "products/gondra/GondraProduct.h"
#include "products/quenta/QuentaDsp.h"
#include "products/quenta/QuentaProduct.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace corvid;

namespace {

template <typename Model, typename Dsp>
uint64_t runCase(uint32_t productId, int32_t laneGain0, int32_t laneGain1, float rate, int block,
                 bool lateRoutes, int key)
{
    using namespace corvid::modular;
    HostContext context;
    context.processorCount = 1;
    auto model = std::make_shared<Model>(context);
    model->setSampleRate(rate);
    auto dsp = std::make_shared<Dsp>(*model, nullptr, 0);
    const std::shared_ptr<TipletInstance> module = bench::makeHostedGainModule(1, rate);
    model->getTipletList(0).append(module);
    GlobalsDspModel& g = model->globals;
    const auto route = [&](int slot, int32_t source, ModulationTargetId target, float amount) {
        g.slots[size_t(slot)].source.raw = toRawData(ModulationSourceId{RouteOwner::instance, uint16_t(source)});
        g.slots[size_t(slot)].target.raw = toRawData(target);
        model->setParameterValue(g.slots[size_t(slot)].amount.index, toRawData(amount));
        model->routingChanged = true;
        // As the host's editor side hands every slot to its modules: there the host's sources
        // are the hosting instance's and the module's own parameters its own. Without it the
        // module ignores the offsets the host gives it.
        module->setGlobalParameterRaw(SharedParameter::slotParameter(slot, 0),
                                      toRawData(ModulationSourceId{RouteOwner::outside, uint16_t(source)}));
        if (target.owner == module->instanceId())
            target.owner = RouteOwner::instance;
        module->setGlobalParameterRaw(SharedParameter::slotParameter(slot, 1), toRawData(target));
        module->setGlobalParameterRaw(SharedParameter::slotParameter(slot, 2), g.slots[size_t(slot)].amount.raw);
        module->setGlobalParameterRaw(SharedParameter::slotParameter(slot, 3), g.slots[size_t(slot)].multiplier.raw);
    };
    const auto routeAll = [&] {
        route(0, SourceNumber::firstLfo, ModulationTargetId{1, uint16_t(gain::GainIndex::gain)}, 0.05f);
        route(1, SourceNumber::firstMacro + 2, ModulationTargetId{RouteOwner::instance, uint16_t(laneGain1)}, 0.3f);
        route(2, SourceNumber::firstEnvelope, ModulationTargetId{RouteOwner::instance, uint16_t(laneGain0)}, -0.2f);
        route(3, SourceNumber::modWheel, ModulationTargetId{1, uint16_t(gain::GainIndex::gain)}, 0.1f);
        route(4, SourceNumber::note, ModulationTargetId{RouteOwner::instance, uint16_t(laneGain1)}, 0.1f);
    };
    if (!lateRoutes)
        routeAll();
    model->setParameterValue(model->lfos[0].states[LfoParameter::rate].index, toRawData(3.0f));
    dsp->prepare(rate);
    PluginInstance instance;
    instance.dspModel = model;
    instance.dsps.push_back(dsp);
    ModelSynchronizer synchronizer;
    auto handler = std::make_unique<DspProcessHandler>();
    handler->reset();
    const PluginDescriptor descriptor = describeProduct(productId);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> inL(static_cast<size_t>(block)), inR(static_cast<size_t>(block));
    std::vector<float> keyL(static_cast<size_t>(block)), keyR(static_cast<size_t>(block));
    std::mt19937 keyRandom(11);
    std::vector<std::vector<float>> outs(18, std::vector<float>(size_t(block)));
    bench::DumpHash hash;
    const auto histories = [&] {
        const ModulationHistory* h = model->rings.histories(0);
        for (int s = 0; s < kSourceCount; ++s) {
            hash.bytes(&h[s].latest, sizeof h[s].latest);
            hash.bytes(&h[s].now, sizeof h[s].now);
            for (const ModulationHistory::Entry& e : h[s].entries) {
                hash.bytes(&e.value, sizeof e.value);
                hash.bytes(&e.time, sizeof e.time);
            }
        }
    };
    const int total = int(rate) * 4;
    int blocks = 0;
    bool routed = false, early = false, earlyReleased = false;
    for (int at = 0; at < total; at += block, ++blocks) {
        // Sound, then silence long enough to sleep, sound, silence, sound.
        const double t = double(at) / rate;
        const bool sounding = t < 0.3 || (t >= 1.5 && t < 1.9) || t >= 3.4;
        for (int i = 0; i < block; ++i) {
            inL[size_t(i)] = sounding ? noise(random) : 0.0f;
            inR[size_t(i)] = sounding ? noise(random) : 0.0f;
        }
        // Key bursts that overlap the main signal's silent stretches.
        const bool keySounding = key == 2 && ((t >= 0.2 && t < 0.8) || (t >= 2.2 && t < 2.6));
        for (int i = 0; i < block; ++i) {
            keyL[size_t(i)] = keySounding ? noise(keyRandom) : 0.0f;
            keyR[size_t(i)] = keySounding ? noise(keyRandom) : 0.0f;
        }
        if (blocks % 97 == 50)
            model->setParameterValue(model->macros[2].value.index, toRawData(float(blocks % 11) / 11.0f));
        if (blocks % 211 == 100)
            model->setParameterValue(model->midi.modWheel.index, toRawData(float(blocks % 7) / 7.0f));
        if (blocks % 331 == 200)
            model->setParameterValue(model->lfos[1].states[LfoParameter::depth].index, toRawData(0.5f));
        if (blocks % 157 == 30)
            dsp->noteOn(48 + blocks % 24, nullptr, 0.8f);
        if (blocks % 157 == 90)
            dsp->noteOff(48 + (blocks - 60) % 24, nullptr, 0.0f);
        // A note and a macro move inside the first sounding stretch at every block size, so the
        // routes present from the start are heard before the late ones arrive.
        if (t >= 0.1 && !early) {
            dsp->noteOn(64, nullptr, 0.9f);
            model->setParameterValue(model->macros[2].value.index, toRawData(0.6f));
            early = true;
        }
        if (t >= 0.2 && early && !earlyReleased) {
            dsp->noteOff(64, nullptr, 0.0f);
            earlyReleased = true;
        }
        if (lateRoutes && t >= 1.2 && !routed) {
            routeAll();
            routed = true;
        }
        float* in[4] = {inL.data(), inR.data(), key != 0 ? keyL.data() : nullptr, key != 0 ? keyR.data() : nullptr};
        float* out[18];
        for (size_t k = 0; k < outs.size(); ++k)
            out[k] = outs[k].data();
        handler->process(descriptor, instance, synchronizer, Transport{t, t * 2.0, 2.0}, in, out, block, rate, false,
                         nullptr);
        for (int k = 0; k < (key != 0 ? 18 : 2); ++k)
            hash.bytes(out[k], sizeof(float) * size_t(block));
        if (blocks % 41 == 40)
            histories();
    }
    histories();
    return hash.h;
}

void BM_ModularHostDump(benchmark::State& state)
{
    const int host = int(state.range(0));
    const float rate = float(state.range(1));
    const int block = int(state.range(2));
    const bool late = state.range(3) != 0;
    const int key = int(state.range(4));
    uint64_t h = 0;
    for (auto _ : state) {
        if (host == 0)
            h = runCase<quenta::QuentaDspModel, quenta::QuentaDsp>(
                quenta::kProductId, quenta::laneIndex(0, modular::LaneParameter::gain),
                quenta::laneIndex(1, modular::LaneParameter::gain), rate, block, late, key);
        else
            h = runCase<gondra::GondraDspModel, gondra::GondraDsp>(
                gondra::kProductId, gondra::laneIndex(0, modular::LaneParameter::gain),
                gondra::laneIndex(1, modular::LaneParameter::gain), rate, block, late, key);
    }
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    state.SetLabel(text);
}
BENCHMARK(BM_ModularHostDump)
    ->ArgNames({"host", "rate", "block", "late", "key"})
    ->ArgsProduct({{0, 1}, {44100, 48000, 96000}, {1, 17, 64, 100, 512}, {0, 1}, {0}})
    ->ArgsProduct({{0, 1}, {48000}, {1, 17, 64, 100, 512}, {0, 1}, {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
