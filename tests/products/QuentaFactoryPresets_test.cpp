// The small modular host's example racks: each loads into a fresh instance with exactly its
// modules in its lanes and its routing, and the same build writes the same bytes.
#include "engine/control/Controller.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorProduct.h"
#include "products/gain/GainProduct.h"
#include "products/gate/GateProduct.h"
#include "products/limiter/LimiterProduct.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaFactoryPresets.h"
#include "products/quenta/QuentaProduct.h"
#include "products/transientshaper/TransientShaperProduct.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <sstream>
#include <vector>

namespace corvid::quenta {
namespace {

struct Expected
{
    const char* name;
    // One list of product ids per lane, in module order. An empty list means the lane must hold no
    // module, not that it goes unchecked.
    std::array<std::vector<int32_t>, kLaneCount> lanes;
    // Values the routing switches must show after loading, by switch index. Parallel Crush expects
    // {1, 0, 0}, so the first switch is on and the other two are off.
    std::array<int, kSwitchCount> routing;
};

TEST(QuentaFactoryPresets, EachLoadsWithItsModulesAndRouting)
{
    hosting::startHosting();
    const auto presets = makeFactoryPresets();
    const Expected expected[] = {
        {"Serial Glue", {{{gain::kProductId}, {compressor::kProductId}, {limiter::kProductId}, {}}}, {0, 0, 0}},
        {"Parallel Crush", {{{}, {compressor::kProductId}, {limiter::kProductId}, {}}}, {1, 0, 0}},
        {"Gate Then Shape", {{{gate::kProductId}, {transientshaper::kProductId}, {}, {}}}, {0, 0, 0}},
    };
    // Stops the test here because the loop uses the same index for both tables. A preset added
    // without a row in the expected table would otherwise read past its end.
    ASSERT_EQ(presets.size(), std::size(expected));
    for (size_t p = 0; p < presets.size(); ++p) {
        SCOPED_TRACE(presets[p].name);
        EXPECT_EQ(presets[p].name, expected[p].name);
        // A new instance for each preset, so modules or switches left by the previous rack can't
        // make this one pass.
        PluginInstance instance = createPluginInstance(HostContext{1, 1, nullptr});
        auto model = std::dynamic_pointer_cast<QuentaEditorModel>(instance.editorModel);
        std::istringstream in(presets[p].bytes);
        // Without an accepted load the lane checks below would describe an untouched instance, so
        // a refusal ends the test.
        ASSERT_EQ(instance.controller->loadPreset(in, 0), LoadResult::accepted);
        for (int lane = 0; lane < kLaneCount; ++lane) {
            const auto& modules = model->lanes[size_t(lane)].modules;
            const auto& ids = expected[p].lanes[size_t(lane)];
            // The counts must agree before the inner loop runs, as it looks up ids by module
            // position. For an empty expected lane this is the whole check, because the inner loop
            // then has nothing to visit.
            ASSERT_EQ(modules.size(), int(ids.size())) << lane;
            for (int i = 0; i < modules.size(); ++i) {
                // A working module of the catalogue, not a stand-in for an unknown one.
                EXPECT_TRUE(std::dynamic_pointer_cast<TipletInstanceImpl>(modules.at(i))) << lane;
                // Position matters as well as presence: the same modules in another order within a
                // lane would fail.
                EXPECT_EQ(modules.at(i)->factoryEntry().id, ids[size_t(i)]) << lane;
            }
        }
        for (int k = 0; k < kSwitchCount; ++k)
            EXPECT_EQ(model->switches[size_t(k)].value, expected[p].routing[size_t(k)]) << k;
    }
}

TEST(QuentaFactoryPresets, TheCrushCompressesAtTenToOne)
{
    const auto presets = makeFactoryPresets();
    PluginInstance instance = createPluginInstance(HostContext{1, 1, nullptr});
    auto model = std::dynamic_pointer_cast<QuentaEditorModel>(instance.editorModel);
    // Index 1 is Parallel Crush, by the order the first test checks. Its lane 0 is empty and its
    // compressor is the first module of lane 1, which is why that lane is read below.
    std::istringstream in(presets[1].bytes);
    ASSERT_EQ(instance.controller->loadPreset(in, 0), LoadResult::accepted);
    auto module = std::dynamic_pointer_cast<TipletInstanceImpl>(model->lanes[1].modules.at(0));
    ASSERT_TRUE(module);
    // Reads the setting from the model of the running module, so the whole path is covered: the
    // preset bytes, the rack's load and the compressor's own state within it. The cast gives null
    // if the front instance belongs to another product.
    auto settings = std::dynamic_pointer_cast<compressor::CompressorEditorModel>(module->frontInstance().editorModel);
    ASSERT_TRUE(settings);
    EXPECT_NEAR(settings->ratio.value, 10.0f, 1e-3f);
}

// Builds the full set twice in one process and compares the bytes. Anything that differs from call
// to call, such as a clock reading or a random id written into a preset, would fail here.
TEST(QuentaFactoryPresets, TheSameBuildWritesTheSameBytes)
{
    const auto first = makeFactoryPresets();
    const auto second = makeFactoryPresets();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].bytes, second[i].bytes) << first[i].name;
}

} // namespace
} // namespace corvid::quenta
