#pragma once

// A flagship instance as a host runs it: made by the factory over this build's configuration
// (generated into a scratch resources folder), its synchroniser, and blocks run on an audio
// thread of their own, sub-block by sub-block.

#include "support/AllocationCounter.h"
#include "engine/core/ProcessContext.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/platform/EventSlot.h"
#include "engine/platform/Resources.h"
#include "engine/registry/PluginInstance.h"
#include "products/vandrel/VandrelContent.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelDsp.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/VandrelProduct.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvid::vandrel::test {

// The resources read from a scratch folder holding `dump` as "VnDl/dump" (none: no file) while
// the scope is open.
class ConfigurationScope
{
public:
    explicit ConfigurationScope(const std::optional<std::string>& dump)
    {
        if (const char* old = std::getenv("CORVID_RESOURCES_DIR"))
            previous = old;
        folder = std::filesystem::temp_directory_path() /
                 ("vandrel-resources-" + std::to_string(getpid()) + "-" + std::to_string(++counter()));
        std::filesystem::create_directories(folder / "VnDl");
        if (dump) {
            std::ofstream out(folder / "VnDl" / "dump", std::ios::binary);
            out.write(dump->data(), static_cast<std::streamsize>(dump->size()));
        }
        setenv("CORVID_RESOURCES_DIR", folder.c_str(), 1);
        initResourceRoot();
        clearResourceCache();
    }
    ~ConfigurationScope()
    {
        if (previous)
            setenv("CORVID_RESOURCES_DIR", previous->c_str(), 1);
        else
            unsetenv("CORVID_RESOURCES_DIR");
        initResourceRoot();
        clearResourceCache();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // This build's configuration, made once per test process.
    static const std::string& shipped()
    {
        static const std::string dump = makeInnerHostDump();
        return dump;
    }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }
    std::filesystem::path folder;
    std::optional<std::string> previous;
};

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
                        const std::optional<std::string>& dump = ConfigurationScope::shipped())
        : RunningInstance(make(processors, dump), rate),
          model(std::dynamic_pointer_cast<VandrelEditorModel>(instance.editorModel)),
          dspModel(std::dynamic_pointer_cast<VandrelDspModel>(instance.dspModel)),
          controller(std::dynamic_pointer_cast<VandrelController>(instance.controller))
    {
    }

    static PluginInstance make(int processors, const std::optional<std::string>& dump)
    {
        ConfigurationScope scope(dump);
        return createPluginInstance(HostContext{1, processors, nullptr});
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

} // namespace corvid::vandrel::test
