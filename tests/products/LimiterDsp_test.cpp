/*
 * Runs the limiter on generated signals and checks its output, its envelope and its meter
 * read-outs. Parameters go into the model, the DSP reads them while it processes a block in place,
 * and the read-outs come back through the same model. Two slower limiters kept here take their
 * window and attack shares from the instance under test and must match it bit for bit, block after
 * block. They carry state from sample to sample, so reference and limiter must see the same
 * samples, block lengths and parameter values from the first block on.
 */
#include "support/AllocationCounter.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "products/limiter/LimiterDsp.h"
#include "products/limiter/LimiterModels.h"
#include "products/limiter/LimiterProduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>
#include <xmmintrin.h>

namespace corvid::limiter {
namespace {

// One mono-model, one-processor limiter ready to run. The DSP is handed the address of the model
// beside it, so a Limiter has to stay where it was built.
struct Limiter
{
    explicit Limiter(float sampleRate = 48000.0f) : model(HostContext{1, 1, 0}), dsp(&model, HostContext{1, 1, 0}, 0)
    {
        // The window length depends on the sample rate, so tests may read dsp.window or the
        // latency only after this call.
        dsp.prepare(sampleRate);
    }

    // Takes the value in the parameter's own unit, not a 0 to 1 position: a threshold of 0.5 is a
    // linear amplitude.
    void set(int32_t index, float raw) { model.setParameterValue(index, toRawData(raw)); }
    // Processes the frames of both channels in place, in sub-blocks of at most 64.
    void run(std::vector<float>& left, std::vector<float>& right)
    {
        // 200 frames run as blocks of 64, 64, 64 and 8. The length is taken from the left channel
        // alone, so the right one must be at least as long.
        for (size_t done = 0; done < left.size(); done += 64) {
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data() + done, right.data() + done);
            ctx.frames = static_cast<int32_t>(std::min<size_t>(64, left.size() - done));
            dsp.process(ctx);
        }
    }
    float output(DspParameterState& s) const { return fromRawData<float>(s.raw); }

    // Declared before dsp because members are built in this order and dsp receives this object's
    // address.
    LimiterDspModel model;
    LimiterDsp dsp;
};

// The phase is worked out in double from the index and narrowed only at the end, so rounding does
// not add up over a long signal.
std::vector<float> sine(int n, float amplitude, float hz, float rate)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / static_cast<double>(rate)));
    return x;
}

TEST(LimiterDsp, LatencyAndTailFollowTheRate)
{
    // Latency is the window less one sample. The expected values fit a window of 2 ms cut down to
    // a multiple of 4 and held between 4 and 1024: 44100 Hz gives 88.2, so 88 and a latency of 87,
    // while 1000 Hz hits the lower limit and 768000 Hz the upper one.
    const std::pair<float, int> cases[] = {{44100.0f, 87}, {48000.0f, 95}, {88200.0f, 175}, {96000.0f, 191},
                                           {192000.0f, 383}, {1000.0f, 3}, {768000.0f, 1023}};
    for (auto [rate, latency] : cases) {
        Limiter l(rate);
        EXPECT_EQ(l.dsp.getLatency(), latency) << rate;
        // The tail is the whole window plus 64 frames, so 95 + 1 + 64 = 160 at 48000 Hz.
        EXPECT_EQ(l.dsp.getTailLength(2.0), latency + 1 + 64) << rate;
    }
}

TEST(LimiterDsp, SineAtFullScaleNeverExceedsTheCeiling)
{
    // Output gain acts after the limiting, so the ceiling moves with it: threshold 0.5 with output
    // gain 2 allows peaks up to 1.0.
    for (float outputGain : {1.0f, 2.0f}) {
        Limiter l;
        l.set(LimiterIndex::threshold, 0.5f);
        l.set(LimiterIndex::outputGain, outputGain);
        std::vector<float> left = sine(48000, 1.0f, 1000.0f, 48000.0f), right = left;
        l.run(left, right);
        float top = 0.0f;
        for (float v : left)
            top = std::max(top, std::fabs(v));
        // The bound has no tolerance: the gain must already be low enough when the peak leaves the
        // delay.
        EXPECT_LE(top, 0.5f * outputGain) << outputGain;
        // The lower bound catches a limiter that reduces too much. A peak of 1 over a threshold of
        // 0.5 is an excess of 1, hence a gain of 1 / (1 + 1) = 0.5.
        EXPECT_GT(top, 0.49f * outputGain) << outputGain;
        // The sine peaks every 24 samples, well within the window of 96, so the envelope hardly
        // releases and the gain stays near 0.5.
        EXPECT_LT(l.output(l.model.currentAttenuation), 0.6f);
    }
}

// Below the threshold the signal is only delayed and scaled, whatever the threshold does.
TEST(LimiterDsp, BelowThresholdIsADelayWithTheGainsAlsoUnderThresholdAutomation)
{
    Limiter l;
    l.set(LimiterIndex::inputGain, 1.5f);
    l.set(LimiterIndex::outputGain, 0.7f);
    const int latency = l.dsp.getLatency();
    // With the input gain the peak is 0.3 × 1.5 = 0.45, under the lowest threshold used below.
    const std::vector<float> in = sine(4800, 0.3f, 441.0f, 48000.0f);
    std::vector<float> left = in, right = in;
    for (size_t done = 0; done < left.size(); done += 64) {
        // The threshold steps from 0.50 to 0.86 and starts over after 37 blocks. At 0.50 the
        // excess is 0.45 / 0.50 − 1 = −0.1, and a negative excess must leave the gain at exactly
        // 1.
        l.set(LimiterIndex::threshold, 0.5f + 0.01f * static_cast<float>((done / 64) % 37));
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data() + done, right.data() + done);
        ctx.frames = 64;
        l.dsp.process(ctx);
        EXPECT_EQ(l.output(l.model.currentAttenuation), 1.0f);
    }
    // The delay starts out filled with zeros, which come out before the first input sample does.
    for (int i = 0; i < latency; ++i)
        EXPECT_EQ(left[static_cast<size_t>(i)], 0.0f);
    for (size_t i = static_cast<size_t>(latency); i < in.size(); ++i)
        EXPECT_NEAR(left[i], in[i - static_cast<size_t>(latency)] * 1.5f * 0.7f, 1e-6f) << i;
    // Exactly zero, because negative excesses must not pull the envelope below it.
    EXPECT_EQ(l.dsp.envelope, 0.0f);
}

// A click of 1 at Threshold 0.1 comes out at 0.1; over a quiet bed the reduction begins
// W − 1 samples before it along the smoothstep.
TEST(LimiterDsp, ClickIsCaughtAlongTheSmoothstepAheadOfIt)
{
    Limiter l;
    l.set(LimiterIndex::threshold, 0.1f);
    const int w = l.dsp.window;
    const float bed = 0.01f;
    const size_t click = 500;
    std::vector<float> left(1000, bed), right(1000, bed);
    // The excess of the click is 1 / 0.1 − 1 = 9, the factor in the expected curve below.
    left[click] = right[click] = 1.0f;
    l.run(left, right);
    // The click enters at 500 and leaves w − 1 = 95 samples later, at 595.
    const size_t out = click + static_cast<size_t>(w - 1);
    EXPECT_NEAR(left[out], 0.1f, 1e-6f);
    // The last output before the click enters is still at full gain, so the reduction cannot have
    // started early.
    EXPECT_EQ(left[click - 1], bed);
    for (int j = 0; j < w - 1; ++j) {
        // Halfway, at j = 47, t is 48 / 96 = 0.5 and the smoothstep is 0.5 too. The envelope is
        // then 4.5 and the bed comes out at 0.01 / 5.5, about 0.0018. The final step, t = 1, is
        // the click itself, checked above.
        const double t = static_cast<double>(j + 1) / w;
        const double expected = bed / (1.0 + 9.0 * t * t * (3.0 - 2.0 * t));
        EXPECT_NEAR(left[click + static_cast<size_t>(j)], expected, 1e-6 * bed) << j;
    }
}

// The limiter as written plainly: the whole window scanned for every sample, rings indexed by age.
struct LiteralLimiter
{
    // Window, rate and attack shares come from the limiter under test, so a match proves the loop
    // and the search only. Window length and attack curve have their own tests above.
    explicit LiteralLimiter(const LimiterDsp& shape) : w(shape.window), rate(shape.sampleRate)
    {
        for (int j = 0; j < w; ++j)
            share.push_back(LimiterDsp::attackShare(j, w));
    }

    void process(float* left, float* right, int n, float gi, float go, float th, float release)
    {
        // Release time is a half-life. At 48000 Hz and 0.023 s the distance to the target halves
        // every 1104 samples.
        const float releaseStep = 1.0f - std::exp2(-1.0f / (rate * release));
        in.begin(gi, n);
        // The ramp runs over 1 / threshold, not over the threshold. Ramping the threshold and
        // dividing afterwards would give other values inside the block and break the bit
        // comparison.
        inverse.begin(1.0f / th, n);
        out.begin(go, n);
        for (int i = 0; i < n; ++i) {
            const float sIn = in.next(), sInv = inverse.next(), sOut = out.next();
            float xl = left[i] * sIn, xr = right[i] * sIn;
            // Cleared before it reaches the ring and the envelope; a NaN in the envelope would
            // feed into every later sample.
            xl = std::isfinite(xl) ? xl : 0.0f;
            xr = std::isfinite(xr) ? xr : 0.0f;
            p = (p + 1) & 1023;
            ringL[p] = xl;
            ringR[p] = xr;
            // A large peak over a small threshold can overflow to infinity, and the release line
            // below would then compute infinity minus infinity. Capped at FLT_MAX, the envelope
            // stays finite.
            excess[p] = std::min(std::max(std::fabs(xl), std::fabs(xr)) * sInv - 1.0f, FLT_MAX);
            const float f = envelope;
            // m starts at 0, so the release never aims below zero. q starts at the current
            // envelope, so the scan can raise it but not lower it.
            float m = 0.0f, q = f;
            for (int j = 0; j < w; ++j) {
                // j is the age in samples. The mask also wraps negative positions: p = 2 and j = 5
                // give −3, which becomes slot 1021.
                const float e = excess[(p - j) & 1023];
                m = std::max(m, e);
                // Each sample in the window pulls the envelope by its share of the distance still
                // left, and the strongest pull wins. The shares apply one after another to a
                // moving envelope, so they are not the smoothstep values themselves.
                q = std::max(q, f + share[static_cast<size_t>(j)] * (e - f));
            }
            // While the window's maximum is at or above q the envelope simply becomes q; otherwise
            // it falls towards the maximum by one release step. The gain below uses q, so a
            // release takes effect from the next sample.
            envelope = q - (q - std::min(m, q)) * releaseStep;
            const float g = 1.0f / (q + 1.0f);
            const int oldest = (p - (w - 1)) & 1023;
            // The brackets fix the order of the multiplications. Floating-point products depend on
            // it, and another order could change the last bit.
            left[i] = g * (ringL[oldest] * sOut);
            right[i] = g * (ringR[oldest] * sOut);
        }
    }

    int w;
    float rate;
    std::vector<float> share;
    float ringL[1024] = {}, ringR[1024] = {}, excess[1024] = {};
    // One before the start: the first step wraps it to slot 0.
    int p = 1023;
    float envelope = 0.0f;
    BlockRamp in, inverse, out;
};

// The sliding maximum and the skipped scans give the plain scan's output bit for bit.
TEST(LimiterDsp, WindowScanIsBitIdenticalToThePlainScan)
{
    // A fixed seed, so that a failing block comes up again on the next run.
    std::mt19937 random(27);
    // The windows reach from 4 samples at 1000 Hz to 1024 at 512000 Hz, where the window fills the
    // whole ring.
    for (float rate : {1000.0f, 4000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 512000.0f}) {
        for (float level : {0.3f, 1.0f, 8.0f}) {
            Limiter l(rate);
            LiteralLimiter reference(l.dsp);
            std::uniform_real_distribution<float> sample(-level, level);
            std::uniform_real_distribution<float> control(0.0f, 1.0f);
            for (int block = 0; block < 300; ++block) {
                // Parameters move now and then; bursts, silences and single peaks alternate.
                const float gi = block % 50 < 25 ? 1.0f : 0.5f + control(random);
                const float go = block % 70 < 35 ? 1.0f : 0.5f + control(random);
                const float th = block % 30 < 15 ? 0.5f : 0.1f + control(random);
                const float release = block % 40 < 20 ? 0.023f : 0.001f + 0.05f * control(random);
                l.set(LimiterIndex::inputGain, gi);
                l.set(LimiterIndex::outputGain, go);
                l.set(LimiterIndex::threshold, th);
                l.set(LimiterIndex::release, release);
                // The product is reduced before 1 is added, so lengths run from 1 to 64. As 7 and
                // 64 share no factor, 64 blocks in a row use each length once, multiples of four
                // or not.
                const int n = 1 + block * 7 % 64;
                std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) {
                    const bool quiet = block % 9 == 4;
                    // Only the left channel gets the peak, so the right one must be turned down
                    // with it. Where both patterns meet, as in block 58, the silence wins.
                    const bool spike = block % 11 == 3 && i == n / 2;
                    left[static_cast<size_t>(i)] = quiet ? 0.0f : spike ? 4.0f * level : sample(random);
                    right[static_cast<size_t>(i)] = quiet ? 0.0f : sample(random);
                }
                std::vector<float> refLeft = left, refRight = right;
                ProcessContext ctx;
                ctx.main = StereoBuffer(left.data(), right.data());
                ctx.frames = n;
                l.dsp.process(ctx);
                // The model's values, as its mappers give them back.
                reference.process(refLeft.data(), refRight.data(), n, l.output(l.model.inputGain),
                                  l.output(l.model.outputGain), l.output(l.model.threshold), l.output(l.model.release));
                // Four bytes per sample. Comparing bytes also tells −0 from +0, which == would
                // not.
                ASSERT_EQ(std::memcmp(left.data(), refLeft.data(), left.size() * 4), 0) << rate << " " << block;
                ASSERT_EQ(std::memcmp(right.data(), refRight.data(), right.size() * 4), 0) << rate << " " << block;
                ASSERT_EQ(l.dsp.envelope, reference.envelope) << rate << " " << block;
            }
        }
    }
}

// The limiter's block loop as it was written before it kept its state in locals: a queue of
// falling excesses for the window's maximum and a scan with one running maximum. The faster
// loop must give the same bits.
struct QueueLimiter
{
    explicit QueueLimiter(const LimiterDsp& shape) : w(shape.window), rate(shape.sampleRate)
    {
        // Stored from oldest to newest: entry 0 holds the share for age w − 1. The scan can then
        // walk excesses and shares forward together.
        for (int32_t k = 0; k < w; ++k)
            table[k] = LimiterDsp::attackShare(w - 1 - k, w);
        levelFollower.prepare(rate);
        peakMeter.prepare(rate);
        levelFollower.clear();
        peakMeter.clear();
        // The queue starts with one entry of excess 0, dated one sample before the first. The
        // number wraps to the largest uint32_t, and the unsigned subtraction in push() still
        // yields an age of 1 at the first sample.
        dequeSequence[0] = sequence - 1;
    }

    // Returns the largest of f and f + share × (excess − f) over the window, four values at a
    // time. w must be a multiple of 4, or the last step would run past the window, and `shares`
    // must be aligned to 16 bytes; `excess` may start anywhere.
    static float scan(const float* excess, const float* shares, int32_t w, float f)
    {
        const __m128 fv = _mm_set1_ps(f);
        __m128 q = fv;
        for (int32_t k = 0; k < w; k += 4) {
            const __m128 p = _mm_loadu_ps(excess + k);
            const __m128 a = _mm_load_ps(shares + k);
            q = _mm_max_ps(q, _mm_add_ps(fv, _mm_mul_ps(a, _mm_sub_ps(p, fv))));
        }
        // Folds the four lanes into one: the upper pair onto the lower, then lane 1 onto lane 0.
        q = _mm_max_ps(q, _mm_movehl_ps(q, q));
        q = _mm_max_ss(q, _mm_shuffle_ps(q, q, 1));
        return _mm_cvtss_f32(q);
    }

    // Keeps the queue falling from head to tail, so its head is the window's maximum. Each entry
    // is added and removed at most once, which makes the cost per sample constant on average.
    void push(float excess)
    {
        const auto width = static_cast<uint32_t>(w);
        // A single check is enough, since the window moves by one sample per call and no two
        // entries share a number. It must come before the new entry is stored, as a window of 1024
        // needs every slot.
        if (head != tail && sequence - dequeSequence[head & 1023] >= width)
            ++head;
        // An older value that is no larger can never be the maximum again. Pushing 3 onto 5, 3, 2
        // leaves 5, 3.
        while (head != tail && dequeExcess[(tail - 1) & 1023] <= excess)
            --tail;
        dequeSequence[tail & 1023] = sequence;
        dequeExcess[tail & 1023] = excess;
        ++tail;
        ++sequence;
    }

    void process(float* left, float* right, int n, float gi, float go, float th, float release)
    {
        const float releaseStep = 1.0f - std::exp2(-1.0f / (rate * release));
        in.begin(gi, n);
        inverse.begin(1.0f / th, n);
        out.begin(go, n);
        for (int i = 0; i < n; ++i) {
            const float sIn = in.next(), sInverse = inverse.next(), sOut = out.next();
            const float xl = finiteOrZero(left[i] * sIn);
            const float xr = finiteOrZero(right[i] * sIn);
            const float peak = std::max(std::fabs(xl), std::fabs(xr));
            const float excess = std::min(peak * sInverse - 1.0f, FLT_MAX);
            const int32_t p = writePosition;
            ringL[p] = xl;
            ringR[p] = xr;
            excessRing[p] = excess;
            // The second copy keeps any window in one piece for the scan. With w = 96 and p = 10
            // the oldest slot is 939, and the scan reads 939 to 1034, where 1034 is the copy of
            // slot 10.
            excessRing[p + 1024] = excess;
            writePosition = (p + 1) & 1023;
            push(excess);
            // The meters see the peak after the input gain but before any reduction.
            peakMeter.step(levelFollower.step(peak));
            const float f = envelope;
            const float windowMax = dequeExcess[head & 1023];
            // writePosition has already moved on, so this is the sample from w − 1 steps ago. With
            // a window of 1024 it is the slot that gets overwritten next.
            const int32_t oldest = (writePosition - w) & 1023;
            // If no excess in the window is above the envelope, no share of the distance can raise
            // it, and the scan would return f.
            const float q = windowMax <= f ? f : scan(excessRing + oldest, table, w, f);
            // The queue can hold negative values, down to −1 for silence, so the release target is
            // held at zero here.
            const float floor = std::max(0.0f, windowMax);
            envelope = q - (q - std::min(floor, q)) * releaseStep;
            g = 1.0f / (q + 1.0f);
            left[i] = g * (ringL[oldest] * sOut);
            right[i] = g * (ringR[oldest] * sOut);
        }
    }

    int32_t w;
    float rate;
    // Aligned because scan() reads it with _mm_load_ps, which faults on an unaligned address.
    alignas(16) float table[1024] = {};
    float ringL[1024] = {}, ringR[1024] = {}, excessRing[2048] = {};
    float envelope = 0.0f, g = 1.0f;
    int32_t writePosition = 0;
    // head and tail count on without wrapping at 1024 and are masked on access; tail is 1 because
    // of the entry the constructor fills in.
    uint32_t sequence = 0, head = 0, tail = 1;
    uint32_t dequeSequence[1024] = {};
    float dequeExcess[1024] = {};
    BlockRamp in, inverse, out;
    // These settings have to match the limiter's own meters, or the read-out checks of the block
    // test fail.
    HalfLifeFollower levelFollower{0.0f, 0.01f, 0.01f};
    PeakHoldMeter peakMeter{0.05f, 0.01f};
};

// Unlike ==, this tells the two zeros apart and accepts a NaN with the same bits.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

enum class Signal
{
    noise,
    silence,
    spikes,
    nonFinite
};

// Sample i of a signal kind; `level` scales the noise.
float signalSample(Signal kind, std::mt19937& random, float level)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Drawn for every kind, silence included, so the kinds differ in how many further numbers they
    // use.
    const float r = unit(random);
    switch (kind) {
    case Signal::noise:
        return level * r;
    case Signal::silence:
        return 0.0f;
    case Signal::spikes: {
        // A quiet bed with rare peaks of every size, some past where the excess saturates.
        const float pick = std::fabs(unit(random));
        // About 1.5 % of the samples become peaks.
        if (pick < 0.985f)
            return 0.01f * r;
        const float heights[] = {0.3f, 1.0f, 4.0f, 60.0f, 1e37f, 3e38f};
        // A pick of 0.9865 gives 986, and 986 % 6 = 2 selects 4.0. At an input gain above about
        // 1.13 the 3e38 overflows in the multiplication and counts as a non-finite sample.
        return (r < 0.0f ? -1.0f : 1.0f) * heights[static_cast<int>(pick * 1000.0f) % 6];
    }
    case Signal::nonFinite: {
        // Besides NaN and the infinities there are two denormals and the smallest normal float,
        // since flushing them to zero in only one of the loops would show up in the bits.
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1e-40f, -1e-42f, FLT_MIN};
        const float pick = std::fabs(unit(random));
        return pick < 0.9f ? level * r : odd[static_cast<int>(pick * 1000.0f) % 6];
    }
    }
    return 0.0f;
}

TEST(LimiterDsp, BlockLoopIsBitIdenticalToTheQueueForm)
{
    struct Case
    {
        Signal signal;
        int block;
        float rate;
    };
    std::vector<Case> cases;
    for (Signal signal : {Signal::noise, Signal::silence, Signal::spikes, Signal::nonFinite})
        for (int block : {1, 64, 4096})
            for (float rate : {48000.0f, 512000.0f}) // windows of 96 and 1024
                cases.push_back({signal, block, rate});
    // The setting is not part of a Limiter and would carry over into later tests, so it is put
    // back at the end.
    const bool fmaBefore = dsp::fmaInUse();
    for (bool fused : {false, true}) {
        if (fused && !dsp::cpuHasFma())
            continue;
        // The reference does not look at this switch, so both settings must produce the same bits.
        dsp::useFma(fused);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "signal " << static_cast<int>(c.signal) << ", block " << c.block
                                            << ", rate " << c.rate << ", fused " << fused);
            Limiter l(c.rate);
            QueueLimiter reference(l.dsp);
            ASSERT_EQ(l.dsp.getLatency(), reference.w - 1);
            // The rate and the fused setting are left out of the seed, so those runs draw the same
            // numbers.
            std::mt19937 random(static_cast<uint32_t>(c.block * 7 + static_cast<int>(c.signal)));
            std::uniform_real_distribution<float> control(0.0f, 1.0f);
            const int frames = 3 * 4096;
            // Gives a chance of a parameter move every 256 frames: every 256 blocks of 1, every 4
            // blocks of 64, and every block of 4096, where the division yields 0.
            const int blocksPerMove = std::max(1, 256 / c.block);
            float level = 1.0f;
            for (int block = 0; block * c.block < frames; ++block) {
                // Parameters move now and then, sometimes within a few blocks of each other.
                if (block % blocksPerMove == 0 && control(random) < 0.5f) {
                    l.set(LimiterIndex::inputGain, 0.5f + 1.5f * control(random));
                    l.set(LimiterIndex::outputGain, 0.5f + 1.5f * control(random));
                    l.set(LimiterIndex::threshold, 0.1f + 1.4f * control(random));
                    l.set(LimiterIndex::release, 0.001f + 0.3f * control(random));
                    level = 0.1f + 3.0f * control(random);
                }
                std::vector<float> left(static_cast<size_t>(c.block)), right(left);
                for (int i = 0; i < c.block; ++i) {
                    left[static_cast<size_t>(i)] = signalSample(c.signal, random, level);
                    right[static_cast<size_t>(i)] = signalSample(c.signal, random, level);
                }
                std::vector<float> refLeft = left, refRight = right;
                ProcessContext ctx;
                ctx.main = StereoBuffer(left.data(), right.data());
                ctx.frames = c.block;
                l.dsp.process(ctx);
                reference.process(refLeft.data(), refRight.data(), c.block, l.output(l.model.inputGain),
                                  l.output(l.model.outputGain), l.output(l.model.threshold), l.output(l.model.release));
                ASSERT_EQ(std::memcmp(left.data(), refLeft.data(), left.size() * 4), 0) << "block " << block;
                ASSERT_EQ(std::memcmp(right.data(), refRight.data(), right.size() * 4), 0) << "block " << block;
                ASSERT_TRUE(sameBits(l.dsp.envelope, reference.envelope)) << "block " << block;
                // The read-out holds the gain of the block's last sample, which the reference
                // keeps in g.
                ASSERT_TRUE(sameBits(l.output(l.model.currentAttenuation), reference.g)) << "block " << block;
                ASSERT_TRUE(sameBits(l.output(l.model.currentGain), reference.levelFollower.value)) << "block " << block;
                ASSERT_TRUE(sameBits(l.output(l.model.currentPeak), reference.peakMeter.shown)) << "block " << block;
            }
        }
    }
    dsp::useFma(fmaBefore);
}

// The fix for Threshold moves: the samples in flight keep their level; only the envelope
// follows the new threshold.
TEST(LimiterDsp, ThresholdMoveDoesNotRescaleTheSamplesInFlight)
{
    Limiter l;
    l.set(LimiterIndex::threshold, 1.0f);
    std::vector<float> left(64, 0.2f), right(64, 0.2f);
    l.run(left, right);
    // Two blocks make 128 frames, more than the latency of 95, so the zeros of the empty delay are
    // gone before the outputs that are checked.
    l.run(left = std::vector<float>(64, 0.2f), right = std::vector<float>(64, 0.2f));
    // 0.2 / 0.5 − 1 is negative, so the gain stays 1. The 95 samples still in the delay came in
    // under the old threshold and would change level if they were stored relative to it.
    l.set(LimiterIndex::threshold, 0.5f); // still above the signal
    left.assign(64, 0.2f);
    right.assign(64, 0.2f);
    l.run(left, right);
    for (float v : left)
        EXPECT_EQ(v, 0.2f);
}

TEST(LimiterDsp, NonFiniteSamplesComeOutAsZerosWould)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    Limiter clean, dirty;
    for (Limiter* l : {&clean, &dirty})
        l->set(LimiterIndex::threshold, 0.2f);
    std::vector<float> cl = sine(2000, 0.9f, 300.0f, 48000.0f), cr = cl, dl = cl, dr = cl;
    // Even positions put a NaN on the left, the odd one an infinity; 400 and 401 test two bad
    // samples in a row.
    for (size_t at : {10u, 400u, 401u, 1500u}) {
        cl[at] = cr[at] = 0.0f;
        dl[at] = at % 2 ? inf : nan;
        dr[at] = at == 400u ? -inf : nan;
    }
    clean.run(cl, cr);
    dirty.run(dl, dr);
    EXPECT_EQ(std::memcmp(cl.data(), dl.data(), cl.size() * 4), 0);
    EXPECT_EQ(std::memcmp(cr.data(), dr.data(), cr.size() * 4), 0);
    EXPECT_TRUE(std::isfinite(dirty.dsp.envelope));
}

TEST(LimiterDsp, MetersClearAndSilenceKeepsItAwakeWhileReleasing)
{
    Limiter l;
    l.set(LimiterIndex::threshold, 0.1f);
    std::vector<float> left(640, 0.8f), right(640, 0.8f);
    l.run(left, right);
    // The level read-outs show the input of 0.8, although the signal leaves at about 0.1.
    EXPECT_NEAR(l.output(l.model.currentGain), 0.8f, 1e-6f);
    EXPECT_NEAR(l.output(l.model.currentPeak), 0.8f, 1e-6f);
    ProcessContext silent;
    silent.main.silent = true;
    // The input is flagged silent, but the envelope is still near 0.8 / 0.1 − 1 = 7, so processing
    // must go on.
    EXPECT_FALSE(l.dsp.isInputSilent(silent));
    l.dsp.clearState();
    EXPECT_EQ(l.output(l.model.currentGain), 0.0f);
    EXPECT_EQ(l.output(l.model.currentPeak), 0.0f);
    EXPECT_EQ(l.output(l.model.currentAttenuation), 1.0f);
    // The follower restarts from 0.01 while its read-out shows 0, so the two must not be expected
    // to agree after a clear.
    EXPECT_EQ(l.dsp.levelFollower.value, 0.01f);
    EXPECT_TRUE(l.dsp.isInputSilent(silent));
}

} // namespace
} // namespace corvid::limiter
