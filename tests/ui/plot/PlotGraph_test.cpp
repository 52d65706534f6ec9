// The graph's connections: it redraws when its axes or curves announce a change, moves
// its connection when they are replaced (one axis may serve both directions), works
// without a shared owner and lets go when it is destroyed.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/Curve.h"
#include "engine/ui/plot/Graph.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvid {
namespace {

using test::ManualClock;
using test::makeUI;
using test::place;

// Checks that a graph listens to its current axes and curves, with the cache's dirty flag and the
// signals' connection counts as evidence. The fixture's tests share one pattern: paint a frame so
// the cache is clean, change or announce something, then see whether the cache became dirty.
// Samples supplies three fixed values, and the tests emit its change signal by hand. Without the
// painted frame in between, a flag left over from an earlier change would hide a missing
// connection.
class Samples : public RawDataCurve
{
public:
    int32_t getCount() const override { return 3; }
    const float* data() const override { return values; }
    float values[3] = {0, 1, 0};
};

class GraphConnections : public ::testing::Test
{
protected:
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock, 200, 100);
    std::shared_ptr<Graph> graph = place<Graph>(ui->root(), 0, 0, 100, 50);
    std::shared_ptr<Surface> target = Surface::make(200, 100);

    // Paints everything, so the graph's cache is clean afterwards.
    void frame()
    {
        clock.now += 20;
        ui->validate();
        ui->render(target->canvas(), Region(IRect{0, 0, 200, 100}));
        // A fatal assertion leaves only this helper; the calling test carries on after it.
        ASSERT_FALSE(graph->isCacheDirty());
    }
};

TEST_F(GraphConnections, StartsMouseEnabledWithTheControlFrameAndACache)
{
    Graph g;
    EXPECT_TRUE(g.isMouseEnabled());
    EXPECT_EQ(g.backgroundColor(), 0xFF282625u);
    EXPECT_TRUE(g.cacheRendering());
    EXPECT_EQ(g.xAxis(), nullptr);
    EXPECT_TRUE(g.curves().empty());
}

TEST_F(GraphConnections, RedrawsOnAxisChangesAndMovesItsConnection)
{
    auto a = std::make_shared<LinearAxis>(0, 10);
    auto b = std::make_shared<LinearAxis>(0, 10);
    graph->setXAxis(a);
    graph->setYAxis(b);
    frame();
    a->setVisibleRange(1, 5);
    EXPECT_TRUE(graph->isCacheDirty());
    frame();

    graph->setXAxis(b); // b now serves both directions
    frame();
    a->setVisibleRange(2, 6);
    EXPECT_FALSE(graph->isCacheDirty());
    EXPECT_EQ(a->onChanged().connectionCount(), 0u);
    // Gives up one of b's two roles. The graph must keep listening to b for the x direction,
    // through one connection rather than none or two.
    graph->setYAxis(std::make_shared<LinearAxis>(0, 1));
    frame();
    b->setVisibleRange(3, 4); // still the x axis
    EXPECT_TRUE(graph->isCacheDirty());
    EXPECT_EQ(b->onChanged().connectionCount(), 1u);

    // The x axis now shows 3..4, so 3.5 lies halfway across 100 units, at 50. On the 0..1 y axis
    // 0.25 lies a quarter up from the bottom of 50 units: 50 - 12.5 = 37.5.
    const auto [x, y] = graph->valueToPixel(3.5, 0.25);
    EXPECT_DOUBLE_EQ(x, 50);
    EXPECT_DOUBLE_EQ(y, 37.5);
}

TEST_F(GraphConnections, RedrawsOnCurveChangesOfTheCurrentListOnly)
{
    auto first = std::make_shared<Samples>();
    auto second = std::make_shared<Samples>();
    graph->setXAxis(std::make_shared<LinearAxis>(0, 2));
    graph->setYAxis(std::make_shared<LinearAxis>(0, 1));
    // The same curve listed twice must still be connected only once.
    graph->setCurves({first, first});
    frame();
    first->onChanged().emit();
    EXPECT_TRUE(graph->isCacheDirty());
    EXPECT_EQ(first->onChanged().connectionCount(), 1u);

    graph->setCurves({second, first});
    frame();
    EXPECT_EQ(first->onChanged().connectionCount(), 1u);
    graph->setCurves({second});
    frame();
    first->onChanged().emit();
    EXPECT_FALSE(graph->isCacheDirty());
    second->onChanged().emit();
    EXPECT_TRUE(graph->isCacheDirty());
    EXPECT_EQ(first->onChanged().connectionCount(), 0u);
}

TEST_F(GraphConnections, AGraphWithoutSharedOwnerConnectsAndLetsGo)
{
    auto axis = std::make_shared<LinearAxis>(0, 10);
    auto curve = std::make_shared<Samples>();
    {
        // Lives on the stack, so no shared_ptr owns it and connecting cannot rely on one.
        Graph local;
        local.setXAxis(axis);
        local.setYAxis(axis);
        local.setCurves({curve});
        EXPECT_EQ(local.xAxis(), axis);
        EXPECT_EQ(local.curves().size(), 1u);
        axis->setVisibleRange(1, 2);
        EXPECT_TRUE(local.isCacheDirty());
    }
    // The destroyed graph's connections lapse: announcing reaches nothing.
    axis->setVisibleRange(3, 4);
    curve->onChanged().emit();
    EXPECT_EQ(axis->getVisibleMin(), 3);
}

} // namespace
} // namespace corvid
