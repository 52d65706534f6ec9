#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/plot/AxisPanZoomHandler.h"
#include "engine/ui/plot/StreamFeed.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/AnalyserView.h"
#include "products/EqualizerGraph.h"
#include "products/graphiceq/GraphicEqDesign.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvid {
class AxisLabels;
class BodePlot;
class CrosshairLabel;
class Grid;
class Label;
class UndoGroupHandler;
} // namespace corvid

namespace corvid::graphiceq {

class FilterHandle;
class FrequencyAxis;
class GainAxis;
class GraphicEqEditorModel;

// A position on the curve: frequency in Hz, gain in dB.
struct GraphPoint
{
    float frequency = 0.0f;
    float gain = 0.0f;
};

using corvid::ReferenceSpectrumView;

// The graphic equaliser's curve view: grid, live and reference spectra, the response of
// both band sets at full strength and scaled by "Mix", 62 band handles, band and note labels
// below, gain labels on the right, and crosshair labels following the pointer. It edits
// nothing itself: pointer input on the plot becomes signals for the active tool, each press
// bracketed by one undo group. The gain range it shows is kept in "Y Axis Min"/"Y Axis Max".
// Main thread only.
class GraphicEqView : public UIComponent
{
public:
    enum EditMode : int32_t
    {
        bothSets = 0,
        setA = 1,
        setB = 2,
    };
    // (row, band): row 0 set A, row 1 set B; band 0..30.
    using HandleKey = std::pair<int32_t, int32_t>;

    static constexpr float marginTop = 14.0f;
    static constexpr float marginRight = 30.0f;
    static constexpr float marginBottom = 20.0f;
    static constexpr float marginLeft = 14.0f;
    static constexpr int32_t curvePoints = 256;

    GraphicEqView();
    ~GraphicEqView() override;

    // Binding and set-up.
    void setModel(std::shared_ptr<GraphicEqEditorModel> model);
    const std::shared_ptr<GraphicEqEditorModel>& getModel() const { return model_; }
    void setSampleRate(double sampleRate);
    double getSampleRate() const { return sampleRate_; }
    std::shared_ptr<Parameter<EditMode, true>> getEditModeParameter() const { return editMode_; }

    // Queries.
    int32_t getEditMode() const;
    std::shared_ptr<FrequencyAxis> getFrequencyAxis() const { return frequencyAxis_; }
    std::shared_ptr<GainAxis> getGainAxis() const { return gainAxis_; }
    // Plot-area pixels, y downwards; a plot without extent maps everything to 0.
    float frequencyToX(float frequency) const;
    float xToFrequency(float x) const;
    float gainToY(float gain) const;
    float yToGain(float y) const;
    // The designed full-strength response of a band set at a frequency, dB.
    float responseAt(int32_t row, float frequency) const;
    const std::vector<BiquadCoefficients>& getSections(int32_t row) const;
    std::shared_ptr<UIComponent> getPlotArea() const { return plotArea_; }
    std::shared_ptr<FilterHandle> getHandle(HandleKey key) const;
    const std::set<HandleKey>& getSelection() const { return selection_; }
    const std::set<HandleKey>& getHighlight() const { return highlightSet_; }
    float plotWidth() const;
    float plotHeight() const;

    // Commands.
    void select(HandleKey key);
    void clearSelection();
    void highlight(HandleKey key);
    void unhighlight(HandleKey key);
    void clearHighlight();
    void setHandlesVisible(bool visible);
    bool handlesVisible() const { return handlesVisible_; }
    void setDraggingHandles(bool dragging) { draggingHandles_ = dragging; }
    void setReferenceToolActive(bool active);
    bool isReferenceToolActive() const { return referenceToolActive_; }
    void setReferenceRecording(bool recording) { referenceRecording_ = recording; }
    bool isReferenceRecording() const { return referenceRecording_; }
    void setSpectrumEnabled(bool enabled);
    bool isSpectrumEnabled() const { return spectrumEnabled_; }
    // Ignored while handles are dragged.
    void setEditMode(int32_t mode);

    // Signals.
    EventSlot<>& onViewChanged() { return onViewChanged_; }
    EventSlot<MouseEvent&, GraphPoint>& onPlotWheel() { return onPlotWheel_; }
    EventSlot<MouseEvent&, GraphPoint>& onPlotMouseDown() { return onPlotMouseDown_; }
    EventSlot<MouseEvent&, GraphPoint>& onPlotMouseMove() { return onPlotMouseMove_; }
    EventSlot<MouseEvent&, GraphPoint>& onPlotMouseUp() { return onPlotMouseUp_; }
    EventSlot<MouseEvent&, GraphPoint>& onPlotDoubleClick() { return onPlotDoubleClick_; }
    EventSlot<MouseEvent&>& onPlotMouseLeave() { return onPlotMouseLeave_; }

    // Places and fills the three crosshair labels.
    void updateCrosshair(float frequency, float gain);

    // Spectrum settings from "Falloff", "Spectrum" and the reference mode; the reference
    // displays from the stored reference.
    void updateSpectrumSettings();
    void updateReferenceSpectrum();
    // To be called after a display was given a spectrum from outside the view (a tool's
    // showHeld): the spectra are painted from the first one held above the floor on.
    void spectraChanged();

    // Children, open to tests and the tools.
    std::shared_ptr<AxisLabels> frequencyLabels() const { return strips_.frequencyLabels; }
    std::shared_ptr<AxisLabels> noteLabels() const { return strips_.noteLabels; }
    std::shared_ptr<AxisLabels> gainLabels() const { return strips_.gainLabels; }
    std::shared_ptr<Grid> grid() const { return grid_; }
    std::shared_ptr<CrosshairLabel> frequencyCrosshair() const { return strips_.frequencyCrosshair; }
    std::shared_ptr<CrosshairLabel> noteCrosshair() const { return strips_.noteCrosshair; }
    std::shared_ptr<CrosshairLabel> gainCrosshair() const { return strips_.gainCrosshair; }
    std::shared_ptr<BodePlot> fullCurve(int32_t row) const { return row == 0 ? fullCurveA_ : fullCurveB_; }
    std::shared_ptr<BodePlot> mixCurve(int32_t row) const { return row == 0 ? mixCurveA_ : mixCurveB_; }
    std::shared_ptr<UIComponent> mixCurveLayer() const { return mixCurveLayer_; }
    std::shared_ptr<UIComponent> handleLayer() const { return handleLayer_; }
    std::shared_ptr<ReferenceSpectrumView> liveSpectrum(int32_t row) const { return row == 0 ? liveA_ : liveB_; }
    std::shared_ptr<ReferenceSpectrumView> referenceSpectrum(int32_t row) const
    {
        return row == 0 ? referenceA_ : referenceB_;
    }
    // How many curve refreshes ran (one per validation pass at most).
    int64_t refreshCount() const { return refreshCount_; }
    bool isUndoGroupOpen() const { return groupOpen_; }

    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    // The live and reference displays, for the shared spectrum helpers.
    EqualizerSpectra spectra() const;
    void buildChildren();
    void connectModel();
    void applySavedRange();
    void onAxisChanged(const void* key);
    void onStateRead(unsigned mode);
    void refreshCurves();
    void refreshHandleStates();
    void onHandleHover(DragHandler& handler, MouseEvent& event);
    void onKeyDown(KeyEvent& event);
    void onHoverChanged();
    void attachToWindow(const std::shared_ptr<UI>& ui);
    void detachFromWindow();
    GraphPoint pointOf(const MouseEvent& event) const;
    // Undo grouping of a press on the plot.
    void beginPressGroup();
    void endPressGroup();
    void plotMove(MouseEvent& event);
    void plotLeave(MouseEvent& event);
    bool pointerOverPlot(const MouseEvent& event) const;
    // Raises the leave once per stay of the pointer over the plot.
    void reportLeave(MouseEvent& event);
    void plotDown(MouseEvent& event);
    void plotUp(MouseEvent& event);
    uint32_t colorA() const;
    uint32_t colorB() const;

    std::shared_ptr<GraphicEqEditorModel> model_;
    double sampleRate_ = 44100.0;
    GraphicEqFilterDesign design_;
    std::shared_ptr<FrequencyAxis> frequencyAxis_;
    std::shared_ptr<GainAxis> gainAxis_;
    std::shared_ptr<NoteAxisFormatter> noteFormatter_;
    std::shared_ptr<Parameter<EditMode, true>> editMode_;
    std::vector<BiquadCoefficients> sectionsMixA_, sectionsMixB_, sectionsFullA_, sectionsFullB_;
    std::set<HandleKey> selection_;
    std::set<HandleKey> highlightSet_;
    HandleKey crosshairKey_{-1, -1};
    bool spectrumEnabled_ = true;
    bool handlesVisible_ = true;
    bool draggingHandles_ = false;
    bool referenceToolActive_ = false;
    bool referenceRecording_ = false;
    bool applyingRange_ = false;
    bool groupOpen_ = false;
    bool destroying_ = false;
    bool leaveReported_ = true;
    bool spectraShown_ = false;
    // The plot size the ticks and points were last worked out for.
    float shownPlotWidth_ = -1.0f;
    float shownPlotHeight_ = -1.0f;
    std::weak_ptr<UndoGroupHandler> groupHandler_;
    AxisPanZoomHandler gainAxisHandler_;
    DragHandler dragTracker_;
    StreamFrameBuffer<13> spectrumFrames_;
    StreamFrameBuffer<13> sidechainFrames_;
    int64_t refreshCount_ = 0;

    std::shared_ptr<UIComponent> plotArea_;
    std::shared_ptr<Grid> grid_;
    std::shared_ptr<UIComponent> spectrumLayer_;
    std::shared_ptr<ReferenceSpectrumView> referenceA_, referenceB_, liveA_, liveB_;
    std::shared_ptr<UIComponent> fullCurveLayer_;
    std::shared_ptr<BodePlot> fullCurveA_, fullCurveB_;
    std::shared_ptr<UIComponent> mixCurveLayer_;
    std::shared_ptr<BodePlot> mixCurveA_, mixCurveB_;
    std::shared_ptr<UIComponent> handleLayer_;
    std::vector<std::shared_ptr<FilterHandle>> handles_; // row 0 bands 0..30, then row 1
    std::vector<uint8_t> handleShowsGroupText_; // per handle: its help text is the group's
    EqualizerGraphStrips strips_;

    EventSlot<> onViewChanged_;
    EventSlot<MouseEvent&, GraphPoint> onPlotWheel_;
    EventSlot<MouseEvent&, GraphPoint> onPlotMouseDown_;
    EventSlot<MouseEvent&, GraphPoint> onPlotMouseMove_;
    EventSlot<MouseEvent&, GraphPoint> onPlotMouseUp_;
    EventSlot<MouseEvent&, GraphPoint> onPlotDoubleClick_;
    EventSlot<MouseEvent&> onPlotMouseLeave_;

    // Connections to the bound model end with this token; a new one per binding.
    std::shared_ptr<LifeToken> modelToken_;
    // Connections to the window's signals, renewed per attach.
    std::shared_ptr<LifeToken> windowToken_;
    std::weak_ptr<UI> windowUI_;
};

} // namespace corvid::graphiceq
