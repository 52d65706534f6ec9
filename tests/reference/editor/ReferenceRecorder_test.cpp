// Recording a reference from the side-chain stream: how many frames a tick takes, the four
// channel signals of left/right and mid/side input, the power scale, what stopping stores,
// undo of a recording, the Record button and the drop-down's pulse while recording, and a
// frame loop that allocates nothing.
#include "reference/editor/ReferenceTestProduct.h"
#include "support/AllocationCounter.h"

#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Buttons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace corvid {
namespace {

// An 8192-sample frame has 8192 / 2 + 1 = 4097 one-sided bins. It is also the stride from one
// channel's spectrum to the next in the block.
constexpr int kBins = 4097;

// Each test starts attached, in sidechain mode and with the controls in the view, so a call of
// frame() is one tick of the recorder.
class Recorder : public test::ReferenceFixture
{
protected:
    void SetUp() override
    {
        attach();
        view->addChild(handler.createControls());
        setMode(ReferenceConstants::sidechain);
        frame();
    }
    // Pairs (a sin, b sin) of a sine centred on bin `bin`.
    void writeSine(int count, float a, float b, int bin = 64)
    {
        std::vector<StereoFrame> pairs(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // `bin` is a whole number of cycles per 8192 samples, so the power stays around that
            // bin and the phase runs on unbroken from one frame into the next.
            const float s = float(std::sin(2.0 * std::numbers::pi * bin * i / 8192.0));
            pairs[size_t(i)] = {a * s, b * s};
        }
        // A short write would upset the frame counts the tests rely on. The assertion leaves only
        // this helper; the calling test runs on.
        ASSERT_EQ(stream->write(pairs.data(), count), count);
    }
    // Channels lie one after another as left, right, mid, side: bin(2, 100) reads element 2 * 4097
    // + 100 = 8294.
    float bin(int channel, int k) { return block().data[size_t(channel * kBins + k)]; }
};

TEST_F(Recorder, ATickTakesOnlyFramesWhileMoreThanOneFrameWaits)
{
    struct Case
    {
        int waiting;
        int left;
    };
    // Exactly one frame waiting is left alone. With 24581 pairs the tick goes 24581, 16389, 8197,
    // 5 and stops, having taken three frames.
    const Case cases[] = {{8192, 8192}, {8193, 1}, {16384, 8192}, {16385, 1}, {3 * 8192 + 5, 5}};
    for (const Case& c : cases) {
        // Pairs left over from the case before would add to c.waiting.
        while (stream->available() > 0) {
            StereoFrame drop[512];
            stream->read(drop, 512);
        }
        handler.toggleRecording();
        ASSERT_TRUE(handler.isRecording());
        writeSine(c.waiting, 1.0f, 1.0f);
        frame();
        EXPECT_EQ(stream->available(), c.left) << c.waiting;
        const bool analysed = c.waiting - c.left > 0;
        EXPECT_EQ(bin(0, 64) > 0.5f, analysed) << c.waiting;
        handler.toggleRecording();
        // Stopping switched the mode to stored, so the next case has to go back to the side chain.
        setMode(ReferenceConstants::sidechain);
    }
}

TEST_F(Recorder, InputPairsGiveLeftRightMidAndSide)
{
    struct Case
    {
        bool midSide;
        float a, b;
        float left, right, mid, side; // power at the sine's bin
    };
    // Powers are squared amplitudes, with mid = (l + r) / 2 and side = (l - r) / 2. Left 1 and
    // right 0.5 give 0.75² = 0.5625 and 0.25² = 0.0625. In mid/side input, 0.5 and 0.25 give left
    // 0.75 and right 0.25.
    const Case cases[] = {
        // A full-scale sine reads about 1.0 in its bin.
        {false, 1.0f, 0.5f, 1.0f, 0.25f, 0.5625f, 0.0625f},
        {false, 0.5f, -0.5f, 0.25f, 0.25f, 0.0f, 0.25f},
        {true, 0.5f, 0.25f, 0.5625f, 0.0625f, 0.25f, 0.0625f},
        {true, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        handler.setMidSideInput(c.midSide);
        handler.toggleRecording();
        writeSine(8193, c.a, c.b, 100);
        frame();
        const float expected[4] = {c.left, c.right, c.mid, c.side};
        for (int ch = 0; ch < 4; ++ch) {
            // The tolerance is 2 % of the expected power, but at least 0.001, so that channels
            // expected at zero have some room too.
            EXPECT_NEAR(bin(ch, 100), expected[ch], 0.02f * std::max(expected[ch], 0.05f))
                << "channel " << ch << " midSide " << c.midSide << " a " << c.a;
            EXPECT_LT(bin(ch, 90), 1e-6f) << "leakage far from the bin, channel " << ch;
        }
        handler.toggleRecording();
        setMode(ReferenceConstants::sidechain);
        // Of the 8193 pairs one is still waiting; left there, it would become the first sample of
        // the next case's frame.
        StereoFrame drop[16];
        stream->read(drop, 16);
    }
}

TEST_F(Recorder, StoppingStoresTheRecordingAsRecordedProfile)
{
    struct Case
    {
        const char* name;
        bool tick;
        bool zeros; // else the block's earlier content
    };
    const Case cases[] = {{"after a tick without a frame", true, true}, {"before the first tick", false, false}};
    for (const Case& c : cases) {
        model()->referenceName->setName(L"Earlier", ParameterSource::host);
        setMode(ReferenceConstants::sidechain);
        const ReferenceSpectrum earlier = test::patternSpectrum(3.0f);
        // Written straight into the block, the pattern shows whether the recording touched it.
        block().data = earlier;
        handler.toggleRecording();
        if (c.tick)
            frame();
        handler.toggleRecording();
        EXPECT_FALSE(handler.isRecording()) << c.name;
        EXPECT_EQ(model()->referenceName->getName(), L"Recorded profile") << c.name;
        EXPECT_EQ(model()->mode.value, ReferenceConstants::stored) << c.name;
        // A tick writes the running result even when no frame was taken, which is all zeros;
        // without a tick the block keeps its pattern.
        EXPECT_EQ(block().data == ReferenceSpectrum{}, c.zeros) << c.name;
        EXPECT_EQ(block().data == earlier, !c.zeros) << c.name;
    }
}

TEST_F(Recorder, UndoingARecordingBringsBackTheReferenceFromBeforeIt)
{
    const ReferenceSpectrum before = test::patternSpectrum(7.0f);
    block().data = before;
    // With an empty history, canUndo() below can only speak of the recording.
    undo->clear();
    handler.toggleRecording();
    writeSine(8193, 1.0f, 1.0f);
    frame();
    const ReferenceSpectrum recorded = block().data;
    // Were the two equal, the comparisons after undo and redo would prove nothing.
    ASSERT_NE(recorded, before);
    handler.toggleRecording();
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(block().data, before);
    // The one undo() takes back the mode along with the spectra.
    EXPECT_EQ(model()->mode.value, ReferenceConstants::sidechain);
    undo->redo();
    EXPECT_EQ(block().data, recorded);
}

TEST_F(Recorder, RecordingAndEndingItAnnounceThemselves)
{
    std::vector<bool> announced;
    handler.recordingChanged.connect(token, [&](ReferenceSpectrumHandler&, bool on) { announced.push_back(on); });
    int updates = 0;
    handler.recordingUpdated.connect(token, [&] { ++updates; });
    const int32_t changes = block().changeCount.load();
    handler.toggleRecording();
    // The first tick takes two frames and leaves one pair; the second takes none and still counts
    // as an update.
    writeSine(2 * 8192 + 1, 1.0f, 0.0f);
    frame();
    frame();
    // Once per tick, however many frames the tick took.
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(block().changeCount.load() - changes, 2);
    // Detaching ends a running recording as the button would: it announces false and stores the
    // name.
    handler.detach();
    EXPECT_EQ(announced, (std::vector<bool>{true, false}));
    EXPECT_EQ(model()->referenceName->getName(), L"Recorded profile");
    // A tick after detaching does nothing.
    frame();
    EXPECT_EQ(updates, 2);
}

TEST_F(Recorder, RecordButtonShowsStopInTheAlertColourAndTheFacePulses)
{
    ActionButton& record = *handler.recordButton;
    EXPECT_EQ(record.text(), L"Record");
    EXPECT_EQ(record.icon(), L"icons/tool_record_reference.vec");
    const uint32_t alert = record.getStyle<styles::AlertColor>();
    const uint32_t control = handler.sourceDropDown->getStyle<styles::ControlBackgroundColor>();
    handler.toggleRecording();
    // The pulse is timed from the start of the recording, so the steps below are offsets from this
    // reading.
    const uint32_t start = clock.now;
    EXPECT_EQ(record.text(), L"Stop");
    EXPECT_EQ(record.icon(), L"icons/tool_stop.vec");
    struct Step
    {
        uint32_t at; // ms after the start
        uint32_t face;
    };
    // sin(0.005 d) is 1 at 314 ms and -1 at 942 ms; the period is 1257 ms.
    const Step steps[] = {{314, alert}, {942, control}, {314 + 1257, alert}, {942 + 1257, control}};
    // Compares the colours byte by byte and allows a difference of 1, since the whole milliseconds
    // only come close to the sine's peaks.
    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1)
                return false;
        return true;
    };
    for (const Step& s : steps) {
        clock.now = start + s.at;
        ui->validate();
        EXPECT_PRED2(near, handler.sourceDropDown->row()->backgroundColor(), s.face) << s.at;
        EXPECT_EQ(record.getStyle<TextButton::BackgroundColor>(), alert);
        EXPECT_EQ(record.getStyle<TextButton::HoveredBackgroundColor>(), alert);
    }
    handler.toggleRecording();
    EXPECT_EQ(record.text(), L"Record");
    EXPECT_EQ(record.getStyle<TextButton::BackgroundColor>(), themePalette().control_background);
    EXPECT_EQ(record.getStyle<TextButton::HoveredBackgroundColor>(), themePalette().panel_background);
    EXPECT_EQ(handler.sourceDropDown->row()->backgroundColor(), control);
}

TEST_F(Recorder, TheFrameLoopAllocatesNothing)
{
    if (!test::AllocationCounter::active())
        GTEST_SKIP() << "allocation counting is not in place in this build";
    handler.toggleRecording();
    handler.updateRecording(); // colours and face settle
    // 57345 pairs make a single update analyse seven frames. They are written before the counter
    // exists because writeSine allocates a vector.
    writeSine(7 * 8192 + 1, 0.5f, 0.25f);
    test::AllocationCounter counter;
    // Called directly, not through frame(), so that allocations of the rest of the interface are
    // not counted.
    handler.updateRecording();
    EXPECT_EQ(counter.allocations(), 0u);
    // One pair left shows that the seven frames really were taken while counting.
    EXPECT_EQ(stream->available(), 1);
}

} // namespace
} // namespace corvid
