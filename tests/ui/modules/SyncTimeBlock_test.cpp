// The time rows of the time effects' panels: which display the sync mode shows, whatever
// changes it and whether or not an editor is open, how far each part drags, and the pixels.
#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/SyncFormatters.h"
#include "engine/ui/modules/SyncTimeBlock.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/modules/TipletFractionDisplay.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corvid {
namespace {

std::shared_ptr<Parameter<int32_t, false>> makeChoice(const wchar_t* name, int32_t maximum, int32_t defaultValue,
                                                      std::shared_ptr<ParameterFormatter<int32_t>> formatter)
{
    auto p = std::make_shared<Parameter<int32_t, false>>();
    p->setup(name, defaultValue, std::make_shared<LinearMapper<int32_t>>(0, maximum), std::move(formatter), true, L"",
             false, 1, 2, true);
    return p;
}

struct TimeParameters
{
    std::shared_ptr<Parameter<float, false>> time = test::makeTestParameter(L"Delay Time (ms)", 0.01f, 5.0f, 0.2f);
    std::shared_ptr<Parameter<float, false>> steps = test::makeTestParameter(L"Delay Time (steps)", 1, 64, 3);
    std::shared_ptr<Parameter<int32_t, false>> denominator =
        makeChoice(L"Delay Denominator", 6, 4, std::make_shared<SyncDenominatorFormatter>());
    std::shared_ptr<Parameter<int32_t, false>> syncMode =
        makeChoice(L"Sync Mode", 1, 0, std::make_shared<SyncModeFormatter>());

    std::shared_ptr<SyncTimeBlock> makeBlock() const { return std::make_shared<SyncTimeBlock>(time, steps, denominator, syncMode); }
};

bool showsFreeTime(const SyncTimeBlock& block)
{
    return block.timeDisplay()->visibility() == UIComponent::Visible &&
           block.fractionDisplay()->visibility() == UIComponent::Hidden;
}

bool showsFraction(const SyncTimeBlock& block)
{
    return block.timeDisplay()->visibility() == UIComponent::Hidden &&
           block.fractionDisplay()->visibility() == UIComponent::Visible;
}

class SyncTimeBlockTest : public test::UIFixture<>
{
protected:
    SyncTimeBlockTest() : UIFixture(200, 70)
    {
        ui->root()->addChild(block);
        frame();
    }

    void click(float x, float y)
    {
        ui->mouseMoveTo(x, y);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }

    test::BundleResources resources;
    TimeParameters p;
    std::shared_ptr<SyncTimeBlock> block = p.makeBlock();
};

// Every kind of change swaps the displays, and so does it with no editor open: the block of a
// closed editor lives on, outside any window.
TEST_F(SyncTimeBlockTest, TheSwapFollowsEveryChangeOfTheMode)
{
    EXPECT_TRUE(showsFreeTime(*block)) << "built in free time";

    // A click on SYNC, then on MS.
    click(6 + 145 * 0.75f, 53);
    EXPECT_EQ(p.syncMode->value, 1);
    EXPECT_TRUE(showsFraction(*block));
    click(6 + 145 * 0.25f, 53);
    EXPECT_EQ(p.syncMode->value, 0);
    EXPECT_TRUE(showsFreeTime(*block));

    TimeParameters closed;
    closed.syncMode->setRawValue(1, ParameterSource::state);
    const auto closedBlock = closed.makeBlock();
    EXPECT_TRUE(showsFraction(*closedBlock)) << "built in sync mode";

    const struct
    {
        const char* name;
        int32_t source;
    } sources[] = {{"host automation", ParameterSource::host},
                   {"preset load", ParameterSource::state},
                   {"undo", ParameterSource::undoRedo},
                   {"editor edit", ParameterSource::user}};
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        for (int32_t mode : {1, 0, 1, 0}) {
            p.syncMode->setRawValue(mode, s.source);
            closed.syncMode->setRawValue(mode, s.source);
            EXPECT_EQ(showsFraction(*block), mode == 1) << "open, mode " << mode;
            EXPECT_EQ(showsFreeTime(*block), mode == 0) << "open, mode " << mode;
            EXPECT_EQ(showsFraction(*closedBlock), mode == 1) << "closed, mode " << mode;
            EXPECT_EQ(showsFreeTime(*closedBlock), mode == 0) << "closed, mode " << mode;
        }
    }
}

// The full range takes 2000 units of drag on the time and the numerator, 800 on the note value.
TEST_F(SyncTimeBlockTest, DragRanges)
{
    const struct
    {
        const char* name;
        int32_t mode;
        float x;
        std::shared_ptr<ParameterBase> parameter;
        float fullRange;
    } cases[] = {
        {"time", 0, 100, p.time, 2000},
        {"steps", 1, 60, p.steps, 2000},
        {"note value", 1, 140, p.denominator, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.syncMode->setRawValue(c.mode, ParameterSource::host);
        c.parameter->setNormalised(0.0f, ParameterSource::host);
        frame(1000);
        const float drag = c.fullRange / 4;
        ui->mouseMoveTo(c.x, 60 - 30);
        ui->mouseDown(0);
        ui->mouseMoveTo(c.x, 60 - 30 - drag);
        ui->mouseUp(0);
        frame(1000);
        // The note value moves in whole steps of 1/6 of its range.
        const float tolerance = c.parameter == p.denominator ? 0.09f : 1e-3f;
        EXPECT_NEAR(c.parameter->getNormalised(), 0.25f, tolerance);
    }
}

TEST_F(SyncTimeBlockTest, ButtonsReadMsAndSyncInTheControlBackgroundColour)
{
    const auto& bar = block->modeButtons();
    ASSERT_EQ(bar->buttons.size(), 2u);
    const wchar_t* texts[] = {L"ms", L"sync"};
    const wchar_t* help[] = {L"Set the delay time freely without respect to the tempo.",
                             L"Synchronize the delay with the tempo."};
    for (int32_t v : {0, 1}) {
        const auto button = bar->button(v);
        ASSERT_EQ(button->children().size(), 1u);
        const auto label = std::dynamic_pointer_cast<Label>(button->children()[0]);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), texts[v]);
        EXPECT_EQ(label->getStyle<styles::TextCase>(), 1);
        EXPECT_EQ(label->getStyle<styles::TextColor>(), themePalette().control_background);
        EXPECT_EQ(button->getStyle<styles::DocTag>(), help[v]);
    }
    EXPECT_EQ(bar->button(0)->cornerMask, ButtonBarCorner::bottomLeft);
    EXPECT_EQ(bar->button(1)->cornerMask, ButtonBarCorner::bottomRight);
}

// Pixels at scale 1 and 2: both displays fill the same box, 6 units in from the sides and the
// top, 37 high; below it the bar, whose only rounded corners are its outer bottom ones.
TEST_F(SyncTimeBlockTest, PixelsAtScaleOneAndTwo)
{
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        ui->setUIScale(scale);
        // The device pixel at unit (x, y); `far` picks the last pixel of the unit's block.
        const auto at = [&](const Surface& s, float x, float y, bool farX = false, bool farY = false) {
            return s.pixel(int32_t(x * scale) + (farX ? int32_t(scale) - 1 : 0),
                           int32_t(y * scale) + (farY ? int32_t(scale) - 1 : 0));
        };
        for (int32_t mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode);
            p.syncMode->setRawValue(mode, ParameterSource::host);
            const auto s = test::renderAll(*ui);
            test::writeSnapshot(*s, std::string("sync-time-block-mode") + char('0' + mode), scale);
            const uint32_t box = themePalette().control_background;
            // The box's corners inside (below the value stripe along its top), and just outside
            // it on every side.
            for (const auto& [x, y] : {std::pair{6.0f, 10.0f}, {193.0f, 10.0f}, {6.0f, 42.0f}, {193.0f, 42.0f}})
                EXPECT_LE(test::colourDistance(at(*s, x, y), box), 8) << "inside at " << x << "," << y;
            for (const auto& [x, y] : {std::pair{5.0f, 20.0f}, {194.0f, 20.0f}, {100.0f, 5.0f}, {100.0f, 43.0f}})
                EXPECT_GT(test::colourDistance(at(*s, x, y), box), 8) << "outside at " << x << "," << y;

            // The bar: MS over units 6..77, SYNC over 79..150, 44..62 high. Square top corners
            // and inner corners; only the outer bottom ones rounded.
            const uint32_t ms = at(*s, 10, 50), sync = at(*s, 85, 50);
            EXPECT_LE(test::colourDistance(at(*s, 6, 44), ms), 8) << "MS top-left";
            EXPECT_LE(test::colourDistance(at(*s, 77, 44, true), ms), 8) << "MS top-right";
            EXPECT_LE(test::colourDistance(at(*s, 77, 62, true, true), ms), 8) << "MS bottom-right";
            EXPECT_GT(test::colourDistance(at(*s, 6, 62, false, true), ms), 40) << "MS bottom-left rounded";
            EXPECT_LE(test::colourDistance(at(*s, 79, 44), sync), 8) << "SYNC top-left";
            EXPECT_LE(test::colourDistance(at(*s, 150, 44, true), sync), 8) << "SYNC top-right";
            EXPECT_LE(test::colourDistance(at(*s, 79, 62, false, true), sync), 8) << "SYNC bottom-left";
            EXPECT_GT(test::colourDistance(at(*s, 150, 62, true, true), sync), 40) << "SYNC bottom-right rounded";
            EXPECT_GT(test::colourDistance(at(*s, 78, 50), ms), 8) << "the gap between the buttons";
            EXPECT_NE(ms, sync) << "the chosen mode's button stands out";
        }
    }
}

} // namespace
} // namespace corvid
