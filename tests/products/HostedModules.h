#pragma once

// Hosted modules as the module-chain tests use them: modules made through the catalogue,
// constant blocks, and a test host run the way a plug-in adapter and its editor run it.

#include "tests/products/TestHostProduct.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/ProcessContext.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <cstdint>
#include <memory>

namespace corvid::test {

inline std::shared_ptr<TipletInstanceImpl> makeHosted(int32_t moduleId, uint16_t instanceId, int32_t processors = 1)
{
    hosting::startHosting();
    auto instance = TipletFactory::instance()->createInstance(moduleId, instanceId, processors);
    return std::dynamic_pointer_cast<TipletInstanceImpl>(instance);
}

// One 64-frame stereo block of a constant level.
struct Block
{
    explicit Block(float level)
    {
        for (int i = 0; i < 64; ++i)
            left[i] = right[i] = level;
        context.main = StereoBuffer(left, right);
        context.frames = 64;
        context.main.checkSilence(64);
        context.publishOutputs = true;
    }
    float left[64];
    float right[64];
    ProcessContext context;
};

// A test host as a plug-in adapter and its editor run it: the instance, its history (which
// applies its entries to the instance), its synchroniser and blocks.
struct RunningHost
{
    RunningHost()
    {
        hosting::startHosting();
        instance = createTestHost(HostContext{1, 1, nullptr});
        model = std::dynamic_pointer_cast<TestHostEditorModel>(instance.editorModel);
        history = std::make_shared<UndoHandler>();
        history->setContext(&instance);
        model->undoHandler = history;
        sync.init(instance.editorModel, instance.dspModel, nullptr);
        model->setSampleRate(48000.0);
        instance.dsps[0]->prepare(48000.0f);
    }

    float runBlock(float level)
    {
        Block b(level);
        sync.applyPendingChanges(64);
        instance.dsps[0]->run(b.context);
        sync.applyDspOutputs();
        return b.left[63];
    }

    std::shared_ptr<TipletInstanceImpl> addGain(int list, uint16_t id, float normalised)
    {
        auto gain = makeHosted(gain::kProductId, id);
        const uint32_t front[] = {0};
        gain->setParameterByPath(gain::GainIndex::gain, front, normalised);
        model->lists[static_cast<size_t>(list)]->append(gain);
        return gain;
    }

    PluginInstance instance;
    std::shared_ptr<TestHostEditorModel> model;
    std::shared_ptr<UndoHandler> history;
    ModelSynchronizer sync;
};

} // namespace corvid::test
