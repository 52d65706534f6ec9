#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/plot/AxisPanZoomHandler.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/plot/StreamFeed.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/EqualizerGraph.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvid {
class Axis;
class AxisLabels;
class CrosshairLabel;
class Grid;
class Label;
class LogarithmicAxis;
} // namespace corvid

namespace corvid::equalizer {

// The most second-order sections one section designs (order 12).
inline constexpr size_t maxSectionStages = 12;

// The value with the processor's modulation applied, held within the range: what the curves
// of the views show as heard.
template <typename T, bool E>
T currentOf(const Parameter<T, E>& p)
{
    if (p.modulation == 0.0f || !p.mapper)
        return p.value;
    const T v = p.mapper->fromNormalised(p.getModulatedNormalised());
    return std::clamp(v, std::min(p.mapper->min, p.mapper->max), std::max(p.mapper->min, p.mapper->max));
}

class EqualizerEditorModel;
class FilterHandle;
class FilterHandleContainer;
class GainAxis;

// A point of the graph: frequency in Hz, gain in dB.
struct FrequencyGainPoint
{
    float frequency = 0.0f;
    float gain = 0.0f;
};

// The parametric equaliser's frequency/gain graph: grid, live and reference spectra of both
// channels, one curve per active section (its stored settings), each channel's effective
// response (modulation, "Offset" and "Mix" applied), a handle per section, frequency, note and
// gain labels with crosshair labels following the pointer. It edits nothing: pointer input on
// the graph becomes frequency/gain signals for the active tool. It owns the selection, the
// hover marks and "Edit Mode" (which channel is edited); the visible ranges are kept in the
// model's view-range parameters. Main thread only; held by a shared pointer.
class ParametricEqView : public UIComponent
{
public:
    enum EditMode : int32_t
    {
        bothChannels = 0,
        firstChannel = 1,
        secondChannel = 2,
    };

    static constexpr int32_t sectionCount = 32;
    static constexpr int32_t curvePoints = 1024;
    static constexpr float marginTop = 14.0f;
    static constexpr float marginRight = 30.0f;
    static constexpr float marginBottom = 20.0f;
    static constexpr float marginLeft = 14.0f;

    static const std::wstring shelfAndPeakHelp;
    static const std::wstring cutAndNotchHelp;

    ParametricEqView();
    ~ParametricEqView() override;

    // Binding and set-up.
    void setModel(std::shared_ptr<EqualizerEditorModel> model);
    const std::shared_ptr<EqualizerEditorModel>& getModel() const { return model_; }
    void setSampleRate(double sampleRate);
    double getSampleRate() const { return sampleRate_; }
    double getDesignRate() const { return designRate_; }

    // Axes and children.
    std::shared_ptr<LogarithmicAxis> getFrequencyAxis() const { return frequencyAxis_; }
    std::shared_ptr<GainAxis> getGainAxis() const { return gainAxis_; }
    std::shared_ptr<FilterHandleContainer> getHandleLayer() const { return handleLayer_; }
    std::shared_ptr<FilterHandle> getHandle(int32_t index) const;
    std::shared_ptr<UIComponent> graphArea() const { return graphArea_; }

    // Conversions between graph-area pixels (y downwards) and values. A grid under one unit
    // wide or high maps every position to the axis' visible minimum.
    float frequencyToX(float hz) const;
    float gainToY(float db) const;
    float xToFrequency(float x) const;
    float yToGain(float y) const;
    // A Q position 0..1 as a height: a notch's over the whole grid, the others' as the level
    // q × 60 − 30 dB. The reverse gives the position and its step per unit.
    float qToY(int32_t type, float q) const;
    std::pair<float, float> yToQ(int32_t type, float y) const;
    float gridWidth() const;
    float gridHeight() const;

    // Edit Mode: which channel's sections are edited and show handles. Not saved.
    int32_t getEditMode() const;
    std::shared_ptr<Parameter<EditMode, true>> getEditModeParameter() const { return editMode_; }
    void setEditMode(int32_t mode);

    // Selection and hover marks: section indices, ascending. Each change marks the handles and
    // fires selectionChangedEvent once.
    const std::set<int32_t>& getSelection() const { return selection_; }
    const std::set<int32_t>& getHoverMarks() const { return hoverMarks_; }
    void clearSelection();
    void addToSelection(int32_t index);
    void setSelection(std::set<int32_t> selection);
    void clearHoverMarks();
    void addHoverMark(int32_t index);
    void removeHoverMark(int32_t index);
    std::vector<int32_t> getActiveSections() const;

    // Modes set by the tools.
    void setHandlesVisible(bool visible);
    void setHandlesMouseEnabled(bool enabled);
    void setSpectrumFocus(bool focus);
    void setRecording(bool recording);
    void setAnalyserRunning(bool running);
    bool handlesVisible() const { return handlesVisible_; }
    bool handlesMouseEnabled() const { return handlesMouseEnabled_; }
    bool hasSpectrumFocus() const { return spectrumFocus_; }
    bool isRecording() const { return recording_; }
    bool isAnalyserRunning() const { return analyserRunning_; }

    // Sections, totals, handles and colours from the model.
    void updateCurves();
    void updateSpectrumSettings();
    void updateReferenceSpectrum();
    // Places and fills the three crosshair labels.
    void setCrosshair(float frequency, float gain);

    // Signals for the active tool.
    EventSlot<MouseEvent&, FrequencyGainPoint> mouseDownEvent;
    EventSlot<MouseEvent&, FrequencyGainPoint> mouseMoveEvent;
    EventSlot<MouseEvent&, FrequencyGainPoint> mouseUpEvent;
    EventSlot<MouseEvent&, FrequencyGainPoint> doubleClickEvent;
    EventSlot<MouseEvent&> mouseLeaveEvent;
    EventSlot<> selectionChangedEvent;

    // Children, open to tests and the tools.
    std::shared_ptr<Grid> grid() const { return grid_; }
    std::shared_ptr<BodePlot> sectionCurve(int32_t index) const { return sectionCurves_.at(static_cast<size_t>(index)); }
    std::shared_ptr<BodePlot> totalCurve(int32_t channel) const { return totalCurves_.at(static_cast<size_t>(channel)); }
    std::shared_ptr<UIComponent> curveLayer() const { return curveLayer_; }
    std::shared_ptr<ReferenceSpectrumView> liveSpectrum(int32_t channel) const
    {
        return channel == 0 ? live1_ : live2_;
    }
    std::shared_ptr<ReferenceSpectrumView> referenceSpectrum(int32_t channel) const
    {
        return channel == 0 ? reference1_ : reference2_;
    }
    std::shared_ptr<AxisLabels> frequencyLabels() const { return strips_.frequencyLabels; }
    std::shared_ptr<AxisLabels> noteLabels() const { return strips_.noteLabels; }
    std::shared_ptr<AxisLabels> gainLabels() const { return strips_.gainLabels; }
    std::shared_ptr<UIComponent> frequencyStrip() const { return strips_.frequencyStrip; }
    std::shared_ptr<CrosshairLabel> frequencyCrosshair() const { return strips_.frequencyCrosshair; }
    std::shared_ptr<CrosshairLabel> noteCrosshair() const { return strips_.noteCrosshair; }
    std::shared_ptr<CrosshairLabel> gainCrosshair() const { return strips_.gainCrosshair; }
    // How often updateCurves ran with a model.
    int64_t curveUpdateCount() const { return curveUpdates_; }
    // How often a live pair of displays analysed.
    int64_t liveAnalysisCount() const { return liveAnalyses_; }
    int64_t sidechainAnalysisCount() const { return sidechainAnalyses_; }

    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    // The live and reference displays, for the shared spectrum helpers.
    EqualizerSpectra spectra() const;
    void buildChildren();
    void connectModel();
    void markAllCurvesDirty();
    void recomputeDesignRate();
    void storeViewRange();
    void restoreViewRange(unsigned mode);
    void updateHandleMarks();
    void placeCrosshairOnSection(int32_t index);
    FrequencyGainPoint pointAt(const MouseEvent& event) const;
    bool pointerOverGraph(const MouseEvent& event) const;
    void onGraphDown(MouseEvent& event);
    void onGraphUp(MouseEvent& event);
    void onGraphLeave(MouseEvent& event);
    void reportLeave(MouseEvent& event);
    void onKeyDown(KeyEvent& event);
    void onHoverChanged();
    void attachToWindow(const std::shared_ptr<UI>& ui);
    void detachFromWindow();
    uint32_t channelColor(int32_t channel) const;

    std::shared_ptr<EqualizerEditorModel> model_;
    double sampleRate_ = 1.0;
    double designRate_ = 1.0;
    std::shared_ptr<LogarithmicAxis> frequencyAxis_;
    std::shared_ptr<GainAxis> gainAxis_;
    std::shared_ptr<NoteAxisFormatter> noteFormatter_;
    std::shared_ptr<Parameter<EditMode, true>> editMode_;
    AxisPanZoomHandler frequencyHandler_;
    AxisPanZoomHandler gainHandler_;

    std::array<std::vector<BodePlotSection>, 2> totals_;
    std::vector<BiquadCoefficients> designScratch_;
    std::array<uint8_t, sectionCount> curveDirty_{};
    std::set<int32_t> selection_;
    std::set<int32_t> hoverMarks_;
    bool analyserRunning_ = true;
    bool handlesVisible_ = true;
    bool handlesMouseEnabled_ = true;
    bool spectrumFocus_ = false;
    bool recording_ = false;
    bool syncingRange_ = false;
    bool leaveReported_ = true;
    int32_t crosshairSection_ = -1;
    StreamFrameBuffer<13> outputFrames_;
    StreamFrameBuffer<13> sidechainFrames_;
    int64_t curveUpdates_ = 0;
    int64_t liveAnalyses_ = 0;
    int64_t sidechainAnalyses_ = 0;

    std::shared_ptr<UIComponent> graphArea_;
    std::shared_ptr<Grid> grid_;
    std::shared_ptr<UIComponent> spectrumLayer_;
    std::shared_ptr<ReferenceSpectrumView> reference1_, reference2_, live1_, live2_;
    std::shared_ptr<UIComponent> curveLayer_;
    std::vector<std::shared_ptr<BodePlot>> sectionCurves_;
    std::shared_ptr<UIComponent> totalLayer_;
    std::vector<std::shared_ptr<BodePlot>> totalCurves_;
    std::shared_ptr<FilterHandleContainer> handleLayer_;
    EqualizerGraphStrips strips_;

    // Connections to the bound model end with this token; a new one per binding.
    std::shared_ptr<LifeToken> modelToken_;
    // Connections to the window's signals, renewed per attach.
    std::shared_ptr<LifeToken> windowToken_;
};

} // namespace corvid::equalizer
