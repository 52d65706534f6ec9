#pragma once

#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {

class DocTagLabel;
class HListContainer;
class Label;
class ParameterBase;
class ResizeHandle;
class TextButton;
class TipletParameterDropDown;
class UIScaleDropDown;
class WindowSizeHandler;
namespace detail {
template <typename T>
class ParameterImpl;
}

// The strip along the bottom of the large editors: a help panel, the controls the
// product adds, an optional mode button stepping an integer parameter, the UI-scale
// selector, the latency text and a resize grip in a triangular corner piece. It only
// shows its parameters (and steps the mode); size and scale belong to the editor's
// WindowSizeHandler. Main thread only; parameter changes are expected there too.
class StatusBar : public UIComponent
{
public:
    StatusBar();
    ~StatusBar() override;

    // Shown as "Latency: " and the parameter's text; empty hides the latency panel.
    void setLatencyParameter(const std::shared_ptr<ParameterBase>& parameter);
    // Shown and stepped by the mode button; empty hides it.
    void setModeParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter);
    // Handed to the scale selector and the resize grip; without one neither shows.
    void setWindowSizeHandler(const std::shared_ptr<WindowSizeHandler>& handler);
    // Lands after the help panel and the items added before, before the mode button.
    void addItem(const std::shared_ptr<UIComponent>& item);
    void setShowScaleDropDown(bool show);

    ResizeHandle* resizeHandle() const { return resizeHandle_.get(); }
    bool showScaleDropDown() const { return showScaleDropDown_; }
    const std::shared_ptr<HListContainer>& row() const { return row_; }
    const std::shared_ptr<UIComponent>& helpPanel() const { return helpPanel_; }
    const std::shared_ptr<DocTagLabel>& helpLine() const { return helpLine_; }
    const std::shared_ptr<Label>& latencyLabel() const { return latencyLabel_; }
    const std::shared_ptr<UIComponent>& latencyPanel() const { return latencyPanel_; }
    const std::shared_ptr<TextButton>& modeButton() const { return modeButton_; }
    const std::shared_ptr<UIScaleDropDown>& scaleDropDown() const { return scaleDropDown_; }
    const std::shared_ptr<UIComponent>& resizeCorner() const { return resizeCorner_; }

    // The value after the current one, from the top of the range back to its bottom.
    void stepMode();

    void commitProperties(const DirtyFlags& flags) override;

private:
    void updateLatency();
    void updateMode();

    bool showScaleDropDown_ = false;
    std::shared_ptr<ParameterBase> latencyParameter_;
    std::shared_ptr<detail::ParameterImpl<int32_t>> modeParameter_;
    std::shared_ptr<HListContainer> row_;
    std::shared_ptr<UIComponent> helpPanel_;
    std::shared_ptr<DocTagLabel> helpLine_;
    std::shared_ptr<Label> latencyLabel_;
    std::shared_ptr<UIComponent> latencyPanel_;
    std::shared_ptr<TextButton> modeButton_;
    std::shared_ptr<UIScaleDropDown> scaleDropDown_;
    std::shared_ptr<ResizeHandle> resizeHandle_;
    std::shared_ptr<UIComponent> resizeCorner_;
    std::shared_ptr<WindowSizeHandler> windowSizeHandler_;
    // Track the subscriptions to each parameter, so one can move alone.
    std::shared_ptr<int> latencyConnection_ = std::make_shared<int>(0);
    std::shared_ptr<int> modeConnection_ = std::make_shared<int>(0);
};

// A labelled drop-down for one enumeration parameter, made to be added to a StatusBar: the
// parameter's name and a colon, then a fixed-width selector listing its values. Main thread.
class StatusBarDropDown : public HListContainer
{
public:
    StatusBarDropDown();
    ~StatusBarDropDown() override;

    // An empty pointer unbinds and clears the label and the help text.
    void setParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter);
    void setSelectorWidth(float width) { setProperty(selectorWidth_, width); }

    float selectorWidth() const { return selectorWidth_; }
    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<TipletParameterDropDown>& selector() const { return selector_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    float selectorWidth_ = 50;
    std::shared_ptr<Label> label_;
    std::shared_ptr<TipletParameterDropDown> selector_;
};

} // namespace corvid
