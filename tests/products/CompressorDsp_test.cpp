#include "products/compressor/CompressorDsp.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorProduct.h"
#include "tests/products/ProductTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace corvid::compressor {
namespace {

using Mode = CompressorConstants::Mode;

// One compressor processor on its model, driven sub-block by sub-block.
struct Compressor
{
    explicit Compressor(float sampleRate = 48000.0f) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        dsp.prepare(sampleRate);
    }

    void set(int32_t index, float raw) { model.setParameterValue(index, toRawData(raw)); }
    void setMode(Mode mode) { model.setParameterValue(CompressorIndex::mode, toRawData(int32_t{mode})); }
    void setRatioPosition(float normalised)
    {
        ParameterRawData raw = 0;
        model.ratioMapper.normalisedToRaw(normalised, &raw);
        model.setParameterValue(CompressorIndex::ratio, raw);
    }
    void selectKeyBus(int32_t bus)
    {
        model.sidechain.setPending(bus);
        model.updateSidechainSelection();
    }

    // Runs `process` on n frames of `value` on the left and its negation on the right, and
    // returns the left output. Both channels take one gain: the right output must be the
    // left's negated.
    std::vector<float> run(int n, float value = 1.0f, StereoBuffer* keys = nullptr, int32_t keyCount = 0)
    {
        left.assign(static_cast<size_t>(n), value);
        right.assign(static_cast<size_t>(n), -value);
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.sidechain = keys;
        ctx.sidechainCount = keyCount;
        ctx.frames = n;
        dsp.process(ctx);
        for (size_t i = 0; i < left.size(); ++i)
            if (right[i] != -left[i]) {
                ADD_FAILURE() << "right output " << right[i] << " is not the left's " << left[i] << " negated, at " << i;
                break;
            }
        return left;
    }
    // Runs `frames` frames in sub-blocks of 64 and returns the last left output.
    float runFor(int frames, float value = 1.0f)
    {
        float last = 0.0f;
        for (int done = 0; done < frames; done += 64)
            last = run(std::min(64, frames - done), value).back();
        return last;
    }
    void silence(int n)
    {
        ProcessContext ctx;
        ctx.frames = n;
        dsp.processSilence(ctx);
    }
    float output(DspParameterState& s) const { return fromRawData<float>(s.raw); }

    CompressorDspModel model;
    CompressorDsp dsp;
    std::vector<float> left, right;
};

struct SteadyCase
{
    float threshold;
    float ratioPosition;
    float makeup;
    float expected;
};

// DC 1.0 on both channels in Peak mode settles where the hard knee puts it.
TEST(CompressorDsp, SteadyStateFollowsTheKnee)
{
    const float ratio2 = std::log(2.0f) / std::log(30.0f);
    const float ratio4 = std::log(4.0f) / std::log(30.0f);
    const SteadyCase cases[] = {
        {0.1f, ratio2, 0.0f, 0.31623f}, // −20 dB at 2:1 leaves −10 dB
        {0.1f, ratio4, 0.0f, 0.17783f},
        {0.1f, 1.0f, 0.0f, 0.1f},       // the top of the range limits at the threshold
        {1.0f, ratio2, 0.0f, 1.0f},     // a level equal to the threshold is not reduced
        {0.1f, 0.0f, 0.0f, 1.0f},       // 1:1 passes the input
        {0.1f, ratio2, 1.0f, 1.0f},     // full make-up brings full scale back to full scale
    };
    for (const SteadyCase& c : cases) {
        Compressor p;
        p.setMode(CompressorConstants::peak);
        p.set(CompressorIndex::threshold, c.threshold);
        p.setRatioPosition(c.ratioPosition);
        p.set(CompressorIndex::makeup, c.makeup);
        EXPECT_NEAR(p.runFor(96000), c.expected, 1e-4f) << c.threshold << " " << c.ratioPosition << " " << c.makeup;
    }
    Compressor p;
    p.set(CompressorIndex::threshold, 0.1f);
    p.setRatioPosition(ratio2);
    p.set(CompressorIndex::makeup, 1.0f);
    p.run(64);
    EXPECT_NEAR(p.dsp.makeupRamp.target, 3.1623f, 1e-4f);
}

// The gain moves half its remaining distance every Attack while falling and every Release
// while rising; the detector is already steady, so only the smoothing shows.
TEST(CompressorDsp, AttackAndReleaseHalveTheDistanceEverySetTime)
{
    Compressor p;
    p.setMode(CompressorConstants::peak);
    p.setRatioPosition(1.0f);
    p.set(CompressorIndex::attack, 0.02f);  // 960 samples at 48 kHz
    p.set(CompressorIndex::release, 0.05f); // 2400 samples
    p.runFor(9600);
    ASSERT_FLOAT_EQ(p.dsp.gain, 1.0f);

    p.set(CompressorIndex::threshold, 0.1f); // wants 0.1
    p.runFor(960);
    EXPECT_NEAR(p.dsp.gain, 0.55f, 2e-4f);
    p.runFor(960);
    EXPECT_NEAR(p.dsp.gain, 0.325f, 2e-4f);

    p.set(CompressorIndex::threshold, 1.0f); // wants 1 again
    const float from = p.dsp.gain;
    p.runFor(2400);
    EXPECT_NEAR(p.dsp.gain, from + 0.5f * (1.0f - from), 2e-4f);
}

TEST(CompressorDsp, FastModeWithShortestAttackReachesTheGainWithinASample)
{
    Compressor p;
    p.setMode(CompressorConstants::fast);
    p.set(CompressorIndex::attack, 0.001f);
    p.set(CompressorIndex::threshold, 0.1f);
    p.setRatioPosition(1.0f);
    const auto out = p.run(4);
    EXPECT_NEAR(out[0], 0.1f, 1e-6f);
}

TEST(CompressorDsp, MakeupRampsAcrossOneSubBlock)
{
    Compressor p;
    p.set(CompressorIndex::threshold, 0.1f);
    p.setRatioPosition(std::log(2.0f) / std::log(30.0f));
    p.runFor(96000);
    const float steady = p.left.back();
    p.set(CompressorIndex::makeup, 1.0f);
    const auto out = p.run(64);
    const float target = p.dsp.makeupRamp.target;
    for (int i : {0, 31, 63})
        EXPECT_NEAR(out[static_cast<size_t>(i)], steady * (1.0f + (i + 1) / 64.0f * (target - 1.0f)), 1e-5f) << i;
    EXPECT_NEAR(p.run(64).front(), steady * target, 1e-5f);
}

TEST(CompressorDsp, MetersReadZeroZeroOneAfterClearState)
{
    Compressor p;
    p.set(CompressorIndex::threshold, 0.1f);
    p.runFor(4800);
    EXPECT_GT(p.output(p.model.currentGain), 0.5f);
    EXPECT_LT(p.output(p.model.currentAttenuation), 1.0f);
    p.dsp.clearState();
    EXPECT_EQ(p.output(p.model.currentGain), 0.0f);
    EXPECT_EQ(p.output(p.model.currentPeak), 0.0f);
    EXPECT_EQ(p.output(p.model.currentAttenuation), 1.0f);
    EXPECT_EQ(p.dsp.getLatency(), 0);
    EXPECT_EQ(p.dsp.getTailLength(2.0), 64);
}

// "Current Peak" jumps to a new maximum, holds it half a second, then halves every 50 ms.
TEST(CompressorDsp, PeakMeterHoldsHalfASecondThenHalvesEveryFiftyMilliseconds)
{
    Compressor p;
    p.setMode(CompressorConstants::fast); // the detector rises at once
    p.run(48, 0.5f);                      // 1 ms
    EXPECT_EQ(p.output(p.model.currentPeak), 0.5f);
    for (int ms = 1; ms < 490; ++ms)
        p.silence(48);
    EXPECT_EQ(p.output(p.model.currentPeak), 0.5f);
    for (int ms = 490; ms < 600; ++ms)
        p.silence(48);
    const float decayed = p.output(p.model.currentPeak);
    EXPECT_NEAR(decayed, 0.125f, 0.01f); // about 100 ms of decay
    for (int ms = 0; ms < 50; ++ms)
        p.silence(48);
    EXPECT_NEAR(p.output(p.model.currentPeak), 0.5f * decayed, 1e-5f);
    EXPECT_EQ(p.output(p.model.currentAttenuation), 1.0f);
}

TEST(CompressorDsp, SilentKeyBusUnderLoudMainInputNeitherReducesNorSleeps)
{
    CompressorDspModel model{HostContext{1, 1, 0}};
    CompressorDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    model.setParameterValue(CompressorIndex::threshold, toRawData(0.1f));
    model.sidechain.setPending(0);
    std::vector<float> keyLeft(64, 0.0f), keyRight(64, 0.0f), left(64), right(64);
    StereoBuffer key(keyLeft.data(), keyRight.data());
    for (int block = 0; block < 200; ++block) {
        std::fill(left.begin(), left.end(), 1.0f);
        std::fill(right.begin(), right.end(), 1.0f);
        key.checkSilence(64);
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data(), right.data());
        ctx.main.checkSilence(64);
        ctx.sidechain = &key;
        ctx.sidechainCount = 1;
        ctx.frames = 64;
        dsp.run(ctx);
    }
    EXPECT_EQ(left.back(), 1.0f);
    EXPECT_EQ(dsp.gain, 1.0f);
    EXPECT_FALSE(dsp.isSleeping());

    // The same key bus carrying sound reduces the main signal.
    std::fill(keyLeft.begin(), keyLeft.end(), 1.0f);
    Compressor p;
    p.set(CompressorIndex::threshold, 0.1f);
    p.selectKeyBus(0);
    key.checkSilence(64);
    for (int block = 0; block < 300; ++block)
        p.run(64, 0.001f, &key, 1);
    EXPECT_LT(p.dsp.gain, 0.5f);
}

// Silence lets the compressor sleep only once its release has all but ended, and a silent
// block shows no reduction even while the gain has not quite come back to 1.
TEST(CompressorDsp, SilenceSleepsOnlyAfterTheReleaseAndShowsNoReduction)
{
    ProcessContext silent;
    silent.main.silent = true;
    Compressor p;
    p.set(CompressorIndex::threshold, 0.1f);
    p.runFor(4800);
    ASSERT_LT(p.dsp.gain, 0.5f);
    EXPECT_FALSE(p.dsp.isInputSilent(silent)) << "releasing";

    p.dsp.gain = 0.5f * (1.0f + CompressorDsp::awakeGain); // nearly released, still below 1
    EXPECT_TRUE(p.dsp.isInputSilent(silent));
    p.silence(64);
    EXPECT_EQ(p.output(p.model.currentAttenuation), 1.0f);
}

// Peak and Fast keep the RMS detector at its starting level, so back in RMS mode the first
// "Current Gain" is what a fresh compressor shows, whatever came before.
TEST(CompressorDsp, BackInRmsModeTheDetectorStartsAfresh)
{
    for (Mode other : {CompressorConstants::peak, CompressorConstants::fast}) {
        Compressor used, fresh;
        used.setMode(CompressorConstants::rms);
        fresh.setMode(CompressorConstants::rms);
        used.runFor(4800, 1.0f); // the detector near 1
        used.setMode(other);
        used.run(64, 0.5f);
        used.setMode(CompressorConstants::rms);
        used.run(64, 0.25f);
        fresh.run(64, 0.25f);
        EXPECT_EQ(used.output(used.model.currentGain), fresh.output(fresh.model.currentGain)) << other;
    }
}

// A key bus the host does not feed (at or past the side-chain count) reads as silence.
TEST(CompressorDsp, KeyBusBeyondTheHostsPairsReadsAsSilence)
{
    std::vector<float> keyLeft(64, 1.0f), keyRight(64, 1.0f);
    StereoBuffer key(keyLeft.data(), keyRight.data());
    for (int32_t bus : {1, 2, 9}) {
        Compressor p;
        p.set(CompressorIndex::threshold, 0.1f);
        p.selectKeyBus(bus);
        for (int block = 0; block < 50; ++block)
            p.run(64, 1.0f, &key, 1);
        EXPECT_EQ(p.dsp.gain, 1.0f) << bus;
        EXPECT_EQ(p.left.back(), 1.0f) << bus;
        ProcessContext ctx;
        ctx.main.silent = true;
        ctx.sidechain = &key;
        ctx.sidechainCount = 1;
        EXPECT_TRUE(p.dsp.isInputSilent(ctx)) << bus;
    }
}

// A NaN or infinite sample leaves the detector and the gain as a zero there would: the output
// matches a run with zeros at those samples everywhere else.
TEST(CompressorDsp, NonFiniteSamplesLeaveTheStateAsZerosWould)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<int, float>> bad = {{10, nan}, {100, inf}, {101, -inf}, {300, nan}};
    for (Mode mode : {CompressorConstants::rms, CompressorConstants::peak, CompressorConstants::fast}) {
        Compressor clean, dirty;
        for (Compressor* p : {&clean, &dirty}) {
            p->setMode(mode);
            p->set(CompressorIndex::threshold, 0.05f);
        }
        for (int block = 0; block < 8; ++block) {
            std::vector<float> in(64);
            for (int i = 0; i < 64; ++i)
                in[static_cast<size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(block * 64 + i));
            std::vector<float> cl = in, cr = in, dl = in, dr = in;
            for (auto [at, value] : bad) {
                if (at / 64 != block)
                    continue;
                cl[static_cast<size_t>(at % 64)] = cr[static_cast<size_t>(at % 64)] = 0.0f;
                dl[static_cast<size_t>(at % 64)] = dr[static_cast<size_t>(at % 64)] = value;
            }
            ProcessContext c, d;
            c.main = StereoBuffer(cl.data(), cr.data());
            d.main = StereoBuffer(dl.data(), dr.data());
            c.frames = d.frames = 64;
            clean.dsp.process(c);
            dirty.dsp.process(d);
            for (int i = 0; i < 64; ++i) {
                if (!std::isfinite(dl[static_cast<size_t>(i)]))
                    continue;
                EXPECT_EQ(std::memcmp(&cl[static_cast<size_t>(i)], &dl[static_cast<size_t>(i)], 4), 0)
                    << mode << " " << block * 64 + i;
            }
        }
        EXPECT_TRUE(std::isfinite(dirty.dsp.gain));
        EXPECT_EQ(dirty.dsp.gain, clean.dsp.gain);
    }
}

} // namespace
} // namespace corvid::compressor
