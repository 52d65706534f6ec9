#pragma once

#include "engine/core/dsp/FilterDesign.h"

#include <array>
#include <cstdint>
#include <vector>

namespace corvid::graphiceq {

inline constexpr int kBands = 31;
// Every band's Q: a band two thirds of an octave wide, 2^(1/3) / (2^(2/3) − 1).
inline constexpr double kBandQ = 2.1449077179437572;

// Centre of band i (0 .. 30), a third of an octave apart, band 17 at 1 kHz; single precision.
float graphicEqBandFrequency(int band) noexcept;
// The same for a fractional band position.
float bandPositionToFrequency(float position) noexcept;
float frequencyToBandPosition(float frequency) noexcept;
// Bands whose centre lies below half the rate (0 .. 31); 0 for a rate of 0 or below.
int graphicEqBandCount(float sampleRate) noexcept;

// A matched peaking section; 0 dB is exactly the unity section.
BiquadCoefficients graphicEqSection(double sampleRate, double frequency, double gainDb) noexcept;

// The inverse band-interaction matrix for `bandCount` bands at `sampleRate`, row-major (row =
// band whose corrected gain is produced, column = frequency point); all zeros when the
// interaction matrix is singular. Allocates; not for the audio thread.
std::vector<double> buildCorrectionMatrix(int bandCount, float sampleRate);
// The same from the process-wide cache, keyed on the rate and built only when the rate
// differs from the cached one (the shared check, then an exclusive re-check and build).
std::vector<double> getCorrectionMatrix(int bandCount, float sampleRate);
// How many matrices the cache has built in this process.
int64_t correctionMatrixBuilds() noexcept;

// Turns the target gains of one channel into corrected section gains whose cascade meets the
// targets at the band centres, and designs the sections. One per user (the processor, each
// view). `prepare` takes the cache's lock and may allocate; `correctGains` and
// `designSections` allocate nothing and lock nothing.
class GraphicEqFilterDesign
{
public:
    GraphicEqFilterDesign() = default;

    void prepare(float sampleRate);
    bool isReady() const noexcept { return ready; }
    int getBandCount() const noexcept { return bandCount; }
    float getSampleRate() const noexcept { return rate; }

    // All 31 are 0 while not ready; bands from the band count on are 0.
    void correctGains(double* corrected, const float* target) const noexcept;
    // Section i is the peaking section of band i with gain corrected[i] × scale.
    void designSections(BiquadCoefficients* sections, const double* corrected, double scale) const noexcept;

private:
    bool ready = false;
    float rate = 0.0f;
    int bandCount = 0;
    std::array<double, kBands * kBands> inverse{};
    // cos ω, sin ω, cos 2ω, sin 2ω at each band centre.
    std::array<double, kBands> cos1{}, sin1{}, cos2{}, sin2{};
};

} // namespace corvid::graphiceq
