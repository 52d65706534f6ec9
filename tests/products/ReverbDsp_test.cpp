// The reverb's processor: line lengths and gains, the fast feedback against a literal matrix,
// the decay time, mix, width and early shares, coefficient updates, sleep, non-finite input and
// line buffers that could not be had.
#include "engine/core/ProcessContext.h"
#include "engine/core/dsp/FilterDesign.h"
#include "products/reverb/ReverbDsp.h"
#include "products/reverb/ReverbModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace corvid::reverb {
namespace {

// Drives the reverb processor without a host and checks both its sound and the numbers inside its
// network. Tests write raw values into the model, and the processor picks them up in the next
// block, so most tests run a short block before they read lengths, gains or ramps. process() calls
// the processor directly, while run() goes through the block driver, which the sleep test needs.
// The network's fast feedback is compared with a slow matrix version that reads the same lengths
// and filter coefficients.
struct Rig
{
    // A rate of 0 skips prepare(), which gives the last test a processor that never asked for line
    // buffers.
    explicit Rig(float rate = 48000.0f, LineBufferAllocator allocate = nullptr)
        : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0, allocate)
    {
        if (rate > 0.0f)
            dsp.prepare(rate);
    }

    void set(int32_t index, float raw) { model.setParameterValue(index, toRawData(raw)); }

    // Left and right through process() in sub-blocks of up to 64, in place; `nonFinite` as the
    // front end's scan would flag them.
    void process(std::vector<float>& left, std::vector<float>& right)
    {
        // Steps through the signal in blocks of 64: 300 frames give four full blocks and one of
        // 44, and an empty signal gives none.
        for (size_t done = 0; done < left.size(); done += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(64, left.size() - done));
            // Called for what the scan leaves in ctx.main. The returned silence flag is dropped
            // here, while run() stores it.
            ctx.main.checkSilence(ctx.frames);
            dsp.process(ctx);
        }
    }
    // Through the block driver, as the front end runs it.
    void run(std::vector<float>& left, std::vector<float>& right)
    {
        for (size_t done = 0; done < left.size(); done += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(64, left.size() - done));
            ctx.main.silent = ctx.main.checkSilence(ctx.frames);
            dsp.run(ctx);
        }
    }
    // Feeds one undivided block of constant 0.1 and drops the output. Its use is to make the
    // processor take over changed parameters, so the lines are no longer empty afterwards.
    void block(int frames)
    {
        std::vector<float> l(static_cast<size_t>(frames), 0.1f), r = l;
        ProcessContext ctx;
        ctx.main = StereoBuffer(l.data(), r.data());
        ctx.frames = frames;
        dsp.process(ctx);
    }

    // Must stay declared before dsp, whose constructor takes its address: members are built in
    // this order and destroyed in reverse, so the model outlives the processor.
    ReverbDspModel model;
    ReverbDsp dsp;
};

// Returns a copy, so lengths taken before a parameter change can still be compared after the
// network has moved on.
std::vector<int32_t> lengthsOf(const ReverbNetwork& n) { return std::vector<int32_t>(n.lengths, n.lengths + 16); }

TEST(ReverbPrimes, NextPrime)
{
    const struct
    {
        // Anything below 2 gives 2, a prime gives itself, and 24 skips 25 to 28 to reach 29. From
        // 262144 on, the value comes back unchanged even though it is not a prime.
        int32_t n, prime;
    } cases[] = {{-5, 2}, {0, 2}, {2, 2}, {3, 3}, {4, 5}, {9, 11}, {24, 29}, {647, 647}, {648, 653},
                 {4800, 4801}, {262144, 262144}, {300000, 300000}};
    for (const auto& c : cases)
        EXPECT_EQ(nextPrime(c.n), c.prime) << c.n;
    // Every value below the limit that nextPrime returns as itself is a prime, and all primes are found.
    int32_t primes = 0;
    // Stops short of 262144, since from there on a number returned as itself need not be a prime
    // and would spoil the count.
    for (int32_t n = 2; n < 262144; ++n)
        if (nextPrime(n) == n)
            ++primes;
    EXPECT_EQ(primes, 23000); // π(262144)
}

TEST(ReverbDsp, LineLengthsTailAndBuffers)
{
    const struct
    {
        float rate, size;
        std::vector<int32_t> lengths;
        int32_t tail;
        // Lengths follow rate times size, so 96000 Hz at 0.5 matches 48000 Hz at 1. The frame
        // counts are powers of two and leave room for the largest size, not the current one, hence
        // 32768 against 16384. At 1 Hz the lines become the first sixteen primes, so no two share
        // a length even there.
        int32_t frames;
    } cases[] = {
        {48000.0f, 1.0f, {647, 853, 1123, 1423, 1471, 1523, 1663, 1747, 1901, 2003, 2521, 2999, 3371, 4001, 4327, 4831},
         1564, 16384},
        {44100.0f, 1.0f, {599, 787, 1031, 1307, 1361, 1399, 1531, 1607, 1747, 1847, 2309, 2741, 3109, 3671, 3989, 4441},
         1450, 16384},
        {96000.0f, 0.5f, {647, 853, 1123, 1423, 1471, 1523, 1663, 1747, 1901, 2003, 2521, 2999, 3371, 4001, 4327, 4831},
         1564, 32768},
        {8000.0f, 0.5f, {59, 71, 97, 127, 131, 137, 139, 149, 163, 167, 211, 251, 281, 337, 367, 401}, 194, 2048},
        {1.0f, 1.0f, {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53}, 69, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, size " << c.size);
        Rig r(c.rate);
        r.set(ReverbIndex::size, c.size);
        r.block(16);
        EXPECT_EQ(lengthsOf(r.dsp.network), c.lengths);
        EXPECT_EQ(r.dsp.getTailLength(2.0), c.tail);
        EXPECT_EQ(r.dsp.network.frames, c.frames);
        // The longest line of the largest room fits beside the frame being written.
        int32_t largest[16];
        ReverbDsp::lineLengths(c.rate, 2.0f, largest);
        // Must be strictly greater: a line as long as the buffer would wrap round to the very
        // frame being written. At 1 Hz the longest line is 53 in a buffer of 64.
        EXPECT_GT(r.dsp.network.frames, largest[15]);
    }
    // The sum gives a mean line of 36404 / 16 = 2275.25 samples, or 47.4 ms at 48000 Hz, the pass
    // time behind the gains in the next test.
    EXPECT_EQ(std::accumulate(cases[0].lengths.begin(), cases[0].lengths.end(), 0), 36404);
}

TEST(ReverbDsp, LoopGainAndShelf)
{
    Rig r;
    r.block(8);
    // The tail must fall by 60 dB, a factor of 1000 or 2^9.965784, in the default decay of 3 s. A
    // mean pass of 0.0474 s therefore keeps 2^(−9.965784 × 0.0474 / 3), about 0.8966.
    EXPECT_NEAR(r.dsp.network.loopGain, 0.8966f, 5e-5f);
    // A quarter of the loop gain: 0.8966 / 4 = 0.2242. The quarter is the 1/√16 that scales a
    // 16×16 matrix of ±1 to unit rows.
    EXPECT_NEAR(r.dsp.network.entryGain, 0.2242f, 5e-5f);
    const auto nyquistDb = [](const ReverbNetwork& n) {
        // A shelf reaches its gain at the Nyquist frequency, z = −1.
        return 20.0 * std::log10(std::fabs((n.b0 - n.b1 + n.b2) / (1.0 - n.a1 + n.a2)));
    };
    // The default damping of 24 dB/s over a mean pass of 0.0474 s gives 24 × 0.0474 = 1.138 dB of
    // loss per pass.
    EXPECT_NEAR(nyquistDb(r.dsp.network), -1.138, 0.001);
    r.set(ReverbIndex::dampen, 0.0f);
    r.block(8);
    const ReverbNetwork& n = r.dsp.network;
    // Compared exactly: without damping the filter has to be a true identity, or its rounding
    // would colour each pass.
    EXPECT_EQ(std::vector<double>({n.b0, n.b1, n.b2, n.a1, n.a2}), std::vector<double>({1.0, 0.0, 0.0, 0.0, 0.0}));
}

// One sample of the network as a literal 16×16 matrix product, line by line.
struct LiteralNetwork
{
    // Copies loopGain into the matrix once, but reads lengths, mask and filter coefficients
    // through the reference on each tick. Build it only after a block has settled the
    // coefficients, and do not change them while it runs.
    explicit LiteralNetwork(const ReverbNetwork& net) : net(net)
    {
        for (int k = 0; k < 16; ++k) {
            lines[k].assign(static_cast<size_t>(net.frames), 0.0f);
            // The sign is the parity of the bits that k and t share. For k = 3, t = 1 one bit is
            // shared and the entry is negative; for k = 3, t = 3 there are two and it is positive.
            // With the factor 0.25 the rows have unit length, so only loopGain decides how much a
            // pass loses.
            for (int t = 0; t < 16; ++t)
                matrix[k][t] = (__builtin_popcount(static_cast<unsigned>(k & t)) % 2 ? -net.loopGain : net.loopGain)
                               * 0.25f;
        }
    }
    // Reads all sixteen outputs before it writes any line, then filters the matrix product and
    // stores it with the new input. A sample written now comes out exactly lengths[k] ticks later.
    void tick(float out[16], const float in[16])
    {
        // The mask wraps negative positions because the buffer length is a power of two: with w =
        // 0, a length of 59 and 2048 frames, −59 becomes 1989.
        for (int k = 0; k < 16; ++k)
            out[k] = lines[k][static_cast<size_t>((w - net.lengths[k]) & net.mask)];
        for (int t = 0; t < 16; ++t) {
            float y = 0.0f;
            for (int k = 0; k < 16; ++k)
                y += matrix[k][t] * out[k];
            // A second-order filter with two stored values per line. Both sums use the old state,
            // so the state may only be shifted after o is computed.
            const double v = static_cast<double>(y) - net.a1 * state[t][0] - net.a2 * state[t][1];
            const double o = net.b0 * v + net.b1 * state[t][0] + net.b2 * state[t][1];
            state[t][1] = state[t][0];
            state[t][0] = v;
            // The input joins after the filter, so it enters the line undamped and is first
            // filtered when it comes round.
            lines[t][static_cast<size_t>(w)] = static_cast<float>(o) + in[t];
        }
        w = (w + 1) & net.mask;
    }
    const ReverbNetwork& net;
    std::vector<float> lines[16];
    float matrix[16][16];
    double state[16][2] = {};
    int32_t w = 0;
};

TEST(ReverbDsp, FastFeedbackFollowsTheLiteralMatrix)
{
    // The low rate and half size keep the lines between 59 and 401 samples, so 4000 ticks take the
    // signal round even the longest line nearly ten times.
    Rig r(8000.0f);
    r.set(ReverbIndex::size, 0.5f);
    r.block(1); // coefficients
    // Clears what the settling block left in the lines, since the literal network starts from
    // silence.
    r.dsp.reset();
    ReverbNetwork& net = r.dsp.network;
    LiteralNetwork literal(net);
    float peak = 0.0f, worst = 0.0f;
    for (int i = 0; i < 4000; ++i) {
        float in[16], fast[16], slow[16];
        // Each line gets a sine of its own frequency, so swapped lines or signs would show. After
        // 200 ticks only the recirculating signal is left.
        for (int k = 0; k < 16; ++k)
            in[k] = i < 200 ? std::sin(0.37f * static_cast<float>(i * (k + 1))) : 0.0f;
        net.tick(fast, in);
        literal.tick(slow, in);
        for (int k = 0; k < 16; ++k) {
            peak = std::max(peak, std::fabs(slow[k]));
            worst = std::max(worst, std::fabs(fast[k] - slow[k]));
        }
    }
    // Keeps the comparison below from passing on two silent networks.
    EXPECT_GT(peak, 0.1f);
    // Relative to the peak and not exact, because the two versions add their floats in different
    // orders and round differently.
    EXPECT_LT(worst, 1e-5f * peak) << "peak " << peak;
}

// The decay of an impulse's backward-integrated wet energy, from −5 to −25 dB, times three.
double t20Seconds(float decay)
{
    const float rate = 16000.0f;
    Rig r(rate);
    r.set(ReverbIndex::decay, decay);
    // Without damping all frequencies decay alike, so the loop gain alone sets the measured time.
    r.set(ReverbIndex::dampen, 0.0f);
    // One and a half decay times reach about −90 dB, so cutting the signal there hardly shifts the
    // points at −5 and −25 dB.
    const size_t frames = static_cast<size_t>(rate * decay * 1.5f);
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    left[0] = right[0] = 1.0f;
    r.process(left, right);
    std::vector<double> energy(frames + 1, 0.0);
    // Runs from the last frame down to 1, starting from the zero at energy[frames], so energy[i]
    // holds all the energy from frame i to the end.
    for (size_t i = frames; i-- > 1;) // the dry impulse at 0 is no part of the tail
        energy[i] = energy[i + 1] + double(left[i]) * left[i] + double(right[i]) * right[i];
    const double total = energy[1];
    size_t at5 = 0, at25 = 0;
    for (size_t i = 1; i < frames; ++i) {
        const double db = 10.0 * std::log10(energy[i] / total);
        // Zero stands for "not found yet", which works because the search starts at frame 1.
        if (at5 == 0 && db <= -5.0)
            at5 = i;
        if (at25 == 0 && db <= -25.0)
            at25 = i;
    }
    // Twenty decibels of fall times three makes sixty. At a decay of 3 s the two points lie about
    // 16000 frames apart, and 3 × 16000 / 16000 = 3.
    return 3.0 * static_cast<double>(at25 - at5) / rate;
}

TEST(ReverbDsp, TailDecaysInTheDecayTime)
{
    for (float decay : {1.0f, 3.0f, 10.0f}) {
        const double t = t20Seconds(decay);
        EXPECT_NEAR(t, decay, 0.1 * decay) << decay;
    }
}

TEST(ReverbDsp, MixWidthAndEarly)
{
    std::vector<float> noise(2048);
    uint32_t seed = 1;
    for (float& x : noise) {
        // A fixed seed and wrapping unsigned arithmetic give the same noise on each run. The upper
        // 24 bits fit a float exactly, and dividing by 2^24 puts the samples in −0.5 up to just
        // below 0.5.
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    {
        // Mix 0: the input to the bit while the lines fill.
        Rig r;
        r.set(ReverbIndex::mix, 0.0f);
        // The right side is the noise reversed, so swapped or mixed channels would be noticed.
        std::vector<float> l = noise, rr(noise.rbegin(), noise.rend());
        const std::vector<float> l0 = l, r0 = rr;
        r.process(l, rr);
        EXPECT_EQ(l, l0);
        EXPECT_EQ(rr, r0);
        EXPECT_NE(r.dsp.network.w1[0], 0.0) << "the network runs";
    }
    {
        Rig r;
        r.block(4);
        // Mix is 1 by default, so this is the full wet gain. The ramps are already at their
        // targets, since a first block does not glide.
        EXPECT_EQ(r.dsp.wetRamp.target, 0.25f);
        // The float nearest π/2 lies slightly above it, so the cosine comes out as a tiny negative
        // number. It is kept as it is and not rounded to zero.
        EXPECT_EQ(r.dsp.dryRamp.target, std::cos(1.5707964f));
        EXPECT_NEAR(r.dsp.dryRamp.target, -4.37e-8f, 1e-9f);
    }
    {
        // Width 0: after a left-only impulse both sides carry the same wet signal.
        Rig r;
        r.set(ReverbIndex::width, 0.0f);
        std::vector<float> l(4096, 0.0f), rr(4096, 0.0f);
        l[0] = 1.0f;
        r.process(l, rr);
        // Frame 0 is left out because the dry residue of the impulse, about −4.37e-8, lands there
        // on the left side only. The first wet sample comes 647 frames later.
        EXPECT_TRUE(std::equal(l.begin() + 1, l.end(), rr.begin() + 1));
        EXPECT_GT(*std::max_element(l.begin() + 1, l.end()), 1e-3f);
    }
    for (float early : {0.0f, 1.0f}) {
        // Early 0 feeds only the even lines; Early 1 the odd ones at full weight, the even at half.
        Rig r;
        r.set(ReverbIndex::early, early);
        // With a single frame the lines hold the bare input, as no feedback has arrived. The right
        // side is 0.5, so the expected values show which side feeds each line.
        std::vector<float> l(1, 1.0f), rr(1, 0.5f);
        r.process(l, rr);
        const float* frame0 = reinterpret_cast<const float*>(r.dsp.network.buffers[0]);
        const float* frame1 = reinterpret_cast<const float*>(r.dsp.network.buffers[1]);
        // With Early 1 this gives 0.15, 0.9, 0.1 and 0.8; with Early 0 it gives 0.3, 0, 0.2 and 0.
        const float expected0[4] = {(1.0f - 0.5f * early) * 0.3f, early * 0.9f, (1.0f - 0.5f * early) * 0.5f * 0.4f,
                                    early * 0.8f};
        const float expected1[4] = {(1.0f - 0.5f * early) * 0.5f * -0.5f, early * 0.5f * 1.0f,
                                    (1.0f - 0.5f * early) * -0.6f, early * 0.5f * 0.6f};
        for (int j = 0; j < 4; ++j) {
            EXPECT_FLOAT_EQ(frame0[j], expected0[j]) << early << " line " << j;
            EXPECT_FLOAT_EQ(frame1[j], expected1[j]) << early << " line " << 4 + j;
        }
    }
}

TEST(ReverbDsp, SizeMovesTheLinesOnlyBeyondTheTolerance)
{
    Rig r;
    r.block(8);
    const std::vector<int32_t> before = lengthsOf(r.dsp.network);
    r.dsp.network.loopGain = 0.5f; // a recomputation would overwrite it
    r.set(ReverbIndex::size, 1.0f + 0.9e-5f);
    r.block(8);
    EXPECT_EQ(r.dsp.network.loopGain, 0.5f);
    // Still the size of the last recomputation, not the one just set.
    EXPECT_EQ(r.dsp.lastSize, 1.0f);
    r.set(ReverbIndex::size, 1.5f);
    r.block(8);
    int32_t expected[16];
    ReverbDsp::lineLengths(48000.0f, 1.5f, expected);
    EXPECT_EQ(lengthsOf(r.dsp.network), std::vector<int32_t>(expected, expected + 16));
    EXPECT_NE(lengthsOf(r.dsp.network), before);
    // Longer lines lose more on each pass for the same decay time.
    const float meanSeconds = static_cast<float>(std::accumulate(expected, expected + 16, 0)) / (48000.0f * 16.0f);
    // The lines are about one and a half times as long, so a mean pass takes some 0.071 s and the
    // gain drops to about 0.85.
    EXPECT_EQ(r.dsp.network.loopGain, std::exp2(meanSeconds * -9.965784f / 3.0f));
    EXPECT_LT(r.dsp.network.loopGain, 0.8966f);
}

TEST(ReverbDsp, SleepsAfterTheTailAndEmptiesTheLines)
{
    Rig r;
    r.dsp.reset();
    std::vector<float> burst(2048, 0.5f), burstRight = burst;
    r.run(burst, burstRight);
    // Input silent: the tail keeps the processor awake while it is audible.
    std::vector<float> quiet(4096, 0.0f), quietRight = quiet;
    r.run(quiet, quietRight);
    EXPECT_FALSE(r.dsp.isSleeping());
    EXPECT_GT(std::fabs(quiet.back()), 1e-6f);
    bool slept = false;
    // The limit of 400 rounds, about 8.5 s at 48000 Hz, ends the test if the processor never falls
    // asleep.
    for (int round = 0; round < 400 && !slept; ++round) {
        std::vector<float> l(1024, 0.0f), rr = l;
        r.run(l, rr);
        slept = r.dsp.isSleeping();
    }
    ASSERT_TRUE(slept);
    // Asleep, the silent blocks empty the lines.
    std::vector<float> l(16384, 0.0f), rr = l;
    r.run(l, rr);
    for (int g = 0; g < 4; ++g)
        for (int32_t f = 0; f < r.dsp.network.frames; ++f)
            for (int j = 0; j < 4; ++j)
                if (r.dsp.network.buffers[g][f][j] != 0.0f) {
                    // Stops at the first leftover, as there are 262144 values that could each
                    // report a failure.
                    ADD_FAILURE() << "line " << 4 * g + j << " frame " << f;
                    return;
                }
}

TEST(ReverbDsp, PrepareKeepsOrGrowsTheBuffers)
{
    Rig r(48000.0f);
    const auto* buffer = r.dsp.network.buffers[0];
    r.block(64);
    // Equal or lower rates keep the same memory and its 16384 frames, even at 22050 Hz, where
    // shorter buffers would do.
    for (float rate : {48000.0f, 44100.0f, 22050.0f}) {
        r.dsp.prepare(rate);
        EXPECT_EQ(r.dsp.network.buffers[0], buffer) << rate;
        EXPECT_EQ(r.dsp.network.frames, 16384);
        // No real size is −1, so the next block is sure to recompute the lengths for the new rate.
        EXPECT_EQ(r.dsp.lastSize, -1.0f);
        EXPECT_EQ(r.dsp.network.writeIndex, 0);
    }
    r.dsp.prepare(192000.0f);
    // The largest room at 192000 Hz needs a line of roughly 38600 samples, more than 32768, so the
    // next power of two is taken.
    EXPECT_EQ(r.dsp.network.frames, 65536);
}

TEST(ReverbDsp, FirstBlockAfterResetPrepareOrWakeJumps)
{
    const struct
    {
        const char* name;
        void (*restart)(ReverbDsp&);
    } restarts[] = {{"reset", [](ReverbDsp& d) { d.reset(); }},
                    {"prepare", [](ReverbDsp& d) { d.prepare(48000.0f); }},
                    {"wake", [](ReverbDsp& d) { d.onWake(); }}};
    for (const auto& c : restarts) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.set(ReverbIndex::mix, 0.3f);
        r.set(ReverbIndex::width, 0.2f);
        r.set(ReverbIndex::early, 0.1f);
        // Settles the ramps on the first values. Without the restart below, the second block would
        // glide away from them.
        r.block(16);
        r.set(ReverbIndex::mix, 0.9f);
        r.set(ReverbIndex::width, 1.8f);
        r.set(ReverbIndex::early, 0.7f);
        c.restart(r.dsp);
        r.block(16);
        for (const BlockRamp* ramp : {&r.dsp.dryRamp, &r.dsp.wetRamp, &r.dsp.widthRamp, &r.dsp.earlyRamp}) {
            EXPECT_EQ(ramp->start, ramp->target);
            EXPECT_EQ(ramp->step, 0.0f);
        }
        // Shows that the ramp jumped to the new value and did not just stay at the old one.
        EXPECT_EQ(r.dsp.widthRamp.target, 1.8f);
    }
    // Without a restart the next block glides.
    Rig r;
    r.set(ReverbIndex::width, 0.2f);
    r.block(16);
    r.set(ReverbIndex::width, 1.8f);
    r.block(16);
    EXPECT_EQ(r.dsp.widthRamp.start, 0.2f);
    EXPECT_FLOAT_EQ(r.dsp.widthRamp.current, 1.8f);
}

TEST(ReverbDsp, NonFiniteInputEntersAsZero)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        SCOPED_TRACE(b);
        // Longer than the longest line of 4831, so a bad sample that got into the network would
        // come out again before the end.
        std::vector<float> l(9000), rr(9000);
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
            rr[i] = 0.2f * std::cos(0.013f * static_cast<float>(i));
        }
        const std::vector<size_t> at = {100, 101, 3000};
        std::vector<float> zl = l, zr = rr;
        for (size_t i : at) {
            l[i] = b;
            // The right side goes bad one frame later, so there are frames where only one side is
            // bad and the other is still compared.
            rr[i + 1] = b;
            zl[i] = 0.0f;
            zr[i + 1] = 0.0f;
        }
        Rig withBad, withZeros;
        withBad.set(ReverbIndex::mix, 0.7f);
        withZeros.set(ReverbIndex::mix, 0.7f);
        withBad.process(l, rr);
        withZeros.process(zl, zr);
        for (size_t i = 0; i < l.size(); ++i) {
            const bool atBad = std::find(at.begin(), at.end(), i) != at.end();
            // The check for i > 0 comes first because i − 1 would wrap round at zero.
            const bool atBadRight = i > 0 && std::find(at.begin(), at.end(), i - 1) != at.end();
            if (!atBad)
                ASSERT_EQ(l[i], zl[i]) << i;
            if (!atBadRight)
                ASSERT_EQ(rr[i], zr[i]) << i;
        }
    }
}

float* failingAllocation(std::size_t) { return nullptr; }
// The allocator is a plain function without data of its own, so the test switches it through this
// variable and sets it back after use.
bool allocationFails = false;
float* switchableAllocation(std::size_t count) { return allocationFails ? nullptr : allocateLineBuffer(count); }

TEST(ReverbDsp, WithoutLineBuffersTheInputPassesThrough)
{
    std::vector<float> l(300), rr(300);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = 0.01f * static_cast<float>(i);
        rr[i] = -l[i];
    }
    {
        // Never prepared.
        Rig r(0.0f);
        std::vector<float> a = l, b = rr;
        r.process(a, b);
        EXPECT_EQ(a, l);
        EXPECT_EQ(b, rr);
    }
    {
        Rig r(48000.0f, failingAllocation);
        EXPECT_FALSE(r.dsp.network.ready());
        std::vector<float> a = l, b = rr;
        r.run(a, b);
        EXPECT_EQ(a, l);
        EXPECT_EQ(b, rr);
        std::vector<float> z(256, 0.0f), zr = z;
        r.run(z, zr); // asleep or not, nothing is written through a missing buffer
    }
    {
        // A higher rate whose buffers cannot be had drops the old, shorter ones.
        allocationFails = false;
        Rig r(44100.0f, switchableAllocation);
        ASSERT_TRUE(r.dsp.network.ready());
        allocationFails = true;
        // The lines for this rate do not fit in the 16384 frames at hand, so a new allocation is
        // needed, and it fails.
        r.dsp.prepare(192000.0f);
        allocationFails = false;
        EXPECT_FALSE(r.dsp.network.ready());
        std::vector<float> a = l, b = rr;
        r.process(a, b);
        EXPECT_EQ(a, l);
        EXPECT_EQ(b, rr);
        // A failed prepare() is not final: the next one allocates again and the network is ready.
        r.dsp.prepare(96000.0f);
        EXPECT_TRUE(r.dsp.network.ready());
        EXPECT_EQ(r.dsp.network.frames, 32768);
    }
}

} // namespace
} // namespace corvid::reverb
