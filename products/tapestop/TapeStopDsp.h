#pragma once

#include "engine/core/dsp/SampleBuffers.h"
#include "engine/core/process/TipletDsp.h"
#include "engine/registry/HostContext.h"
#include "products/tapestop/TapeStopModels.h"

#include <cstdint>
#include <memory>

namespace corvid::tapestop {

// A tape whose motor follows "Play": switched off, a read head falls behind the input ever
// faster until the tape stands, and the held frame dies away; switched on, a second head
// starts at the live input and speeds up to full speed, then the direct signal takes over.
// Speed is 1 − (1 − m)^Curve of the motor position m. Each head passes a high-pass whose
// corner rises as the tape slows. Latency 6: the direct path and both heads sit 6 frames
// behind the newest input. Audio thread: allocates and locks nothing; without a ring (before
// a successful prepare) the output is silence.
class alignas(16) TapeStopDsp : public TipletDsp<TapeStopDspModel>
{
public:
    static constexpr int32_t latencyFrames = 6;
    // Frames of history a head keeps out of: its taps reach 7 older and the latency.
    static constexpr int32_t historyMargin = 22;

    // `allocate` is for tests that make the ring's allocation fail; null takes the heap.
    TapeStopDsp(TapeStopDspModel* model, HostContext context, int index, SampleBufferAllocator allocate = nullptr);
    ~TapeStopDsp() override;

    // Grows the ring for the rate (never shrinks it); throws std::bad_alloc when a larger
    // ring cannot be had, leaving the ring and rate it had.
    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    bool hasRing() const noexcept { return capacity > 0; }
    int32_t ringCapacity() const noexcept { return capacity; }
    // The longest lag a head may reach, seconds.
    double longestLag() const noexcept;

    float sampleRate = 1.0f;
    double stopLag = 0.0;
    double startLag = 0.0;
    double stopWeight = 0.0;
    double startWeight = 0.0;
    double dryWeight = 0.0;
    double motor = 0.0;
    bool firstCall = true;

private:
    struct Free
    {
        void operator()(float* p) const noexcept { delete[] p; }
    };
    using Ring = std::unique_ptr<float[], Free>;

    // Per call: the motor's step and the weights' targets.
    struct Targets
    {
        double step = 0.0;
        double stop = 0.0;
        double start = 0.0;
        double dry = 0.0;
        float fullSpeedPole = 0.0f;
        float standstillPole = 0.0f;
    };
    Targets beginCall(ProcessContext& ctx) noexcept;
    void endCall(double lagGrowth) noexcept;
    void runFrames(float* left, float* right, int n, bool nonFinite, const Targets& t, SignalTraces* traces) noexcept;
    void runDirect(float* left, float* right, int n, bool nonFinite) noexcept;

    SampleBufferAllocator allocate;
    Ring ring; // left frames, then right frames
    int32_t capacity = 0;
    int32_t mask = 0;
    int32_t writePosition = 0;
    float stopLowPass[2] = {};
    float startLowPass[2] = {};
    float heldFrame[2] = {};
    bool stopReset = true;
    bool startReset = true;
};

} // namespace corvid::tapestop
