#pragma once

#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/parameters/ValueOverlayHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <string>

namespace corvid {

class Label;
class MouseEvent;
class TipletLevelMeter;
template <typename T, bool isEnum>
class Parameter;
template <typename T>
class TransformingParameter;

// The two arrow heads of the threshold picker; `value` is the threshold's position on the
// scale (0 bottom, 1 top).
class ThresholdPickerHandle : public UIComponent
{
public:
    ThresholdPickerHandle() = default;
    ~ThresholdPickerHandle() override;

    void paint(Canvas& canvas) override;
    // Repaints only when the value changed.
    void setValue(float next);

    float value = 0;
};

// A narrow vertical control that shows a level on a small meter and sets a threshold against
// it, both on a fixed -50..0 dB scale over parameters that hold linear amplitudes. A click
// sets the threshold to the clicked height, a vertical drag moves it; every change goes back
// to the threshold parameter at once. Main thread only.
class ThresholdPicker : public UIComponent
{
public:
    static constexpr float minimumDb = -50.0f;
    static constexpr float maximumDb = 0.0f;
    // Height given to the label and the margins of the scale: a picker of this height or
    // less has no scale to click or drag on.
    static constexpr float unusableHeight = 23.0f;

    ThresholdPicker();
    ~ThresholdPicker() override;

    void setVuParameter(const std::shared_ptr<Parameter<float, false>>& vu);
    void setThresholdParameter(const std::shared_ptr<Parameter<float, false>>& threshold);

    void setText(const std::wstring& value) { setProperty(text, value); }
    // Disabled greys the picker but leaves it interactive.
    void setEnabled(bool value) { setProperty(enabled, value); }

    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<TipletLevelMeter>& meter() const { return meter_; }
    const std::shared_ptr<ThresholdPickerHandle>& handle() const { return handle_; }
    // The dB views of the two parameters (empty until bound).
    const std::shared_ptr<TransformingParameter<float>>& levelDisplay() const { return levelDisplay_; }
    const std::shared_ptr<TransformingParameter<float>>& thresholdDisplay() const { return thresholdDisplay_; }

    std::wstring text;
    bool enabled = true;
    std::shared_ptr<Parameter<float, false>> vuParameter;
    std::shared_ptr<Parameter<float, false>> thresholdParameter;

    // Drags move the threshold only while the picker is tall enough to map heights to it.
    class DragHandler : public ParameterDragHandler
    {
    public:
        bool areaUsable = false;

    protected:
        void onDragStarted() override;
        void onDragged(MouseEvent& event) override;
    };

    DragHandler dragHandler;
    ValueOverlayHandler valueOverlay;
    ParameterContextHandler contextHandler;

private:
    void onPickerMouseDown(MouseEvent& event);
    void synchronise();
    void disconnectThreshold();

    std::shared_ptr<Label> label_;
    std::shared_ptr<TipletLevelMeter> meter_;
    std::shared_ptr<ThresholdPickerHandle> handle_;
    std::shared_ptr<TransformingParameter<float>> levelDisplay_;
    std::shared_ptr<TransformingParameter<float>> thresholdDisplay_;
    // The threshold whose changes the picker follows.
    std::shared_ptr<Parameter<float, false>> followed_;
    // Owns the connections to the bound threshold and its display; replaced on rebinding.
    std::shared_ptr<int> thresholdToken_;
};

} // namespace corvid
