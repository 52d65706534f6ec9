#pragma once

// Debian's open-source LSP Crossover Stereo (VST2, lsp-plugins-vst) set up as the modular
// hosts' band split: the peer of the multiband benchmarks.
#include "bench/Vst2Peer.h"

#include "bench/BenchStats.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline constexpr float kCrossoverRate = 48000.0f;
inline constexpr float kCrossoverSplits[] = {169.0f, 488.0f, 1400.0f, 4040.0f};

// LSP Crossover Stereo from the VST folders at 48 kHz: splits 1 to 4 on with LR4 slopes at our
// frequencies, 5 to 7 off, its spectrum analysers off.
class PeerCrossover
{
public:
    explicit PeerCrossover(int maxFrames)
    {
        const std::string path = findVst2File("lsp-plugins/crossover-stereo.so");
        if (path.empty() || !peer.load(path))
            return;
        const corvid::vst2::AEffect* effect = peer.effect;
        if (effect->numInputs != 2 || effect->numOutputs != 18 || !(effect->flags & corvid::vst2::effFlagsCanReplacing))
            return;
        peer.open(kCrossoverRate, maxFrames);
        bool ok = true;
        for (const char* analyser : {"ife_l", "ofe_l", "ife_r", "ofe_r"})
            ok = ok && setNormalised(analyser, 0.0f);
        for (int k = 1; k <= 7; ++k) {
            const std::string slope = "frs_" + std::to_string(k);
            // 0.3 shows "LR4", 0 "Off".
            ok = ok && setNormalised(slope.c_str(), k <= 4 ? 0.3f : 0.0f);
            if (k <= 4)
                ok = ok && setPlain(("sf_" + std::to_string(k)).c_str(), kCrossoverSplits[k - 1]);
        }
        ok = ok && shownText("frs_1").rfind("LR4", 0) == 0;
        settable = ok;
        peer.resume();
    }

    bool ready() const { return settable; }

    void process(float** inputs, float** outputs, int frames)
    {
        peer.effect->processReplacing(peer.effect, inputs, outputs, frames);
    }

private:
    bool setNormalised(const char* name, float value) { return peer.setNormalised(name, value); }

    bool setPlain(const char* name, float plain)
    {
        return std::fabs(peer.setPlain(name, plain) - plain) <= 0.01f * plain;
    }

    std::string shownText(const char* name) { return peer.shownText(peer.parameterIndex(name)); }

    Vst2Peer peer;
    bool settable = false;
};


// The multiband benchmarks' signal: a second of noise, fed in rounds of kCrossoverRoundFrames.
inline constexpr int kCrossoverSignalFrames = 48000;
inline constexpr int kCrossoverRoundFrames = 8192;

inline std::vector<float> crossoverNoise(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    std::vector<float> x(kCrossoverSignalFrames);
    for (float& v : x)
        v = value(random);
    return x;
}

// Feeds an effect (ours or the peer, anything with process(in, out, frames) and up to 18
// outputs) the signal in host blocks; each round is kCrossoverRoundFrames frames.
template <typename Effect>
struct CrossoverFeed
{
    CrossoverFeed(Effect& effect, int block)
        : effect(effect), block(block), outputs(18, std::vector<float>(static_cast<size_t>(block)))
    {
    }

    // The thread's CPU time of one round, in ns.
    double round()
    {
        const double start = threadNanoseconds();
        for (int done = 0; done < kCrossoverRoundFrames; done += block) {
            if (at + block > kCrossoverSignalFrames)
                at = 0;
            float* in[] = {left.data() + at, right.data() + at};
            float* out[18];
            for (size_t i = 0; i < outputs.size(); ++i)
                out[i] = outputs[i].data();
            effect.process(in, out, block);
            at += block;
        }
        const double spent = threadNanoseconds() - start;
        benchmark::DoNotOptimize(outputs[0].data());
        return spent;
    }

    Effect& effect;
    int block;
    std::vector<float> left = crossoverNoise(21), right = crossoverNoise(22);
    std::vector<std::vector<float>> outputs;
    int at = 0;
};

} // namespace bench
