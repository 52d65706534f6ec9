#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/CatmullRomRing.h"
#include "engine/core/process/TipletDsp.h"
#include "products/chorus/ChorusModels.h"

#include <cstdint>

namespace corvid::chorus {

// The 50 ms glide of "Delay" and "Depth", moved once per block.
struct GlideRamp
{
    bool first = true;
    float start = 0.0f;
    float lastTarget = 0.0f;
    float current = 0.0f;
    float progress = 0.0f;
    float glideTime = 0.05f;

    // The glided value at the end of a block lasting `seconds`, heading for `target`.
    float advance(float target, float seconds) noexcept;
};

// Mixes each channel with copies of itself read from a delay line at times a sine LFO
// sweeps between "Delay" and "Delay" + "Depth". "Taps" off: one voice per channel, the
// right LFO up to half a cycle ahead by "Spread", half dry and half delayed at full "Mix".
// On: three voices a third of a cycle apart at 0, half and all of "Delay", two from the
// channel's own line and one from the other's; "Spread" drops one of each channel's.
// Audio thread: allocates and locks nothing; without lines (no successful prepare) the
// signal passes untouched.
class ChorusDsp : public TipletDsp<ChorusDspModel>
{
public:
    // The longest read: the most "Delay" plus the most "Depth".
    static constexpr float lineSeconds = 0.2f;

    // `allocate` is for tests that make the lines' allocation fail; null takes the heap.
    ChorusDsp(ChorusDspModel* model, HostContext context, int index, CatmullRomRing::Allocate allocate = nullptr);
    ~ChorusDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    bool hasLines() const noexcept { return left.size() > 0 && right.size() > 0; }

    float sampleRate = 1.0f;
    CatmullRomRing left;
    CatmullRomRing right;
    // LFO phase in radians, in [0, 2π) between blocks.
    double phase = 0.0;
    GlideRamp delayGlide;
    GlideRamp depthGlide;
    BlockRamp delayRamp;
    BlockRamp depthRamp;
    BlockRamp spreadRamp;
    BlockRamp mixRamp;

private:
    static constexpr int maxFrames = 64;

    // sin and cos of the LFO phase, turned on by one frame's step at a time.
    struct Lfo
    {
        double s, c, cw, sw;
        void turn() noexcept
        {
            const double next = s * cw + c * sw;
            c = c * cw - s * sw;
            s = next;
        }
    };

    void restartRamps() noexcept;
    void advancePhase(int n, float rate) noexcept;
    void rampFrames(int count) noexcept;
    void twoVoices(float* l, float* r, int count, Lfo& lfo) noexcept;
    void threeVoices(float* l, float* r, int count, Lfo& lfo) noexcept;

    // One sub-block's ramped values, read times and delayed voices.
    struct Scratch
    {
        float delay[maxFrames];
        float depth[maxFrames];
        float spread[maxFrames];
        float mix[maxFrames];
        float a[maxFrames];
        float b[maxFrames];
        float c[maxFrames];
        float wetLeft[maxFrames];
        float wetRight[maxFrames];
        float voiceBLeft[maxFrames];
        float voiceCLeft[maxFrames];
        float voiceBRight[maxFrames];
        float voiceCRight[maxFrames];
    } scratch{};
};

} // namespace corvid::chorus
