// Off-screen pixels of the filter lane at backing scales 1 and 2: a lit, a dimmed and a
// disabled panel (157 wide under a 3-high strip) in the open lane, and the closed lane with
// its upright title; reviewed once by eye, then pinned.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Colour.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "products/ProductTestRig.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/FilterLane.h"
#include "products/equalizer/editor/ParametricEqView.h"
#include "products/equalizer/editor/UIFilterSection.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace corvid::equalizer {
namespace {

using S = FilterSectionConstants;

class LanePixels : public ::testing::TestWithParam<float>
{
protected:
    // Other tests of this executable ran without the bundle and cached empty icons and the
    // system's typefaces.
    LanePixels()
    {
        releaseGraphicsCaches();
        clearResourceCache();
        lane->setMarginLeft(0);
        lane->setMarginTop(0);
        lane->setFixedHeight(height);
        ui->root()->addChild(lane);
        view->setModel(model);
        ui->setBackingScale(GetParam());
        frame();
    }
    // They go on with the resources they had: the folder of the restored environment.
    ~LanePixels() override
    {
        lane.reset();
        view.reset();
        ui.reset();
        resources.reset();
        initResourceRoot();
    }
    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
    void add(int s, int32_t type, float cutoff, float gain, int32_t stereo, bool enabled)
    {
        auto& p = model->sections[size_t(s)];
        p.type.setRawValue(static_cast<S::Type>(type), ParameterSource::user);
        p.cutoff.setRawValue(cutoff, ParameterSource::user);
        p.gain.setRawValue(gain, ParameterSource::user);
        p.rollOff.setRawValue(S::slope24, ParameterSource::user);
        p.stereo.setRawValue(static_cast<S::StereoMode>(stereo), ParameterSource::user);
        p.enabled.setRawValue(enabled, ParameterSource::user);
        p.sortOrder.setRawValue(s + 1, ParameterSource::user);
        p.active.setRawValue(true, ParameterSource::user);
    }
    std::shared_ptr<Surface> render(const char* name)
    {
        frame();
        auto surface = corvid::test::renderAll(*ui);
        corvid::test::writeSnapshot(*surface, name, GetParam());
        return surface;
    }
    // The pixel at a point in UI units.
    static uint32_t pixelAt(const Surface& surface, float x, float y, float scale)
    {
        return surface.pixel(int32_t(x * scale), int32_t(y * scale));
    }
    static bool near(uint32_t a, uint32_t b)
    {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2)
                return false;
        return true;
    }

    static constexpr float height = 420;
    std::optional<corvid::test::BundleResources> resources{std::in_place};
    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui = corvid::test::makeUI(clock, 200, height);
    corvid::test::ControllerRig<EqualizerEditorModel, EqualizerController> rig{"wpeq", 1};
    std::shared_ptr<EqualizerEditorModel> model = rig.model;
    std::shared_ptr<ParametricEqView> view = std::make_shared<ParametricEqView>();
    std::shared_ptr<FilterLane> lane = std::make_shared<FilterLane>(view, model);
};

INSTANTIATE_TEST_SUITE_P(Scales, LanePixels, ::testing::Values(1.0f, 2.0f));

TEST_P(LanePixels, LitDimmedAndDisabledPanels)
{
    const float scale = GetParam();
    model->eqMode.setRawValue(EqualizerConstants::leftRight, ParameterSource::user);
    add(0, S::peak, 900, 6, S::stereo, true);
    add(1, S::lowCut, 60, 0, S::a, true);
    add(2, S::highShelf, 6000, -4, S::b, false);
    lane->setExpanded(true);
    for (int i = 0; i < 20; ++i)
        frame();
    view->addToSelection(0);
    view->addToSelection(2);
    for (int i = 0; i < 60; ++i)
        frame(); // past the blink
    auto surface = render("filter-lane-panels");

    const auto& panels = lane->panels();
    ASSERT_EQ(panels.size(), 3u);
    // Panels lie on the panel area's colour: a dimmed one shows half of it.
    const uint32_t background = themePalette().panel_background;
    const ColorMatrix grey = panels[2]->getStyle<styles::DisabledColorMatrix>();
    struct Case
    {
        uint32_t strip;
        bool dimmed;
        bool disabled;
    };
    const Case cases[] = {{0xFF8A8989, false, false}, {themePalette().left, true, false}, {themePalette().right, false, true}};
    for (size_t i = 0; i < 3; ++i) {
        const Rect r = panels[i]->boundsInWindow();
        EXPECT_EQ(r.width(), UIFilterSection::width);
        uint32_t strip = cases[i].disabled ? grey.apply(cases[i].strip) : cases[i].strip;
        if (cases[i].dimmed)
            strip = blendColors(background, strip, 128.0f / 255.0f);
        const float midX = r.left + 20;
        // The strip is three units high and spans the panel; under it the panel's background.
        for (float y = 0.5f; y < 3; y += 1)
            EXPECT_TRUE(near(pixelAt(*surface, midX, r.top + y, scale), strip))
                << i << " " << std::hex << pixelAt(*surface, midX, r.top + y, scale);
        EXPECT_TRUE(near(pixelAt(*surface, r.left + 0.5f, r.top + 1, scale), strip)) << i;
        EXPECT_TRUE(near(pixelAt(*surface, r.right - 0.5f, r.top + 1, scale), strip)) << i;
        EXPECT_FALSE(near(pixelAt(*surface, midX, r.top + 3.5f, scale), strip)) << i;
    }
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 0xba5c1745397ac5eeull : 0x0132df1f90d1a6f1ull;
    const uint64_t sum = corvid::test::pixelChecksum(*surface);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

TEST_P(LanePixels, ClosedLaneWithItsTitle)
{
    const float scale = GetParam();
    add(0, S::peak, 900, 6, S::stereo, true);
    auto surface = render("filter-lane-closed");
    EXPECT_EQ(lane->size().width, 20.0f);
    // The title's ink lies inside its 20 × 100 box, taller than wide (it reads upwards).
    const Rect box = lane->collapsedTitle()->boundsInWindow();
    const uint32_t background = themePalette().main_background;
    int32_t top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
    for (int32_t y = 0; y < surface->height(); ++y)
        for (int32_t x = 0; x < int32_t(20 * scale); ++x)
            if (y >= int32_t(box.top * scale) && surface->pixel(x, y) != background) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    ASSERT_GE(bottom, 0);
    EXPECT_GE(top, int32_t(box.top * scale));
    EXPECT_LE(bottom, int32_t(box.bottom * scale));
    EXPECT_GT(bottom - top, 2 * (right - left));
    const uint64_t reviewed = scale == 1 ? 0xbba7c3737cbd69d1ull : 0x60664e4a0fe06623ull;
    const uint64_t sum = corvid::test::pixelChecksum(*surface);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

} // namespace
} // namespace corvid::equalizer
