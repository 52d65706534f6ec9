// The graphic EQ's large editor on a real instance: the A/B controls over its two band
// sets, the copy as an undo step, the status bar's items, where popups may open and what
// repaints; and off-screen pixels of both editors at backing scales 1 and 2 (the picker, the
// meter column, the compact strip with flat curves, the whole large window reviewed once by
// eye, then pinned).
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Resources.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/StatusBar.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/ConfigurationPicker.h"
#include "products/EqualizerMeterColumn.h"
#include "products/ProductTestRig.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqView.h"
#include "products/graphiceq/ui/GraphicEqWorkspace.h"
#include "products/graphiceq/ui/UIGraphicEq.h"
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvid::graphiceq {
namespace {

class GraphicEqLargeWindows : public corvid::test::UIFixture<>
{
protected:
    GraphicEqLargeWindows() : UIFixture(UIGraphicEqLarge::width, UIGraphicEqLarge::height)
    {
        // Without margins the window's coordinates can be compared directly with its nominal
        // height, as the popup test does.
        window->setMargins(0);
        ui->root()->addChild(window);
        frame();
        // The undo history is emptied after the first frame, so nothing recorded while the window
        // was built counts in a test.
        rig.undo()->clear();
    }
    // Takes the window out of the UI first. The UI belongs to the base class and outlives this
    // class's members, so it would otherwise keep the window alive after the rig it was built on.
    ~GraphicEqLargeWindows() override { ui->root()->removeAllChildren(); }

    // Everything a configuration holds that the window shows: 62 bands, Gain and Mix.
    std::array<float, 64> settings()
    {
        // Indices 0 to 30 are bandsA, 31 to 61 bandsB, then Gain and Mix. Both band arrays belong
        // to the configuration now active; they are not configurations A and B. To read the other
        // configuration a test has to switch to it first.
        std::array<float, 64> all{};
        for (size_t i = 0; i < 31; ++i) {
            all[i] = model->bandsA[i].gain.value;
            all[31 + i] = model->bandsB[i].gain.value;
        }
        all[62] = model->gain.value;
        all[63] = model->mix.value;
        return all;
    }
    // A recognisable setting for the active configuration: 5 gives +5 on one band, −5 on another
    // and Gain 2.5. Mix is left alone.
    void shape(float lift)
    {
        model->bandsA[4].gain.setRawValue(lift, ParameterSource::user);
        model->bandsB[20].gain.setRawValue(-lift, ParameterSource::user);
        model->gain.setRawValue(lift / 2, ParameterSource::user);
    }
    ConfigurationControls& controls() { return *window->configurationControls(); }
    std::wstring copyText() { return controls().copyButton()->text(); }

    // The rig has to stay the first of these members: the model and the window are initialised
    // from it.
    corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController> rig{"wtge", 1};
    std::shared_ptr<GraphicEqEditorModel> model = rig.model;
    std::shared_ptr<UIGraphicEqLarge> window = std::make_shared<UIGraphicEqLarge>(
        rig.controller, std::make_shared<WindowSizeHandler>(rig.controller->getSettings(), L""));
};

TEST_F(GraphicEqLargeWindows, ThePickerSwitchesInOneUndoEntryAndTheButtonNamesTheOtherSet)
{
    EXPECT_EQ(copyText(), L"Copy to B");
    int begins = 0, ends = 0;
    auto token = std::make_shared<int>(0);
    model->configuration.onGestureBegin.connect(token, [&](ParameterBase&) { ++begins; });
    model->configuration.onGestureEnd.connect(token, [&](ParameterBase&) { ++ends; });
    // The counter is compared with its value from before the click, so the test does not depend on
    // where it starts.
    const int32_t entries = rig.undo()->getChangeCounter();
    controls().picker()->onClicked();
    frame();
    EXPECT_EQ(model->configuration.value, 1);
    // One click is one gesture with a matching begin and end, and one undo entry. The button's
    // text is read after a frame and names the set that is not active.
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(rig.undo()->getChangeCounter(), entries + 1);
    EXPECT_EQ(copyText(), L"Copy to A");
    controls().picker()->onClicked();
    frame();
    EXPECT_EQ(model->configuration.value, 0);
    EXPECT_EQ(copyText(), L"Copy to B");
}

TEST_F(GraphicEqLargeWindows, ACopyMakesTheOtherSetEqualAndItsUndoBringsTheOldOneBack)
{
    // B holds its own shape first.
    controls().picker()->onClicked();
    // The picker has just made B active, so this shapes B; A is shaped after the second click.
    shape(-3.0f);
    const auto earlierB = settings();
    controls().picker()->onClicked();
    shape(5.0f);
    const auto a = settings();
    // If both sets were equal already, the checks after the copy would pass without a copy.
    ASSERT_NE(a, earlierB);
    rig.undo()->clear();

    window->copyConfiguration();
    // Copying from A must change neither A's values nor which set is active. The result shows only
    // after switching to B, two lines on.
    EXPECT_EQ(settings(), a);
    EXPECT_EQ(model->configuration.value, 0);
    EXPECT_EQ(copyText(), L"Copy to B");
    model->configuration.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(settings(), a);

    // And back: A is as it was.
    model->configuration.setRawValue(0, ParameterSource::user);
    EXPECT_EQ(settings(), a);
}

TEST_F(GraphicEqLargeWindows, UndoingTheFirstCopyRestoresTheEarlierOtherSet)
{
    controls().picker()->onClicked();
    shape(-3.0f);
    const auto earlierB = settings();
    controls().picker()->onClicked();
    shape(5.0f);
    // Dropping the entries of the preparation leaves the copy as the one step that undo can take
    // back.
    rig.undo()->clear();
    window->copyConfiguration();
    rig.undo()->undo();
    // The undo acts on the set that is not shown, so the test has to switch to B to read it.
    model->configuration.setRawValue(1, ParameterSource::user);
    EXPECT_EQ(settings(), earlierB);
}

TEST_F(GraphicEqLargeWindows, ACopyInsideAnOpenGroupJoinsIt)
{
    shape(4.0f);
    rig.undo()->clear();
    const int32_t entries = rig.undo()->getChangeCounter();
    // The Mix change and the copy both fall between beginGroup and endGroup, so together they have
    // to count as one entry.
    rig.undo()->beginGroup(L"Outer");
    model->mix.setRawValue(0.25f, ParameterSource::user);
    window->copyConfiguration();
    rig.undo()->endGroup();
    EXPECT_EQ(rig.undo()->getChangeCounter(), entries + 1);
    rig.undo()->undo();
    // The history was empty before the group, so after one undo nothing may be left. Had the copy
    // made an entry of its own, one would remain and Mix would still be 0.25.
    EXPECT_FALSE(rig.undo()->canUndo());
    EXPECT_EQ(model->mix.value, 1.0f);
}

TEST_F(GraphicEqLargeWindows, PopupsOpenAboveTheStatusBarWhichHoldsSpectrumAndFalloff)
{
    const auto root = window->getStyle<styles::PopupRoot>().lock();
    ASSERT_EQ(root, window->popupRoot());
    const Rect layer = root->boundsInWindow();
    // The layer reaches from the window's top to 26 units above its bottom. The status bar starts
    // there, with one unit of overlap allowed.
    EXPECT_EQ(layer.bottom, UIGraphicEqLarge::height - 26);
    EXPECT_EQ(layer.top, 0);
    // The layer lies over the window's controls, so it must not take the mouse itself.
    EXPECT_FALSE(root->isMouseEnabled());
    const Rect status = window->workspace()->statusBar()->boundsInWindow();
    EXPECT_GE(status.top, layer.bottom - 1);

    const std::array<std::wstring, 2> names{L"Spectrum", L"Falloff"};
    const std::array<float, 2> widths{83, 66};
    for (int i = 0; i < 2; ++i) {
        const auto& dropDown = window->statusDropDown(i);
        ASSERT_NE(dropDown, nullptr);
        EXPECT_EQ(dropDown->selectorWidth(), widths[size_t(i)]);
        // The label has to contain the name, not equal it, so it may carry further text.
        EXPECT_NE(dropDown->label()->text().find(names[size_t(i)]), std::wstring::npos) << i;
        EXPECT_NE(dropDown->parent(), nullptr);
    }
}

// With the host stopped nothing repaints; with audio running (meter readings and spectrum
// frames every tick) only the plot and the meter column do.
TEST_F(GraphicEqLargeWindows, RepaintsNothingWhileStoppedAndOnlyPlotAndMetersWhileRunning)
{
    // Lets the window settle before the listener is connected; repaints from building it would
    // otherwise be counted.
    for (int i = 0; i < 10; ++i)
        frame();
    Region dirty;
    int dirtyFrames = 0;
    auto token = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(token, [&](const Region& r) {
        // Counts the reports and gathers their areas in one union, so a single stray repaint in
        // any frame stays visible to the final check.
        ++dirtyFrames;
        dirty.op(r, Region::Op::Union);
    });
    for (int i = 0; i < 100; ++i)
        frame();
    EXPECT_EQ(dirtyFrames, 0);

    std::vector<StereoFrame> frames(800);
    for (size_t i = 0; i < frames.size(); ++i) {
        const float s = std::sin(0.2f * float(i));
        frames[i] = {s, 0.5f * s};
    }
    for (int i = 0; i < 20; ++i) {
        // The level alternates between 0.5 and 0.25, so each tick brings new readings: mean
        // squares of 0.25 and 0.0625 on the left, half of that on the right.
        const float level = i % 2 ? 0.25f : 0.5f;
        model->msLeft.setRawValue(level * level, ParameterSource::host);
        model->msRight.setRawValue(level * level / 2, ParameterSource::host);
        model->peakLeft.setRawValue(level, ParameterSource::host);
        model->peakRight.setRawValue(level / 2, ParameterSource::host);
        // The write must accept all 800 frames. If the view stopped reading, the stream would fill
        // up and this would fail.
        ASSERT_EQ(model->spectrumStream->write(frames.data(), int(frames.size())), int(frames.size()));
        frame();
    }
    // Without any repaint the check of the area outside would pass on an empty region.
    ASSERT_GT(dirtyFrames, 0);
    const auto pixels = [](const Rect& r) {
        // Rounds outwards, so a component from 10.3 to 20.6 may dirty the pixels 10 to 20 and its
        // partly covered edges are not taken for strays.
        return IRect{int32_t(std::floor(r.left)), int32_t(std::floor(r.top)), int32_t(std::ceil(r.right)),
                     int32_t(std::ceil(r.bottom))};
    };
    Region allowed(pixels(window->workspace()->view()->getPlotArea()->boundsInWindow()));
    allowed.op(Region(pixels(window->workspace()->meterColumn()->boundsInWindow())), Region::Op::Union);
    Region outside = dirty;
    // What remains of the dirty area after taking away the plot and the meter column has to be
    // empty.
    outside.op(allowed, Region::Op::Difference);
    EXPECT_TRUE(outside.isEmpty()) << "repainted outside plot and meters: " << outside.bounds().left << ","
                                   << outside.bounds().top << " " << outside.bounds().right << ","
                                   << outside.bounds().bottom;
}

} // namespace

namespace large_window_pixels {
namespace {

// The device pixels of a component.
IRect devicePixels(const UIComponent& c, float scale)
{
    const Rect b = c.boundsInWindow();
    // Scales first, then rounds outwards: an edge pair of 10.25 and 30.25 at scale 2 becomes 20
    // and 61. Right and bottom are exclusive, as the loops below read them.
    return {int32_t(std::floor(b.left * scale)), int32_t(std::floor(b.top * scale)), int32_t(std::ceil(b.right * scale)),
            int32_t(std::ceil(b.bottom * scale))};
}

// Counts exact matches, so pixels blended at the edge of a shape or letter are left out.
int countOf(const Surface& s, const IRect& r, uint32_t argb)
{
    int n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            n += s.pixel(x, y) == argb ? 1 : 0;
    return n;
}

// FNV-1a over the pixels of one rectangle.
uint64_t checksumOf(const Surface& s, const IRect& r)
{
    // Goes row by row and takes each pixel's four bytes from the lowest up by shifting, so the sum
    // does not depend on the machine's byte order. The order of xor and multiplication is part of
    // FNV-1a; changing it would invalidate the pinned values.
    uint64_t hash = 1469598103934665603ull;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const uint32_t p = s.pixel(x, y);
            for (int i = 0; i < 4; ++i) {
                hash ^= (p >> (8 * i)) & 0xFF;
                hash *= 1099511628211ull;
            }
        }
    return hash;
}

// The parameter is the backing scale. No UI exists until a test calls showLarge or showCompact, so
// a test can set the model before its window is built.
class GraphicEqPixels : public ::testing::TestWithParam<float>
{
protected:
    // Other tests of this executable ran without the bundle and cached empty icons and the
    // system's typefaces.
    GraphicEqPixels()
    {
        // The bundle member is already constructed when this body runs, so whatever is loaded
        // after the caches are emptied comes from the bundle.
        releaseGraphicsCaches();
        clearResourceCache();
        model->setSampleRate(48000);
    }
    ~GraphicEqPixels() override
    {
        // A test that ends before showing anything has no UI, hence the check. The windows go
        // before the UI, and both go while the rig still exists.
        if (ui)
            ui->root()->removeAllChildren();
        large.reset();
        compact.reset();
        ui.reset();
        // The bundle has to end before the resource root is set up again for the tests that follow
        // in this executable. That is why it is held in an optional: it can be ended here, ahead
        // of the other members.
        resources.reset();
        initResourceRoot();
    }
    void frame(uint32_t ms = 20)
    {
        // Time moves only here, in fixed steps, so whatever is animated stands at the same point
        // in each run.
        clock.now += ms;
        ui->validate();
    }
    void showLarge()
    {
        ui = corvid::test::makeUI(clock, UIGraphicEqLarge::width, UIGraphicEqLarge::height);
        ui->setBackingScale(GetParam());
        large = std::make_shared<UIGraphicEqLarge>(
            rig.controller, std::make_shared<WindowSizeHandler>(rig.controller->getSettings(), L""));
        large->setMargins(0);
        ui->root()->addChild(large);
        // Twenty frames of 20 ms put the window 400 ms past its creation before a test looks at
        // it.
        for (int i = 0; i < 20; ++i)
            frame();
    }
    void showCompact()
    {
        ui = corvid::test::makeUI(clock, UITiplet::width, 200);
        ui->setBackingScale(GetParam());
        compact = std::make_shared<UIGraphicEq>(rig.controller, HostContext{UITiplet::hostedKind, 1, nullptr});
        ui->root()->addChild(compact);
        for (int i = 0; i < 5; ++i)
            frame();
    }

    corvid::test::FixedAuthor author;
    std::optional<corvid::test::BundleResources> resources{std::in_place};
    corvid::test::ManualClock clock;
    corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController> rig{"wtge", 1};
    std::shared_ptr<GraphicEqEditorModel> model = rig.model;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UIGraphicEqLarge> large;
    std::shared_ptr<UIGraphicEq> compact;
};

// Each test runs once per scale, and the pinned checksums are chosen by the same value.
INSTANTIATE_TEST_SUITE_P(Scales, GraphicEqPixels, ::testing::Values(1.0f, 2.0f));

// The active box in the active colour with its letter in the main background; the other box
// holds neither.
TEST_P(GraphicEqPixels, ThePickerLightsTheActiveConfiguration)
{
    const float scale = GetParam();
    showLarge();
    const ThemePalette& palette = themePalette();
    const auto& picker = *large->configurationControls()->picker();
    for (const int32_t active : {0, 1}) {
        SCOPED_TRACE(active);
        model->configuration.setRawValue(active, ParameterSource::host);
        for (int i = 0; i < 3; ++i)
            frame();
        auto surface = corvid::test::renderAll(*ui);
        const IRect lit = devicePixels(active == 0 ? *picker.boxA() : *picker.boxB(), scale);
        const IRect dark = devicePixels(active == 0 ? *picker.boxB() : *picker.boxA(), scale);
        const int litArea = lit.width() * lit.height();
        // The fill has to cover more than half of the box. The letter's minimum grows with the
        // area: more than 4 pixels at scale 1, more than 16 at scale 2.
        EXPECT_GT(countOf(*surface, lit, palette.active), litArea / 2);
        EXPECT_GT(countOf(*surface, lit, palette.main_background), 4 * int(scale * scale)) << "the letter";
        EXPECT_EQ(countOf(*surface, dark, palette.active), 0);
    }
}

// Peak 1.0 left and −12 dB right, a mean square below each.
TEST_P(GraphicEqPixels, MeterColumnAsReviewed)
{
    const float scale = GetParam();
    showLarge();
    // Mean squares of 0.25 and 0.01 are RMS levels of 0.5 and 0.1, about −6 and −20 dB.
    model->msLeft.setRawValue(0.25f, ParameterSource::host);
    model->peakLeft.setRawValue(1.0f, ParameterSource::host);
    model->msRight.setRawValue(0.01f, ParameterSource::host);
    model->peakRight.setRawValue(0.25f, ParameterSource::host);
    for (int i = 0; i < 3; ++i)
        frame();
    auto surface = corvid::test::renderAll(*ui);
    corvid::test::writeSnapshot(*surface, "graphic-eq-meters", scale);
    const IRect column = devicePixels(*large->workspace()->meterColumn(), scale);
    const uint64_t reviewed = scale == 1 ? 0xa632f90e2f94d0cfull : 0xf14ebdd11d5773cdull;
    // The sum covers the column alone, so a change elsewhere in the window does not fail this
    // test. On a mismatch the new value is printed in hex, the form it is pinned in.
    const uint64_t sum = checksumOf(*surface, column);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

// Flat bands: both curves lie on the 0 dB line, one line across the strip.
TEST_P(GraphicEqPixels, TheCompactStripWithFlatCurvesShowsOneLine)
{
    const float scale = GetParam();
    showCompact();
    auto surface = corvid::test::renderAll(*ui);
    corvid::test::writeSnapshot(*surface, "graphic-eq-compact", scale);
    // Within the plots nothing but the line differs from the empty spectrum's background.
    const IRect plot = devicePixels(*compact->plot(1), scale);
    // One pixel in from the corner serves as the background, which assumes that the line does not
    // pass there.
    const uint32_t background = surface->pixel(plot.left + 1, plot.top + 1);
    std::set<int32_t> rows;
    for (int32_t y = plot.top; y < plot.bottom; ++y)
        for (int32_t x = plot.left; x < plot.right; ++x)
            if (surface->pixel(x, y) != background)
                rows.insert(y);
    // Guards the dereferences below, which an empty set would make undefined.
    ASSERT_FALSE(rows.empty());
    // The first and last differing rows may lie 2 pixels apart at scale 1 and 4 at scale 2, room
    // for one smoothed line but not for two separate curves.
    EXPECT_LE(*rows.rbegin() - *rows.begin(), int32_t(std::ceil(2 * scale))) << "one line";
    EXPECT_EQ(compact->plot(0)->dbMax(), compact->plot(1)->dbMax());
    // zeroY counts from the plot's own top, so that top is added. The row found is in device
    // pixels and is divided by the scale before the two are compared.
    const float zeroY = compact->plot(1)->boundsInWindow().top + compact->plot(1)->zeroY();
    EXPECT_NEAR(float(*rows.begin()) / scale, zeroY, 2.0f);
    const uint64_t reviewed = scale == 1 ? 0x4fc633b4b721060bull : 0x238ac1e0c6d432bdull;
    const uint64_t sum = corvid::test::pixelChecksum(*surface);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

TEST_P(GraphicEqPixels, WholeLargeWindowAsReviewed)
{
    const float scale = GetParam();
    // The two arrays get different wavy shapes, so their curves can be told apart: at band 0 they
    // are 0 and −4. They are set before the window is built, which has to pick them up from the
    // model.
    for (size_t b = 0; b < 31; ++b) {
        model->bandsA[b].gain.setRawValue(6.0f * std::sin(0.4f * float(b)), ParameterSource::user);
        model->bandsB[b].gain.setRawValue(-4.0f * std::cos(0.3f * float(b)), ParameterSource::user);
    }
    model->mix.setRawValue(0.8f, ParameterSource::user);
    showLarge();
    // Two tones on the spectrum stream, as the processor publishes them, fed tick by tick.
    std::vector<StereoFrame> frames(2048);
    for (int tick = 0; tick < 8; ++tick) {
        for (size_t i = 0; i < frames.size(); ++i) {
            // The time runs on across ticks, so the tones have no jump between blocks: tick 1
            // starts at 2048 / 48000 s, where tick 0 ended.
            const double t = double(tick * 2048 + int(i)) / 48000.0;
            frames[i].left = float(0.3 * std::sin(2 * M_PI * 440 * t) + 0.05 * std::sin(2 * M_PI * 5000 * t));
            frames[i].right = float(0.2 * std::sin(2 * M_PI * 1200 * t));
        }
        model->spectrumStream->write(frames.data(), int(frames.size()));
        frame();
    }
    model->msLeft.setRawValue(0.04f, ParameterSource::host);
    model->peakLeft.setRawValue(0.3f, ParameterSource::host);
    model->msRight.setRawValue(0.02f, ParameterSource::host);
    model->peakRight.setRawValue(0.2f, ParameterSource::host);
    // With the manual clock this is exactly 600 ms. The number of frames belongs to the pinned
    // picture, so changing it may change the checksum.
    for (int i = 0; i < 30; ++i)
        frame();
    auto surface = corvid::test::renderAll(*ui);
    corvid::test::writeSnapshot(*surface, "graphic-eq-large", scale);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 0x8106f9e971f3881cull : 0x27f3ee9712b6bea8ull;
    const uint64_t sum = corvid::test::pixelChecksum(*surface);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

} // namespace
} // namespace large_window_pixels
} // namespace corvid::graphiceq
