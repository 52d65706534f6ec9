// The dispersion processor: a silent chain at Amount 0, the count crossfade both ways, the
// design's frequency cap, flat magnitude with the delay peaking at Frequency, the analysis
// taps (mono, both blocks completing at once, no consumer), prepare and wake, non-finite
// input and allocation-free processing.
#include "products/ravelon/RavelonDsp.h"
#include "products/ravelon/RavelonModels.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace corvid::ravelon {
namespace {

// A linear congruential generator that relies on unsigned wrap-around, so a seed gives the same
// signal on any machine. The upper 24 bits divided by 2^23 give 0 up to just under 2, and the
// result lies in -0.5 to just under 0.5. Dropping the low byte leaves integers that a float holds
// exactly.
std::vector<float> noise(size_t frames, uint32_t seed)
{
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Compares bytes instead of values, because NaN never equals itself and 0 equals -0. The
// pass-through test sends a NaN and needs it back unchanged.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// One processor with its model and both analysis blocks, reaching into the processor's members so
// that tests can look at section states, counts and tap positions.
struct Rig
{
    explicit Rig(float rate = 48000.0f, int32_t amount = 8, float frequency = 1000.0f, float pinch = 2.0f)
        : model(makeModel()), dsp(model.get(), HostContext{1, 1, 0}, 0)
    {
        // prepare leaves the section count unset, so the first sub-block adopts the amount set
        // afterwards without a fade. The bit-exact comparisons from frame 0 depend on that.
        dsp.prepare(rate);
        set(amount, frequency, pinch);
    }

    static std::unique_ptr<RavelonDspModel> makeModel()
    {
        auto m = std::make_unique<RavelonDspModel>(HostContext{1, 1, 0});
        m->inputBlock = std::make_shared<AnalysisBlock>();
        m->outputBlock = std::make_shared<AnalysisBlock>();
        return m;
    }

    void set(int32_t amount, float frequency, float pinch)
    {
        model->setParameterValue(RavelonIndex::amount, toRawData(amount));
        model->setParameterValue(RavelonIndex::frequency, toRawData(frequency));
        model->setParameterValue(RavelonIndex::pinch, toRawData(pinch));
    }
    void setAmount(int32_t amount) { model->setParameterValue(RavelonIndex::amount, toRawData(amount)); }
    // What the processor reads: the values as they came back through their mappers.
    double frequency() const { return fromRawData<float>(model->frequency.raw); }
    // Bit-exact comparisons must feed the reference chain these values and not the requested ones,
    // since a trip through the mapper may change the last bits.
    double pinch() const { return fromRawData<float>(model->pinch.raw); }

    // One sub-block in place; a null right channel is a mono bus.
    void block(float* left, float* right, int n, bool analysis = true)
    {
        // Processing happens in place, so the caller's buffers hold the output afterwards. Tests
        // that need the input must copy it first.
        ProcessContext ctx;
        ctx.main = StereoBuffer(left, right);
        ctx.frames = n;
        ctx.publishOutputs = analysis;
        dsp.process(ctx);
    }
    // Both channels the same signal, in sub-blocks of 64; returns the left output.
    std::vector<float> run(std::vector<float> left)
    {
        // The vector arrives by value, so the caller's signal stays untouched. The last sub-block
        // is shorter when the length is not a multiple of 64.
        std::vector<float> right = left;
        for (size_t done = 0; done < left.size(); done += 64) {
            const int n = static_cast<int>(std::min<size_t>(64, left.size() - done));
            block(left.data() + done, right.data() + done, n);
        }
        return left;
    }

    // Looks at sections from up to but not including to, in both channels, and wants exact zeros:
    // a tail that has merely decayed does not count.
    bool statesZero(int from, int to) const
    {
        for (int i = from; i < to; ++i) {
            const SectionState& s = dsp.sections[i];
            for (int ch = 0; ch < 2; ++ch)
                if (s.x1[ch] != 0.0 || s.x2[ch] != 0.0 || s.y1[ch] != 0.0 || s.y2[ch] != 0.0)
                    return false;
        }
        return true;
    }

    // Declared before the processor, which is built from its raw pointer: members are constructed
    // in this order and destroyed in reverse, so the model outlives its user.
    std::unique_ptr<RavelonDspModel> model;
    RavelonDsp dsp;
};

// The chain written out plainly: per section and frame, double state, float in between.
std::vector<float> literalChain(std::vector<float> x, int sections, double rate, double f, double q)
{
    // The design limits the frequency to 0.49 of the sample rate, just below the Nyquist limit,
    // and the reference has to do the same.
    const double w = 2.0 * std::numbers::pi * std::min(0.49 * rate, f) / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double b0 = (1.0 - alpha) / (1.0 + alpha), b1 = -2.0 * std::cos(w) / (1.0 + alpha), b2 = 1.0;
    // The feedback coefficients mirror the feed-forward ones (a1 = b1, a2 = b0, b2 = 1), which
    // makes the section an all-pass: it shifts phase and leaves the magnitude at 1.
    const double a1 = b1, a2 = b0;
    for (int s = 0; s < sections; ++s) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& v : x) {
            const double in = v;
            // Results are compared bit by bit, so the order of these terms matters; regrouping
            // them could change the last bit.
            const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The older sample is moved on before the newer one overwrites it; the other way
            // round, both delays would hold the same value.
            x2 = x1, x1 = in, y2 = y1, y1 = y;
            // Rounding to float between sections is part of the expected result. Carrying doubles
            // through the chain would no longer match the processor's bits.
            v = static_cast<float>(y);
        }
    }
    return x;
}

TEST(RavelonDsp, AmountZeroPassesBitExactAndTapsOnlyTheInput)
{
    Rig rig(48000.0f, 0);
    // One analysis block of 2048 frames plus one more sub-block, so the input block fills and is
    // published while input keeps arriving.
    std::vector<float> in = noise(2048 + 64, 3);
    in[5] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> out = rig.run(in);
    EXPECT_TRUE(sameBits(in, out));
    EXPECT_EQ(rig.model->inputBlock->ready.load(), 1);
    // The stereo tap stores the plain sum of the channels.
    EXPECT_EQ(rig.model->inputBlock->data[100], in[100] + in[100]);
    EXPECT_EQ(rig.model->inputBlock->data[2047], in[2047] + in[2047]);
    // With no sections in the chain there is no processed signal to show, so the output block is
    // neither filled nor published.
    EXPECT_EQ(rig.model->outputBlock->ready.load(), 0);
    EXPECT_TRUE(std::all_of(rig.model->outputBlock->data.begin(), rig.model->outputBlock->data.end(),
                            [](float v) { return v == 0.0f; }));
}

TEST(RavelonDsp, TheChainIsTheLiteralSectionLoop)
{
    for (int amount : {1, 5, 8, 32}) {
        Rig rig(44100.0f, amount, 700.0f, 3.0f);
        const std::vector<float> in = noise(640, 11);
        // The 640 frames make ten sub-blocks, while the reference runs through in one go, so
        // states that were not carried over a sub-block boundary would show.
        EXPECT_TRUE(sameBits(rig.run(in), literalChain(in, amount, 44100.0, rig.frequency(), rig.pinch()))) << amount << " sections";
    }
}

TEST(RavelonDsp, CountChangesCrossfadeOverTheSubBlock)
{
    const std::vector<float> warm = noise(64, 5), next = noise(64, 6);
    // The eight sections run over both blocks without a break, so index 64 onwards is what a chain
    // already warmed up by the first block gives for the second.
    const std::vector<float> eight = literalChain([&] {
        std::vector<float> both = warm;
        both.insert(both.end(), next.begin(), next.end());
        return both;
    }(), 8, 48000.0, 1000.0, 2.0);

    {
        // 0 → 8: from the input to the eight sections' output. Those sections start from zero.
        Rig rig(48000.0f, 0);
        rig.run(warm);
        rig.setAmount(8);
        const std::vector<float> out = rig.run(next);
        const std::vector<float> fresh = literalChain(next, 8, 48000.0, 1000.0, 2.0);
        EXPECT_EQ(out[0], next[0]);
        // The new chain's weight at frame k is k / 64: none at frame 0, which is therefore exactly
        // the input, and 63/64 at the last frame. The remaining 1/64 still comes from the old
        // signal.
        EXPECT_NEAR(out[63], next[63] / 64.0f + fresh[63] * 63.0f / 64.0f, 1e-6f);
        EXPECT_EQ(rig.dsp.sectionCount, 8);
    }
    {
        // 8 → 0: from the sections' output to the input; the eight states end at zero.
        Rig rig(48000.0f, 8);
        rig.run(warm);
        rig.setAmount(0);
        const std::vector<float> out = rig.run(next);
        // The fade starts fully on the old side, so frame 0 is the warm chain's output; at frame
        // 63 that chain is down to 1/64.
        EXPECT_NEAR(out[0], eight[64], 1e-6f);
        EXPECT_NEAR(out[63], next[63] * 63.0f / 64.0f + eight[127] / 64.0f, 1e-6f);
        // Sections that are switched off have to be cleared, so that a later rise of the count
        // starts them from zero and not from an old tail.
        EXPECT_TRUE(rig.statesZero(0, 8));
        EXPECT_EQ(rig.dsp.sectionCount, 0);
    }
}

TEST(RavelonDsp, FrequenciesAboveTheCapAreDesignedAtIt)
{
    // 0.49 × 32 kHz = 15680 Hz.
    const BiquadCoefficients c = RavelonDsp::design(32000.0f, 20000.0f, 1.0f);
    const double w = 2.0 * std::numbers::pi * 15680.0 / 32000.0;
    // With pinch 1 the divisor 2 × pinch is simply 2.
    const double alpha = std::sin(w) / 2.0;
    EXPECT_NEAR(c.a1, -2.0 * std::cos(w) / (1.0 + alpha), 1e-12);
    EXPECT_NEAR(c.b0, (1.0 - alpha) / (1.0 + alpha), 1e-12);
    EXPECT_EQ(c.b2, 1.0);
}

TEST(RavelonDsp, MagnitudeStaysFlatAndTheDelayPeaksAtFrequency)
{
    const struct
    {
        float frequency;
        float pinch;
    } cases[] = {{200.0f, 2.0f}, {1000.0f, 4.0f}, {5000.0f, 8.0f}};
    for (const auto& c : cases) {
        Rig rig(48000.0f, 8, c.frequency, c.pinch);
        // The impulse response has to die out within these 16384 frames. A cut-off tail would show
        // up as ripple in the measured magnitude.
        std::vector<float> impulse(16384, 0.0f);
        impulse[0] = 1.0f;
        const std::vector<float> h = rig.run(impulse);
        // Response on a logarithmic grid; the group delay from the phase difference.
        constexpr int points = 300;
        // Runs from 50 Hz to 10 kHz in 300 equal ratios, about 1.8 percent per step, so the
        // resolution relative to the frequency is the same for the three cases.
        auto gridAt = [](int k) { return 50.0 * std::pow(10000.0 / 50.0, k / static_cast<double>(points)); };
        double peakDelay = 0.0, peakAt = 0.0, worstMagnitude = 0.0;
        double previousPhase = 0.0, previousW = 0.0;
        for (int k = 0; k <= points; ++k) {
            const double w = 2.0 * std::numbers::pi * gridAt(k) / 48000.0;
            // One step of the Fourier sum at this frequency. Multiplying by it once per sample
            // replaces a sine and a cosine for every term.
            const std::complex<double> turn = std::polar(1.0, -w);
            std::complex<double> sum = 0.0, at = 1.0;
            for (float v : h) {
                sum += static_cast<double>(v) * at;
                at *= turn;
            }
            worstMagnitude = std::max(worstMagnitude, std::abs(std::abs(sum) - 1.0));
            double phase = std::arg(sum);
            if (k > 0) {
                while (phase > previousPhase + std::numbers::pi)
                    phase -= 2.0 * std::numbers::pi;
                while (phase < previousPhase - std::numbers::pi)
                    phase += 2.0 * std::numbers::pi;
                const double delay = -(phase - previousPhase) / (w - previousW);
                // The delay comes from the difference of two grid points, so it is credited to
                // their geometric mean, the midpoint on a logarithmic grid.
                if (delay > peakDelay)
                    peakDelay = delay, peakAt = std::sqrt(gridAt(k) * gridAt(k - 1));
            }
            previousPhase = phase;
            previousW = w;
        }
        EXPECT_LT(worstMagnitude, 1e-4) << c.frequency;
        // A logarithmic error of 0.05 allows about 5 percent either way, a little under three grid
        // steps.
        EXPECT_NEAR(std::log(peakAt / c.frequency), 0.0, 0.05) << c.frequency << " Hz peaks at " << peakAt;
    }
}

TEST(RavelonDsp, MonoBusWritesAndTapsTheLeftChannelOnly)
{
    Rig rig(48000.0f, 8);
    std::vector<float> left = noise(64, 9);
    const std::vector<float> in = left;
    rig.block(left.data(), nullptr, 64);
    EXPECT_TRUE(sameBits(left, literalChain(in, 8, 48000.0, rig.frequency(), rig.pinch())));
    // On a mono bus the tap keeps the sample itself. It is not doubled, as it would be if the
    // missing right channel were replaced by the left.
    EXPECT_EQ(rig.model->inputBlock->data[10], in[10]);
    EXPECT_EQ(rig.model->outputBlock->data[10], left[10]);
    EXPECT_EQ(rig.dsp.inputPosition, 64);
}

TEST(RavelonDsp, ACallCompletingBothBlocksPublishesBothAndCapturesNoMore)
{
    Rig rig(48000.0f, 8);
    // Eight samples short of the 2048 that fill a block, so this one call of 64 frames completes
    // both blocks and has 56 frames left over.
    rig.dsp.inputPosition = 2040;
    rig.dsp.outputPosition = 2040;
    std::vector<float> left = noise(64, 12), right = noise(64, 13);
    const std::vector<float> inLeft = left, inRight = right;
    rig.block(left.data(), right.data(), 64);
    for (AnalysisBlock* b : {rig.model->inputBlock.get(), rig.model->outputBlock.get()}) {
        EXPECT_EQ(b->ready.load(), 1);
        EXPECT_EQ(b->data[2039], 0.0f); // never written
    }
    EXPECT_EQ(rig.model->inputBlock->data[2040], inLeft[0] + inRight[0]);
    EXPECT_EQ(rig.model->inputBlock->data[2047], inLeft[7] + inRight[7]);
    // Processing was in place, so left and right now hold the output, and the output tap holds the
    // sum of the processed channels.
    EXPECT_EQ(rig.model->outputBlock->data[2047], left[7] + right[7]);
    // Back at 0, not at 56: the left-over frames must not run into a block that has just been
    // handed to the reader.
    EXPECT_EQ(rig.dsp.inputPosition, 0);
    EXPECT_EQ(rig.dsp.outputPosition, 0);

    // No display takes them: both stay published and unchanged.
    const auto before = rig.model->inputBlock->data;
    // Enough for two more whole blocks. While a block is marked ready the processor must not write
    // to it, since a display could be reading it.
    rig.run(noise(4096, 14));
    EXPECT_EQ(rig.model->inputBlock->ready.load(), 1);
    EXPECT_EQ(rig.model->outputBlock->ready.load(), 1);
    EXPECT_TRUE(before == rig.model->inputBlock->data);
    EXPECT_EQ(rig.dsp.inputPosition, 0);

    // Taken back, capture starts again at sample 0.
    rig.model->inputBlock->release();
    std::vector<float> more = noise(64, 15);
    const std::vector<float> moreIn = more;
    rig.run(more);
    // Doubled because run feeds the same signal to both channels and the tap adds them.
    EXPECT_EQ(rig.model->inputBlock->data[0], moreIn[0] + moreIn[0]);
    EXPECT_EQ(rig.dsp.inputPosition, 64);
}

TEST(RavelonDsp, PrepareKeepsTheStatesAtTheSameRateAndWakeAdoptsTheCount)
{
    // At 1 kHz the float rates lie close enough together to tell 0.001 apart.
    Rig rig(1000.0f, 8, 100.0f);
    rig.run(noise(128, 21));
    const SectionState kept = rig.dsp.sections[3];
    // Floats near 1000 are about 0.00006 apart, so this differs from the old rate by 0.0005 and
    // counts as the same; 1000.002 below counts as a new rate. At 44.1 kHz the spacing is already
    // 0.004.
    rig.dsp.prepare(1000.0005f);
    EXPECT_EQ(kept.y1[0], rig.dsp.sections[3].y1[0]);
    EXPECT_EQ(rig.dsp.sectionCount, 8);
    rig.dsp.prepare(1000.002f);
    // The 32 sections are cleared and not just the eight in use, and the count is unset, so the
    // next sub-block takes over the amount without fading.
    EXPECT_TRUE(rig.statesZero(0, 32));
    EXPECT_EQ(rig.dsp.sectionCount, RavelonDsp::unsetCount);
    EXPECT_EQ(rig.dsp.sampleRate, 1000.002f);

    // After a wake the count is taken as it is: sixteen sections at once, no fade from eight.
    Rig woken(44100.0f, 8);
    Rig fresh(44100.0f, 16);
    const std::vector<float> in = noise(64, 22);
    // Gives this rig a history with eight sections, so that without the wake the change to sixteen
    // would be faded.
    woken.run(noise(64, 23));
    for (SectionState& s : woken.dsp.sections)
        s = SectionState{}; // compare from equal states
    // The wake comes before the next sub-block sees the new amount. The result must then equal
    // that of a rig that started with sixteen.
    woken.dsp.onWake();
    woken.setAmount(16);
    EXPECT_TRUE(sameBits(woken.run(in), fresh.run(in)));
}

TEST(RavelonDsp, NonFiniteInputLeavesTheSectionsClean)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        Rig rig(48000.0f, 8);
        std::vector<float> in = noise(256, 31);
        // The ten bad samples span the sub-block boundary at 64, so both the end of one sub-block
        // and the start of the next are affected.
        for (int k = 60; k < 70; ++k)
            in[static_cast<size_t>(k)] = b;
        const std::vector<float> out = rig.run(in);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); })) << b;
        // The input tap keeps what came in.
        EXPECT_TRUE(std::isnan(rig.model->inputBlock->data[60]) || std::isinf(rig.model->inputBlock->data[60]));
        // The states read the bad samples as silence.
        std::vector<float> zeroed = in;
        for (int k = 60; k < 70; ++k)
            zeroed[static_cast<size_t>(k)] = 0.0f;
        // Only the bad samples are replaced. The other frames of the same sub-blocks go through
        // the chain as usual, and no trace of a NaN may remain in the feedback, where it would
        // never fade.
        EXPECT_TRUE(sameBits(out, literalChain(zeroed, 8, 48000.0, rig.frequency(), rig.pinch()))) << b;
    }
}

TEST(RavelonDsp, SilenceFeedsBothTapsAndLeavesTheStates)
{
    Rig rig(48000.0f, 8);
    rig.run(noise(64, 41));
    const SectionState kept = rig.dsp.sections[0];
    // Distinct constant values instead of zeros: their sum of 0.75 is easy to recognise in the
    // taps, and a buffer that was cleared or processed would no longer hold 0.25.
    std::vector<float> left(64, 0.25f), right(64, 0.5f);
    ProcessContext ctx;
    ctx.main = StereoBuffer(left.data(), right.data());
    ctx.frames = 64;
    ctx.publishOutputs = true;
    rig.dsp.processSilence(ctx);
    // Index 64, because the noise before it filled the first 64 places of both blocks.
    EXPECT_EQ(rig.model->inputBlock->data[64], 0.75f);
    EXPECT_EQ(rig.model->outputBlock->data[64], 0.75f);
    EXPECT_EQ(left[0], 0.25f);
    // The chain is skipped, not run on silence, so its states are the same as before the call.
    EXPECT_EQ(kept.y1[0], rig.dsp.sections[0].y1[0]);
}

TEST(RavelonDsp, ProcessingAllocatesNothing)
{
    Rig rig(48000.0f, 8);
    std::vector<float> left = noise(64, 51), right = noise(64, 52);
    // Counting starts after the rig and the buffers have been built, since those do allocate.
    test::AllocationCounter counter;
    // Covers a steady start at 8, a rise to 32, a fade down to none, a rise from none and a steady
    // 5, so both crossfade directions are included.
    for (int32_t amount : {8, 32, 0, 5, 5}) {
        rig.setAmount(amount);
        rig.block(left.data(), right.data(), 64);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

} // namespace
} // namespace corvid::ravelon
