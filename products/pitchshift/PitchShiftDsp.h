#pragma once

#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/SampleBuffers.h"
#include "engine/core/process/TipletDsp.h"
#include "engine/platform/Random.h"
#include "products/pitchshift/PitchShiftModels.h"

#include <cstdint>
#include <memory>

namespace corvid::pitchshift {

struct SampleFree
{
    void operator()(float* p) const noexcept { delete[] p; }
};
using Samples = std::unique_ptr<float[], SampleFree>;

// Interleaved stereo frames in a power-of-two ring. Writing advances the index and then
// stores, so offset 0 is the frame written last.
struct StereoRing
{
    Samples frames;
    uint32_t capacity = 0;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;

    void clear() noexcept;
    void write(float left, float right) noexcept
    {
        writeIndex = (writeIndex + 1) & mask;
        frames[2 * writeIndex] = left;
        frames[2 * writeIndex + 1] = right;
    }
    const float* at(int64_t offset) const noexcept
    {
        return &frames[2 * ((writeIndex + static_cast<uint32_t>(offset)) & mask)];
    }
};

// The analyser's frames: a power-of-two ring of left samples, then one of right samples, each
// followed by `pad` samples that repeat its first ones, so that a row of up to pad + 1 frames
// read from any index of the ring goes straight on, never wrapping. Offset 0 is the frame
// written last.
struct PlanarRing
{
    static constexpr uint32_t pad = 8;
    Samples frames;
    uint32_t capacity = 0;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;

    // Both planes with their pads, in floats.
    static size_t floatsFor(uint32_t capacity) noexcept { return 2 * (static_cast<size_t>(capacity) + pad); }
    size_t stride() const noexcept { return static_cast<size_t>(capacity) + pad; }
    const float* left() const noexcept { return frames.get(); }
    const float* right() const noexcept { return frames.get() + stride(); }

    void clear() noexcept;
    void write(float l, float r) noexcept
    {
        writeIndex = (writeIndex + 1) & mask;
        float* planeLeft = frames.get();
        float* planeRight = planeLeft + stride();
        planeLeft[writeIndex] = l;
        planeRight[writeIndex] = r;
        if (writeIndex < pad) {
            planeLeft[capacity + writeIndex] = l;
            planeRight[capacity + writeIndex] = r;
        }
    }
};

// One channel's dry delay: holds the unshifted signal back by the reported latency.
struct DryLine
{
    Samples buffer;
    uint32_t capacity = 0;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;

    void clear() noexcept;
    void process(float* samples, int n, uint32_t delay) noexcept;
};

// Seven overlapping windowed grains read the shared ring at the pitch ratio; every grain
// restarts with a random delay and, with jitter, a random detune. The input is low-passed
// first so that upward shifts do not alias; the ring takes it without any of the output.
struct GrainShifter
{
    static constexpr int voiceCount = 7;

    // (1 − cos((u)·2π/7))/14 for the clock's distance u = phase − k from voice k, in float:
    // sin²(uπ/7)/7 by a cosine series on [−π/2, π/2] (within 1e-8 of the window).
    static float window(float u) noexcept
    {
        if (u < 0.0f)
            u += 7.0f;
        const float w = u * 0.44879895f - 1.5707964f;
        const float w2 = w * w;
        const float c = 1.0f
            + w2 * (-0.5f + w2 * (4.1666668e-2f + w2 * (-1.3888889e-3f + w2 * (2.4801588e-5f
                                                          + w2 * (-2.7557319e-7f + w2 * 2.0876757e-9f)))));
        return c * c * 0.14285715f;
    }

    Random random{1};
    float sampleRate = 44100.0f;
    float phase = 0.0f;
    int32_t lastVoice = -1;
    // Per voice (the eighth lane is padding): delay in samples and its change per sample.
    alignas(16) float delay[8] = {};
    alignas(16) float rate[8] = {};
    SvfStatePair filter;
    CoefficientRamp coefficients;
    // The section as last designed, for the shift it was designed for.
    float designedShift = 0.0f;
    SvfCoefficients designed;
    bool startVoices = true;
    StereoRing* ring = nullptr;

    void reset(float rate) noexcept;
    // The anti-alias cut-off for a shift of `semitones`.
    static double cutoff(float semitones) noexcept;
    void startVoice(int v, float pitch, float jitter, float grain, float base, float spread) noexcept;
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, float pitch,
                 float jitter, float baseDelay, float delaySpread, float grainSize) noexcept;
};

// Period tracking by a running autocorrelation of the input over 100 candidate lags.
//
// The smoothed power of the input delayed by a lag follows the same recurrence as the
// input's own, over the same values a lag later, from the same zero start: it is the input
// power as it stood a lag ago. So the power is kept per analysed frame in a history beside
// the analysis ring, and the delayed powers are read from it when an estimate needs them,
// instead of 100 more running sums per frame. (After a lag-table change the lags read the
// history at once; running sums would carry their old lags' values until they decay.)
struct PeriodAnalyser
{
    static constexpr int lagCount = 100;
    // Padded to whole groups of sixteen lags; the eight-lane builds pass over the first 104.
    static constexpr int lagSlots = 112;
    static constexpr float analysisSeconds = 0.2f;

    float lagRate = 50.0f;
    float sampleRate = 44100.0f;
    float smoothing = 0.0f;
    PlanarRing ring;
    // E after each analysed frame, at that frame's index in the ring.
    Samples powerHistory;
    // Frames analysed since non-finite history entries were last cleared.
    uint32_t unchecked = 0;
    float power = 0.0f;
    int32_t lag[lagSlots] = {};
    float delayedPower[lagSlots] = {};
    float crossProduct[lagSlots] = {};
    float correlation[lagCount] = {};

    void rebuildLags() noexcept;
    void clear() noexcept;
    // One frame, leaving the delayed powers current.
    void analyse(float left, float right) noexcept;
    // A run of frames; the delayed powers are brought up to date by takeDelayedPowers.
    void analyseRun(const float* left, const float* right, int n) noexcept;
    void takeDelayedPowers() noexcept;
    // Power and products that went non-finite start again from zero.
    void clearNonFinite() noexcept;
    double estimatePeriod() noexcept;
};

// Tests and benchmarks: false keeps the engines off their AVX-512 build (where the CPU has
// AVX-512, it runs in place of the fused build). Returns whether that build runs from now on.
bool useWideKernels(bool on) noexcept;

// One read head drifts through the shared ring at the pitch ratio; leaving its window it
// jumps by one input period, the jump hidden by a short crossfade. Reads are windowed sinc
// with a cut-off that follows the ratio.
struct CorrelatedShifter
{
    float sampleRate = 44100.0f;
    double lower = 0.0;
    double upper = 0.0;
    double current = 0.0;  // J
    double previous = 0.0; // K
    int32_t fadeLeft = 0;  // X
    int32_t fadeLength = 1; // Fx
    LinearRamp<double> increment;
    LinearRamp<float> bandwidth;
    StereoRing* ring = nullptr;
    PeriodAnalyser analyser;
    // sin and cos of πhk for the taps k = −7..6, for the bandwidth h they were made for (two
    // lanes of padding).
    float tabledBandwidth = -1.0f;
    double tapSin[16] = {};
    double tapCos[16] = {};
    // The read's sixteen weights as cubics in the fraction's place within each of its 64
    // stretches (coefficients of u⁰ to u³, tap by tap in the read's lane order), for the bandwidth h:
    // a read while h holds evaluates them instead of the sines, within 1e-6 of the kernel.
    static constexpr int weightStretches = 64;
    float piecesBandwidth = -1.0f;
    float weightPieces[weightStretches][4][16] = {};

    void tabulate(float h) noexcept;
    // Makes the weight pieces for h (when they are for another bandwidth).
    void tabulatePieces(float h) noexcept;

    void updateWindow() noexcept;
    void reset() noexcept;
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, float pitch,
                 float grainSize) noexcept;
    void read(double delay, float h, float& left, float& right) const noexcept;
    // A head gone non-finite or out of the ring returns to the window's middle.
    bool headsValid() const noexcept;
};

// The dry and wet blocks mixed in place over the dry one, each with its gain ramp.
void mixDryWet(LinearRamp<float>& dry, LinearRamp<float>& wet, float* left, float* right, const float* wetLeft,
               const float* wetRight, int n) noexcept;

// The pitch shifter: one input ring both engines write and read, a wet block from the
// selected engine, and a dry path delayed by the latency the host compensates. Audio thread:
// allocates and locks nothing; without buffers (prepare failed) it outputs silence.
class PitchShiftDsp : public TipletDsp<PitchShiftDspModel>
{
public:
    static constexpr int maxFrames = 64;
    static constexpr float latencyLineSeconds = 0.049999997f;

    // `allocate` is for tests that make the buffers' allocation fail; null takes the heap.
    PitchShiftDsp(PitchShiftDspModel* model, HostContext context, int index, SampleBufferAllocator allocate = nullptr);
    ~PitchShiftDsp() override;

    void prepare(float sampleRate) override;
    int getTailLength(double beatsPerSecond) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;
    void onWake() override;

    // The latency the settings ask for, held to what the driver's dry line can hold.
    int32_t wantedLatency() const noexcept;
    bool hasBuffers() const noexcept { return ring.capacity > 0; }

    float sampleRate = 1.0f;
    LinearRamp<float> dryGain;
    LinearRamp<float> wetGain;
    StereoRing ring;
    GrainShifter grains;
    CorrelatedShifter correlated;
    DryLine dryLines[2];

private:
    void subBlock(float* left, float* right, int n) noexcept;

    // Something was written since the buffers were last cleared. Fully bypassed, the driver
    // clears after every block: clean buffers need no second pass.
    bool written = true;

    SampleBufferAllocator allocate;
};

} // namespace corvid::pitchshift
