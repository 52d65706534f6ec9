// Off-screen pixels of the parametric EQ's large window at backing scales 1 and 2: three
// sections, a live spectrum and the lane open; reviewed once by eye, then pinned.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Surface.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/ProductTestRig.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/FilterLane.h"
#include "products/equalizer/editor/ParametricEqWorkspace.h"
#include "products/equalizer/editor/UIEqualizerLarge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace corvid::equalizer {
namespace {

using S = FilterSectionConstants;

// Renders the large window off screen at the backing scale given as the test parameter. The
// fixture swaps in the bundle's resources for its lifetime and drives time by a manual clock, so
// the picture depends on the frames stepped and not on how fast the test runs.
class LargeWindowPixels : public ::testing::TestWithParam<float>
{
protected:
    // Other tests of this executable ran without the bundle and cached empty icons and the
    // system's typefaces.
    LargeWindowPixels()
    {
        // The members are built before this body runs, so the bundle resources are already in
        // place when the caches are emptied, and what is cached from here on is loaded with them.
        releaseGraphicsCaches();
        clearResourceCache();
        ui->setBackingScale(GetParam());
        model->setSampleRate(48000);
    }
    ~LargeWindowPixels() override
    {
        // Members would otherwise be destroyed only after this body, too late for
        // initResourceRoot(), which has to run once the bundle resources are gone.
        window.reset();
        ui.reset();
        resources.reset();
        initResourceRoot();
    }
    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
    // Fills section s and switches it on. The block lives until the method returns, so all six
    // writes fall inside it. The index is not checked, and the sort order is one-based: section 0
    // gets 1.
    void add(int s, int32_t type, float cutoff, float gain, int32_t stereo)
    {
        AtomicBlock block(*model);
        auto& p = model->sections[size_t(s)];
        p.type.setRawValue(static_cast<S::Type>(type), ParameterSource::user);
        p.cutoff.setRawValue(cutoff, ParameterSource::user);
        p.gain.setRawValue(gain, ParameterSource::user);
        p.stereo.setRawValue(static_cast<S::StereoMode>(stereo), ParameterSource::user);
        p.sortOrder.setRawValue(s + 1, ParameterSource::user);
        p.active.setRawValue(true, ParameterSource::user);
    }

    corvid::test::FixedAuthor author;
    // Optional so that the destructor can end it before the other members go.
    std::optional<corvid::test::BundleResources> resources{std::in_place};
    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui = corvid::test::makeUI(clock, UIEqualizerLarge::width, UIEqualizerLarge::height);
    corvid::test::ControllerRig<EqualizerEditorModel, EqualizerController> rig{"wpeq", 1};
    std::shared_ptr<EqualizerEditorModel> model = rig.model;
    std::shared_ptr<UIEqualizerLarge> window;
};

INSTANTIATE_TEST_SUITE_P(Scales, LargeWindowPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(LargeWindowPixels, ThreeSectionsLiveSpectrumLaneOpen)
{
    const float scale = GetParam();
    model->eqMode.setRawValue(EqualizerConstants::leftRight, ParameterSource::user);
    add(0, S::peak, 900, 6, S::stereo);
    add(1, S::lowCut, 60, 0, S::a);
    add(2, S::highShelf, 6000, -4, S::b);
    window = std::make_shared<UIEqualizerLarge>(
        rig.controller, std::make_shared<WindowSizeHandler>(rig.controller->getSettings(), L""));
    window->setMargins(0);
    ui->root()->addChild(window);
    window->workspace()->lane()->setExpanded(true);
    for (int i = 0; i < 20; ++i)
        frame();
    // Two tones on the processed stream, as the processor publishes them, fed tick by tick.
    std::vector<StereoFrame> frames(2048);
    // Eight ticks of 2048 frames make 16384 frames, about 0.34 s at 48 kHz. Time runs on across
    // ticks: tick 1 starts at 2048 / 48000, about 0.043 s, so the tones have no phase jump at a
    // block border.
    for (int tick = 0; tick < 8; ++tick) {
        for (size_t i = 0; i < frames.size(); ++i) {
            const double t = double(tick * 2048 + int(i)) / 48000.0;
            frames[i].left = float(0.3 * std::sin(2 * M_PI * 440 * t) + 0.05 * std::sin(2 * M_PI * 5000 * t));
            frames[i].right = float(0.2 * std::sin(2 * M_PI * 1200 * t));
        }
        model->processedStream->write(frames.data(), int(frames.size()));
        frame();
    }
    for (int i = 0; i < 60; ++i)
        frame(); // past the lane's animation
    auto surface = corvid::test::renderAll(*ui);
    // Written before the comparison, so a mismatch still leaves a picture to look at.
    corvid::test::writeSnapshot(*surface, "parametric-eq-large", scale);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 0x118ea05e5fd018d6ull : 0x5a8c9ff85a1a1009ull;
    // The expected sum is chosen by scale == 1 or not; a third scale added to the suite would be
    // compared with the sum for scale 2.
    const uint64_t sum = corvid::test::pixelChecksum(*surface);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

} // namespace
} // namespace corvid::equalizer
