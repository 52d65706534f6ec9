// The flagship's own panel through its installed VST3 loader, embedded as a Linux host embeds
// it, at content scales 1 and 2: the host opens the 720 × 540 panel (not the parameter list)
// and it draws; a real pointer drag of a Glisk knob is one edit the host hears and one undo
// step (the panel's undo button takes it back); a click on snapshot A switches to B and the
// host reads B's values; with the factory presets installed in the support folder as
// scripts/install.sh installs them, the next-preset arrow steps through the six in listing
// order and back to Default (the pointer work at scale 1, where the test screen shows the
// whole panel). Skips without an X server (fails when the test command promised one).
#include "host/LoadedEffects.h"
#include "host/x11/EmbeddedPointer.h"
#include "host/x11/EmbeddingParent.h"
#include "support/DisplayRequirement.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>

// The host asks the view for its content scale support; no other file of these harnesses does.
namespace Steinberg {
DEF_CLASS_IID(IPlugViewContentScaleSupport)
} // namespace Steinberg

namespace corvid::test::vandrelwindowhost {
namespace {

using namespace Steinberg;

constexpr const char* kProduct = "Vandrel";
constexpr Vst::ParamID midId = 0;
constexpr Vst::ParamID highId = 1;

// Panel units (checked against the panel in tests/products/VandrelPanel_test.cpp).
constexpr std::pair<float, float> kMidKnob{198, 381};
constexpr std::pair<float, float> kUndo{523, 18};
constexpr std::pair<float, float> kSnapshotA{588, 18};
constexpr std::pair<float, float> kNextPreset{237, 22};

// As scripts/install.sh does: the bundle's factory presets, copied whole to where the preset
// list reads them (the scratch support folder links only the engine bundle).
void installFactoryPresets()
{
    namespace fs = std::filesystem;
    const fs::path to = hostSupportFolder().path / "presets" / "VnDl" / "FACTORY Presets";
    if (fs::exists(to))
        return;
    fs::create_directories(to.parent_path());
    fs::copy(fs::path(CORVID_ENGINE_BUNDLE) / "Contents" / "Resources" / "VnDl" / "FACTORY Presets", to,
             fs::copy_options::recursive);
}

class VandrelWindowHost : public ::testing::TestWithParam<float>
{
protected:
    EmbeddingParent host;
    RecordingRunLoop runLoop;
    RecordingHandler handler;
    EmbeddedPointer pointer{host, runLoop};

    void drive(LoadedVst3Effect& effect);
};

TEST_P(VandrelWindowHost, OpensThePanelTakesRealClicksAndDragsAndCloses)
{
    CORVID_REQUIRE_DISPLAY(host.available());
    installFactoryPresets();
    LoadedVst3Effect effect(kProduct);
    ASSERT_TRUE(effect.ready());
    ASSERT_EQ(effect.controller->setComponentHandler(&handler), kResultOk);

    IPlugView* view = effect.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    RunLoopFrame frame(&runLoop);
    view->setFrame(&frame);
    IPlugViewContentScaleSupport* scaling = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling)), kResultOk);
    ASSERT_EQ(view->attached(host.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    scaling->setContentScaleFactor(GetParam());
    scaling->release();
    pointer.child = host.child([&] { runLoop.fireAll(); });
    ASSERT_NE(pointer.child, Window(0));
    pointer.scale = GetParam();

    // The panel's size, not the parameter list's.
    ViewRect size;
    ASSERT_TRUE(pointer.pumpUntil([&] {
        view->getSize(&size);
        return size.getWidth() == int(std::lround(720 * pointer.scale));
    }));
    EXPECT_EQ(size.getHeight(), int(std::lround(540 * pointer.scale)));
    EXPECT_EQ(view->canResize(), kResultFalse);
    // It draws: the background is not one colour.
    pointer.pump(10);
    // Within the host's window (the test screen holds less than the panel at scale 2).
    const auto pixels = host.pixels(pointer.child, 0, 0, std::min(int(size.getWidth()), 1000), std::min(int(size.getHeight()), 650));
    ASSERT_FALSE(pixels.empty());
    EXPECT_GT(std::set<uint32_t>(pixels.begin(), pixels.end()).size(), 50u);

    // The pointer work at scale 1, where the test screen shows the whole panel.
    if (pointer.scale == 1) {
        drive(effect);
    }

    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
    effect.controller->setComponentHandler(nullptr);
}

void VandrelWindowHost::drive(LoadedVst3Effect& effect)
{
    // A drag on the Mid knob: one begin, values, one end; one undo step takes it back.
    const double before = effect.controller->getParamNormalized(midId);
    handler.calls.clear();
    pointer.moveTo(kMidKnob);
    pointer.button(true);
    for (int step = 1; step <= 6; ++step)
        pointer.moveTo(kMidKnob, -8.0f * float(step));
    pointer.button(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    pointer.pump();
    const double dragged = effect.controller->getParamNormalized(midId);
    EXPECT_GT(dragged, before + 0.05);
    std::string kinds;
    for (const auto& call : handler.calls)
        if (call.id == midId)
            kinds += call.kind;
    ASSERT_GE(kinds.size(), 3u) << kinds;
    EXPECT_EQ(kinds.front(), 'b');
    EXPECT_EQ(kinds.find_first_not_of('p', 1), kinds.size() - 1) << kinds;
    EXPECT_EQ(kinds.back(), 'e');
    pointer.click(kUndo);
    EXPECT_TRUE(pointer.pumpUntil([&] { return effect.controller->getParamNormalized(midId) == before; }));
    pointer.click(kUndo);
    EXPECT_EQ(effect.controller->getParamNormalized(midId), before) << "the drag was one step";

    // Snapshot B holds what A held when the editor opened; the host reads it after the switch.
    pointer.moveTo(kMidKnob);
    pointer.button(true);
    pointer.moveTo(kMidKnob, -40);
    pointer.button(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    const double inA = effect.controller->getParamNormalized(midId);
    ASSERT_NE(inA, before);
    pointer.click(kSnapshotA);
    EXPECT_TRUE(pointer.pumpUntil([&] { return effect.controller->getParamNormalized(midId) == before; }))
        << "B's Mid Glisk";
    pointer.click(kSnapshotA);
    EXPECT_TRUE(pointer.pumpUntil([&] { return effect.controller->getParamNormalized(midId) == inA; })) << "A's again";

    // The next-preset arrow: the six factory presets (Mid, High in percent) in listing order,
    // then Default. The list is read on the browser's worker; until it arrives the arrow
    // knows only Default, so the first step is repeated until the first preset comes.
    auto percent = [&](Vst::ParamID id) { return int(std::lround(effect.controller->getParamNormalized(id) * 100)); };
    auto shown = [&] { return std::pair{percent(midId), percent(highId)}; };
    const std::pair<int, int> order[] = {{10, 80}, {70, 10}, {20, 25}, {0, 0}, {15, 60}, {50, 20}};
    bool first = false;
    for (int attempt = 0; attempt < 20 && !first; ++attempt) {
        pointer.click(kNextPreset);
        first = pointer.pumpUntil([&] { return shown() == order[0]; }, 500);
    }
    ASSERT_TRUE(first) << "Mid " << shown().first << ", High " << shown().second;
    for (size_t i = 1; i < std::size(order); ++i) {
        pointer.click(kNextPreset);
        EXPECT_TRUE(pointer.pumpUntil([&] { return shown() == order[i]; }))
            << "preset " << i << ": Mid " << shown().first << ", High " << shown().second;
    }
    // After the last file: Default, both Glisks at 0.
    pointer.click(kNextPreset);
    EXPECT_TRUE(pointer.pumpUntil([&] { return shown() == std::pair{0, 0}; })) << "Default after the last";
}

INSTANTIATE_TEST_SUITE_P(Scales, VandrelWindowHost, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid::test::vandrelwindowhost
