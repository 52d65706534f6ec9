// Pointer input on the graphic EQ curve view: the plot signals, one undo group per press
// (closed also when the view leaves its window mid-drag), the crosshair texts and its
// visibility, and presses that find no model or no undo history.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/ui/plot/CrosshairLabel.h"
#include "engine/ui/widgets/Label.h"

#include <string>
#include <vector>

namespace corvid::graphiceq {
namespace {

using test::MarkOperation;
using test::ViewFixture;

// Records the plot signals in order and marks an undo step on every one of them, as a tool
// that edits bands would.
class InputTest : public ViewFixture
{
protected:
    InputTest()
    {
        auto mark = [this](const char* what) {
            log.push_back(what);
            undo->addOperation(std::make_shared<MarkOperation>());
        };
        view->onPlotMouseDown().connect(token, [this, mark](MouseEvent& e, GraphPoint p) {
            mark("down");
            last = p;
            buttons.push_back(e.button());
        });
        view->onPlotMouseMove().connect(token, [mark, this](MouseEvent&, GraphPoint p) {
            mark("move");
            last = p;
        });
        view->onPlotMouseUp().connect(token, [mark](MouseEvent&, GraphPoint) { mark("up"); });
        view->onPlotMouseLeave().connect(token, [this](MouseEvent&) { log.push_back("leave"); });
        view->onPlotDoubleClick().connect(token, [this](MouseEvent&, GraphPoint) { log.push_back("double"); });
        view->onPlotWheel().connect(token, [this](MouseEvent&, GraphPoint) { log.push_back("wheel"); });
    }
    int count(const std::string& what) const { return static_cast<int>(std::count(log.begin(), log.end(), what)); }
    std::wstring text(const std::shared_ptr<CrosshairLabel>& label) { return label->label()->text(); }
    bool crosshairShown()
    {
        return view->gainCrosshair()->isVisible() && view->frequencyCrosshair()->isVisible() &&
               view->noteCrosshair()->isVisible();
    }

    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::vector<std::string> log;
    std::vector<int> buttons;
    GraphPoint last;
};

TEST_F(InputTest, OnePressIsOneUndoEntry)
{
    moveTo(plotPoint(100, 100));
    log.clear();
    const int32_t entries = undo->getChangeCounter();
    ui->mouseDown(0);
    EXPECT_TRUE(view->isUndoGroupOpen());
    for (float x : {110.0f, 120.0f, 130.0f})
        moveTo(plotPoint(x, 100));
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(count("down"), 1);
    EXPECT_EQ(count("move"), 3);
    EXPECT_EQ(count("up"), 1);
    EXPECT_EQ(count("leave"), 0);
    EXPECT_FALSE(view->isUndoGroupOpen());
    EXPECT_EQ(undo->getChangeCounter(), entries + 1);
    // The point is the pointer's frequency and gain.
    EXPECT_NEAR(last.frequency, view->xToFrequency(130), 1e-2);
    EXPECT_NEAR(last.gain, view->yToGain(100), 1e-4);
}

TEST_F(InputTest, EveryButtonOpensAGroup)
{
    moveTo(plotPoint(200, 50));
    for (int button : {1, 2}) {
        const int32_t entries = undo->getChangeCounter();
        ui->mouseDown(button);
        EXPECT_TRUE(view->isUndoGroupOpen()) << button;
        moveTo(plotPoint(210, 60));
        ui->mouseUp(button);
        EXPECT_FALSE(view->isUndoGroupOpen());
        EXPECT_EQ(undo->getChangeCounter(), entries + 1);
    }
    EXPECT_EQ(buttons, (std::vector<int>{1, 2}));
}

TEST_F(InputTest, ReleaseOutsideRaisesUpThenLeave)
{
    moveTo(plotPoint(300, 200));
    ui->mouseDown(0);
    moveTo({5, 5}); // outside the plot, still captured
    EXPECT_EQ(count("leave"), 0);
    log.clear();
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"up", "leave"}));
}

TEST_F(InputTest, PlainMovesLeavesWheelAndDoubleClicks)
{
    moveTo(plotPoint(300, 200));
    moveTo(plotPoint(310, 200));
    EXPECT_EQ(count("move"), 2);
    ui->mouseWheel(false, 0, 1);
    EXPECT_EQ(count("wheel"), 1);
    ui->mouseDoubleClick(0);
    EXPECT_EQ(count("double"), 1);
    // Across a handle and back onto the grid: the pointer never left the plot.
    const auto handle = view->getHandle({0, 10});
    moveTo(plotPoint(handle->margins().left + 9, handle->margins().top + 9));
    moveTo(plotPoint(handle->margins().left + 40, handle->margins().top + 40));
    EXPECT_EQ(count("leave"), 0);
    moveTo({890, 510}); // onto the unit corner
    EXPECT_EQ(count("leave"), 1);
    moveTo({880, 515});
    EXPECT_EQ(count("leave"), 1);
}

TEST_F(InputTest, CrosshairTextsAndSnapping)
{
    struct Case
    {
        float frequency, gain;
        const wchar_t* gainText;
        const wchar_t* frequencyText;
        const wchar_t* noteText;
    };
    for (const Case c : {Case{1000, 9.99f, L"+9.99", L"1.00\u202FkHz", L"B5 +21"}, Case{440, 10.0f, L"+10.0", L"440\u202FHz", L"A4 +0"},
                         Case{1000, -12.345f, L"\u221212.3", L"1.00\u202FkHz", L"B5 +21"}}) {
        view->updateCrosshair(c.frequency, c.gain);
        EXPECT_EQ(text(view->gainCrosshair()), c.gainText);
        EXPECT_EQ(text(view->frequencyCrosshair()), c.frequencyText);
        EXPECT_EQ(text(view->noteCrosshair()), c.noteText);
    }
    // Touching a handle snaps the crosshair to its band and gain until the pointer moves on.
    band(1, 17).gain.setRawValue(6.0f, ParameterSource::user);
    frame();
    const auto handle = view->getHandle({1, 17});
    moveTo(plotPoint(handle->margins().left + 9, handle->margins().top + 9));
    frame();
    EXPECT_EQ(text(view->frequencyCrosshair()), L"1.00\u202FkHz");
    EXPECT_EQ(text(view->gainCrosshair()), L"+6.00");
    band(1, 17).gain.setRawValue(7.5f, ParameterSource::user);
    frame();
    EXPECT_EQ(text(view->gainCrosshair()), L"+7.50");
}

TEST_F(InputTest, CrosshairShowsOverThePlotAndDuringItsDrags)
{
    EXPECT_FALSE(crosshairShown());
    moveTo(plotPoint(100, 100));
    EXPECT_TRUE(crosshairShown());
    moveTo({890, 200}); // the gain labels
    EXPECT_FALSE(crosshairShown());
    moveTo(plotPoint(100, 100));
    ui->mouseDown(0);
    moveTo({890, 200});
    EXPECT_TRUE(crosshairShown()); // the plot holds the capture
    ui->mouseUp(0);
    frame();
    EXPECT_FALSE(crosshairShown());
}

TEST_F(InputTest, LeavingTheWindowMidDragEndsTheGroup)
{
    moveTo(plotPoint(100, 100));
    ui->mouseDown(0);
    moveTo(plotPoint(120, 100));
    EXPECT_TRUE(view->isUndoGroupOpen());
    view->removeFromParent(); // the window closes with the button held
    frame();
    EXPECT_FALSE(view->isUndoGroupOpen());
    const int32_t entries = undo->getChangeCounter();
    undo->addOperation(std::make_shared<MarkOperation>());
    EXPECT_EQ(undo->getChangeCounter(), entries + 1);
    ui->mouseUp(0);
}

TEST_F(InputTest, PressesWithoutModelOrHistoryOnlyRouteInput)
{
    // The history is gone (the instance closed its editor).
    model->undoHandler.reset();
    moveTo(plotPoint(100, 100));
    ui->mouseDown(0);
    moveTo(plotPoint(110, 100));
    ui->mouseUp(0);
    EXPECT_EQ(count("down"), 1);
    EXPECT_EQ(count("up"), 1);
    EXPECT_FALSE(view->isUndoGroupOpen());
    // No model at all.
    model->undoHandler = undo;
    view->setModel(nullptr);
    frame();
    ui->mouseDown(0);
    moveTo(plotPoint(130, 100));
    ui->mouseUp(0);
    EXPECT_EQ(count("down"), 2);
    EXPECT_FALSE(view->isUndoGroupOpen());
}

} // namespace
} // namespace corvid::graphiceq
