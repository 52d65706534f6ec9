// The filter's processor on an audio thread feeding the analysis stream while its panel drains
// it on this one, as in a host with the editor open: the panel takes whole chunks, analyses at
// most once a tick, and the threads meet only in the stream (run under ThreadSanitizer too).
#include "platform/ScratchFolder.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/filter/FilterDsp.h"
#include "products/filter/FilterModels.h"
#include "products/filter/FilterPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace corvid {
namespace {

const auto* const filterThreadsScratch = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

TEST(FilterPanelThreads, ThePanelDrainsWhatTheProcessorWritesOnAnotherThread)
{
    test::BundleResources resources;
    PluginInstance instance = ModuleRegistry::create(productId("wtfi"), HostContext{1, 1, 0});
    auto model = std::dynamic_pointer_cast<filter::FilterEditorModel>(instance.editorModel);
    ASSERT_TRUE(model && model->analysisStream);
    auto* dsp = dynamic_cast<filter::FilterDsp*>(instance.dsps.at(0).get());
    ASSERT_TRUE(dsp);
    auto panel = std::make_shared<filter::FilterPanel>(instance.controller);
    panel->populate();
    model->panelAttached->store(true);
    dsp->prepare(48000.0f);

    constexpr int blocks = 3000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        for (int b = 0; b < blocks; ++b) {
            std::fill(left.begin(), left.end(), 1.0f);
            std::fill(right.begin(), right.end(), 1.0f);
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data(), right.data());
            ctx.frames = 64;
            ctx.publishOutputs = true;
            dsp->process(ctx);
            if (b % 16 == 0)
                std::this_thread::yield();
        }
        done.store(true);
    });
    int64_t ticks = 0;
    while (!done.load()) {
        panel->update();
        ++ticks;
        std::this_thread::yield();
    }
    audio.join();
    panel->update();
    const int left = model->analysisStream->available();
    EXPECT_GE(left, 1);
    EXPECT_LE(left, filter::FilterPanel::chunkSamples);
    EXPECT_GT(panel->analyses(), 0);
    EXPECT_LE(panel->analyses(), ticks + 1) << "at most one analysis a tick";
    EXPECT_EQ(panel->windowPosition() % filter::FilterPanel::chunkSamples, 0) << "whole chunks only";
}

} // namespace
} // namespace corvid
