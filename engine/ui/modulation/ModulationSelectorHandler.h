#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/modulation/ModulationEvents.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {

class EditorModel;
class MetaModePayload;
class ModulationKnobsPopup;
class ParameterBase;
class UI;
class UIComponent;

// Makes one control take part in modulation assignment: follows the model's modulation
// globals (is the control modulated, is its source or target highlighted), follows the
// window's modulation meta mode, opens the control's ModulationKnobsPopup while the pointer
// is over the control or the popup (or, during an assignment, whenever the control can take
// the dragged source) and announces the control to the editor's modulation area.
//
// A plain member of the control, bound weakly to it; its connections go with it. Owns no
// timer: everything is driven by the component's, the UI's and the globals' signals.
// Main thread only.
class ModulationSelectorHandler
{
public:
    ModulationSelectorHandler();
    virtual ~ModulationSelectorHandler();
    ModulationSelectorHandler(const ModulationSelectorHandler&) = delete;
    ModulationSelectorHandler& operator=(const ModulationSelectorHandler&) = delete;

    virtual void attach(const std::weak_ptr<UIComponent>& component);
    // Closes the popup and disconnects; the weak reference stays until the next attach.
    virtual void detach();

    // A modulatable parameter of an editor model becomes the target; anything else clears it.
    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    void setTarget(const std::shared_ptr<EditorModel>& model, ModulationTargetId target,
                   ModulationTargetId audioRateTarget);
    void setAnchor(float x, float y);
    void setOffset(float dx, float dy);
    void setVertical(bool on);
    void setHoverRect(float left, float top, float right, float bottom);
    void setHoverRectEnabled(bool on);

    // 0 unless highlighted; else pulsing between 0.15 and 0.45.
    float highlightPulse() const;
    // The colour of what matches ("modulation" or "audio_rate_modulation"), 0 when nothing does.
    uint32_t highlightColor() const;
    // A layer paint that moves colours towards highlightColor by highlightPulse × strength.
    Paint highlightPaint(float strength) const;

    const std::shared_ptr<ModulationKnobsPopup>& getPopup() const { return popup; }
    const std::shared_ptr<EditorModel>& getModel() const { return editorModel; }
    bool isRegistered() const { return registered; }
    bool isHovered() const { return hovered; }
    bool isDragActive() const { return dragActive; }
    bool isTargetModulated() const { return targetModulated; }
    // The control's source, or one of its targets, is the one highlighted or being assigned.
    bool isSourceHighlighted() const { return sourceHighlighted; }
    bool isTargetHighlighted() const { return targetHighlighted; }
    bool isAudioRateTargetModulated() const { return audioRateTargetModulated; }

    EventSlot<UIComponent&, std::shared_ptr<ModulationMetaModePayload>> onModulationDragBegan;
    EventSlot<UIComponent&, std::shared_ptr<ModulationMetaModePayload>> onModulationDragEnded;
    EventSlot<UIComponent&, bool> onHighlightChanged;
    EventSlot<UIComponent&, bool> onModulatedChanged;

    // Written directly by owners; read at the next highlight update and popup creation.
    ModulationSourceId source;
    std::vector<ModulationSourceId> excludedSources;

private:
    void attachingSteps(const std::shared_ptr<UIComponent>& component, const std::shared_ptr<UI>& ui);
    void detachingSteps(const std::shared_ptr<UI>& ui);
    void updateModulated();
    void updateSelectedSource();
    void updateHighlight();
    void metaModeBegan(const std::shared_ptr<MetaModePayload>& mode);
    void metaModeEnded();
    void updateHover();
    void refresh();
    void refreshOnce();
    void sendAreaEvent(int32_t kind);
    ModulationAreaEvent areaEvent(int32_t kind) const;
    void geometryChanged();
    void placePopup();
    void openPopup(const std::shared_ptr<UIComponent>& component, const std::shared_ptr<UI>& ui,
                   const std::shared_ptr<UIComponent>& answeredParent);
    void closePopup();
    void untrackRoot();
    void takeModel(const std::shared_ptr<EditorModel>& model);
    void dropModel();
    uint32_t now() const;
    bool highlightMatches(bool& sourceMatch, bool& targetMatch) const;

    std::shared_ptr<EditorModel> editorModel;
    std::weak_ptr<UIComponent> component;
    std::weak_ptr<UIComponent> trackedRoot;
    bool dragActive = false;
    bool hovered = false;
    bool audioRateTargetModulated = false;
    bool targetModulated = false;
    bool sourceHighlighted = false;
    bool targetHighlighted = false;
    ModulationTargetId target;
    ModulationTargetId audioRateTarget;
    std::shared_ptr<ModulationMetaModePayload> payload;
    std::shared_ptr<ModulationKnobsPopup> popup;
    float anchorX = 0.5f;
    float anchorY = 1.0f;
    float offsetX = 0.0f;
    float offsetY = -2.0f;
    bool vertical = false;
    uint32_t pulseStart = 0;
    bool hoverRectEnabled = false;
    float hoverLeft = 0, hoverTop = 0, hoverRight = 0, hoverBottom = 0;
    bool registered = false;
    bool refreshing = false;
    bool refreshAgain = false;

    // Connections lapse when their token is replaced: to the component; made while it is in
    // a UI; to the model's globals; to the tracked root; to the popup.
    std::shared_ptr<int> componentToken = std::make_shared<int>(0);
    std::shared_ptr<int> attachedToken = std::make_shared<int>(0);
    std::shared_ptr<int> modelToken = std::make_shared<int>(0);
    std::shared_ptr<int> rootToken = std::make_shared<int>(0);
    std::shared_ptr<int> popupToken = std::make_shared<int>(0);
};

} // namespace corvid
