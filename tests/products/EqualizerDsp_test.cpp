// The parametric equaliser's processor: latency and pass-through, the section designs its
// banks hold, responses, bank switching and the crossfade, the Mid/Side glide, meters,
// streams, and the faults it keeps out (out-of-range designs, non-finite input, replayed
// history, a missing side-chain bus).
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/equalizer/EqualizerDsp.h"
#include "products/equalizer/EqualizerKernels.h"
#include "products/equalizer/EqualizerModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace corvid::equalizer {
namespace {

namespace I = EqualizerIndex;
using C = EqualizerConstants;
using S = FilterSectionConstants;

// An aggregate, so a test lists only the leading fields and the rest keep their defaults:
// {S::highCut, S::slope72, 1000.0f} still has q 0.5, gain 0 and both channels. Reordering the
// fields would silently change the meaning of every positional initialiser below.
struct Section
{
    int32_t type = S::peak;
    int32_t rollOff = S::slope12;
    float cutoff = 1000.0f;
    // The parameter's own 0 to 1 scale, not the Q the filter is designed with. The design cases
    // below expect 0.5 to become 1.0 on a peak or cut and 0.7071 on a low shelf, and 0 to become
    // 0.025 on a notch.
    float q = 0.5f;
    float gain = 0.0f;
    int32_t stereo = S::stereo;
};

// A processor on its own model, with no host or synchroniser between them. Setters write the model
// directly, and the processor picks the values up in the next block it is given, so a test changes
// a value and then calls process to see the effect.
struct Rig
{
    explicit Rig(float rate, int32_t oversample = C::automatic, int32_t eqMode = C::midSide)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        model.monoStream = makeMonoStream();
        model.processedStream = makeFrameStream();
        model.sidechainStream = makeFrameStream();
        // The oversampling choice has to be in the model before prepare: the latency test reads
        // getLatency right after construction, without running a block.
        setInt(I::oversample, oversample);
        setInt(I::eqMode, eqMode);
        dsp.prepare(rate);
    }

    // The two setters differ in the type they hand to toRawData, so an integral parameter has to
    // go through setInt and a float one through setFloat. That is why the case tables further down
    // carry an integral flag beside a value stored as float.
    void setInt(int32_t index, int32_t value) { model.setParameterValue(index, toRawData(value)); }
    void setFloat(int32_t index, float value) { model.setParameterValue(index, toRawData(value)); }
    // Writes a whole section, one parameter at a time. The on argument drives only the active
    // switch; sectionEnabled is set to 1 either way, so a test that wants it off writes it
    // afterwards.
    void section(int32_t k, const Section& s, bool on = true)
    {
        setInt(I::section(k, I::active), on ? 1 : 0);
        setInt(I::section(k, I::sectionEnabled), 1);
        setInt(I::section(k, I::type), s.type);
        setInt(I::section(k, I::rollOff), s.rollOff);
        setFloat(I::section(k, I::cutoff), s.cutoff);
        setFloat(I::section(k, I::q), s.q);
        setFloat(I::section(k, I::sectionGain), s.gain);
        setInt(I::section(k, I::stereo), s.stereo);
    }

    // Sub-blocks of 64 straight into process, in place.
    void process(std::vector<float>& left, std::vector<float>& right, bool publish = false,
                 std::vector<float>* keyLeft = nullptr, std::vector<float>* keyRight = nullptr)
    {
        // Steps through the vectors in place; 100 samples become a call of 64 and one of 36, and
        // an empty vector makes no call. The length comes from left alone, so right and both keys
        // must be at least as long.
        for (size_t done = 0; done < left.size(); done += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(64, left.size() - done));
            ctx.publishOutputs = publish;
            // Declared outside the if because the context keeps its address: it has to outlive
            // that branch and still exist when dsp.process reads it. Without a key the context
            // keeps its defaults, which is how the tests present a missing side-chain bus. Passing
            // keyLeft requires keyRight too.
            StereoBuffer key;
            if (keyLeft) {
                key = StereoBuffer(keyLeft->data() + done, keyRight->data() + done);
                ctx.sidechain = &key;
                ctx.sidechainCount = 1;
            }
            dsp.process(ctx);
        }
    }

    // Must stay declared before dsp. Members are built in declaration order and destroyed in
    // reverse, and the processor is handed a pointer to this model in its constructor.
    EqualizerDspModel model;
    EqualizerDsp dsp;
};

// Uniform noise in [-level, level) from a fixed seed, so two calls with the same arguments give
// the same samples and two runs can be compared exactly. Tests give left and right different seeds
// so that swapped or mixed channels show up. The samples may differ between standard libraries, so
// no test should hard-code one.
std::vector<float> noise(size_t n, uint32_t seed, float level = 0.5f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-level, level);
    std::vector<float> out(n);
    for (float& x : out)
        x = d(random);
    return out;
}

std::vector<float> sine(size_t n, float frequency, float rate, float level = 0.5f)
{
    std::vector<float> out(n);
    // The phase is worked out in double from the index instead of being accumulated, so a signal
    // one second long has no drift in frequency.
    for (size_t i = 0; i < n; ++i)
        out[i] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
    return out;
}

// Root mean square from index from to the end, summed in double. There must be at least one sample
// left: from equal to the size divides zero by zero, and a larger one wraps around.
double rms(const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

// For amplitude ratios: 2 gives about 6.02 dB. A ratio of zero gives minus infinity, which still
// satisfies an upper bound such as the -60 dB one below.
double db(double ratio) { return 20.0 * std::log10(ratio); }

// Steady-state gain of a sine through the rig, in dB (left channel; the right carries the same).
double sineGainDb(Rig& rig, float frequency, float rate)
{
    // At 48000 the samples 24000 to 47999 are measured, after the latency and the filter's
    // settling have passed. Half a second holds whole cycles of the probe tones (25 of 50 Hz, 500
    // of 1 kHz), so a delay of a few frames does not shift the RMS.
    const size_t n = static_cast<size_t>(rate); // one second, the second half measured
    std::vector<float> l = sine(n, frequency, rate), r = l;
    const std::vector<float> in = l;
    rig.process(l, r);
    return db(rms(l, n / 2) / rms(in, n / 2));
}

// ---- Latency and pass-through ----

struct LatencyCase
{
    float rate;
    int32_t oversample;
    int32_t latency;
};

class Latency : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P(Latency, FollowsOversamplingAndTheTailRunsOnBeyondIt)
{
    const LatencyCase c = GetParam();
    Rig rig(c.rate, c.oversample);
    EXPECT_EQ(rig.dsp.getLatency(), c.latency);
    // The tail is the latency plus a fixed 64 frames: 79 when oversampling, 64 when not.
    EXPECT_EQ(rig.dsp.getTailLength(2.0), c.latency + 64);
    EXPECT_EQ(rig.dsp.isOversampling(), c.latency != 0);
}

// Automatic oversamples at 44.1 and 48 kHz and not from 88.2 kHz up. The last two cases override
// it both ways: x2 still oversamples at 192 kHz, and off stays off at 44.1 kHz. The delay is 15
// frames wherever oversampling runs, whatever the rate.
INSTANTIATE_TEST_SUITE_P(Rates, Latency,
                         ::testing::Values(LatencyCase{44100.0f, C::automatic, 15},
                                           LatencyCase{48000.0f, C::automatic, 15},
                                           LatencyCase{88200.0f, C::automatic, 0},
                                           LatencyCase{96000.0f, C::automatic, 0},
                                           LatencyCase{192000.0f, C::automatic, 0},
                                           LatencyCase{192000.0f, C::x2, 15}, LatencyCase{44100.0f, C::off, 0}));

// No section is on, but the default mode is Mid/Side, so the audio still passes the up-sampler,
// both matrices and the down-sampler. That round trip rounds, hence a tolerance for the samples;
// the first 15 frames come from empty histories and must be exactly zero.
TEST(EqualizerPassThrough, OversampledIsTheInputFifteenFramesLate)
{
    Rig rig(48000.0f);
    std::vector<float> l = noise(4096, 1), r = noise(4096, 2);
    // Processing overwrites l and r, so the input has to be copied first. Frame 15 of the output
    // is then compared with frame 0 of this copy.
    const std::vector<float> inL = l, inR = r;
    rig.process(l, r);
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(l[i], 0.0f) << i;
        EXPECT_EQ(r[i], 0.0f) << i;
    }
    for (size_t i = 15; i < l.size(); ++i) {
        ASSERT_NEAR(l[i], inL[i - 15], 1e-6) << i;
        ASSERT_NEAR(r[i], inR[i - 15], 1e-6) << i;
    }
}

// At 96 kHz automatic leaves oversampling off, so output and input line up index for index. The
// Mid/Side round trip remains, which is why this is a near comparison and not an exact one.
TEST(EqualizerPassThrough, WithoutOversamplingIsTheInput)
{
    Rig rig(96000.0f);
    std::vector<float> l = noise(4096, 3), r = noise(4096, 4);
    const std::vector<float> inL = l, inR = r;
    rig.process(l, r);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_NEAR(l[i], inL[i], 1e-6) << i;
        ASSERT_NEAR(r[i], inR[i], 1e-6) << i;
    }
}

// A section filters only with both switches on; values the processing does not read leave
// the audio as it was.
struct UnheardCase
{
    const char* name;
    int32_t index;
    float value;
    bool integral;
};

class EqualizerUnheard : public ::testing::TestWithParam<UnheardCase>
{
};

TEST_P(EqualizerUnheard, LeavesTheAudioUnchanged)
{
    const UnheardCase c = GetParam();
    // Renders the same noise through a new rig, with or without the one change, so any difference
    // comes from that value. The 9 dB peak is there to keep a filter running: a value that leaked
    // into its design would alter the samples.
    const auto run = [&](bool change) {
        Rig rig(48000.0f);
        rig.section(0, {S::peak, S::slope24, 2000.0f, 0.6f, 9.0f, S::stereo});
        if (change) {
            if (c.integral)
                rig.setInt(c.index, static_cast<int32_t>(c.value));
            else
                rig.setFloat(c.index, c.value);
        }
        std::vector<float> l = noise(2048, 5), r = noise(2048, 6);
        rig.process(l, r);
        // Appending the right channel lets a single exact vector comparison cover both.
        l.insert(l.end(), r.begin(), r.end());
        return l;
    };
    EXPECT_EQ(run(false), run(true));
}

// The lambda turns each case's name into the test's name. GoogleTest wants these unique within the
// suite and made of letters and digits, so names of new cases must follow that.
INSTANTIATE_TEST_SUITE_P(Values, EqualizerUnheard,
                         ::testing::Values(UnheardCase{"Falloff", I::falloff, 0, true},
                                           UnheardCase{"Spectrum", I::spectrum, 3, true},
                                           UnheardCase{"Configuration", I::configuration, 1, true},
                                           UnheardCase{"SortOrder", I::section(0, I::sortOrder), 57, true},
                                           UnheardCase{"GainViewMin", I::viewGainMin, -12.0f, false},
                                           UnheardCase{"GainViewMax", I::viewGainMax, 24.0f, false},
                                           UnheardCase{"FrequencyViewMin", I::viewFrequencyMin, 40.0f, false},
                                           UnheardCase{"FrequencyViewMax", I::viewFrequencyMax, 9000.0f, false}),
                         [](const auto& info) { return info.param.name; });

struct SwitchCase
{
    const char* name;
    bool active;
    bool enabled;
};

class EqualizerSwitches : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(EqualizerSwitches, OneOfTheTwoDoesNotFilter)
{
    const SwitchCase c = GetParam();
    Rig rig(44100.0f, C::off);
    rig.section(3, {S::lowCut, S::slope48, 5000.0f, 0.5f, 0.0f, S::stereo});
    // The section helper has just turned both switches on; the case's values replace them before
    // the first block, so the processor only meets the state under test. A steep low cut at 5 kHz
    // would remove much of the noise, so a section that filtered on one switch alone would miss
    // the 1e-6 tolerance by far.
    rig.setInt(I::section(3, I::active), c.active ? 1 : 0);
    rig.setInt(I::section(3, I::sectionEnabled), c.enabled ? 1 : 0);
    std::vector<float> l = noise(2048, 7), r = noise(2048, 8);
    const std::vector<float> in = l;
    rig.process(l, r);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR(l[i], in[i], 1e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(Switches, EqualizerSwitches,
                         ::testing::Values(SwitchCase{"ActiveOnly", true, false}, SwitchCase{"EnabledOnly", false, true},
                                           SwitchCase{"Neither", false, false}),
                         [](const auto& info) { return info.param.name; });

// ---- What the banks design ----

struct DesignCase
{
    const char* name;
    Section section;
    // Transposes every cutoff: 12 doubles it, so 440 is designed at 880. The result is then held
    // between 20 and 20480 Hz: 15000 raised by 12 would be 30000 and is designed at 20480, and 30
    // lowered by 24 ends at 20.
    float offset;
    int32_t stages;
    float frequency;
    float q;
};

class EqualizerDesign : public ::testing::TestWithParam<DesignCase>
{
};

TEST_P(EqualizerDesign, StagesFrequencyAndQ)
{
    const DesignCase c = GetParam();
    Rig rig(48000.0f);
    rig.section(5, c.section);
    rig.setFloat(I::offset, c.offset);
    // One sub-block is enough: the first block designs the bank in place, and the test reads the
    // design, not the audio.
    std::vector<float> l(64, 0.1f), r(64, 0.1f);
    rig.process(l, r);
    // Looked up after processing, because a block may make the other bank the current one.
    const FilterBank& bank = rig.dsp.bank(rig.dsp.currentBankIndex());
    EXPECT_EQ(bank.stageCount[5], c.stages);
    EXPECT_FLOAT_EQ(bank.key[5].frequency, c.frequency);
    EXPECT_FLOAT_EQ(bank.key[5].q, c.q);
    EXPECT_EQ(bank.activeCount, 1);
    // activeList is packed, holding the numbers of the sections that are on: with section 5 alone
    // on, entry 0 is 5. Arrays such as stageCount and key are indexed by the section number
    // itself.
    EXPECT_EQ(bank.activeList[0], 5);
    // Peaks and notches are left out because they stay second-order at the lowest roll-off: the
    // NotchLowestQ case also uses slope6 and still has one full stage. Among the present cases
    // only LowShelf6 gets in here.
    if (c.section.rollOff == S::slope6 && c.section.type != S::peak && c.section.type != S::notch) {
        // A first-order stage: no second pole.
        EXPECT_EQ(bank.coefficients[5][0].a2, 0.0);
        EXPECT_EQ(bank.coefficients[5][0].b2, 0.0);
    }
}

// A peak takes twice the stages of a cut at the same roll-off: 10 against 5 at slope72, 2 against
// 1 at slope12. Cases that omit q use 0.5; NotchLowestQ and HighShelfTopQ pin the two ends of the
// scale at 0.025 and 1.4142.
INSTANTIATE_TEST_SUITE_P(
    Sections, EqualizerDesign,
    ::testing::Values(DesignCase{"HighCut72", {S::highCut, S::slope72, 1000.0f}, 0.0f, 5, 1000.0f, 1.0f},
                      DesignCase{"Peak72", {S::peak, S::slope72, 1000.0f}, 0.0f, 10, 1000.0f, 1.0f},
                      DesignCase{"Peak96", {S::peak, S::slope96, 1000.0f}, 0.0f, 12, 1000.0f, 1.0f},
                      DesignCase{"LowCut18", {S::lowCut, S::slope18, 1000.0f}, 0.0f, 2, 1000.0f, 1.0f},
                      DesignCase{"LowShelf6", {S::lowShelf, S::slope6, 1000.0f}, 0.0f, 1, 1000.0f, 0.70710677f},
                      DesignCase{"NotchLowestQ", {S::notch, S::slope6, 1000.0f, 0.0f}, 0.0f, 1, 1000.0f, 0.025f},
                      DesignCase{"HighShelfTopQ", {S::highShelf, S::slope12, 1000.0f, 1.0f}, 0.0f, 1, 1000.0f,
                                 1.4142135f},
                      DesignCase{"OffsetUpToTheTop", {S::peak, S::slope12, 15000.0f}, 12.0f, 2, 20480.0f, 1.0f},
                      DesignCase{"OffsetDownToTheBottom", {S::peak, S::slope12, 30.0f}, -24.0f, 2, 20.0f, 1.0f},
                      DesignCase{"OffsetOctaveUp", {S::highCut, S::slope12, 440.0f}, 12.0f, 1, 880.0f, 1.0f}),
    [](const auto& info) { return info.param.name; });

// ---- Responses ----

TEST(EqualizerResponse, OnePeakLiftsItsFrequencyAndLeavesTheFarBands)
{
    struct Probe
    {
        float frequency;
        double db;
        double tolerance;
    };
    // Every probe gets a new rig, so no filter state from the previous tone is left in the
    // measurement. The centre is held to 0.1 dB; far from it the peak's skirts may still add a
    // little, hence 0.5 dB.
    for (const Probe p : {Probe{1000.0f, 6.0, 0.1}, Probe{50.0f, 0.0, 0.5}, Probe{15000.0f, 0.0, 0.5}}) {
        Rig rig(48000.0f, C::automatic, C::leftRight);
        rig.section(0, {S::peak, S::slope12, 1000.0f, 0.5f, 6.0f, S::stereo});
        EXPECT_NEAR(sineGainDb(rig, p.frequency, 48000.0f), p.db, p.tolerance) << p.frequency;
    }
}

// Mix scales the decibel values and does not blend dry with wet: at 0.5 an output gain of 30 dB
// acts as 15 and a section gain of 12 dB is designed as 6. The output gain is measured at 200 Hz,
// far below the 3 kHz peak, so that the peak adds less than the 0.01 dB allowed.
TEST(EqualizerResponse, MixHalvesTheOutputGainAndEverySectionGain)
{
    Rig rig(48000.0f);
    rig.setFloat(I::gain, 30.0f);
    rig.setFloat(I::mix, 0.5f);
    rig.section(2, {S::peak, S::slope12, 3000.0f, 0.5f, 12.0f, S::stereo});
    EXPECT_NEAR(sineGainDb(rig, 200.0f, 48000.0f), 15.0, 0.01);
    EXPECT_FLOAT_EQ(rig.dsp.bank(rig.dsp.currentBankIndex()).key[2].gain, 6.0f);
}

TEST(EqualizerResponse, StereoAInMidSideFiltersOnlyTheMid)
{
    const auto gain = [](bool sideOnly) {
        Rig rig(48000.0f, C::automatic, C::midSide);
        rig.section(0, {S::highCut, S::slope24, 200.0f, 0.5f, 0.0f, S::a});
        std::vector<float> l = sine(48000, 4000.0f, 48000.0f), r = l;
        // Equal channels have no side and opposite ones no mid, so the same tone goes entirely
        // through one path or the other. At 4 kHz it lies at 20 times the cutoff: in the mid it
        // must nearly vanish, in the side it must pass untouched.
        if (sideOnly)
            for (float& x : r)
                x = -x;
        const std::vector<float> in = l;
        rig.process(l, r);
        return db(rms(l, 24000) / rms(in, 24000));
    };
    EXPECT_LT(gain(false), -60.0);
    EXPECT_NEAR(gain(true), 0.0, 1e-4);
}

// ---- Banks ----

struct ChangeCase
{
    const char* name;
    // Zero or above is a parameter within section 4; a negative number is minus the index of a
    // global parameter. -I::mix therefore addresses the mix itself. The scheme cannot address
    // global index 0, since minus zero reads as a section slot.
    int32_t slot;
    float value;
    bool integral;
    bool structural;
};

class EqualizerBankChange : public ::testing::TestWithParam<ChangeCase>
{
};

// Cutoff, Q, gain, mix and offset only change coefficients and are redesigned in the running bank.
// Switches, type, roll-off and stereo change which stages run or on what, and need the other bank
// with a crossfade.
TEST_P(EqualizerBankChange, OnlyStructureAsksForTheOtherBank)
{
    const ChangeCase c = GetParam();
    Rig rig(48000.0f);
    rig.section(4, {S::peak, S::slope24, 800.0f, 0.5f, 4.0f, S::stereo});
    std::vector<float> l = noise(256, 9), r = noise(256, 10);
    rig.process(l, r);
    const int before = rig.dsp.currentBankIndex();
    // A reference to the bank that was current before the change. After a structural change it
    // still names the old bank, so needsSwitch has to be asked before the next block and the index
    // compared after it.
    const FilterBank& bank = rig.dsp.bank(before);
    ASSERT_FALSE(bank.needsSwitch(rig.model.sections));
    // A block with nothing changed first: the next one must still see the change.
    rig.process(l, r);
    // A copy, not a reference, because a continuous change overwrites the key in the bank.
    const SectionDesignKey designed = bank.key[4];
    const int32_t index = c.slot < 0 ? -c.slot : I::section(4, c.slot);
    if (c.integral)
        rig.setInt(index, static_cast<int32_t>(c.value));
    else
        rig.setFloat(index, c.value);
    EXPECT_EQ(bank.needsSwitch(rig.model.sections), c.structural);
    rig.process(l, r);
    // These 256 frames are well inside the 4800-frame fade at 48 kHz, so a switch that has begun
    // is still running when this looks.
    EXPECT_EQ(rig.dsp.isSwitching(), c.structural);
    EXPECT_EQ(rig.dsp.currentBankIndex() != before, c.structural);
    // A continuous change redesigns the section in place.
    if (!c.structural)
        EXPECT_FALSE(bank.key[4].sameAs(designed));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, EqualizerBankChange,
    ::testing::Values(ChangeCase{"Cutoff", I::cutoff, 1700.0f, false, false},
                      ChangeCase{"Q", I::q, 0.9f, false, false},
                      ChangeCase{"Gain", I::sectionGain, -8.0f, false, false},
                      ChangeCase{"Mix", -I::mix, 0.3f, false, false},
                      ChangeCase{"Offset", -I::offset, 7.0f, false, false},
                      ChangeCase{"Active", I::active, 0, true, true},
                      ChangeCase{"Enabled", I::sectionEnabled, 0, true, true},
                      ChangeCase{"Type", I::type, S::lowShelf, true, true},
                      ChangeCase{"RollOff", I::rollOff, S::slope36, true, true},
                      ChangeCase{"Stereo", I::stereo, S::b, true, true}),
    [](const auto& info) { return info.param.name; });

// The bank was designed with no section on, so this covers a section appearing, here the high
// index 31, and not only changes to one that already runs.
TEST(EqualizerBankChange, AnOtherSectionTurnedOnToo)
{
    Rig rig(48000.0f);
    std::vector<float> l = noise(128, 11), r = noise(128, 12);
    rig.process(l, r);
    rig.section(31, {S::lowShelf, S::slope12, 100.0f, 0.5f, 3.0f, S::stereo});
    EXPECT_TRUE(rig.dsp.bank(rig.dsp.currentBankIndex()).needsSwitch(rig.model.sections));
}

// The new bank starts from zero states at the switch: what it gives equals a fresh processor
// that had the section from the start and heard silence until then.
// The processor looks at the values only after some were written: a cutoff written each way
// there is (set, glided by the synchroniser's ramp through the front end, modulated from
// outside) reaches the bank in the sub-block that follows, and the bank holds while nothing is.
TEST(EqualizerDesign, ACutoffWrittenAnyWayReachesTheBank)
{
    const int32_t cutoff = I::section(0, I::cutoff);
    // Recomputes the effective frequency from the values the model holds now, with the functions
    // effectiveCutoff and frequencyFactor, and compares exactly. If the processor derived its
    // frequency some other way, even a last-bit difference would fail here.
    const auto designedFor = [](const EqualizerDsp& dsp, const EqualizerDspModel& m) {
        const float wanted = effectiveCutoff(fromRawData<float>(m.sections[0].cutoff.raw),
                                             frequencyFactor(fromRawData<float>(m.offset.raw)));
        return dsp.bank(dsp.currentBankIndex()).key[0].frequency == wanted;
    };
    std::vector<float> l = noise(64, 1), r = noise(64, 2);
    {
        SCOPED_TRACE("set");
        Rig rig(48000.0f, C::off);
        rig.section(0, Section{});
        rig.process(l, r);
        // The second block has nothing new to read, so the processor may stop looking at the
        // values. The write that follows must make it look again.
        rig.process(l, r);
        const float before = rig.dsp.bank(rig.dsp.currentBankIndex()).key[0].frequency;
        rig.setFloat(cutoff, 2500.0f);
        rig.process(l, r);
        EXPECT_TRUE(designedFor(rig.dsp, rig.model));
        // Guards the check above it: a cutoff that reached neither model nor bank would leave the
        // two in agreement.
        EXPECT_NE(rig.dsp.bank(rig.dsp.currentBankIndex()).key[0].frequency, before);
    }
    {
        SCOPED_TRACE("modulated from outside");
        Rig rig(48000.0f, C::off);
        rig.section(0, Section{});
        rig.model.setExternallyModulated(cutoff);
        // One offset per model parameter, indexed like the parameters themselves, so the vector
        // must be as long as the parameter list. Only the cutoff's entry is ever changed from
        // zero.
        std::vector<float> offsets(rig.model.parameters.size(), 0.0f);
        const auto run = [&](float offset) {
            offsets[static_cast<size_t>(cutoff)] = offset;
            ProcessContext ctx;
            ctx.main = StereoBuffer(l.data(), r.data());
            ctx.frames = 64;
            ctx.hostData1 = offsets.data();
            rig.dsp.run(ctx);
        };
        run(0.0f);
        run(0.0f);
        const float before = rig.dsp.bank(rig.dsp.currentBankIndex()).key[0].frequency;
        // The repeated 0.1 checks that an unchanged offset keeps the design, and -0.2 that a step
        // the other way is followed. The design is compared with the model's value, so the
        // modulated cutoff has to be written there too.
        for (const float offset : {0.1f, 0.1f, -0.2f}) {
            run(offset);
            EXPECT_TRUE(designedFor(rig.dsp, rig.model)) << offset;
        }
        EXPECT_NE(rig.dsp.bank(rig.dsp.currentBankIndex()).key[0].frequency, before);
    }
    {
        SCOPED_TRACE("ramped");
        // Here the whole front end runs as in a host: changes are queued in the synchroniser, and
        // the handler applies them and calls the processor. The casts below are unchecked and hold
        // because this instance comes from the equaliser's own factory.
        PluginInstance instance = createPluginInstance(HostContext{1, 1, 0});
        const PluginDescriptor descriptor = makePluginDescriptor(HostContext{});
        ModelSynchronizer sync;
        sync.init(instance.editorModel, instance.dspModel);
        DspProcessHandler handler;
        handler.reset();
        instance.dsps[0]->prepare(48000.0f);
        auto& model = static_cast<EqualizerDspModel&>(*instance.dspModel);
        auto& dsp = static_cast<EqualizerDsp&>(*instance.dsps[0]);
        ASSERT_TRUE(sync.queueDspChange(I::section(0, I::active), toRawData(int32_t{1})));
        ASSERT_TRUE(sync.queueDspChange(I::section(0, I::type), toRawData(int32_t{S::peak})));
        std::vector<float> inL = noise(256, 3), inR = noise(256, 4), keyL(256, 0.0f), keyR(256, 0.0f), outL(256),
            outR(256);
        const auto block = [&](int frames) {
            // The first pair is the main bus and the second the side-chain, which has inputs but
            // no outputs.
            float* in[4] = {inL.data(), inR.data(), keyL.data(), keyR.data()};
            float* out[4] = {outL.data(), outR.data(), nullptr, nullptr};
            handler.process(descriptor, instance, sync, Transport{}, in, out, frames, 48000.0f, false, nullptr);
        };
        block(64);
        block(64);
        const float before = dsp.bank(dsp.currentBankIndex()).key[0].frequency;
        ASSERT_TRUE(sync.queueDspChange(cutoff, toRawData(3000.0f)));
        // Four sub-blocks, each a step of the glide.
        block(256);
        EXPECT_TRUE(designedFor(dsp, model));
        EXPECT_NE(dsp.bank(dsp.currentBankIndex()).key[0].frequency, before);
        // One more block without a new change: whether or not the ramp is still moving, the bank
        // has to match what the model holds at that moment.
        block(64);
        EXPECT_TRUE(designedFor(dsp, model));
    }
}

// The rig without sections gives the old signal, which is the input itself as oversampling is off.
// A second rig, which has the peak from its first sample and hears only the tail, gives the new
// one. The switched output must be the straight blend of the two.
TEST(EqualizerCrossfade, FadesOldToNewLinearlyOverATenthOfASecond)
{
    // The head is ten whole sub-blocks, so the change falls on a block boundary. The 6400 frames
    // after it hold the 4800-frame fade at 48 kHz and 1600 frames of the new bank alone.
    constexpr size_t before = 640, total = 640 + 6400;
    const std::vector<float> inL = noise(total, 13), inR = noise(total, 14);
    const Section peak{S::peak, S::slope24, 1500.0f, 0.4f, 12.0f, S::stereo};

    Rig switching(48000.0f, C::off);
    std::vector<float> l = inL, r = inR;
    std::vector<float> headL(l.begin(), l.begin() + before), headR(r.begin(), r.begin() + before);
    switching.process(headL, headR);
    switching.section(0, peak);
    std::vector<float> tailL(l.begin() + before, l.end()), tailR(r.begin() + before, r.end());
    switching.process(tailL, tailR);
    EXPECT_FALSE(switching.dsp.isSwitching());

    Rig fresh(48000.0f, C::off);
    fresh.section(0, peak);
    std::vector<float> newL(inL.begin() + before, inL.end()), newR(inR.begin() + before, inR.end());
    fresh.process(newL, newR);

    for (size_t t = 0; t < tailL.size(); ++t) {
        const float oldL = inL[before + t];
        // Weight of the new bank: 0 at the frame of the switch, 0.5 at frame 2400 and 1 from frame
        // 4800 on.
        const double u = std::min(1.0, double(t) / 4800.0);
        ASSERT_NEAR(tailL[t], oldL + (newL[t] - oldL) * u, 5e-6) << t;
    }
}

TEST(EqualizerCrossfade, AChangeDuringAFadeSwitchesAgainRightAfterIt)
{
    Rig rig(48000.0f);
    std::vector<float> l = noise(64, 15), r = noise(64, 16);
    rig.process(l, r);
    // Turning the section on starts the first fade; the type change below then arrives while it
    // runs and has to wait. The same vectors are processed over and over, so output becomes input
    // again, which does no harm as only the banks' state is checked.
    rig.section(0, {S::peak, S::slope12, 1000.0f, 0.5f, 6.0f, S::stereo});
    rig.process(l, r);
    const int fadingIn = rig.dsp.currentBankIndex();
    ASSERT_TRUE(rig.dsp.isSwitching());
    rig.setInt(I::section(0, I::type), S::notch);
    // Starts at 1 because the block that began the fade already counts. At 64 frames each, 75
    // blocks make the 4800-frame fade.
    int blocks = 1;
    while (rig.dsp.isSwitching()) {
        rig.process(l, r);
        ++blocks;
        // The bank fading in keeps the design it had when the fade began.
        EXPECT_EQ(rig.dsp.bank(fadingIn).key[0].kind, kPeak);
        // Ends the test if the fade does not, instead of looping for ever.
        ASSERT_LT(blocks, 100);
    }
    EXPECT_EQ(rig.dsp.currentBankIndex(), fadingIn);
    EXPECT_EQ(blocks, 75); // 4800 frames
    // Only the block after the fade takes up the waiting change: it starts a second fade, into the
    // bank that has just been faded out, now designed as a notch.
    rig.process(l, r);
    EXPECT_TRUE(rig.dsp.isSwitching());
    EXPECT_NE(rig.dsp.currentBankIndex(), fadingIn);
    EXPECT_EQ(rig.dsp.bank(rig.dsp.currentBankIndex()).key[0].kind, kNotch);
}

// ---- Mid/Side glide ----

TEST(EqualizerMatrix, GlidesAlongASmoothstepWithoutSwitchingBanks)
{
    // Position 1 is Mid/Side and 0 Left/Right. The position itself moves in equal steps of 1/75
    // per 64-frame block, so after 15 blocks it is 0.8, and it takes the same 4800 frames as a
    // crossfade.
    Rig rig(48000.0f, C::automatic, C::midSide);
    rig.section(1, {S::peak, S::slope12, 700.0f, 0.5f, 5.0f, S::stereo});
    std::vector<float> l = noise(64, 17), r = noise(64, 18);
    rig.process(l, r);
    rig.process(l, r);
    ASSERT_FALSE(rig.dsp.isSwitching());
    EXPECT_EQ(rig.dsp.matrixPosition(), 1.0f);
    rig.setInt(I::eqMode, C::leftRight);
    for (int b = 1; b <= 75; ++b) {
        rig.process(l, r);
        EXPECT_FALSE(rig.dsp.isSwitching());
        EXPECT_NEAR(rig.dsp.matrixPosition(), 1.0f - float(b) / 75.0f, 1e-5) << b;
    }
    EXPECT_NEAR(rig.dsp.matrixPosition(), 0.0f, 1e-5);
    // Repeated steps leave a rounding remainder near zero; one block more must settle on exactly
    // 0.
    rig.process(l, r);
    EXPECT_EQ(rig.dsp.matrixPosition(), 0.0f);
}

TEST(EqualizerMatrix, WithoutSectionsTheGlideKeepsTheAudio)
{
    Rig rig(48000.0f, C::off, C::midSide);
    std::vector<float> l = noise(9600, 19), r = noise(9600, 20);
    const std::vector<float> inL = l, inR = r;
    // Runs on copies, leaving l and r intact as input. This block settles the processor on
    // Mid/Side, so that the change after it is a glide and not a starting value.
    std::vector<float> firstL(l.begin(), l.begin() + 64), firstR(r.begin(), r.begin() + 64);
    rig.process(firstL, firstR);
    rig.setInt(I::eqMode, C::leftRight);
    rig.process(l, r);
    double stray = 0.0;
    // Keeps the worst deviation of either channel. Encoding and decoding have to cancel at each
    // position along the way, and the 9600 frames cover the 4800 of the glide and as many after
    // it.
    for (size_t i = 0; i < l.size(); ++i)
        stray = std::max({stray, std::fabs(double(l[i]) - inL[i]), std::fabs(double(r[i]) - inR[i])});
    EXPECT_LT(stray, 1e-5);
}

// ---- Meters ----

TEST(EqualizerMeters, APeakHoldsHalfASecondThenHalvesEveryFiftyMilliseconds)
{
    Rig rig(48000.0f, C::off);
    std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
    l[0] = 1.0f;
    r[0] = -0.5f;
    std::vector<float> head(l.begin(), l.begin() + 64), headR(r.begin(), r.begin() + 64);
    // The peaks are read from the model although nothing was published: publishOutputs holds back
    // the streams, not the meter values.
    rig.process(head, headR);
    EXPECT_FLOAT_EQ(fromRawData<float>(rig.model.peakLeft.raw), 1.0f);
    EXPECT_FLOAT_EQ(fromRawData<float>(rig.model.peakRight.raw), 0.5f);
    struct Point
    {
        // Frames since the start, not the length of a step. The impulse is at frame 0 and the hold
        // lasts 24000 frames at 48 kHz, so 23936 is still inside it; from then on each 2400 frames
        // halve the value.
        size_t frames;
        float left;
    };
    size_t done = 64;
    for (const Point p : {Point{23936, 1.0f}, Point{24000 + 2400, 0.5f}, Point{24000 + 4800, 0.25f},
                          Point{24000 + 7200, 0.125f}}) {
        // Feeds just the silence still missing to reach the point: 23936 - 64 = 23872 frames for
        // the first one.
        std::vector<float> a(p.frames - done, 0.0f), b(p.frames - done, 0.0f);
        rig.process(a, b);
        done = p.frames;
        EXPECT_NEAR(fromRawData<float>(rig.model.peakLeft.raw), p.left, p.left * 0.01f) << p.frames;
    }
}

// The meters take a block at once where they can; each block must leave them where stepping
// every output sample would: the peaks exactly, the mean squares within the steps' rounding.
TEST(EqualizerMeters, EveryBlockEndsWhereSampleStepsEnd)
{
    Rig rig(48000.0f, C::off, C::leftRight);
    // Reference meters, stepped sample by sample. Their constants have to match those of the
    // processor's own meters, so a change to the ballistics there must be made here too.
    HalfLifeFollower meanSquare[2] = {{0.1f, 0.1f, 0.0f}, {0.1f, 0.1f, 0.0f}};
    PeakHoldMeter peak[2] = {{0.05f, 0.01f}, {0.05f, 0.01f}};
    for (int c = 0; c < 2; ++c) {
        meanSquare[c].prepare(48000.0f);
        peak[c].prepare(48000.0f);
        peak[c].clear();
        // Takes over the hold timer as the processor has it, so that the two can be compared
        // exactly from the first block on.
        peak[c].held = rig.dsp.peak(c).held;
    }
    // Bursts with new maxima, long quiet stretches where the holds run out mid-block, blocks
    // of odd lengths, one channel louder than the other.
    std::mt19937 random(41);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    int blocks = 0;
    for (const float level : {0.5f, 0.05f, 0.8f, 0.01f, 0.3f}) {
        for (int k = 0; k < 300; ++k, ++blocks) {
            // Lengths 1, 38, 11, 48 and so on. As 37 and 64 share no factor, 64 blocks in a row
            // visit every length from 1 to 64, and none is long enough for the rig to split it.
            const size_t n = 1 + static_cast<size_t>(k * 37) % 64;
            std::vector<float> l(n), r(n);
            for (size_t i = 0; i < n; ++i) {
                l[i] = level * d(random);
                r[i] = 0.5f * level * d(random);
            }
            rig.process(l, r);
            // After process the vectors hold the output, and that is what the meters measure, so
            // the references have to be stepped here and not before the call.
            for (size_t i = 0; i < n; ++i) {
                meanSquare[0].step(l[i] * l[i]);
                meanSquare[1].step(r[i] * r[i]);
                peak[0].step(std::fabs(l[i]));
                peak[1].step(std::fabs(r[i]));
            }
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(rig.dsp.peak(c).shown, peak[c].shown) << blocks << " " << c;
                ASSERT_EQ(rig.dsp.peak(c).follower.value, peak[c].follower.value) << blocks << " " << c;
                ASSERT_EQ(rig.dsp.peak(c).held, peak[c].held) << blocks << " " << c;
                // The steps stall where an increment rounds away: 2^-24 / c of the value.
                const double band = 0x1p-24 / meanSquare[c].rise;
                ASSERT_NEAR(rig.dsp.meanSquare(c).value, meanSquare[c].value, 2.0 * band * meanSquare[c].value + 1e-12)
                    << blocks << " " << c;
            }
        }
    }
}

TEST(EqualizerMeters, ClearStateAndSilence)
{
    Rig rig(48000.0f, C::off);
    std::vector<float> l = noise(4800, 21), r = noise(4800, 22);
    rig.process(l, r);
    const float ms = rig.dsp.meanSquare(0).value;
    // Noise of ±0.5 has a mean square of about 0.083, so passing 0.01 shows the meter has risen
    // and has something to lose in the silent block.
    ASSERT_GT(ms, 0.01f);
    // No audio buffers are set: processSilence needs only the frame count.
    ProcessContext silent;
    silent.frames = 64;
    rig.dsp.processSilence(silent);
    const float c = rig.dsp.meanSquare(0).rise;
    // The silent block must count as 64 zero samples, each scaling the value by 1 - c.
    EXPECT_NEAR(rig.dsp.meanSquare(0).value, ms * std::pow(1.0 - c, 64), 1e-7);
    EXPECT_FLOAT_EQ(fromRawData<float>(rig.model.msLeft.raw), rig.dsp.meanSquare(0).value);

    rig.dsp.clearState();
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(rig.dsp.meanSquare(ch).value, 0.0f);
        // The follower rests at 0.01, not at zero, while the peak shown is zero. Code that
        // compares a cleared meter with zero has to look at shown.
        EXPECT_EQ(rig.dsp.peak(ch).follower.value, 0.01f);
        EXPECT_EQ(rig.dsp.peak(ch).shown, 0.0f);
    }
}

// ---- Streams ----

struct StreamCase
{
    const char* name;
    float rate;
    int32_t eqMode;
    // Only the side-chain setting feeds the side-chain stream. With any other one it must stay
    // empty although a key is connected.
    int32_t referenceMode;
    bool publish;
};

class EqualizerStreams : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(EqualizerStreams, CarryTheBlocksInTheirDomains)
{
    const StreamCase c = GetParam();
    Rig rig(c.rate, C::automatic, c.eqMode);
    rig.setInt(I::referenceMode, c.referenceMode);
    constexpr size_t n = 640;
    std::vector<float> l = noise(n, 23), r = noise(n, 24), kl = noise(n, 25), kr = noise(n, 26);
    // Copied before the bad samples go in, so the expected stream can be built from the finite
    // values with just those two replaced by zero.
    const std::vector<float> keyL = kl, keyR = kr;
    // Non-finite key samples reach the stream as silence.
    kl[100] = std::numeric_limits<float>::quiet_NaN();
    kr[101] = -std::numeric_limits<float>::infinity();
    rig.process(l, r, c.publish, &kl, &kr);

    EqualizerDspModel& m = rig.model;
    if (!c.publish) {
        EXPECT_EQ(m.monoStream->available(), 0);
        EXPECT_EQ(m.processedStream->available(), 0);
        EXPECT_EQ(m.sidechainStream->available(), 0);
        return;
    }
    std::vector<float> mono(n + 1);
    // Asks for one frame more than was sent, so a surplus frame would show up in the count
    // returned.
    ASSERT_EQ(m.monoStream->read(mono.data(), int(n + 1)), int(n));
    std::vector<StereoFrame> processed(n + 1), key(n + 1);
    ASSERT_EQ(m.processedStream->read(processed.data(), int(n + 1)), int(n));
    const bool midSide = c.eqMode == C::midSide;
    for (size_t i = 0; i < n; ++i) {
        // l and r are the output by now. The mono and processed streams line up with it even when
        // oversampling delays it.
        ASSERT_FLOAT_EQ(mono[i], (l[i] + r[i]) * 0.5f) << i;
        // Without sections the EQ's domain holds the output, encoded.
        const float first = midSide ? (l[i] + r[i]) * 0.5f : l[i];
        // The equaliser's side is right minus left, while the side-chain stream below uses left
        // minus right. The signs are opposite, so one expression cannot stand in for the other.
        const float second = midSide ? (r[i] - l[i]) * 0.5f : r[i];
        ASSERT_NEAR(processed[i].left, first, 1e-6) << i;
        ASSERT_NEAR(processed[i].right, second, 1e-6) << i;
    }
    if (c.referenceMode != ReferenceConstants::sidechain) {
        EXPECT_EQ(m.sidechainStream->available(), 0);
        return;
    }
    ASSERT_EQ(m.sidechainStream->read(key.data(), int(n + 1)), int(n));
    for (size_t i = 0; i < n; ++i) {
        const float kL = i == 100 ? 0.0f : keyL[i], kR = i == 101 ? 0.0f : keyR[i];
        // Compared exactly and at the same index: the key is neither filtered nor delayed, even in
        // the cases where the main signal comes out 15 frames late.
        ASSERT_EQ(key[i].left, midSide ? (kL + kR) * 0.5f : kL) << i;
        ASSERT_EQ(key[i].right, midSide ? (kL - kR) * 0.5f : kR) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Domains, EqualizerStreams,
                         ::testing::Values(StreamCase{"OversampledMidSide", 48000.0f, C::midSide, 1, true},
                                           StreamCase{"OversampledLeftRight", 44100.0f, C::leftRight, 1, true},
                                           StreamCase{"PlainMidSide", 96000.0f, C::midSide, 1, true},
                                           StreamCase{"PlainLeftRight", 96000.0f, C::leftRight, 1, true},
                                           StreamCase{"ReferenceOff", 48000.0f, C::midSide, 0, true},
                                           StreamCase{"ReferenceStored", 48000.0f, C::leftRight, 2, true},
                                           StreamCase{"NotPublishing", 48000.0f, C::midSide, 1, false}),
                         [](const auto& info) { return info.param.name; });

TEST(EqualizerStreams, AsleepTheyReceiveSilenceAndAFullRingHoldsOneLess)
{
    Rig rig(48000.0f);
    ProcessContext ctx;
    ctx.frames = 64;
    ctx.publishOutputs = true;
    // 1100 blocks of 64 are 70400 frames, more than a ring can take. It stops at 65535, and the
    // surplus is dropped.
    for (int b = 0; b < 1100; ++b)
        rig.dsp.processSilence(ctx);
    EXPECT_EQ(rig.model.monoStream->available(), 65535);
    EXPECT_EQ(rig.model.processedStream->available(), 65535);
    // No bus fed: the side-chain stream takes silence.
    EXPECT_EQ(rig.model.sidechainStream->available(), 65535);
    std::vector<StereoFrame> frames(65535);
    rig.model.sidechainStream->read(frames.data(), 65535);
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(),
                            [](const StereoFrame& f) { return f.left == 0.0f && f.right == 0.0f; }));
}

// A ring nobody reads fills up and takes nothing more; once read, the next sub-block's frames
// reach it again, those of that sub-block and no older ones.
TEST(EqualizerStreams, AFullRingTakesTheNextFramesOnceRead)
{
    Rig rig(96000.0f, C::off, C::leftRight);
    // 66048 frames are 1032 sub-blocks, 513 frames more than a ring holds. As 65535 = 1023 × 64 +
    // 63, the ring fills up inside a sub-block: the 1024th fits all but its last frame.
    std::vector<float> l = noise(66048, 31), r = noise(66048, 32), kl = noise(66048, 33), kr = noise(66048, 34);
    rig.process(l, r, true, &kl, &kr);
    EqualizerDspModel& m = rig.model;
    ASSERT_EQ(m.monoStream->available(), 65535);
    ASSERT_EQ(m.processedStream->available(), 65535);
    ASSERT_EQ(m.sidechainStream->available(), 65535);
    std::vector<float> mono(65535);
    std::vector<StereoFrame> frames(65535);
    // Frees 100 places in each ring, enough for one sub-block of 64. Only the counts matter here,
    // so two reads can share a buffer.
    for (const int taken : {m.monoStream->read(mono.data(), 100), m.processedStream->read(frames.data(), 100),
                            m.sidechainStream->read(frames.data(), 100)})
        ASSERT_EQ(taken, 100);

    std::vector<float> nl = noise(64, 35), nr = noise(64, 36), nkl = noise(64, 37), nkr = noise(64, 38);
    const std::vector<float> keyL = nkl, keyR = nkr;
    rig.process(nl, nr, true, &nkl, &nkr);
    // What is left of the first fill. The new sub-block follows directly at this index, giving
    // 65435 + 64 = 65499 frames in all; anything from the 513 refused frames would push it back.
    constexpr int kept = 65535 - 100;
    ASSERT_EQ(m.monoStream->read(mono.data(), 65535), kept + 64);
    std::vector<StereoFrame> key(65535);
    ASSERT_EQ(m.processedStream->read(frames.data(), 65535), kept + 64);
    ASSERT_EQ(m.sidechainStream->read(key.data(), 65535), kept + 64);
    for (size_t i = 0; i < 64; ++i) {
        const size_t at = kept + i;
        ASSERT_FLOAT_EQ(mono[at], (nl[i] + nr[i]) * 0.5f) << i;
        ASSERT_NEAR(frames[at].left, nl[i], 1e-6) << i;
        ASSERT_NEAR(frames[at].right, nr[i], 1e-6) << i;
        ASSERT_EQ(key[at].left, keyL[i]) << i;
        ASSERT_EQ(key[at].right, keyR[i]) << i;
    }
    // Before them, the frames the ring took first, from the 101st on.
    ASSERT_EQ(key[0].left, kl[100]);
    // Index 65434 after 100 frames were taken is input frame 65534, the last that fitted. The next
    // entry is already from the new sub-block.
    ASSERT_EQ(key[kept - 1].left, kl[65534]);
}

TEST(EqualizerStreams, AMissingSidechainBusReadsAsSilence)
{
    // The rig gets no key, yet the stream receives a frame of silence per frame of audio, so a
    // reader sees it advance at the same pace as the others.
    Rig rig(48000.0f, C::off, C::leftRight);
    std::vector<float> l = noise(128, 27), r = noise(128, 28);
    rig.process(l, r, true);
    std::vector<StereoFrame> key(129);
    ASSERT_EQ(rig.model.sidechainStream->read(key.data(), 129), 128);
    for (size_t i = 0; i < 128; ++i)
        ASSERT_TRUE(key[i].left == 0.0f && key[i].right == 0.0f) << i;
}

// ---- The stage kernel ----

// Where a running sum is had in one go it has the additions' own bits; the peak meters' hold
// timers at the usual rates are had in one go, a sum leaving its binade or a step halfway
// between two spacings is not.
TEST(EqualizerKernels, RunningSumInOneGoIsTheAdditionsBits)
{
    struct Case
    {
        float start;
        float step;
        int n;
        bool inOneGo;
    };
    // Each addition then lands on a tie, which rounds to the even last bit: from an even sum the
    // step is two spacings, from an odd one only one. The increment depends on the sum itself, so
    // it cannot be multiplied by n.
    const float tie = 1.5f * std::ldexp(1.0f, -23); // halfway between spacings of [1, 2)
    const Case cases[] = {
        {0.3f, 1.0f / 48000.0f, 64, true},
        {0.3f, 1.0f / 44100.0f, 64, true},
        {0.03f, 1.0f / 192000.0f, 64, true},
        {0.26f, 1.0f / 22050.0f, 1, true},
        {std::nextafter(0.5f, 0.0f) - 64.0f / 48000.0f, 1.0f / 48000.0f, 64, true},
        {0.4999f, 1.0f / 48000.0f, 64, false}, // reaches 0.5
        {1.0f / 48000.0f, 1.0f / 48000.0f, 2, false}, // 2 × the start leaves its binade
        {1.0f, tie, 3, false},
        {1.0f, 2.0f * tie, 3, true},
        {1.0f, std::ldexp(1.0f, -26), 64, true}, // below half a spacing: sticks
        {FLT_MAX, 1.0f, 64, true},
        {0.0f, 1.0f / 48000.0f, 8, false},
        {1e-40f, 1e-41f, 8, false}, // subnormal
        {-0.25f, 1.0f / 48000.0f, 8, false},
        {0.25f, -1.0f / 48000.0f, 8, false},
        {0.25f, std::numeric_limits<float>::quiet_NaN(), 8, false},
        {0.25f, 1.0f / 48000.0f, 0, false},
    };
    for (const Case& c : cases) {
        // The -1 values are markers: when the function declines, it must leave both outputs as
        // they were.
        float before = -1.0f, last = -1.0f;
        const bool inOneGo = runningSum(c.start, c.step, c.n, before, last);
        EXPECT_EQ(inOneGo, c.inOneGo) << c.start << " + " << c.n << " × " << c.step;
        if (!inOneGo) {
            EXPECT_EQ(before, -1.0f);
            continue;
        }
        // The plain loop is the reference. previous ends as the sum before the last addition, so
        // for n = 1 it is the start value itself.
        float sum = c.start, previous = c.start;
        for (int i = 0; i < c.n; ++i) {
            previous = sum;
            sum += c.step;
        }
        EXPECT_EQ(std::bit_cast<uint32_t>(last), std::bit_cast<uint32_t>(sum)) << c.start << " + " << c.step;
        EXPECT_EQ(std::bit_cast<uint32_t>(before), std::bit_cast<uint32_t>(previous)) << c.start << " + " << c.step;
    }
    // Timers at every rate from any start on the way to the hold's end: the same bits each time
    // the sums are had in one go, and in one go for most 64-frame blocks.
    for (const float rate : {22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f}) {
        const float step = 1.0f / rate;
        float held = step;
        int inOneGo = 0, blocks = 0;
        while (held < PeakHoldMeter::holdSeconds) {
            float before = 0.0f, last = 0.0f;
            const bool once = runningSum(held, step, 64, before, last);
            float previous = held;
            for (int i = 0; i < 64; ++i) {
                previous = held;
                // The timer always advances by the real additions, so each block starts from a
                // value a sample-by-sample meter would reach, even after a block that was
                // declined.
                held += step;
            }
            if (once) {
                ASSERT_EQ(std::bit_cast<uint32_t>(last), std::bit_cast<uint32_t>(held)) << rate;
                ASSERT_EQ(std::bit_cast<uint32_t>(before), std::bit_cast<uint32_t>(previous)) << rate;
            }
            inOneGo += once ? 1 : 0;
            ++blocks;
        }
        // At 22050 Hz half a second is about 172 blocks. Sums that cross a power of two are
        // declined, which happens mostly among the small values at the start, so three quarters
        // leaves room for them.
        EXPECT_GT(inOneGo, blocks * 3 / 4) << rate;
    }
}

// Stages run four, eight or twelve to a pass over the block; each must see exactly what it
// would see run over the whole block on its own, across calls, in every build.
TEST(EqualizerKernels, GroupedStagesMatchOneStageAtATime)
{
    std::mt19937 random(35);
    std::uniform_real_distribution<double> pole(-0.9, 0.9), zero(-1.0, 1.0);
    // Counts below, at and just past the groups of four, eight and twelve, plus mixtures such as
    // 23 and 35 that leave a remainder.
    for (int stages : {1, 2, 3, 4, 5, 8, 9, 12, 13, 16, 20, 23, 24, 35}) {
        std::vector<StageCoefficients> coefficients(static_cast<size_t>(stages));
        for (StageCoefficients& c : coefficients) {
            // Poles at p and q (real, inside the unit circle), zeros anywhere, per lane.
            const double p1 = pole(random), p2 = pole(random), p3 = pole(random), p4 = pole(random);
            c = {LanePair{zero(random), zero(random)}, LanePair{zero(random), zero(random)},
                 LanePair{zero(random), zero(random)}, LanePair{-(p1 + p2), -(p3 + p4)}, LanePair{p1 * p2, p3 * p4}};
        }
        // The fused build, then the same with the AVX-512 stage loop where the CPU has it.
        for (int build : {0, 1, 2}) {
            const bool fma = build > 0;
            dsp::useFma(fma);
            useWideStages(build == 2);
            // Both sets of states start at zero for each build and carry over from one piece to
            // the next, so a state stored wrongly at the end of a call shows in the following
            // piece.
            std::vector<StageState> states(static_cast<size_t>(stages)), plain(static_cast<size_t>(stages));
            std::vector<const StageCoefficients*> cp;
            std::vector<StageState*> sp;
            for (int k = 0; k < stages; ++k) {
                cp.push_back(&coefficients[static_cast<size_t>(k)]);
                sp.push_back(&states[static_cast<size_t>(k)]);
            }
            const std::vector<float> l = noise(700, 36), r = noise(700, 37);
            size_t done = 0;
            // Odd lengths and ones around multiples of 16, to reach every way in and out of the
            // grouped loops. They add up to 642; the total must stay within the 700 samples of
            // noise.
            for (int n : {1, 7, 128, 12, 13, 64, 5, 100, 18, 37, 16, 17, 20, 21, 22, 27, 32, 33, 34, 35}) {
                std::vector<StereoFrame> frames(static_cast<size_t>(n)), expected(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    frames[static_cast<size_t>(i)] = expected[static_cast<size_t>(i)] = {l[done + i], r[done + i]};
                done += static_cast<size_t>(n);
                runStages(cp.data(), sp.data(), stages, frames.data(), n);
                for (int k = 0; k < stages; ++k) {
                    const StageCoefficients& c = coefficients[static_cast<size_t>(k)];
                    StageState& s = plain[static_cast<size_t>(k)];
                    for (StereoFrame& f : expected) {
                        const LanePair x = {f.left, f.right};
                        // The brackets fix the order of the additions. Regrouping them changes the
                        // rounding, and the comparison below is exact.
                        const LanePair y = (c.b0 * x + ((c.b1 * s.x1 + c.b2 * s.x2) - c.a2 * s.y2)) - c.a1 * s.y1;
                        s.x2 = s.x1;
                        s.x1 = x;
                        s.y2 = s.y1;
                        s.y1 = y;
                        // Each stage hands its output on as float, so this narrowing between
                        // stages is part of the expected result. The stage's own states keep the
                        // double values.
                        f = {static_cast<float>(y[0]), static_cast<float>(y[1])};
                    }
                }
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(frames[static_cast<size_t>(i)].left, expected[static_cast<size_t>(i)].left)
                        << stages << " " << build << " " << i;
                    ASSERT_EQ(frames[static_cast<size_t>(i)].right, expected[static_cast<size_t>(i)].right)
                        << stages << " " << build << " " << i;
                }
            }
        }
        // The build choice outlasts this test, so it is put back for the ones that run after it.
        dsp::useFma(true);
        useWideStages(true);
    }
}

// Settled on Left/Right or Mid/Side, the processor applies the matrices while it packs and
// unpacks the frames: each pass must give the bits of the separate steps, signed zeros,
// subnormals and non-finite input included, on either build.
TEST(EqualizerKernels, MatricesAppliedWhilePackingGiveTheSeparateStepsBits)
{
    std::vector<float> l = noise(70, 40), r = noise(70, 41);
    const float specials[] = {-0.0f, 0.0f, std::numeric_limits<float>::denorm_min(), -FLT_MIN / 4.0f, FLT_MIN,
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), FLT_MAX, -FLT_MAX};
    // Puts each special value on the left together with every third one on the right (-0, a
    // negative subnormal, +infinity and -FLT_MAX). The 40 pairs land on 40 different positions of
    // the 70; the others keep their noise.
    for (size_t i = 0; i < std::size(specials); ++i)
        for (size_t j = 0; j < std::size(specials); j += 3) {
            l[(i * 7 + j) % l.size()] = specials[i];
            r[(i * 7 + j) % r.size()] = specials[j];
        }
    const int n = static_cast<int>(l.size());
    // Compared as bits because == treats -0 and 0 as equal and finds a NaN unequal to itself.
    const auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
    // Left/Right and Mid/Side, into and out of the channel domain.
    const float matrices[4][4] = {{1.0f, 0.0f, -0.0f, 1.0f},
                                  {1.0f, -0.0f, 0.0f, 1.0f},
                                  {0.5f, 0.5f, -0.5f, 0.5f},
                                  {1.0f, -1.0f, 1.0f, 1.0f}};
    for (bool fma : {false, true}) {
        dsp::useFma(fma);
        for (int k = 0; k < 4; ++k) {
            const float* m = matrices[k];
            std::vector<StereoFrame> packed(l.size()), expected(l.size());
            packFiniteMatrix(packed.data(), l.data(), r.data(), n, m);
            packFinite(expected.data(), l.data(), r.data(), n);
            corvid::applyMatrix(m, expected.data(), expected.data(), n);
            std::vector<float> outL(l.size()), outR(l.size()), wantL(l.size()), wantR(l.size());
            // Input is the block already transformed once. That m is not undoing itself here does
            // not matter: the combined and the separate way only need the same input.
            unpackMatrix(outL.data(), outR.data(), expected.data(), n, m);
            // Transformed in place, so it works on a copy; expected is still needed for the
            // comparison with packed.
            std::vector<StereoFrame> through(expected);
            corvid::applyMatrix(m, through.data(), through.data(), n);
            unpackFrames(wantL.data(), wantR.data(), through.data(), n);
            for (size_t i = 0; i < l.size(); ++i) {
                ASSERT_EQ(bits(packed[i].left), bits(expected[i].left)) << fma << " " << k << " " << i;
                ASSERT_EQ(bits(packed[i].right), bits(expected[i].right)) << fma << " " << k << " " << i;
                ASSERT_EQ(bits(outL[i]), bits(wantL[i])) << fma << " " << k << " " << i;
                ASSERT_EQ(bits(outR[i]), bits(wantR[i])) << fma << " " << k << " " << i;
            }
        }
    }
    dsp::useFma(true);
}

// The up-sampler gives the same frames whatever pieces the input comes in: one frame at a
// time, odd pieces and pieces longer than it works through at once, on either build.
TEST(EqualizerKernels, UpsamplingIsTheSameInAnyPieces)
{
    const std::vector<float> l = noise(700, 38), r = noise(700, 39);
    // Cuts the input into pieces, repeating the list until all is used and shortening the last
    // one. A zero in the list is a call with no frames, which must leave the history alone; a list
    // of zeros only would not end.
    const auto run = [&](const std::vector<int>& pieces) {
        HalfBandUpsampler up;
        // Two frames come out for each one in, which is why the write position is twice the read
        // position.
        std::vector<StereoFrame> out(2 * l.size());
        size_t done = 0;
        for (size_t k = 0; done < l.size(); ++k) {
            const int n = std::min(pieces[k % pieces.size()], static_cast<int>(l.size() - done));
            upsample(up, l.data() + done, r.data() + done, out.data() + 2 * done, n);
            done += static_cast<size_t>(n);
        }
        return out;
    };
    for (bool fma : {false, true}) {
        dsp::useFma(fma);
        // Made anew for each build: pieces are compared with single frames on the same build, not
        // one build with the other.
        const std::vector<StereoFrame> single = run({1});
        for (const std::vector<int>& pieces :
             {std::vector<int>{64}, {3, 4, 5}, {0, 17, 130}, {7, 100, 1, 64, 65}, {700}}) {
            const std::vector<StereoFrame> out = run(pieces);
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(out[i].left, single[i].left) << fma << " " << pieces.size() << " " << i;
                ASSERT_EQ(out[i].right, single[i].right) << fma << " " << pieces.size() << " " << i;
            }
        }
    }
    dsp::useFma(true);
}

// ---- Faults kept out ----

struct EdgeCase
{
    const char* name;
    Section section;
    float offset;
};

class EqualizerNearNyquist : public ::testing::TestWithParam<EdgeCase>
{
};

// At 32 kHz without oversampling the top cutoffs lie beyond half the rate.
TEST_P(EqualizerNearNyquist, TenSecondsOfNoiseStayFiniteAndBounded)
{
    const EdgeCase c = GetParam();
    Rig rig(32000.0f, C::off);
    rig.section(0, c.section);
    rig.setFloat(I::offset, c.offset);
    // Ten seconds at 32 kHz, long enough for a slowly growing instability to show.
    std::vector<float> l = noise(320000, 29), r = noise(320000, 30);
    rig.process(l, r);
    float peak = 0.0f;
    for (size_t i = 0; i < l.size(); ++i) {
        // Checked before the maximum is taken, because a NaN can get lost in the comparisons of
        // std::max and leave the peak looking normal.
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
        peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
    }
    // The largest boost here is 30 dB, about 31.6 times, which takes a level of 0.5 to 15.8. The
    // bound leaves room for noise to overshoot that, but not for a design that runs away.
    EXPECT_LT(peak, 40.0f);
}

// The first cases set 20480 Hz directly, above the 16 kHz that half the rate allows. The offset
// cases get there by transposition: 120 is ten doublings, taking 1000 and 100 Hz far past the top,
// where the cutoff is held.
INSTANTIATE_TEST_SUITE_P(
    Sections, EqualizerNearNyquist,
    ::testing::Values(EdgeCase{"HighCut6", {S::highCut, S::slope6, 20480.0f}, 0.0f},
                      EdgeCase{"LowCut18", {S::lowCut, S::slope18, 20480.0f}, 0.0f},
                      EdgeCase{"LowShelf6", {S::lowShelf, S::slope6, 20480.0f, 0.5f, 12.0f}, 0.0f},
                      EdgeCase{"Peak", {S::peak, S::slope48, 20480.0f, 0.9f, 30.0f}, 0.0f},
                      EdgeCase{"Notch", {S::notch, S::slope24, 20480.0f, 0.1f}, 0.0f},
                      EdgeCase{"HighShelfByOffset", {S::highShelf, S::slope18, 1000.0f, 0.5f, -20.0f}, 120.0f},
                      EdgeCase{"PeakByOffset", {S::peak, S::slope96, 100.0f, 1.0f, 30.0f}, 120.0f}),
    [](const auto& info) { return info.param.name; });

class EqualizerNonFinite : public ::testing::TestWithParam<float>
{
};

TEST_P(EqualizerNonFinite, ASampleActsAsZero)
{
    const float bad = GetParam();
    // Two runs that differ only in the value at three places. A NaN in a recursive filter would
    // stay in its state, and the Mid/Side matrix would carry it to the other channel, so
    // everything after it would differ from the run with zeros.
    const auto run = [&](float at) {
        Rig rig(48000.0f);
        rig.section(0, {S::peak, S::slope24, 3000.0f, 0.7f, 9.0f, S::stereo});
        rig.section(1, {S::lowCut, S::slope12, 60.0f, 0.5f, 0.0f, S::a});
        std::vector<float> l = noise(4096, 31), r = noise(4096, 32);
        l[70] = at;
        r[1000] = at;
        l[1001] = at;
        rig.process(l, r, true);
        l.insert(l.end(), r.begin(), r.end());
        // The meters are part of the result too: a NaN taken into the running mean would stay
        // there after the audio is clear again.
        l.push_back(rig.dsp.meanSquare(0).value);
        l.push_back(rig.dsp.peak(1).shown);
        return l;
    };
    EXPECT_EQ(run(bad), run(0.0f));
}

INSTANTIATE_TEST_SUITE_P(Values, EqualizerNonFinite,
                         ::testing::Values(std::numeric_limits<float>::quiet_NaN(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()));

TEST(EqualizerOversampling, ComingBackReplaysNoneOfTheOldAudio)
{
    // The loud stretch of ±0.9 fills the resamplers' histories. They then stand unused while
    // oversampling is off, and must be empty when it returns.
    Rig rig(48000.0f, C::x2);
    std::vector<float> loudL(1024, 0.9f), loudR(1024, -0.9f);
    rig.process(loudL, loudR);
    rig.setInt(I::oversample, C::off);
    std::vector<float> plainL = noise(640, 33), plainR = noise(640, 34);
    rig.process(plainL, plainR);
    // Latency follows the parameter during processing, with no new call to prepare.
    EXPECT_EQ(rig.dsp.getLatency(), 0);
    rig.setInt(I::oversample, C::x2);
    std::vector<float> l(256, 0.0f), r(256, 0.0f);
    rig.process(l, r);
    EXPECT_EQ(rig.dsp.getLatency(), 15);
    // The input is silence and no section is on, so any nonzero sample has to come from an old
    // history. Leftovers would show at the very start, where the 15 frames of delay are read from
    // it.
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(l[i], 0.0f) << i;
        ASSERT_EQ(r[i], 0.0f) << i;
    }
}

} // namespace
} // namespace corvid::equalizer
