#pragma once

// A flagship instance as a host runs it: made by the factory with this build's configuration,
// its synchroniser, and blocks run on an audio thread of their own, sub-block by sub-block.

#include "support/AllocationCounter.h"
#include "engine/core/ProcessContext.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/platform/EventSlot.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/registry/PluginInstance.h"
#include "products/vandrel/VandrelContent.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelDsp.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/VandrelProduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvid::vandrel::test {

// This build's configuration, made once per test process.
inline const std::string& shippedConfiguration()
{
    static const std::string dump = makeInnerHostDump();
    return dump;
}

// Any product instance driven as a host drives it.
struct RunningInstance
{
    RunningInstance(PluginInstance made, double rate) : instance(std::move(made)), sampleRate(rate)
    {
        sync.init(instance.editorModel, instance.dspModel, nullptr);
        // Edits reach the processor as an adapter passes them on.
        EditorModel* listing = instance.editorModel.get();
        listing->parameterEvents.valueChanged.connect(
            token,
            [this, listing](ParameterBase& parameter, ParameterRawData, ParameterRawData raw) {
                if (listing->isListed(parameter))
                    sync.queueDspChange(parameter.index, raw);
            },
            ~(ParameterSource::host | ParameterSource::modulation));
        instance.editorModel->setSampleRate(rate);
        onAudioThread([&] {
            for (auto& dsp : instance.dsps)
                dsp->prepare(static_cast<float>(rate));
        });
    }

    // Runs `f` on an audio thread of its own (the editor's thread is this one).
    static void onAudioThread(const std::function<void()>& f)
    {
        std::thread audio(f);
        audio.join();
    }

    // Processes both channels in place through processor `processor`, in 64-frame sub-blocks.
    void process(std::vector<float>& left, std::vector<float>& right, int processor = 0,
                 const std::function<void()>& eachBlock = {}, size_t* allocations = nullptr)
    {
        onAudioThread([&] {
            std::optional<corvid::test::AllocationCounter> counter;
            if (allocations)
                counter.emplace();
            Dsp& dsp = *instance.dsps[static_cast<size_t>(processor)];
            for (size_t at = 0; at < left.size(); at += 64) {
                const int n = static_cast<int>(std::min<size_t>(64, left.size() - at));
                ProcessContext context;
                context.main = StereoBuffer(left.data() + at, right.data() + at);
                context.frames = n;
                context.main.checkSilence(n);
                context.publishOutputs = true;
                sync.applyPendingChanges(static_cast<unsigned>(n));
                sync.advanceRamps(1.0f);
                dsp.run(context);
                sync.applyDspOutputs();
                if (eachBlock)
                    eachBlock();
            }
            if (allocations)
                *allocations = counter->allocations();
        });
        sync.pullDspOutputs();
    }

    PluginInstance instance;
    double sampleRate;
    ModelSynchronizer sync;
    std::shared_ptr<LifeToken> token = makeLifeToken();
};

// A flagship instance over a configuration (the shipped one unless given).
struct VandrelRig : RunningInstance
{
    explicit VandrelRig(double rate = 48000.0, int processors = 1,
                        const std::optional<std::string>& dump = shippedConfiguration())
        : RunningInstance(make(processors, dump), rate),
          model(std::dynamic_pointer_cast<VandrelEditorModel>(instance.editorModel)),
          dspModel(std::dynamic_pointer_cast<VandrelDspModel>(instance.dspModel)),
          controller(std::dynamic_pointer_cast<VandrelController>(instance.controller))
    {
    }

    // The tests' resources hold no configuration: the inner host is built from `dump` as the
    // controller builds it from the resource.
    static PluginInstance make(int processors, const std::optional<std::string>& dump)
    {
        PluginInstance made = createPluginInstance(HostContext{1, processors, nullptr});
        auto model = std::dynamic_pointer_cast<VandrelEditorModel>(made.editorModel);
        if (dump && model && model->innerChain->size() == 0)
            if (auto inner = makeInnerHost(*dump, model->registry->allocateInstanceId(), std::max(processors, 1)))
                model->innerChain->append(std::move(inner));
        return made;
    }

    VandrelDsp& dsp(int i = 0) { return *dynamic_cast<VandrelDsp*>(instance.dsps[static_cast<size_t>(i)].get()); }

    std::shared_ptr<VandrelEditorModel> model;
    std::shared_ptr<VandrelDspModel> dspModel;
    std::shared_ptr<VandrelController> controller;
};

inline std::vector<float> sine(double frequency, double rate, size_t frames, float amplitude)
{
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
    return s;
}

inline double rms(const std::vector<float>& s, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < s.size(); ++i)
        sum += double(s[i]) * double(s[i]);
    return std::sqrt(sum / double(s.size() - from));
}

// The level change of a sine at `frequency` through `run`, in dB, over its settled half.
inline double sineGainDb(RunningInstance& r, double frequency)
{
    const size_t frames = static_cast<size_t>(r.sampleRate / 2.0) / 64 * 64;
    std::vector<float> left = sine(frequency, r.sampleRate, frames, 0.25f);
    std::vector<float> right = left;
    const std::vector<float> input = left;
    r.process(left, right);
    return 20.0 * std::log10(rms(left, frames / 2) / rms(input, frames / 2));
}

// One pinned look of the panel: how to reach it and leave it, and its checksums at scales 1 and 2.
struct PinnedLook
{
    const char* name;
    std::function<void()> enter, leave;
    uint64_t atScale1, atScale2;
};

// Each look in turn differs from the one before and matches its pin; `snapshot` renders and
// sums a look, `settle` lets the panel come to rest after one is left.
template <size_t N, class Snapshot, class Settle>
void checkPinnedLooks(const PinnedLook (&looks)[N], float scale, Snapshot&& snapshot, Settle&& settle)
{
    uint64_t previous = 0;
    for (const PinnedLook& look : looks) {
        SCOPED_TRACE(look.name);
        look.enter();
        const uint64_t sum = snapshot(look.name);
        EXPECT_NE(sum, previous);
        EXPECT_EQ(sum, scale == 1 ? look.atScale1 : look.atScale2) << look.name << " " << sum;
        previous = sum;
        look.leave();
        settle();
    }
}

} // namespace corvid::vandrel::test
