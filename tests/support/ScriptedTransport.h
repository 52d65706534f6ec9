#pragma once

// A host's transport as a script: the tempo and the quarter-note position it reports with each
// block, as a DAW does while playing, stopped, looping or counting in. The format harnesses
// hand one step per block to the plug-in (VST3 process context, VST2 time info).

#include <cstdint>
#include <vector>

namespace corvid::test {

struct TransportStep
{
    double beatsPerMinute = 120.0;
    double quarterNotes = 0.0;
};

// Steps of `frames` samples at `sampleRate` from `start` quarter notes, advancing at the tempo.
inline std::vector<TransportStep> steadyTransport(double beatsPerMinute, double start, int blocks, int frames,
                                                  double sampleRate)
{
    std::vector<TransportStep> steps;
    for (int b = 0; b < blocks; ++b)
        steps.push_back({beatsPerMinute, start + b * (beatsPerMinute / 60.0) * frames / sampleRate});
    return steps;
}

// The sample position a host reports with a step: its quarter notes at its tempo.
inline int64_t samplePositionOf(const TransportStep& step, double sampleRate)
{
    return static_cast<int64_t>(step.quarterNotes * 60.0 / step.beatsPerMinute * sampleRate);
}

} // namespace corvid::test
