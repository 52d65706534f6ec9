#pragma once

// Small rigs for a product's tests: an instance from its factory with its saved body written
// and read back, and a processor on its own model driven sub-block by sub-block.

#include "support/AllocationCounter.h"
#include "engine/core/ProcessContext.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/StateStream.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/process/Dsp.h"
#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/PluginInstance.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/editor/Editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corvid::test {

template <typename EditorModelType>
struct ProductRig
{
    ProductRig(PluginInstance (*create)(HostContext), int32_t hostKind, int32_t processors)
        : instance(create(HostContext{hostKind, processors, 0})),
          model(std::dynamic_pointer_cast<EditorModelType>(instance.editorModel))
    {
    }

    // The parameter body at the current state version.
    std::string write(int32_t mode)
    {
        std::ostringstream out;
        StateStream s(StateStream::currentFormatVersion, model->getVersion(), out, mode);
        model->writeState(s);
        return out.str();
    }
    // False when the body ran out.
    bool read(const std::string& bytes, int32_t mode, int32_t version,
              int32_t format = StateStream::currentFormatVersion)
    {
        std::istringstream in(bytes);
        StateStream s(format, version, in, mode);
        model->readState(s, 0);
        return !in.fail();
    }

    // Any parameter by its place in the model's list.
    float any(int32_t i) { return fromRawData<float>(model->getAnyParameter(i)->getRaw()); }
    int32_t anyInt(int32_t i) { return fromRawData<int32_t>(model->getAnyParameter(i)->getRaw()); }
    void setAny(int32_t i, float v) { model->getAnyParameter(i)->setRaw(toRawData(v), ParameterSource::user); }
    void setAnyInt(int32_t i, int32_t v) { model->getAnyParameter(i)->setRaw(toRawData(v), ParameterSource::user); }

    // "Minimized", the workaround switch and the second "Locked" away from their defaults.
    void setHostSwitches()
    {
        DefaultsEditorModel& d = model->defaultsModel;
        d.minimized.setNormalised(1.0f, ParameterSource::user);
        d.lowPrecisionWorkaround.setNormalised(1.0f, ParameterSource::user);
        d.locked.setNormalised(1.0f, ParameterSource::user);
    }

    PluginInstance instance;
    std::shared_ptr<EditorModelType> model;
};

// An instance from the registry with its controller, whose undo history applies its entries
// to this instance as an adapter's does; host states and presets as bytes.
template <typename EditorModelType, typename ControllerType>
struct ControllerRig
{
    ControllerRig(const char (&code)[5], int32_t processors)
        : instance(ModuleRegistry::create(productId(code), HostContext{1, processors, 0})),
          model(std::dynamic_pointer_cast<EditorModelType>(instance.editorModel)),
          controller(std::dynamic_pointer_cast<ControllerType>(instance.controller))
    {
        if (instance.editor && instance.editor->getUndoHandler())
            instance.editor->getUndoHandler()->setContext(&instance);
    }

    std::shared_ptr<UndoHandler> undo() { return instance.editor->getUndoHandler(); }
    std::string save()
    {
        std::ostringstream out;
        controller->saveState(out);
        return out.str();
    }
    std::string savePreset()
    {
        std::ostringstream out;
        controller->savePreset(out);
        return out.str();
    }
    LoadResult load(const std::string& bytes)
    {
        std::istringstream in(bytes);
        return controller->loadState(in, 0);
    }
    LoadResult loadPreset(const std::string& bytes)
    {
        std::istringstream in(bytes);
        return controller->loadPreset(in, 0);
    }

    PluginInstance instance;
    std::shared_ptr<EditorModelType> model;
    std::shared_ptr<ControllerType> controller;
};

template <typename ModelType, typename DspType>
struct DspRig
{
    explicit DspRig(float sampleRate) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(sampleRate);
    }

    void set(int32_t index, float raw) { model.setParameterValue(index, toRawData(raw)); }
    void setFlag(int32_t index, bool on) { model.setParameterValue(index, toRawData(int32_t{on ? 1 : 0})); }
    void selectKeyBus(int32_t bus)
    {
        model.sidechain.setPending(bus);
        model.updateSidechainSelection();
    }

    // One sub-block of main samples on the left and their negation on the right, with an
    // optional key (one pair) and trace record; returns the left output. The channels share
    // one gain, so the right output must be the left's negated: a channel taken from the
    // other one shows.
    std::vector<float> block(std::vector<float> main, const std::vector<float>* key = nullptr,
                             SignalTraces* traces = nullptr)
    {
        std::vector<float> right(main.size()), keyLeft, keyRight;
        for (size_t i = 0; i < main.size(); ++i)
            right[i] = -main[i];
        StereoBuffer keyBuffer;
        ProcessContext ctx;
        ctx.main = StereoBuffer(main.data(), right.data());
        ctx.frames = static_cast<int32_t>(main.size());
        ctx.traces = traces;
        if (key) {
            keyLeft = keyRight = *key;
            keyBuffer = StereoBuffer(keyLeft.data(), keyRight.data());
            ctx.sidechain = &keyBuffer;
            ctx.sidechainCount = 1;
        }
        dsp.process(ctx);
        for (size_t i = 0; i < main.size(); ++i)
            if (!(right[i] == -main[i] || (std::isnan(right[i]) && std::isnan(main[i])))) {
                ADD_FAILURE() << "right output " << right[i] << " is not the left's " << main[i] << " negated, at " << i;
                break;
            }
        return main;
    }
    // A signal in sub-blocks of 64; returns the output.
    std::vector<float> run(const std::vector<float>& in)
    {
        std::vector<float> out;
        for (size_t done = 0; done < in.size(); done += 64) {
            const auto from = in.begin() + static_cast<std::ptrdiff_t>(done);
            const auto to = in.begin() + static_cast<std::ptrdiff_t>(std::min(in.size(), done + 64));
            const std::vector<float> o = block(std::vector<float>(from, to));
            out.insert(out.end(), o.begin(), o.end());
        }
        return out;
    }
    void silence(int frames)
    {
        ProcessContext ctx;
        ctx.frames = frames;
        dsp.processSilence(ctx);
    }
    float output(const DspParameterState& s) const { return fromRawData<float>(s.raw); }

    ModelType model;
    DspType dsp;
};

// Host blocks of every size through the process front end at 44.1 kHz (a main pair of 0.5
// and a key pair of 0.9), `changes` queued after four warm-up blocks; returns the allocations
// made while the blocks after them were processed.
inline size_t allocationsThroughFrontEnd(PluginInstance& instance, const PluginDescriptor& descriptor,
                                         const std::vector<std::pair<int32_t, ParameterRawData>>& changes)
{
    ModelSynchronizer sync;
    sync.init(instance.editorModel, instance.dspModel);
    DspProcessHandler handler;
    handler.reset();
    instance.dsps[0]->prepare(44100.0f);
    instance.dsps[0]->reset(); // as an adapter does when the host starts processing
    std::vector<float> l(512, 0.5f), r(512, 0.5f), kl(512, 0.9f), kr(512, 0.9f);
    float* in[] = {l.data(), r.data(), kl.data(), kr.data()};
    float* out[] = {l.data(), r.data()};
    auto block = [&](int frames) {
        handler.process(descriptor, instance, sync, Transport{0.0, 0.0, 2.0}, in, out, frames, 44100.0f, false,
                        nullptr);
    };
    for (int i = 0; i < 4; ++i)
        block(512);
    for (auto [index, raw] : changes)
        sync.queueDspChange(index, raw);
    AllocationCounter counter;
    for (int frames : {512, 1, 7, 64, 0, 100})
        block(frames);
    return counter.allocations();
}

} // namespace corvid::test
