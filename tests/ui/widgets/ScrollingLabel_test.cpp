// The scrolling label: still and centred when the text fits; otherwise hold, move up,
// and bring the first line back in from below; margins in whole device pixels.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/ScrollingLabel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace corvid {
namespace {

// Drives the scrolling label in a box 20 units high, at the UI scale given as the test parameter,
// and reads its movement from the top margin of the inner label. The fixture puts a label of width
// 0 into the root, and the tests then give it a width and a text. Tests with exact times store
// clock.now in cycleStart, set the text to restart the cycle, and step with until(), which counts
// from cycleStart, so the first two have to stay together.
class ScrollingLabelTest : public test::UIFixture<::testing::TestWithParam<float>>
{
protected:
    ScrollingLabelTest() : test::UIFixture<::testing::TestWithParam<float>>(300, 100)
    {
        ui->setUIScale(GetParam());
        scrolling->setStyles(textStyles::normal);
        scrolling->setFixedSize(0, 20);
        ui->root()->addChild(scrolling);
        frame();
    }

    float widthOf(const std::wstring& s) const { return scrolling->measureText(scrolling->font(), s); }
    float margin() const { return scrolling->label()->margins().top; }
    // Rounds down to the device pixel grid, for negative values too: -9.5 becomes -10 at scale 1
    // and stays -9.5 at scale 2.
    float snapped(float v) const { return std::floor(v * GetParam()) / GetParam(); }
    // Text that wraps to exactly two lines: "alpha beta " and "gamma".
    void twoLines()
    {
        // One spare unit lets the first piece fit, while the whole text is too wide and has to
        // wrap before "gamma".
        scrolling->setFixedSize(std::ceil(widthOf(L"alpha beta ")) + 1, 20);
        scrolling->setText(L"alpha beta gamma");
        frame();
        ASSERT_EQ(scrolling->label()->lineCount(), 2);
    }
    // The margin at a time into the cycle: (20 - 13) / 2 centres a line; 13 per line.
    float expectedAt(float position) const { return snapped(3.5f - 13 * position); }
    // Moves the clock on in frames until `ms` have passed since the cycle began.
    void until(uint32_t ms)
    {
        // Times must rise from call to call, since the clock is only moved forward.
        while (clock.now - cycleStart + 20 <= ms)
            frame(20);
        // The remaining 0 to 19 ms land exactly on the asked time: from 900 to 1250 it takes 17
        // frames of 20 ms and one of 10.
        frame(ms - (clock.now - cycleStart));
    }

    test::BundleResources resources;
    std::shared_ptr<ScrollingLabel> scrolling = std::make_shared<ScrollingLabel>();
    uint32_t cycleStart = 0;
};

TEST_P(ScrollingLabelTest, TextThatFitsIsCentredAndStill)
{
    scrolling->setFixedSize(200, 20);
    scrolling->setText(L"short");
    frame();
    EXPECT_EQ(scrolling->label()->lineCount(), 1);
    EXPECT_FLOAT_EQ(margin(), snapped(3.5f));
    EXPECT_FALSE(scrolling->isUpdatePending()) << "no frame updates for still text";
    frame(3000);
    EXPECT_FLOAT_EQ(margin(), snapped(3.5f));
}

TEST_P(ScrollingLabelTest, TwoLinesHoldMoveAndComeBackFromBelow)
{
    twoLines();
    cycleStart = clock.now;
    scrolling->setText(L"alpha beta gamma"); // restarts the cycle now
    frame(0);
    EXPECT_FLOAT_EQ(margin(), expectedAt(0));
    until(900);
    EXPECT_FLOAT_EQ(margin(), expectedAt(0)) << "held for a second";
    // 250 of the 500 ms of movement: 3.5 - 6.5 = -3, a whole pixel at both scales.
    until(1250);
    EXPECT_FLOAT_EQ(margin(), expectedAt(0.5f)) << "halfway up after a quarter second of moving";
    until(1520);
    EXPECT_EQ(scrolling->lineIndex(), 1);
    EXPECT_NEAR(margin(), expectedAt(1), 1.0f / GetParam());
    until(2400);
    EXPECT_FLOAT_EQ(margin(), expectedAt(1)) << "line 2 held";
    until(2800);
    EXPECT_LT(margin(), expectedAt(1)) << "moving out";
    until(3060);
    // Index -1 marks the first line on its way in; its margin is then larger than at rest.
    EXPECT_EQ(scrolling->lineIndex(), -1) << "the first line comes back from below";
    const float below = margin();
    EXPECT_GT(below, expectedAt(0));
    // This is only 270 ms later, so a hold of one second would still show the same margin.
    until(3330);
    EXPECT_LT(margin(), below) << "moving in at once, no hold";
    until(3600);
    EXPECT_EQ(scrolling->lineIndex(), 0);
    EXPECT_NEAR(margin(), expectedAt(0), 1.0f / GetParam());
    EXPECT_TRUE(scrolling->isUpdatePending());
}

TEST_P(ScrollingLabelTest, TheSameTextRestartsAtTheFirstLine)
{
    twoLines();
    frame(1600);
    frame(20);
    ASSERT_EQ(scrolling->lineIndex(), 1);
    scrolling->setText(L"alpha beta gamma");
    // The index falls back inside setText, before a frame has run.
    EXPECT_EQ(scrolling->lineIndex(), 0);
    frame(20);
    EXPECT_FLOAT_EQ(margin(), expectedAt(0));
}

TEST_P(ScrollingLabelTest, WideningStopsTheCycle)
{
    twoLines();
    frame(1300);
    frame(20);
    scrolling->setFixedSize(280, 20);
    frame();
    frame();
    EXPECT_EQ(scrolling->label()->lineCount(), 1);
    // Nothing of the interrupted move may be left in the margin.
    EXPECT_FLOAT_EQ(margin(), snapped(3.5f));
    frame();
    EXPECT_FALSE(scrolling->isUpdatePending());
}

TEST_P(ScrollingLabelTest, MarginsAreWholeDevicePixels)
{
    twoLines();
    // 100 frames of 17 ms make 1.7 s, which covers the hold, the whole move and the start of the
    // second hold.
    for (int i = 0; i < 100; ++i) {
        frame(17);
        const float pixels = margin() * GetParam();
        EXPECT_FLOAT_EQ(pixels, std::round(pixels)) << margin();
    }
}

TEST_P(ScrollingLabelTest, WholeLinesOnlyLeavesOutTheLinesGlidingInOrOut)
{
    scrolling->wholeLinesOnly = true;
    scrolling->setMarginsLeftTop(10, 30);
    twoLines();
    cycleStart = clock.now;
    scrolling->setText(L"alpha beta gamma");
    frame(0);
    const float s = GetParam();
    // The label's box in device pixels. Its top and bottom are compared below: 30 to 50 at scale
    // 1, 60 to 100 at scale 2.
    const IRect box{int32_t(10 * s), int32_t(30 * s), int32_t(std::ceil((10 + scrolling->size().width) * s)),
                    int32_t(50 * s)};
    struct Case
    {
        uint32_t at;
        bool drawn; // a held line; else one line gliding out and the other in, neither whole
    };
    const Case cases[] = {{500, true}, {1250, false}, {2000, true}, {3330, false}, {3800, true}};
    for (const Case& c : cases) {
        until(c.at);
        const IRect ink = test::inkBounds(*test::renderAll(*ui), IRect::makeXYWH(0, 0, int32_t(300 * s), int32_t(100 * s)));
        if (!c.drawn) {
            EXPECT_TRUE(ink.isEmpty()) << c.at << " ms";
            continue;
        }
        ASSERT_FALSE(ink.isEmpty()) << c.at << " ms";
        EXPECT_GT(ink.top, box.top) << c.at << " ms";
        EXPECT_LT(ink.bottom, box.bottom) << c.at << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ScrollingLabelTest, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid
