// The multiband host's lane headers and footers on a real instance's lanes: which controls
// each lane gets, their bindings and arcs, the level bar, the dimmed look of a lane that is
// off (from construction on), and their pixels at backing scales 1 and 2.
#include "ui/editor/GondraEditorRigs.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/LaneViews.h"

#include <memory>
#include <vector>

namespace corvid::gondra {
namespace {

// Puts a real instance's lane views in a window as wide as one lane and checks them against the
// model behind them. A test calls build() to make a header and footer for one lane, changes the
// model's parameters or the header's name, and then needs frame() before it looks, since that
// moves the clock and validates the UI. Repaint requests gather in a region shared by the whole
// test. The pixel tests reuse the same set-up, once per backing scale.
class LaneFixture : public ::testing::Test, protected corvid::test::GondraEditorWindow
{
protected:
    LaneFixture() : corvid::test::GondraEditorWindow(163, 120)
    {
        // Repaints add up here until a test empties the region, so a check covers every frame
        // since the last setEmpty().
        ui->onDirtyRegion.connect(life, [this](const Region& r) { dirty.op(r, Region::Op::Union); });
    }
    // The lanes live inside the model's own array, so the views get a pointer shared through the
    // model and the tests can compare parameter addresses with model->lanes.
    std::shared_ptr<modular::LaneEditorModel> lane(int k) { return model->share(&model->lanes[size_t(k)]); }
    // Header at the top, footer under it, as a lane shows them.
    void build(int k)
    {
        // Bands come first in the lane order, with Pre FX and Post FX after them. The band flag
        // brings the mute button and the fourth knob; the header's last argument brings solo,
        // which Post FX goes without.
        const bool band = k < kBandCount;
        header = std::make_shared<UILaneHeader>(lane(k), band, k != kPostLane);
        footer = std::make_shared<UILaneFooter>(lane(k), band);
        footer->setFixedWidth(163);
        // More than the header's height of 34, so the two views can't overlap.
        footer->setMarginTop(40);
        ui->root()->addChild(header);
        ui->root()->addChild(footer);
        frame();
    }

    std::shared_ptr<UILaneHeader> header;
    std::shared_ptr<UILaneFooter> footer;
    // Token for the connection made in the constructor; its value is not used.
    std::shared_ptr<int> life = std::make_shared<int>(0);
    Region dirty;
};

TEST_F(LaneFixture, EachLaneGetsItsControls)
{
    const struct
    {
        const char* name;
        int lane;
        bool mute, solo;
        int knobs;
    } cases[] = {{"a band", 2, true, true, 4}, {"Pre FX", kPreLane, false, true, 3}, {"Post FX", kPostLane, false, false, 3}};
    for (const auto& c : cases) {
        // build() adds to the same root, so the previous lane's views have to go first.
        ui->root()->removeAllChildren();
        build(c.lane);
        modular::LaneEditorModel& l = model->lanes[size_t(c.lane)];
        EXPECT_EQ(header->size().width, 163) << c.name;
        EXPECT_EQ(header->size().height, 34) << c.name;
        EXPECT_FALSE(header->isMouseEnabled()) << c.name;
        EXPECT_TRUE(footer->isMouseEnabled()) << c.name;
        std::shared_ptr<TipletToggleButton> mute, solo;
        // Buttons are told apart by the address of the parameter they are bound to, which also
        // proves that they drive this lane and not a neighbour.
        for (const auto& b : corvid::test::controlsOf<TipletToggleButton>(header)) {
            if (b->parameter().get() == &l.mute)
                mute = b;
            if (b->parameter().get() == &l.solo)
                solo = b;
        }
        EXPECT_EQ(header->enableButton()->parameter().get(), &l.enabled) << c.name;
        EXPECT_EQ(header->enableButton()->position().x, 8) << c.name;
        // From x 8 to 133, which leaves the last 30 for mute and solo.
        EXPECT_EQ(header->enableButton()->size().width, 163 - 8 - 30) << c.name;
        EXPECT_EQ(mute != nullptr, c.mute) << c.name;
        EXPECT_EQ(solo != nullptr, c.solo) << c.name;
        if (mute) {
            EXPECT_EQ(mute->position().y, 0);
            EXPECT_EQ(mute->bounds().right, 163 - 10);
            EXPECT_EQ(mute->text, L"M");
        }
        if (solo) {
            // Solo keeps its place in the lower row even where there is no mute above it, as in
            // Pre FX.
            EXPECT_EQ(solo->position().y, 16) << c.name;
            EXPECT_EQ(solo->bounds().right, 163 - 10) << c.name;
            EXPECT_EQ(solo->text, L"S");
        }
        const auto meters = corvid::test::controlsOf<TipletLevelMeter>(header);
        ASSERT_EQ(meters.size(), 1u);
        EXPECT_EQ(meters[0]->bounds().left, 7) << c.name;
        EXPECT_EQ(meters[0]->bounds().right, 163 - 32) << c.name;
        EXPECT_EQ(meters[0]->bounds().top, 17) << c.name;
        EXPECT_EQ(meters[0]->size().height, 10) << c.name;

        // Knobs left to right with their arcs starting at raw 0.
        const auto knobs = corvid::test::controlsOf<TipletKnob>(footer);
        ASSERT_EQ(int(knobs.size()), c.knobs) << c.name;
        // Lanes with three knobs are compared with the first three rows, so the one they lack is
        // post. Pan's origin is 0.5 because its raw 0 lies in the middle of its range, while the
        // others start at the left end.
        const struct
        {
            ParameterBase* parameter;
            float origin;
            int32_t size;
        } expected[] = {{&l.gain, 0.0f, 0}, {&l.pan, 0.5f, 1}, {&l.mix, 0.0f, 1}, {&l.post, 0.0f, 1}};
        for (size_t i = 0; i < knobs.size(); ++i) {
            EXPECT_EQ(knobs[i]->dragHandler.getParameter().get(), expected[i].parameter) << c.name << " knob " << i;
            EXPECT_FLOAT_EQ(knobs[i]->origin, expected[i].origin) << c.name << " knob " << i;
            EXPECT_EQ(knobs[i]->sizeVariant, expected[i].size) << c.name << " knob " << i;
            if (i > 0)
                EXPECT_LT(knobs[i - 1]->boundsInWindow().right, knobs[i]->boundsInWindow().left);
        }
        EXPECT_EQ(knobs[0]->getStyle<styles::DocTag>(), L"Set gain for the output of this lane.");
    }
}

TEST_F(LaneFixture, TheLevelBarShowsTheOutputPowerInDecibels)
{
    build(1);
    auto meter = corvid::test::controlsOf<TipletLevelMeter>(header).front();
    // The bar covers 80 dB, from -70 to +10, and power converts as 10 * log10. 1e-3 is -30 dB, 40
    // above the bottom, so 40/80 is lit. 1e-9 is -90 dB and falls below the bar, and zero power,
    // which has no finite level, must read as empty too. 100 is +20 dB and stops at the top, with
    // the last 10/80 above 0 dB.
    const struct
    {
        float power;
        float litShare;  // of the bar
        float overShare; // the part above 0 dB
    } cases[] = {{0.0f, 0.0f, 0.0f}, {1e-9f, 0.0f, 0.0f}, {1e-3f, 40.0f / 80, 0.0f}, {100.0f, 1.0f, 10.0f / 80}};
    for (const auto& c : cases) {
        model->lanes[1].vuLevel.setRawValue(c.power, ParameterSource::host);
        frame();
        const int32_t n = meter->pixelCount();
        ASSERT_GT(n, 0);
        // Lit and over pixels are separate counts that add up to the filled part; a bar of whole
        // pixels may be one off the exact share.
        EXPECT_NEAR(meter->litPixels() + meter->overPixels(), c.litShare * float(n), 1.0f) << c.power;
        EXPECT_NEAR(meter->overPixels(), c.overShare * float(n), 1.0f) << c.power;
    }
    // Full: foreground below 0 dB, the alert colour above it.
    auto surface = test::renderAll(*ui);
    const Rect b = meter->boundsInWindow();
    const int32_t y = int32_t((b.top + b.bottom) / 2);
    EXPECT_EQ(surface->pixel(int32_t(b.left + 5), y), meter->getStyle<styles::ForegroundColor>());
    EXPECT_EQ(surface->pixel(int32_t(b.right - 5), y), meter->getStyle<styles::AlertColor>());
    // The part above 0 dB is 12.5% of the bar, so 15% plus 5 pixels in from the right lands just
    // under the 0 dB mark.
    EXPECT_EQ(surface->pixel(int32_t(b.right - 5 - 0.15f * float(meter->pixelCount())), y),
              meter->getStyle<styles::ForegroundColor>()) << "below 0 dB";
}

// The header half transparent, the footer through the disabled colour matrix, whether the lane
// was off before the views were made or goes off after.
TEST_F(LaneFixture, AnOffLaneDimsHeaderAndFooter)
{
    for (const bool offFirst : {true, false}) {
        ui->root()->removeAllChildren();
        // With offFirst the lane is already off when build() makes the views, so no change arrives
        // later and they have to read the state themselves.
        model->lanes[3].enabled.setRawValue(offFirst ? 0 : 1, ParameterSource::user);
        build(3);
        if (!offFirst) {
            EXPECT_FALSE(header->hasLayerPaint());
            EXPECT_FALSE(footer->hasLayerPaint());
            model->lanes[3].enabled.setRawValue(0, ParameterSource::user);
            frame();
        }
        ASSERT_TRUE(header->hasLayerPaint()) << offFirst;
        // The top byte is alpha; 128 of 255 is half.
        EXPECT_EQ(header->layerPaint().color() >> 24, 128u) << offFirst;
        ASSERT_TRUE(footer->hasLayerPaint()) << offFirst;
        ASSERT_TRUE(footer->layerPaint().colorFilter().has_value()) << offFirst;
        EXPECT_EQ(*footer->layerPaint().colorFilter(), footer->getStyle<styles::DisabledColorMatrix>());
        // Switching the lane on again must take both layer paints away, not just reset them.
        model->lanes[3].enabled.setRawValue(1, ParameterSource::user);
        frame();
        EXPECT_FALSE(header->hasLayerPaint());
        EXPECT_FALSE(footer->hasLayerPaint());
    }
}

TEST_F(LaneFixture, RenamingToTheShownTextRedrawsNothing)
{
    build(0);
    header->setName(L"Band 1");
    frame();
    EXPECT_EQ(header->enableButton()->text, L"Band 1");
    // Draws the window once, so that what gathers after setEmpty() comes from the second
    // setName().
    test::renderAll(*ui);
    dirty.setEmpty();
    header->setName(L"Band 1");
    frame();
    EXPECT_TRUE(dirty.isEmpty());
    // The counterpart: a new text does mark a region, which shows that the empty result above was
    // not a deaf recorder.
    header->setName(L"Lows");
    frame();
    EXPECT_FALSE(dirty.isEmpty());
}

class LanePixels : public LaneFixture, public ::testing::WithParamInterface<float>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, LanePixels, ::testing::Values(1.0f, 2.0f));

TEST_P(LanePixels, ABandLaneOnAndOffAsReviewed)
{
    const float scale = GetParam();
    ui->root()->setBackgroundColor(themePalette().panel_background);
    ui->setBackingScale(scale);
    build(1);
    header->setName(L"Band 2");
    model->lanes[1].vuLevel.setRawValue(2.0f, ParameterSource::host); // +3 dB: a little alert red
    // At raw 0 the pan arc would have no length, as it starts there; 0.5 makes it visible in the
    // picture.
    model->lanes[1].pan.setRawValue(0.5f, ParameterSource::user);
    frame();
    auto on = test::renderAll(*ui);
    test::writeSnapshot(*on, "gondra-lane-on", scale);
    model->lanes[1].enabled.setRawValue(0, ParameterSource::user);
    frame();
    auto off = test::renderAll(*ui);
    test::writeSnapshot(*off, "gondra-lane-off", scale);
    // Guards against pinning two pictures that look alike because the dimming was lost.
    EXPECT_GT(test::differingPixels(*on, *off), 1000);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewedOn = scale == 1 ? 5586080173850379376ull : 9771661313136659007ull;
    const uint64_t reviewedOff = scale == 1 ? 15721134346656529527ull : 9762381092845460034ull;
    // A mismatch prints the new checksum in decimal, the form in which the pinned values are
    // written.
    EXPECT_EQ(corvid::test::pixelChecksum(*on), reviewedOn) << std::dec << corvid::test::pixelChecksum(*on);
    EXPECT_EQ(corvid::test::pixelChecksum(*off), reviewedOff) << std::dec << corvid::test::pixelChecksum(*off);
}

} // namespace
} // namespace corvid::gondra
