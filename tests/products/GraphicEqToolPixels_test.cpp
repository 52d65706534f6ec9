// Off-screen pixels of the editing tools' dashed outlines at backing scales 1 and 2: where
// the dashes of the sculpt preview's edges and of the rubber band start.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/gfx/Surface.h"
#include "products/graphiceq/ui/GraphicEqBellTool.h"
#include "products/graphiceq/ui/GraphicEqSelectTool.h"

namespace corvid::graphiceq {
namespace {

constexpr uint32_t kToolBackdrop = 0xFF000000;

class DashPixels : public ::testing::TestWithParam<float>
{
protected:
    static constexpr float left = 20, top = 20, w = 40, h = 30;

    void SetUp() override
    {
        under->setBackgroundColor(kToolBackdrop);
        ui->setBackingScale(scale());
    }
    float scale() const { return GetParam(); }
    void show(const std::shared_ptr<UIComponent>& box)
    {
        box->setMarginsLeftTop(left, top);
        box->setFixedSize(w, h);
        under->addChild(box);
        clock.now += 20;
        ui->validate();
        target = corvid::test::renderAll(*ui);
    }
    // Whether the pixel holding the point (x, y) of the box got any ink.
    bool inked(float x, float y) const
    {
        const uint32_t p = target->pixel(int32_t((left + x) * scale()), int32_t((top + y) * scale()));
        return (p & 0x00FFFFFFu) != 0;
    }

    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui = corvid::test::makeUI(clock, 100, 80);
    std::shared_ptr<UIComponent> under = corvid::test::place<UIComponent>(ui->root(), 0, 0, 100, 80);
    std::shared_ptr<Surface> target;
};

TEST_P(DashPixels, DashBoxEdgesStartWithADashAtTheTop)
{
    show(std::make_shared<DashBox>());
    for (float x : {1.0f, w - 2.0f}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(inked(x, 3));    // first dash, 0..6
        EXPECT_FALSE(inked(x, 7.5f)); // gap, 6..9
        EXPECT_TRUE(inked(x, 12));   // second dash, 9..15
        EXPECT_FALSE(inked(x, 16.5f));
    }
    // Nothing between the edges.
    EXPECT_FALSE(inked(w / 2, h / 2));
}

TEST_P(DashPixels, SelectionBoxDashesStartAtTopLeftAndBottomRight)
{
    auto box = std::make_shared<SelectionBox>();
    box->setRenderMargin(20); // as the select tool sets it: the bottom and right lines lie on the edge
    show(box);
    // From the top-left corner: along the top edge and down the left edge.
    EXPECT_TRUE(inked(3, 0));
    EXPECT_FALSE(inked(7.5f, 0));
    EXPECT_TRUE(inked(12, 0));
    EXPECT_TRUE(inked(0, 3));
    EXPECT_FALSE(inked(0, 7.5f));
    // From the bottom-right corner: leftwards along the bottom and up the right edge.
    EXPECT_TRUE(inked(w - 3, h));
    EXPECT_FALSE(inked(w - 7.5f, h));
    EXPECT_TRUE(inked(w - 12, h));
    EXPECT_TRUE(inked(w, h - 3));
    EXPECT_FALSE(inked(w, h - 7.5f));
    EXPECT_FALSE(inked(w / 2, h / 2));
}

INSTANTIATE_TEST_SUITE_P(Scales, DashPixels, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid::graphiceq
