// The graphic equaliser's processor on its own model: the cascades, the mid/side crossfade,
// Mix and Gain, the meters and what the views' streams receive.
#include "products/graphiceq/GraphicEqDsp.h"
#include "products/graphiceq/GraphicEqModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace corvid::graphiceq {
namespace {

namespace I = GraphicEqIndex;
using C = GraphicEqConstants;

// One signal held as two separate channels. Both vectors must have the same length: the run loop
// takes its frame count from the left one and indexes the right one by it.
struct Stereo
{
    std::vector<float> left, right;
};

// A processor on its own model with the views' analysis objects attached.
struct Rig
{
    explicit Rig(float rate, int32_t eqMode = C::leftRight) : dsp(&model, HostContext{1, 1, 0}, 0), rate(rate)
    {
        model.outputStream = std::make_shared<MonoStream>();
        model.spectrumStream = std::make_shared<PairStream>();
        model.sidechainStream = std::make_shared<PairStream>();
        // The mode is in the model before prepare, so the rig starts in it. Setting it on a
        // prepared rig starts a crossfade instead, which the test of equal sets relies on.
        setInt(I::eqMode, eqMode);
        dsp.prepare(rate);
    }

    void set(int32_t index, float value) { model.setParameterValue(index, toRawData(value)); }
    void setInt(int32_t index, int32_t value) { model.setParameterValue(index, toRawData(value)); }
    void bands(float a, float b, int band)
    {
        set(I::bandA(band), a);
        set(I::bandB(band), b);
    }

    // In sub-blocks of 64 (or `block`); the key pair, when given, goes to side-chain bus 0.
    Stereo run(Stereo in, const Stereo* key = nullptr, int block = 64)
    {
        const size_t frames = in.left.size();
        for (size_t done = 0; done < frames; done += static_cast<size_t>(block)) {
            // The last block takes what is left: 1000 frames in blocks of 64 are 15 full ones and
            // one of 40.
            const int n = static_cast<int>(std::min(frames - done, static_cast<size_t>(block)));
            ProcessContext ctx;
            // The processor works in place on `in`, which was passed by value, so the caller's
            // signal stays as it was and can be compared with the result.
            ctx.main = StereoBuffer(in.left.data() + done, in.right.data() + done);
            ctx.frames = n;
            ctx.publishOutputs = true;
            Stereo keyCopy;
            StereoBuffer keyBuffer;
            if (key) {
                // Each block gets its own copy of the key, so processing cannot change the
                // caller's signal. The copy and its buffer live until the end of the loop body,
                // past the call that uses them. The key must be at least as long as the input, or
                // the pointers run past its end.
                keyCopy = *key;
                keyBuffer = StereoBuffer(keyCopy.left.data() + done, keyCopy.right.data() + done);
                ctx.sidechain = &keyBuffer;
                ctx.sidechainCount = 1;
            }
            dsp.process(ctx);
        }
        return in;
    }
    void silence(int frames)
    {
        // No buffers are attached: the processor gets a frame count alone and has to feed the
        // streams from that.
        ProcessContext ctx;
        ctx.frames = frames;
        ctx.publishOutputs = true;
        dsp.processSilence(ctx);
    }
    // Takes everything the stream holds, so the next drain returns just what later runs wrote. T
    // has to be the stream's element type: StereoFrame for a PairStream, float for a MonoStream.
    // An empty stream gives an empty vector.
    template <typename Stream, typename T>
    std::vector<T> drain(Stream& stream)
    {
        std::vector<T> out(static_cast<size_t>(stream.available()));
        stream.read(out.data(), static_cast<int>(out.size()));
        return out;
    }

    // The model stands before the processor because the processor is built with its address:
    // members are constructed in this order and destroyed in reverse, so the model is there for
    // the processor's whole life.
    GraphicEqDspModel model;
    GraphicEqDsp dsp;
    float rate;
};

Stereo noise(size_t frames, unsigned seed)
{
    // A fixed seed gives the same samples on each call, so two rigs can be fed one signal. Left
    // and right are drawn in turn and differ, which puts signal into both lanes in mid/side too.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t i = 0; i < frames; ++i) {
        s.left[i] = d(random);
        s.right[i] = d(random);
    }
    return s;
}

Stereo sine(size_t frames, double hz, double rate)
{
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    // Both channels are equal, so in mid/side the difference lane carries zeros and the mid lane
    // the whole sine. The amplitude 0.25 is the reference levelDb divides by; the two have to
    // change together.
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return s;
}

// The level of the sine at `hz` in x from `from` on, in dB against the input's 0.25, by its
// correlation with a sine and a cosine of that frequency.
double levelDb(const std::vector<float>& x, size_t from, double hz, double rate)
{
    double s = 0.0, c = 0.0, ss = 0.0, cc = 0.0, sc = 0.0;
    for (size_t i = from; i < x.size(); ++i) {
        // The phase counts from the start of x, not from `from`. Either would do, as fitting a
        // sine and a cosine together absorbs whatever phase shift the filters add.
        const double w = 2.0 * std::numbers::pi * hz * double(i) / rate;
        const double si = std::sin(w), ci = std::cos(w);
        s += x[i] * si;
        c += x[i] * ci;
        ss += si * si;
        cc += ci * ci;
        sc += si * ci;
    }
    // Least squares over the two: exact for a pure sine of that frequency.
    const double det = ss * cc - sc * sc;
    // Cramer's rule on the two normal equations. The mixed sum sc is needed because the range need
    // not hold whole periods, and then sine and cosine are not orthogonal. An output of 0.5·sin
    // gives a = 0.5, b = 0 and 20·log10(0.5 / 0.25) = 6.02 dB. An empty range makes det zero.
    const double a = (s * cc - c * sc) / det, b = (c * ss - s * sc) / det;
    return 20.0 * std::log10(std::sqrt(a * a + b * b) / 0.25);
}

TEST(GraphicEqDsp, FlatBandsPassTheInput)
{
    struct Case
    {
        int32_t mode;
        float tolerance;
    };
    // Left/right has to return the input bit for bit when the bands are flat. Mid/side goes
    // through a sum and a difference and back, which rounds, hence the small tolerance.
    for (const Case c : {Case{C::leftRight, 0.0f}, Case{C::midSide, 1e-6f}}) {
        SCOPED_TRACE(c.mode);
        Rig rig(48000.0f, c.mode);
        const Stereo in = noise(1000, 1);
        const Stereo out = rig.run(in);
        for (size_t i = 0; i < in.left.size(); ++i) {
            ASSERT_NEAR(out.left[i], in.left[i], c.tolerance) << i;
            ASSERT_NEAR(out.right[i], in.right[i], c.tolerance) << i;
        }
    }
}

TEST(GraphicEqDsp, SineAtABandCentreTakesItsGain)
{
    struct Case
    {
        float rate;
        int band;
        float gain;
        int32_t mode;
    };
    // The gains take the sine from 0.25 to about 0.995 at 12 dB and 1.58 at 16 dB, so the last
    // case also fails if the output is clipped at 1.
    for (const Case c : {Case{48000, 17, 12.0f, C::leftRight}, Case{44100, 5, -9.0f, C::midSide},
                         Case{96000, 28, 16.0f, C::leftRight}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " band " << c.band);
        Rig rig(c.rate, c.mode);
        rig.bands(c.gain, c.gain, c.band);
        const size_t frames = static_cast<size_t>(c.rate); // a second: the band's ring has settled
        const Stereo out = rig.run(sine(frames, graphicEqBandFrequency(c.band), c.rate));
        const double hz = graphicEqBandFrequency(c.band);
        // Measuring starts at the middle of the signal, half a second in, so the onset of the
        // filters does not enter the fit.
        EXPECT_NEAR(levelDb(out.left, frames / 2, hz, c.rate), c.gain, 0.01);
        EXPECT_NEAR(levelDb(out.right, frames / 2, hz, c.rate), c.gain, 0.01);
    }
}

TEST(GraphicEqDsp, MixScalesEveryCorrectedGain)
{
    const float rate = 48000.0f;
    const int band = 20;
    const double hz = graphicEqBandFrequency(band);
    for (float mix : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(mix);
        Rig rig(rate);
        rig.set(I::mix, mix);
        rig.bands(12.0f, 12.0f, band);
        // The neighbour with the opposite sign also acts at `hz`, so the level there is not simply
        // 12 dB times Mix; the expected value has to sum the whole cascade.
        rig.bands(-6.0f, -6.0f, band + 1);
        const Stereo out = rig.run(sine(48000, hz, rate));
        // What the cascade of the corrected gains times Mix gives at that frequency.
        double expected = 0.0;
        for (int k = 0; k < kBands; ++k) {
            // Mix scales the corrected gain in dB before the section is designed, not the
            // section's output. The corrected gains are read after the run, when the processor has
            // taken up the new bands. Responses in series multiply, so their decibels add.
            const BiquadCoefficients s = graphicEqSection(rate, graphicEqBandFrequency(k), rig.dsp.correctedA()[k] * mix);
            expected += 20.0 * std::log10(std::abs(biquadResponse(s, hz, rate)));
        }
        EXPECT_NEAR(levelDb(out.left, 24000, hz, rate), expected, 0.01);
        if (mix == 0.0f) {
            // At Mix 0 each section is designed for 0 dB and must have a response of exactly 1,
            // whose logarithm is 0.
            EXPECT_EQ(expected, 0.0);
        }
    }
}

TEST(GraphicEqDsp, GainStepRampsOverOneBlock)
{
    Rig rig(48000.0f);
    Stereo ones{std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f)};
    // A first block at 0 dB gives the ramp its starting point. With flat bands and an input of
    // ones, each output sample is the gain itself.
    rig.run(ones);
    rig.set(I::gain, -6.0f);
    const Stereo first = rig.run(ones);
    const Stereo second = rig.run(ones);
    // The ramp starts from the old gain at the first sample and is still above the target at the
    // 64th. The next block is constant at 10^(−6/20) = 0.501187.
    EXPECT_FLOAT_EQ(first.left[0], 1.0f);
    EXPECT_LT(first.left[63], 1.0f);
    EXPECT_GT(first.left[63], 0.501187f);
    for (float v : second.left)
        EXPECT_NEAR(v, 0.501187f, 1e-6f);
}

TEST(GraphicEqDsp, EqualSetsAgreeInBothModesOnceTheCrossfadeIsOver)
{
    Rig leftRight(48000.0f, C::leftRight), midSide(48000.0f, C::leftRight);
    midSide.setInt(I::eqMode, C::midSide); // crossfades from left/right over 100 ms
    std::mt19937 random(7);
    std::uniform_real_distribution<float> gain(-16.0f, 16.0f);
    // Each band gets its own random gain, but the same one in both sets and both rigs. Equal
    // filters on mid and side recombine to that same filter on left and right, as the sections are
    // linear.
    for (int band = 0; band < kBands; ++band) {
        const float g = gain(random);
        leftRight.bands(g, g, band);
        midSide.bands(g, g, band);
    }
    // The crossfade ends after 100 ms; what it left in the strongest bands' rings dies away
    // over the next second.
    const Stereo in = noise(72000, 3);
    const Stereo a = leftRight.run(in), b = midSide.run(in);
    // 72000 frames are 1.5 s at 48 kHz. The crossfade takes the first 4800, and the comparison
    // starts at 62400, which is 1.2 s after its end.
    for (size_t i = 62400; i < in.left.size(); ++i) {
        ASSERT_NEAR(a.left[i], b.left[i], 1e-4f) << i;
        ASSERT_NEAR(a.right[i], b.right[i], 1e-4f) << i;
    }
}

TEST(GraphicEqDsp, BandsAboveHalfTheRateAreInert)
{
    Rig rig(32000.0f);
    EXPECT_EQ(rig.dsp.bandCount(), 29);
    // With 29 usable bands the indices run from 0 to 28, so 29 and 30 are the first ones past the
    // end. Even at the extreme gains the output has to equal the input exactly.
    rig.bands(16.0f, -16.0f, 29);
    rig.bands(-16.0f, 16.0f, 30);
    const Stereo in = noise(2000, 5);
    const Stereo out = rig.run(in);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(GraphicEqDsp, PeakHoldsHalfASecondThenHalvesEvery50Ms)
{
    const float rate = 48000.0f;
    Rig rig(rate);
    Stereo impulse{std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)};
    impulse.left[0] = impulse.right[0] = 1.0f;
    rig.run(impulse);
    EXPECT_EQ(rig.dsp.shownPeak(0), 1.0f);
    EXPECT_EQ(fromRawData<float>(rig.model.peakLeft.raw), 1.0f);
    // About 23520 frames, which with the impulse's block makes 0.491 s: still inside the hold, so
    // the peak has to read exactly 1.
    Stereo quiet{std::vector<float>(static_cast<size_t>(0.49f * rate), 0.0f),
                 std::vector<float>(static_cast<size_t>(0.49f * rate), 0.0f)};
    rig.run(quiet);
    EXPECT_EQ(rig.dsp.shownPeak(1), 1.0f);
    // From 0.5 s on: 50 ms halve it.
    const size_t tail = static_cast<size_t>(0.01f * rate + 0.05f * rate);
    rig.run(Stereo{std::vector<float>(tail, 0.0f), std::vector<float>(tail, 0.0f)});
    EXPECT_NEAR(rig.dsp.shownPeak(0), 0.5f, 0.03f);
    const size_t more = static_cast<size_t>(0.05f * rate);
    rig.run(Stereo{std::vector<float>(more, 0.0f), std::vector<float>(more, 0.0f)});
    EXPECT_NEAR(rig.dsp.shownPeak(0), 0.25f, 0.02f);
}

TEST(GraphicEqDsp, StreamsCarryWhatTheViewsShow)
{
    struct Case
    {
        const char* name;
        int32_t mode;
        bool measuring;
        int32_t referenceMode;
    };
    for (const Case c : {Case{"processed L/R", C::leftRight, false, ReferenceConstants::sidechain},
                         Case{"processed M/S", C::midSide, false, ReferenceConstants::sidechain},
                         Case{"measuring", C::midSide, true, ReferenceConstants::off},
                         Case{"stored reference", C::leftRight, false, ReferenceConstants::stored}}) {
        SCOPED_TRACE(c.name);
        Rig rig(48000.0f, c.mode);
        // Different gains in the two sets, with Gain on top, keep the processed pair apart from
        // the input, so a stream tapped at the wrong point fails.
        rig.bands(6.0f, -3.0f, 12);
        rig.set(I::gain, 2.0f);
        rig.setInt(I::measuring, c.measuring ? 1 : 0);
        rig.setInt(I::referenceMode, c.referenceMode);
        rig.run(noise(640, 9)); // the gain ramp settles
        // Empties all three streams, so the counts checked below are those of the one block that
        // follows.
        rig.drain<PairStream, StereoFrame>(*rig.model.spectrumStream);
        rig.drain<MonoStream, float>(*rig.model.outputStream);
        rig.drain<PairStream, StereoFrame>(*rig.model.sidechainStream);

        // The key has its own seed, so a side-chain stream filled from the main input would not
        // match.
        const Stereo in = noise(64, 11), key = noise(64, 13);
        const Stereo out = rig.run(in, &key);
        const auto spectrum = rig.drain<PairStream, StereoFrame>(*rig.model.spectrumStream);
        const auto output = rig.drain<MonoStream, float>(*rig.model.outputStream);
        const auto sidechain = rig.drain<PairStream, StereoFrame>(*rig.model.sidechainStream);
        ASSERT_EQ(spectrum.size(), 64u);
        ASSERT_EQ(output.size(), 64u);
        const bool ms = c.mode == C::midSide;
        for (size_t i = 0; i < 64; ++i) {
            EXPECT_FLOAT_EQ(output[i], (out.left[i] + out.right[i]) * 0.5f);
            if (c.measuring) {
                // While measuring, the spectrum gets the untouched input as left and right,
                // although this case runs in mid/side.
                EXPECT_EQ(spectrum[i].left, in.left[i]);
                EXPECT_EQ(spectrum[i].right, in.right[i]);
            } else {
                // The processed pairs in the processing domain: (mid, (R − L)/2) in mid/side.
                const float lane0 = ms ? (out.left[i] + out.right[i]) * 0.5f : out.left[i];
                const float lane1 = ms ? (out.right[i] - out.left[i]) * 0.5f : out.right[i];
                EXPECT_NEAR(spectrum[i].left, lane0, 1e-6f);
                EXPECT_NEAR(spectrum[i].right, lane1, 1e-6f);
            }
        }
        if (c.referenceMode == ReferenceConstants::sidechain) {
            ASSERT_EQ(sidechain.size(), 64u);
            for (size_t i = 0; i < 64; ++i) {
                EXPECT_FLOAT_EQ(sidechain[i].left, ms ? (key.left[i] + key.right[i]) * 0.5f : key.left[i]);
                // The key's second lane is (L − R)/2, the opposite sign to the processed pair
                // above: L = 0.4 and R = 0.2 give +0.1 here and −0.1 there.
                EXPECT_FLOAT_EQ(sidechain[i].right, ms ? (key.left[i] - key.right[i]) * 0.5f : key.right[i]);
            }
        } else {
            // A key was passed in these cases as well; with the reference off or stored, nothing
            // of it may reach the stream.
            EXPECT_TRUE(sidechain.empty());
        }
    }
}

TEST(GraphicEqDsp, SilenceFeedsZerosAndAMissingKeyBusIsSilent)
{
    Rig rig(48000.0f);
    rig.run(noise(128, 2)); // no key bus: the side chain is silence
    const auto sidechain = rig.drain<PairStream, StereoFrame>(*rig.model.sidechainStream);
    // The stream still gets one frame per processed frame, with zeros for the missing bus.
    ASSERT_EQ(sidechain.size(), 128u);
    for (const StereoFrame& f : sidechain)
        EXPECT_TRUE(f.left == 0.0f && f.right == 0.0f);
    rig.drain<PairStream, StereoFrame>(*rig.model.spectrumStream);
    rig.drain<MonoStream, float>(*rig.model.outputStream);
    rig.silence(40);
    const auto output = rig.drain<MonoStream, float>(*rig.model.outputStream);
    const auto spectrum = rig.drain<PairStream, StereoFrame>(*rig.model.spectrumStream);
    ASSERT_EQ(output.size(), 40u);
    ASSERT_EQ(spectrum.size(), 40u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_TRUE(output[i] == 0.0f && spectrum[i].left == 0.0f && spectrum[i].right == 0.0f);
    const auto silentKey = rig.drain<PairStream, StereoFrame>(*rig.model.sidechainStream);
    EXPECT_EQ(silentKey.size(), 40u);
}

TEST(GraphicEqDsp, NonFiniteInputActsAsSilence)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float value : bad) {
        SCOPED_TRACE(value);
        Rig poisoned(48000.0f, C::midSide), clean(48000.0f, C::midSide);
        for (Rig* r : {&poisoned, &clean})
            r->bands(9.0f, -4.0f, 16);
        Stereo in = noise(256, 21), zeroed = in;
        // Frame 10 falls into the first block of 64 and frame 70 into the second. One channel is
        // hit each time, so the other channel's sample at that frame has to survive.
        in.left[10] = value;
        in.right[70] = value;
        zeroed.left[10] = 0.0f;
        zeroed.right[70] = 0.0f;
        const Stereo a = poisoned.run(in), b = clean.run(zeroed);
        // Exact equality over all 256 frames also shows that nothing of the bad value stayed in
        // the filters' state, where a NaN would spoil every later sample.
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

TEST(GraphicEqDsp, PairedCascadeIsTheSectionsOneAfterAnother)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> gain(-16.0, 16.0);
    // The section counts cover none, one, an even number, an odd one and all 31 bands; the frame
    // counts include a single frame and odd lengths.
    for (int count : {0, 1, 2, 5, 31}) {
        for (int n : {1, 2, 7, 64}) {
            SCOPED_TRACE(testing::Message() << count << " sections, " << n << " frames");
            std::vector<LaneSection> sections(static_cast<size_t>(count));
            for (int k = 0; k < count; ++k) {
                const BiquadCoefficients a = graphicEqSection(48000, graphicEqBandFrequency(k), gain(random));
                const BiquadCoefficients b = graphicEqSection(48000, graphicEqBandFrequency(k), gain(random));
                LaneSection& s = sections[static_cast<size_t>(k)];
                // One LaneSection holds two independent filters: the first of each pair works on
                // the left lane, the second on the right.
                s.b0 = LanePair{a.b0, b.b0};
                s.b1 = LanePair{a.b1, b.b1};
                s.b2 = LanePair{a.b2, b.b2};
                s.a1 = LanePair{a.a1, b.a1};
                s.a2 = LanePair{a.a2, b.a2};
            }
            std::vector<LaneState> paired(static_cast<size_t>(count)), plain(static_cast<size_t>(count));
            // The states carry over from round to round, so a cascade that keeps its memory
            // wrongly between blocks fails from the second round on.
            for (int round = 0; round < 3; ++round) {
                const Stereo in = noise(static_cast<size_t>(n), static_cast<unsigned>(round + 30));
                std::vector<StereoFrame> got(static_cast<size_t>(n)), want(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    got[static_cast<size_t>(i)] = want[static_cast<size_t>(i)] = {in.left[static_cast<size_t>(i)],
                                                                                   in.right[static_cast<size_t>(i)]};
                runLaneCascade(sections.data(), paired.data(), count, got.data(), n);
                // The reference sends the whole block through one section before the next one
                // starts. The results are compared exactly, so the joint cascade must do the same
                // arithmetic in the same order, not just come close.
                for (int k = 0; k < count; ++k)
                    runLaneCascade(&sections[static_cast<size_t>(k)], &plain[static_cast<size_t>(k)], 1, want.data(), n);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(got[static_cast<size_t>(i)].left, want[static_cast<size_t>(i)].left) << i;
                    ASSERT_EQ(got[static_cast<size_t>(i)].right, want[static_cast<size_t>(i)].right) << i;
                }
            }
        }
    }
}

} // namespace
} // namespace corvid::graphiceq
