// The ring modulator's vector passes give the bits of the frame-at-a-time forms: the planar
// sine and shaper beside the generator's frame forms, and the whole processor beside one built
// from the generator's frame forms, the half-band pair and the high-pass, in both builds.
#include "engine/core/dsp/CpuDispatch.h"
#include "engine/core/dsp/Followers.h"
#include "engine/core/dsp/HalfBandResampler.h"
#include "products/ringmod/RingModDsp.h"
#include "products/ringmod/RingModModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace corvid::ringmod {
namespace {

// Runs the rest of a test in the baseline build, then (where the CPU has it) the fused one.
class BothBuilds
{
public:
    // Runs on every way out of a test, the early return of a failed ASSERT included, so the build
    // picked last in a loop does not leak into the tests after it. It sets true whatever the
    // choice was before.
    ~BothBuilds() { dsp::useFma(true); }
    // Baseline comes first. A CPU without FMA gets the one-element list, so the loops over it
    // never ask for the fused build there.
    static std::vector<bool> builds() { return dsp::cpuHasFma() ? std::vector<bool>{false, true} : std::vector<bool>{false}; }
};

// Stricter than == for zeros, since 0.0f and -0.0f differ here, and looser for NaN, since two NaNs
// with the same bits count as equal. That lets a test demand identical results even where a sample
// is not a number.
bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The processor one frame at a time: the generator's frame forms, the shared half-band pair
// (a second up step for the input or the key as modulator) and the 15 Hz high-pass.
struct FrameAtATime
{
    explicit FrameAtATime(float rate)
    {
        // The generator makes two frames for each host frame, so it runs at twice the host rate:
        // 44100 gives 88200. The high-pass comes after the down step and is therefore designed at
        // the host rate itself.
        generator.oversampledRate = 2.0f * rate;
        highPass = designBiquad(kHighPass, static_cast<double>(rate), 15.0, 0.7071067690849304, 0.0);
    }

    void clear()
    {
        // Drops the history of all four stages but keeps the high-pass coefficients and the
        // oversampled rate, so the object can go on at the same rate after a change of modulator.
        generator.clear();
        input.reset();
        modulator.reset();
        for (auto& channel : state)
            channel[0] = channel[1] = 0.0;
    }

    // Works in place on left and right. n may be at most RingModDsp::maxFrames, because the frames
    // array holds two entries for each host frame. The key is read only when source is 0 or more,
    // so an empty buffer will do for the others.
    void piece(float* left, float* right, const StereoBuffer& key, int n, int32_t source, float frequency,
               float spread, float bias, float rectify, float mix)
    {
        const int count = 2 * n;
        if (source == RingModSource::sine)
            generator.renderSine(frames, count, frequency, spread);
        else if (source == RingModSource::lowPassNoise || source == RingModSource::bandPassNoise) {
            // The noise has to be in the frames before the filter runs, as both filters work over
            // the same array in place. The frequency goes to the noise call as well as to the
            // filter.
            generator.renderNoise(frames, count, spread, frequency);
            if (source == RingModSource::lowPassNoise)
                generator.lowPass(frames, count, frequency);
            else
                generator.bandPass(frames, count, frequency);
        } else {
            // This whole loop runs before the audio loop below. With the input as its own
            // modulator it reads left[i] and right[i], which the later loop overwrites with
            // output.
            for (int i = 0; i < n; ++i) {
                // Key samples go through finiteOrZero here, while left and right are used as they
                // come: the caller has to clean the input first.
                const StereoFrame x = source >= 0 ? StereoFrame{finiteOrZero(key.left[i]), finiteOrZero(key.right[i])}
                                                  : StereoFrame{left[i], right[i]};
                StereoFrame even, odd;
                modulator.up(x, even, odd);
                // The even half goes to 2i and the odd half to 2i + 1, so host frame 3 fills
                // entries 6 and 7. Only the first two lanes carry channels; the audio loop reads
                // just [0] and [1].
                frames[2 * i] = RingModFrame{even.left, even.right, 0.0f, 0.0f};
                frames[2 * i + 1] = RingModFrame{odd.left, odd.right, 0.0f, 0.0f};
            }
        }
        // Turns the modulator frames into gains in the same array, over the full count, before any
        // audio is multiplied.
        generator.shapeGain(frames, count, bias, rectify, mix);
        for (int i = 0; i < n; ++i) {
            StereoFrame even, odd;
            // The up and down steps share one resampler and must alternate frame by frame, since
            // both carry history. The modulator has a resampler of its own, so sending the input
            // through it does not advance this one.
            input.up(StereoFrame{left[i], right[i]}, even, odd);
            const RingModFrame& ge = frames[2 * i];
            const RingModFrame& go = frames[2 * i + 1];
            const StereoFrame y = input.down(StereoFrame{even.left * ge[0], even.right * ge[1]},
                                             StereoFrame{odd.left * go[0], odd.right * go[1]});
            float* out[2] = {left + i, right + i};
            const float in[2] = {y.left, y.right};
            for (int c = 0; c < 2; ++c) {
                // Second-order section with two stored values per channel, kept in double and
                // rounded to float only at the output. Changing the precision or the order of the
                // terms can change the last bits, which are what the tests compare.
                const double w = static_cast<double>(in[c]) - highPass.a1 * state[c][0] - highPass.a2 * state[c][1];
                *out[c] = static_cast<float>(highPass.b0 * w + highPass.b1 * state[c][0] + highPass.b2 * state[c][1]);
                // The older value has to be moved before the newer one is overwritten; swapped,
                // both slots would hold w.
                state[c][1] = state[c][0];
                state[c][0] = w;
            }
        }
    }

    RingModGenerator generator;
    HalfBandResampler input, modulator;
    BiquadCoefficients highPass;
    double state[2][2] = {};
    alignas(16) RingModFrame frames[2 * RingModDsp::maxFrames] = {};
};

// One host block of the schedule: its length, modulator and settings, and what it feeds.
struct Block
{
    // May be more than RingModDsp::maxFrames; the test then hands the block to the reference in
    // several pieces.
    int frames;
    int32_t source;
    // The rows are filled by position, and mix stands before bias and rectify, unlike the argument
    // order of piece(). The 17-frame row reads as frequency 3000, spread 0.7, mix 0.6, bias 0.2,
    // rectify 0.5.
    float frequency, spread, mix, bias, rectify;
    enum Feed
    {
        tones,       // input and key: tones with noise, crossing zero often
        flatKey,     // a key that holds still: the shaper's nearly-equal path
        badKey,      // a NaN and an infinity in the key
        badInput,    // a NaN in the input
        silentInput, // zeros
    } feed = tones;
};

// The order of the rows matters, because oscillator, filter and resampler history carries over
// from block to block. Repeated rows give the settings time to hold still, the others make them
// move, and lengths such as 1, 3, 5, 7, 17 and 23 leave remainders for passes that take several
// frames at once.
const Block schedule[] = {
    {64, RingModSource::sine, 440.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {64, RingModSource::sine, 440.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {17, RingModSource::sine, 3000.0f, 0.7f, 0.6f, 0.2f, 0.5f},
    {1, RingModSource::sine, 3000.0f, 0.7f, 0.6f, 0.2f, 0.5f},
    {100, RingModSource::sine, 10240.0f, 1.0f, 1.0f, 0.5f, -1.0f},
    {64, RingModSource::sine, 440.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {64, RingModSource::sine, 440.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {64, RingModSource::sine, 10.0f, 0.25f, 0.9f, 0.0f, -0.5f},
    {64, RingModSource::sine, 10.0f, 0.25f, 0.9f, 0.0f, 1.0f},
    {23, RingModSource::sine, 10.0f, 0.25f, 0.9f, 0.0f, 1.0f, Block::badInput},
    {5, RingModSource::lowPassNoise, 200.0f, 0.3f, 1.0f, 0.0f, 0.3f},
    {64, RingModSource::lowPassNoise, 250.0f, 0.3f, 0.8f, 0.1f, -0.5f},
    {33, RingModSource::bandPassNoise, 1000.0f, 1.0f, 1.0f, 0.0f, 1.0f},
    {64, RingModSource::bandPassNoise, 1100.0f, 0.0f, 1.0f, 0.0f, 1.0f},
    {64, RingModSource::self, 440.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {7, RingModSource::self, 440.0f, 0.0f, 0.5f, 0.3f, 0.7f},
    {130, RingModSource::self, 440.0f, 0.0f, 1.0f, 0.0f, -1.0f},
    {64, RingModSource::keyInput, 440.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {3, RingModSource::keyInput, 440.0f, 0.0f, 0.7f, 0.4f, 0.2f},
    {64, RingModSource::keyInput, 440.0f, 0.0f, 1.0f, 0.0f, 0.5f, Block::flatKey},
    {64, RingModSource::keyInput, 440.0f, 0.0f, 1.0f, 0.0f, -0.25f, Block::badKey},
    {64, RingModSource::keyInput, 440.0f, 0.0f, 1.0f, 0.0f, 0.0f, Block::silentInput},
    {64, RingModSource::unoffered, 440.0f, 0.0f, 0.75f, 0.5f, 0.0f},
    {64, RingModSource::sine, 440.0f, 0.5f, 1.0f, 0.0f, 0.0f},
};

// For each build and rate, one processor and one reference go through the whole schedule side by
// side. Neither is rebuilt between blocks, so a difference in carried state shows in a later block
// even if the block that caused it agreed.
TEST(RingModPasses, ProcessorGivesTheFrameAtATimeBits)
{
    BothBuilds restore;
    for (bool fma : BothBuilds::builds()) {
        dsp::useFma(fma);
        SCOPED_TRACE(fma ? "fused build" : "baseline build");
        for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
            RingModDspModel model{HostContext{1, 1, 0}};
            RingModDsp dsp(&model, HostContext{1, 1, 0}, 0);
            dsp.prepare(rate);
            FrameAtATime reference(rate);
            reference.clear();
            // Starts as no modulator at all, so the first block counts as a change of source like
            // the later ones.
            int32_t lastSource = RingModDsp::noSource;
            // Seeded anew for each rate and build, so a failure repeats with the same samples.
            std::mt19937 random(7);
            std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
            // Counts on across blocks, so the tones run through the block borders without a jump.
            int t = 0;
            for (size_t b = 0; b < std::size(schedule); ++b) {
                const Block& block = schedule[b];
                SCOPED_TRACE(testing::Message() << "rate " << rate << ", block " << b);
                const size_t n = static_cast<size_t>(block.frames);
                std::vector<float> l(n), r(n), kl(n), kr(n);
                for (size_t i = 0; i < n; ++i, ++t) {
                    const float ft = static_cast<float>(t);
                    l[i] = 0.7f * std::sin(0.05f * ft) + noise(random);
                    r[i] = 0.6f * std::cos(0.021f * ft) + noise(random);
                    kl[i] = block.feed == Block::flatKey ? 0.25f : 0.9f * std::sin(0.13f * ft) + noise(random);
                    kr[i] = block.feed == Block::flatKey ? -0.5f : std::cos(0.07f * ft) * 0.8f;
                }
                if (block.feed == Block::badKey) {
                    // The two bad values sit in different channels and frames: with 64 frames the
                    // NaN is at 32 on the left and the infinity at 21 on the right.
                    kl[n / 2] = std::numeric_limits<float>::quiet_NaN();
                    kr[n / 3] = std::numeric_limits<float>::infinity();
                }
                if (block.feed == Block::badInput)
                    l[n / 2] = std::numeric_limits<float>::quiet_NaN();
                // The zeros are written over finished samples rather than instead of them, so t
                // and the random sequence move on as in any other block.
                if (block.feed == Block::silentInput)
                    std::fill(l.begin(), l.end(), 0.0f), std::fill(r.begin(), r.end(), 0.0f);

                // This only proposes the source. It is expected to be current after
                // updateParameters, which the ASSERT further down confirms before the reference
                // relies on it.
                model.sidechain.setPending(block.source);
                model.setParameterValue(RingModIndex::frequency, toRawData(block.frequency));
                model.setParameterValue(RingModIndex::spread, toRawData(block.spread));
                model.setParameterValue(RingModIndex::mix, toRawData(block.mix));
                model.setParameterValue(RingModIndex::bias, toRawData(block.bias));
                model.setParameterValue(RingModIndex::rectify, toRawData(block.rectify));
                StereoBuffer keyBuffer(kl.data(), kr.data());
                // Has to come after the last write to the key samples, or the silence check would
                // describe other data than the processor gets. The same holds for the main buffer
                // below.
                keyBuffer.checkSilence(block.frames);
                ProcessContext ctx;
                ctx.main = StereoBuffer(l.data(), r.data());
                ctx.main.checkSilence(block.frames);
                ctx.frames = block.frames;
                ctx.sidechain = &keyBuffer;
                ctx.sidechainCount = 1;
                dsp.updateParameters(ctx);

                // The reference on copies, with the settings the processor reads.
                std::vector<float> el(l), er(r);
                // Only the reference gets cleaned input. The processor receives l and r as they
                // are, so the block with a NaN passes only if process() arrives at the same bits
                // from the raw samples.
                for (size_t i = 0; i < n; ++i)
                    el[i] = finiteOrZero(el[i]), er[i] = finiteOrZero(er[i]);
                const int32_t source = model.sidechain.getCurrent();
                ASSERT_EQ(source, block.source);
                // Clears on a change of source only, so two blocks in a row with the same source
                // continue the phase, noise and filter history.
                if (source != lastSource) {
                    reference.clear();
                    lastSource = source;
                }
                const StereoBuffer key = source >= 0 ? ctx.keyInput(source) : StereoBuffer();
                // Settings come from the model after updateParameters and not from the block, so
                // both sides work with the values as the model stores them.
                for (int done = 0; done < block.frames; done += RingModDsp::maxFrames) {
                    // The key pointers advance with the piece so that key and input stay on the
                    // same frame. Without a key they are left as they are, since piece() does not
                    // read them.
                    StereoBuffer piece = key;
                    if (source >= 0)
                        piece.left += done, piece.right += done;
                    reference.piece(el.data() + done, er.data() + done, piece,
                                    std::min(RingModDsp::maxFrames, block.frames - done), source,
                                    fromRawData<float>(model.frequency.raw), fromRawData<float>(model.spread.raw),
                                    fromRawData<float>(model.bias.raw), fromRawData<float>(model.rectify.raw),
                                    fromRawData<float>(model.mix.raw));
                }

                // Overwrites l and r through ctx.main, so the copies for the reference had to be
                // made before this call.
                dsp.process(ctx);
                for (size_t i = 0; i < n; ++i) {
                    // Stops at the first difference: as state carries on, the samples after it
                    // would mostly differ too and hide where it began.
                    ASSERT_TRUE(sameBits(l[i], el[i])) << "left " << i << ": " << l[i] << " vs " << el[i];
                    ASSERT_TRUE(sameBits(r[i], er[i])) << "right " << i << ": " << r[i] << " vs " << er[i];
                }
            }
        }
    }
}

// The planar sine and shaper beside the frame forms, over runs of pieces with every setting
// ramping, modulators crossing zero, holding still, and lying within 5e-6 of the last.
TEST(RingModPasses, PlanarSineAndShaperGiveTheFrameBits)
{
    BothBuilds restore;
    struct Piece
    {
        // Counted in even and odd pairs, so a piece of 31 covers 62 oversampled frames.
        int pairs;
        float frequency, spread, bias, rectify, mix;
    };
    // The second row repeats the first and the last four are alike, so the passes also run with
    // settings that have stopped moving. Odd rows get the hand-made modulator, even rows the sine,
    // and the run at the end covers both with settled settings.
    const Piece pieces[] = {{64, 440.0f, 0.0f, 0.0f, 0.0f, 1.0f},   {64, 440.0f, 0.0f, 0.0f, 0.0f, 1.0f},
                            {1, 5000.0f, 1.0f, 0.5f, 1.0f, 0.5f},   {31, 5000.0f, 1.0f, 0.5f, -1.0f, 0.5f},
                            {64, 10.0f, 0.4f, 1.0f, 0.25f, 0.0f},   {9, 10.0f, 0.4f, 0.2f, -0.75f, 1.0f},
                            {64, 10240.0f, 0.9f, 0.0f, 0.5f, 0.3f}, {40, 23.0f, 0.1f, 0.6f, -0.2f, 0.8f},
                            {64, 23.0f, 0.0f, 0.6f, -0.2f, 0.8f},   {64, 23.0f, 0.0f, 0.6f, -0.2f, 0.8f},
                            {64, 23.0f, 0.0f, 0.6f, -0.2f, 0.8f},   {64, 23.0f, 0.0f, 0.6f, -0.2f, 0.8f}};
    for (bool fma : BothBuilds::builds()) {
        dsp::useFma(fma);
        SCOPED_TRACE(fma ? "fused build" : "baseline build");
        // Sine and shaper get separate generators in each form, so each pair carries only the
        // state of the pass under test.
        RingModGenerator frameSine, planarSine, frameShaper, planarShaper;
        for (RingModGenerator* g : {&frameSine, &planarSine, &frameShaper, &planarShaper})
            g->oversampledRate = 96000.0f;
        // Both sines need the same starting phase, since every later frame is built on it.
        planarSine.setPhase(0.8);
        frameSine.setPhase(0.8);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        float held = 0.0f;
        for (size_t k = 0; k < std::size(pieces); ++k) {
            const Piece& p = pieces[k];
            SCOPED_TRACE(testing::Message() << "piece " << k);
            alignas(16) RingModFrame frames[2 * RingModPlanes::capacity];
            RingModPlanes planes, gain;
            frameSine.renderSine(frames, 2 * p.pairs, p.frequency, p.spread);
            planarSine.renderSine(planes, p.pairs, p.frequency, p.spread);
            // Frame 2i belongs to the even plane and 2i + 1 to the odd one: pair 3 is checked
            // against frames 6 and 7.
            for (int i = 0; i < p.pairs; ++i)
                for (int c = 0; c < 2; ++c) {
                    ASSERT_TRUE(sameBits(frames[2 * i][c], planes.evenOf(c)[i])) << i << ' ' << c;
                    ASSERT_TRUE(sameBits(frames[2 * i + 1][c], planes.oddOf(c)[i])) << i << ' ' << c;
                }
            // A modulator for the shaper: the sine where k is even, else steps, values either side
            // of 5e-6 from the last, signed zeros and values either side of zero.
            if (k % 2 == 1) {
                // The channels are about to hold v and -v, so the planes must not be marked as
                // mono any longer.
                planes.mono = false;
                for (int j = 0; j < 2 * p.pairs; ++j) {
                    // In a cycle of five, j = 0 draws a new held value, 1 adds 3e-6 to it, 2 and 3
                    // are 0.0f and 4 is random. In the next cycle j = 6 adds 4.9e-6, and 7 and 8
                    // are -0.0f. At j = 11 the step is -5.2e-6, just beyond the 5e-6 limit.
                    const int kind = j % 5;
                    if (kind == 0)
                        held = uniform(random);
                    const float near[] = {3e-6f, 4.9e-6f, -5.2e-6f};
                    const float v = kind == 0 ? held
                        : kind == 1           ? held + near[(j / 5) % 3]
                        : kind == 2           ? (j % 2 ? -0.0f : 0.0f)
                        : kind == 3           ? (j % 2 ? 0.0f : -0.0f)
                                              : uniform(random);
                    // The same value goes into both layouts: j = 7 is frames[7] and index 3 of the
                    // odd plane. The second channel gets the opposite sign, which also flips the
                    // sign of the zeros.
                    frames[j] = RingModFrame{v, -v, 0.0f, 0.0f};
                    (j % 2 ? planes.odd : planes.even)[0][j / 2] = v;
                    (j % 2 ? planes.odd : planes.even)[1][j / 2] = -v;
                }
            }
            // The frame form overwrites its modulator with the gain, while the planar form writes
            // to separate planes. Both started from equal modulators, so a mismatch below comes
            // from the shaper.
            frameShaper.shapeGain(frames, 2 * p.pairs, p.bias, p.rectify, p.mix);
            planarShaper.shapeGain(planes, gain, p.pairs, p.bias, p.rectify, p.mix);
            for (int i = 0; i < p.pairs; ++i)
                for (int c = 0; c < 2; ++c) {
                    ASSERT_TRUE(sameBits(frames[2 * i][c], gain.evenOf(c)[i])) << i << ' ' << c;
                    ASSERT_TRUE(sameBits(frames[2 * i + 1][c], gain.oddOf(c)[i])) << i << ' ' << c;
                }
        }
    }
}

} // namespace
} // namespace corvid::ringmod
