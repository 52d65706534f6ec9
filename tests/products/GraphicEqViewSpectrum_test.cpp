// The curve view's spectra: hops of 512 from the streams, one analysis per display and
// tick, falloff and resolution settings, the stored reference by stereo and EQ mode, and the
// feed switched off and on.
#include "products/GraphicEqViewTestSupport.h"

#include "engine/gfx/Region.h"
#include "engine/ui/plot/StreamFeed.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvid::graphiceq {
namespace {

using test::ViewFixture;

// Writes a 0.3 rad per frame sine that starts again at frame 0 on each call, with lane 1 at half
// the level of lane 0, so a test can tell the lanes apart by peak. The ASSERT demands that the
// stream takes every frame, as the counts checked later rely on it; in a helper it leaves only the
// helper, not the calling test.
void publish(PairStream& stream, int frames)
{
    std::vector<StereoFrame> data(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const float s = std::sin(0.3f * static_cast<float>(i));
        data[static_cast<size_t>(i)] = {s, 0.5f * s};
    }
    ASSERT_EQ(stream.write(data.data(), frames), frames);
}

// The highest bin of a display. The result of max_element is read unchecked, so the spectrum must
// not be empty.
float peak(const std::shared_ptr<ReferenceSpectrumView>& display)
{
    const auto bins = display->spectrum();
    return *std::max_element(bins.begin(), bins.end());
}

// Compares bins exactly, without tolerance. A NaN bin equals nothing and so fails, which lets the
// floor check on NaN input mean something; an empty spectrum would pass.
bool allEqual(const std::shared_ptr<ReferenceSpectrumView>& display, float value)
{
    const auto bins = display->spectrum();
    return std::all_of(bins.begin(), bins.end(), [value](float v) { return v == value; });
}

class SpectrumTest : public ViewFixture
{
protected:
    static constexpr float floor = ReferenceSpectrumView::kFloor;
    // The stored reference is one flat array of four parts in the order left, right, mid, side,
    // each 4097 bins long (8192 / 2 + 1). Each part gets one constant, so a display's value tells
    // which part it came from.
    void fillReference(float left, float right, float mid, float side)
    {
        auto& d = model->referenceBlock->data;
        const float values[] = {left, right, mid, side};
        for (int part = 0; part < 4; ++part)
            std::fill_n(d.begin() + part * 4097, 4097, values[part]);
        // Filling the array tells nobody; this signal announces the new data.
        model->referenceBlock->changed.emit(*model->referenceBlock, -1);
    }
};

// A hop is taken only while more than 512 frames wait, so the newest 1 to 512 stay in the stream.
// With 1300 frames two hops go and 1300 - 1024 = 276 stay; with exactly 512 none goes.
TEST(GraphicEqStreamFeed, HopsOf512LeaveTheNewestFrames)
{
    struct Case
    {
        int published;
        bool analysed;
        int left;
    };
    for (const Case c : {Case{512, false, 512}, Case{513, true, 1}, Case{1300, true, 276}, Case{0, false, 0}}) {
        auto stream = makePairStream();
        StreamFrameBuffer<13> buffer;
        SpectrumView2<13> a, b;
        a.setSampleRate(48000);
        publish(*stream, c.published);
        // The return value says whether at least one hop was analysed, which is what the cases at
        // 0 and 512 frames must deny.
        EXPECT_EQ(pullStream(buffer, *stream, &a, &b), c.analysed) << c.published;
        EXPECT_EQ(stream->available(), c.left) << c.published;
        const float top = *std::max_element(a.spectrum().begin(), a.spectrum().end());
        EXPECT_EQ(top > SpectrumView2<13>::kFloor, c.analysed) << c.published;
        // The buffer is a ring of 8192 frames, and its write index moves by exactly what left the
        // stream, 1024 for the case of 1300.
        EXPECT_EQ(buffer.writeIndex, (c.published - c.left) % 8192);
    }
}

TEST_F(SpectrumTest, FeedReadsOnlyTheLiveStreamUnlessTheReferenceIsTheSidechain)
{
    model->reference.mode.setRawValue(0, ParameterSource::user);
    publish(*model->spectrumStream, 2000);
    publish(*model->sidechainStream, 2000);
    view->update();
    // Three hops are taken, 2000 - 3 * 512 = 464, while the sidechain keeps its full 2000.
    EXPECT_EQ(model->spectrumStream->available(), 464);
    EXPECT_EQ(model->sidechainStream->available(), 2000);
    EXPECT_GT(peak(view->liveSpectrum(0)), floor);
    EXPECT_GT(peak(view->liveSpectrum(0)), peak(view->liveSpectrum(1))); // lane 1 is quieter
    EXPECT_TRUE(allEqual(view->referenceSpectrum(0), floor));
    // The sidechain frames written before the switch are still waiting, so one update takes the
    // same three hops from them.
    model->reference.mode.setRawValue(1, ParameterSource::user);
    view->update();
    EXPECT_EQ(model->sidechainStream->available(), 464);
    EXPECT_GT(peak(view->referenceSpectrum(1)), floor);
}

// Maps setting indexes to display values: falloff 0, 1, 2, 3 gives rates 0, 10, 60, 150, and the
// resolution index is handed on as the view mode. No frame runs in between, so the settings must
// take effect at once. Falloff is checked on the live displays only, resolution on the reference
// ones too.
TEST_F(SpectrumTest, FalloffAndResolutionSettings)
{
    struct Case
    {
        int falloff;
        float rate;
        int resolution;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 10, 1}, Case{2, 60, 2}, Case{3, 150, 3}}) {
        model->falloff.setRawValue(c.falloff, ParameterSource::user);
        model->spectrum.setRawValue(c.resolution, ParameterSource::user);
        EXPECT_EQ(view->liveSpectrum(0)->falloff(), c.rate);
        EXPECT_EQ(view->liveSpectrum(1)->falloff(), c.rate);
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(view->liveSpectrum(row)->viewMode(), c.resolution);
            EXPECT_EQ(view->referenceSpectrum(row)->viewMode(), c.resolution);
        }
    }
}

TEST_F(SpectrumTest, StoredReferenceFollowsStereoAndEqMode)
{
    model->reference.stereo.setRawValue(0, ParameterSource::user);
    fillReference(1.0f, 3.0f, 5.0f, 7.0f);
    EXPECT_TRUE(allEqual(view->referenceSpectrum(0), floor)); // Mode Off: nothing
    model->reference.mode.setRawValue(2, ParameterSource::user);
    // With stereo at 0 both rows show the mean of left and right, (1 + 3) / 2 = 2. The data was
    // stored while the mode was 0, so switching the mode must bring it in without a new signal.
    EXPECT_TRUE(allEqual(view->referenceSpectrum(0), 2.0f));
    EXPECT_TRUE(allEqual(view->referenceSpectrum(1), 2.0f));
    EXPECT_EQ(view->referenceSpectrum(0)->falloff(), 0.0f);
    model->reference.stereo.setRawValue(1, ParameterSource::user);
    model->eqMode.setRawValue(GraphicEqConstants::leftRight, ParameterSource::user);
    // With stereo at 1 the EQ mode picks the parts: left and right here, mid and side below.
    EXPECT_TRUE(allEqual(view->referenceSpectrum(0), 1.0f));
    EXPECT_TRUE(allEqual(view->referenceSpectrum(1), 3.0f));
    model->eqMode.setRawValue(GraphicEqConstants::midSide, ParameterSource::user);
    EXPECT_TRUE(allEqual(view->referenceSpectrum(0), 5.0f));
    EXPECT_TRUE(allEqual(view->referenceSpectrum(1), 7.0f));
    // Values that are no power read as the floor.
    fillReference(-1.0f, 0.0f, std::nanf(""), 1e30f);
    // Mid/side is still on, so row 0 gets the NaN of the mid part and row 1 the 1e30 of the side
    // part, which is huge but finite and passes unchanged.
    EXPECT_TRUE(allEqual(view->referenceSpectrum(0), floor));
    EXPECT_TRUE(allEqual(view->referenceSpectrum(1), 1e30f));
    model->reference.mode.setRawValue(0, ParameterSource::user);
    EXPECT_TRUE(allEqual(view->referenceSpectrum(1), floor));
}

TEST_F(SpectrumTest, DisabledFeedFreezesAndEnablingReappliesTheSettings)
{
    model->falloff.setRawValue(GraphicEqConstants::medium, ParameterSource::user);
    view->setSpectrumEnabled(false);
    publish(*model->spectrumStream, 3000);
    view->update();
    frame();
    EXPECT_EQ(model->spectrumStream->available(), 3000);
    EXPECT_TRUE(allEqual(view->liveSpectrum(0), floor));
    // A rate that no setting gives, put on the display behind the view's back. Reading 60 after
    // enabling proves that the view applied the medium setting again.
    view->liveSpectrum(0)->setFalloff(999.0f);
    view->setSpectrumEnabled(true);
    EXPECT_EQ(view->liveSpectrum(0)->falloff(), 60.0f);
    frame();
    // The backlog of 3000 is worked off in one frame: five hops leave 440.
    EXPECT_LE(model->spectrumStream->available(), 512);
    // Without new frames the feed analyses nothing: a stopped host costs no paint.
    const auto before = std::vector<float>(view->liveSpectrum(0)->spectrum().begin(),
                                           view->liveSpectrum(0)->spectrum().end());
    model->falloff.setRawValue(0, ParameterSource::user);
    frame();
    frame();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), view->liveSpectrum(0)->spectrum().begin()));
    EXPECT_TRUE(ui->dirtyRegion().isEmpty()); // and paints nothing
}

// Blank displays lay nothing on the plot: their layer is left out until one holds something,
// and from then on a repaint shows what a whole new painting does.
struct FirstHold
{
    // What the displays are given, and whether their layer must then be visible.
    enum What { nothing, silentLive, live, sidechain, stored } what;
    bool shown;
};

class FirstSpectrumTest : public SpectrumTest, public ::testing::WithParamInterface<FirstHold>
{
protected:
    void hold(FirstHold::What what)
    {
        switch (what) {
        case FirstHold::nothing: break;
        case FirstHold::silentLive: {
            // Silence is analysed like other data but lifts no bin off the floor, so the layer
            // must stay hidden although frames arrived.
            std::vector<StereoFrame> zeros(2000);
            model->spectrumStream->write(zeros.data(), static_cast<int>(zeros.size()));
            break;
        }
        case FirstHold::live: publish(*model->spectrumStream, 2000); break;
        case FirstHold::sidechain:
            model->reference.mode.setRawValue(1, ParameterSource::user);
            publish(*model->sidechainStream, 2000);
            break;
        case FirstHold::stored:
            // All four parts are equal, so the result is 2 whichever parts or mean the stereo and
            // EQ modes select.
            fillReference(2.0f, 2.0f, 2.0f, 2.0f);
            model->reference.mode.setRawValue(2, ParameterSource::user);
            break;
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Holds, FirstSpectrumTest,
                         ::testing::Values(FirstHold{FirstHold::nothing, false}, FirstHold{FirstHold::silentLive, false},
                                           FirstHold{FirstHold::live, true}, FirstHold{FirstHold::sidechain, true},
                                           FirstHold{FirstHold::stored, true}));

TEST_P(FirstSpectrumTest, SpectraArePaintedFromTheFirstOneHeldOn)
{
    const FirstHold c = GetParam();
    model->reference.mode.setRawValue(0, ParameterSource::user);
    // The mix curves keep a backdrop of what lies under them, the spectra too.
    model->mix.setRawValue(0.5f, ParameterSource::user);
    // At mix 0.5 a 6 dB band puts the mix curve near 3 dB, apart from the full curve.
    band(0, 10).gain.setRawValue(6.0f, ParameterSource::user);
    frame();
    ASSERT_TRUE(view->mixCurveLayer()->isVisible());
    const auto layer = view->liveSpectrum(0)->parent();
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->isVisible());
    auto shown = corvid::test::renderAll(*ui);
    Region dirty;
    auto token = std::make_shared<int>(0);
    // Connected after the first full painting, so the region gathers only what the steps below
    // report as dirty.
    ui->onDirtyRegion.connect(token, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    hold(c.what);
    frame();
    EXPECT_EQ(layer->isVisible(), c.shown);
    // Paints just the reported region over the old picture. If showing the layer failed to report
    // its area, the stale pixels would differ from the full painting.
    ui->render(shown->canvas(), dirty);
    EXPECT_EQ(corvid::test::differingPixels(*shown, *corvid::test::renderAll(*ui)), 0);
    // Shown blank, the layer changes no pixel.
    layer->setVisibility(UIComponent::Visible);
    frame();
    EXPECT_EQ(corvid::test::differingPixels(*shown, *corvid::test::renderAll(*ui)), 0);
}

} // namespace
} // namespace corvid::graphiceq
