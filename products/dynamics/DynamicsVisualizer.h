#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ValueOverlayHandler.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid {
class Label;
class MouseEvent;
class ParameterBase;
template <typename T, bool isEnum>
class Parameter;
} // namespace corvid

namespace corvid::dynamics {

class DynamicsEditorModel;

// The six numbers the transfer curve is evaluated from.
struct CurveShape
{
    float lowFactor = 0;
    float highFactor = 0;
    float lowKneeWidth = 0;
    float highKneeWidth = 0;
    float lowThreshold = 0;
    float highThreshold = 0;

    static CurveShape make(float lowThreshold, float lowRatio, float highThreshold, float highRatio, float knee);
    // The processed level for input level L (dB), before mixing.
    float outputLevel(float level) const;
};

// The dynamics product's transfer-curve graph: output level against input level over
// 80 dB each way, the detector's level on it, and handles that drag the thresholds (one,
// or both together) and the two ratios. Every drag is one gesture per parameter it moves.
// Main thread only.
class Visualizer : public UIComponent
{
public:
    enum class DragTarget : int32_t { None = 0, LowThreshold = 1, HighThreshold = 2, BothThresholds = 3, LowRatio = 4, HighRatio = 5 };
    // Cursor kinds of the targets (the system cursor enumeration; 6 shows the arrow).
    static constexpr int32_t cursorOpenHand = 4;
    static constexpr int32_t cursorWindowResize = 6;
    static constexpr int32_t cursorResizeLeftRight = 7;
    static constexpr int32_t cursorResizeUpDown = 8;
    static constexpr int curvePoints = 150;

    explicit Visualizer(std::shared_ptr<DynamicsEditorModel> model);
    ~Visualizer() override;

    void paint(Canvas& canvas) override;
    void update() override;

    // Level (dB) to graph coordinates for a graph of this size.
    static float levelX(float level, float width) { return width * (0.8125f + 0.0125f * level); }
    static float levelY(float level, float height) { return height * (0.1875f - 0.0125f * level); }
    // The plotted y of input level L with the given shape and mix.
    static float curveY(const CurveShape& shape, float mix, float level, float height);
    // P0 (start), P1, P2 (thresholds), P3 (end), low-ratio handle, high-ratio handle.
    static std::array<Point, 6> guidePoints(const CurveShape& shape, float width, float height);

    CurveShape rawShape() const;
    CurveShape modulatedShape() const;
    float modulatedMix() const;

    DragTarget target() const { return target_; }
    // -1 while no local cursor is set.
    int32_t cursorKind() const { return cursorKind_; }
    const std::shared_ptr<Label>& lowRatioLabel() const { return lowRatioLabel_; }
    const std::shared_ptr<Label>& highRatioLabel() const { return highRatioLabel_; }
    const ValueOverlayHandler& lowThresholdOverlay() const { return lowThresholdOverlay_; }
    const ValueOverlayHandler& highThresholdOverlay() const { return highThresholdOverlay_; }
    const ParameterContextHandler& contextHandler() const { return contextHandler_; }
    const ModulationSelectorHandler& modulationHandler(int i) const { return modulationHandlers_[size_t(i)]; }
    float lowAccumulator() const { return lowAccumulator_; }
    float highAccumulator() const { return highAccumulator_; }

    // The target under a local point; the current one while a drag runs.
    DragTarget targetAt(Point local) const;
    void placeThresholdOverlays();
    void updateLowRatioLabel();
    void updateHighRatioLabel();
    void updateRatioLabelColors();

private:
    void updateHoverTarget(MouseEvent& event);
    void applyTarget();
    void onDragStart(MouseEvent& event);
    void onDrag(MouseEvent& event);
    void onDragEnd(MouseEvent& event);
    void onDoubleClick();
    void onMouseLeave();
    void onHighlightChanged();
    static void showRatioText(Label& label, const ParameterBase& ratio);
    void paintThreshold(Canvas& canvas, bool low, bool highlighted, float raw, float modulated) const;
    float snap(float x) const;
    void forTargetParameters(void (*action)(ParameterBase&));

    std::shared_ptr<DynamicsEditorModel> model_;
    std::shared_ptr<Label> lowRatioLabel_;
    std::shared_ptr<Label> highRatioLabel_;
    DragTarget target_ = DragTarget::None;
    DragHandler dragHandler_;
    ClickHandler clickHandler_;
    float lowAccumulator_ = 0;
    float highAccumulator_ = 0;
    // Low Ratio, High Ratio, Low Threshold, High Threshold.
    std::array<ModulationSelectorHandler, 4> modulationHandlers_;
    ParameterContextHandler contextHandler_;
    ValueOverlayHandler lowThresholdOverlay_;
    ValueOverlayHandler highThresholdOverlay_;
    int32_t cursorKind_ = -1;
    Point lastPointer_{};
};

} // namespace corvid::dynamics
