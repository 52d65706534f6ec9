// Window-wide meta modes: which components take part in mouse dispatch while the
// pointer carries a payload, the re-sent hover events and the pointer shape.
#include "ToolkitTestSupport.h"

#include "engine/platform/x11/DragPayload.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

using test::ManualClock;
using test::makeUI;
using test::place;
using test::Probe;

// Empty on purpose: a mode is told apart by the type of its payload alone, so a second type
// without data is enough to play against the file drag.
struct ModulationPayload
{
};

// Each test builds a small tree, calls `settle`, attaches `watch` to the components it cares about
// and compares `log` as a whole. Event order and unexpected extra events therefore fail a test
// just as missing ones do. A component that is not watched leaves no trace in the log.
class MetaModes : public ::testing::Test
{
protected:
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock, 200, 100);
    std::shared_ptr<UIRoot> root = ui->root();
    std::vector<std::string> log;
    std::shared_ptr<int> token = std::make_shared<int>(0);

    // Called once the tree is built and before the pointer moves, so that the mouse events meet
    // components whose places have been worked out.
    void settle()
    {
        clock.now += 20;
        ui->validate();
    }
    void watch(UIComponent& c, const std::string& name)
    {
        // Indexed by the numeric event type, so the order must match that of the types and there
        // must be a name for each one below `typeCount`; a new type without a name here would read
        // past the end.
        static const char* names[] = {"move", "down", "up", "double", "enter", "leave", "captureLost", "wheel"};
        for (int type = 0; type < MouseEvent::typeCount; ++type)
            c.mouseEventSlot(type, EventPhase::Bubble).connect(token, [this, name, type](MouseEvent& e) {
                log.push_back(name + ":" + names[type] + (e.payload().type ? "+payload" : ""));
            });
    }
};

TEST_F(MetaModes, OnlyAcceptingComponentsTakePartInAFileDrag)
{
    auto panel = place(root, 0, 0, 200, 100);
    auto target = place(panel, 10, 10, 50, 50);
    // The only filter set in this tree. `plain` lies inside `target` but gets nothing from it,
    // since this style is not the inherited one.
    target->setStyle<styles::MetaModeFilter<FileDragDropMetaModePayload>>(true);
    auto plain = place(target, 5, 5, 20, 20);
    auto always = place(root, 120, 10, 40, 40);
    always->setMetaModeFiltered(false);
    settle();
    watch(*root, "root");
    watch(*panel, "panel");
    watch(*target, "target");
    watch(*plain, "plain");
    watch(*always, "always");

    auto files = std::make_shared<FileDragDropMetaModePayload>();
    files->files = {"/tmp/a.wav"};
    ui->beginMetaMode(files); // as the platform view hands it over
    ASSERT_NE(ui->metaMode(), nullptr);
    EXPECT_EQ(ui->metaMode()->type, &typeid(FileDragDropMetaModePayload));
    EXPECT_EQ(ui->metaMode()->data, files);

    log.clear();
    ui->mouseMoveTo(20, 20); // over `plain`, inside `target`
    EXPECT_EQ(ui->hovered(), plain) << "hover detection itself is not filtered";
    // No button went down before this; the release is still delivered to `target`, as the drop
    // that ends a drag.
    ui->mouseUp(0);
    EXPECT_EQ(log, (std::vector<std::string>{"target:enter+payload", "target:move+payload", "target:up+payload"}))
        << "the plain child, the panel and the root are left out; hover events carry the payload too";

    log.clear();
    ui->mouseMoveTo(130, 20);
    EXPECT_EQ(log, (std::vector<std::string>{"target:leave+payload", "always:enter+payload", "always:move+payload"}))
        << "the plain child's leave goes to the accepting target; an unfiltered component takes part in any mode";
}

// Both halves have the same shape, a parent with a filter and a child without one. Only the
// children are watched, so events taken by `ownOnly` or `inheriting` themselves do not show in the
// log.
TEST_F(MetaModes, OnlyTheInheritedFilterReachesTheSubtree)
{
    auto ownOnly = place(root, 0, 0, 80, 80);
    ownOnly->setStyle<styles::MetaModeFilter<ModulationPayload>>(true);
    auto childOfOwn = place(ownOnly, 10, 10, 20, 20);
    auto inheriting = place(root, 100, 0, 80, 80);
    inheriting->setStyle<styles::InheritedMetaModeFilter<ModulationPayload>>(true);
    auto childOfInheriting = place(inheriting, 10, 10, 20, 20);
    settle();
    watch(*childOfOwn, "childOfOwn");
    watch(*childOfInheriting, "childOfInheriting");
    ui->beginMetaMode(std::make_shared<ModulationPayload>());
    // In window units `childOfOwn` covers 10 to 30 and `childOfInheriting` 110 to 130 across, so
    // each move lands on a child. The first must log nothing, the second an enter and a move.
    ui->mouseMoveTo(15, 15);
    ui->mouseMoveTo(115, 15);
    EXPECT_EQ(log, (std::vector<std::string>{"childOfInheriting:enter+payload", "childOfInheriting:move+payload"}));
}

TEST_F(MetaModes, HoveredComponentsSeeThePointerLeaveAndComeBack)
{
    auto c = place(root, 10, 10, 50, 50);
    c->setStyle<styles::MetaModeMouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::Crosshair));
    c->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    settle();
    // Comes before `watch` and the cursor connection, so the first enter and the first change to
    // the pointing hand are not counted below.
    ui->mouseMoveTo(20, 20);
    watch(*c, "c");
    std::vector<MouseCursor> cursors;
    ui->onCursorChanged.connect([&](const MouseCursor& m) { cursors.push_back(m); });
    std::vector<std::string> signals;
    ui->onMetaModeBegin.connect([&](std::shared_ptr<MetaModePayload> p) {
        signals.push_back(p->type == &typeid(ModulationPayload) ? "begin modulation" : "begin files");
    });
    // The payload is still handed to the handler although the UI no longer reports a mode, so a
    // handler must take it from the argument.
    ui->onMetaModeEnd.connect([&](std::shared_ptr<MetaModePayload> p) {
        signals.push_back(p->type == &typeid(ModulationPayload) ? "end modulation" : "end files");
        EXPECT_EQ(ui->metaMode(), nullptr) << "cleared before the signal";
    });

    ui->beginMetaMode(std::make_shared<FileDragDropMetaModePayload>());
    ui->beginMetaMode(std::make_shared<ModulationPayload>()); // ends the running one first
    ui->endMetaMode();
    ui->endMetaMode(); // none active: nothing
    EXPECT_EQ(signals, (std::vector<std::string>{"begin files", "end files", "begin modulation",
                                                 "end modulation"}));
    EXPECT_EQ(log, (std::vector<std::string>{"c:leave", "c:enter", "c:leave", "c:enter"}))
        << "leave on each begin, enter on each end, all without a payload";
    // Two modes with one change at each begin and each end make 4. It is an ASSERT because the
    // next lines index into the vector.
    ASSERT_EQ(cursors.size(), 4u);
    EXPECT_TRUE(cursors[0] == MouseCursor::getSystemCursor(SystemMouseCursor::Crosshair));
    EXPECT_TRUE(cursors.back() == MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand))
        << "the normal cursor again without moving the pointer";
}

// The pointer rests on one component while another holds the capture. Beginning and ending a mode
// must then send neither of them anything, where without the capture the hovered one would get a
// leave and an enter.
TEST_F(MetaModes, ACaptureElsewhereKeepsTheReSentHoverEventsBack)
{
    auto hoveredOne = place(root, 10, 10, 50, 50);
    auto capturing = place(root, 100, 10, 50, 50);
    settle();
    ui->mouseMoveTo(20, 20);
    ui->captureMouse(capturing, false);
    // Watched only after the capture is taken, so that events caused by the capture itself cannot
    // reach the log.
    watch(*hoveredOne, "hovered");
    watch(*capturing, "capturing");
    ui->beginMetaMode(std::make_shared<ModulationPayload>());
    ui->endMetaMode();
    EXPECT_TRUE(log.empty());
}

} // namespace
} // namespace corvid
