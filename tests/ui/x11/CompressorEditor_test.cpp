// The compressor's panel inside its real VST3 editor view, embedded in an X window as a host
// embeds it: a meter drag by synthesized pointer events sweeps "Threshold" over the meter's
// scale in one host edit, and the host's "Fast" mode rebinds the attack knob at once.
// GoogleTest comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "formats/Vst3TestHost.h"
#include "platform/x11/WindowTestUI.h"
#include "ui/x11/EmbeddedVst3Editor.h"

#include "engine/core/model/ProxyParameter.h"
#include "engine/formats/vst3/Vst3EditorView.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/modules/CompressorLevelMeter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/UI.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorPanel.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace corvid {
namespace {

using namespace Steinberg;
using test::pumpUntil;

// The test parameter is the UI scale, so each test runs once at one pixel per unit and once at
// two. Positions are given in UI units and turned into screen pixels by onScreen.
class CompressorEditorWindow : public ::testing::TestWithParam<float>
{
protected:
    void SetUp() override
    {
        // A fatal failure inside open() ends only that function; this wrapper ends SetUp too,
        // before the null pointers it would leave are used.
        ASSERT_NO_FATAL_FAILURE(embedded.open(productId("wtcp"), 800, 900, &handler, &plugFrame));
        display = embedded.display;
        window = &embedded.editor->getWindow();
        ui = embedded.ui;
        ASSERT_FALSE(ui->root()->children().empty());
        panel = std::dynamic_pointer_cast<compressor::CompressorPanel>(ui->root()->children().front());
        ASSERT_NE(panel, nullptr) << "the compressor's editor shows its panel";
        // The first blit shows that the panel has been shown and drawn; its meter is looked up
        // only after that.
        ASSERT_TRUE(pumpUntil([&] { return window->view() && window->view()->blitCount() > 0; }));
        ASSERT_NE(panel->meter(), nullptr) << "filled when shown";
        model = std::dynamic_pointer_cast<compressor::CompressorEditorModel>(panel->frame()->editorModel());
        ASSERT_NE(model, nullptr);

        // The UI scale the user chose, as the window size handler applies it: the view follows.
        ui->setUIScale(GetParam());
        // Lays the tree out at the new scale first, so that the pixel size read next is the new
        // one.
        ui->validate();
        const ISize pixels = ui->pixelSizeRounded();
        // The server resizes the window in its own time. Pointer events sent before that could
        // land outside the old, smaller window.
        ASSERT_TRUE(pumpUntil([&] {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, ::Window(window->getNativeView()), &attributes);
            return attributes.width == pixels.width && attributes.height == pixels.height;
        })) << "the embedded view takes the panel's size at scale " << GetParam();
    }

    // A point of the UI (units) on the screen.
    std::pair<int, int> onScreen(float x, float y)
    {
        // At scale 2 the unit point (10, 20) is pixel (20, 40) of the view, which the server then
        // translates to the root window, as XTest expects.
        const float s = ui->pixelScale();
        int rx = 0, ry = 0;
        ::Window child = None;
        XTranslateCoordinates(display, ::Window(window->getNativeView()), X11Display::shared().rootWindow(),
                              int(x * s), int(y * s), &rx, &ry, &child);
        return {rx, ry};
    }

    void moveTo(float x, float y)
    {
        const auto [sx, sy] = onScreen(x, y);
        XTestFakeMotionEvent(display, -1, sx, sy, CurrentTime);
        X11Display::shared().flush();
        // The condition is never true, so this pumps for the full 30 ms and gives the editor time
        // to handle each move before the next is sent.
        pumpUntil([] { return false; }, std::chrono::milliseconds(30));
    }

    // Doesn't pump; the caller waits for the drag to start or end instead.
    void button(bool down)
    {
        XTestFakeButtonEvent(display, Button1, down ? True : False, CurrentTime);
        X11Display::shared().flush();
    }

    int count(char kind, Vst::ParamID id) const
    {
        int n = 0;
        for (const auto& call : handler.calls)
            n += call.kind == kind && call.id == id ? 1 : 0;
        return n;
    }

    // The handler and frame are declared before `embedded` and so outlive it: its destructor still
    // detaches both from the controller and the view.
    test::RecordingHandler handler;
    test::SizingPlugFrame plugFrame;
    test::EmbeddedVst3Editor embedded;
    ::Display* display = nullptr;
    UIWindowX11* window = nullptr;
    // These shared pointers are declared after `embedded`, so they let go of the UI, panel and
    // model before the editor is taken down.
    std::shared_ptr<UI> ui;
    std::shared_ptr<compressor::CompressorPanel> panel;
    std::shared_ptr<compressor::CompressorEditorModel> model;
};

TEST_P(CompressorEditorWindow, AFullHeightMeterDragSweepsTheThresholdInOneHostEdit)
{
    const auto& meter = panel->meter();
    const Rect r = meter->boundsInWindow();
    const float x = (r.left + r.right) / 2, h = r.height();
    embedded.controller->setParamNormalized(compressor::CompressorIndex::threshold, 0.0);
    // A gain of 0.01 is -40 dB and 1.99526 is +6 dB, so the drag below has to cover 46 dB.
    ASSERT_FLOAT_EQ(model->threshold.value, 0.01f);
    const auto threshold = static_cast<Vst::ParamID>(compressor::CompressorIndex::threshold);

    // Three units above the bottom edge, to press inside the meter. The later positions count from
    // here, so the fourth step has travelled exactly one height and ends 3 units above the meter's
    // top, where the drag must still go on.
    moveTo(x, r.bottom - 3);
    button(true);
    // Moves sent before the drag has begun would not count towards it.
    ASSERT_TRUE(pumpUntil([&] { return meter->dragHandler.dragging; }));
    moveTo(x + 40, r.bottom - 3);
    EXPECT_FLOAT_EQ(model->threshold.value, 0.01f) << "horizontal moves change nothing";
    for (int step = 1; step <= 4; ++step)
        moveTo(x, r.bottom - 3 - h * float(step) / 4);
    EXPECT_NEAR(model->threshold.value, 1.99526f, 2e-3f) << "a full height reaches +6 dB";
    // Twice the height, to show that the value stops at the top of the scale.
    moveTo(x, r.bottom - 3 - 2 * h);
    EXPECT_NEAR(model->threshold.value, 1.99526f, 1e-4f) << "and goes no further";
    button(false);
    // The release must have been handled, or the closing 'e' might not be recorded yet.
    ASSERT_TRUE(pumpUntil([&] { return !meter->dragHandler.dragging; }));

    // Drops the 'r' calls, which could otherwise stand first or last and upset the order checks
    // below.
    handler.calls.erase(std::remove_if(handler.calls.begin(), handler.calls.end(),
                                       [](const test::RecordingHandler::Call& c) { return c.kind == 'r'; }),
                        handler.calls.end());
    EXPECT_EQ(count('b', threshold), 1);
    EXPECT_EQ(count('e', threshold), 1);
    // A lower bound, since the number of 'p' calls depends on how many moves the window handles.
    EXPECT_GE(count('p', threshold), 2);
    EXPECT_EQ(handler.calls.front().kind, 'b');
    EXPECT_EQ(handler.calls.back().kind, 'e');
    EXPECT_EQ(meter->thresholdRow(), meter->pixelCount());
}

TEST_P(CompressorEditorWindow, FastModeFromTheHostRebindsTheAttackKnobAtOnce)
{
    const auto& knob = panel->attackKnob();
    embedded.controller->setParamNormalized(compressor::CompressorIndex::attack, 0.0);
    // Outside fast mode the knob drives the model's own Attack parameter.
    EXPECT_EQ(knob->dragHandler.getParameter().get(), &model->attack);
    // Nothing is pumped between this call and the checks, so the knob must be rebound before the
    // call returns.
    embedded.controller->setParamNormalized(compressor::CompressorIndex::mode, 1.0);
    ASSERT_EQ(model->mode.value, compressor::CompressorConstants::fast);
    EXPECT_EQ(knob->dragHandler.getParameter(), panel->attackProxy());
    // The proxy has its own text: it reads 0.00 while the Attack parameter behind it keeps 0.001.
    EXPECT_EQ(knob->dragHandler.getParameter()->getText(), L"0.00\u202Fms");
    EXPECT_FLOAT_EQ(model->attack.value, 0.001f) << "the switch leaves Attack alone";
}

INSTANTIATE_TEST_SUITE_P(Scales, CompressorEditorWindow, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid
