// Off-screen pixels of the parametric EQ tools' tool-bar buttons (reference, pan, zoom, edit),
// the edit tool's options row and its preview ring and rubber band at backing scales 1 and 2,
// reviewed once by eye and then pinned.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Surface.h"
#include "engine/platform/Resources.h"
#include "engine/ui/workspace/ToolBar.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "products/equalizer/editor/ParametricEqReferenceTool.h"
#include "products/equalizer/editor/ParametricEqSelectTool.h"
#include "products/equalizer/editor/ParametricEqTool.h"
#include "products/equalizer/editor/PreviewFilterHandle.h"

#include <memory>
#include <optional>

namespace corvid::equalizer {
namespace {

class ToolIconPixels : public ::testing::TestWithParam<float>
{
protected:
    // Other tests of this executable ran without the bundle and cached empty icons.
    ToolIconPixels() { clearResourceCache(); }
    // They go on with the resources they had: the folder of the restored environment.
    ~ToolIconPixels() override
    {
        ui.reset();
        resources.reset();
        initResourceRoot();
    }

    std::optional<corvid::test::BundleResources> resources{std::in_place};
    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui = corvid::test::makeUI(clock, 140, 42);
};

INSTANTIATE_TEST_SUITE_P(Scales, ToolIconPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(ToolIconPixels, TheThreeToolButtons)
{
    const float scale = GetParam();
    auto reference = std::make_shared<ParametricEqReferenceTool>();
    auto pan = std::make_shared<ParametricEqPanTool>();
    auto zoom = std::make_shared<ParametricEqZoomTool>();
    auto bar = std::make_shared<ToolBar>(ToolBar::Row);
    bar->setFixedHeight(42);
    for (const std::shared_ptr<ParametricEqTool>& tool : std::vector<std::shared_ptr<ParametricEqTool>>{reference, pan, zoom})
        bar->addCommand(tool->getCommand());
    ui->root()->addChild(bar);
    ui->setBackingScale(scale);
    clock.now += 20;
    ui->validate();
    auto surface = corvid::test::renderAll(*ui);
    corvid::test::writeSnapshot(*surface, "parametric-eq-tool-buttons", scale);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 9818646253755515155ull : 7735703195217390171ull;
    const uint64_t sum = corvid::test::pixelChecksum(*surface);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

TEST_P(ToolIconPixels, EditToolOptionsRowWithItsTypeBar)
{
    const float scale = GetParam();
    auto tool = std::make_shared<ParametricEqSelectTool>();
    ui->root()->setFixedSize(420, 30);
    auto backdrop = corvid::test::place<UIComponent>(ui->root(), 0, 0, 420, 30);
    backdrop->setBackgroundColor(0xFF202020u);
    auto row = tool->createOptionsPanel();
    backdrop->addChild(row);
    ui->setBackingScale(scale);
    clock.now += 20;
    ui->validate();
    auto surface = corvid::test::renderAll(*ui);
    corvid::test::writeSnapshot(*surface, "parametric-eq-edit-tool-options", scale);
    const uint64_t reviewed = scale == 1 ? 16964995364774963802ull : 14678850006171092707ull;
    const uint64_t sum = corvid::test::pixelChecksum(*surface);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

// The preview ring on black, additive: its fill and ring add up where they overlap, nothing
// outside radius 3.5 plus half the ring; the rubber band beside it, dashed from its corners.
TEST_P(ToolIconPixels, PreviewRingAndRubberBand)
{
    const float scale = GetParam();
    ui->root()->setFixedSize(80, 42);
    auto backdrop = corvid::test::place<UIComponent>(ui->root(), 0, 0, 80, 42);
    backdrop->setBackgroundColor(0xFF000000u);
    auto preview = std::make_shared<PreviewFilterHandle>();
    preview->setMarginsLeftTop(5, 8);
    backdrop->addChild(preview);
    auto box = std::make_shared<SelectionBox>();
    box->setRenderMargin(20);
    box->setMarginsLeftTop(40, 6);
    box->setFixedSize(30, 28);
    backdrop->addChild(box);
    ui->setBackingScale(scale);
    clock.now += 20;
    ui->validate();
    auto surface = corvid::test::renderAll(*ui);
    corvid::test::writeSnapshot(*surface, "parametric-eq-preview-ring", scale);
    EXPECT_EQ(preview->size().width, 25.0f);
    EXPECT_EQ(preview->size().height, 25.0f);
    auto at = [&](float x, float y) {
        return surface->pixel(static_cast<int32_t>(x * scale), static_cast<int32_t>(y * scale)) & 0x00FFFFFFu;
    };
    // Centre (17.5, 20.5): the fill, the control background added to black.
    EXPECT_EQ(at(17.5f, 20.5f), themePalette().control_background & 0x00FFFFFFu);
    EXPECT_NE(at(17.5f + 3.5f, 20.5f), 0u); // on the ring
    EXPECT_EQ(at(17.5f + 6.0f, 20.5f), 0u);
    EXPECT_EQ(at(17.5f, 20.5f - 6.0f), 0u);
    const uint64_t reviewed = scale == 1 ? 756022165289922806ull : 8998660954091854823ull;
    const uint64_t sum = corvid::test::pixelChecksum(*surface);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

} // namespace
} // namespace corvid::equalizer
