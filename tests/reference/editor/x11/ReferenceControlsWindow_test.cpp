// The reference control row in an editor shown in a window on a real X server: its layout
// and pixels at scales 1 and 2 (reviewed by eye once, then pinned), and the notice window a
// profile that cannot be read opens over the editor. GoogleTest comes before Xlib.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "platform/ScratchFolder.h"
#include "reference/editor/ReferenceTestProduct.h"
#include "support/DisplayRequirement.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/x11/WindowTitle.h"

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/Window.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Buttons.h"

#include <X11/Xlib.h>

#include <fstream>
#include <memory>
#include <string>

namespace corvid {
namespace {

// Puts the row made by the handler into a real X window, so tests can read its bounds and pixels
// and see a notice open over it. The ui, view, handler and model are inherited from the base
// fixture.
class ReferenceControlsWindow : public test::ReferenceFixture
{
protected:
    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(X11Display::shared().display() != nullptr);
        loadColorTheme();
        host = std::make_unique<test::HostWindow>(100, 80, 600, 80);
        blocker = std::make_shared<ModalBlocker>();
        blocker->setMargins(0);
        // The blocker joins the ui's root before the window opens; its modalDepth is how a test
        // later sees that a notice is showing.
        ui->root()->addChild(blocker);
        window = std::make_shared<UIWindowX11>();
        window->open(WindowKind::Embedded, 0, host->id, ui);
        X11Display::shared().sync();
        attach();
        row = handler.createControls();
        row->setFixedHeight(30);
        row->setMarginsLeftTop(8, 0);
        // A tool bar's colour behind the row, as the equalisers' tools show it.
        view->setBackgroundColor(themePalette().main_background);
        view->addChild(row);
        model()->referenceName->setName(L"Pink Noise", ParameterSource::host);
        frame();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp stopped early, for instance at the display
        // check, so window can still be null here.
        handler.detach();
        if (window)
            window->close();
    }

    // Declared before window: members are destroyed in reverse order, so the embedded window goes
    // before the host whose id it was given.
    std::unique_ptr<test::HostWindow> host;
    std::shared_ptr<ModalBlocker> blocker;
    std::shared_ptr<UIWindowX11> window;
    std::shared_ptr<UIComponent> row;
};

class ReferenceControlsPixels : public ReferenceControlsWindow, public ::testing::WithParamInterface<float>
{
};

TEST_P(ReferenceControlsPixels, RowRendersAsReviewed)
{
    const float scale = GetParam();
    setMode(ReferenceConstants::stored);
    ui->setUIScale(scale);
    for (int i = 0; i < 3; ++i)
        frame();
    ASSERT_NE(ui->window(), nullptr);

    const Rect dropDown = handler.sourceDropDown->boundsInWindow();
    const Rect save = handler.saveButton->boundsInWindow();
    const Rect record = handler.recordButton->boundsInWindow();
    // These widths and gaps are the same at both scales, because bounds are in units before
    // scaling; only the rendered surface grows, from 600 to 1200 pixels wide.
    EXPECT_EQ(dropDown.width(), 150);
    EXPECT_EQ(record.width(), 70);
    EXPECT_EQ(save.left - dropDown.right, 10);
    EXPECT_EQ(record.left - save.right, 5);
    // The predicate accepts any toggle button, so this takes the first one the search meets; the
    // label check below confirms which it is.
    auto stereo = test::findComponent<TipletToggleButton>(row, [](const TipletToggleButton&) { return true; });
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(stereo->boundsInWindow().left - record.right, 9);
    EXPECT_EQ(handler.sourceDropDown->selectedItem().label(), L"Pink Noise");
    EXPECT_EQ(stereo->label()->text(), L"Stereo");
    EXPECT_GT(stereo->boundsInWindow().width(), 40);

    auto surface = test::renderAll(*ui);
    test::writeSnapshot(*surface, "reference-controls", scale);
    ASSERT_EQ(surface->width(), int32_t(600 * scale));
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed[2] = {0x6eb4069f4a6bf3a4ull, 0x3e992cb1d37dba32ull};
    // Scale 1 picks the first checksum and any other scale the second, so adding a scale to the
    // suite means extending both the array and this index.
    EXPECT_EQ(test::pixelChecksum(*surface), reviewed[scale == 1 ? 0 : 1]) << std::hex << test::pixelChecksum(*surface);
}

INSTANTIATE_TEST_SUITE_P(Scales, ReferenceControlsPixels, ::testing::Values(1.0f, 2.0f));

TEST_F(ReferenceControlsWindow, AnUnreadableProfileOpensANoticeOverTheEditor)
{
    test::ScratchFolder scratch;
    const std::string path = scratch / "Short.eqprofile";
    // The explicit length 8 keeps the NUL bytes, at which a plain literal would end. With the
    // twelve filler bytes the file holds 20 bytes, too few for a whole profile.
    std::ofstream(path, std::ios::binary) << std::string("psfr\1\0\0\0", 8) << std::string(12, 'x');
    handler.profilePaths = {path};
    PopupMenuItem item;
    item.setLabel(L"Short");
    item.setId(1);
    // Starts true, so the false expected below can only have been written by the handler.
    bool allow = true;
    handler.onSourceAboutToChange(item, TipletDropDown::ByUser, allow);
    EXPECT_FALSE(allow);
    EXPECT_EQ(handler.lastNotice(), L"The profile \"Short.eqprofile\" could not be loaded: the file is incomplete.");
    ASSERT_TRUE(test::pumpUntil([&] {
        ui->validate();
        return blocker->modalDepth() == 1;
    }));
    // A failed load must not switch the mode to stored.
    EXPECT_EQ(model()->mode.value, ReferenceConstants::sidechain);
}

} // namespace
} // namespace corvid
