#pragma once

#include "engine/core/dsp/CpuDispatch.h"

#include <complex>

namespace corvid {

// One second-order IIR section, normalised so that a0 = 1:
// y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] − a1·y[n−1] − a2·y[n−2].
// A cascade is an array of sections applied in order.
struct BiquadCoefficients
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// The five coefficients of a trapezoidal state-variable section: g the prewarped gain,
// R the damping, and the weights of its high-pass, band-pass and low-pass outputs.
// The defaults pass the signal unchanged.
struct SvfCoefficients
{
    double g = 1.0;
    double R = 1.0;
    double cHP = 1.0;
    double cBP = 2.0;
    double cLP = 1.0;
};

// One channel's integrator states of a state-variable section.
struct SvfState
{
    double s1 = 0.0;
    double s2 = 0.0;
};

// Filter type numbers shared by every product and equaliser view.
enum FilterType : int
{
    kLowPass = 0,
    kBandPass = 1,
    kHighPass = 2,
    kNotch = 3,
    kLowShelf = 4,
    kPeak = 5,
    kHighShelf = 6,
    kAllPass = 7,
};

// All functions below are pure, allocate nothing and never throw, so they may be
// called on the audio thread (e.g. while gliding a cutoff). Frequencies are
// clamped to 0.49 of the sample rate; a Q at or below zero is raised to a small
// positive minimum; non-finite arguments give the identity section.

BiquadCoefficients designBiquad(int type, double sampleRate, double frequency, double q, double gainDb) noexcept;

// k is the prewarped factor 1/tan(π·f/fs); gain is linear.
void designFirstOrder(BiquadCoefficients& out, int type, double k, double gain) noexcept;

// Writes at most `order` sections to out and returns how many were written.
int designFilterCascade(int type, int order, BiquadCoefficients* out, double sampleRate, double frequency, double q,
                        double gainDb) noexcept;

std::complex<double> biquadResponse(const BiquadCoefficients& section, double frequency, double sampleRate) noexcept;
// The response at the angle ω given by its cosine and sine: a chain of sections evaluated
// at one frequency needs the trigonometry once.
std::complex<double> biquadResponseAt(const BiquadCoefficients& section, double cosine, double sine) noexcept;
// |H|² at that angle, without the complex division.
double biquadPowerAt(const BiquadCoefficients& section, double cosine, double sine) noexcept;

BiquadCoefficients designMatchedPeak(double sampleRate, double frequency, double q, double gainDb) noexcept;

// frequency is the edge of the stop band, attenuationDb its attenuation.
// Both write count sections and return the b0 of the last one.
double designInverseChebyshevLowPass(int count, BiquadCoefficients* out, float sampleRate, float frequency,
                                     float attenuationDb) noexcept;
double designInverseChebyshevHighPass(int count, BiquadCoefficients* out, float sampleRate, float frequency,
                                      float attenuationDb) noexcept;

// The three-band equaliser's two shelves at Q 0.6: a low shelf at `lowSplit` carrying
// low − mid, a high shelf at `highSplit` carrying high − mid, and the mid gain spread over
// both as 10^(mid/40) on each numerator. Gains at 0 Hz, between the splits and at fs/2 are
// thus low, mid and high. Processor and panel call this alike, so both show one filter.
void designBandShelves(BiquadCoefficients& lowShelf, BiquadCoefficients& highShelf, float lowSplit, float highSplit,
                       float low, float mid, float high, float sampleRate) noexcept;

// The state-variable section that filters as `section` does (any stable biquad). A
// section the form cannot hold (a pole at exactly 0 Hz or Nyquist gives no finite
// value) comes back as the pass-through defaults.
SvfCoefficients svfFromBiquad(const BiquadCoefficients& section) noexcept;

// Two channels side by side, left in lane 0: a section's coefficients and states on a pair.
using SvfPair = double __attribute__((vector_size(16)));

struct SvfCoefficientPair
{
    SvfPair g, R, cHP, cBP, cLP;
};

struct SvfStatePair
{
    SvfPair s1 = {};
    SvfPair s2 = {};
};

// One frame through a state-variable section, for a channel (double) or a pair of them: each
// lane takes the same operations, so a pair gives each channel the bits it gets alone.
// Separate multiplies and adds, so every build of a kernel gives the same bits.
template <typename T, typename Coefficients, typename State>
CORVID_KERNEL T svfStepOn(const Coefficients& c, State& s, T x) noexcept
{
    const T damping = 2.0 * c.R + c.g;
    const T hp = (x - damping * s.s1 - s.s2) / (1.0 + c.g * damping);
    const T bp = s.s1 + c.g * hp;
    const T lp = s.s2 + c.g * bp;
    s.s1 = 2.0 * bp - s.s1;
    s.s2 = 2.0 * lp - s.s2;
    return c.cLP * lp + c.cHP * hp + c.cBP * bp;
}

CORVID_KERNEL double svfStep(const SvfCoefficients& c, SvfState& s, double x) noexcept
{
    return svfStepOn<double>(c, s, x);
}

CORVID_KERNEL SvfPair svfStep(const SvfCoefficientPair& c, SvfStatePair& s, SvfPair x) noexcept
{
    return svfStepOn<SvfPair>(c, s, x);
}

// A section whose coefficients hold still, as its state update: with D = 1 / (1 + g (2R + g)),
// the step of svfStep above is linear in (s1, s2, x), so a block that holds its coefficients
// pays the division once and each frame is two multiply-add rows. Same filter, other rounding.
struct SvfHeldCoefficients
{
    double s1s1, s1s2, s1x; // s1' = (s1s1·s1 + s1s2·s2) + s1x·x
    double s2s1, s2s2, s2x; // s2' = (s2s1·s1 + s2s2·s2) + s2x·x
    double ys1, ys2, yx;    // y = (ys1·s1 + ys2·s2) + yx·x, from the states before the step
};

SvfHeldCoefficients svfHeld(const SvfCoefficients& c) noexcept;

// One frame through a held section; every build and lane rounds alike (no fused operations).
template <typename T, typename Coefficients, typename State>
CORVID_KERNEL T svfHeldStepOn(const Coefficients& c, State& s, T x) noexcept
{
    const T s1 = s.s1, s2 = s.s2;
    // The input last: in a cascade it arrives last, from the section before.
    s.s1 = (c.s1s1 * s1 + c.s1s2 * s2) + c.s1x * x;
    s.s2 = (c.s2s1 * s1 + c.s2s2 * s2) + c.s2x * x;
    return (c.ys1 * s1 + c.ys2 * s2) + c.yx * x;
}

CORVID_KERNEL double svfHeldStep(const SvfHeldCoefficients& c, SvfState& s, double x) noexcept
{
    return svfHeldStepOn<double>(c, s, x);
}

} // namespace corvid
