// The window of a hosted module's UI answers screen positions and the native view through
// the host-side component that shows the module.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/widgets/UIWindowTiplet.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

// A host editor's window: the screen lies (1000, 2000) away from the UI's origin.
class HostWindowStandIn : public UIWindow
{
public:
    Point uiToScreen(float x, float y) override { return {x + 1000, y + 2000}; }
    // A value other than 0, since 0 is what the tested window answers when it has no host.
    NativeView getNativeView() override { return 4242; }
};

class UIWindowTipletTest : public test::UIFixture<>
{
protected:
    UIWindowTipletTest() : UIFixture(400, 300)
    {
        ui->setWindow(hostWindow);
        lane->setMarginsLeftTop(20, 30);
        lane->setFixedSize(300, 200);
        ui->root()->addChild(lane);
    }
    // A proxy in the lane at (x, y).
    std::shared_ptr<UIComponent> addProxy(float x, float y)
    {
        auto proxy = test::place<UIComponent>(lane, x, y, 100, 50);
        // Lays the proxy out, so that its position is known when a point is converted.
        frame();
        return proxy;
    }

    std::shared_ptr<HostWindowStandIn> hostWindow = std::make_shared<HostWindowStandIn>();
    std::shared_ptr<UIComponent> lane = std::make_shared<UIComponent>();
    UIWindowTiplet window;
};

TEST_F(UIWindowTipletTest, WithoutAHostEverythingIsEmpty)
{
    const Point p = window.uiToScreen(5, 6);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(window.getNativeView(), 0u);
}

TEST_F(UIWindowTipletTest, PointsGoThroughTheHostComponentAndItsWindow)
{
    auto proxy = addProxy(40, 10);
    window.setHostComponent(proxy);
    const Point p = window.uiToScreen(5, 6);
    // The offsets of the window, the lane and the proxy and the point itself add up to 1065 across
    // and 2046 down.
    EXPECT_FLOAT_EQ(p.x, 1000 + 20 + 40 + 5);
    EXPECT_FLOAT_EQ(p.y, 2000 + 30 + 10 + 6);
    EXPECT_EQ(window.getNativeView(), 4242u);
}

TEST_F(UIWindowTipletTest, MovingTheProxyMovesTheScreenPointByTheSameOffset)
{
    auto proxy = addProxy(40, 10);
    window.setHostComponent(proxy);
    const Point before = window.uiToScreen(7, 8);
    proxy->setMarginsLeftTop(90, 60);
    frame();
    // setHostComponent() is not called again, so the position has to be looked up at each
    // conversion. The proxy moved by 90 - 40 = 50 and 60 - 10 = 50.
    const Point after = window.uiToScreen(7, 8);
    EXPECT_FLOAT_EQ(after.x - before.x, 50);
    EXPECT_FLOAT_EQ(after.y - before.y, 50);
}

TEST_F(UIWindowTipletTest, AHostComponentOutsideTheTreeOrGoneGivesEmptyResults)
{
    auto proxy = addProxy(40, 10);
    window.setHostComponent(proxy);
    // The test still holds the proxy, so this is a living component that has no UI.
    proxy->removeFromParent();
    EXPECT_EQ(window.uiToScreen(1, 1).x, 0);
    EXPECT_EQ(window.getNativeView(), 0u);

    auto other = addProxy(0, 0);
    window.setHostComponent(other);
    EXPECT_EQ(window.getNativeView(), 4242u);
    other->removeFromParent();
    // Gives up the test's own reference; the window must not keep the component alive.
    other.reset();
    EXPECT_FALSE(window.hostComponent());
    EXPECT_EQ(window.uiToScreen(1, 1).y, 0);
}

TEST_F(UIWindowTipletTest, AHostUIWithoutAWindowGivesEmptyResults)
{
    auto proxy = addProxy(40, 10);
    window.setHostComponent(proxy);
    // The proxy stays in the tree, but its UI has no window left to ask.
    ui->setWindow(nullptr);
    EXPECT_EQ(window.uiToScreen(1, 1).x, 0);
    EXPECT_EQ(window.getNativeView(), 0u);
}

TEST_F(UIWindowTipletTest, ReplacingAndClearingTheHost)
{
    auto first = addProxy(0, 0);
    auto second = addProxy(100, 100);
    window.setHostComponent(first);
    // 1000 for the window and 20 for the lane; the second proxy adds its own 100.
    EXPECT_FLOAT_EQ(window.uiToScreen(0, 0).x, 1020);
    window.setHostComponent(second);
    EXPECT_FLOAT_EQ(window.uiToScreen(0, 0).x, 1120);
    // An empty pointer takes the host away again.
    window.setHostComponent({});
    EXPECT_EQ(window.uiToScreen(0, 0).x, 0);
}

} // namespace
} // namespace corvid
