// The pixels of the preset bars: the preset area at the multiband host's width and at the
// equalisers' narrower one, the compact views' small preset area and the version label,
// at UI scales 1 and 2.
#include "PresetsController.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/presets/BrowserTestSupport.h"

#include "control/ControlTestProduct.h"

#include "engine/platform/TextUtils.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/presets/PresetArea.h"
#include "engine/ui/presets/SmallPresetArea.h"
#include "engine/ui/presets/VersionInfo.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/EditableField.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

using PresetsController = test::PresetsController<PresetBrowserHooks>;

// Pins the drawn pixels of the preset bars by checksum. SetUp builds one controller with an
// edited, favourite preset that has an author and a long description, then puts a wide, a narrow
// and a small area over it, with a version label beside them. The test body renders the window at
// its scale parameter, checks the surface size and the narrow area's description strip, and
// compares the checksum with the value stored for that scale. The areas share the controller, so a
// change to its state in SetUp can change both checksums.
class PresetBarPixels : public test::BrowserFixture, public ::testing::WithParamInterface<float>
{
protected:
    PresetBarPixels() : BrowserFixture(480, 130) {}

    void SetUp() override
    {
        BrowserFixture::SetUp();
        gain->initialize();
        controller = std::make_shared<PresetsController>(gain, model);
        controller->resetToDefault();
        // One location serves both as the current file and as the favourite, so the bars draw a
        // preset that is a favourite.
        const std::vector<std::wstring> location{L"user", L"Warm Pad.preset"};
        controller->setCurrentPresetFile({location, L"Warm Pad"});
        controller->setPresetEdited(true);
        controller->getMetaData().setAuthor(L"Ann Example");
        // Long enough to overflow the narrow area's strip, which the test checks through its fade
        // panel, and with a hashtag in the text.
        controller->getMetaData().setDescription(L"Layered texture #pad with a long, slowly moving tail");
        model->setFavorite(location, true);

        ui->root()->setStyle<styles::MainBackgroundColor>(themePalette().main_background);
        ui->root()->setBackgroundColor(themePalette().window_background);
        wide = std::make_shared<PresetArea>(controller);
        // The rows must not overlap: this one spans y 0 to 45, the narrow one 50 to 95, and the
        // small one starts at 98. The version label starts at x 300, right of the small area's end
        // at 225.
        wide->setFixedSize(470, 45);
        wide->setMarginsLeftTop(5, 0);
        ui->root()->addChild(wide);
        narrow = std::make_shared<PresetArea>(controller);
        narrow->setFixedSize(350, 45);
        narrow->setMarginsLeftTop(5, 50);
        ui->root()->addChild(narrow);
        small = std::make_shared<SmallPresetArea>(controller, nullptr);
        small->setFixedWidth(220);
        small->setMarginsLeftTop(5, 98);
        ui->root()->addChild(small);
        // One byte per part: 0x01, 0x0A and 0x0B give 1.10.11.
        version = std::make_shared<VersionInfo>(formatVersion(0x010A0B));
        version->setFixedSize(80, 20);
        version->setMarginsLeftTop(300, 102);
        ui->root()->addChild(version);
        frame();
    }
    void TearDown() override
    {
        // The loop runs over a copy because removeFromParent changes the list of children being
        // read.
        for (const auto& child : std::vector<std::shared_ptr<UIComponent>>(ui->root()->children()))
            child->removeFromParent();
        wide.reset();
        narrow.reset();
        small.reset();
        controller.reset();
        BrowserFixture::TearDown();
    }

    std::shared_ptr<Surface> render(float scale)
    {
        // The scale is set before the frames, so that they already run at the size that is drawn.
        ui->setUIScale(scale);
        // Still, before the description's first scroll step.
        for (int i = 0; i < 10; ++i)
            frame();
        auto surface = test::renderAll(*ui);
        test::writeSnapshot(*surface, "preset-bars", scale);
        return surface;
    }

    std::shared_ptr<test::GainShapedModel> gain = std::make_shared<test::GainShapedModel>();
    std::shared_ptr<PresetsController> controller;
    std::shared_ptr<PresetArea> wide;
    std::shared_ptr<PresetArea> narrow;
    std::shared_ptr<SmallPresetArea> small;
    std::shared_ptr<VersionInfo> version;
};

TEST_P(PresetBarPixels, RendersAsReviewed)
{
    const float scale = GetParam();
    auto surface = render(scale);
    // 960 by 260 at scale 2. A wrong size stops the test here, as the checksum would then say
    // nothing useful.
    ASSERT_EQ(surface->width(), int32_t(480 * scale));
    ASSERT_EQ(surface->height(), int32_t(130 * scale));
    // The narrow area's description is longer than its strip: the fade covers its end.
    EXPECT_EQ(narrow->fadePanel()->visibility(), UIComponent::Visible);
    EXPECT_EQ(narrow->descriptionScroller()->scrollOffset(), 0);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed[] = {0x196bfc7d9faa2668ull, 0x16cf295d5c14aa3aull};
    // Scale 1 takes the first value and any other scale the second, so a scale added to the suite
    // below needs its own entry and index. On a mismatch the new checksum is printed in hex.
    EXPECT_EQ(test::pixelChecksum(*surface), reviewed[scale == 1 ? 0 : 1]) << std::hex << test::pixelChecksum(*surface);
}

INSTANTIATE_TEST_SUITE_P(Scales, PresetBarPixels, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid
