// Off-screen pixels of the graphic EQ curve view at backing scales 1 and 2: the handle's
// idle ring, selected fill, white hover and half selection; hairline grid lines; and the
// whole view with one raised band, reviewed once by eye and then pinned.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Colour.h"
#include "engine/ui/toolkit/ThemePalette.h"

namespace corvid::graphiceq {
namespace {

constexpr uint32_t kBlack = 0xFF000000;

class HandlePixels : public ::testing::TestWithParam<float>
{
protected:
    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui = corvid::test::makeUI(clock, 60, 40);
    std::shared_ptr<UIComponent> under = corvid::test::place<UIComponent>(ui->root(), 0, 0, 60, 40);
    std::shared_ptr<FilterHandle> handle = std::make_shared<FilterHandle>();
    std::shared_ptr<Surface> target;

    void SetUp() override
    {
        under->setBackgroundColor(kBlack);
        handle->setMarginsLeftTop(10, 10);
        under->addChild(handle);
        ui->setBackingScale(scale());
    }
    float scale() const { return GetParam(); }
    void frame()
    {
        clock.now += 20;
        ui->validate();
        target = corvid::test::renderAll(*ui);
    }
    uint32_t centre() const
    {
        const float c = 10 + FilterHandle::handleSize / 2;
        return target->pixel(int32_t(c * scale()), int32_t(c * scale()));
    }
    // The most blue of the pixels on the ring's radius, left, right, above and below.
    uint32_t ringBlue() const
    {
        const float c = 10 + FilterHandle::handleSize / 2;
        uint32_t best = 0;
        for (float d : {-3.5f, 3.5f}) {
            for (float e = -0.5f; e <= 0.5f; e += 0.5f) {
                best = std::max(best, target->pixel(int32_t((c + d + e) * scale()), int32_t(c * scale())) & 0xFF);
                best = std::max(best, target->pixel(int32_t(c * scale()), int32_t((c + d + e) * scale())) & 0xFF);
            }
        }
        return best;
    }
};

INSTANTIATE_TEST_SUITE_P(Scales, HandlePixels, ::testing::Values(1.0f, 2.0f));

TEST_P(HandlePixels, IdleSelectedHalfAndHovered)
{
    const auto& theme = themePalette();
    frame();
    EXPECT_EQ(centre(), theme.control_background);
    EXPECT_GT(ringBlue(), 0xA0u); // the ring in the active colour (blue 0xEA) over the dark fill
    handle->setSelected(1.0f);
    frame();
    EXPECT_EQ(centre(), theme.active);
    handle->setSelected(0.5f);
    frame();
    EXPECT_EQ(centre(), blendColors(theme.control_background, theme.active, 0.5f));
    ui->mouseMoveTo(20 * scale(), 20 * scale());
    frame();
    EXPECT_TRUE(handle->dragHandler().hovered);
    EXPECT_EQ(centre(), 0xFFFFFFFFu);
    ui->mouseMoveTo(55 * scale(), 35 * scale());
    frame();
    EXPECT_EQ(centre(), blendColors(theme.control_background, theme.active, 0.5f));
}

class ViewPixels : public corvid::test::RenderedAtScale<test::ViewFixture>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, ViewPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(ViewPixels, GridLinesAreOneDevicePixel)
{
    const float scale = GetParam();
    auto surface = render();
    const uint32_t panel = themePalette().panel_background;
    for (int b : {5, 20, 27}) {
        const float x = GraphicEqView::marginLeft + view->frequencyToX(graphicEqBandFrequency(b));
        const auto y = int32_t((GraphicEqView::marginTop + 10) * scale);
        int lines = 0;
        for (int32_t px = int32_t(x * scale) - 4; px <= int32_t(x * scale) + 4; ++px)
            lines += surface->pixel(px, y) != panel;
        EXPECT_EQ(lines, 1) << b;
    }
}

TEST_P(ViewPixels, ViewWithOneRaisedBandAsReviewed)
{
    const float scale = GetParam();
    model->eqMode.setRawValue(GraphicEqConstants::leftRight, ParameterSource::user);
    band(0, 17).gain.setRawValue(12.0f, ParameterSource::user);
    view->select({0, 17});
    view->getGainAxis()->resetToDefault(); // fits the raised band: ±13.2 dB
    auto surface = render();
    // The raised handle is filled with set A's colour, on its band at +12 dB.
    const float cx = GraphicEqView::marginLeft + view->frequencyToX(1000);
    const float cy = GraphicEqView::marginTop + view->gainToY(12);
    const uint32_t filled = surface->pixel(int32_t(cx * scale), int32_t(cy * scale));
    EXPECT_EQ(filled & 0xFFFFFF, themePalette().left & 0xFFFFFF) << std::hex << filled;
    corvid::test::writeSnapshot(*surface, "graphiceq-view", scale);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 15712134235759521492ull : 6323841004911175608ull;
    const uint64_t sum = corvid::test::pixelChecksum(*surface);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

} // namespace
} // namespace corvid::graphiceq
