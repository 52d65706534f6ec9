/*
 * Runs the modulation sources block by block and checks that odd input does not leave them at
 * non-finite values, that running and resetting them takes no heap memory, and that their chunked
 * detectors agree with per-sample versions. The first two checks go through Sources, which owns
 * the records, buffers and sources and calls the updates before the detectors. The others feed
 * shared test signals to a detector and to a reference written out here, in blocks of 1, 64 and
 * 4096 samples.
 */
#include "engine/core/dsp/Followers.h"
#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/LfoModulationSource.h"
#include "products/modular/MidiSources.h"
#include "products/modular/PitchModulationSource.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace corvid::modular {
namespace {

constexpr float kSourcesRate = 48000.0f;
// Also the length of the channel buffers in Sources, so no block may be longer; sine fills the
// whole length even when fewer frames are run.
constexpr int kSourcesBlock = 64;
constexpr float kSourcesNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kSourcesInf = std::numeric_limits<float>::infinity();

// Every source of one processor, each listening to "Main" (source 1), driven block by block
// the way the processor drives them: values in the control pass, measurement after the audio.
struct Sources
{
    // The records and input buffers are given addresses of this object's own plot and channel
    // data, so a copy of a Sources would still point into the original.
    Sources()
    {
        for (auto* r : {&lfoRecord, &holdRecord}) {
            r->source = 1;
            r->threshold = 0.1f;
            r->plot = &plot;
        }
        lfoRecord.retrigger = 1;
        holdRecord.retrigger = 2;
        holdRecord.syncMode = 1;
        holdRecord.shape = 4;
        peakRecord.source = rmsRecord.source = adsrRecord.source = 1;
        rmsRecord.mode = 1;
        adsrRecord.mode = 2;
        for (auto* r : {&peakRecord, &rmsRecord, &adsrRecord})
            r->plot = &plot;
        pitchRecord.source = 1;
        pitchRecord.plot = &plot;
        lfo.setSampleRate(kSourcesRate);
        hold.setSampleRate(kSourcesRate);
        peak.setSampleRate(kSourcesRate);
        rms.setSampleRate(kSourcesRate);
        adsr.setSampleRate(kSourcesRate);
        pitch.setSampleRate(kSourcesRate);
        pitch.setRouted(true);
        for (int s = 0; s < 7; ++s) {
            channels[s][0].assign(kSourcesBlock, 0.0f);
            channels[s][1].assign(kSourcesBlock, 0.0f);
            inputs[s] = StereoBuffer(channels[s][0].data(), channels[s][1].data());
        }
    }

    // One block: `fill` writes "Main"; the sources run with the given transport and length.
    void block(const std::function<void(float*, float*)>& fill, int frames = kSourcesBlock, float tempo = 120.0f,
               double position = 0.0)
    {
        fill(channels[1][0].data(), channels[1][1].data());
        inputs[1].silent = false;
        const float seconds = static_cast<float>(frames) / kSourcesRate;
        // All updates come before the detectors, so an update works with what earlier blocks
        // measured, and a threshold crossed in this block can reach an update in the next one at
        // the earliest.
        lfo.update(true, seconds, tempo, position);
        hold.update(true, seconds, tempo, position);
        peak.update(true, seconds);
        rms.update(true, seconds);
        adsr.update(true, seconds);
        pitch.plot(true, seconds);
        lfo.detectRetrigger(inputs, 7, frames, true);
        hold.detectRetrigger(inputs, 7, frames, true);
        peak.detect(inputs, 7, frames, true);
        rms.detect(inputs, 7, frames, true);
        adsr.detect(inputs, 7, frames, true);
        pitch.process(inputs, 7, frames, true);
        midi.noteOn(60, 0.5f);
        midi.noteOff(60);
    }

    // Lists inner state such as phase and levels beside the outputs, so a bad value is found
    // before it surfaces. Building the list takes heap memory, so do not call this while
    // allocations are counted.
    std::vector<std::pair<std::string, float>> outputs() const
    {
        return {{"lfo", lfo.getOutput()},
                {"lfo phase", lfo.phase},
                {"sample and hold", hold.getOutput()},
                {"peak", peak.getOutput()},
                {"rms", rms.getOutput()},
                {"adsr", adsr.getOutput()},
                {"pitch", pitch.getValue()},
                {"note", midi.note(-1.0f)},
                {"lfo level", lfoRecord.inputLevel.value},
                {"peak level", peak.level},
                {"rms level", rms.level},
                {"adsr level", adsrRecord.inputLevel.value},
                {"pitch level", pitchRecord.inputLevel.value}};
    }

    SourcePlot plot;
    // Members are built in the order they are declared, so the records must stay above the sources
    // constructed from them.
    LfoParameters lfoRecord, holdRecord;
    EnvelopeParameters peakRecord, rmsRecord, adsrRecord;
    PitchParameters pitchRecord;
    LfoModulationSource lfo{lfoRecord, 1};
    LfoModulationSource hold{holdRecord, 2};
    EnvelopeModulationSource peak{peakRecord}, rms{rmsRecord}, adsr{adsrRecord};
    PitchModulationSource pitch{pitchRecord};
    MidiSourceValues midi;
    std::vector<float> channels[7][2];
    StereoBuffer inputs[7];
};

// Writes 440 Hz at half scale, one period in 48000 / 440 = 109.1 samples. The caller keeps the
// phase so the tone runs on across blocks; it moves by 64 samples each time, so a shorter block is
// followed by a jump.
void sine(float* left, float* right, double& phase)
{
    for (int i = 0; i < kSourcesBlock; ++i) {
        left[i] = 0.5f * static_cast<float>(std::sin(phase));
        right[i] = left[i];
        phase += 2.0 * M_PI * 440.0 / kSourcesRate;
    }
}

TEST(ModulationSources, FiniteAgainFromTheNextBlockAfterAFault)
{
    struct Fault
    {
        const char* name;
        float sample;   // written over one sample of the faulty block
        int frames;     // the faulty block's length
        float tempo;
        double position;
    };
    const Fault faults[] = {
        {"NaN sample", kSourcesNaN, kSourcesBlock, 120.0f, 0.0},
        {"+Inf sample", kSourcesInf, kSourcesBlock, 120.0f, 0.0},
        {"-Inf sample", -kSourcesInf, kSourcesBlock, 120.0f, 0.0},
        {"zero-frame block", 0.5f, 0, 120.0f, 0.0},
        {"NaN tempo", 0.5f, kSourcesBlock, kSourcesNaN, 0.0},
        {"infinite tempo", 0.5f, kSourcesBlock, kSourcesInf, 0.0},
        {"NaN position", 0.5f, kSourcesBlock, 120.0f, std::numeric_limits<double>::quiet_NaN()},
        {"infinite position", 0.5f, kSourcesBlock, 120.0f, std::numeric_limits<double>::infinity()},
    };
    for (const Fault& f : faults) {
        Sources s;
        double phase = 0.0;
        for (int b = 0; b < 100; ++b)
            s.block([&](float* l, float* r) { sine(l, r, phase); });
        s.adsr.noteOn();
        s.block(
            [&](float* l, float* r) {
                sine(l, r, phase);
                // The channels are hit at different samples, so each bad value meets a good one on
                // the other side. With 0 frames neither lies within the block.
                l[10] = f.sample;
                r[20] = f.sample;
            },
            f.frames, f.tempo, f.position);
        // The faulty block itself is not judged. Checking for 200 blocks, about 267 ms, also
        // catches a bad value that sits in a delay or an average and surfaces later.
        for (int b = 0; b < 200; ++b) {
            s.block([&](float* l, float* r) { sine(l, r, phase); });
            for (const auto& [name, value] : s.outputs())
                ASSERT_TRUE(std::isfinite(value)) << f.name << ": " << name << " after " << b + 1 << " blocks";
        }
        // The tracker still follows the note it heard before.
        EXPECT_NEAR(s.pitch.getValue(), 0.0f, 0.002f) << f.name;
    }
}

TEST(ModulationSources, ResetAndEveryBlockOperationAllocateNothing)
{
    Sources s;
    double phase = 0.0;
    s.block([&](float* l, float* r) { sine(l, r, phase); }); // anything a first call might set up
    test::AllocationCounter counter;
    for (int b = 0; b < 200; ++b) {
        const int frames = b % 3 == 0 ? kSourcesBlock : b % 3 == 1 ? 17 : 0;
        // The lambda captures one reference, which the usual std::function stores inside itself; a
        // larger capture could allocate in the test's own code and be counted.
        s.block([&](float* l, float* r) { sine(l, r, phase); }, frames, 120.0f, 0.01 * b);
        s.lfo.noteOn();
        s.adsr.noteOn();
        s.adsr.noteOff();
        if (b == 100) {
            s.pitch.setRouted(false); // resting
            s.inputs[1].silent = true;
        }
        // Falls on blocks 49, 99, 149 and 199: the first two resets meet a routed pitch source,
        // the last two a resting one.
        if (b % 50 == 49) {
            s.lfo.reset();
            s.hold.reset();
            s.peak.reset();
            s.rms.reset();
            s.adsr.reset();
            s.pitch.reset();
            s.midi.clear();
        }
    }
    s.pitch.setRouted(true);
    s.pitchRecord.lowestNote = 40; // a new range remakes the lags
    s.block([&](float* l, float* r) { sine(l, r, phase); });
    // Asked after the calls, so they run even without counting; the final check is then skipped,
    // because a zero would prove nothing.
    if (!test::AllocationCounter::active())
        GTEST_SKIP() << "allocation counting is not in place in this build";
    EXPECT_EQ(counter.allocations(), 0u);
}

// The per-sample detector the chunked one replaces, kept as the reference.
struct ReferenceGate
{
    // A sample above the threshold opens the gate, and it closes once more than hold samples in a
    // row are not above it: with hold 100, on the 101st. A negative hold never leaves it open, so
    // each sample above the threshold counts as a rise. The result covers the whole block.
    bool process(const float* l, const float* r, int frames, int hold, float threshold)
    {
        bool rose = false;
        for (int i = 0; i < frames; ++i) {
            const float c = std::max(std::fabs(finiteOrZero(l[i])), std::fabs(finiteOrZero(r[i])));
            if (c > threshold) {
                rose = rose || !open;
                open = hold >= 0;
                samplesBelow = 0;
            } else if (++samplesBelow > hold) {
                open = false;
            }
            // The peak falls by 0.1 % per sample: a lone 1.0 needs about 9200 samples to get below
            // 0.0001, where it snaps to 0 and does not trail off into denormals.
            level = std::max(c, level) * 0.999f;
            if (level < 0.0001f)
                level = 0.0f;
        }
        return rose;
    }
    float level = 0.0f;
    int32_t samplesBelow = 0;
    bool open = false;
};

struct Signal
{
    const char* name;
    std::function<float(std::mt19937&, int)> sample;
};

// Against the gate test's threshold of 0.1, spiky has 96 quiet samples between its peaks, so hold
// 0 closes after each peak and hold 100 bridges the gap. Bursts leave 1500 silent samples, longer
// than the longest hold of 1440.
const Signal kSignals[] = {
    {"random", [](std::mt19937& g, int) { return std::uniform_real_distribution<float>(-1.0f, 1.0f)(g); }},
    {"silent", [](std::mt19937&, int) { return 0.0f; }},
    {"spiky", [](std::mt19937&, int n) { return n % 97 == 0 ? 1.0f : n % 1500 < 700 ? 0.05f : 0.001f; }},
    {"bursts", [](std::mt19937& g, int n) {
         return (n / 500) % 4 == 0 ? std::uniform_real_distribution<float>(-0.5f, 0.5f)(g) : 0.0f;
     }},
    {"denormal", [](std::mt19937&, int n) { return n % 2 ? 1e-40f : -1e-39f; }},
    {"non-finite", [](std::mt19937& g, int n) {
         // Where both divide n, as at 0 and 1147, NaN wins. The places depend on n alone, so both
         // channels go bad at the same sample.
         return n % 31 == 0 ? kSourcesNaN : n % 37 == 0 ? kSourcesInf : std::uniform_real_distribution<float>(-1.0f, 1.0f)(g);
     }},
};

std::vector<float> make(const Signal& s, uint32_t seed, int frames)
{
    std::mt19937 g(seed);
    std::vector<float> x(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
        x[static_cast<size_t>(n)] = s.sample(g, n);
    return x;
}

TEST(ModulationSources, GateDetectorChunksMatchThePerSampleForm)
{
    // A multiple of 1, 64 and 4096, so the last block ends exactly at the end of the signal.
    const int total = 8192;
    for (const Signal& s : kSignals)
        for (int blockSize : {1, 64, 4096})
            for (int hold : {-1, 0, 100, 1440}) {
                const std::vector<float> left = make(s, 1, total), right = make(s, 2, total);
                GateDetector gate;
                ReferenceGate reference;
                for (int n = 0; n < total; n += blockSize) {
                    const bool rose = gate.process(left.data() + n, right.data() + n, blockSize, hold, 0.1f);
                    // The reference advances inside the assertion, whose arguments are evaluated
                    // once, so it takes each block exactly once.
                    ASSERT_EQ(rose, reference.process(left.data() + n, right.data() + n, blockSize, hold, 0.1f))
                        << s.name << " " << blockSize << " " << hold << " at " << n;
                    ASSERT_EQ(gate.open, reference.open) << s.name << " " << blockSize << " " << hold << " at " << n;
                    ASSERT_EQ(gate.samplesBelow, reference.samplesBelow) << s.name << " " << blockSize << " " << hold;
                    // The per-sample form rounds at every step (1e-5 apart measured); the snap to 0 may come a sample apart.
                    if (reference.level > 0.00011f)
                        ASSERT_NEAR(gate.level, reference.level, 1e-4f * reference.level) << s.name << " " << blockSize;
                    else
                        ASSERT_LE(gate.level, 0.00011f) << s.name << " " << blockSize;
                }
            }
}

TEST(ModulationSources, RmsChunksMatchThePerSampleForm)
{
    const int total = 8192;
    for (const Signal& s : kSignals)
        for (int blockSize : {1, 64, 4096}) {
            const std::vector<float> left = make(s, 3, total), right = make(s, 4, total);
            EnvelopeParameters record;
            record.mode = 1;
            record.source = 0;
            EnvelopeModulationSource env(record);
            env.setSampleRate(kSourcesRate);
            double meanSquare = 0.0;
            for (int n = 0; n < total; n += blockSize) {
                // detect must leave the samples as they are despite the casts, since the loop
                // below reads them again for the reference.
                StereoBuffer in(const_cast<float*>(left.data()) + n, const_cast<float*>(right.data()) + n);
                env.detect(&in, 1, blockSize, false);
                for (int i = n; i < n + blockSize; ++i) {
                    const double x = std::max(std::fabs(finiteOrZero(left[static_cast<size_t>(i)])),
                                              std::fabs(finiteOrZero(right[static_cast<size_t>(i)])));
                    // The coefficient comes from the source under test, so this checks the
                    // recurrence and not how the coefficient is chosen.
                    meanSquare += (x * x - meanSquare) * env.rmsCoefficient;
                }
                ASSERT_NEAR(env.meanSquare, meanSquare, 1e-4 * std::max(meanSquare, 1e-30)) << s.name << " " << blockSize;
            }
        }
}

// The tracker's chunked sums against the per-sample recurrence they replace, kept here as the
// reference: s += (x − 2 s) h for every sample and lag, in double, on the same signals.
TEST(ModulationSources, TrackerSumsFollowThePerSampleRecurrence)
{
    for (const Signal& in : kSignals)
        for (int blockSize : {1, 64, 4096}) {
            const int total = 8192;
            const std::vector<float> left = make(in, 7, total), right = make(in, 8, total);
            PitchTracker t;
            t.setSampleRate(kSourcesRate);
            const float h = 0.001f;
            t.setSmoothing(h);
            std::vector<double> e(PitchTracker::lagCount, 0.0), c(PitchTracker::lagCount, 0.0);
            double p = 0.0;
            const auto clean = [](float x) { return std::isfinite(x) ? static_cast<double>(x) : 0.0; };
            for (int n = 0; n < total; ++n) {
                const double a = clean(left[static_cast<size_t>(n)]), b = clean(right[static_cast<size_t>(n)]);
                // Settles at half its input: with both channels at 0.5 the input is 0.5 and p
                // tends to 0.25. With h at 0.001 the time constant is about 500 samples.
                p += ((a * a + b * b) - 2.0 * p) * h;
                for (int i = 0; i < PitchTracker::lagCount; ++i) {
                    // Before the first sample the past counts as zero: with a lag of 100, samples
                    // 0 to 99 would see 0 for the delayed pair.
                    const int at = n - t.lags[i];
                    const double u = at >= 0 ? clean(left[static_cast<size_t>(at)]) : 0.0;
                    const double o = at >= 0 ? clean(right[static_cast<size_t>(at)]) : 0.0;
                    e[static_cast<size_t>(i)] += ((u * u + o * o) - 2.0 * e[static_cast<size_t>(i)]) * h;
                    c[static_cast<size_t>(i)] += ((a * u + b * o) - 2.0 * c[static_cast<size_t>(i)]) * h;
                }
            }
            // The tracker is compared once, after the last block, so its sums must be up to date
            // when addSamples returns.
            for (int n = 0; n < total; n += blockSize)
                t.addSamples(left.data() + n, right.data() + n, blockSize);
            // Relative to the signal's power: a float sum of a few thousand terms.
            const double scale = std::max(p, 1e-30);
            EXPECT_NEAR(t.power, p, 1e-4 * scale) << in.name << " " << blockSize;
            // Correlations can be near 0 or negative, so the error is measured against the power
            // and not against each value itself.
            for (int i = 0; i < PitchTracker::lagCount; ++i) {
                ASSERT_NEAR(t.delayedPowers[i], e[static_cast<size_t>(i)], 1e-4 * scale) << in.name << " " << blockSize << " " << i;
                ASSERT_NEAR(t.correlations[i], c[static_cast<size_t>(i)], 1e-4 * scale) << in.name << " " << blockSize << " " << i;
            }
        }
}

} // namespace
} // namespace corvid::modular
