// The threshold picker: clicks and drags on the dB scale written back to the linear
// threshold in one gesture, binding without writing, labels, rebinding, and areas too small
// to hold the scale.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/NumberText.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/ui/modulation/ThresholdPicker.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvid {
namespace {

// Drives a ThresholdPicker with mouse input and checks the linear threshold, the handle, the
// meter's marker and the recorded gestures. A test calls add() to place a picker, bind() to attach
// the level and threshold, then press(), moveBy() and release(). The parameters, gesture log and
// undo recorder outlive a picker, so tests that place one per case reset what they need and remove
// the old one. The handle runs from 0 to 1 over -50 to 0 dB, so -25 dB is 0.5.
float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

class ThresholdPickerTest : public test::UIFixture<>
{
protected:
    ThresholdPickerTest() : UIFixture(300, 200)
    {
        // Both watchers attach before a picker exists, so a write made while binding is recorded
        // too.
        log.watch(*threshold);
        recorder.watch(*threshold);
    }

    // Replaces the picker the fixture holds but leaves the previous one in the tree. A test that
    // adds several removes the old one first, or two pickers would share the same place.
    std::shared_ptr<ThresholdPicker> add(float height)
    {
        picker = test::place<ThresholdPicker>(ui->root(), 10, 10, 45, height);
        frame();
        return picker;
    }
    void bind()
    {
        picker->setVuParameter(level);
        picker->setThresholdParameter(threshold);
        frame();
    }
    void press(float y, int32_t button = 0)
    {
        // The picker sits at (10, 10) and is 45 wide, so this x is its centre line; y counts from
        // its top.
        ui->mouseMoveTo(10 + 22.5f, 10 + y);
        ui->mouseDown(button);
    }
    void moveBy(float dy)
    {
        const Point p = ui->mousePosition();
        // Moves relative to the current mouse position; a negative dy goes up, towards 0 dB.
        ui->mouseMove(p.x, p.y + dy, 0, dy);
    }
    void release(int32_t button = 0)
    {
        ui->mouseUp(button);
        frame();
    }

    std::shared_ptr<Parameter<float, false>> level = test::makeTestParameter(L"Level", 0, 1, 0);
    std::shared_ptr<Parameter<float, false>> threshold = test::makeTestParameter(L"Threshold", 0, 1, 0.5f);
    std::shared_ptr<ThresholdPicker> picker;
    test::GestureLog log;
    test::GestureUndo recorder;
};

TEST_F(ThresholdPickerTest, ClickSetsTheClickedHeight)
{
    struct Case
    {
        float y;
        float db;
        float handle;
    };
    // At height 100 the scale runs from y 97 (-50 dB) up to y 20 (0 dB). A click at 58.5 gives (97
    // - 58.5) / 77 = 0.5, which is -25 dB or a gain of about 0.056. The clicks at 99 and 2 lie
    // outside and must land on the nearest end.
    const Case cases[] = {{97, -50, 0}, {20, 0, 1}, {58.5f, -25, 0.5f}, {99, -50, 0}, {2, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        // 0.5 is about -6 dB, which matches no case, so an ignored click cannot pass.
        threshold->setRawValue(0.5f, ParameterSource::state);
        add(100);
        bind();
        press(c.y);
        release();
        EXPECT_NEAR(threshold->value, dbToGain(c.db), 1e-5f);
        EXPECT_NEAR(picker->handle()->value, c.handle, 1e-5f);
        EXPECT_NEAR(picker->meter()->referenceLevel(), c.db, 1e-3f);
        ui->root()->removeChild(picker);
    }
}

TEST_F(ThresholdPickerTest, ArrowHeadsAreDrawnAtTheThresholdHeight)
{
    add(100);
    bind();
    for (const float y : {97.0f, 58.5f, 20.0f}) {
        SCOPED_TRACE(y);
        press(y);
        release();
        auto surface = test::renderAll(*ui);
        // The left arrow head (x from a - 8 to a - 4 around a = 22.5), below the label.
        const IRect ink = test::inkBounds(*surface, IRect{10 + 14, 10 + 16, 10 + 17, 10 + 100});
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_NEAR((ink.top + ink.bottom) * 0.5f, 10 + y, 1.0f);
    }
}

TEST_F(ThresholdPickerTest, EachDragIsOneGestureAndOneUndoEntry)
{
    struct Case
    {
        float startDb;
        float dy;
        float endDb;
    };
    // Height 100: 81 pixels cover the scale; a drag past the top stays at 0 dB.
    const Case cases[] = {{-50, -81, 0}, {-50, -40.5f, -25}, {0, 81, -50}, {-25, -200, 0}, {-25, 20.25f, -37.5f}};
    // A dy of 20.25 is a quarter of the 81 pixels, or 12.5 dB, and takes -25 to -37.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dy);
        threshold->setRawValue(dbToGain(c.startDb), ParameterSource::state);
        add(100);
        bind();
        log.entries.clear();
        // Pressing at the handle changes nothing; the drag does the rest.
        press(97 - (c.startDb + 50) / 50 * 77);
        // Splitting the drag in two makes the counts below fail if each move opened its own
        // gesture or undo entry.
        moveBy(c.dy / 2);
        moveBy(c.dy / 2);
        release();
        EXPECT_NEAR(threshold->value, dbToGain(c.endDb), 1e-4f);
        ASSERT_GE(log.entries.size(), 3u);
        EXPECT_EQ(log.entries.front(), "begin");
        EXPECT_EQ(log.entries.back(), "end");
        EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "begin"), 1);
        EXPECT_EQ(recorder.entries(), 1);
        recorder.undo.undo();
        EXPECT_NEAR(threshold->value, dbToGain(c.startDb), 1e-4f);
        EXPECT_NEAR(picker->handle()->value, (c.startDb + 50) / 50, 1e-4f);
        // The log and the undo history belong to the fixture; entries left here would break the
        // next case's count of one.
        log.entries.clear();
        recorder.undo.clear();
        ui->root()->removeChild(picker);
    }
}

TEST_F(ThresholdPickerTest, AreaTooSmallIgnoresClicksAndDrags)
{
    // 23 and 19 are what a picker 100 high keeps outside its click span (100 - 77) and its drag
    // span (100 - 81). They probe the heights at which a division by such a span could yield
    // infinity or NaN.
    for (const float height : {23.0f, 20.0f, 19.0f, 5.0f, 0.0f}) {
        SCOPED_TRACE(height);
        threshold->setRawValue(0.5f, ParameterSource::state);
        add(height);
        bind();
        log.entries.clear();
        press(height / 2);
        moveBy(-10);
        moveBy(30);
        release();
        EXPECT_EQ(threshold->value, 0.5f);
        EXPECT_TRUE(log.entries.empty());
        EXPECT_TRUE(std::isfinite(picker->handle()->value));
        EXPECT_TRUE(std::isfinite(picker->dragHandler.pixelStepY));
        ui->root()->removeChild(picker);
    }
}

TEST_F(ThresholdPickerTest, GrowingPastTheLimitMakesThePickerUsable)
{
    add(10);
    bind();
    // The picker is bound while too small and resized afterwards, so the new size must take effect
    // without rebinding.
    picker->setFixedSize(45, 100);
    frame();
    press(20);
    release();
    EXPECT_FLOAT_EQ(threshold->value, 1.0f);
}

TEST_F(ThresholdPickerTest, BindingNeverChangesTheThreshold)
{
    struct Case
    {
        float gain;
        float handle;
        float markerDb;
    };
    // A gain of 0.001 is -60 dB and 0 has no finite level, yet both show at the -50 dB end.
    // Writing that clamped position back would turn 0.001 into about 0.0032.
    const Case cases[] = {{0.001f, 0, -50}, {0, 0, -50}, {1.0f, 1, 0}, {dbToGain(-25), 0.5f, -25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        threshold->setRawValue(c.gain, ParameterSource::state);
        // Cleared before add(), so the log covers creation as well as binding.
        log.entries.clear();
        add(100);
        bind();
        EXPECT_EQ(threshold->value, c.gain);
        EXPECT_NEAR(picker->handle()->value, c.handle, 1e-4f);
        EXPECT_NEAR(picker->meter()->referenceLevel(), c.markerDb, 1e-3f);
        EXPECT_TRUE(log.entries.empty());
        ui->root()->removeChild(picker);
    }
}

TEST_F(ThresholdPickerTest, FollowsTheThresholdAndTheLevel)
{
    add(100);
    bind();
    threshold->setRawValue(dbToGain(-10), ParameterSource::host);
    // (-10 + 50) / 50 = 0.8, read with no frame in between: the handle follows as soon as the
    // value is set.
    EXPECT_NEAR(picker->handle()->value, 0.8f, 1e-4f);
    level->setRawValue(dbToGain(-20), ParameterSource::host);
    EXPECT_NEAR(picker->levelDisplay()->value, -20.0f, 1e-3f);
    level->setRawValue(0, ParameterSource::host);
    EXPECT_EQ(picker->levelDisplay()->value, -50.0f);
}

TEST_F(ThresholdPickerTest, WithoutThresholdClicksDoNothing)
{
    add(100);
    picker->setVuParameter(level);
    frame();
    press(20);
    release();
    EXPECT_EQ(picker->handle()->value, 0.0f);
    // Bound markers lie between -50 and 0 dB, so 1 is off the scale.
    EXPECT_EQ(picker->meter()->referenceLevel(), 1.0f);
}

TEST_F(ThresholdPickerTest, ParameterQueriesNameTheThresholdNotItsDecibelView)
{
    add(100);
    bind();
    const auto found = queryParametersAt(*ui, 10 + 22.5f, 10 + 50);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], threshold);
}

TEST_F(ThresholdPickerTest, OnlyTheLeftButtonSetsTheThreshold)
{
    add(100);
    bind();
    press(20, 1);
    release(1);
    EXPECT_EQ(threshold->value, 0.5f);
}

TEST_F(ThresholdPickerTest, LabelShowsTheTextOrTheParameterName)
{
    add(100);
    frame();
    EXPECT_EQ(picker->label()->text(), L"");
    bind();
    EXPECT_EQ(picker->label()->text(), L"Threshold");
    picker->setText(L"Gate");
    frame();
    EXPECT_EQ(picker->label()->text(), L"Gate");
}

TEST_F(ThresholdPickerTest, RebindingLeavesOnlyTheSecondParameterDriving)
{
    add(100);
    bind();
    auto second = test::makeTestParameter(L"Second", 0, 1, dbToGain(-40));
    picker->setThresholdParameter(second);
    frame();
    // -40 dB lies at (-40 + 50) / 50 = 0.2, and the old threshold's jump to full must leave it
    // there.
    EXPECT_NEAR(picker->handle()->value, 0.2f, 1e-4f);
    threshold->setRawValue(1.0f, ParameterSource::host);
    EXPECT_NEAR(picker->handle()->value, 0.2f, 1e-4f);
    press(20);
    release();
    EXPECT_FLOAT_EQ(second->value, 1.0f);
    EXPECT_EQ(threshold->value, 1.0f);
    EXPECT_EQ(picker->label()->text(), L"Second");
}

TEST_F(ThresholdPickerTest, BubbleShowsDecibelsWithTwoDecimals)
{
    add(100);
    bind();
    const auto formatter = picker->thresholdDisplay()->getFormatter();
    struct Case
    {
        float db;
        std::wstring text;
    };
    const std::wstring minus(1, kMinusSign);
    // NaN compares false with every number, so a plain "below the limit" test in the formatter
    // would miss it.
    const Case cases[] = {{-12.5f, minus + L"12.50\u202FdB"},
                          {0, L"0.00\u202FdB"},
                          {-2000, minus + L"Inf dB"},
                          {std::numeric_limits<float>::quiet_NaN(), minus + L"Inf dB"}};
    for (const Case& c : cases)
        EXPECT_EQ(formatter->formatRaw(toRawData(c.db)), c.text);
    // The anchor is the foot of the scale at mid width, not the handle, which a threshold of 0.5
    // puts near y 29.
    EXPECT_EQ(picker->valueOverlay.anchor.x, 22.5f);
    EXPECT_EQ(picker->valueOverlay.anchor.y, 97.0f);
}

TEST_F(ThresholdPickerTest, DisabledGreysButStaysInteractive)
{
    add(100);
    bind();
    picker->setEnabled(false);
    frame();
    EXPECT_TRUE(picker->hasLayerPaint());
    press(20);
    release();
    EXPECT_FLOAT_EQ(threshold->value, 1.0f);
    picker->setEnabled(true);
    frame();
    EXPECT_FALSE(picker->hasLayerPaint());
}

} // namespace
} // namespace corvid
