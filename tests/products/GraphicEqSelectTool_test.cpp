// The select tool: rubber band (replace, add, strict overlap, help texts), handle drags (twin
// rule, edit mode, axis widening) and Delete (re-link, then reset; one atomic edit).
#include "products/GraphicEqViewTestSupport.h"

#include "engine/ui/toolkit/Styles.h"
#include "products/graphiceq/ui/GraphicEqSelectTool.h"

#include <cmath>
#include <map>
#include <set>

namespace corvid::graphiceq {
namespace {

using SelectKey = GraphicEqView::HandleKey;

// Drives the select tool below the UI's pointer routing: rubber-band presses, moves and releases
// are emitted on the view's plot signals, while handle drags and hovering call the tool's
// callbacks directly. Results are read back from the view's selection, highlight and help text and
// from the band gains. A handle key is a pair of row (0 for A, 1 for B) and band index (0 to 30).
class SelectTest : public test::ViewFixture
{
protected:
    // The tool gets its model, view and history before it is activated. The last frame runs after
    // row B has moved, because tests read handle positions straight away.
    SelectTest()
    {
        // Row B well below row A, so that the rows' handles never overlap.
        for (int i = 0; i < 31; ++i)
            band(1, i).gain.setRawValue(-6.0f, ParameterSource::user);
        tool->setModel(model);
        tool->setView(view);
        tool->setUndoHandler(undo);
        tool->activate();
        frame();
    }
    // Takes the position in plot coordinates and converts it with plotPoint. Shift is the first of
    // the three modifier flags.
    MouseEvent event(int32_t type, Point plot, bool shift = false, float dy = 0.0f, int32_t button = 0)
    {
        const bool mods[3] = {shift, false, false};
        const Point w = plotPoint(plot.x, plot.y);
        return MouseEvent(type, 0, button, mods, nullptr, false, w.x, w.y, 0, dy);
    }
    // One whole gesture with a single move to the far corner. The graph point passed along keeps
    // its default value, so the band's corners have to come from the event's own position.
    void box(Point from, Point to, bool shift = false)
    {
        auto down = event(MouseEvent::Down, from, shift);
        view->onPlotMouseDown().emit(down, {});
        auto move = event(MouseEvent::Move, to, shift);
        view->onPlotMouseMove().emit(move, {});
        auto up = event(MouseEvent::Up, to, shift);
        view->onPlotMouseUp().emit(up, {});
    }
    // Gives the handle's rectangle in the same plot coordinates that event() takes, so a test can
    // build a band around it.
    Rect bounds(SelectKey key)
    {
        const auto& h = *view->getHandle(key);
        return Rect::makeXYWH(h.position().x, h.position().y, h.size().width, h.size().height);
    }
    void startDrag(SelectKey key)
    {
        auto e = event(MouseEvent::Down, {0, 0});
        tool->onHandleDragStart(view->getHandle(key)->dragHandler(), e);
    }
    // The amount of the drag travels in dy alone, negative for up; the pointer position stays at
    // the plot's origin.
    void dragBy(SelectKey key, float dy)
    {
        auto e = event(MouseEvent::Move, {0, 0}, false, dy);
        tool->onHandleDrag(view->getHandle(key)->dragHandler(), e);
    }
    void endDrag(SelectKey key)
    {
        auto e = event(MouseEvent::Up, {0, 0});
        tool->onHandleDragEnd(view->getHandle(key)->dragHandler(), e);
    }
    float gain(SelectKey key) { return band(key.first, key.second).gain.value; }
    std::wstring helpLine() { return view->getStyle<styles::DocTag>(); }

    std::shared_ptr<GraphicEqSelectTool> tool = std::make_shared<GraphicEqSelectTool>();
};

TEST_F(SelectTest, RubberBandReplacesOrAddsWithShift)
{
    struct Case
    {
        bool shift;
        std::set<SelectKey> expected;
    };
    // Band 5 is selected beforehand: a plain band around handle 12 leaves only 12, while Shift
    // leaves 5 and 12.
    for (const Case& c : {Case{false, {{0, 12}}}, Case{true, {{0, 5}, {0, 12}}}}) {
        SCOPED_TRACE(c.shift);
        view->clearSelection();
        view->select({0, 5});
        const Rect r = bounds({0, 12});
        box({r.left - 2, r.top - 2}, {r.right + 2, r.bottom + 2}, c.shift);
        EXPECT_EQ(view->getSelection(), c.expected);
        EXPECT_TRUE(view->getHighlight().empty());
        EXPECT_FALSE(tool->selectionBox()->parent());
        EXPECT_EQ(helpLine(), GraphicEqSelectTool::longHelp);
    }
}

TEST_F(SelectTest, TouchingAHandlesEdgeDoesNotSelectIt)
{
    const Rect r = bounds({0, 12});
    box({r.left - 3, r.top}, {r.left, r.bottom}); // touches the left edge
    // Shift keeps whatever the first band may have selected, so the one check below covers both
    // bands.
    box({r.left, r.bottom}, {r.right, r.bottom + 10}, true); // touches the bottom edge
    EXPECT_TRUE(view->getSelection().empty());
    // Half a pixel of real overlap is enough, so the handle need not be enclosed.
    box({r.left - 3, r.top}, {r.left + 0.5f, r.bottom});
    EXPECT_EQ(view->getSelection(), (std::set<SelectKey>{{0, 12}}));
}

TEST_F(SelectTest, MovingTheBandHighlightsAndEmptyReleaseRestoresTheShortHelp)
{
    const Rect r = bounds({0, 12});
    auto down = event(MouseEvent::Down, {r.left - 2, r.top - 2});
    view->onPlotMouseDown().emit(down, {});
    // The box joins the plot area on the press already, before any movement.
    EXPECT_EQ(tool->selectionBox()->parent(), view->getPlotArea());
    auto move = event(MouseEvent::Move, {r.right + 2, r.bottom + 2});
    view->onPlotMouseMove().emit(move, {});
    EXPECT_EQ(view->getHighlight(), (std::set<SelectKey>{{0, 12}}));
    auto up = event(MouseEvent::Up, {r.right + 2, r.bottom + 2});
    view->onPlotMouseUp().emit(up, {});
    EXPECT_EQ(helpLine(), GraphicEqSelectTool::longHelp);
    // With Shift over nothing: the selection stays, the help text is the short one again.
    box({2, 2}, {4, 4}, true);
    EXPECT_EQ(view->getSelection(), (std::set<SelectKey>{{0, 12}}));
    EXPECT_EQ(helpLine(), GraphicEqSelectTool::shortHelp);
}

TEST_F(SelectTest, UnselectedHandleDragsItsTwinOnlyWhenLessThanAPixelAway)
{
    // Gain change for one pixel upwards from 0 dB, used to place the twin a chosen number of
    // pixels away.
    const float perPixel = view->yToGain(view->gainToY(0.0f) - 1.0f);
    struct Case
    {
        float pixels;
        std::set<SelectKey> dragged;
    };
    for (const Case& c : {Case{0.5f, {{0, 12}, {1, 12}}}, Case{1.5f, {{0, 12}}}}) {
        SCOPED_TRACE(c.pixels);
        band(0, 12).gain.setRawValue(0.0f, ParameterSource::user);
        band(1, 12).gain.setRawValue(c.pixels * perPixel, ParameterSource::user);
        // Without this, the first case would leave both twins selected, and the second would no
        // longer test an unselected handle.
        view->clearSelection();
        startDrag({0, 12});
        EXPECT_EQ(tool->dragged(), c.dragged);
        EXPECT_EQ(view->getSelection(), c.dragged);
        endDrag({0, 12});
        EXPECT_TRUE(tool->dragged().empty());
    }
}

TEST_F(SelectTest, EditModeOneDragsOnlyRowA)
{
    // Both twins are selected, so it is the edit mode and not the selection that keeps row B out
    // of the drag.
    view->select({0, 12});
    view->select({1, 12});
    view->setEditMode(1);
    const float b = gain({1, 12});
    startDrag({0, 12});
    dragBy({0, 12}, -20);
    endDrag({0, 12});
    EXPECT_GT(gain({0, 12}), 0.5f);
    // Compared exactly, since row B must not be written at all.
    EXPECT_EQ(gain({1, 12}), b);
}

TEST_F(SelectTest, DragToTheTopWidensTheAxisAndShrinksItBack)
{
    auto& axis = *view->getGainAxis();
    const double startMin = axis.getVisibleMin();
    const double startMax = axis.getVisibleMax();
    startDrag({0, 12});
    // The handle's distance from the top of the plot, so dragging by -y aims exactly at the top
    // edge.
    const float y = view->gainToY(gain({0, 12}));
    dragBy({0, 12}, -y); // to the top edge
    EXPECT_GT(axis.getVisibleMax(), startMax);
    // The axis maximum grows during the drag, so the handle ends up 5 pixels below the edge
    // instead of on it.
    EXPECT_NEAR(view->gainToY(gain({0, 12})), 5.0f, 0.1f);
    // Only the side being dragged towards widens.
    EXPECT_DOUBLE_EQ(axis.getVisibleMin(), startMin);
    dragBy({0, 12}, 200); // far back down
    EXPECT_DOUBLE_EQ(axis.getVisibleMax(), startMax);
    endDrag({0, 12});
}

TEST_F(SelectTest, DeleteRelinksThenResets)
{
    struct Case
    {
        std::set<SelectKey> selection;
        std::map<SelectKey, float> first, second;
    };
    // With one row selected, the first Delete copies the twin's gain (A3 goes from 5 to -2) and
    // the second resets to 0. The last case selects both rows, so the first Delete resets at once,
    // and the unselected A4 keeps its 7.
    const Case cases[] = {
        {{{0, 3}, {0, 4}}, {{{0, 3}, -2.0f}, {{0, 4}, -1.0f}, {{1, 3}, -2.0f}}, {{{0, 3}, 0.0f}, {{0, 4}, 0.0f}, {{1, 3}, -2.0f}}},
        {{{1, 3}}, {{{1, 3}, 5.0f}, {{0, 3}, 5.0f}}, {{{1, 3}, 0.0f}, {{0, 3}, 5.0f}}},
        {{{0, 3}, {1, 3}}, {{{0, 3}, 0.0f}, {{1, 3}, 0.0f}, {{0, 4}, 7.0f}}, {{{0, 3}, 0.0f}, {{1, 3}, 0.0f}}},
    };
    for (const auto& c : cases) {
        // Each case starts from the same four gains, because the case before it has overwritten
        // some of them.
        band(0, 3).gain.setRawValue(5.0f, ParameterSource::user);
        band(0, 4).gain.setRawValue(7.0f, ParameterSource::user);
        band(1, 3).gain.setRawValue(-2.0f, ParameterSource::user);
        band(1, 4).gain.setRawValue(-1.0f, ParameterSource::user);
        view->clearSelection();
        for (const auto& k : c.selection)
            view->select(k);
        tool->deleteSelection();
        for (const auto& [k, v] : c.first)
            EXPECT_EQ(gain(k), v) << k.first << "," << k.second;
        // Nothing is selected again in between: the second Delete acts on the selection that the
        // first one left in place.
        tool->deleteSelection();
        for (const auto& [k, v] : c.second)
            EXPECT_EQ(gain(k), v) << k.first << "," << k.second;
    }
}

// The selection spans both rows, so a single Delete resets it: A3 goes to 0 although its twin
// still has the fixture's -6.
TEST_F(SelectTest, DeleteIsOneAtomicEditWithOneGesturePerBand)
{
    band(0, 3).gain.setRawValue(5.0f, ParameterSource::user);
    band(1, 8).gain.setRawValue(2.0f, ParameterSource::user);
    view->select({0, 3});
    view->select({1, 8});
    int blocks = 0;
    std::map<int, int> begins, ends;
    // The listeners capture the counters by reference; the token is declared after the counters
    // and is therefore destroyed before them.
    auto token = makeLifeToken();
    model->atomicBlockBegins.connect(token, [&] { ++blocks; });
    for (int i = 0; i < 31; ++i) {
        band(0, i).gain.onGestureBegin.connect(token, [&begins, i] { ++begins[i]; });
        band(0, i).gain.onGestureEnd.connect(token, [&ends, i] { ++ends[i]; });
        // Row B is counted under 100 plus the band index, so band 8 of row B appears as 108.
        band(1, i).gain.onGestureBegin.connect(token, [&begins, i] { ++begins[100 + i]; });
        band(1, i).gain.onGestureEnd.connect(token, [&ends, i] { ++ends[100 + i]; });
    }
    tool->deleteSelection();
    EXPECT_EQ(blocks, 1);
    // Comparing the whole map also proves that no other band of either row opened a gesture.
    EXPECT_EQ(begins, (std::map<int, int>{{3, 1}, {108, 1}}));
    EXPECT_EQ(ends, begins);
    EXPECT_EQ(gain({0, 3}), 0.0f);
    EXPECT_EQ(gain({1, 8}), 0.0f);
}

TEST_F(SelectTest, HoverHighlightsAndDeactivationDetachesTheBox)
{
    auto e = event(MouseEvent::Enter, {0, 0});
    tool->onHandleEnter(view->getHandle({1, 7})->dragHandler(), e);
    EXPECT_EQ(view->getHighlight(), (std::set<SelectKey>{{1, 7}}));
    tool->onHandleLeave(view->getHandle({1, 7})->dragHandler(), e);
    EXPECT_TRUE(view->getHighlight().empty());
    auto down = event(MouseEvent::Down, {10, 10});
    view->onPlotMouseDown().emit(down, {});
    // Makes sure a band really is in progress; otherwise the check for a detached box would pass
    // without testing anything.
    ASSERT_TRUE(tool->isBoxing());
    tool->deactivate();
    EXPECT_FALSE(tool->selectionBox()->parent());
}

} // namespace
} // namespace corvid::graphiceq
