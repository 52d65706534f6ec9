// The modular hosts' modulation sources at 48 kHz stereo in 64-frame sub-blocks, each as the
// processor runs it: the value in the control pass, then the look at its input after the
// audio. LFOs and envelopes in ns per sub-block, the pitch tracker in ns per stereo frame,
// tracking a note and resting (unrouted, or a silent input).
#include "bench/PerItemTime.h"
#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/LfoModulationSource.h"
#include "products/modular/PitchModulationSource.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace corvid;
using namespace corvid::modular;

namespace {

// Each benchmark function fills a parameter record, builds one modulation source from it and hands
// a shared timing loop a lambda that runs one sub-block. The lambda steps the source, reads its
// value, then feeds it the next stretch of test signal, so a value can reflect only input from
// earlier sub-blocks. It also empties the source's plot once more than 900 values wait there. The
// registrations at the end choose the modes.
constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;
constexpr float kBlockSeconds = kBlock / kRate;
constexpr int kSignalFrames = 48000;
// Sub-blocks timed together: reading the thread's clock costs about a microsecond here.
constexpr int kBlocksPerTurn = 64;

// One second of a 220 Hz tone with a little noise, and seven input views into it.
struct Inputs
{
    Inputs()
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        for (int i = 0; i < kSignalFrames; ++i) {
            const float tone = 0.5f * std::sin(2.0f * 3.1415927f * 220.0f * static_cast<float>(i) / kRate);
            left[static_cast<size_t>(i)] = tone + noise(random);
            right[static_cast<size_t>(i)] = 0.8f * tone + noise(random);
        }
    }

    // Points all seven views at the same 64 frames, so whichever input index a source is set to,
    // it gets the same signal. The views are rewritten in place, so the returned array shows only
    // the latest call's block.
    const StereoBuffer* next(bool silent = false)
    {
        for (auto& v : views) {
            v = silent ? StereoBuffer(quiet.data(), quiet.data()) : StereoBuffer(left.data() + at, right.data() + at);
            v.silent = silent;
        }
        // Wraps at 47936, which is 749 blocks, so a full block fits at every start: the last is
        // 47872, and 47872 + 64 wraps to 0. The tone has run about 219.7 cycles by then, so its
        // phase jumps there.
        at = (at + kBlock) % (kSignalFrames - kBlock);
        return views;
    }

    std::vector<float> left = std::vector<float>(kSignalFrames), right = std::vector<float>(kSignalFrames);
    std::vector<float> quiet = std::vector<float>(kBlock, 0.0f);
    StereoBuffer views[7];
    int at = 0;
};

// Times turns of 64 calls and reports them as 64 times items: 64 sub-blocks when items is 1, 4096
// stereo frames when it is 64. Fetching the input and draining the plot happen inside the
// callback, so they are timed too.
void timed(benchmark::State& state, const std::function<void()>& subBlock, const char* counter, double items)
{
    bench::PerItemTime time;
    for (auto _ : state) {
        time.start();
        for (int i = 0; i < kBlocksPerTurn; ++i)
            subBlock();
        time.stop();
    }
    time.report(state, counter, kBlocksPerTurn * items);
}

void lfo(benchmark::State& state, int32_t syncMode, int32_t shape, int32_t retrigger)
{
    SourcePlot plot;
    LfoParameters record;
    record.syncMode = syncMode;
    record.shape = shape;
    record.retrigger = retrigger;
    // Index 1 is one of the seven views; -1 lies outside them, for the cases without input
    // retrigger.
    record.source = retrigger != 0 ? 1 : -1;
    record.plot = &plot;
    LfoModulationSource source(record, 1);
    source.setSampleRate(kRate);
    Inputs in;
    double position = 0.0;
    std::vector<float> drain(1000);
    timed(
        state,
        [&] {
            source.update(true, kBlockSeconds, 120.0f, position);
            benchmark::DoNotOptimize(source.getOutput());
            source.detectRetrigger(in.next(), 7, kBlock, true);
            // 120 beats a minute is 2 a second, so a block advances the position by 64 / 48000 *
            // 2, about 0.00267 beats, in step with the tempo given to update.
            position += kBlockSeconds * 2.0;
            if (plot.available() > 900)
                plot.read(drain.data(), 1000);
        },
        "ns_per_sub_block", 1.0);
}

void envelope(benchmark::State& state, int32_t mode, int32_t source)
{
    SourcePlot plot;
    EnvelopeParameters record;
    record.mode = mode;
    record.source = source;
    record.plot = &plot;
    EnvelopeModulationSource env(record);
    env.setSampleRate(kRate);
    // No note-off follows, so the note stays held for the whole run.
    env.noteOn();
    Inputs in;
    std::vector<float> drain(1000);
    timed(
        state,
        [&] {
            env.update(true, kBlockSeconds);
            benchmark::DoNotOptimize(env.getOutput());
            env.detect(in.next(), 7, kBlock, true);
            if (plot.available() > 900)
                plot.read(drain.data(), 1000);
        },
        "ns_per_sub_block", 1.0);
}

void pitch(benchmark::State& state, bool routed, bool silent)
{
    SourcePlot plot;
    PitchParameters record;
    record.source = 1;
    record.plot = &plot;
    PitchModulationSource source(record);
    source.setSampleRate(kRate);
    source.setRouted(routed);
    Inputs in;
    std::vector<float> drain(1000);
    timed(
        state,
        [&] {
            source.plot(true, kBlockSeconds);
            benchmark::DoNotOptimize(source.getValue());
            source.process(in.next(silent), 7, kBlock, true);
            if (plot.available() > 900)
                plot.read(drain.data(), 1000);
        },
        "ns_per_stereo_frame", kBlock);
}

} // namespace

BENCHMARK_CAPTURE(lfo, free_sine, 0, 0, 0)->MinTime(0.2);
BENCHMARK_CAPTURE(lfo, free_smooth_noise, 0, 4, 0)->MinTime(0.2);
BENCHMARK_CAPTURE(lfo, sync_triangle, 1, 1, 0)->MinTime(0.2);
BENCHMARK_CAPTURE(lfo, free_sine_input_retrigger, 0, 0, 1)->MinTime(0.2);
BENCHMARK_CAPTURE(envelope, peak, 0, 1)->MinTime(0.2);
BENCHMARK_CAPTURE(envelope, rms, 1, 1)->MinTime(0.2);
BENCHMARK_CAPTURE(envelope, adsr_note, 2, -1)->MinTime(0.2);
BENCHMARK_CAPTURE(envelope, adsr_input, 2, 1)->MinTime(0.2);
BENCHMARK_CAPTURE(pitch, tracking, true, false)->MinTime(0.5);
// Still receives the tone, unlike the next case, which is routed but gets zeros flagged as silent.
BENCHMARK_CAPTURE(pitch, idle_unrouted, false, false)->MinTime(0.2);
BENCHMARK_CAPTURE(pitch, idle_silent, true, true)->MinTime(0.2);
