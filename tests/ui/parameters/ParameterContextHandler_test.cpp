// Right clicks on parameter controls become context requests that travel up the tree,
// and parameter queries are answered by the nearest control.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/ModulationEditorModel.h"
#include "engine/ui/parameters/ParameterContextHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvid {
namespace {

using test::place;
using test::Probe;

// Exercises a ParameterContextHandler attached to the middle component of a small tree: a panel, a
// control inside it and a label inside that. Mouse input through `ui` arms the handler on a right
// press and may produce a request on release; that request climbs the tree to the root, where the
// fixture records its parameters and context. Queries climb the same way, but are answered by a
// handler on their path. A missing record at the root thus means that the request was not sent or
// was stopped on the way.
class ContextHandlerTest : public test::UIFixture<>
{
protected:
    // Each component is placed relative to its parent, so these members must stay in this order.
    // In root units the control covers x 50 to 90 and y 20 to 60, the label x 55 to 65 and y 25 to
    // 35.
    std::shared_ptr<Probe> panel = place(ui->root(), 0, 0, 200, 100);
    std::shared_ptr<Probe> control = place(panel, 50, 20, 40, 40);
    std::shared_ptr<Probe> label = place(control, 5, 5, 10, 10);
    std::shared_ptr<Parameter<float, false>> gain = test::makeTestParameter(L"Gain", 0, 1, 0);
    ParameterContextHandler handler;
    std::vector<std::vector<std::shared_ptr<ParameterBase>>> requests;
    // Contexts arrive without a type, so tests compare them by address.
    std::vector<std::shared_ptr<void>> contexts;
    int rightClicks = 0;
    std::shared_ptr<int> token = std::make_shared<int>(0);

    ContextHandlerTest()
    {
        frame();
        handler.attach(control);
        handler.setParameter(gain, nullptr);
        ui->root()->eventSlot<ParameterContextEvent>().connect(token, [this](ParameterContextEvent& e) {
            requests.push_back(e.parameters());
            contexts.push_back(e.context());
        });
        handler.onRightClick.connect(token, [this](ParameterContextHandler&, MouseEvent&) { ++rightClicks; });
    }
};

TEST_F(ContextHandlerTest, RightClicksSendARequestOnlyWhenPressAndReleaseAreInside)
{
    struct Case
    {
        const char* what;
        Point press;
        Point release;
        int button;
        int requests;
    };
    // The control's far edges count as inside: a release at (90, 60) still sends a request, one at
    // (90.5, 60) does not. Both ends of the click have to be inside, so neither dragging in nor
    // dragging out is enough.
    const Case cases[] = {
        {"inside", {60, 30}, {62, 33}, 1, 1},
        {"released on the right and bottom edges", {60, 30}, {90, 60}, 1, 1},
        {"released just past them", {60, 30}, {90.5f, 60}, 1, 0},
        {"on a child", {57, 27}, {57, 27}, 1, 1},
        {"released outside", {60, 30}, {120, 30}, 1, 0},
        {"pressed outside", {120, 30}, {60, 30}, 1, 0},
        {"left click", {60, 30}, {60, 30}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        requests.clear();
        rightClicks = 0;
        ui->mouseMoveTo(c.press.x, c.press.y);
        ui->mouseDown(c.button);
        ui->mouseMoveTo(c.release.x, c.release.y);
        ui->mouseUp(c.button);
        EXPECT_EQ(int(requests.size()), c.requests);
        // The listener and the request go together: in each row either both happen or neither
        // does.
        EXPECT_EQ(rightClicks, c.requests);
        // Checked in every row, because a handler left armed or holding the mouse after a
        // cancelled click would affect the next one.
        EXPECT_FALSE(handler.armed);
        EXPECT_EQ(ui->captured(), nullptr) << "the capture is released";
        if (c.requests == 1) {
            ASSERT_EQ(requests.front().size(), 1u);
            EXPECT_EQ(requests.front().front(), gain);
        }
    }
}

TEST_F(ContextHandlerTest, RightPressInsideIsTakenAndCapturesTheMouse)
{
    ui->mouseMoveTo(60, 30);
    EXPECT_TRUE(ui->mouseDown(1));
    EXPECT_TRUE(handler.armed);
    EXPECT_EQ(ui->captured(), control);
    // Outside the control but still over the panel. The release reaches the control only because
    // it holds the capture.
    ui->mouseMoveTo(150, 90);
    EXPECT_TRUE(ui->mouseUp(1)) << "the release is taken wherever it happens";
    EXPECT_TRUE(requests.empty());
}

TEST_F(ContextHandlerTest, TheControlsOwnHandlersSeeTheRequestFirst)
{
    std::vector<std::shared_ptr<UIComponent>> seenAt;
    control->eventSlot<ParameterContextEvent>().connect(token, [&](ParameterContextEvent& e) {
        // The event is dispatched from the control itself and not from its parent, so the
        // control's own listeners can stop it before the root hears of it.
        seenAt.push_back(e.currentTarget());
        e.stopPropagation();
    });
    ui->mouseMoveTo(60, 30);
    ui->mouseDown(1);
    ui->mouseUp(1);
    ASSERT_EQ(seenAt.size(), 1u);
    EXPECT_EQ(seenAt.front(), control);
    EXPECT_TRUE(requests.empty()) << "stopped at the control";
}

TEST_F(ContextHandlerTest, TheModulationTravelsAsTheRequestsContext)
{
    auto modulation = std::make_shared<ModulationEditorModel>();
    // A null parameter leaves the list empty rather than holding a null entry, and the request is
    // still sent so that the modulation gets through.
    handler.setParameter(nullptr, modulation);
    ui->mouseMoveTo(60, 30);
    ui->mouseDown(1);
    ui->mouseUp(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests.front().empty()) << "sent even without parameters";
    EXPECT_EQ(contexts.front().get(), modulation.get());

    // setParameters replaces the list alone, while setParameter sets both parts; two nulls
    // therefore clear the handler completely.
    handler.setParameters({gain, gain});
    EXPECT_EQ(handler.modulation, modulation) << "a list keeps the modulation";
    handler.setParameter(nullptr, nullptr);
    EXPECT_TRUE(handler.parameters.empty());
    EXPECT_EQ(handler.modulation, nullptr);
}

TEST_F(ContextHandlerTest, QueriesAreAnsweredByTheNearestControl)
{
    // Nested in the control with a handler of its own, so a query sent from here passes two
    // handlers on its way up.
    auto inner = place(control, 20, 20, 15, 15);
    auto other = test::makeTestParameter(L"Mix", 0, 1, 0);
    ParameterContextHandler innerHandler;
    innerHandler.attach(inner);
    innerHandler.setParameter(other, nullptr);
    frame();

    struct Case
    {
        const char* what;
        std::shared_ptr<UIComponent> from;
        std::vector<std::shared_ptr<ParameterBase>> answer;
    };
    // Queries only travel upwards. The label has no handler and falls through to the control, the
    // inner control answers before the outer one is asked, and the panel lies above both, so
    // nobody answers.
    const Case cases[] = {
        {"from a child label", label, {gain}},
        {"from the control", control, {gain}},
        {"from a nested control", inner, {other}},
        {"from above every control", panel, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterQueryEvent query;
        c.from->sendEvent(query);
        EXPECT_EQ(query.parameters, c.answer);
    }

    // Keeping the first answer is what makes the nearest control win, as handlers further up may
    // still try to answer the same query.
    ParameterQueryEvent answered;
    answered.answer({other});
    answered.answer({gain});
    EXPECT_EQ(answered.parameters, std::vector<std::shared_ptr<ParameterBase>>{other}) << "the first answer stays";
}

TEST_F(ContextHandlerTest, ParametersAtAPointFollowTheScales)
{
    EXPECT_EQ(queryParametersAt(*ui, 60, 30), std::vector<std::shared_ptr<ParameterBase>>{gain});
    EXPECT_TRUE(queryParametersAt(*ui, 150, 30).empty());
    ui->setUIScale(2);
    frame();
    // Positions are given in pixels: at scale 2, (120, 60) is unit (60, 30), the same spot on the
    // control as before.
    EXPECT_EQ(queryParametersAt(*ui, 120, 60), std::vector<std::shared_ptr<ParameterBase>>{gain});
    EXPECT_TRUE(queryParametersAt(*ui, 60, 30).empty()) << "pixel (60, 30) is unit (30, 15)";
}

TEST_F(ContextHandlerTest, DetachedOrReattachedHandlersListenOnlyWhereAttached)
{
    handler.detach();
    ui->mouseMoveTo(60, 30);
    // With the handler detached nobody takes the right press, so the call reports it as unhandled.
    EXPECT_FALSE(ui->mouseDown(1));
    ui->mouseUp(1);
    ParameterQueryEvent query;
    control->sendEvent(query);
    EXPECT_TRUE(query.parameters.empty());

    handler.attach(panel);
    // Inside the panel but outside the control, so a request from here shows that the clickable
    // area moved with the attachment.
    ui->mouseMoveTo(150, 90);
    ui->mouseDown(1);
    ui->mouseUp(1);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(ContextHandlerTest, AHandlerDestroyedByItsRightClickListenerSendsNothing)
{
    auto doomed = std::make_unique<ParameterContextHandler>();
    // Takes the fixture's handler out of play, so that any request recorded at the root could only
    // come from `doomed`.
    handler.detach();
    doomed->attach(control);
    // The listener deletes the handler while its own signal is being emitted. The request comes
    // after the signal, so the handler has to notice that it is gone and must not touch its
    // members again once the signal returns.
    doomed->onRightClick.connect(token, [&doomed](ParameterContextHandler&, MouseEvent&) { doomed.reset(); });
    ui->mouseMoveTo(60, 30);
    ui->mouseDown(1);
    ui->mouseUp(1);
    EXPECT_EQ(doomed, nullptr);
    EXPECT_TRUE(requests.empty());
}

} // namespace
} // namespace corvid
