#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <memory>
#include <vector>

namespace corvid {

class ModulationEditorModel;
class ParameterBase;
class UI;
class UIComponent;

// Asks which parameters the control at a point edits. Sent up the tree from the component
// under the point; the nearest control with a context handler answers and stops it.
class ParameterQueryEvent : public UIEvent
{
public:
    // Does nothing when the query was answered already.
    void answer(std::vector<std::shared_ptr<ParameterBase>> answer);

    std::vector<std::shared_ptr<ParameterBase>> parameters;
};

// The parameters of one control, for right-click context menus and parameter queries.
// A right press inside the control arms it (with the mouse captured); the right release
// inside sends a ParameterContextEvent for the parameters, with the modulation as its
// context, from the control up the tree. A plain member object of the control, attached
// to it once it is owned; its connections lapse with the control. Main thread.
class ParameterContextHandler
{
public:
    ParameterContextHandler() = default;
    ~ParameterContextHandler();
    ParameterContextHandler(const ParameterContextHandler&) = delete;
    ParameterContextHandler& operator=(const ParameterContextHandler&) = delete;

    // Undoes the previous attachment first; a null component leaves it detached.
    void attach(const std::shared_ptr<UIComponent>& component);
    void detach() { attach(nullptr); }

    // One parameter (none when empty) and the modulation it stands for (replaced even
    // when empty).
    void setParameter(const std::shared_ptr<ParameterBase>& parameter,
                      const std::shared_ptr<ModulationEditorModel>& modulation);
    // Keeps the modulation.
    void setParameters(const std::vector<std::shared_ptr<ParameterBase>>& list) { parameters = list; }

    std::shared_ptr<UIComponent> component() const { return component_.lock(); }

    EventSlot<ParameterContextHandler&, MouseEvent&> onRightClick;
    std::vector<std::shared_ptr<ParameterBase>> parameters;
    std::shared_ptr<ModulationEditorModel> modulation;
    bool armed = false;

private:
    static constexpr int32_t rightButton = 1;

    void onMouseDown(MouseEvent& event);
    void onMouseUp(MouseEvent& event);
    void onParameterQuery(ParameterQueryEvent& query);
    // The component's own bounds, edges included.
    bool hits(const UIComponent& component, Point local) const;

    std::weak_ptr<UIComponent> component_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
    // False once the handler is destroyed: a listener may destroy it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The parameters of the control under a point in pixels of the window (the VST3 editor's
// parameter finder): empty when no control answers.
std::vector<std::shared_ptr<ParameterBase>> queryParametersAt(UI& ui, float pixelX, float pixelY);

} // namespace corvid
