// The multiband host's editor and processing sides on their own threads, meeting only
// through the synchroniser: lane list changes, automation, input choices and meter reads on
// the UI thread while the audio thread processes. Run under ThreadSanitizer (label "threads").
#include "engine/core/ProcessContext.h"
#include "engine/core/AudioBuffers.h"
#include "engine/core/model/SidechainSelection.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/gondra/GondraDsp.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "tests/products/LatencyModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace gondra_threads_test {

using namespace corvid;
using namespace corvid::gondra;

TEST(GondraThreads, ListChangesAndAutomationWhileProcessing)
{
    HostContext context;
    context.hostKind = 1;
    context.processorCount = 1;
    auto editor = std::make_shared<GondraEditorModel>(makePluginDescriptor(context), context);
    auto dspModel = std::make_shared<GondraDspModel>(context);
    auto spectrum = std::make_shared<SpectrumBlock>();
    editor->spectrum = spectrum;
    dspModel->spectrum = spectrum;
    // The selectors tell the processing side's selections, as the instance factory binds them.
    for (int i = 0; i < kSelectableSourceCount; ++i)
        editor->getSidechainSelector(i)->bindDsp(
            std::shared_ptr<SidechainSelection>(dspModel, &dspModel->getSidechainSelection(i)));
    editor->initialize();
    dspModel->setSampleRate(48000.0f);
    GondraDsp dsp(*dspModel, nullptr, 0);
    dsp.prepare(48000.0f);
    ModelSynchronizer sync;
    sync.init(editor, dspModel);
    // Edits reach the processing side as a format adapter sends them.
    auto token = std::make_shared<int>();
    editor->parameterEvents.valueChanged.connect(
        token, [&](ParameterBase& p, ParameterRawData, ParameterRawData raw) { sync.queueDspChange(p.index, raw); },
        ~(ParameterSource::host | ParameterSource::modulation));

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        float left[64], right[64];
        int n = 0;
        while (!stop.load(std::memory_order_acquire) || blocks.load(std::memory_order_relaxed) < 200) {
            for (int i = 0; i < 64; ++i, ++n) {
                left[i] = 0.5f * std::sin(0.01f * static_cast<float>(n));
                right[i] = -left[i];
            }
            ProcessContext block;
            block.main = StereoBuffer(left, right);
            block.frames = 64;
            block.publishOutputs = true;
            sync.applyPendingChanges(64);
            dsp.run(block);
            sync.publishDspOutputs();
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    uint16_t nextId = 100;
    for (int round = 0; round < 150; ++round) {
        LaneEditorModel& lane = editor->lanes[static_cast<size_t>(round % kLaneCount)];
        if (lane.modules.size() < 3)
            lane.modules.append(std::make_shared<test::LatencyModule>(round % 5, 0.5f, nextId++));
        else
            lane.modules.removeAt(round % 3);
        editor->splits[static_cast<size_t>(round % kSplitCount)].setNormalised(
            static_cast<float>(round % 10) / 10.0f, ParameterSource::user);
        lane.gain.setNormalised(static_cast<float>(round % 7) / 7.0f, ParameterSource::user);
        editor->lfos[0].rate.setNormalised(static_cast<float>(round % 5) / 5.0f, ParameterSource::user);
        editor->outputMode.setRawValue(round % 3, ParameterSource::user);
        editor->getSidechainSelector(round % kSelectableSourceCount)->select(round % 2 == 0 ? -1 : 0x6D61696E);
        sync.pullDspOutputs();
        sync.applyDspOutputs();
        std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    // Once the last changes are applied both sides agree.
    sync.applyPendingChanges(64);
    sync.advanceRamps(1.0f);
    for (int k = 0; k < kLaneCount; ++k)
        EXPECT_EQ(dspModel->getTipletList(k).size(), editor->lanes[static_cast<size_t>(k)].modules.size()) << k;
    // The split is modulatable: its unmodulated value is what the editor set.
    EXPECT_EQ(dspModel->splits[1].baseRaw, editor->splits[1].getRaw());
    EXPECT_EQ(fromRawData<int32_t>(dspModel->outputMode.raw), editor->outputMode.value);
    EXPECT_EQ(sync.getFailedMessageCount(), 0);
}

} // namespace gondra_threads_test
