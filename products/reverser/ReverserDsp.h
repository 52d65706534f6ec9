#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/SampleBuffers.h"
#include "engine/core/process/TipletDsp.h"
#include "products/reverser/ReverserModels.h"

#include <cstdint>
#include <memory>

namespace corvid::reverser {

// sin(g·π/2) and cos(g·π/2) for g in [0, 1] in single precision; g = 0 and g = 1 give the
// exact pairs (0, 1) and (1, 0), so a hard switch mixes nothing of the other section.
struct QuarterTurn
{
    float s;
    float c;
};
QuarterTurn quarterTurn(float g) noexcept;

// Plays its input back section by section, each section the audio recorded just before it
// began, read backwards, while the previous section's backward stream fades out against it
// (equal power). Sections last a free time or a number of note steps; synchronised ones are
// steered onto the host's beat grid. Audio thread: allocates and locks nothing; without a
// ring (before a successful prepare) the signal passes untouched.
class ReverserDsp : public TipletDsp<ReverserDspModel>
{
public:
    static constexpr float historySeconds = 20.0f;

    // `allocate` is for tests that make the ring's allocation fail; null takes the heap.
    ReverserDsp(ReverserDspModel* model, HostContext context, int index, SampleBufferAllocator allocate = nullptr);
    ~ReverserDsp() override;

    // Sizes the ring for the rate; throws std::bad_alloc when a new ring cannot be had,
    // leaving the ring (and rate) it had before.
    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    bool hasRing() const noexcept { return size > 0; }
    uint32_t ringSize() const noexcept { return size; }
    uint32_t writePosition() const noexcept { return writeIndex; }
    // Left and right of ring frame k (k masked into the ring); the ring must exist.
    float ringLeft(uint32_t k) const noexcept { return ring[2 * (k & mask)]; }
    float ringRight(uint32_t k) const noexcept { return ring[2 * (k & mask) + 1]; }
    // The section length in frames the settings give at this tempo (beats per second),
    // halved until its backward reads stay inside the ring.
    double sectionLength(double beatsPerSecond) const noexcept;

    float sampleRate = 1.0f;
    double phase = 1.0;
    int32_t currentCount = -1; // frames since the current section began; -1 not yet placed
    int32_t previousCount = -1; // frames since the previous section began
    BlockRamp mixRamp;
    BlockRamp crossfadeRamp;

private:
    struct Free
    {
        void operator()(float* p) const noexcept { delete[] p; }
    };
    using Ring = std::unique_ptr<float[], Free>;

    template <bool Dry, bool Guarded>
    void frames(float* l, float* r, int n, bool nonFinite, double length, double increment) noexcept;

    SampleBufferAllocator allocate;
    Ring ring;
    uint32_t size = 0;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;
};

} // namespace corvid::reverser
