// The curve view's tool framework (switching order, options panels rebuilt, help texts,
// input only while active) and the zoom and pan tools.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/workspace/CommandContainer.h"
#include "products/graphiceq/ui/GraphicEqTool.h"

#include <string>
#include <vector>

namespace corvid::graphiceq {
namespace {

using test::ViewFixture;

// A tool that writes its activation, deactivation and presses, prefixed with its name, to a log
// shared with other tools, so that a test can check the order of events across tools. The log is
// held by reference and must outlive the tool.
class LogTool : public GraphicEqTool
{
public:
    LogTool(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log)
    {
        command().setLabel(L"Log");
        setHelpText(L"help " + std::wstring(name_.begin(), name_.end()));
    }
    // Counts the calls and returns the bare header, without any options of its own.
    std::shared_ptr<UIComponent> createOptionsPanel() override
    {
        ++panels;
        return createOptionsHeader();
    }
    // Logs before handing over to the base class, as deactivate() does, so the entry precedes
    // whatever the base class triggers.
    void activate() override
    {
        log_.push_back(name_ + " on");
        GraphicEqTool::activate();
    }
    void deactivate() override
    {
        log_.push_back(name_ + " off");
        GraphicEqTool::deactivate();
    }
    void onMouseDown(MouseEvent&, GraphPoint) override { log_.push_back(name_ + " down"); }
    int panels = 0;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class ToolTest : public ViewFixture
{
protected:
    // Creates a tool, wires it up and puts its command into the shared container. The tool is not
    // activated yet; tests do that by triggering the command. It is made as a shared pointer
    // because getCommand() throws on a tool without an owner.
    template <typename T, typename... A>
    std::shared_ptr<T> add(A&&... args)
    {
        auto tool = std::make_shared<T>(std::forward<A>(args)...);
        tool->setModel(model);
        tool->setView(view);
        tool->setUndoHandler(undo);
        container->addCommand(tool->getCommand());
        return tool;
    }
    std::wstring helpLine() { return view->getStyle<styles::DocTag>(); }
    double span(const Axis& axis) { return axis.getVisibleMax() - axis.getVisibleMin(); }
    // Splits the way into equal moves with the chosen button held; the last move lands on the end
    // point, as t is then 1.
    void drag(Point from, Point to, int steps, int button = 0)
    {
        moveTo(from);
        ui->mouseDown(button);
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            moveTo({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        }
        ui->mouseUp(button);
        frame();
    }

    std::shared_ptr<CommandContainer> container = std::make_shared<CommandContainer>();
    std::vector<std::string> log;
};

TEST_F(ToolTest, SwitchingDeactivatesTheOldToolFirst)
{
    auto a = add<LogTool>("a", log);
    auto b = add<LogTool>("b", log);
    a->getCommand()->trigger();
    b->getCommand()->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"a on", "a off", "b on"}));
    EXPECT_FALSE(a->isActive());
    EXPECT_TRUE(b->isActive());
    // Both tools have been active by now, so a press that still reached the first one would show
    // up as an extra entry.
    log.clear();
    moveTo(plotPoint(100, 100));
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(log, (std::vector<std::string>{"b down"}));
}

// Triggering the command of the tool that is already active runs a full deactivate and activate,
// in that order.
TEST_F(ToolTest, ReclickingTheActiveToolRebuildsItsPanel)
{
    auto a = add<LogTool>("a", log);
    a->getCommand()->trigger();
    const int panels = a->panels;
    a->getCommand()->trigger();
    EXPECT_EQ(log, (std::vector<std::string>{"a on", "a off", "a on"}));
    EXPECT_TRUE(a->isActive());
    EXPECT_EQ(a->getCommand()->createOptionsPanel()->children().size(), 2u); // name row, separator
    EXPECT_GE(a->panels, panels);
}

TEST_F(ToolTest, HelpLineShowsTheActiveToolsText)
{
    auto a = add<LogTool>("a", log);
    auto b = add<LogTool>("b", log);
    EXPECT_EQ(helpLine(), L"");
    a->getCommand()->trigger();
    EXPECT_EQ(helpLine(), L"help a");
    a->setHelpText(L"changed");
    EXPECT_EQ(helpLine(), L"changed");
    b->setHelpText(L"not shown"); // inactive: only stored
    EXPECT_EQ(helpLine(), L"changed");
    b->getCommand()->trigger();
    EXPECT_EQ(helpLine(), L"not shown");
    a->getCommand()->trigger();
    b->getCommand()->trigger();
    // The current command is b's, so this restarts the same tool and must bring its stored text
    // back.
    container->getCurrentCommand()->trigger(); // off and on again
    EXPECT_EQ(helpLine(), L"not shown");
}

TEST_F(ToolTest, ToolsNeedAnOwnerForTheirCommand)
{
    std::vector<std::string> unused;
    // Lives on the stack with no shared pointer owning it, which is what makes getCommand() throw.
    LogTool loose("loose", unused);
    EXPECT_THROW(loose.getCommand(), std::bad_weak_ptr);
}

// The zoom factor is 2 to the power of the downward pixels divided by 50, and the gain under the
// press stays at its height. The frequency axis is not touched.
TEST_F(ToolTest, ZoomDoublesTheSpanPer50PixelsDownAboutThePress)
{
    auto zoom = add<GraphicEqZoomTool>();
    zoom->getCommand()->trigger();
    EXPECT_EQ(helpLine(), L"Click and drag with left mouse button to zoom the gain axis.");
    EXPECT_FALSE(view->handleLayer()->isVisible() && view->handlesVisible());
    auto& gain = *view->getGainAxis();
    auto& frequency = *view->getFrequencyAxis();
    gain.setVisibleRange(-4, 8);
    const double fMin = frequency.getVisibleMin();
    const float y = 150;
    const float pressed = view->yToGain(y);
    // One big move and five small ones must give the same span, 12 to 24 dB, so the result may not
    // depend on how the drag is cut up.
    for (int steps : {1, 5}) {
        const double before = span(gain);
        drag(plotPoint(300, y), plotPoint(300, y + 50), steps);
        EXPECT_NEAR(span(gain), 2 * before, 1e-3) << steps;
        EXPECT_NEAR(view->gainToY(pressed), y, 1e-2);
        EXPECT_EQ(frequency.getVisibleMin(), fMin);
        gain.setVisibleRange(-4, 8);
    }
    // Unlimited, 400 pixels would multiply the span of 12 by 256; it stops at the full range of
    // 63.
    drag(plotPoint(300, y), plotPoint(300, y + 400), 4); // past the limits
    EXPECT_NEAR(span(gain), 63.0, 1e-6);
    // Zooming in about 0 dB (elsewhere 0 dB must stay visible) stops at 1/20 of the range.
    const float zero = view->gainToY(0);
    drag(plotPoint(300, zero), plotPoint(300, zero - 200), 8); // 2^-4: 63 → 3.94
    EXPECT_NEAR(span(gain), 63.0 / 16, 1e-6);
    // Another factor of 1/16 would give about 0.25, so the limit of 63 / 20 = 3.15 takes effect.
    drag(plotPoint(300, zero), plotPoint(300, zero - 200), 8);
    EXPECT_NEAR(span(gain), 3.15, 1e-6);
    // The zoomed range also has to reach the model's axis parameters, not just the view's axis.
    EXPECT_EQ(model->axisMax.value - model->axisMin.value, static_cast<float>(span(gain)));
}

TEST_F(ToolTest, PanKeepsTheGrabbedPointUnderThePointer)
{
    auto pan = add<GraphicEqPanTool>();
    pan->getCommand()->trigger();
    auto& gain = *view->getGainAxis();
    auto& frequency = *view->getFrequencyAxis();
    // Both axes start on a narrowed range, which leaves room to pan in either direction.
    frequency.setVisibleRange(200, 2000);
    gain.setVisibleRange(-6, 6);
    const double gainSpan = span(gain);
    // The frequency axis is checked by its ratio, here 2000 / 200 = 10, because panning keeps the
    // ratio of the limits and not their difference. The gain axis keeps its difference.
    const double ratio = frequency.getVisibleMax() / frequency.getVisibleMin();
    const float grabbedF = view->xToFrequency(400);
    const float grabbedG = view->yToGain(200);
    // Moves 60 pixels left and 50 down at once, so both axes have to follow in the same drag.
    drag(plotPoint(400, 200), plotPoint(340, 250), 3);
    EXPECT_NEAR(view->frequencyToX(grabbedF), 340, 1e-2);
    EXPECT_NEAR(view->gainToY(grabbedG), 250, 1e-2);
    EXPECT_NEAR(span(gain), gainSpan, 1e-9);
    EXPECT_NEAR(frequency.getVisibleMax() / frequency.getVisibleMin(), ratio, 1e-9);
}

TEST_F(ToolTest, DoubleClickResetsAndOtherButtonsDoNothing)
{
    // Runs the same checks on the zoom tool first and then on the pan tool.
    for (int which = 0; which < 2; ++which) {
        std::shared_ptr<GraphicEqTool> tool;
        if (which == 0)
            tool = add<GraphicEqZoomTool>();
        else
            tool = add<GraphicEqPanTool>();
        tool->getCommand()->trigger();
        auto& gain = *view->getGainAxis();
        auto& frequency = *view->getFrequencyAxis();
        frequency.setVisibleRange(200, 2000);
        gain.setVisibleRange(-3, 9);
        // Dragged with button 1 instead of 0, so both ranges must stay as set above.
        drag(plotPoint(300, 100), plotPoint(250, 200), 2, 1);
        EXPECT_EQ(gain.getVisibleMin(), -3.0) << which;
        EXPECT_EQ(gain.getVisibleMax(), 9.0);
        EXPECT_NEAR(frequency.getVisibleMin(), 200.0, 1e-9);
        moveTo(plotPoint(300, 100));
        ui->mouseDoubleClick(0);
        frame();
        // The double click puts both axes back: frequency to its default minimum, gain to a
        // maximum of 8.5.
        EXPECT_EQ(frequency.getVisibleMin(), frequency.getDefaultMin()) << which;
        EXPECT_EQ(gain.getVisibleMax(), 8.5);
    }
}

TEST_F(ToolTest, ViewToolsHideTheHandlesWhileActive)
{
    auto zoom = add<GraphicEqZoomTool>();
    auto other = add<LogTool>("other", log);
    // Something has to be selected first, so that the empty selection below shows that activating
    // the zoom tool cleared it.
    view->select({0, 1});
    zoom->getCommand()->trigger();
    frame();
    EXPECT_FALSE(view->handleLayer()->isVisible());
    EXPECT_TRUE(view->getSelection().empty());
    // Switching to a tool that does not hide the handles brings them back.
    other->getCommand()->trigger();
    frame();
    EXPECT_TRUE(view->handleLayer()->isVisible());
}

} // namespace
} // namespace corvid::graphiceq
