#pragma once

#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/core/process/Dsp.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// One product instance behind the front end, fed the same host block on every call, with
// separate outputs so the input never decays; prepared and run at `sampleRate` (48 kHz unless given).
class HostedInstance
{
public:
    HostedInstance(corvid::PluginInstance created, corvid::PluginDescriptor descriptor, std::vector<float> left,
                   std::vector<float> right, bool hostBypass = false, float rate = 48000.0f)
        : instance(std::move(created)), descriptor(std::move(descriptor)), left(std::move(left)),
          right(std::move(right)), outLeft(this->left.size()), outRight(this->left.size()), hostBypass(hostBypass),
          rate(rate)
    {
        sync.init(instance.editorModel, instance.dspModel);
        handler = std::make_unique<corvid::DspProcessHandler>();
        handler->reset();
        instance.dsps[0]->prepare(rate);
    }

    void run()
    {
        // Only the main pair is fed: the channels a product declares beyond it (a key input,
        // auxiliary outputs) are absent, as a host that connects none passes them.
        constexpr int channels = 2 + corvid::DspProcessHandler::maxExtraChannels;
        float* inputs[channels] = {left.data(), right.data()};
        float* outputs[channels] = {outLeft.data(), outRight.data()};
        handler->process(descriptor, instance, sync, corvid::Transport{0.0, 0.0, 2.0}, inputs, outputs,
                         static_cast<int32_t>(left.size()), rate, hostBypass, nullptr);
        benchmark::DoNotOptimize(outLeft.data());
    }

    int frames() const { return static_cast<int>(left.size()); }

    corvid::PluginInstance instance;
    corvid::PluginDescriptor descriptor;
    corvid::ModelSynchronizer sync;
    std::unique_ptr<corvid::DspProcessHandler> handler;
    std::vector<float> left, right, outLeft, outRight;
    bool hostBypass;
    float rate;
};

// Times a reference instance and others in alternating rounds on this thread (the order
// turns every round, so drift of the machine falls on both) and reports each other's time
// over the reference's: the median as <name>_ratio, the 10th and 90th percentiles as
// <name>_p10 and <name>_p90; and the reference's median ns per stereo frame.
class InterleavedRatio
{
public:
    static constexpr int callsPerRound = 256; // long enough that reading the clock does not count

    InterleavedRatio(HostedInstance& reference, std::vector<std::pair<std::string, HostedInstance*>> others)
        : reference(reference), others(std::move(others)), ratios(this->others.size())
    {
    }

    void run(benchmark::State& state)
    {
        // Warm-up: lets silent instances fall asleep (past their tail) before anything is timed.
        for (int i = 0; i < 200; ++i) {
            reference.run();
            for (auto& other : others)
                other.second->run();
        }
        bool turn = false;
        for (auto _ : state) {
            turn = !turn;
            const double base = turn ? timed(reference) : 0.0;
            std::vector<double> times(others.size());
            for (size_t k = 0; k < others.size(); ++k)
                times[k] = timed(*others[k].second);
            const double referenceTime = turn ? base : timed(reference);
            referencePerFrame.push_back(referenceTime / (callsPerRound * reference.frames()));
            for (size_t k = 0; k < others.size(); ++k)
                ratios[k].push_back(times[k] / referenceTime);
        }
        state.counters["active_ns_per_stereo_frame"] = median(referencePerFrame);
        for (size_t k = 0; k < others.size(); ++k) {
            std::vector<double>& r = ratios[k];
            std::sort(r.begin(), r.end());
            state.counters[others[k].first + "_ratio"] = median(r);
            state.counters[others[k].first + "_p10"] = r[r.size() / 10];
            state.counters[others[k].first + "_p90"] = r[r.size() - 1 - r.size() / 10];
        }
    }

private:
    static double now()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
    }

    static double timed(HostedInstance& instance)
    {
        const double begin = now();
        for (int i = 0; i < callsPerRound; ++i)
            instance.run();
        return now() - begin;
    }

    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    HostedInstance& reference;
    std::vector<std::pair<std::string, HostedInstance*>> others;
    std::vector<std::vector<double>> ratios;
    std::vector<double> referencePerFrame;
};

} // namespace bench
