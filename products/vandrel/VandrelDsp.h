#pragma once

#include "engine/core/process/TipletDsp.h"
#include "products/vandrel/VandrelModels.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvid::vandrel {

// The output meters' two followers over both channels of a sub-block. VU RMS follows the
// frames' mean square (l² + r²) / 2 as m += (x − m)·c; VU Peak jumps to a larger magnitude
// and otherwise falls towards it as p += (x − p)·c. NaN and ±Inf read as 0. Each factor is kept
// as the pair a = 1 − c, c = 1 − a, which sum to 1 exactly, with the powers of a that the
// steps of four frames weigh their lanes with, worked out once per sample rate.
struct MeterFollowers
{
    static constexpr float peakFloor = 0x1p-126f;
    static constexpr int stretchSteps = 16; // steps of four frames between two rescalings

    void setCoefficients(float meanSquareCoefficient, float peakReleaseCoefficient) noexcept;

    float meanSquareKeep = 1.0f; // a
    float meanSquareTake = 0.0f; // c
    float peakKeep = 1.0f;
    float peakTake = 0.0f;
    float meanSquareGrowth = 1.0f; // a⁻⁴
    float peakGrowth = 1.0f;
    alignas(16) float meanSquareWeight[4] = {}; // c·a⁻⁽ᵏ⁺¹⁾ / 2 for frame k of a step
    alignas(16) float peakWeight[4] = {};       // b⁻⁽ᵏ⁺¹⁾ for the peak's b
    float meanSquareDecay[stretchSteps + 1] = {}; // a⁴ˢ after s steps
    float peakDecay[stretchSteps + 1] = {};
};

// Follows n frames; whether one of them held a sample beyond ±1. Frame by frame this is
// the two recursions above (up to their rounding); four frames at a time, neither follower
// waits on the frame before.
bool followMeters(const MeterFollowers& followers, const float* left, const float* right, int n, float& meanSquare,
                  float& peak) noexcept;

// The flagship's processor: no sound of its own. Each sub-block it drives three macros of the
// inner small modular host from Mid Glisk, High Glisk and Trim, runs the inner chain on the
// main buffer with this processor's own index, takes the inner latency over, and meters the
// output (VU RMS as the mean square, VU Peak, Clip Counter). It never sleeps: the inner host
// runs on silence too. Audio thread; allocates and locks nothing.
class VandrelDsp : public TipletDsp<VandrelDspModel>
{
public:
    static constexpr float rmsTime = 0.04f;
    static constexpr float peakReleaseTime = 0.12f;
    static constexpr float peakFloor = MeterFollowers::peakFloor;
    static constexpr float gliskCurve = 0.62f;
    // Positions of the inner host's macros 1, 2 and 4, behind its host proxy.
    static constexpr int32_t macroMid = 343;
    static constexpr int32_t macroHigh = 344;
    static constexpr int32_t macroTrim = 346;

    VandrelDsp(VandrelDspModel* model, HostContext context, int index);
    ~VandrelDsp() override;

    void prepare(float sampleRate) override;
    void run(ProcessContext& ctx) override;
    int getTailLength(double beatsPerSecond) override;
    void updateParameters(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    MeterFollowers followers;
    float meanSquare = 0.0f;
    float peak = peakFloor;
    // What this processor reported for the inner latency; the dry path follows it up to its limit.
    int32_t innerLatency = 0;

private:
    void takeLatency(int32_t samples) noexcept;
    void meter(const ProcessContext& ctx, int n) noexcept;
    void driveMacros(TipletInstance& inner) noexcept;

    VandrelDspModel& vandrel;
    // The macro values last queued to the inner host; NaN: none yet.
    std::array<float, 3> sentMacros{};
    const TipletInstance* driven = nullptr; // the instance they were queued to
    // Each knob's curve is worked out again only when the knob moves.
    struct Curved
    {
        float in = std::numeric_limits<float>::quiet_NaN();
        float out = 0.0f;
        float of(float value) noexcept
        {
            if (!(value == in)) {
                in = value;
                out = std::pow(value, gliskCurve);
            }
            return out;
        }
    };
    Curved midCurve, highCurve;
};

} // namespace corvid::vandrel
