/*
 * Tells other code which parameters a control edits, on a right click or for a point in the
 * window. attach() connects the mouse and query listeners to the component under one token. A
 * right press arms the handler; the matching release emits onRightClick and then sends the
 * parameter list up the tree. queryParametersAt() works the other way round: it sends an empty
 * query from the component under the point and reads back what onParameterQuery() filled in.
 */
#include "engine/ui/parameters/ParameterContextHandler.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

namespace corvid {

void ParameterQueryEvent::answer(std::vector<std::shared_ptr<ParameterBase>> answer)
{
    if (isStopped())
        return;
    parameters = std::move(answer);
    stopPropagation();
}

ParameterContextHandler::~ParameterContextHandler()
{
    detach();
    *alive_ = false;
}

void ParameterContextHandler::attach(const std::shared_ptr<UIComponent>& component)
{
    if (auto previous = component_.lock()) {
        previous->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).disconnect(token_);
        previous->mouseEventSlot(MouseEvent::Up, EventPhase::Bubble).disconnect(token_);
        previous->eventSlot<ParameterQueryEvent>().disconnect(token_);
    }
    // Held weakly: the control owns this handler, so a strong pointer would let the control keep
    // itself alive.
    component_ = component;
    armed = false;
    if (!component)
        return;
    component->mouseEventSlot(MouseEvent::Up, EventPhase::Bubble)
        .connect(token_, [this](MouseEvent& e) { onMouseUp(e); });
    component->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble)
        .connect(token_, [this](MouseEvent& e) { onMouseDown(e); });
    component->eventSlot<ParameterQueryEvent>().connect(token_,
                                                        [this](ParameterQueryEvent& q) { onParameterQuery(q); });
}

void ParameterContextHandler::setParameter(const std::shared_ptr<ParameterBase>& parameter,
                                           const std::shared_ptr<ModulationEditorModel>& modulation_)
{
    parameters.clear();
    if (parameter)
        parameters.push_back(parameter);
    modulation = modulation_;
}

bool ParameterContextHandler::hits(const UIComponent& component, Point local) const
{
    const SizeF& size = component.size();
    return local.x >= 0 && local.y >= 0 && local.x <= size.width && local.y <= size.height;
}

void ParameterContextHandler::onMouseDown(MouseEvent& event)
{
    auto c = component_.lock();
    if (!c || event.button() != rightButton || !hits(*c, event.localPosition()))
        return;
    // With the mouse captured, a release outside the control still arrives here, so onMouseUp()
    // can disarm.
    if (auto ui = c->ui())
        ui->captureMouse(c, false);
    armed = true;
    event.stopPropagation();
}

void ParameterContextHandler::onMouseUp(MouseEvent& event)
{
    if (!armed || event.button() != rightButton)
        return;
    event.stopPropagation();
    // Cleared before the early returns below, so one press gives at most one click, and a release
    // outside leaves nothing armed.
    armed = false;
    auto c = component_.lock();
    if (!c)
        return;
    if (auto ui = c->ui())
        ui->releaseMouseCapture();
    if (!hits(*c, event.localPosition()))
        return; // released outside: no click
    // The list and modulation are copied: a listener may rebind the control.
    auto alive = alive_;
    onRightClick.emit(*this, event, -1);
    // Read through the local copy of the flag's pointer, since alive_ itself is gone when a
    // listener destroyed the handler.
    if (!*alive)
        return; // a listener destroyed the handler
    const std::vector<std::shared_ptr<ParameterBase>> list = parameters;
    const std::shared_ptr<void> context = modulation;
    ParameterContextEvent request(list, context);
    // Nothing after this reads a member, and the request uses the local copies, so a listener may
    // rebind or destroy the handler here too.
    c->sendEvent(request);
}

void ParameterContextHandler::onParameterQuery(ParameterQueryEvent& query)
{
    // An empty list is an answer as well: it stops the query, so controls further up are not
    // asked.
    query.answer(parameters);
}

std::vector<std::shared_ptr<ParameterBase>> queryParametersAt(UI& ui, float pixelX, float pixelY)
{
    const float scale = ui.pixelScale();
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones.
    if (!(scale > 0))
        return {};
    // Components are laid out in unscaled units: pixel 300 at scale 1.5 is looked up at 200.
    auto under = ui.hoveredComponentAt(false, pixelX / scale, pixelY / scale);
    if (!under)
        return {};
    ParameterQueryEvent query;
    under->sendEvent(query);
    return query.parameters;
}

} // namespace corvid
