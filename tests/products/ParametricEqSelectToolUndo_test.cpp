// Every user action of the edit tool is exactly one entry of the instance's own undo history,
// undoing it restores every parameter it touched bit for bit, redoing it brings back its end
// state, and a host hears one begin … end bracket per parameter with every value inside it.
// Also when the release never comes: a lost capture or a closed view ends the action whole.
#include "products/ParametricEqSelectToolTestSupport.h"

#include <functional>

namespace corvid::equalizer::test {
namespace {

class SelectToolUndoTest : public SelectToolFixture
{
protected:
    SelectToolUndoTest()
    {
        add(0, {S::peak, 200.0f, 0.5f, 3.0f});
        add(2, {S::highCut, 8000.0f, 0.6f, 0.0f});
        add(5, {S::lowShelf, 100.0f, 0.5f, 6.0f});
        section(0).sortOrder.setRawValue(4, ParameterSource::user);
        section(2).sortOrder.setRawValue(9, ParameterSource::user);
        section(5).sortOrder.setRawValue(2, ParameterSource::user);
        settle();
    }
    // Runs `action` and checks it left one entry that restores everything and redoes it.
    void expectOneStep(const std::function<void()>& action)
    {
        const auto before = rawValues();
        const int32_t entries = history->getChangeCounter();
        HostRecord host(*model);
        action();
        EXPECT_FALSE(anyGestureOpen());
        host.expectOnePairEach();
        const auto after = rawValues();
        ASSERT_NE(after, before);
        EXPECT_EQ(history->getChangeCounter(), entries + 1);
        history->undo();
        EXPECT_EQ(rawValues(), before);
        EXPECT_FALSE(history->canUndo());
        history->redo();
        EXPECT_EQ(rawValues(), after);
    }
};

TEST_F(SelectToolUndoTest, ClickAddWithItsDragIsOneStep)
{
    const Point line = graphPoint(xOf(1000), y0());
    expectOneStep([&] { dragBy(line, 30, -40); });
    // The section made is section 1, last in order, moved by the drag.
    EXPECT_TRUE(section(1).active.value);
    EXPECT_EQ(section(1).sortOrder.value, 10);
    EXPECT_NEAR(xOf(section(1).cutoff.value), xOf(1000) + 30, 0.01f);
    EXPECT_GT(section(1).gain.value, 1.0f); // up raises the gain
    // One undo leaves section 1 at its inactive defaults, nothing else touched.
    history->undo();
    auto& s = section(1);
    for (int i = 0; i < s.getParameterCount(); ++i)
        EXPECT_EQ(s.getParameter(i)->getNormalised(), s.getParameter(i)->getDefaultNormalised()) << i;
    EXPECT_EQ(section(0).sortOrder.value, 4);
    EXPECT_EQ(section(2).sortOrder.value, 9);
    EXPECT_EQ(section(5).sortOrder.value, 2);
}

// Between press and release no atomic block holds the processor back: the filter is heard
// moving, while the history still waits for the release to record one step.
TEST_F(SelectToolUndoTest, ADraggedFilterIsNotHeldBackUntilTheRelease)
{
    const int32_t entries = history->getChangeCounter();
    const Point line = graphPoint(xOf(1000), y0());
    press(line);
    EXPECT_EQ(model->getAtomicDepth(), 0);
    moveTo({line.x + 15, line.y - 20});
    EXPECT_EQ(model->getAtomicDepth(), 0);
    EXPECT_TRUE(section(1).cutoff.gestureActive);
    EXPECT_EQ(history->getChangeCounter(), entries);
    release();
    EXPECT_EQ(history->getChangeCounter(), entries + 1);
}

TEST_F(SelectToolUndoTest, MultiFilterDragIsOneStep)
{
    for (int s : {0, 2, 5})
        view->addToSelection(s);
    expectOneStep([&] { dragBy(handlePoint(0), -25, 18, 6); });
}

TEST_F(SelectToolUndoTest, SplitDragIsOneStep)
{
    view->setEditMode(ParametricEqView::firstChannel);
    view->addToSelection(0);
    view->addToSelection(5);
    frame();
    expectOneStep([&] { dragBy(handlePoint(5), 20, -10); });
    EXPECT_EQ(section(1).stereo.value, S::b); // copy of 0
    EXPECT_EQ(section(3).stereo.value, S::b); // copy of 5
}

TEST_F(SelectToolUndoTest, CtrlWheelStepIsOneStep)
{
    view->setEditMode(ParametricEqView::secondChannel);
    view->addToSelection(2);
    frame();
    moveTo(handlePoint(2));
    expectOneStep([&] { holding(1, [&] { ui->mouseWheel(false, 0, 1.0f); }); });
    EXPECT_EQ(section(2).stereo.value, S::b);
    EXPECT_EQ(section(2).rollOff.value, S::slope18);
}

TEST_F(SelectToolUndoTest, ALostCaptureEndsTheActionAsAReleaseWould)
{
    struct Case
    {
        const char* name;
        std::function<void()> interrupt;
    };
    const Case cases[] = {
        {"capture taken", [&] { ui->releaseMouseCapture(); }},
        {"view closed", [&] { view->removeFromParent(); }},
        {"tool switched", [&] { trigger(*panTool); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t entries = history->getChangeCounter();
        const auto before = rawValues();
        {
            HostRecord host(*model);
            const Point line = graphPoint(xOf(1500), y0());
            press(line);
            moveTo({line.x + 20, line.y - 30});
            c.interrupt();
            frame();
            EXPECT_FALSE(anyGestureOpen());
            host.expectOnePairEach();
        }
        EXPECT_EQ(history->getChangeCounter(), entries + 1);
        // The action is closed: the next edit is an entry of its own.
        section(0).gain.beginGesture();
        section(0).gain.setRawValue(-7.0f, ParameterSource::user);
        section(0).gain.endGesture();
        EXPECT_EQ(history->getChangeCounter(), entries + 2);
        history->undo();
        history->undo();
        EXPECT_EQ(rawValues(), before);
        // Back to the starting layout for the next case.
        ui->mouseUp(0);
        if (!view->parent())
            ui->root()->addChild(view);
        trigger(*tool);
        history->clear();
    }
}

} // namespace
} // namespace corvid::equalizer::test
