/*
 * A context request goes from the component's event slot to the handler's own listeners first and,
 * if none of them stops it, on to one of two popups: the modulation's when the event names no
 * parameters, the parameters' otherwise. attach() drops the previous connection before it makes
 * the next, so one component at a time is listened to.
 */
#include "engine/ui/modulation/ParameterContextPopupHandler.h"

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/ui/modulation/ParameterContextPopup.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/toolkit/UIEvents.h"

namespace corvid {

// The connected lambda captures this, so the connection must not outlive the handler.
ParameterContextPopupHandler::~ParameterContextPopupHandler() { detach(); }

void ParameterContextPopupHandler::attach(const std::shared_ptr<UIComponent>& component,
                                          const std::shared_ptr<EditorModel>& model)
{
    if (auto old = component_.lock())
        old->eventSlot<ParameterContextEvent>().disconnect(token_);
    component_ = component;
    editorModel = model;
    if (component)
        component->eventSlot<ParameterContextEvent>().connect(
            token_, [this](ParameterContextEvent& event) { onParameterContext(event); });
}

void ParameterContextPopupHandler::onParameterContext(ParameterContextEvent& event)
{
    onContextRequest.emit(event);
    if (event.isStopped())
        return;
    const auto component = component_.lock();
    if (!component)
        return;
    const auto ui = component->ui();
    if (!ui)
        return;
    const auto modulation = std::static_pointer_cast<ModulationEditorModel>(event.context());
    if (event.parameters().empty()) {
        if (modulation)
            openModulationContextPopup(component, modulation, ui, popupStyles, editorModel);
    } else {
        // With a modulation the subject is its amount: the aliasing pointer points at that member
        // but shares ownership of the whole model, which stays alive as long as the subject does.
        const std::shared_ptr<ParameterBase> subject =
            modulation ? std::shared_ptr<ParameterBase>(modulation, &modulation->amount) : event.parameters().front();
        openParameterContextPopup(component, event.parameters(), ui, popupStyles, editorModel, subject);
    }
    // Also reached with neither parameters nor a modulation, so such a request ends here without a
    // popup.
    event.stopPropagation();
}

} // namespace corvid
