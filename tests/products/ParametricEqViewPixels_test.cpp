// Off-screen pixels of the parametric EQ graph at backing scales 1 and 2: grid lines one
// device pixel wide in their major and minor colours, and the graph with three sections, a
// live spectrum and a stored reference, reviewed once by eye and then pinned.
#include "products/ParametricEqViewTestSupport.h"

#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/ThemePalette.h"

#include <cmath>
#include <vector>

namespace corvid::equalizer {
namespace {

using S = FilterSectionConstants;
using test::Section;

class GraphPixels : public test::ViewFixture, public ::testing::WithParamInterface<float>
{
protected:
    std::shared_ptr<Surface> render()
    {
        ui->setBackingScale(GetParam());
        frame();
        return corvid::test::renderAll(*ui);
    }
};

INSTANTIATE_TEST_SUITE_P(Scales, GraphPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(GraphPixels, GridLinesAreOneDevicePixelInTheirColours)
{
    const float scale = GetParam();
    view->getGainAxis()->setVisibleRange(-31.5, 31.5); // lines every 3 dB
    auto surface = render();
    const uint32_t panel = themePalette().panel_background;
    // A column clear of the vertical lines: halfway between two of them.
    const float x = ParametricEqView::marginLeft + (view->frequencyToX(300) + view->frequencyToX(400)) / 2;
    struct Case
    {
        float db;
        uint32_t color;
    };
    for (const Case c : {Case{12, 0xFF595653}, Case{-24, 0xFF595653}, Case{3, 0xFF3A3938}, Case{-9, 0xFF3A3938}}) {
        const float y = ParametricEqView::marginTop + view->gainToY(c.db);
        std::vector<uint32_t> line;
        for (int32_t py = int32_t(y * scale) - 4; py <= int32_t(y * scale) + 4; ++py)
            if (const uint32_t p = surface->pixel(int32_t(x * scale), py); p != panel)
                line.push_back(p);
        EXPECT_EQ(line, std::vector<uint32_t>{c.color}) << c.db;
    }
    // Vertical lines: one minor pixel each.
    const auto row = int32_t((ParametricEqView::marginTop + view->gainToY(4.5f)) * scale);
    for (float hz : {100.0f, 1000.0f, 10000.0f}) {
        const float lx = ParametricEqView::marginLeft + view->frequencyToX(hz);
        std::vector<uint32_t> line;
        for (int32_t px = int32_t(lx * scale) - 4; px <= int32_t(lx * scale) + 4; ++px)
            if (const uint32_t p = surface->pixel(px, row); p != panel)
                line.push_back(p);
        EXPECT_EQ(line, std::vector<uint32_t>{0xFF3A3938}) << hz;
    }
}

TEST_P(GraphPixels, GraphWithThreeSectionsAsReviewed)
{
    const float scale = GetParam();
    model->eqMode.setRawValue(EqualizerConstants::leftRight, ParameterSource::user);
    add(0, Section{.type = S::lowCut, .cutoff = 60, .q = 0.45f, .rollOff = S::slope24});
    add(1, Section{.type = S::peak, .cutoff = 900, .q = 0.6f, .gain = 7, .stereo = S::a});
    add(2, Section{.type = S::highShelf, .cutoff = 6000, .gain = -5, .stereo = S::b});
    view->addToSelection(1);
    // A stored reference: a gentle slope on both channels.
    auto& bins = model->referenceBlock->data;
    for (size_t k = 0; k < bins.size(); ++k)
        bins[k] = 1e-3f / (1.0f + static_cast<float>(k % 4097));
    model->reference.mode.setRawValue(2, ParameterSource::user);
    // A live spectrum: two tones on the left, one on the right.
    std::vector<StereoFrame> frames(8192);
    for (size_t i = 0; i < frames.size(); ++i) {
        const float t = static_cast<float>(i);
        frames[i] = {0.3f * std::sin(0.05f * t) + 0.05f * std::sin(0.9f * t), 0.2f * std::sin(0.21f * t)};
    }
    model->processedStream->write(frames.data(), static_cast<int>(frames.size()));
    view->getGainAxis()->resetToDefault();
    auto surface = render();
    // The selected section's handle is filled with the left colour's brightest form.
    const float cx = ParametricEqView::marginLeft + view->getHandle(1)->getPosition().x;
    const float cy = ParametricEqView::marginTop + view->getHandle(1)->getPosition().y;
    EXPECT_EQ(surface->pixel(int32_t(cx * scale), int32_t(cy * scale)), 0xFF8AFF8Fu);
    corvid::test::writeSnapshot(*surface, "parametric-eq-graph", scale);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 8322337563245335904ull : 12323790065289423630ull;
    const uint64_t sum = corvid::test::pixelChecksum(*surface);
    EXPECT_EQ(sum, reviewed) << std::hex << sum;
}

} // namespace
} // namespace corvid::equalizer
