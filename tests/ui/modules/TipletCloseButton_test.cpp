// The module close button: size, colour, hover stroke and click.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/modules/TipletCloseButton.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

class CloseButtonTest : public test::UIFixture<>
{
protected:
    CloseButtonTest()
    {
        button->setMarginsLeftTop(20, 20);
        ui->root()->addChild(button);
        frame();
    }

    // Pixels of the button's area that carry ink, and the colour at the centre.
    int inkedPixels()
    {
        auto surface = test::renderAll(*ui);
        int n = 0;
        for (int y = 20; y < 33; ++y)
            for (int x = 20; x < 33; ++x)
                n += (surface->pixel(x, y) >> 24) != 0;
        return n;
    }
    // Where the strokes cross: nearly opaque, in the stroke colour (premultiplied).
    void expectCentreColour(uint32_t argb)
    {
        const uint32_t p = test::renderAll(*ui)->pixel(26, 26);
        const uint32_t alpha = p >> 24;
        EXPECT_GE(alpha, 0xF0u);
        for (int shift : {16, 8, 0}) {
            const int expected = int(((argb >> shift) & 0xFF) * alpha / 255);
            EXPECT_NEAR(int((p >> shift) & 0xFF), expected, 3) << "channel at bit " << shift;
        }
    }

    std::shared_ptr<TipletCloseButton> button = std::make_shared<TipletCloseButton>();
};

TEST_F(CloseButtonTest, IsThirteenSquareAndWhiteWithoutATextColour)
{
    EXPECT_EQ(button->size(), (SizeF{13, 13}));
    expectCentreColour(0xFFFFFFFFu);
    // The strokes stay inside the button, 2.45 from each edge plus the cap.
    auto surface = test::renderAll(*ui);
    EXPECT_EQ(test::inkBounds(*surface, IRect{0, 0, 300, 300}), (IRect{21, 21, 32, 32}));
}

TEST_F(CloseButtonTest, TakesTheInheritedTextColour)
{
    ui->root()->setStyle<styles::TextColor>(0xFF3366CCu);
    frame();
    expectCentreColour(0xFF3366CCu);
}

TEST_F(CloseButtonTest, HoverThickensTheCrossAndLeavingRestoresIt)
{
    const int atRest = inkedPixels();
    EXPECT_FLOAT_EQ(button->strokeWidth(), 1.06f);
    ui->mouseMoveTo(26, 26);
    frame();
    EXPECT_FLOAT_EQ(button->strokeWidth(), 1.5f);
    EXPECT_GT(inkedPixels(), atRest);
    ui->mouseMoveTo(150, 80);
    frame();
    EXPECT_FLOAT_EQ(button->strokeWidth(), 1.06f);
    EXPECT_EQ(inkedPixels(), atRest);
}

TEST_F(CloseButtonTest, ClickReachesTheClickEvent)
{
    int clicks = 0;
    button->clickHandler.onClick.connect([&clicks] { ++clicks; });
    ui->mouseMoveTo(26, 26);
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace corvid
