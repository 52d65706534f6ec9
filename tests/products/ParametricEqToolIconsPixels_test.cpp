// Off-screen pixels of the parametric EQ tools' tool-bar buttons (reference, pan, zoom) at
// backing scales 1 and 2, reviewed once by eye and then pinned.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Surface.h"
#include "engine/platform/Resources.h"
#include "engine/ui/workspace/ToolBar.h"
#include "products/equalizer/editor/ParametricEqReferenceTool.h"
#include "products/equalizer/editor/ParametricEqTool.h"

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

} // namespace
} // namespace corvid::equalizer
