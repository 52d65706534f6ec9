#pragma once

// A hosted module for lane tests: a plain delay with a settable latency and a gain, which
// counts its resets and remembers how the last block reached it.

#include "engine/core/dsp/LatencyDelay.h"
#include "tests/core/FakeTiplet.h"

#include <algorithm>
#include <cstdint>

namespace corvid::test {

class LatencyModule : public FakeTiplet
{
public:
    explicit LatencyModule(int32_t samples = 0, float gain = 1.0f, uint16_t instanceId = 1)
        : FakeTiplet(instanceId), gain(gain)
    {
        setLatency(samples);
    }

    // Also what latency() reports from now on; a negative latency delays nothing.
    void setLatency(int32_t samples)
    {
        setCachedLatency(samples);
        for (LatencyDelay& line : lines)
            line.setDelay(std::max(0, samples));
    }

    int process(ProcessContext& context, int, bool) override
    {
        const int n = context.frames;
        lastSilentFlag = context.main.silent;
        lastNonFiniteFlag = context.main.nonFinite;
        lastBlockZero = std::all_of(context.main.left, context.main.left + n, [](float x) { return x == 0.0f; }) &&
                        std::all_of(context.main.right, context.main.right + n, [](float x) { return x == 0.0f; });
        ++blocks;
        lines[0].process(context.main.left, context.main.left, n);
        lines[1].process(context.main.right, context.main.right, n);
        for (int i = 0; i < n; ++i) {
            context.main.left[i] *= gain;
            context.main.right[i] *= gain;
        }
        return 1;
    }
    void reset(int) override { ++resets; }

    float gain;
    LatencyDelay lines[2];
    int blocks = 0;
    int resets = 0;
    bool lastSilentFlag = false;
    bool lastNonFiniteFlag = false;
    bool lastBlockZero = false;
};

} // namespace corvid::test
