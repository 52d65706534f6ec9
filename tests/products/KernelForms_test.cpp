// The block kernels against the frame-by-frame forms they replace, kept here as references:
// random, silent, spiky and non-finite input at 1, 64 and 4096 frames, in both builds.

#include "engine/core/AudioBuffers.h"
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/StereoKernels.h"
#include "engine/core/process/TipletDsp.h"
#include "products/gain/GainDsp.h"
#include "products/gain/GainModels.h"
#include "products/stereo/StereoDsp.h"
#include "products/stereo/StereoModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Each kind stresses a different path, and the test at the end runs every check on all five. A new
// kind needs its own case in inputName and makeInput as well as an entry in the test's inputs
// array, since neither switch has a default.
enum class Input
{
    random,
    silent, // zeros and values inside ±2^−20, denormals among them
    spiky,  // silence with single loud frames, the last one at the very end
    nonFinite,
    steady, // one level: the recursion settles into its dead band
};

const char* inputName(Input input)
{
    switch (input) {
    case Input::random: return "random";
    case Input::silent: return "silent";
    case Input::spiky: return "spiky";
    case Input::nonFinite: return "non-finite";
    case Input::steady: return "steady";
    }
    return "";
}

// Repeatable by design: the same kind, length and seed give the same samples, so a failure can be
// run again. The test passes seeds 11 and 12 for left and right, which keeps the random channels
// different and lets a kernel that mixes them up be noticed.
std::vector<float> makeInput(Input input, int n, unsigned seed)
{
    std::vector<float> v(static_cast<size_t>(n));
    // All of these lie below the silence threshold of about 9.5367e-7, and 9.5e-7 only just does.
    // Negative zero equals zero in a float comparison, so only the checks on bits or bytes can
    // tell that its sign was lost.
    const float quiet[] = {0.0f, -0.0f, 9.5e-7f, -9.5e-7f, 1e-40f, -1e-45f, 1e-20f};
    // 3e38 is finite, but its square is near 9e76 and overflows a float, so a mean square can
    // become infinite although the sample itself is not.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e-40f, 3e38f};
    for (int i = 0; i < n; ++i) {
        // A linear congruential step; the unsigned product wraps around on overflow, which the
        // language defines, so the sequence is well behaved for any seed.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Divided by 2^23 they span 0 to just under 2, so r
        // runs from −1 to just under 1: 12582912 gives 1.5 − 1 = 0.5.
        const float r = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        const size_t k = static_cast<size_t>(i);
        switch (input) {
        case Input::random: v[k] = r; break;
        case Input::silent: v[k] = quiet[(seed >> 4) % std::size(quiet)]; break;
        case Input::spiky:
            // In 4096 frames the loud ones fall at 300, 913, 1526 and so on to 3978, then at 4095.
            // At 64 frames only frame 63 is scaled up, and at one frame the single sample is the
            // loud one.
            v[k] = (i % 613 == 300 || i == n - 1) ? 40.0f * r : quiet[(seed >> 4) % std::size(quiet)];
            if (i % 613 == 17)
                v[k] = 9.5367431640625e-7f; // the threshold itself counts as loud
            break;
        // About one sample in 97 is replaced; the rest stay ordinary noise, so bad values turn up
        // at scattered positions within a block.
        case Input::nonFinite: v[k] = (seed >> 4) % 97 == 0 ? odd[(seed >> 12) % std::size(odd)] : r; break;
        case Input::steady: v[k] = 0.7f; break;
        }
    }
    return v;
}

// --- The old forms -------------------------------------------------------------------------

bool oldCheckSilence(const float* left, const float* right, int n)
{
    constexpr float threshold = 9.5367431640625e-7f;
    // The comparisons are negated so that NaN, for which every < is false, counts as loud. Writing
    // them as >= would let NaN pass for silence.
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(left[i]) < threshold) || !(std::fabs(right[i]) < threshold))
            return false;
    return true;
}

// Moves each mean square towards the new square by the share c, as m + c (x² − m). With m = 0, x =
// 0.5 and c = 0.5 it gives 0.125. Each fma rounds once, in single precision, and those roundings
// pile up over the frames; meterClose allows for them.
void oldFollowMeanSquares(const float* left, const float* right, int n, float& l, float cl, float& r, float cr)
{
    for (int i = 0; i < n; ++i) {
        l = std::fma(std::fma(left[i], left[i], -l), cl, l);
        r = std::fma(std::fma(right[i], right[i], -r), cr, r);
    }
}

// The closed form as it was, working out its lanes' weights on every call.
float oldClosedFormFollow(const float* x, int n, float meanSquare, float coefficient)
{
    // Computes m aⁿ + c Σ x² a^age with a = 1 − c, where the newest frame has age 0. Everything is
    // held in double and rounded to float once at the end.
    const double c = coefficient;
    const double a = 1.0 - c;
    // The odd frames are taken first, so that the rest divides into full rounds of eight. 64
    // frames leave no head, 65 leave one, and a single frame is all head.
    const int head = n % 8;
    double headSum = 0.0;
    double headDecay = 1.0;
    for (int i = 0; i < head; ++i) {
        const double v = x[i];
        const double square = v * v;
        headSum = headSum * a + square;
        headDecay *= a;
    }
    double weight[8];
    weight[7] = 1.0;
    for (int j = 6; j >= 0; --j)
        weight[j] = weight[j + 1] * a;
    // weight[j] is a^(7−j), the ageing from lane j to the end of its round, so weight[0] times a
    // is a^8, the ageing over one whole round.
    const double roundDecay = weight[0] * a;
    double lane[8] = {};
    double bodyDecay = 1.0;
    for (int i = head; i < n; i += 8) {
        // Lane j gathers every eighth frame. The older sum decays by a full round before the new
        // square is added; the lanes' offsets within the round are left to the weights afterwards.
        for (int j = 0; j < 8; ++j) {
            const double v = x[i + j];
            const double square = v * v;
            const double kept = lane[j] * roundDecay;
            lane[j] = kept + square;
        }
        bodyDecay *= roundDecay;
    }
    double body = 0.0;
    for (int j = 0; j < 8; ++j)
        body += lane[j] * weight[j];
    // The old mean and the head are both older than the body, so they decay by its whole length,
    // whereas the body's squares already carry their ages. With nine frames the old mean is scaled
    // by a^9, the first square by c a^8 and the last by c.
    const double beforeBody = static_cast<double>(meanSquare) * headDecay + c * headSum;
    return static_cast<float>(beforeBody * bodyDecay + c * body);
}

// Reference for the delay line: writes the block into the ring, then reads it back delayed one
// sample at a time. It works on the line's own members, so the line passed in must not be shared
// with the kernel under test.
void oldWriteAndRead(LatencyDelay& line, const float* input, float* output, int n)
{
    const int32_t w = line.writeIndex >= LatencyDelay::capacity ? 0 : line.writeIndex;
    // Taken before the write, so it refers to the ring as it stood at the start of the block.
    // Adding the capacity keeps the left side of % from going negative: index 0 with a delay of 64
    // reads from capacity − 64.
    int32_t readPos = (w - line.delay + LatencyDelay::capacity) % LatencyDelay::capacity;
    // Frames that reach back before the first sample ever written come out as zero. With a delay
    // of 65 and 64 samples written, one frame is zero; once written reaches the delay, none are.
    const int zeros = std::clamp<int64_t>(static_cast<int64_t>(line.delay) - line.written, 0, n);
    // The write has to come before any output: in place, the fill would wipe out input not yet
    // stored, and a delay shorter than the block reads samples of this same block.
    line.write(input, n);
    std::fill(output, output + zeros, 0.0f);
    readPos = (readPos + zeros) % LatencyDelay::capacity;
    for (int i = zeros; i < n; ++i) {
        output[i] = line.buffer[static_cast<size_t>(readPos)];
        if (++readPos == LatencyDelay::capacity)
            readPos = 0;
    }
}

float oldGainDecay(float coefficient, int n)
{
    // The subtraction happens in float and only its result is widened. Subtracting in double would
    // give a slightly different base, and the callers compare bits.
    return static_cast<float>(std::pow(static_cast<double>(1.0f - coefficient), n));
}

// Reference for the stereo meters over silent frames. It keeps its own state from call to call, so
// a difference in one call carries over into the ones after it.
struct OldStereoMeters
{
    float meanProduct, meanSquareLeft, meanSquareRight, correlation;

    void silence(float smoothing, int frames)
    {
        const double base = static_cast<double>(1.0f - smoothing);
        double power = 1.0;
        // Repeated multiplication, not std::pow: the two can round differently, and the result is
        // compared bit for bit.
        for (int i = 0; i < frames; ++i)
            power *= base;
        const auto e = static_cast<float>(power);
        meanProduct *= e;
        const float pl = meanSquareLeft * e;
        const float pr = meanSquareRight * e;
        // Silence also draws the two averages together: their sum is kept, apart from rounding,
        // while their difference shrinks by e once more. With e = 0.5 and squares 0.4 and 0.8,
        // decay gives 0.2 and 0.4, d is 0.05, and the results are 0.25 and 0.35.
        const float d = (0.5f - 0.5f * e) * (pr - pl);
        meanSquareLeft = pl + d;
        meanSquareRight = pr - d;
        // The correlation drifts towards 1 in silence: from 0 with e = 0.5 it goes to 0.5. The
        // order of operations is part of the reference, since regrouping could change the last
        // bit.
        correlation = (correlation * e - e) + 1.0f;
    }
};

// --- Comparisons ---------------------------------------------------------------------------

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
// Which NaN an operation passes on depends on its operands' order, which vector code may turn.
bool sameBitsOrNaN(float a, float b) { return sameBits(a, b) || (std::isnan(a) && std::isnan(b)); }

// The largest relative difference of the mean-square meter seen so far (reported at the end).
double largestMeterDifference = 0.0;

// The closed form may differ from the float recursion by that recursion's rounding: its dead
// band (an increment below half a step of m is lost) is 2^−24 / c of m, under 2^−11 of it for
// the 0.1 s half-life at 48 kHz and below. Non-finite stays non-finite.
::testing::AssertionResult meterClose(float expected, float actual)
{
    // Infinity and NaN are interchangeable here. The opposite case needs no branch: a non-finite
    // result for a finite expectation makes the difference infinite or NaN, and the bound below
    // then fails.
    if (!std::isfinite(expected))
        return std::isfinite(actual) ? ::testing::AssertionFailure() << "finite " << actual << " for " << expected
                                     : ::testing::AssertionSuccess();
    const double difference = std::fabs(static_cast<double>(actual) - static_cast<double>(expected));
    const double scale = std::fabs(static_cast<double>(expected));
    if (scale > 1e-30)
        largestMeterDifference = std::max(largestMeterDifference, difference / scale);
    // For an expected 0.3 the bound is about 1.5e-4. The small absolute term takes over near zero,
    // where a relative bound would allow nothing.
    if (difference <= 0x1p-11 * scale + 1e-37)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " against " << expected << " (relative "
                                         << difference / scale << ")";
}

using Check = std::function<void(const std::vector<float>& left, const std::vector<float>& right, int n,
                                 const std::string& where)>;

// The name goes into the failure messages. Every check takes both channels, even one that uses
// only the left, so that all of them fit one table.
struct KernelCase
{
    const char* name;
    Check check;
};

void checkSilenceCase(const std::vector<float>& left, const std::vector<float>& right, int n, const std::string& where)
{
    // Every start, so each frame is once the first of a scan and chunks end everywhere.
    for (int from = 0; from < n; from += std::max(1, n / 97)) {
        StereoBuffer b(const_cast<float*>(left.data()) + from, const_cast<float*>(right.data()) + from);
        const bool expected = oldCheckSilence(b.left, b.right, n - from);
        ASSERT_EQ(b.checkSilence(n - from), expected) << where << ", from " << from;
        // The answer must also be stored in the buffer's flag, not just returned.
        ASSERT_EQ(b.silent, expected) << where;
        // The loud frames on one side only.
        std::vector<float> quiet = makeInput(Input::silent, n - from, 3);
        StereoBuffer leftOnly(b.left, quiet.data());
        ASSERT_EQ(leftOnly.checkSilence(n - from), oldCheckSilence(b.left, quiet.data(), n - from)) << where;
    }
}

// The front end's copy of a stretch with its silence check: copied to separate buffers that
// hold garbage, or in place, on either side or both; the same answer as the check, the bits unchanged.
void copySilenceCase(const std::vector<float>& left, const std::vector<float>& right, int n, const std::string& where)
{
    const std::vector<float> quiet = makeInput(Input::silent, n, 3);
    // The separate outputs start out filled with this, so a frame the copy fails to write shows up
    // in the byte comparison.
    const std::vector<float> garbage = makeInput(Input::nonFinite, n, 5);
    // Silence with one frame just loud enough, at the end (the last round of the scan) and in the middle.
    std::vector<float> edge = quiet, edgeMiddle = quiet;
    // Exactly the threshold, negated: the magnitude is not below it, so the stretch is loud. As
    // the last frame it belongs to every stretch, whatever its start.
    edge.back() = -9.5367431640625e-7f;
    // Stretches starting after the middle no longer contain the NaN, so for this pair both
    // expected flags change partway through the loop.
    edgeMiddle[static_cast<size_t>(n / 2)] = std::numeric_limits<float>::quiet_NaN();
    // At 64 frames every start is tried; at 4096 the step is 42, which gives 98 starts.
    for (int from = 0; from < n; from += std::max(1, n / 97)) {
        const int m = n - from;
        const std::vector<float>* pairs[][2] = {{&left, &right}, {&left, &quiet}, {&quiet, &right},
                                                {&quiet, &edge}, {&edgeMiddle, &quiet}};
        for (const auto& pair : pairs) {
            const float* sourceLeft = pair[0]->data() + from;
            const float* sourceRight = pair[1]->data() + from;
            const bool expected = oldCheckSilence(sourceLeft, sourceRight, m);
            bool expectedNonFinite = false;
            // Looks at all frames of both channels, so a copy that stops examining samples once it
            // has found a loud one would miss a later NaN and fail.
            for (int i = 0; i < m; ++i)
                expectedNonFinite = expectedNonFinite || !std::isfinite(sourceLeft[i]) || !std::isfinite(sourceRight[i]);
            for (const int inPlace : {0, 1, 2, 3}) { // bit 0 left, bit 1 right in place
                // Made afresh for every mode, because the copy may write over its own input.
                std::vector<float> inL(sourceLeft, sourceLeft + m), inR(sourceRight, sourceRight + m);
                std::vector<float> outL(garbage.begin(), garbage.begin() + m), outR = outL;
                float* toLeft = (inPlace & 1) != 0 ? inL.data() : outL.data();
                float* toRight = (inPlace & 2) != 0 ? inR.data() : outR.data();
                const CopiedFrames copied = copyFramesChecked(inL.data(), inR.data(), toLeft, toRight, m);
                ASSERT_EQ(copied.silent, expected) << where << ", from " << from << ", in place " << inPlace;
                ASSERT_EQ(copied.nonFinite, expectedNonFinite)
                    << where << ", from " << from << ", in place " << inPlace;
                const auto bytes = static_cast<size_t>(m) * sizeof(float);
                // Compared as bytes, since a float comparison would reject an unchanged NaN and
                // accept a zero whose sign had flipped.
                ASSERT_EQ(std::memcmp(sourceLeft, toLeft, bytes), 0) << where << ", left, from " << from;
                ASSERT_EQ(std::memcmp(sourceRight, toRight, bytes), 0) << where << ", right, from " << from;
            }
        }
    }
}

void followCase(const std::vector<float>& left, const std::vector<float>& right, int n, const std::string& where)
{
    // Half-lives of 0.1 s at 48 kHz and at 8 kHz: 4800 and 800 frames, so about 1.44e-4 and
    // 8.7e-4. With unequal values, swapped coefficients would show.
    const float cl = 1.0f - std::exp2(-1.0f / (0.1f * 48000.0f)), cr = 1.0f - std::exp2(-1.0f / (0.1f * 8000.0f));
    // In the gain's sub-blocks and in one call of all n frames; the longest input over and
    // over for seconds, so the recursion settles.
    const int repeats = n == 4096 ? 64 : 1;
    // Weights worked out beforehand, as the gain keeps them, must give the closed form's bits.
    const MeanSquareWeights wl = meanSquareWeights(cl), wr = meanSquareWeights(cr);
    for (const int step : {64, n}) {
        // Every form carries its own state through all the passes. The recursion is matched within
        // a tolerance, while both followMeanSquares overloads must match the old closed form's
        // bits.
        float l = 0.3f, r = 1e-3f, expectedL = l, expectedR = r, closedL = l, closedR = r, keptL = l, keptR = r;
        for (int pass = 0; pass < repeats; ++pass) {
            for (int from = 0; from < n; from += step) {
                const int m = std::min(step, n - from);
                oldFollowMeanSquares(left.data() + from, right.data() + from, m, expectedL, cl, expectedR, cr);
                followMeanSquares(left.data() + from, right.data() + from, m, l, cl, r, cr);
                ASSERT_TRUE(meterClose(expectedL, l)) << where << ", left, step " << step << ", frame " << from;
                ASSERT_TRUE(meterClose(expectedR, r)) << where << ", right, step " << step << ", frame " << from;
                closedL = oldClosedFormFollow(left.data() + from, m, closedL, cl);
                closedR = oldClosedFormFollow(right.data() + from, m, closedR, cr);
                followMeanSquares(left.data() + from, right.data() + from, m, keptL, wl, keptR, wr);
                ASSERT_TRUE(sameBitsOrNaN(closedL, l) && sameBitsOrNaN(closedL, keptL))
                    << where << ", left, step " << step << ", frame " << from << ": " << l << ", " << keptL
                    << " against " << closedL;
                ASSERT_TRUE(sameBitsOrNaN(closedR, r) && sameBitsOrNaN(closedR, keptR))
                    << where << ", right, step " << step << ", frame " << from << ": " << r << ", " << keptR
                    << " against " << closedR;
            }
        }
    }
}

void dryDelayCase(const std::vector<float>& left, const std::vector<float>&, int n, const std::string& where)
{
    // Delays on both sides of 64, plus the shortest and longest, cover reads from within the
    // current block as well as from far back in the ring.
    for (const int32_t delay : {1, 63, 64, 65, 1000, LatencyDelay::maxDelay}) {
        LatencyDelay line, old;
        line.setDelay(delay);
        old.setDelay(delay);
        std::vector<float> out(static_cast<size_t>(n)), expected(out.size());
        for (int from = 0, k = 0; from < n; ++k) {
            // Block lengths vary from call to call: k = 0 gives 0, raised to 1, and k = 1 gives 37
            // % (maxBlock + 1). None exceeds maxBlock or the frames left.
            const int m = std::min(std::max(1, (k * 37) % (LatencyDelay::maxBlock + 1)), n - from);
            line.writeAndRead(left.data() + from, out.data() + from, m);
            oldWriteAndRead(old, left.data() + from, expected.data() + from, m);
            from += m;
        }
        // Past the ring's end too: the same signal again, in place.
        for (int from = 0; from < 3 * LatencyDelay::capacity; from += LatencyDelay::maxBlock) {
            // Two copies, because each call overwrites its input. Both lines carry on from the
            // state the first loop left them in.
            std::vector<float> a(left.begin(), left.begin() + std::min<int>(n, LatencyDelay::maxBlock)), b = a;
            line.writeAndRead(a.data(), a.data(), static_cast<int>(a.size()));
            oldWriteAndRead(old, b.data(), b.data(), static_cast<int>(b.size()));
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_TRUE(sameBits(b[i], a[i])) << where << ", delay " << delay << ", in place, frame " << i;
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(sameBits(expected[i], out[i])) << where << ", delay " << delay << ", frame " << i;
    }
}

void gainSilenceCase(const std::vector<float>& left, const std::vector<float>& right, int n, const std::string& where)
{
    gain::GainDspModel model(HostContext{1, 1, 0});
    gain::GainDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    // Signal, then silent sub-blocks of changing lengths, the rate changing halfway.
    std::vector<float> a = left, b = right;
    for (int from = 0; from < n; from += 64) {
        ProcessContext ctx;
        ctx.main = StereoBuffer(a.data() + from, b.data() + from);
        ctx.frames = std::min(64, n - from);
        ctx.publishOutputs = true;
        dsp.process(ctx);
    }
    // The reference starts from the processor's own values after the signal, so only the silent
    // stretch is being compared.
    float l = dsp.leftFollower.meanSquare;
    float r = dsp.rightFollower.meanSquare;
    // Lengths both repeat and change, so a decay factor worked out for one length and wrongly
    // reused for another would be caught.
    const int lengths[] = {64, 64, 1, 64, 63, 63, 64, 17, 64};
    for (int round = 0; round < 2; ++round) {
        for (const int m : lengths) {
            ProcessContext ctx;
            ctx.frames = m;
            ctx.publishOutputs = true;
            dsp.processSilence(ctx);
            // The coefficient is read from the processor on each call, so the second round uses
            // the one set for 44.1 kHz.
            l *= oldGainDecay(dsp.leftFollower.coefficient, m);
            r *= oldGainDecay(dsp.rightFollower.coefficient, m);
            ASSERT_TRUE(sameBits(l, fromRawData<float>(model.vuLeft.raw))) << where << ", " << m << " frames";
            ASSERT_TRUE(sameBits(r, fromRawData<float>(model.vuRight.raw))) << where << ", " << m << " frames";
        }
        // A new rate keeps the meters (prepare clears them, so carry them over by hand).
        dsp.prepare(44100.0f);
        dsp.leftFollower.meanSquare = l;
        dsp.rightFollower.meanSquare = r;
    }
}

void stereoSilenceCase(const std::vector<float>& left, const std::vector<float>& right, int n,
                       const std::string& where)
{
    stereo::StereoDspModel model(HostContext{1, 1, 0});
    stereo::StereoDsp dsp(&model, HostContext{1, 1, 0}, 0);
    dsp.prepare(48000.0f);
    model.setParameterValue(stereo::StereoIndex::width, toRawData(1.5f));
    std::vector<float> a = left, b = right;
    for (int from = 0; from < n; from += 64) {
        ProcessContext ctx;
        ctx.main = StereoBuffer(a.data() + from, b.data() + from);
        ctx.frames = std::min(64, n - from);
        dsp.process(ctx);
    }
    OldStereoMeters old{dsp.meanProduct, dsp.meanSquareLeft, dsp.meanSquareRight,
                        fromRawData<float>(model.correlation.raw)};
    const int lengths[] = {64, 64, 1, 64, 63, 63, 64, 17, 64};
    // Paired by index with lengths, so both arrays need the same size. Step 4 changes only the
    // length (64 to 63), step 5 only the pan (0.8 to −1), and step 3 both.
    const float pans[] = {-0.6f, -0.6f, -0.6f, 0.8f, 0.8f, -1.0f, 0.0f, 0.0f, 1.0f};
    for (int round = 0; round < 2; ++round) {
        for (size_t k = 0; k < std::size(lengths); ++k) {
            model.setParameterValue(stereo::StereoIndex::pan, toRawData(pans[k]));
            // The gains are worked out from the model's normalised value, not from the raw pan in
            // the table.
            const float position = model.pan.normalised;
            ProcessContext ctx;
            ctx.frames = lengths[k];
            dsp.processSilence(ctx);
            old.silence(dsp.smoothing, lengths[k]);
            const stereo::StereoDsp::PanGains gains = stereo::StereoDsp::panGains(position);
            const float levelLeft = std::max(std::sqrt(old.meanSquareLeft), 1e-12f);
            const float rightShare = std::max(std::sqrt(old.meanSquareRight), 1e-12f) * gains.sinGain;
            // The right channel's share of the total after panning; equal levels and equal gains
            // give 0.5. The 1e-12 floor on both levels avoids 0/0 once the averages have reached
            // zero.
            const float balance = rightShare / std::fma(levelLeft, gains.cosGain, rightShare);
            const std::string at = where + ", " + std::to_string(lengths[k]) + " frames, pan " +
                                   std::to_string(pans[k]);
            ASSERT_TRUE(sameBits(old.meanProduct, dsp.meanProduct)) << at;
            ASSERT_TRUE(sameBits(old.meanSquareLeft, dsp.meanSquareLeft)) << at;
            ASSERT_TRUE(sameBits(old.meanSquareRight, dsp.meanSquareRight)) << at;
            ASSERT_TRUE(sameBits(balance, fromRawData<float>(model.panPosition.raw))) << at;
            ASSERT_TRUE(sameBits(old.correlation, fromRawData<float>(model.correlation.raw))) << at;
        }
        // A new rate changes the smoothing; the averages carry over by hand.
        const float product = dsp.meanProduct, sl = dsp.meanSquareLeft, sr = dsp.meanSquareRight;
        dsp.prepare(44100.0f);
        dsp.meanProduct = product;
        dsp.meanSquareLeft = sl;
        dsp.meanSquareRight = sr;
        old.correlation = fromRawData<float>(model.correlation.raw); // prepare showed it afresh
    }
}

TEST(KernelForms, MatchTheFrameByFrameFormsTheyReplace)
{
    const KernelCase cases[] = {
        {"silence check", checkSilenceCase},   {"copy with silence check", copySilenceCase},
        {"mean-square meter", followCase},
        {"dry delay line", dryDelayCase},      {"gain meters in silence", gainSilenceCase},
        {"stereo meters in silence", stereoSilenceCase},
    };
    const Input inputs[] = {Input::random, Input::silent, Input::spiky, Input::nonFinite, Input::steady};
    for (const bool fma : {false, true}) {
        // Without FMA on this processor, only the plain build is checked.
        if (fma && !dsp::cpuHasFma())
            continue;
        dsp::useFma(fma);
        for (const KernelCase& c : cases)
            for (const Input input : inputs)
                for (const int n : {1, 64, 4096}) {
                    const std::vector<float> left = makeInput(input, n, 11), right = makeInput(input, n, 12);
                    const std::string where = std::string(c.name) + ", " + inputName(input) + ", " +
                                              std::to_string(n) + " frames" + (fma ? ", fused build" : "");
                    c.check(left, right, n, where);
                    // A fatal assertion leaves only the check it stands in, so the loop has to
                    // stop itself. The fused setting is restored first, or later tests in this
                    // process would run with the plain build.
                    if (::testing::Test::HasFatalFailure()) {
                        dsp::useFma(true);
                        return;
                    }
                }
    }
    dsp::useFma(true);
    // Covers both builds and every length, and is reached only when all checks have passed.
    RecordProperty("largest_meter_relative_difference", std::to_string(largestMeterDifference));
    std::printf("largest relative difference of the mean-square meter: %.3g\n", largestMeterDifference);
}

} // namespace
} // namespace corvid
