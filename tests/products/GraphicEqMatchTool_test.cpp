// The match tool: how many blocks a tick takes and what it publishes, the analysis against an
// independent transform, the band averages and the match itself as tables, the match of a
// recording made through the processor, its undo steps through the instance's own history with
// real pointer input, the recording states and the saved profile.
#include "products/GraphicEqMatchToolSupport.h"
#include "support/AllocationCounter.h"
#include "ui/widgets/WidgetTestSupport.h"

#include "engine/core/dsp/AnalysisWindow.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/reference/ProfileFile.h"
#include "engine/reference/editor/ProfileLibrary.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqProduct.h"

#include <boost/filesystem/operations.hpp>

#include <complex>
#include <numbers>
#include <optional>

namespace corvid::graphiceq {
namespace {

using MatchFixture = test::MatchToolFixture;
// Each of the four signals holds this many consecutive values in a block, so `profile(0) + 4 *
// kMatchBins` is the end of the whole profile.
constexpr int kMatchBins = GraphicEqMatchTool::kBins;

// The fixture itself doesn't derive from `::testing::Test`, so a test can also build further
// `MatchFixture` objects as locals, beside the one it inherits. The recording exits and the saved
// state tests do so.
class MatchTool : public MatchFixture, public ::testing::Test
{
};

// Third-octave centres counted from band 17, which is 1000 Hz: band 20 is 2000 Hz, band 0 about
// 19.7 Hz and band 30 about 20159 Hz.
double matchBandFrequency(int i) { return 1000.0 * std::exp2(double(i) / 3.0 - 17.0 / 3.0); }

// Input flat, target rising with frequency: a match that moves every band.
float matchFlat(int, int) { return 1.0f; }
// Signal 1 rises twice as fast as the others, so the two band rows get different gains and a
// mix-up of signals shows: at bin 100 signal 0 is 2 and signal 1 is 3.
float matchTilt(int s, int k) { return 1.0f + float(k) / (s == 1 ? 50.0f : 100.0f); }

// ---- analysis ----

TEST_F(MatchTool, ATickTakesTheWholeBlocksButTheLastAndPublishesEveryTime)
{
    showTool();
    struct Case
    {
        // Frames queued before the tick, and below it the frames that must still be queued after
        // it.
        int waiting;
        int left;
    };
    // A block is taken only while more than 8192 frames wait. So 8192 gives no block, 8193 gives
    // one and leaves 1, 16385 gives two and leaves 1, and 24576 gives two and leaves a full 8192.
    for (const Case c : {Case{8192, 8192}, Case{8193, 1}, Case{16385, 1}, Case{3 * 8192, 8192}}) {
        SCOPED_TRACE(c.waiting);
        // Stale ones: in the case without a block the maximum must read 0 below, which holds only
        // if the recording has cleared the old profile.
        std::fill(profile(0), profile(0) + 4 * kMatchBins, 1.0f);
        tool->startRecording();
        // Written after the start, because starting a recording empties the stream.
        writeNoise(c.waiting, 7);
        // Read after the start, so that only what the ticks publish is counted.
        const int32_t published = model->profile.profileBlock->changeCount.load();
        frame();
        EXPECT_EQ(model->spectrumStream->available(), c.left);
        EXPECT_EQ(model->profile.profileBlock->changeCount.load(), published + 1);
        const bool analysed = c.waiting > 8192;
        EXPECT_EQ(*std::max_element(profile(0), profile(0) + 4 * kMatchBins) > 0.0f, analysed);
        frame(); // published while measuring, also without a block
        EXPECT_EQ(model->profile.profileBlock->changeCount.load(), published + 2);
        tool->stopRecording();
        frame();
        EXPECT_EQ(model->profile.profileBlock->changeCount.load(), published + 2); // not measuring
    }
}

TEST_F(MatchTool, TheWindowSumsToTwoAndABlockMatchesAnIndependentTransform)
{
    // With a sum of 2, a sine of amplitude 1 on a bin centre gets magnitude 1/2 * 2 = 1, which is
    // the scale the block check below relies on.
    const float* window = dsp::analysisWindow<13>();
    double sum = 0.0;
    for (int n = 0; n < 8192; ++n)
        sum += window[n];
    EXPECT_NEAR(sum, 2.0, 1e-5);

    showTool();
    tool->startRecording();
    // A whole number of periods fits the block, so the sine sits exactly on its bin and the window
    // spreads it mainly to the two neighbours tested below.
    constexpr int bin = 64;
    // One frame more than a block, since 8192 alone would stay in the queue.
    std::vector<StereoFrame> pairs(8193);
    for (size_t n = 0; n < pairs.size(); ++n)
        pairs[n] = {float(std::sin(2.0 * std::numbers::pi * bin * double(n) / 8192.0)), 0.0f};
    ASSERT_EQ(model->spectrumStream->write(pairs.data(), 8193), 8193);
    frame();
    // The transform of the first 8192 samples through the window's own formula, in double.
    std::vector<double> w(8192);
    double unscaled = 0.0;
    // Each pass stores the window value and adds it to the sum. The division by that sum further
    // down brings the window to the same total of 2. The n + 1 over 8193 keeps both ends above
    // zero and the window symmetric.
    for (int n = 0; n < 8192; ++n)
        unscaled += w[size_t(n)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n + 1) / 8193.0);
    for (int k : {bin - 1, bin, bin + 1}) {
        // A direct sum for one bin, sharing no code with the tool's transform. `std::norm` is the
        // squared magnitude, so the profile is compared as power, not amplitude.
        std::complex<double> x = 0.0;
        for (int n = 0; n < 8192; ++n)
            x += double(pairs[size_t(n)].left) * w[size_t(n)] * 2.0 / unscaled
                 * std::polar(1.0, -2.0 * std::numbers::pi * double(k) * double(n) / 8192.0);
        const double power = std::norm(x);
        SCOPED_TRACE(k);
        EXPECT_NEAR(profile(0)[k], power, 1e-5 * power);
        EXPECT_NEAR(profile(2)[k], power / 4, 1e-5 * power); // mid = left/2
        EXPECT_NEAR(profile(3)[k], power / 4, 1e-5 * power);
        // Exactly zero, not just small: the right channel was silent and nothing of the left may
        // leak into it.
        EXPECT_EQ(profile(1)[k], 0.0f);
    }
    EXPECT_NEAR(profile(0)[bin], 1.0, 1e-3); // a full-scale sine reads about 1
    EXPECT_LT(profile(0)[bin + 3], 1e-4);
    tool->stopRecording();
}

TEST_F(MatchTool, TheAnalysisStepAllocatesNothing)
{
    showTool();
    tool->startRecording();
    writeNoise(8193, 1);
    frame(); // first use of every buffer
    // One frame is left from the first write, so 1 + 7 * 8192 + 100 = 57445 wait. Seven blocks are
    // taken and 101 frames remain, so the counted step covers several blocks in one go.
    writeNoise(7 * 8192 + 100, 2);
    size_t allocations = 0;
    {
        corvid::test::AllocationCounter counter;
        // Called directly rather than through `frame()`, so that allocations of the UI's
        // validation don't enter the count.
        tool->onUiTick();
        allocations = counter.allocations();
    }
    EXPECT_EQ(model->spectrumStream->available(), 101);
    EXPECT_EQ(allocations, 0u);
    tool->stopRecording();
}

// ---- band averages ----

TEST(MatchBandAverages, ThirdOctavesOfTheBinAxis)
{
    // A constant spectrum must average to its own value in every band that lies within the bins,
    // however wide the band is.
    std::vector<float> spectrum(static_cast<size_t>(kMatchBins), 3.0f);
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const auto avg = GraphicEqMatchTool::bandAverages(spectrum.data(), rate);
        for (int i = 0; i < 31; ++i) {
            // The band's edges in bins, fractions kept. At 48 kHz band 17 runs from about 152.1 to
            // 191.6. The two factors differ by the cube root of two, the spacing of the bands, so
            // one band ends where the next begins.
            const double lo = matchBandFrequency(i) * 7300.024 / rate;
            const double hi = matchBandFrequency(i) * 9197.454 / rate;
            // Past bin 4096 nothing is summed, but the band keeps its whole width as divisor.
            const double expected = hi <= 4097.0 ? 3.0 : 3.0 * (4097.0 - lo) / (hi - lo);
            EXPECT_NEAR(avg[size_t(i)], expected, 1e-4 * expected) << i;
        }
    }
    // The cut-off case must really occur: at 44.1 kHz band 30 runs from about 3337 to 4204, so
    // only some 760 of its 867 bins are summed and the average drops to about 2.63.
    EXPECT_LT(GraphicEqMatchTool::bandAverages(spectrum.data(), 44100.0)[30], 2.9f);

    // At 96 kHz the lowest band lies inside bin 1.
    std::vector<float> ramp(static_cast<size_t>(kMatchBins));
    // Every bin has a different value, so picking a wrong one would show. Band 0 at 96 kHz runs
    // from about 1.50 to 1.89, and the average has to be bin 1's value, 6, without rounding error.
    for (int k = 0; k < kMatchBins; ++k)
        ramp[size_t(k)] = float(k * k + 5);
    EXPECT_EQ(GraphicEqMatchTool::bandAverages(ramp.data(), 96000.0)[0], ramp[1]);

    // One bin: by the share of it that lies in the band.
    const int band = 20;
    // Band 20 is 2000 Hz, which gives edges of about 304.17 and 383.23 and a width of about 79.06
    // bins.
    const double lo = matchBandFrequency(band) * 7300.024 / 48000.0;
    const double hi = matchBandFrequency(band) * 9197.454 / 48000.0;
    struct Case
    {
        int bin;
        double share;
    };
    // The bin at the lower edge (304) counts with about 0.83, one inside with 1, the one at the
    // upper edge (383) with about 0.23 and the one after it with nothing. Divided by the width, a
    // bin fully inside adds about 0.0126.
    for (const Case c : {Case{int(lo), 1.0 - (lo - std::floor(lo))}, Case{int(lo) + 10, 1.0},
                         Case{int(hi), hi - std::floor(hi)}, Case{int(hi) + 1, 0.0}}) {
        std::vector<float> one(static_cast<size_t>(kMatchBins), 0.0f);
        one[size_t(c.bin)] = 1.0f;
        EXPECT_NEAR(GraphicEqMatchTool::bandAverages(one.data(), 48000.0)[band], c.share / (hi - lo), 1e-4)
            << c.bin;
    }
    // No rate, no band positions.
    for (double rate : {0.0, -48000.0})
        EXPECT_EQ(GraphicEqMatchTool::bandAverages(spectrum.data(), rate)[10], 0.0f);
}

// ---- the match ----

struct MatchGains
{
    // Copies of the two rows of band gains, so that one result can be compared with a later one
    // after the bands have moved on.
    std::array<double, 31> a{}, b{};
};

TEST_F(MatchTool, MatchTable)
{
    const auto read = [&] {
        MatchGains g;
        for (int i = 0; i < 31; ++i) {
            g.a[size_t(i)] = band(0, i).value;
            g.b[size_t(i)] = band(1, i).value;
        }
        return g;
    };
    // Set with the user as the source, which makes the tool match again at once. That's why the
    // bands can be read right after this without a call to `updateMatch()`.
    const auto set = [&](float detail, float amount, bool inverted) {
        tool->getDetail().setRawValue(detail, ParameterSource::user);
        tool->getAmount().setRawValue(amount, ParameterSource::user);
        tool->getInvert().setRawValue(inverted ? 1 : 0, ParameterSource::user);
    };
    showTool();

    // Same spectra, or the same shape at another level: flat.
    for (float factor : {1.0f, 4.0f}) {
        set(0.3f, 1.0f, false);
        // A factor of 4 raises every band by the same 6.02 dB. Smoothing leaves a constant as it
        // is and taking off the mean removes it, so only the shape of the target counts.
        setSpectra(matchTilt, [&](int s, int k) { return factor * matchTilt(s, k); });
        const MatchGains g = read();
        for (int i = 0; i < 31; ++i) {
            EXPECT_NEAR(g.a[size_t(i)], 0.0, 1e-5) << factor;
            EXPECT_NEAR(g.b[size_t(i)], 0.0, 1e-5) << factor;
        }
    }

    // Detail 1, Amount 1: 10 log10(T/I) per band, less the mean.
    set(1.0f, 1.0f, false);
    setSpectra(matchFlat, matchTilt);
    const MatchGains plain = read();
    std::vector<float> tilt(static_cast<size_t>(kMatchBins)), flat(static_cast<size_t>(kMatchBins), 1.0f);
    // Row 0 is checked against signal 0 and row 1 against signal 1. The expected gains are built
    // from `bandAverages`, which has its own tests above.
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < kMatchBins; ++k)
            tilt[size_t(k)] = matchTilt(row, k);
        const auto t = GraphicEqMatchTool::bandAverages(tilt.data(), 48000.0);
        const auto in = GraphicEqMatchTool::bandAverages(flat.data(), 48000.0);
        std::array<double, 31> expected{};
        double mean = 0.0;
        for (int i = 0; i < 31; ++i)
            mean += expected[size_t(i)] = 10.0 * std::log10(double(t[size_t(i)]) / double(in[size_t(i)]));
        mean /= 31.0;
        const auto& got = row == 0 ? plain.a : plain.b;
        for (int i = 0; i < 31; ++i)
            EXPECT_NEAR(got[size_t(i)], expected[size_t(i)] - mean, 1e-3) << row << " " << i;
    }
    // Guards the checks around it: with nearly flat gains the comparisons for inverted and zero
    // amount would prove little.
    EXPECT_GT(plain.a[30] - plain.a[0], 3.0);

    // Invert negates; Amount 0 is flat.
    set(1.0f, 1.0f, true);
    const MatchGains inverted = read();
    for (int i = 0; i < 31; ++i) {
        EXPECT_NEAR(inverted.a[size_t(i)], -plain.a[size_t(i)], 1e-4);
        EXPECT_NEAR(inverted.b[size_t(i)], -plain.b[size_t(i)], 1e-4);
    }
    set(1.0f, 0.0f, false);
    for (float v : bands())
        EXPECT_EQ(v, 0.0f);

    // A silent input: every raw gain is 0.
    set(1.0f, 1.0f, false);
    setSpectra(matchTilt, matchTilt);
    // The ratio to a silent input has no finite logarithm. The bands must come out as exactly 0,
    // although the target isn't flat.
    setSpectra([](int, int) { return 0.0f; }, matchTilt);
    for (float v : bands())
        EXPECT_EQ(v, 0.0f);

    // A mono target: both sets alike, from the summed left and right, also in Mid/Side.
    for (int32_t eqMode : {0, 1}) {
        setSpectra(matchFlat, matchTilt, false, eqMode);
        const MatchGains mono = read();
        // Compared exactly: both rows must hold the very same result. `matchTilt` differs between
        // the signals, so a match per channel would be noticed here.
        EXPECT_EQ(mono.a, mono.b) << eqMode;
        EXPECT_GT(mono.a[30] - mono.a[0], 3.0) << eqMode;
    }
}

TEST_F(MatchTool, DetailSmoothsWithAGaussianOfTheBands)
{
    // Band 15 is about 630 Hz and runs from bin 95.81 to 120.71. With 24 of its 24.9 bins at 4,
    // its average is about 3.89, a raw gain of about 5.9 dB, while the other bands stay at 0.
    showTool();
    // Only bins wholly inside band 15 (96 .. 119 at 48 kHz) rise: the raw gains are one impulse.
    const auto impulse = [](int, int k) { return k >= 96 && k <= 119 ? 4.0f : 1.0f; };
    tool->getDetail().setRawValue(1.0f, ParameterSource::user);
    setSpectra(matchFlat, impulse);
    // The mean has been taken off every band alike, so the difference to an untouched band gives
    // back the raw height of the impulse.
    const double raw = double(band(0, 15).value) - double(band(0, 0).value);
    ASSERT_GT(raw, 3.0);
    struct Case
    {
        float detail;
        double sigma;
        int radius;
    };
    // Expected width and reach of the smoothing, in bands. From band 15 a radius of 15 just
    // reaches both ends, while a radius of 4 leaves bands 0 to 10 and 20 to 30 untouched.
    for (const Case c : {Case{0.0f, 5.0, 15}, Case{0.5f, 1.25, 4}}) {
        SCOPED_TRACE(c.detail);
        tool->getDetail().setRawValue(c.detail, ParameterSource::user);
        std::array<double, 31> expected{};
        double mean = 0.0;
        for (int j = 0; j < 31; ++j) {
            // Only neighbours that exist are weighed, so a band at the edge isn't pulled towards
            // zero. With a radius of 4, band 0 is divided by the weights of bands 0 to 4 alone.
            double weights = 0.0;
            for (int k = -c.radius; k <= c.radius; ++k)
                if (j + k >= 0 && j + k <= 30)
                    weights += std::exp(-0.5 * k * k / (c.sigma * c.sigma));
            // The raw gains are zero except in band 15, so the weighted sum for band j shrinks to
            // the single term at this distance.
            const int d = 15 - j;
            const double e = std::abs(d) <= c.radius ? std::exp(-0.5 * d * d / (c.sigma * c.sigma)) : 0.0;
            mean += expected[size_t(j)] = raw * e / weights;
        }
        mean /= 31.0;
        for (int j = 0; j < 31; ++j) {
            EXPECT_NEAR(band(0, j).value, expected[size_t(j)] - mean, 1e-3) << j;
            EXPECT_EQ(band(1, j).value, band(0, j).value) << j;
        }
        // Beyond the radius only the mean is left.
        if (c.radius < 15)
            EXPECT_NEAR(band(0, 15 - c.radius - 1).value, band(0, 0).value, 1e-5);
    }
}

TEST_F(MatchTool, NoMatchWithoutAStoredTargetAProfileOrDuringRecordingAndUndo)
{
    showTool();
    setSpectra(matchFlat, matchTilt);
    ASSERT_NE(band(0, 30).value, 0.0f);
    const auto before = bands();
    // Makes a change that would normally rescale every band, then also asks for a match outright.
    // Neither may touch the bands in the state being tested.
    const auto amountChangeLeavesBands = [&](const char* what) {
        const float amount = tool->getAmount().value;
        // Picks a value on the other side of 0.5, so the parameter really changes whatever it was
        // before.
        tool->getAmount().setRawValue(amount > 0.5f ? 0.3f : 0.9f, ParameterSource::user);
        tool->updateMatch();
        EXPECT_EQ(bands(), before) << what;
        tool->getAmount().setRawValue(amount, ParameterSource::host); // quietly back
    };
    model->reference.mode.setRawValue(ReferenceConstants::off, ParameterSource::host);
    amountChangeLeavesBands("mode off");
    model->reference.mode.setRawValue(ReferenceConstants::sidechain, ParameterSource::host);
    amountChangeLeavesBands("side chain");
    model->reference.mode.setRawValue(ReferenceConstants::stored, ParameterSource::host);
    // Back at `stored` the same data is matched with the same settings, so the bands must equal
    // `before` exactly. This keeps `before` valid for the cases that follow.
    ASSERT_EQ(bands(), before);

    model->profile.available.setRawValue(0, ParameterSource::host);
    amountChangeLeavesBands("nothing recorded");
    model->profile.available.setRawValue(1, ParameterSource::host);

    tool->startRecording();
    amountChangeLeavesBands("recording");
    // Stopping matches again; put the profile back as it was.
    tool->stopRecording();
    // The recording has cleared the profile, so the spectra are written again, and choosing the
    // stored target at the end of that call matches them.
    setSpectra(matchFlat, matchTilt);
    ASSERT_EQ(bands(), before);

    // While the history replays a step, the step's own values stand.
    history->clear();
    // The replay sets the amount as a user would, which outside the history would start a match.
    // Undo passes `redo` as false and so sets 0.3.
    history->addOperation(makeLambdaOperation(L"amount", [&](PluginInstance&, bool redo) {
        tool->getAmount().setRawValue(redo ? 1.0f : 0.3f, ParameterSource::user);
    }));
    history->undo();
    // Shows that the step did run, so the unchanged bands below mean that no match was made.
    EXPECT_EQ(tool->getAmount().value, 0.3f);
    EXPECT_EQ(bands(), before);
}

// ---- a recording through the processor ----

TEST_F(MatchTool, ARecordingThroughTheProcessorMatchesABellOfSixDecibels)
{
    ModelSynchronizer sync;
    sync.init(rig.instance.editorModel, rig.instance.dspModel);
    // As an adapter does: the editor's changes of "Measuring" reach the processor.
    auto token = std::make_shared<int>(0);
    model->profile.measuring.onValueChanged.connect(token, [&](ParameterBase& p, ParameterRawData, ParameterRawData) {
        sync.queueDspChange(p.index, p.getRaw());
    });
    DspProcessHandler front;
    front.reset();
    auto& dsp = *rig.instance.dsps[0];
    dsp.prepare(48000.0f);
    dsp.reset();
    const PluginDescriptor descriptor = makePluginDescriptor(HostContext{1, 1, 0});

    showTool();
    click(*tool->getRecordButton());
    ASSERT_TRUE(tool->isRecording());
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.25f);
    std::vector<float> l(512), r(512), kl(512, 0.0f), kr(512, 0.0f);
    // Left and right serve as input and output at once, so the processor overwrites them and they
    // are filled anew for every block. The second input pair stays silent.
    float* in[] = {l.data(), r.data(), kl.data(), kr.data()};
    float* out[] = {l.data(), r.data()};
    // 375 blocks of 512 make 192000 frames, four seconds. The UI ticks after every 8 blocks, that
    // is every 4096 frames, so the tool keeps reading while the processor writes.
    for (int block = 0; block < 4 * 48000 / 512; ++block) {
        for (size_t i = 0; i < 512; ++i) {
            l[i] = noise(random);
            r[i] = noise(random);
        }
        front.process(descriptor, rig.instance, sync, Transport{0.0, 0.0, 2.0}, in, out, 512, 48000.0f, false,
                      nullptr);
        if (block % 8 == 7)
            frame();
    }
    // The last 7 blocks come after the final tick of the loop, so one more tick lets the tool read
    // them before the stop.
    frame();
    click(*tool->getRecordButton());
    ASSERT_FALSE(tool->isRecording());
    EXPECT_EQ(model->profile.measuring.value, 0);
    // A silent profile would give gains of 0, and the target built from it below would be silent
    // too.
    ASSERT_GT(profile(0)[500], 0.0f);

    // The target: the input times the power response of the +6 dB section at band 17.
    const BiquadCoefficients bell = graphicEqSection(48000.0, graphicEqBandFrequency(17), 6.0);
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < kMatchBins; ++k) {
            // `z` stands for one sample of delay at bin k, from 0 at bin 0 to half a turn at bin
            // 4096. The profile holds power, so it's multiplied by the squared magnitude of the
            // response.
            const std::complex<double> z = std::polar(1.0, -std::numbers::pi * double(k) / 4096.0);
            const std::complex<double> h = (bell.b0 + bell.b1 * z + bell.b2 * z * z) / (1.0 + bell.a1 * z + bell.a2 * z * z);
            target(s)[k] = float(profile(s)[k] * std::norm(h));
        }
    tool->getDetail().setRawValue(1.0f, ParameterSource::user);
    model->reference.stereo.setRawValue(1, ParameterSource::host);
    model->reference.mode.setRawValue(ReferenceConstants::stored, ParameterSource::host);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // Less than 6 dB, because the bell is averaged over the band's width and the mean of all
        // 31 bands, about 0.55 dB, is taken off. The bell hardly reaches the outermost bands, so
        // they show that mean alone as -0.55.
        EXPECT_NEAR(band(row, 17).value, 5.01f, 0.2f);
        EXPECT_NEAR(band(row, 16).value, 2.6f, 0.2f);
        EXPECT_NEAR(band(row, 18).value, 2.6f, 0.2f);
        EXPECT_NEAR(band(row, 0).value, -0.55f, 0.2f);
        EXPECT_NEAR(band(row, 30).value, -0.55f, 0.2f);
    }
}

// ---- undo ----

TEST_F(MatchTool, OneMatchAfterARecordingIsOneStepThatRestoresEveryBand)
{
    showTool();
    // The low level of the target doesn't matter, as the match removes a common offset. Without a
    // recorded profile, choosing this target matches nothing yet.
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < kMatchBins; ++k)
            target(s)[k] = matchTilt(s, k) * 0.01f;
    model->reference.mode.setRawValue(ReferenceConstants::stored, ParameterSource::host);
    frame();
    history->clear();
    const auto before = bands();
    const int32_t entries = history->getChangeCounter();
    // The first click must leave no step of its own: the counter may rise by one only over both
    // clicks.
    click(*tool->getRecordButton());
    writeNoise(3 * 8192 + 5, 3);
    frame();
    click(*tool->getRecordButton());
    ASSERT_NE(bands(), before);
    EXPECT_EQ(history->getChangeCounter(), entries + 1);
    EXPECT_EQ(model->profile.available.value, 1);
    history->undo();
    EXPECT_EQ(bands(), before);
    // The availability of the profile goes back in the same step as the bands.
    EXPECT_EQ(model->profile.available.value, 0);
    EXPECT_FALSE(history->canUndo());
}

TEST_F(MatchTool, ADetailDragWithItsRecomputationsIsOneStep)
{
    showTool();
    setSpectra(matchFlat, matchTilt);
    frame();
    history->clear();
    const auto before = bands();
    const int32_t entries = history->getChangeCounter();
    const auto knob = corvid::test::controlsOf<TipletKnob>(panel).at(0);
    const Point from = centreOf(*knob);
    ui->mouseMoveTo(from.x, from.y);
    frame();
    ui->mouseDown(0);
    frame();
    int changes = 0;
    for (int i = 1; i <= 6; ++i) {
        // Bands before each move, so `changes` counts the moves that led to a new match rather
        // than the single bands that moved.
        const auto now = bands();
        ui->mouseMoveTo(from.x, from.y - 10.0f * float(i));
        frame();
        changes += bands() != now ? 1 : 0;
    }
    ui->mouseUp(0);
    frame();
    EXPECT_GT(tool->getDetail().value, 0.5f);
    EXPECT_GE(changes, 2); // live recomputations during the drag
    // Everything between pressing and releasing the button, the detail and all the band changes it
    // caused, has to end up in one step.
    EXPECT_EQ(history->getChangeCounter(), entries + 1);
    history->undo();
    EXPECT_EQ(bands(), before);
    EXPECT_FALSE(history->canUndo());
}

TEST_F(MatchTool, AClampedResultRecomputedAddsNoStep)
{
    showTool();
    // Band 15 asks for some 40 dB.
    setSpectra(matchFlat, [](int, int k) { return k >= 96 && k <= 119 ? 1e4f : 1.0f; });
    tool->getDetail().setRawValue(1.0f, ParameterSource::user);
    // The average of band 15 is near 9640, about 39.8 dB, and still some 38.6 dB after the mean is
    // taken off, so the result is cut to the limit.
    ASSERT_EQ(band(0, 15).value, GraphicEqConstants::bandMax);
    const int32_t entries = history->getChangeCounter();
    const auto before = bands();
    // If the result were compared with the band before being cut to the limit, each recomputation
    // would look like a change and add a step.
    tool->updateMatch();
    tool->updateMatch();
    EXPECT_EQ(history->getChangeCounter(), entries);
    EXPECT_EQ(bands(), before);
}

// Searches depth first and returns a copy of the first entry with this label that has no children.
// A submenu of the same name is searched but never returned, and no hit gives an empty optional.
std::optional<PopupMenuItem> matchFindEntry(const std::vector<PopupMenuItem>& items, const std::wstring& label)
{
    for (const PopupMenuItem& item : items) {
        if (item.label() == label && item.children().empty())
            return item;
        if (auto inside = matchFindEntry(item.children(), label))
            return inside;
    }
    return std::nullopt;
}

TEST_F(MatchTool, PreviewingTargetsMovesTheBandsAndClosingRestoresThemWithoutAStep)
{
    const std::string folder = getUserProfileFolder();
    boost::filesystem::create_directories(folder);
    for (int p = 0; p < 3; ++p) {
        // Three targets with slopes of 0.002, 0.004 and 0.006 per bin, so each preview gives
        // different bands. The modulo starts the slope again for each signal.
        ReferenceSpectrum spectrum{};
        for (size_t i = 0; i < spectrum.size(); ++i)
            spectrum[i] = 1.0f + float(i % kMatchBins) * 0.002f * float(p + 1);
        ASSERT_TRUE(writeSpectrumProfile(spectrum, folder + "/Match" + std::to_string(p) + ".eqprofile"));
    }
    showTool();
    setSpectra(matchFlat, matchTilt);
    frame();
    history->clear();
    const auto before = bands();
    auto& handler = tool->getHandler();
    ASSERT_TRUE(handler.sourceDropDown);
    handler.sourceDropDown->open();
    frame();
    ASSERT_TRUE(handler.isPreviewing());
    const auto items = handler.sourceDropDown->items();
    std::vector<std::array<float, 62>> shown;
    for (int p = 0; p < 3; ++p) {
        const auto item = matchFindEntry(items, L"Match" + std::to_wstring(p));
        ASSERT_TRUE(item);
        // Each highlight is an input of the window: the editor makes each input a step.
        history->beginGroup(L"");
        handler.onSourceHighlighted(*item);
        history->endGroup();
        shown.push_back(bands());
    }
    // Neighbouring previews must differ, which shows that each highlight was matched and not only
    // the first.
    EXPECT_NE(shown[0], before);
    EXPECT_NE(shown[1], shown[0]);
    EXPECT_NE(shown[2], shown[1]);
    ASSERT_TRUE(corvid::test::pressKey(*ui, KeyCodes::Escape));
    frame();
    EXPECT_FALSE(handler.isPreviewing());
    EXPECT_EQ(bands(), before);
    // Nothing may be left to undo, although every highlight ran inside a group of its own.
    EXPECT_FALSE(history->canUndo());
    // After the preview the bands have to take part in undo again.
    EXPECT_TRUE(band(0, 3).undoable);
    boost::filesystem::remove_all(folder);
}

TEST_F(MatchTool, ATargetChangeIsOneStep)
{
    showTool();
    setSpectra(matchFlat, matchTilt);
    frame();
    history->clear();
    const auto before = bands();
    ReferenceSpectrum other{};
    for (size_t i = 0; i < other.size(); ++i)
        other[i] = 1.0f + float(1 + i % kMatchBins) * 0.001f;
    tool->getHandler().setReference(other, L"Other");
    ASSERT_NE(bands(), before);
    ASSERT_TRUE(history->canUndo());
    // A single undo takes back the bands, and the check after it finds the history empty, so the
    // new target and the match it caused share one step.
    history->undo();
    EXPECT_EQ(bands(), before);
    EXPECT_FALSE(history->canUndo());
}

// ---- states ----

TEST_F(MatchTool, StartsAtHalfDetailFullAmountNotInverted)
{
    // Other tests build on these defaults: the drag expects the detail to rise above 0.5, and the
    // first amount change goes from 1 down to 0.3.
    EXPECT_EQ(tool->getDetail().value, 0.5f);
    EXPECT_EQ(tool->getAmount().value, 1.0f);
    EXPECT_EQ(tool->getInvert().value, 0);
    EXPECT_EQ(tool->getCommand()->getLabel(), L"Match tool");
}

TEST_F(MatchTool, StopSetsAvailableShowsTheSpectrumMatchesThenEndsMeasuring)
{
    showTool();
    for (int s = 0; s < 4; ++s)
        std::fill(target(s), target(s) + kMatchBins, 2.0f);
    // Bin 300 lies in band 19, which runs from about 241 to 304 at 48 kHz. The peak keeps the
    // target from being flat, and through the mean it shifts the other bands too, among them band
    // 20, which is watched below.
    target(0)[300] = 50.0f;
    model->reference.mode.setRawValue(ReferenceConstants::stored, ParameterSource::host);
    std::vector<std::string> order;
    auto token = std::make_shared<int>(0);
    model->profile.available.onValueChanged.connect(token, [&] {
        order.push_back(view->isSpectrumEnabled() ? "available, spectrum on" : "available");
    });
    // One band is watched for all of them. Repeated changes in a row are logged once, and a change
    // made while the spectrum is still off gets a different text, so the comparison of the order
    // would fail.
    band(0, 20).onValueChanged.connect(token, [&] {
        if (order.empty() || order.back() != "bands")
            order.push_back(view->isSpectrumEnabled() ? "bands" : "bands, spectrum off");
    });
    model->profile.measuring.onValueChanged.connect(token, [&] {
        order.push_back(model->profile.measuring.value ? "measuring" : "not measuring");
    });
    click(*tool->getRecordButton());
    EXPECT_TRUE(tool->isRecording());
    EXPECT_FALSE(view->isSpectrumEnabled());
    writeNoise(8193, 5);
    frame();
    click(*tool->getRecordButton()); // Record while recording stops
    // The profile has to be available before the bands move, since no match is made without one.
    // Measuring ends only after the match.
    EXPECT_EQ(order, (std::vector<std::string>{"measuring", "available", "bands", "not measuring"}));
    EXPECT_TRUE(view->isSpectrumEnabled());
    EXPECT_FALSE(tool->isRecording());
}

TEST_F(MatchTool, EveryWayOutOfARecordingEndsIt)
{
    struct Case
    {
        const char* what;
        // Gets the fixture as an argument because each case runs on a new one, not on the one the
        // test inherits.
        std::function<void(MatchFixture&)> leave;
    };
    const Case cases[] = {
        {"measuring off elsewhere",
         [](MatchFixture& f) { f.model->profile.measuring.setRawValue(0, ParameterSource::host); }},
        {"another tool", [](MatchFixture& f) { f.tool->deactivate(); }},
        {"workspace closed", [](MatchFixture& f) { f.tool.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        f.showTool();
        // Cleared first, so the value of 1 found afterwards must come from the end of this
        // recording. No audio is written here, so an empty recording counts as available too.
        f.model->profile.available.setRawValue(0, ParameterSource::host);
        f.click(*f.tool->getRecordButton());
        ASSERT_EQ(f.model->profile.measuring.value, 1);
        ASSERT_FALSE(f.view->handlesVisible());
        c.leave(f);
        f.frame();
        EXPECT_EQ(f.model->profile.measuring.value, 0);
        EXPECT_TRUE(f.view->isSpectrumEnabled());
        // In the last case the tool is gone, and only the model and the view can still be checked.
        if (f.tool) {
            EXPECT_FALSE(f.tool->isRecording());
            EXPECT_EQ(f.model->profile.available.value, 1);
        }
        // Only deactivating is expected to bring the handles back here; when measuring is switched
        // off elsewhere the tool stays active.
        if (std::string(c.what) == "another tool")
            EXPECT_TRUE(f.view->handlesVisible());
    }
}

TEST_F(MatchTool, RowsAndCheckMarksFollowTheProfileAndTheTarget)
{
    showTool();
    struct Case
    {
        int32_t available;
        int32_t mode;
        bool targetRow;
        bool controlsRow;
    };
    // The target row needs only a profile, the controls need a profile and a stored target. In the
    // second case the target has its check mark although both rows are still dimmed.
    for (const Case c : {Case{0, ReferenceConstants::sidechain, false, false}, Case{0, ReferenceConstants::stored, false, false},
                         Case{1, ReferenceConstants::sidechain, true, false}, Case{1, ReferenceConstants::stored, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.available << " " << c.mode);
        model->profile.available.setRawValue(c.available, ParameterSource::host);
        model->reference.mode.setRawValue(c.mode, ParameterSource::host);
        frame();
        EXPECT_EQ(tool->getTargetRow()->mouseChildren(), c.targetRow);
        EXPECT_EQ(tool->getTargetRow()->hasLayerPaint(), !c.targetRow);
        EXPECT_EQ(tool->getControlsRow()->mouseChildren(), c.controlsRow);
        EXPECT_EQ(tool->getControlsRow()->hasLayerPaint(), !c.controlsRow);
        EXPECT_EQ(tool->getInputDoneIcon()->isVisible(), c.available != 0);
        EXPECT_EQ(tool->getTargetDoneIcon()->isVisible(), c.mode == ReferenceConstants::stored);
        EXPECT_EQ(tool->getInputDoneIcon()->color(), 0xFF4CBF4Au);
        EXPECT_EQ(tool->getTargetDoneIcon()->color(), 0xFF4CBF4Au);
        // A dimmed row takes no pointer: a click on the detail knob changes nothing.
        const float detail = tool->getDetail().value;
        const auto knob = corvid::test::controlsOf<TipletKnob>(panel).at(0);
        const Point p = centreOf(*knob);
        ui->mouseMoveTo(p.x, p.y);
        frame();
        ui->mouseDown(0);
        // The pointer has to move while pressed, as the knob changes by dragging. Twenty units up
        // are enough to change the detail in a row that takes input.
        ui->mouseMoveTo(p.x, p.y - 20);
        frame();
        ui->mouseUp(0);
        frame();
        EXPECT_EQ(tool->getDetail().value != detail, c.controlsRow);
        // Put back with the host as the source, so the next case starts from the same detail
        // without a match.
        tool->getDetail().setRawValue(0.5f, ParameterSource::host);
    }
}

TEST_F(MatchTool, StartingARecordingDropsTheProcessedFramesStillQueued)
{
    showTool();
    writeNoise(3 * 8192, 4); // the processor's output, as the view was reading it
    tool->startRecording();
    EXPECT_EQ(model->spectrumStream->available(), 0);
    frame();
    // Had the 24576 old frames stayed queued, this tick would have analysed two blocks of them
    // into the profile.
    EXPECT_EQ(*std::max_element(profile(0), profile(0) + 4 * kMatchBins), 0.0f);
    tool->stopRecording();
}

TEST_F(MatchTool, ASideChainRecordingShowsOnTheViewAndFreezesTheLiveSpectrumOnlyWhileItRuns)
{
    model->falloff.setRawValue(GraphicEqConstants::medium, ParameterSource::user);
    showTool();
    const float decay = view->liveSpectrum(0)->falloff();
    // With a falloff of 0 from the start, the frozen state checked below couldn't be told from the
    // live one.
    ASSERT_GT(decay, 0.0f);
    // This is the handler's recording of a reference, not the tool's own recording of the input.
    tool->getHandler().toggleRecording();
    EXPECT_TRUE(view->isReferenceRecording());
    EXPECT_FALSE(view->isSpectrumEnabled());
    EXPECT_EQ(view->liveSpectrum(0)->falloff(), 0.0f);
    EXPECT_EQ(view->liveSpectrum(1)->falloff(), 0.0f);
    tool->getHandler().toggleRecording();
    EXPECT_FALSE(view->isReferenceRecording());
    EXPECT_TRUE(view->isSpectrumEnabled());
    EXPECT_EQ(view->liveSpectrum(0)->falloff(), decay);
    EXPECT_EQ(view->liveSpectrum(1)->falloff(), decay);
    // Leaving the tool mid-recording leaves the view live too.
    tool->getHandler().toggleRecording();
    tool->deactivate();
    EXPECT_FALSE(view->isReferenceRecording());
    EXPECT_TRUE(view->isSpectrumEnabled());
}

// ---- saved state ----

TEST_F(MatchTool, TheSavedStateCarriesTheProfile)
{
    showTool();
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < kMatchBins; ++k)
            target(s)[k] = matchTilt(s, k);
    click(*tool->getRecordButton());
    // One frame over two blocks, so both are analysed and one frame stays queued.
    writeNoise(2 * 8192 + 1, 9);
    frame();
    click(*tool->getRecordButton());
    // The target is chosen only after the recording has ended, so this line is what makes the
    // match.
    model->reference.mode.setRawValue(ReferenceConstants::stored, ParameterSource::host);
    const auto matched = bands();
    // With flat bands the comparison at the end would pass even if the fresh instance never
    // matched.
    ASSERT_NE(matched[20], 0.0f);
    const std::string saved = rig.save();

    MatchFixture fresh;
    ASSERT_EQ(fresh.rig.load(saved), LoadResult::accepted);
    EXPECT_EQ(fresh.model->profile.available.value, 1);
    for (int i = 0; i < 31; ++i) { // bands back to flat, the profile kept
        fresh.band(0, i).setRawValue(0.0f, ParameterSource::host);
        fresh.band(1, i).setRawValue(0.0f, ParameterSource::host);
    }
    fresh.showTool(); // activating matches
    // Exact equality: the gains are computed again from the loaded profile and target, so both
    // must have come through the saved state unchanged. Detail and amount are at their defaults in
    // both instances.
    EXPECT_EQ(fresh.bands(), matched);
}

} // namespace
} // namespace corvid::graphiceq
