#pragma once

#include "engine/core/dsp/RealFft.h"
#include "engine/gfx/Path.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class Canvas;
class Image;
class Label;

namespace ravelon {

class RavelonEditorModel;

// The frequency axis the scale, the curve and the marker share: 20 Hz at x = 8, 20 kHz at
// x = width − 8, logarithmic between (the Frequency parameter's mapping, unclamped).
float axisPosition(float width, float normalised);
// The nearest equal-tempered note of `hz` ("A4" for 440 Hz); "C-1" for 0 and below.
std::wstring noteName(float hz);

// The live input spectrum above the centre line and the output spectrum below it, drawn by
// revealing columns of the picture "wrvl/spectrum.png": 205 bands, 20 Hz to 20 kHz on the
// log axis, each holding its height until the next block of its side. The processor hands
// over 2048 samples at a time through each block's ready flag; the spectrum takes a ready
// block on its update, analyses it and gives it back. Without the picture nothing is drawn,
// but blocks are still taken and given back. Main thread, except setSampleRate.
class Spectrum : public UIComponent
{
public:
    static constexpr int32_t blockSize = 2048;
    static constexpr int32_t binCount = blockSize / 2 + 1;
    static constexpr int32_t bandCount = 205;
    enum Side : int32_t { Input = 0, Output = 1 };

    explicit Spectrum(std::shared_ptr<RavelonEditorModel> model);
    ~Spectrum() override;

    // Any thread: the host may announce a rate on its own thread while the window paints.
    float setSampleRate(double rate);
    float sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }

    void update() override;
    void paint(Canvas& canvas) override;
    // One block of one side into that side's levels.
    void analyzeBlock(const float* samples, Side side);

    // Column heights in picture pixels, 0 up to centre().
    const std::array<float, bandCount>& levels(Side side) const { return levels_[side]; }
    const std::array<float, binCount>& power(Side side) const { return power_[side]; }
    float centre() const { return centre_; }
    float bandEdge(int32_t i) const { return edges_[size_t(i)]; }
    const std::shared_ptr<const Image>& picture() const { return picture_; }
    // Columns the last paint drew.
    int32_t drawnColumns() const { return drawnColumns_; }

private:
    dsp::RealFft<11> fft_;
    std::shared_ptr<RavelonEditorModel> model_;
    std::shared_ptr<const Image> picture_;
    std::array<float, blockSize> window_{};
    std::array<std::array<float, binCount>, 2> power_{};
    std::array<float, bandCount + 1> edges_{};
    std::array<std::array<float, bandCount>, 2> levels_{};
    float centre_ = 0;
    std::atomic<float> sampleRate_{1.0f};
    int32_t drawnColumns_ = 0;
    // The drawn columns' outline, kept for its storage.
    Path columns_;
};

// The scale under the spectrum: a black ground, the centre line, decade ticks above it and
// ticks at every C below it, in faint white hairlines.
class SpectrumScale : public UIComponent
{
public:
    explicit SpectrumScale(std::shared_ptr<RavelonEditorModel> model);
    ~SpectrumScale() override;

    void paint(Canvas& canvas) override;

private:
    std::shared_ptr<RavelonEditorModel> model_;
};

// The group delay of one all-pass section at the current Frequency and Pinch, normalised to
// its own peak and raised by Amount: the foot at 90 % of the height, the peak at 10 % at full
// Amount. Painted into its render cache, which only a change of the three parameters renews.
// Narrower than 17 units it draws nothing.
class PhaseCurve : public UIComponent
{
public:
    static constexpr int32_t pointCount = 300;

    explicit PhaseCurve(std::shared_ptr<RavelonEditorModel> model);
    ~PhaseCurve() override;

    void paint(Canvas& canvas) override;

    // The points of the last paint (y in component units); pointsDrawn() is 0 when nothing was.
    const std::array<float, pointCount>& pointY() const { return y_; }
    int32_t pointsDrawn() const { return pointsDrawn_; }
    uint64_t paintCount() const { return paintCount_; }

private:
    std::shared_ptr<RavelonEditorModel> model_;
    Path path_;
    std::array<float, pointCount> y_{};
    int32_t pointsDrawn_ = 0;
    uint64_t paintCount_ = 0;
};

// The frequency marker: a vertical line under two small pennants pointing outwards.
class FrequencyBar : public UIComponent
{
public:
    static constexpr float markerWidth = 12;

    FrequencyBar();
    void paint(Canvas& canvas) override;
};

// The strip that shows and edits Frequency: the marker at the frequency, the value above and
// the note name below it, beside the marker (right of it in the lower half of the axis, left
// of it in the upper). A horizontal drag moves the marker one to one with the pointer; a right
// click opens the parameter menu; it takes modulation drops and pulses while it is a target.
// Narrower than 17 units the marker is hidden and drags change nothing.
class FrequencyReadout : public UIComponent
{
public:
    explicit FrequencyReadout(std::shared_ptr<RavelonEditorModel> model);
    ~FrequencyReadout() override;

    void updateReadout();
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Label>& valueLabel() const { return valueLabel_; }
    const std::shared_ptr<Label>& noteLabel() const { return noteLabel_; }
    const std::shared_ptr<FrequencyBar>& marker() const { return marker_; }
    const std::shared_ptr<UIComponent>& overlay() const { return overlay_; }

    ParameterContextHandler contextHandler;
    ParameterDragHandler dragHandler;
    ModulationSelectorHandler modulationHandler;

private:
    std::shared_ptr<RavelonEditorModel> model_;
    std::shared_ptr<Label> valueLabel_;
    std::shared_ptr<Label> noteLabel_;
    std::shared_ptr<FrequencyBar> marker_;
    std::shared_ptr<UIComponent> overlay_;
};

} // namespace ravelon
} // namespace corvid
