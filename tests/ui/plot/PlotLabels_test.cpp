// Tick labels beside a plot, centred on their ticks and kept inside the strip, and the
// crosshair label's text on its plate.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Surface.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/plot/CrosshairLabel.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

using test::place;

// Lays out label strips and crosshair plates in a 400 by 200 window and checks where their labels
// end up. A test hands ticks or text to the component, runs frames so that labels are built and
// placed, and then reads the labels' bounds in their parent's coordinates. Ticks are made by
// ticksAt with the fixture axis's formatter, and labelAt fetches the label made for a tick.
class PlotLabels : public test::UIFixture<>
{
protected:
    PlotLabels() : test::UIFixture<>(400, 200) {}

    // Each pair is a position along the strip from 0 to 1 and the value to print. The position is
    // not worked out from the value, so a test has to keep the two consistent.
    std::vector<AxisTick> ticksAt(const std::vector<std::pair<double, double>>& positionsAndValues) const
    {
        std::vector<AxisTick> out;
        for (auto [position, value] : positionsAndValues)
            out.emplace_back(axis.getFormatter(), position, value, 6, false);
        return out;
    }
    std::shared_ptr<Label> labelAt(const AxisLabels& strip, size_t i) const
    {
        // The cast is unchecked and relies on the strip having only Label children; at() throws
        // when there are too few.
        return std::static_pointer_cast<Label>(strip.children().at(i));
    }

    test::BundleResources resources;
    LinearAxis axis{-30, 30};
};

TEST_F(PlotLabels, NoTicksNoLabels)
{
    auto strip = place<AxisLabels>(ui->root(), 0, 0, 200, 20);
    frame();
    EXPECT_TRUE(strip->children().empty());
    EXPECT_FALSE(strip->mouseChildren());
}

TEST_F(PlotLabels, AHorizontalStripCentresLabelsOnTheirTicks)
{
    auto strip = place<AxisLabels>(ui->root(), 20, 10, 200, 20);
    strip->setLabelVerticalAlignment(UIComponent::Center);
    frame();
    strip->setTicks(ticksAt({{0, -30}, {0.5, 0}, {1, 30}}));
    frame();
    frame();
    ASSERT_EQ(strip->children().size(), 3u);
    EXPECT_EQ(labelAt(*strip, 0)->text(), axis.getFormatter()->format(-30, 6));
    EXPECT_EQ(labelAt(*strip, 1)->text(), axis.getFormatter()->format(0, 6));
    // Bounds are relative to the strip: position 0.5 of 200 units gives 100, although the strip
    // itself starts at x = 20 in the root.
    const Rect middle = labelAt(*strip, 1)->bounds();
    EXPECT_NEAR(middle.centerX(), 100, 1);
    EXPECT_NEAR(middle.centerY(), 10, 1.5) << "centred across the strip";
    // Centred on position 0, half of this label would stick out to the left, so it is pushed in
    // until its edge meets the strip's. The last label mirrors this at 200.
    EXPECT_FLOAT_EQ(labelAt(*strip, 0)->bounds().left, 0) << "kept inside at the left end";
    EXPECT_FLOAT_EQ(labelAt(*strip, 2)->bounds().right, 200) << "and at the right end";
}

TEST_F(PlotLabels, AVerticalStripPutsZeroAtTheBottomAndOneAtTheTop)
{
    auto strip = place<AxisLabels>(ui->root(), 0, 0, 40, 100);
    strip->setVertical(true);
    strip->setTicks(ticksAt({{0, -30}, {0.5, 0}, {1, 30}}));
    frame();
    frame();
    ASSERT_EQ(strip->children().size(), 3u);
    EXPECT_FLOAT_EQ(labelAt(*strip, 0)->bounds().bottom, 100);
    EXPECT_FLOAT_EQ(labelAt(*strip, 2)->bounds().top, 0);
    const Rect middle = labelAt(*strip, 1)->bounds();
    // Position 0.5 of 100 units is y = 50. What has to meet the tick is the label's centre shifted
    // by its centerOffset, not the plain middle of its bounds.
    EXPECT_NEAR(middle.centerY() + labelAt(*strip, 1)->centerOffset().y, 50, 1);
    EXPECT_FLOAT_EQ(middle.right, 40) << "labels at the end across the strip";

    strip->setLabelHorizontalAlignment(UIComponent::Start);
    frame();
    frame();
    EXPECT_FLOAT_EQ(labelAt(*strip, 1)->bounds().left, 0);
}

TEST_F(PlotLabels, TicksRebuildUnlessTheyAreTheStripsOwn)
{
    auto strip = place<AxisLabels>(ui->root(), 0, 0, 200, 20);
    const auto ticks = ticksAt({{0.25, -15}});
    strip->setTicks(ticks);
    frame();
    auto first = labelAt(*strip, 0);
    // Handing back the strip's own list must keep the label object, while the separate list below
    // replaces it even though its contents are equal. Holding the old label in first keeps it
    // alive, so a new one cannot reuse its address.
    strip->setTicks(strip->ticks());
    frame();
    EXPECT_EQ(labelAt(*strip, 0), first);
    strip->setTicks(ticks);
    frame();
    EXPECT_NE(labelAt(*strip, 0), first) << "an equal list still rebuilds";
    auto second = labelAt(*strip, 0);
    strip->setVertical(false);
    strip->setLabelVerticalAlignment(UIComponent::Start);
    frame();
    EXPECT_EQ(labelAt(*strip, 0), second) << "unchanged settings rebuild nothing";
}

TEST_F(PlotLabels, CrosshairLabelShowsItsTextInsideThePadding)
{
    auto plate = std::make_shared<CrosshairLabel>(0);
    plate->setStyles(textStyles::normal);
    plate->setMarginsLeftTop(50, 50);
    ui->root()->addChild(plate);
    plate->setText(L"1.25 kHz");
    frame();
    frame();
    EXPECT_EQ(plate->label()->text(), L"1.25 kHz");
    EXPECT_FLOAT_EQ(plate->label()->position().x, 10);
    EXPECT_FLOAT_EQ(plate->size().width, plate->label()->size().width + 20) << "the plate fits its text";

    plate->setStyle<styles::TextColor>(0xFFFF0000u);
    auto surface = test::renderAll(*ui);
    // One strongly red pixel is enough, since glyph edges are only partly covered.
    bool red = false;
    const Rect text = plate->label()->boundsInWindow();
    for (int32_t y = int32_t(text.top); y < int32_t(text.bottom); ++y)
        for (int32_t x = int32_t(text.left); x < int32_t(text.right); ++x)
            red = red || ((surface->pixel(x, y) >> 16) & 0xFF) > 0xC0;
    EXPECT_TRUE(red) << "the text is drawn over the plate";

    // Orientation 1 pads 10 at the top and 3 at the left, hence the label's position of (3, 10).
    auto vertical = std::make_shared<CrosshairLabel>(1);
    ui->root()->addChild(vertical);
    vertical->setText(L"-6 dB");
    frame();
    EXPECT_FLOAT_EQ(vertical->label()->position().y, 10);
    EXPECT_FLOAT_EQ(vertical->label()->position().x, 3);
}

} // namespace
} // namespace corvid
