#pragma once

#include "engine/core/dsp/RealFft.h"
#include "engine/gfx/Geometry.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/modular/BandLayout.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid {
class ModulationSelectorArea;
class ParameterValueOverlay;
class Path;
} // namespace corvid

namespace corvid::gondra {

class GondraEditorModel;

// Which band lanes of the model run and the split between each pair of neighbours, by the
// rule the processor uses.
modular::BandLayout computeBandLayout(const GondraEditorModel& model);

// The strip over the multiband host's band lanes: the input's spectrum on the split axis
// (60 Hz to 12 kHz), one line per active split that curves down to the edge of its band's
// lane column, and a modulation drop target on each line. A split line is dragged sideways
// by the pointer's movement (no jump on the press), kept 0.014 from its active neighbours;
// a right click on it asks for its parameter menu. The band layout is read from the model
// on every paint and pointer event. Main thread only.
class Spectrum : public UIComponent
{
public:
    static constexpr int fftSize = dsp::RealFft2048::kSize;
    static constexpr int binCount = fftSize / 2 + 1;
    static constexpr int columnCount = 400;
    // Closer than this to a split line (units), the pointer hovers it.
    static constexpr float grabDistance = 20;
    // Two neighbouring active splits stay this far apart (normalised) while dragged.
    static constexpr float dragGap = 0.014f;
    // Lane columns below the strip, in units.
    static constexpr float laneWidth = 164;
    static constexpr float graphBottom = 56;
    static constexpr float hoverBottom = 68;
    // Level of a column above the Nyquist frequency: drawn at the base line.
    static constexpr float aboveNyquist = -10;

    Spectrum(std::shared_ptr<GondraEditorModel> model, bool interactive);
    ~Spectrum() override;

    // One block of fftSize samples: the levels move halfway towards the block's spectrum and
    // the strip repaints when any column changed.
    void analyze(const float* samples) noexcept;

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    // Placed the bins with this rate; the large view sets it and redraws.
    double sampleRate = 1.0;

    const std::array<float, columnCount>& levels() const { return levels_; }
    const std::array<float, columnCount + 1>& columnFrequencies() const { return columnFrequencies_; }
    int32_t hoveredSplit() const { return hoveredSplit_; }
    int32_t draggedSplit() const { return draggedSplit_; }
    const std::shared_ptr<ModulationSelectorArea>& splitHandle(int i) const { return splitHandles_[size_t(i)]; }
    const std::shared_ptr<ParameterValueOverlay>& valueOverlay() const { return valueOverlay_; }
    bool interactive() const { return interactive_; }
    // The x of a normalised split value in this view's width (the line is stroked half a unit right).
    float splitX(float normalised) const;

private:
    void refreshSplits();
    void onMouseMove(MouseEvent& event);
    void onMouseDown(MouseEvent& event);
    void onMouseUp(MouseEvent& event);
    void onMouseLeave(MouseEvent& event);
    void updateValueOverlay();
    void endDrag();
    float localX(const MouseEvent& event) const;
    // The part of the strip a split's line, marker, curves and its bands' connectors cover.
    Rect splitArea(const modular::BandLayout& layout, int32_t split, float normalised) const;
    void computeColumnFrequencies();
    float splitValue(int32_t split) const;

    dsp::RealFft2048 fft_;
    std::shared_ptr<GondraEditorModel> model_;
    std::array<std::shared_ptr<ModulationSelectorArea>, modular::kSplits> splitHandles_;
    std::array<float, fftSize> window_{};
    std::array<float, fftSize> windowed_{};
    std::array<float, fftSize> fftOutput_{};
    std::array<float, binCount> binLevels_{};
    std::array<float, columnCount + 1> columnFrequencies_{};
    std::array<float, columnCount> levels_{};
    int32_t hoveredSplit_ = -1;
    int32_t draggedSplit_ = -1;
    int32_t pressedSplit_ = -1;
    float dragStartX_ = 0;
    float dragStartValue_ = 0;
    bool interactive_ = false;
    std::shared_ptr<ParameterValueOverlay> valueOverlay_;
    // What the last paint or refresh showed, so a moved split repaints only its own area.
    float columnWidth_ = -1;
    std::array<float, modular::kSplits> shownValues_{};
    std::array<float, modular::kSplits> shownModulated_{};
    modular::BandLayout shownLayout_;
    bool shownKnown_ = false;
};

} // namespace corvid::gondra
