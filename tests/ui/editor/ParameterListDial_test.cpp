// The parameter list's knobs draw their dial through the view's paint cache: the panel's
// pixels equal those of making every dial's picture afresh, at whole and fractional scales,
// for every value and state of the knob.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/ui/toolkit/PaintCache.h"
#include "engine/ui/widgets/UIWindowTiplet.h"
#include "products/gain/GainProduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace corvid {
namespace {

class ParameterListDial : public ::testing::TestWithParam<float>
{
protected:
    ParameterListDial()
    {
        ensureParameterListEditor(instance, 1);
        editor = std::dynamic_pointer_cast<ParameterListEditor>(instance.editor);
        instance.editor->ui->setWindow(window);
        instance.editor->ui->setBackingScale(GetParam());
        instance.editor->ui->validate();
        instance.editor->ui->validate();
    }
    ~ParameterListDial() override { instance.editor->ui->setWindow(nullptr); }

    UI& ui() { return *instance.editor->ui; }
    std::shared_ptr<Surface> renderUncached()
    {
        const PaintCache kept = ui().paintCache();
        ui().paintCache() = PaintCache(0); // nothing is kept: every picture is made afresh
        auto uncached = test::renderAll(ui());
        ui().paintCache() = kept;
        return uncached;
    }

    // Moves the knob's value through the values one by one, repainting only the region each
    // move reports onto the panel as it was: every move must give a full render's pixels.
    void expectEveryMoveMatchesAFullRender(const std::vector<float>& values)
    {
        const auto parameter = editor->getPanel()->knobs().at(1)->dragHandler.getParameter();
        Region dirty;
        auto token = std::make_shared<int>(0);
        ui().onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
        auto screen = test::renderAll(ui());
        float from = parameter->getNormalised();
        for (const float to : values) {
            SCOPED_TRACE(testing::Message() << from << " to " << to);
            dirty.setEmpty();
            parameter->setNormalised(to, ParameterSource::host);
            ui().validate();
            ui().render(screen->canvas(), dirty);
            EXPECT_EQ(test::differingPixels(*screen, *test::renderAll(ui())), 0);
            from = to;
        }
    }

    test::BundleResources resources;
    PluginInstance instance = gain::createPluginInstance(HostContext{1, 1, nullptr});
    std::shared_ptr<ParameterListEditor> editor;
    std::shared_ptr<UIWindowTiplet> window = std::make_shared<UIWindowTiplet>();
};

TEST_P(ParameterListDial, EveryValueAndStateMatchesPicturesMadeAfresh)
{
    ASSERT_TRUE(editor);
    const auto& knobs = editor->getPanel()->knobs();
    ASSERT_GE(knobs.size(), 2u);
    const auto& knob = knobs[1];
    const std::vector<std::function<void()>> steps = {
        [] {},
        [&] { knob->dragHandler.getParameter()->setNormalised(0.83f, ParameterSource::host); },
        [&] {
            knob->hoverHandler.hovered = true;
            knob->redraw();
        },
        [&] {
            knob->dragHandler.dragging = true;
            knob->redraw();
        },
        [&] {
            knob->dragHandler.dragging = false;
            knob->hoverHandler.hovered = false;
            knob->redraw();
        },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i]();
        ui().validate();
        const auto uncached = renderUncached();
        EXPECT_EQ(test::differingPixels(*test::renderAll(ui()), *uncached), 0);
        EXPECT_GT(ui().paintCache().entryCount(), 0u);
    }
}

// A new value repaints only what it moves of the knob: applying just the repainted region to
// the panel as it was gives a full render's pixels, for moves across every quarter, to and
// from the ends, and after the look changed.
TEST_P(ParameterListDial, ANewValueRepaintsOnlyWhatItMovesAndMatchesAFullRender)
{
    ASSERT_TRUE(editor);
    const auto& knob = editor->getPanel()->knobs().at(1);
    const auto parameter = knob->dragHandler.getParameter();
    Region dirty;
    auto token = std::make_shared<int>(0);
    ui().onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    auto screen = test::renderAll(ui());
    const Rect knobUnits = knob->boundsInWindow();
    const float s = GetParam();
    const IRect knobPixels =
        Rect{knobUnits.left * s, knobUnits.top * s, knobUnits.right * s, knobUnits.bottom * s}.roundOut();
    struct Move
    {
        float to;
        bool hover;
    };
    const Move moves[] = {{0.3f, false}, {0.7f, false}, {0.71f, false}, {1.0f, false}, {0.0f, false},
                          {0.5f, false}, {0.45f, true}, {0.95f, true},  {0.05f, false}, {0.05f, false}};
    for (size_t i = 0; i < std::size(moves); ++i) {
        SCOPED_TRACE(i);
        if (knob->hoverHandler.hovered != moves[i].hover) {
            knob->hoverHandler.hovered = moves[i].hover;
            knob->redraw();
        }
        dirty.setEmpty();
        parameter->setNormalised(moves[i].to, ParameterSource::host);
        ui().validate();
        ui().render(screen->canvas(), dirty);
        EXPECT_EQ(test::differingPixels(*screen, *test::renderAll(ui())), 0);
        // Repainting the whole knob would pass the check above: a move by a hundredth near the
        // top repaints less than half of it.
        if (i == 2) {
            const int32_t repainted = test::pixelsCovered(dirty, knobPixels);
            EXPECT_GT(repainted, 0);
            EXPECT_LT(repainted, knobPixels.width() * knobPixels.height() / 2);
        }
    }
}

// Inside a container turned a quarter the knob's rows are columns of the window: a new value
// still gives a full render's pixels.
TEST_P(ParameterListDial, ANewValueInsideATurnedContainerMatchesAFullRender)
{
    ASSERT_TRUE(editor);
    const auto& knob = editor->getPanel()->knobs().at(1);
    const auto parameter = knob->dragHandler.getParameter();
    const auto container = knob->parent();
    ASSERT_TRUE(container);
    const Rect k = knob->bounds();
    const float cx = (k.left + k.right) / 2, cy = (k.top + k.bottom) / 2;
    container->setTransform({0, -1, cx + cy, 1, 0, cy - cx}); // about the knob's centre
    ui().validate();
    Region dirty;
    auto token = std::make_shared<int>(0);
    ui().onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    auto screen = test::renderAll(ui());
    for (const float to : {0.3f, 0.7f, 0.71f, 1.0f, 0.0f}) {
        SCOPED_TRACE(to);
        const auto before = test::renderAll(ui());
        dirty.setEmpty();
        parameter->setNormalised(to, ParameterSource::host);
        ui().validate();
        ui().render(screen->canvas(), dirty);
        const auto full = test::renderAll(ui());
        EXPECT_GT(test::differingPixels(*before, *full), 0); // the knob is in sight and moved
        EXPECT_EQ(test::differingPixels(*screen, *full), 0);
    }
}

// The value pairs of the moves below: both ends, small and large steps, and steps to either
// side of every eighth of the turn (a sixth of the travel), where the arc gains a piece and
// the repainted rows reach a quarter of the dial; then pairs drawn at random.
std::vector<float> dialMoves()
{
    std::vector<float> values = {0.0f, 1.0f, 0.0f, 0.001f, 0.0f, 0.999f, 1.0f, 0.5f, 0.49f, 0.51f, 0.3f, 0.7f, 0.3f};
    for (int k = 1; k < 6; ++k) {
        const float edge = float(k) / 6;
        for (const float step : {-0.01f, -0.0005f, 0.0f, 0.0005f, 0.01f})
            values.push_back(edge + step);
        values.push_back(edge + (k % 2 ? -0.15f : 0.15f));
        values.push_back(edge);
    }
    std::mt19937 random(26);
    std::uniform_real_distribution<float> anywhere(0.0f, 1.0f);
    for (int i = 0; i < 24; ++i)
        values.push_back(i % 3 == 2 ? std::clamp(values.back() + (anywhere(random) - 0.5f) * 0.02f, 0.0f, 1.0f)
                                    : anywhere(random));
    values.push_back(1.0f);
    values.push_back(0.0f);
    return values;
}

TEST_P(ParameterListDial, EveryMoveOfTheValueRepaintsAFullRendersPixels)
{
    ASSERT_TRUE(editor);
    expectEveryMoveMatchesAFullRender(dialMoves());
}

TEST_P(ParameterListDial, EveryMoveOfTheValueInsideATurnedContainerRepaintsAFullRendersPixels)
{
    ASSERT_TRUE(editor);
    const auto& knob = editor->getPanel()->knobs().at(1);
    const auto container = knob->parent();
    ASSERT_TRUE(container);
    const Rect k = knob->bounds();
    const float cx = (k.left + k.right) / 2, cy = (k.top + k.bottom) / 2;
    container->setTransform({0, 1, cx - cy, -1, 0, cy + cx}); // a quarter the other way
    ui().validate();
    expectEveryMoveMatchesAFullRender(dialMoves());
}

// The arc and the pointer are one shape: where the pointer's tip lies over the arc's end the
// pixels are solid, with no gap where the two meet.
TEST_P(ParameterListDial, ThePointersTipOverTheArcsEndIsSolid)
{
    ASSERT_TRUE(editor);
    const auto& knob = editor->getPanel()->knobs().at(1);
    knob->dragHandler.getParameter()->setNormalised(0.5f, ParameterSource::host); // straight up
    ui().validate();
    const auto screen = test::renderAll(ui());
    const Rect k = knob->boundsInWindow();
    const float scale = GetParam();
    // Half a unit left of the pointer's middle (inside the arc) and half a unit right (beyond
    // its end), 14.25 units above the centre: inside the ring and the pointer both.
    for (const float dx : {-0.5f, 0.5f}) {
        const int x = int((k.left + ParameterListKnob::diameter / 2 + dx) * scale);
        const int y = int((k.top + ParameterListKnob::diameter / 2 - 14.25f) * scale);
        EXPECT_EQ(screen->pixel(x, y), 0xFFE0E0E0u) << dx;
    }
}

// 1.5: a fractional scale that keeps the list's knobs on whole pixels.
INSTANTIATE_TEST_SUITE_P(Scales, ParameterListDial, ::testing::Values(1.0f, 2.0f, 1.5f));

} // namespace
} // namespace corvid
