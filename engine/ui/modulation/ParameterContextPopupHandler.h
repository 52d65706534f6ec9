#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/StyleCollection.h"

#include <memory>

namespace corvid {

class EditorModel;
class ParameterContextEvent;
class UIComponent;

// Turns the context requests that reach a component (right clicks on parameter controls
// below it) into the parameter's context popup. Listeners of onContextRequest see every
// request first and may take it by stopping it (a host that shows its own parameter menu).
// A plain member object of its owner; main thread only.
class ParameterContextPopupHandler
{
public:
    ParameterContextPopupHandler() = default;
    ~ParameterContextPopupHandler();
    ParameterContextPopupHandler(const ParameterContextPopupHandler&) = delete;
    ParameterContextPopupHandler& operator=(const ParameterContextPopupHandler&) = delete;

    // Moves the listener to the component (none when empty); every popup gets the model.
    void attach(const std::shared_ptr<UIComponent>& component, const std::shared_ptr<EditorModel>& model);
    void detach() { attach(nullptr, nullptr); }
    std::shared_ptr<UIComponent> component() const { return component_.lock(); }

    void onParameterContext(ParameterContextEvent& event);

    // Set locally on every popup the handler opens.
    StyleCollection popupStyles;
    std::shared_ptr<EditorModel> editorModel;
    EventSlot<ParameterContextEvent&> onContextRequest;

private:
    std::weak_ptr<UIComponent> component_;
    // Tracks the connection to the component's slot, so that it alone can be dropped.
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

} // namespace corvid
