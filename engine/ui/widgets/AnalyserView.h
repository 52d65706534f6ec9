#pragma once

#include "engine/core/dsp/AnalysisWindow.h"
#include "engine/core/dsp/RealFft.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/AdditivePicture.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace corvid {

// A live power spectrum with peak hold: each analysis windows the last 2^N samples, runs the
// shared real FFT and merges the power into the held spectrum, which otherwise falls at
// `falloff` dB per second (applied at the next analysis, for all the time since the last one).
// Drawn over a logarithmic frequency axis, at full resolution or in semitone, third-octave or
// octave bands, filled with a vertical gradient and/or stroked, in styles::ActiveColor.
// The owner feeds it on the UI's ticks; it never reads audio itself. Main thread only.
// Every buffer is made at construction: analyze and paint allocate nothing.
template <int N>
class SpectrumView2 : public UIComponent
{
public:
    static constexpr int kSize = 1 << N;
    static constexpr int kHalf = kSize / 2;
    // The smallest normal float: levels never go below it, so logarithms stay finite.
    static constexpr float kFloor = 0x1p-126f;
    // A huge band count allocates no more than this.
    static constexpr int kMaxBands = 4096;

    enum ViewMode : int32_t { FullResolution = 0, Semitones = 1, ThirdOctaves = 2, Octaves = 3 };

    SpectrumView2();

    // Sample j (0 .. 2^N − 1) is samples[(start + j·stride) mod length], the remainder taken
    // non-negative. A length ≤ 0, or a span shorter than length, analyses nothing. Non-finite
    // samples read as 0.
    void analyze(std::span<const float> samples, int32_t start, int32_t stride, int32_t length);

    void setSampleRate(double hz) { setProperty(sampleRate_, hz); }
    double sampleRate() const { return sampleRate_; }
    void setMinFrequency(float hz) { setProperty(minFrequency_, hz); }
    float minFrequency() const { return minFrequency_; }
    void setMaxFrequency(float hz) { setProperty(maxFrequency_, hz); }
    float maxFrequency() const { return maxFrequency_; }
    void setFillEnabled(bool on) { setProperty(fillEnabled_, on); }
    bool fillEnabled() const { return fillEnabled_; }
    void setStrokeEnabled(bool on) { setProperty(strokeEnabled_, on); }
    bool strokeEnabled() const { return strokeEnabled_; }
    void setRangeDb(float db) { setProperty(rangeDb_, db); }
    float rangeDb() const { return rangeDb_; }
    void setTopDb(float db) { setProperty(topDb_, db); }
    float topDb() const { return topDb_; }
    // The drawing layer's BlendMode numbers (3 is source-over).
    void setBlendMode(int32_t mode) { setProperty(blendMode_, mode); }
    int32_t blendMode() const { return blendMode_; }
    void setPixelsPerBand(float pixels) { setProperty(pixelsPerBand_, pixels); }
    float pixelsPerBand() const { return pixelsPerBand_; }
    // Full resolution only; 0 or less takes width / pixelsPerBand.
    void setBandCount(int32_t count) { setProperty(bandCount_, count); }
    int32_t bandCount() const { return bandCount_; }
    void setViewMode(int32_t mode) { setProperty(viewMode_, mode); }
    int32_t viewMode() const { return viewMode_; }
    void setStrokeWidth(float width) { setProperty(strokeWidth_, width); }
    float strokeWidth() const { return strokeWidth_; }
    // Applied to the line only.
    void setPathEffect(std::shared_ptr<const DashEffect> effect) { setProperty(pathEffect_, std::move(effect)); }
    const std::shared_ptr<const DashEffect>& pathEffect() const { return pathEffect_; }
    // dB per second.
    void setFalloff(float dbPerSecond) { setProperty(falloff_, dbPerSecond); }
    float falloff() const { return falloff_; }

    // The held power spectrum, bins 0 .. 2^(N−1).
    std::span<const float> spectrum() const { return {spectrum_.get(), size_t(kHalf + 1)}; }
    std::span<const float> window() const { return {window_, size_t(kSize)}; }
    // Seconds since the last analysis.
    float timeSinceAnalysis() const { return sinceAnalysis_; }
    // The band tables: count + 1 edges each (empty when nothing can be drawn).
    int32_t bandTableCount() const { return int32_t(edgeHz_.empty() ? 0 : edgeHz_.size() - 1); }
    std::span<const float> bandEdgesHz() const { return edgeHz_; }
    std::span<const float> bandEdgesX() const { return edgeX_; }
    // How often the band tables were built.
    int64_t bandTableBuilds() const { return tableBuilds_; }
    // The level the curve shows for band i of the current tables, in dB before the tilt
    // (what paint draws).
    float bandLevelDb(int32_t band) const;

    // Keeps the painted pixels until the spectrum or its look changes, and adds them back at
    // the next render instead of rasterising again. Applies only while everything it paints is
    // added (blend mode 12, no background, border or shadow); else it paints directly. Costs a
    // device-size picture.
    void setKeepsPicture(bool on);
    bool keepsPicture() const { return keepsPicture_; }
    // How often the kept picture was painted anew.
    int64_t picturePaints() const { return picture_.paintCount(); }

    void render(Canvas& canvas, float scale) override;
    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

protected:
    // A spectrum held from elsewhere decays from now on.
    void restartDecayClock() { sinceAnalysis_ = 0.0f; }
    // The held spectrum and the band tables, open to small test fixtures.
    std::unique_ptr<float[]> spectrum_;
    std::vector<float> edgeHz_, edgeX_, edgeTilt_;

private:
    void rebuildBandTables();
    float binsPerHz() const;

    double sampleRate_ = 1.0;
    float minFrequency_ = 19.0f;
    float maxFrequency_ = 21000.0f;
    bool fillEnabled_ = true;
    bool strokeEnabled_ = true;
    float rangeDb_ = 70.0f;
    float topDb_ = 6.0f;
    int32_t blendMode_ = 3;
    float pixelsPerBand_ = 2.0f;
    int32_t bandCount_ = -1;
    int32_t viewMode_ = FullResolution;
    float strokeWidth_ = 1.0f;
    std::shared_ptr<const DashEffect> pathEffect_;
    float falloff_ = 40.0f;

    dsp::RealFft<N> fft_;
    const float* window_; // shared with every analysis of this size
    float sinceAnalysis_ = 0.0f;

    int64_t tableBuilds_ = 0;
    float builtWidth_ = -1.0f;

    // Kept between paints so painting reuses their storage.
    Path path_;
    std::shared_ptr<const Gradient> gradient_;
    uint32_t gradientColor_ = 0;
    float gradientHeight_ = -1.0f;

    bool keepsPicture_ = false;
    AdditivePicture picture_;
    Rect inked_; // where the last paint may have put pixels
};

extern template class SpectrumView2<11>;
extern template class SpectrumView2<13>;

} // namespace corvid
