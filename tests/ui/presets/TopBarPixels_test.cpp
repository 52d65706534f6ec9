// The top bar's row as drawn at scales 1 and 2, closed browser, on a gain-shaped product's
// controller: logo panel with the version label, Browse, the preset area at the bar's 470 and at the equalisers'
// 350, Save and New, Undo and Redo.

#include "PresetsController.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/presets/BrowserTestSupport.h"

#include "control/ControlTestProduct.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/ui/presets/TopBar.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Buttons.h"

#include "engine/ui/presets/PresetArea.h"

#include <gtest/gtest.h>

#include <tuple>

namespace corvid {
namespace {

using RowController = test::PresetsController<BrowserModel>;

class TopBarPixels : public test::BrowserFixture, public ::testing::WithParamInterface<std::tuple<float, float>>
{
protected:
    static constexpr float width = 760;

    TopBarPixels() : BrowserFixture(width, 45) {}

    void SetUp() override
    {
        BrowserFixture::SetUp();
        product->initialize();
        controller = std::make_shared<RowController>(product, model);
        controller->resetToDefault();
        // The default author is the user's name: a fixed one keeps the pixels the same everywhere.
        controller->getMetaData().setAuthor(L"Ann Example");
        product->undoHandler = undo;
        bar = std::make_shared<TopBar>(controller, L"icons/new.vec");
        bar->setFixedWidth(width);
        ui->root()->addChild(bar);
        frame();
    }
    void TearDown() override
    {
        bar->removeFromParent();
        BrowserFixture::TearDown();
    }

    std::shared_ptr<test::GainShapedModel> product = std::make_shared<test::GainShapedModel>();
    std::shared_ptr<RowController> controller;
    std::shared_ptr<UndoHandler> undo = std::make_shared<UndoHandler>();
    std::shared_ptr<TopBar> bar;
};

TEST_P(TopBarPixels, RowRendersAsReviewed)
{
    const float scale = std::get<0>(GetParam());
    const float areaWidth = std::get<1>(GetParam());
    bar->getPresetArea()->setFixedWidth(areaWidth);
    ui->setUIScale(scale);
    for (int i = 0; i < 3; ++i)
        frame();
    auto surface = test::renderAll(*ui);
    test::writeSnapshot(*surface, "top-bar-row-" + std::to_string(int(areaWidth)), scale);
    ASSERT_EQ(surface->width(), int32_t(width * scale));
    ASSERT_EQ(surface->height(), int32_t(45 * scale));

    const auto at = [&](const UIComponent& c, float dx, float dy) {
        const Rect r = c.boundsInWindow();
        return surface->pixel(int32_t((r.left + dx) * scale), int32_t((r.top + dy) * scale));
    };
    const ThemePalette& theme = themePalette();
    // Group backgrounds: the buttons' corners show their group's colour.
    EXPECT_EQ(at(*bar->getBrowseButton(), 1, 40), theme.control_background);
    EXPECT_EQ(at(*bar->getSaveButton(), 1, 40), theme.control_background);
    // The Save group follows the preset area at its width.
    EXPECT_EQ(bar->getSaveButton()->boundsInWindow().left - bar->getPresetArea()->boundsInWindow().left,
              areaWidth + 10);
    EXPECT_EQ(at(*bar->getUndoButton(), 1, 1), theme.main_background);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed[2][2] = {// [scale 1, 2][area 470, 350]
                                     {0xb304c14448ca4c91ull, 0x94484a19c1dcd2a1ull},
                                     {0x1571118f2f1527f8ull, 0x45f8c4d60e4c6b38ull}};
    EXPECT_EQ(test::pixelChecksum(*surface), reviewed[scale == 1 ? 0 : 1][areaWidth == 470 ? 0 : 1])
        << std::hex << test::pixelChecksum(*surface);
}

INSTANTIATE_TEST_SUITE_P(ScalesAndWidths, TopBarPixels,
                         ::testing::Combine(::testing::Values(1.0f, 2.0f), ::testing::Values(470.0f, 350.0f)));

} // namespace
} // namespace corvid
