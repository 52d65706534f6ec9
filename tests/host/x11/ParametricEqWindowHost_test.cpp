// "Parlo EQ" through its installed VST3 loader, embedded as a Linux host embeds it: the host
// opens the 950 x 600 large window (not the parameter list); a real click on the 0 dB line at
// 1 kHz adds a filter, and the host hears one begin, its values and one end for each host
// parameter that changed and nothing of the others; Ctrl+Z takes the filter away in one step and
// Ctrl+Shift+Z brings it back. Skips without an X server (fails when the test command
// promised one).
#include "host/LoadedEffects.h"
#include "host/x11/EmbeddedPointer.h"
#include "host/x11/EmbeddingParent.h"
#include "support/DisplayRequirement.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace corvid::test::parametriceqwindowhost {
namespace {

using namespace Steinberg;

constexpr const char* kProduct = "Parlo EQ";

// Window units at scale 1: the graph's 0 dB line at 1 kHz.
constexpr std::pair<float, float> kZeroDbAt1kHz{507, 321.5f};

TEST(ParametricEqWindowHost, AClickAddsAFilterAsOneEditPerParameterThatTheKeysUndoAndRedo)
{
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());
    RecordingRunLoop runLoop;
    RecordingHandler handler;
    EmbeddedPointer pointer(host, runLoop);
    LoadedVst3Effect effect(kProduct);
    ASSERT_TRUE(effect.ready());
    ASSERT_EQ(effect.controller->setComponentHandler(&handler), kResultOk);
    ASSERT_NO_FATAL_FAILURE(effect.start(48000, 512));

    IPlugView* view = effect.controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    RunLoopFrame plugFrame(&runLoop);
    view->setFrame(&plugFrame);
    ASSERT_EQ(view->attached(host.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    pointer.child = host.child([&] { runLoop.fireAll(); });
    ASSERT_NE(pointer.child, Window(0));
    ViewRect size;
    ASSERT_TRUE(pointer.pumpUntil([&] {
        view->getSize(&size);
        return size.getWidth() == 950;
    }));
    EXPECT_EQ(size.getHeight(), 600);
    pointer.pump(10);

    const auto values = [&] {
        std::map<Vst::ParamID, double> all;
        for (const auto& [title, id] : effect.listedParameters())
            all[id] = effect.controller->getParamNormalized(id);
        return all;
    };
    const auto before = values();
    const std::string empty = effect.state();
    handler.calls.clear();
    pointer.click(kZeroDbAt1kHz);
    ASSERT_TRUE(pointer.pumpUntil([&] { return effect.state() != empty; })) << "a filter added";
    pointer.pump(10);
    const std::string added = effect.state();

    const auto after = values();
    std::set<Vst::ParamID> changed;
    for (const auto& [id, value] : after)
        if (value != before.at(id))
            changed.insert(id);
    std::map<Vst::ParamID, std::string> edits;
    for (const auto& call : handler.calls)
        if (call.kind != 'r')
            edits[call.id] += call.kind;
    EXPECT_FALSE(changed.empty());
    std::set<Vst::ParamID> edited;
    for (const auto& [id, kinds] : edits) {
        SCOPED_TRACE(id);
        edited.insert(id);
        ASSERT_GE(kinds.size(), 3u) << kinds;
        EXPECT_EQ(kinds.front(), 'b');
        EXPECT_EQ(kinds.find_first_not_of('p', 1), kinds.size() - 1) << kinds;
        EXPECT_EQ(kinds.back(), 'e');
    }
    // Exactly the changed parameters were edited: an edit of one that ends where it started
    // makes hosts write needless automation and mark the session changed.
    for (const Vst::ParamID id : changed)
        EXPECT_EQ(edited.count(id), 1u) << id;
    for (const Vst::ParamID id : edited)
        EXPECT_EQ(changed.count(id), 1u) << id << " edited, unchanged: " << edits.at(id);

    pointer.keys({XK_Control_L}, XK_z);
    EXPECT_TRUE(pointer.pumpUntil([&] { return effect.state() == empty; })) << "one Ctrl+Z";
    pointer.keys({XK_Control_L, XK_Shift_L}, XK_z);
    EXPECT_TRUE(pointer.pumpUntil([&] { return effect.state() == added; })) << "Ctrl+Shift+Z";

    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
    effect.controller->setComponentHandler(nullptr);
}

} // namespace
} // namespace corvid::test::parametriceqwindowhost
