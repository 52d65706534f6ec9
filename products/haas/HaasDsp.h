#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/process/TipletDsp.h"
#include "products/haas/HaasModels.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvid::haas {

// The 50 ms glide of the delay time, advanced once per block.
struct HaasDelayGlide
{
    bool first = true;
    float start = 0.0f;
    float lastTarget = 0.0f;
    float current = 0.0f;
    float progress = 0.0f;
    float glideTime = 0.05f;

    // The glided delay at the end of a block of n frames heading for `target`.
    float advance(float target, int n, float sampleRate) noexcept;
};

// Where rings come from: new[], which throws std::bad_alloc when it cannot.
float* allocateHaasRing(std::size_t count);
using HaasRingAllocator = float* (*)(std::size_t count);

// A power-of-two ring of past input samples. Sized only by `resize`, off the audio thread;
// a line whose allocation failed has no storage (size 0) and is safe to destroy.
struct HaasDelayLine
{
    float maxDelay = 0.1f;
    int32_t size = 0;
    int32_t mask = 0;
    int32_t writeIndex = 0;
    // Zeros written one after another since the last sample of signal; from `size` on the
    // whole ring is silent and a silent block only moves the write position.
    int32_t zerosWritten = 0;
    float sampleRate = 1.0f;
    std::unique_ptr<float[]> samples;

    // Throws std::bad_alloc when a new ring cannot be had; the line is then empty.
    void resize(float rate, HaasRingAllocator allocate = &allocateHaasRing);
    void clear() noexcept;
    bool ready() const noexcept { return samples != nullptr; }
    // The ring size `resize` gives for a rate.
    static int32_t sizeFor(float maxDelay, float rate) noexcept;
};

// Widens the image by delaying the left or the right channel by whole samples; a new delay
// glides over 50 ms, a new side crossfades over one block. Audio thread: allocates and locks
// nothing; without rings (before a successful prepare) it passes the signal untouched.
class HaasDsp : public TipletDsp<HaasDspModel>
{
public:
    // Rings are sized for at most this rate; faster rates read at most 0.1 s of it.
    static constexpr float maxSampleRate = 768000.0f;

    HaasDsp(HaasDspModel* model, HostContext context, int index);
    ~HaasDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    float sampleRate = 1.0f;
    // What prepare takes rings from (tests make it fail).
    HaasRingAllocator ringAllocator = &allocateHaasRing;
    HaasDelayGlide delayGlide;
    BlockRamp delayRamp;
    BlockRamp mixRamp;
    HaasDelayLine leftLine;
    HaasDelayLine rightLine;

private:
    void restart() noexcept;
};

} // namespace corvid::haas
