// The tape stop's editor inside its real VST3 view, embedded in an X window as a host embeds
// it, with audio running between the window's frames: a synthesized click on the tape machine
// stops the sound and the reels slow to a standstill over Stop Time; a second click starts both
// again; each click is one edit the host sees and one undo step. GoogleTest comes before
// Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "formats/Vst3TestHost.h"
#include "platform/x11/WindowTestUI.h"
#include "support/DisplayRequirement.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/EmbeddedVst3Editor.h"

#include "engine/control/UndoHandler.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/ui/editor/Editor.h"
#include "products/tapestop/TapeStopModels.h"
#include "products/tapestop/TapeStopPanel.h"
#include "products/tapestop/TapeStopWidgets.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using namespace Steinberg;
using test::pumpUntil;

constexpr int kFrames = 512;
constexpr double kRate = 48000.0;

class TapeStopEditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(X11Display::shared().display());
        ASSERT_NO_FATAL_FAILURE(embedded.open(productId("wtts"), 600, 600, &handler, &plugFrame));
        ASSERT_EQ(embedded.component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)),
                  kResultOk);
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kFrames, kRate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(embedded.component->setActive(true), kResultOk);
        processor->setProcessing(true);
        auto* vst3 = dynamic_cast<Vst3*>(embedded.controller);
        ASSERT_NE(vst3, nullptr);
        model = std::dynamic_pointer_cast<tapestop::TapeStopEditorModel>(vst3->getInstance().editorModel);
        ASSERT_NE(model, nullptr);
        undo = vst3->getInstance().editor->getUndoHandler();
        ASSERT_NE(undo, nullptr);
        window = &embedded.editor->getWindow();
        ASSERT_TRUE(pumpUntil([&] {
            panel = embedded.ui->root()->children().empty()
                        ? nullptr
                        : std::dynamic_pointer_cast<tapestop::TapeStopPanel>(embedded.ui->root()->children().front());
            return panel && panel->tape() && window->view() && window->view()->blitCount() > 0;
        }));
    }
    void TearDown() override
    {
        if (processor) {
            processor->setProcessing(false);
            embedded.component->setActive(false);
            processor->release();
        }
        embedded.close();
    }

    // Blocks of a -12 dBFS sine, the host's changes (if any) with the first; the loudest output.
    float play(int blocks, Vst::IParameterChanges* changes = nullptr)
    {
        float loudest = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kFrames; ++i, ++t)
                block.in[0][size_t(i)] = block.in[1][size_t(i)] =
                    0.25f * float(std::sin(2 * 3.141592653589793 * 1000.0 * double(t) / kRate));
            Vst::ProcessData data = block.data(kFrames, b == 0 ? changes : nullptr);
            EXPECT_EQ(processor->process(data), kResultOk);
            for (const float x : block.out[0])
                loudest = std::max(loudest, std::fabs(x));
        }
        return loudest;
    }
    // The window's frames for a while: the editor takes the processor's published speed.
    void frames(int ms = 30)
    {
        X11Display::shared().flush();
        pumpUntil([] { return false; }, std::chrono::milliseconds(ms));
    }
    // A press and release of the left button on the tape machine's middle, as the X server
    // delivers them, and the host passing the edit on to the processor with the next block.
    void clickTape()
    {
        const Rect r = panel->tape()->boundsInWindow();
        const float s = embedded.ui->pixelScale();
        int rx = 0, ry = 0;
        ::Window child = None;
        XTranslateCoordinates(embedded.display, ::Window(window->getNativeView()), X11Display::shared().rootWindow(),
                              int(r.centerX() * s), int(r.centerY() * s), &rx, &ry, &child);
        XTestFakeMotionEvent(embedded.display, -1, rx, ry, CurrentTime);
        frames();
        const size_t before = handler.calls.size();
        XTestFakeButtonEvent(embedded.display, Button1, True, CurrentTime);
        XTestFakeButtonEvent(embedded.display, Button1, False, CurrentTime);
        ASSERT_TRUE(pumpUntil([&] {
            return handler.calls.size() >= before + 3 && handler.calls.back().kind == 'e';
        }));
        hostChanges.clear();
        const auto& edit = handler.calls[handler.calls.size() - 2];
        hostChanges.add(edit.id, 0, edit.value);
        frames(450); // the next press is no double click
    }
    float reel() const { return panel->tape()->leftReelDegrees(); }

    test::RecordingHandler handler;
    test::SizingPlugFrame plugFrame;
    test::BundleResources resources;
    test::EmbeddedVst3Editor embedded;
    Vst::IAudioProcessor* processor = nullptr;
    std::shared_ptr<tapestop::TapeStopEditorModel> model;
    std::shared_ptr<UndoHandler> undo;
    UIWindowX11* window = nullptr;
    std::shared_ptr<tapestop::TapeStopPanel> panel;
    test::StereoBlock block{kFrames};
    test::ParamChanges hostChanges;
    int64_t t = 0;
};

TEST_F(TapeStopEditorWindow, AClickOnTheTapeStopsItOverStopTimeAndASecondStartsItAgain)
{
    // Running: the tone comes through and the reels turn at full speed.
    EXPECT_GT(play(20), 0.2f);
    ASSERT_TRUE(pumpUntil([&] { return model->currentSpeed.value == 1.0f; }));
    float before = reel();
    play(2);
    frames(100);
    EXPECT_NE(reel(), before) << "the reels turn";

    // The first click: "Play" off as one host edit and one undo step.
    const int changes = undo->getChangeCounter();
    handler.calls.clear();
    ASSERT_NO_FATAL_FAILURE(clickTape());
    EXPECT_EQ(model->play.value, 0);
    EXPECT_EQ(handler.kinds(), "bpe");
    EXPECT_EQ(handler.calls.front().id, Vst::ParamID(tapestop::TapeStopIndex::play));
    EXPECT_EQ(undo->getChangeCounter(), changes + 1);

    // Stop Time is 0.2 s: 9600 frames, under 19 blocks. Halfway the tape still moves, slower.
    EXPECT_GT(play(9, &hostChanges), 0.05f) << "still heard while the tape slows";
    frames();
    ASSERT_TRUE(pumpUntil([&] { return model->currentSpeed.value < 1.0f; }));
    const float halfway = model->currentSpeed.value;
    EXPECT_GT(halfway, 0.0f);
    before = reel();
    frames(100);
    EXPECT_NE(reel(), before) << "still turning halfway through the stop";
    play(12);
    ASSERT_TRUE(pumpUntil([&] { return model->currentSpeed.value == 0.0f; }));
    EXPECT_EQ(play(4), 0.0f) << "stopped and died away";
    frames();
    before = reel();
    frames(200);
    EXPECT_EQ(reel(), before) << "the reels stand still";

    // The second click starts the tape again.
    handler.calls.clear();
    ASSERT_NO_FATAL_FAILURE(clickTape());
    EXPECT_EQ(model->play.value, 1);
    EXPECT_EQ(handler.kinds(), "bpe");
    EXPECT_EQ(undo->getChangeCounter(), changes + 2);
    EXPECT_GT(play(25, &hostChanges), 0.2f);
    ASSERT_TRUE(pumpUntil([&] { return model->currentSpeed.value == 1.0f; }));
    before = reel();
    play(2);
    frames(100);
    EXPECT_NE(reel(), before) << "turning again";
}

TEST_F(TapeStopEditorWindow, TheHostsEditorIsThePanelItResizes)
{
    ViewRect size;
    ASSERT_EQ(embedded.view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), int32(std::lround(157 * embedded.ui->pixelScale())));
    ViewRect asked(0, 0, 300, 200);
    ASSERT_EQ(embedded.view->checkSizeConstraint(&asked), kResultOk);
    ASSERT_EQ(embedded.view->onSize(&asked), kResultOk);
    frames();
    ASSERT_EQ(embedded.view->onSize(&size), kResultOk);
    frames();
    EXPECT_NE(std::dynamic_pointer_cast<tapestop::TapeStopPanel>(embedded.ui->root()->children().front()), nullptr);
}

} // namespace
} // namespace corvid
