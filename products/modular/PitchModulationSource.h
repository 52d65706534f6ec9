#pragma once

#include "engine/core/AudioBuffers.h"
#include "products/modular/ModulationRecords.h"

#include <cstdint>
#include <vector>

namespace corvid::modular {

// Follows the period of a stereo input by smoothed autocorrelation over 100 candidate lags
// spanning a note range, one note beyond it on each side.
class PitchTracker
{
public:
    static constexpr int lagCount = 100;
    static constexpr int historyCount = 9;

    PitchTracker() noexcept;

    // Sizes the two 200 ms histories (the only allocation) and resets. Not on the audio thread.
    void setSampleRate(float rate);
    void reset() noexcept;

    // A note range in use; a changed one remakes the lags and clears the smoothed values.
    void setRange(int32_t lowestNote, int32_t highestNote) noexcept;
    void setThreshold(float value) noexcept { threshold = value; }
    void setSmoothing(float h) noexcept { smoothing = h; }

    // Feeds a block. Non-finite samples read as 0, so the sums recover with the input.
    void addSamples(const float* left, const float* right, int frames) noexcept;
    // Once per block after the samples: a new period when the block shows a clear pitch.
    void estimate() noexcept;
    // A block of `frames` while not tracking: the level decays, the histories hold silence.
    void rest(int frames) noexcept;

    float level = 0x1p-20f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    int32_t lowest = 24;
    int32_t highest = 108;
    float sampleRate = 1.0f;
    float smoothing = 0.0f;
    std::vector<float> leftHistory, rightHistory;
    uint32_t mask = 0;
    uint32_t writePosition = 0;
    float power = 0.0f;
    int32_t lags[lagCount] = {};
    float delayedPowers[lagCount] = {};
    float correlations[lagCount] = {};
    float normalised[lagCount] = {};
    float period = 0.0f;
    float history[historyCount] = {};
    int32_t historyPosition = 0;
    float threshold = 0.0f;
    bool restart = true;
    bool belowThreshold = false;
    bool noPitch = false;
    // The level's decay over a resting block, kept for the coefficient and length it was made for.
    double restDecay = 1.0;
    float restCoefficient = -1.0f;
    int restFrames = -1;

private:
    void makeLags() noexcept;
    void clearSmoothed() noexcept;
    void append(float measured) noexcept;
    void addChunk(const float* left, const float* right, int frames) noexcept;

    static constexpr int chunkLength = 64;
    // Per-sample weights of one chunk and what a chunk leaves of the old smoothed values,
    // made for the smoothing and chunk length in use.
    float weights[chunkLength] = {};
    float chunkDecay = 1.0f;
    float weightsSmoothing = -1.0f;
    int weightsLength = 0;
    // Samples of silence written since the last loud one, up to the history length.
    uint32_t silentRun = 0;
};

// The pitch modulation source: the tracked note of its input against the Root note.
class PitchModulationSource
{
public:
    explicit PitchModulationSource(PitchParameters& record) noexcept : record(record) {}

    void reset() noexcept { tracker.reset(); }
    void setSampleRate(float rate);
    void setRouted(bool value) noexcept { routed = value; }

    // The control pass: plot points, then the value.
    void plot(bool publish, float seconds) noexcept;
    float getValue() const noexcept;

    // After the block's audio: tracks the selected one of `count` inputs.
    void process(const StereoBuffer* sources, int count, int frames, bool publish) noexcept;

    PitchParameters& record;
    PitchTracker tracker;
    float tracked = 0.0f; // (tracked note − 69) / 120
    float sampleRate = 1.0f;
    float plotTimer = 0.0f;
    bool routed = false;
};

} // namespace corvid::modular
