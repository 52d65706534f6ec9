// The stereo product's real VST3 editor view embedded in an X window as a host embeds it:
// the panel is filled when the window shows it and the view has the panel's size. GoogleTest
// comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/x11/EmbeddedVst3Editor.h"

#include "engine/formats/vst3/Vst3EditorView.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/UI.h"
#include "products/stereo/StereoPanel.h"
#include "products/stereo/TipletStereoMeter.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <X11/Xlib.h>

#include <cmath>
#include <memory>

namespace corvid {
namespace {

using namespace Steinberg;

TEST(StereoEditorWindow, OpensFilledAtThePanelsSize)
{
    ::Display* display = X11Display::shared().display();
    if (!display)
        GTEST_SKIP() << "no X server";
    test::EmbeddedVst3Editor embedded;
    ASSERT_NO_FATAL_FAILURE(embedded.open(productId("wtst"), 400, 300));
    IPlugView* view = embedded.view;
    Vst3Editor* editor = embedded.editor;
    std::shared_ptr<UI> ui = embedded.ui;
    EXPECT_TRUE(test::pumpUntil([&] { return editor->getWindow().view()->blitCount() > 0; }));

    ASSERT_FALSE(ui->root()->children().empty());
    auto panel = std::dynamic_pointer_cast<stereo::StereoPanel>(ui->root()->children().front());
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->knobRow(), nullptr) << "a shown panel has its controls";
    EXPECT_EQ(panel->knobRow()->children().size(), 3u);
    EXPECT_EQ(panel->meter()->columns, 139) << "the meter took its laid-out width";

    // Header, content and footer, at the scale the frame opens with.
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    const float scale = ui->pixelScale();
    EXPECT_EQ(size.getWidth(), int32_t(std::lround(UITiplet::width * scale)));
    EXPECT_EQ(size.getHeight(), int32_t(std::lround((UITiplet::headerHeight + stereo::StereoPanel::contentHeight +
                                                     UITiplet::footerHeight) *
                                                    scale)));
}

} // namespace
} // namespace corvid
