#pragma once

#include "engine/core/dsp/FilterDesign.h"
#include "engine/gfx/Geometry.h"
#include "engine/ui/toolkit/AdditivePicture.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvid {

class Gradient;

// One second-order section of a plotted chain with the power its magnitude is taken to:
// the section adds exponent × its dB to the curve (1 normally, 0 leaves it out).
struct BodePlotSection
{
    BiquadCoefficients coefficients;
    float exponent = 1.0f;
};

// A section's |H|² as a ratio of two quadratics in φ = sin²(ω/2), (n0 + n1 φ + n2 φ²) /
// (d0 + d1 φ + d2 φ²): a point costs two polynomials instead of complex arithmetic.
struct BodePowerTerms
{
    double n0, n1, n2, d0, d1, d2;
};

// Draws the magnitude response of a chain of second-order sections, as designed by the
// shared filter design, over a logarithmic frequency axis: a thin curve in the active
// colour, optionally over a translucent gradient fill, and a line at 0 dB. The curve is
// evaluated only when the filters, the ranges, the width or the sampling step changed,
// lazily at the next paint, and can ease from the old shape to the new one over 0.2 s.
// Levels are held within ±40 dB. Unusable requests (non-finite values, ranges without
// extent, frequencies at or below 0) are ignored, so the curve never holds a non-finite
// point and sampling always ends. No input handling. Main thread only.
class BodePlot : public UIComponent
{
public:
    // The curve never leaves ±40 dB.
    static constexpr double minPower = 0.0001;
    static constexpr double maxPower = 10000.0;
    // The most points one curve samples; a finer step is widened to it.
    static constexpr int32_t maxSamples = 1 << 16;

    BodePlot();
    ~BodePlot() override;

    // dB at the bottom and top edge, Hz at the left edge and at width - 1. Ignored unless
    // all are finite, the dB ends differ and both frequencies are above 0 and differ.
    void setRange(float dbMin, float dbMax, float hzMin, float hzMax);
    // Each section with exponent 1. markFrequency (> 0) gets a point of its own; a
    // sample rate that is not finite and above 0 keeps the previous one. The same sections,
    // mark and rate again change nothing (no new curve, no repaint).
    void setFilters(const std::vector<BiquadCoefficients>& filters, float markFrequency, float sampleRate);
    void setWeightedFilters(const std::vector<BodePlotSection>& sections, float markFrequency, float sampleRate);

    void setFill(bool on);
    bool hasFill() const { return fill_; }
    void setStroke(bool on);
    // The fill closes 10 units below the bottom edge (else on the 0 dB line).
    void setFillToBottom(bool on);
    void setStrokeWidth(float width);
    void setFillOpacity(float opacity);
    void setStrokeOpacity(float opacity);
    // Dashes of 8 on, 4 off.
    void setDashed(bool on);
    bool isDashed() const { return dashed_; }
    void setAnimate(bool on);
    // A stored blend mode number (3 source-over, 12 plus).
    void setBlendMode(int32_t mode);
    // Units between evaluated points when pointCount is 0; 0 or less gives the default.
    void setStep(float step);
    // At least 1: that many steps across the width, whatever the width.
    void setPointCount(int32_t count);
    // Keeps the painted pixels while the curve and its look stay, and adds them back at the
    // next render instead of rasterising again. Applies only while everything it paints is
    // added (blend mode 12, no background, border, shadow or visible 0 dB line); else it paints
    // directly. Costs a device-size picture.
    void setKeepsPicture(bool on);
    bool keepsPicture() const { return keepsPicture_; }
    // The picture is kept only from the first render that puts it back: one of many plots
    // painted once and never again unchanged costs no picture of its own.
    void setKeepsPictureFromFirstPutBack(bool on) { picture_.setKeptFromFirstPutBack(on); }
    // How often the kept picture was painted anew.
    int64_t picturePaints() const { return picture_.paintCount(); }
    // A new curve (filters or ranges) repaints only the strips the painted curve and the new
    // one may put pixels in, not the whole plot: for a plot over a still picture, where the
    // curve moves alone. The new curve is computed at once then. Only without easing and while
    // the last render put the kept picture back (added back, a part of it is exactly the
    // whole's pixels there; painted directly the back end rounds a clipped curve apart).
    void setRepaintsOnlyCurve(bool on) { repaintsOnlyCurve_ = on; }

    // The plotted level in dB at a frequency: the sections' weighted powers multiplied,
    // held within ±40 dB (0 dB for a chain whose response is not a number there).
    double levelDb(double frequency) const;
    // Recomputes the target curve for the current width (the next paint does it when due).
    void computeCurve();

    float dbMin() const { return dbMin_; }
    float dbMax() const { return dbMax_; }
    float hzMin() const { return hzMin_; }
    float hzMax() const { return hzMax_; }
    float sampleRate() const { return sampleRate_; }
    float markFrequency() const { return markFrequency_; }
    const std::vector<BodePlotSection>& sections() const { return sections_; }
    bool isCurveDirty() const { return curveDirty_; }
    float progress() const { return progress_; }
    // The polyline painted now, and the one computed from the current filters.
    const std::vector<Point>& displayedPoints() const { return displayedPoints_; }
    const std::vector<Point>& targetPoints() const { return targetPoints_; }
    // The y of 0 dB at the current height.
    float zeroY() const;
    // The x a frequency is sampled at, for the width of the last computation.
    float xOfFrequency(float frequency) const;

    void render(Canvas& canvas, float scale) override;
    // For an owner that lays several plots' pictures at once (AdditivePicture::addOver): brings
    // the kept picture up to date for the canvas as render would and returns it, not added;
    // null, having done nothing, where render would paint otherwise.
    AdditivePicture* preparePicture(Canvas& canvas, float scale);
    // Emits onPaint, then draws the line, fill and stroke.
    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

protected:
    // Paints the stroke in place of the active colour when not null.
    virtual std::shared_ptr<const Gradient> strokeShader() const { return nullptr; }

private:
    void markCurveDirty();
    bool paintsOnlyAdded() const;
    // The chain's power at every sampled φ, four points at a time.
    void evaluatePowers();
    // How far past its points the painted curve may put pixels.
    float inkReach() const;
    // Where a polyline (within top..bottom) painted may have put pixels, column by column.
    InkedArea inkedStrips(const std::vector<Point>& points, float reach, float zy, float top, float bottom) const;

    bool fill_ = false;
    bool stroke_ = true;
    bool fillToBottom_ = true;
    float strokeWidth_ = 1.0f;
    float fillOpacity_ = 1.0f;
    float strokeOpacity_ = 1.0f;
    bool dashed_ = false;
    bool animate_ = false;
    int32_t blendMode_ = 3;
    float step_ = 0.5f;
    int32_t pointCount_ = 0;
    std::vector<Point> displayedPoints_;
    std::vector<Point> targetPoints_;
    std::vector<BodePlotSection> sections_;
    // Scratch of computeCurve, kept so a new curve allocates nothing.
    std::vector<float> sampleXs_;
    std::vector<double> frequencies_;
    std::vector<double> phis_;
    std::vector<double> powers_;
    std::vector<int64_t> exact_;
    std::vector<BodePowerTerms> plainTerms_;
    float sampleRate_ = 44100;
    float dbMin_ = -18;
    float dbMax_ = 18;
    float hzMin_ = 19;
    float hzMax_ = 21000;
    float computedWidth_ = 0;
    float markFrequency_ = 0;
    bool curveDirty_ = true;
    float progress_ = 0;
    bool keepsPicture_ = false;
    AdditivePicture picture_;
    InkedArea inked_; // where the last paint may have put pixels
    float inkedWidth_ = -1, inkedHeight_ = -1; // the size that paint had
    bool repaintsOnlyCurve_ = false;
    bool drawnThroughPicture_ = false; // the last render put the kept picture back

};

} // namespace corvid
