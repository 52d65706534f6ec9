// The modulation products' DSP blocks at 48 kHz, in ns per stereo frame (the conversion per
// call), and two of them beside the open-source peer that does the same job, in the same run
// (swh-plugins through LADSPA, one instance per channel): the Hilbert pair against
// `hilbert` and the Catmull-Rom ring against `delay_c`, cases in random order in every
// repetition, the time ratio taken per repetition.
#include "bench/BenchStats.h"
#include "bench/LadspaPeer.h"
#include "bench/LoudSignal.h"
#include "bench/PerItemTime.h"
#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/CatmullRomRing.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/HalfBandResampler.h"
#include "engine/core/dsp/HalfSampleInterpolator.h"
#include "engine/core/dsp/HilbertPair.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace corvid;

namespace {

constexpr int kBlock = 256;
constexpr int kSignalFrames = 48000;

// A stereo signal and the block of it that the next call processes.
struct Stereo
{
    std::vector<float> left = bench::loudSignal(1, kSignalFrames), right = bench::loudSignal(2, kSignalFrames);
    std::vector<float> outLeft = std::vector<float>(kBlock), outRight = std::vector<float>(kBlock);
    std::vector<float> out2Left = std::vector<float>(kBlock), out2Right = std::vector<float>(kBlock);
    int at = 0;

    const float* inLeft() const { return left.data() + at; }
    const float* inRight() const { return right.data() + at; }
    void next() { at = (at + kBlock) % (kSignalFrames - kBlock); }
};

// Blocks timed together: reading the thread's clock costs about a microsecond here.
constexpr int kBlocksPerTurn = 32;

// ns per stereo frame of `block`, which processes kBlock frames per call.
void perFrame(benchmark::State& state, const std::function<void()>& block)
{
    bench::PerItemTime time;
    for (auto _ : state) {
        time.start();
        for (int i = 0; i < kBlocksPerTurn; ++i)
            block();
        time.stop();
    }
    time.report(state, "ns_per_stereo_frame", kBlocksPerTurn * kBlock);
}

// The delay of the ring comparison: 5 ms ± 1 ms over a few seconds, moved per block.
struct SlowDelay
{
    double phase = 0.0;
    float next()
    {
        phase += 2.0 * 3.141592653589793 * 0.3 * kBlock / 48000.0;
        return float(0.005 + 0.001 * std::sin(phase));
    }
};

struct Ring
{
    CatmullRomRing left{0.2f}, right{0.2f};
    SlowDelay delay;
    float current = 240.f;
    std::vector<float> delays = std::vector<float>(kBlock);
    Ring()
    {
        left.prepare(48000.f);
        right.prepare(48000.f);
    }
    void run(Stereo& s)
    {
        // Linear within the block, as a product ramps its delay; written before it is read.
        const float target = delay.next() * 48000.f;
        const float step = (target - current) / kBlock;
        for (int i = 0; i < kBlock; ++i) {
            current += step;
            delays[size_t(i)] = current;
        }
        left.writeAndRead(s.inLeft(), delays.data(), s.outLeft.data(), kBlock);
        right.writeAndRead(s.inRight(), delays.data(), s.outRight.data(), kBlock);
        s.next();
        benchmark::DoNotOptimize(s.outLeft.data());
    }
};

struct Hilbert
{
    HilbertPair pair;
    void run(Stereo& s)
    {
        pair.processBlock(s.inLeft(), s.inRight(), s.outLeft.data(), s.outRight.data(), s.out2Left.data(),
                          s.out2Right.data(), kBlock);
        s.next();
        benchmark::DoNotOptimize(s.outLeft.data());
        benchmark::DoNotOptimize(s.out2Left.data());
    }
};

void BM_CatmullRomRingWriteRead(benchmark::State& state)
{
    Stereo s;
    Ring ring;
    perFrame(state, [&] { ring.run(s); });
}
BENCHMARK(BM_CatmullRomRingWriteRead);

void BM_HalfSampleInterpolator(benchmark::State& state)
{
    Stereo s;
    HalfSampleInterpolator interpolator;
    perFrame(state, [&] {
        const float* inL = s.inLeft();
        const float* inR = s.inRight();
        for (int i = 0; i < kBlock; ++i) {
            interpolator.push(inL[i], inR[i]);
            s.outLeft[size_t(i)] = interpolator.interpolated().left;
            s.outRight[size_t(i)] = interpolator.interpolated().right;
        }
        s.next();
        benchmark::DoNotOptimize(s.outLeft.data());
    });
}
BENCHMARK(BM_HalfSampleInterpolator);

void BM_HilbertPair(benchmark::State& state)
{
    Stereo s;
    Hilbert hilbert;
    perFrame(state, [&] { hilbert.run(s); });
}
BENCHMARK(BM_HilbertPair);

void BM_HalfBandUpDown(benchmark::State& state)
{
    Stereo s;
    HalfBandResampler resampler;
    perFrame(state, [&] {
        const float* inL = s.inLeft();
        const float* inR = s.inRight();
        for (int i = 0; i < kBlock; ++i) {
            StereoFrame even, odd;
            resampler.up({inL[i], inR[i]}, even, odd);
            const StereoFrame y = resampler.down(even, odd);
            s.outLeft[size_t(i)] = y.left;
            s.outRight[size_t(i)] = y.right;
        }
        s.next();
        benchmark::DoNotOptimize(s.outLeft.data());
    });
}
BENCHMARK(BM_HalfBandUpDown);

// One state-variable section on both channels, its coefficients gliding to a new design
// every 64-frame sub-block.
void BM_SvfSectionWithRamp(benchmark::State& state)
{
    Stereo s;
    CoefficientRamp ramp;
    SvfState left, right;
    SvfCoefficients designs[8];
    for (int k = 0; k < 8; ++k)
        designs[k] = svfFromBiquad(designBiquad(kAllPass, 48000.0, 200.0 * (k + 1), 0.7071067690849304, 0.0));
    int design = 0;
    perFrame(state, [&] {
        const float* inL = s.inLeft();
        const float* inR = s.inRight();
        for (int offset = 0; offset < kBlock; offset += 64) {
            ramp.begin(designs[design++ & 7], 64);
            for (int i = offset; i < offset + 64; ++i) {
                s.outLeft[size_t(i)] = float(svfStep(ramp.current, left, inL[i]));
                s.outRight[size_t(i)] = float(svfStep(ramp.current, right, inR[i]));
                ramp.advance();
            }
            ramp.end();
        }
        s.next();
        benchmark::DoNotOptimize(s.outLeft.data());
    });
}
BENCHMARK(BM_SvfSectionWithRamp);

void BM_SvfConversion(benchmark::State& state)
{
    BiquadCoefficients designs[8];
    for (int k = 0; k < 8; ++k)
        designs[k] = designBiquad(k, 48000.0, 300.0 * (k + 1), 0.9, -6.0);
    int k = 0;
    bench::PerItemTime time;
    for (auto _ : state) {
        time.start();
        for (int i = 0; i < 8192; ++i) {
            SvfCoefficients c = svfFromBiquad(designs[k++ & 7]);
            benchmark::DoNotOptimize(c);
        }
        time.stop();
    }
    time.report(state, "ns_per_call", 8192);
}
BENCHMARK(BM_SvfConversion);

#ifdef CORVID_BENCH_HAS_LADSPA
// Each iteration is one repetition: ours and the peer, in random order, each over
// kBlocksPerTurn blocks. Reports both ns per stereo frame (medians) and the peer's time
// over ours per repetition (median, 10th and 90th percentiles): how many times the peer's
// throughput ours has.
void compareWithPeer(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& peer)
{
    bench::runPeerRounds(state, ours, peer, kBlocksPerTurn, kBlock);
}

void BM_HilbertPairVsSwhHilbert(benchmark::State& state)
{
    enum { input, zeroOut, ninetyOut, latency, portCount };
    bench::LadspaPeer peer("hilbert_1440.so", "hilbert", portCount, 2, 48000);
    if (!peer.ready()) {
        state.SkipWithError(("swh hilbert: " + peer.error).c_str());
        return;
    }
    Stereo ourSignal, peerSignal;
    float latencyOut[2] = {};
    for (int c = 0; c < 2; ++c)
        peer.connect(c, latency, &latencyOut[c]);
    peer.activate();
    Hilbert hilbert;
    compareWithPeer(
        state, [&] { hilbert.run(ourSignal); },
        [&] {
            Stereo& s = peerSignal;
            peer.connect(0, input, const_cast<float*>(s.inLeft()));
            peer.connect(0, zeroOut, s.outLeft.data());
            peer.connect(0, ninetyOut, s.out2Left.data());
            peer.connect(1, input, const_cast<float*>(s.inRight()));
            peer.connect(1, zeroOut, s.outRight.data());
            peer.connect(1, ninetyOut, s.out2Right.data());
            peer.run(0, kBlock);
            peer.run(1, kBlock);
            s.next();
            benchmark::DoNotOptimize(s.outLeft.data());
        });
}
BENCHMARK(BM_HilbertPairVsSwhHilbert)->Iterations(200);

void BM_CatmullRomRingVsSwhDelayC(benchmark::State& state)
{
    enum { input, output, maxDelay, delayTime, portCount };
    bench::LadspaPeer peer("delay_1898.so", "delay_c", portCount, 2, 48000);
    if (!peer.ready()) {
        state.SkipWithError(("swh delay_c: " + peer.error).c_str());
        return;
    }
    Stereo ourSignal, peerSignal;
    float controls[2] = {0.2f, 0.005f};
    for (int c = 0; c < 2; ++c) {
        peer.connect(c, maxDelay, &controls[0]);
        peer.connect(c, delayTime, &controls[1]);
    }
    peer.activate();
    Ring ring;
    SlowDelay peerDelay;
    compareWithPeer(
        state, [&] { ring.run(ourSignal); },
        [&] {
            Stereo& s = peerSignal;
            controls[1] = peerDelay.next();
            peer.connect(0, input, const_cast<float*>(s.inLeft()));
            peer.connect(0, output, s.outLeft.data());
            peer.connect(1, input, const_cast<float*>(s.inRight()));
            peer.connect(1, output, s.outRight.data());
            peer.run(0, kBlock);
            peer.run(1, kBlock);
            s.next();
            benchmark::DoNotOptimize(s.outLeft.data());
        });
}
BENCHMARK(BM_CatmullRomRingVsSwhDelayC)->Iterations(200);
#endif

} // namespace
