// The multiband host's large view through its installed VST3 loader, embedded in a host's X11
// window and ticked by the host's run loop, real pointer input through the X server's test
// extension: a drag of Split 2's handle on the spectrum is one edit of the host's Split 2
// Frequency that moves it; a module panel dragged from "Pre FX" into band 3 moves the module
// there in one undo step; a ".gondra" preset dragged from another X client onto the editor
// loads, a file of another extension is refused; a host's resize is kept, stored and met by
// the next instance's editor. Skips without an X server (fails when the test command
// promised one).
#include "host/GondraStates.h"
#include "host/LoadedEffects.h"
#include "host/ModuleStates.h"
#include "host/x11/EmbeddingParent.h"
#include "platform/x11/XdndDragSource.h"
#include "support/DisplayRequirement.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace corvid::test::gondrawindowhost {
namespace {

using namespace Steinberg;

constexpr const char* kProduct = "Gondra";
constexpr int kViewWidth = 1200;
// Split 2's handle at its default on the spectrum strip, in view units: the strip runs from
// x 186 to 1014 from y 194 down (below the top bar, the macros and the modulation tabs), its
// handles 3 units in from either end, so 488 Hz (0.3956 of 60 Hz to 12 kHz, exponentially)
// lies at 186 + 3 + 325. The pointer grabs it near the strip's top.
constexpr int kHandleX = 514;
constexpr int kHandleY = 204;
constexpr int kDrag = 60; // units to the right
// A module panel's header at the top of the "Pre FX" lane, and a place in band 3's lane below
// its header.
constexpr float kModuleX = 60;
constexpr float kModuleY = 240;
constexpr float kBand3X = 590;
constexpr float kBand3Y = 400;
// The top bar's Undo button.
constexpr float kUndoX = 690;
constexpr float kUndoY = 22;

// A press at (x, y) of `child`, a move by (dx, dy) in steps and a release, as a user's mouse
// makes them.
void drag(Display* display, Window child, int x, int y, int dx, int dy, const std::function<void()>& pump)
{
    int rootX = 0, rootY = 0;
    Window ignored = 0;
    XTranslateCoordinates(display, child, DefaultRootWindow(display), x, y, &rootX, &rootY, &ignored);
    auto settle = [&] {
        XFlush(display);
        for (int i = 0; i < 5; ++i) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    settle();
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    settle();
    for (int step = 1; step <= 8; ++step) {
        XTestFakeMotionEvent(display, -1, rootX + step * dx / 8, rootY + step * dy / 8, CurrentTime);
        settle();
    }
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    settle();
}

// The editor attached to the host's window for the case's length: removed and released when
// the case ends, also when an assertion ends it early, so that no view outlives the run loop
// and frame it was lent (they go with the case) into the cases after it.
class AttachedView
{
public:
    AttachedView(IPlugView* v, RunLoopFrame& frame, void* parent) : view(v)
    {
        if (!view)
            return;
        view->setFrame(&frame);
        isAttached = view->attached(parent, kPlatformTypeX11EmbedWindowID) == kResultOk;
    }
    ~AttachedView()
    {
        if (!view)
            return;
        if (isAttached) {
            EXPECT_EQ(view->removed(), kResultOk);
        }
        view->setFrame(nullptr);
        view->release();
    }
    AttachedView(const AttachedView&) = delete;
    AttachedView& operator=(const AttachedView&) = delete;

    bool ok() const { return view && isAttached; }

    IPlugView* view;
    bool isAttached = false;
};

// Files dropped on the editor from another X client, the XDND protocol spoken step by step: a
// preset the product saved (Split 2 moved) loads when its name ends in ".gondra"; the same
// bytes under another extension are not offered a drop and change nothing.
TEST(GondraWindowHost, APresetDroppedOnTheEditorLoadsAnotherExtensionIsRefused)
{
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());

    // The preset as the product writes it: a VST2 host's program chunk.
    std::string preset;
    float moved = 0.0f;
    {
        LoadedVst2Effect maker(kProduct);
        ASSERT_TRUE(maker.effect);
        const int32_t split2 = maker.parameterIndex("Split 2 Frequency");
        ASSERT_GE(split2, 0);
        maker.effect->setParameter(maker.effect, split2, 0.6f);
        moved = maker.effect->getParameter(maker.effect, split2);
        void* data = nullptr;
        const intptr_t size = maker.dispatch(vst2::effGetChunk, 1, 0, &data);
        ASSERT_GT(size, 0);
        preset.assign(static_cast<const char*>(data), size_t(size));
    }
    std::string folder = (std::filesystem::temp_directory_path() / "corvid-drop-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    struct Remove
    {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{folder};
    auto write = [&](const std::string& name) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << preset;
        return "file://" + path + "\r\n";
    };

    LoadedVst3Effect effect(kProduct);
    ASSERT_TRUE(effect.ready());
    const Vst::ParamID split2 = effect.parameterId("Split 2 Frequency");
    ASSERT_NE(split2, Vst::kNoParamId);
    const double before = effect.controller->getParamNormalized(split2);
    ASSERT_GT(std::fabs(double(moved) - before), 0.05);

    RecordingRunLoop runLoop;
    RunLoopFrame frame(&runLoop);
    AttachedView attached(effect.controller->createView(Vst::ViewType::kEditor), frame, host.handle());
    ASSERT_TRUE(attached.ok());
    auto pump = [&] { runLoop.fireAll(); };
    const Window child = host.child(pump);
    ASSERT_NE(child, 0u);
    for (int i = 0; i < 5; ++i)
        pump();
    // The host's run loop, ticked in short slices until `done` holds or `timeout` passes.
    auto pumpUntil = [&](const auto& done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            pump();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
        return done();
    };
    // A source speaks only to a window that announces it takes drops: until the editor has
    // made its drop target, an enter would be lost and no status would ever come.
    auto announcesDrops = [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const bool aware = XGetWindowProperty(host.display, child, XInternAtom(host.display, "XdndAware", False), 0,
                                              1, False, AnyPropertyType, &type, &format, &count, &remaining, &data)
                               == Success
                           && count > 0;
        if (data)
            XFree(data);
        return aware;
    };
    ASSERT_TRUE(pumpUntil(announcesDrops, std::chrono::seconds(5)));
    // Over the lanes, where nothing but the drop targets takes a file.
    const int x = 600, y = 420;

    {
        SCOPED_TRACE("another extension");
        testsupport::XdndDragSource source(write("Moved.fxp"));
        source.enter(child, source.atom("text/uri-list"));
        source.position(child, x, y);
        XClientMessageEvent status{};
        ASSERT_TRUE(source.await("XdndStatus", status, pumpUntil));
        EXPECT_EQ(status.data.l[1] & 1, 0) << "no drop offered";
        source.send(child, "XdndLeave", 0, 0, 0, 0);
        for (int i = 0; i < 5; ++i)
            pump();
        EXPECT_EQ(effect.controller->getParamNormalized(split2), before);
    }
    {
        SCOPED_TRACE("a preset");
        testsupport::XdndDragSource source(write("Moved.gondra"));
        source.enter(child, source.atom("text/uri-list"));
        source.position(child, x, y);
        XClientMessageEvent status{};
        ASSERT_TRUE(source.await("XdndStatus", status, pumpUntil));
        EXPECT_EQ(status.data.l[1] & 1, 1) << "a copy offered";
        source.send(child, "XdndDrop", 0, CurrentTime, 0, 0);
        XClientMessageEvent finished{};
        ASSERT_TRUE(source.await("XdndFinished", finished, pumpUntil));
        EXPECT_EQ(finished.data.l[1] & 1, 1) << "the source hears the drop was taken";
        EXPECT_TRUE(pumpUntil([&] { return std::fabs(effect.controller->getParamNormalized(split2) - moved) < 1e-4; },
                              std::chrono::seconds(5)))
            << effect.controller->getParamNormalized(split2);
    }
}

TEST(GondraWindowHost, ADragOfSplitTwosHandleIsOneEditThatMovesIt)
{
    RecordingHandler handler; // outlives the instance, which may call it until terminated
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());
    LoadedVst3Effect effect(kProduct);
    ASSERT_TRUE(effect.ready());
    const Vst::ParamID split2 = effect.parameterId("Split 2 Frequency");
    ASSERT_NE(split2, Vst::kNoParamId);
    effect.controller->setComponentHandler(&handler);
    const double before = effect.controller->getParamNormalized(split2);

    RecordingRunLoop runLoop;
    RunLoopFrame frame(&runLoop);
    AttachedView attached(effect.controller->createView(Vst::ViewType::kEditor), frame, host.handle());
    ASSERT_TRUE(attached.ok());
    IPlugView* view = attached.view;
    auto pump = [&] { runLoop.fireAll(); };
    const Window child = host.child(pump);
    ASSERT_NE(child, 0u);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    // The view at the scale it opened at: its width over its width in units.
    const float scale = float(size.getWidth()) / float(kViewWidth);
    ASSERT_GT(scale, 0.0f);
    for (int i = 0; i < 5; ++i)
        pump();

    drag(host.display, child, int(std::lround(kHandleX * scale)), int(std::lround(kHandleY * scale)),
         int(std::lround(kDrag * scale)), 0, pump);

    // The handle follows the pointer: 60 of the strip's 822 units.
    EXPECT_NEAR(effect.controller->getParamNormalized(split2) - before, double(kDrag) / 822.0, 0.01);
    std::string calls;
    for (const auto& call : handler.calls)
        if (call.id == split2)
            calls += call.kind;
    ASSERT_GE(calls.size(), 3u) << calls;
    EXPECT_EQ(calls.front(), 'b') << calls;
    EXPECT_EQ(calls.back(), 'e') << calls;
    EXPECT_EQ(calls.find('b', 1), std::string::npos) << calls;
    EXPECT_EQ(calls.find('e'), calls.size() - 1) << calls;
    effect.controller->setComponentHandler(nullptr);
}

TEST(GondraWindowHost, AModuleDraggedFromPreFxIntoBandThreeMovesThere)
{
    RecordingHandler handler; // outlives the instance, which may call it until terminated
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());
    LoadedVst3Effect effect(kProduct);
    ASSERT_TRUE(effect.ready());
    const std::string fresh = blobOf(effect.state());
    const size_t prefix = fresh.size() - gondrastates::kFreshModelPart;
    const std::string gain = moduleBlob("wUj Gain", {});
    ASSERT_FALSE(gain.empty());
    gondrastates::StateBuilder state(fresh);
    state.lanes[gondrastates::kPreFx].push_back(moduleRecord("wtgn", "wUj Gain", 1, gain));
    {
        MemoryStream in;
        in.data = vst3StateOf(state.blob());
        ASSERT_EQ(effect.component->setState(&in), kResultOk);
    }
    ASSERT_EQ(gondrastates::laneModuleCounts(blobOf(effect.state()), prefix), (std::array<int, 7>{0, 0, 0, 0, 0, 1, 0}));
    effect.controller->setComponentHandler(&handler);

    RecordingRunLoop runLoop;
    RunLoopFrame frame(&runLoop);
    AttachedView attached(effect.controller->createView(Vst::ViewType::kEditor), frame, host.handle());
    ASSERT_TRUE(attached.ok());
    IPlugView* view = attached.view;
    auto pump = [&] { runLoop.fireAll(); };
    const Window child = host.child(pump);
    ASSERT_NE(child, 0u);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    const float scale = float(size.getWidth()) / float(kViewWidth);
    for (int i = 0; i < 5; ++i)
        pump();
    auto at = [&](float units) { return int(std::lround(units * scale)); };
    drag(host.display, child, at(kModuleX), at(kModuleY), at(kBand3X - kModuleX), at(kBand3Y - kModuleY), pump);
    for (int i = 0; i < 5; ++i)
        pump();

    EXPECT_EQ(gondrastates::laneModuleCounts(blobOf(effect.state()), prefix), (std::array<int, 7>{0, 0, 1, 0, 0, 0, 0}));

    // One undo step: the top bar's Undo puts it back.
    drag(host.display, child, at(kUndoX), at(kUndoY), 0, 0, pump);
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_EQ(gondrastates::laneModuleCounts(blobOf(effect.state()), prefix), (std::array<int, 7>{0, 0, 0, 0, 0, 1, 0}));
    effect.controller->setComponentHandler(nullptr);
}

// A host makes the editor narrower (it opens as wide as the test screen lets it): the scale
// follows the width, in the steps the size check answers; the size is stored, and the editor
// of the next instance opens at it.
TEST(GondraWindowHost, AResizedEditorKeepsItsSizeAndTheNextInstanceOpensAtIt)
{
    EmbeddingParent host;
    CORVID_REQUIRE_DISPLAY(host.available());
    RecordingRunLoop runLoop;
    auto open = [&](LoadedVst3Effect& effect, RunLoopFrame& frame) {
        IPlugView* view = effect.controller->createView(Vst::ViewType::kEditor);
        EXPECT_NE(view, nullptr);
        if (!view)
            return view;
        view->setFrame(&frame);
        EXPECT_EQ(view->attached(host.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_NE(host.child([&] { runLoop.fireAll(); }), 0u);
        return view;
    };
    auto close = [](IPlugView* view) {
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
        view->release();
    };

    ViewRect resized, opened;
    {
        LoadedVst3Effect effect(kProduct);
        ASSERT_TRUE(effect.ready());
        RunLoopFrame frame(&runLoop);
        IPlugView* view = open(effect, frame);
        ASSERT_NE(view, nullptr);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        opened = size;
        const float scale = float(size.getWidth()) / float(kViewWidth);
        EXPECT_EQ(view->canResize(), kResultTrue);
        // A tenth narrower, and taller than the scale alone would make it.
        const int32 width = int32(std::lround(float(kViewWidth) * scale * 0.9f));
        resized = ViewRect(0, 0, width, int32(std::lround(700.0f * scale * 0.9f)));
        ASSERT_EQ(view->checkSizeConstraint(&resized), kResultOk);
        EXPECT_NEAR(resized.getWidth(), width, float(kViewWidth) * 0.05f);
        EXPECT_LT(resized.getWidth(), size.getWidth());
        EXPECT_EQ(view->onSize(&resized), kResultOk);
        for (int i = 0; i < 5; ++i)
            runLoop.fireAll();
        ViewRect after;
        ASSERT_EQ(view->getSize(&after), kResultOk);
        EXPECT_EQ(after.getWidth(), resized.getWidth());
        EXPECT_EQ(after.getHeight(), resized.getHeight());
        close(view);
    }
    {
        LoadedVst3Effect effect(kProduct);
        ASSERT_TRUE(effect.ready());
        RunLoopFrame frame(&runLoop);
        IPlugView* view = open(effect, frame);
        ASSERT_NE(view, nullptr);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), resized.getWidth());
        EXPECT_EQ(size.getHeight(), resized.getHeight());
        // Back to the size it opened at, for the editors opened after this one: laid out before
        // the view closes, as closing stores the size the window has then (closed at once, the
        // resized size stayed stored and every later editor of the process opened scaled, so
        // the drop, split and module cases after this one missed their targets).
        EXPECT_EQ(view->onSize(&opened), kResultOk);
        for (int i = 0; i < 5; ++i)
            runLoop.fireAll();
        ViewRect back;
        ASSERT_EQ(view->getSize(&back), kResultOk);
        EXPECT_EQ(back.getWidth(), opened.getWidth());
        EXPECT_EQ(back.getHeight(), opened.getHeight());
        close(view);
    }
}

} // namespace
} // namespace corvid::test::gondrawindowhost
