// The step ring's input, headless: presses and drags as one table of cases, the gestures of
// all step parameters opened and closed together, and a pattern switch in the middle of a drag.
#include "products/trancegate/TranceGateModels.h"
#include "products/trancegate/TranceGateProduct.h"
#include "products/trancegate/TranceGateSequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvid::trancegate {
namespace {

using C = TranceGateConstants;

// A point on the ring: `turns` of a full circle clockwise from twelve o'clock, at `radius`.
Point at(double turns, float radius)
{
    const double a = turns * 6.283185307179586;
    return {static_cast<float>(75.5 + radius * std::sin(a)), static_cast<float>(75.5 - radius * std::cos(a))};
}

struct Ring
{
    Ring()
        : instance(createPluginInstance(HostContext{1, 1, nullptr})),
          model(std::dynamic_pointer_cast<TranceGateEditorModel>(instance.editorModel)),
          view(std::make_shared<Sequencer>())
    {
        view->setPositionParameter(std::shared_ptr<Parameter<int32_t, false>>(model, &model->position));
        view->setPattern(pattern(0));
    }
    std::shared_ptr<TranceGatePatternEditorModel> pattern(int32_t p)
    {
        return std::shared_ptr<TranceGatePatternEditorModel>(model, &model->patterns[p]);
    }
    TranceGatePatternEditorModel& shown() { return *view->pattern(); }
    // The middle of step s of n on the ring.
    static Point step(int32_t s, int32_t n, float radius = 62.0f) { return at((s + 0.5) / n, radius); }
    int32_t openGestures(const TranceGatePatternEditorModel& p) const
    {
        int32_t open = 0;
        for (const TranceGateStepEditorModel& s : p.steps)
            open += (s.on.gestureActive ? 1 : 0) + (s.tie.gestureActive ? 1 : 0);
        return open;
    }

    PluginInstance instance;
    std::shared_ptr<TranceGateEditorModel> model;
    std::shared_ptr<Sequencer> view;
};

TEST(TranceGateSequencer, PressesAndDrags)
{
    const struct
    {
        const char* what;
        int32_t length;
        std::vector<int32_t> onBefore;  // steps on before the press
        std::vector<int32_t> tieBefore; // steps tied before the press
        int32_t pressed;
        std::vector<int32_t> drag; // steps the pointer moves into, in order
        std::vector<int32_t> on;   // steps on afterwards
        std::vector<int32_t> tie;  // steps tied afterwards
    } cases[] = {
        {"a click turns an off step on and cuts it loose", 16, {}, {1, 2, 5}, 2, {}, {2}, {5}},
        {"a click turns an on step off", 16, {2, 3}, {2}, 2, {}, {3}, {}},
        {"across the end of the pattern", 8, {}, {}, 7, {0}, {7, 0}, {7}},
        {"clockwise ties each step to the next", 16, {}, {}, 2, {3, 4}, {2, 3, 4}, {2, 3}},
        {"back into a step clears its own tie", 16, {}, {}, 2, {3, 4, 3}, {2, 3, 4}, {2}},
        {"a jump ties nothing and skips the step", 16, {}, {3}, 2, {4}, {2, 4}, {3}},
        {"turning off never ties", 16, {2, 3, 4}, {2, 3}, 2, {3, 4}, {}, {}},
        {"staying in the step ties nothing", 16, {}, {}, 2, {2, 2}, {2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ring r;
        TranceGatePatternEditorModel& p = r.shown();
        p.length.setRawValue(c.length, ParameterSource::user);
        for (int32_t s : c.onBefore)
            p.steps[s].on.setRawValue(1, ParameterSource::user);
        for (int32_t s : c.tieBefore)
            p.steps[s].tie.setRawValue(1, ParameterSource::user);
        ASSERT_TRUE(r.view->press(Ring::step(c.pressed, c.length), 0));
        EXPECT_EQ(r.openGestures(p), 128) << "all 64 steps, also those beyond the length";
        for (int32_t s : c.drag)
            r.view->dragTo(Ring::step(s, c.length, 90.0f)); // no radius test while dragging
        r.view->endDrag();
        EXPECT_EQ(r.openGestures(p), 0);
        std::vector<int32_t> on, tie;
        for (int32_t s = 0; s < C::stepCount; ++s) {
            if (p.steps[s].on.value != 0)
                on.push_back(s);
            if (p.steps[s].tie.value != 0)
                tie.push_back(s);
        }
        std::vector<int32_t> expectedOn = c.on, expectedTie = c.tie;
        std::sort(expectedOn.begin(), expectedOn.end());
        std::sort(expectedTie.begin(), expectedTie.end());
        EXPECT_EQ(on, expectedOn);
        EXPECT_EQ(tie, expectedTie);
    }
}

TEST(TranceGateSequencer, WhereAPressCounts)
{
    const struct
    {
        const char* what;
        Point point;
        int32_t button;
        bool hits;
        int32_t step;
    } cases[] = {
        {"on the inner edge", at(0.1, 49.5f), 0, false, 0},
        {"just inside it", at(0.1, 49.6f), 0, true, 1},
        {"on the outer edge", at(0.1, 75.5f), 0, false, 0},
        {"just inside the outer edge", at(0.1, 75.4f), 0, true, 1},
        {"the centre", Point{75.5f, 75.5f}, 0, false, 0},
        {"a right click on the ring", at(0.1, 62.0f), 1, false, 0},
        {"twelve o'clock", Point{75.5f, 75.5f - 62.0f}, 0, true, 0},
        {"just left of twelve o'clock", Point{75.4f, 75.5f - 62.0f}, 0, true, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ring r;
        TranceGatePatternEditorModel& p = r.shown();
        EXPECT_EQ(r.view->press(c.point, c.button), c.hits);
        EXPECT_EQ(r.openGestures(p), c.hits ? 128 : 0) << "no gesture for a press that misses";
        int32_t lit = -1;
        for (int32_t s = 0; s < C::stepCount; ++s)
            if (p.steps[s].on.value != 0)
                lit = s;
        EXPECT_EQ(lit, c.hits ? c.step : -1);
        r.view->endDrag();
    }
    // With either reference empty nothing is hit.
    auto bare = std::make_shared<Sequencer>();
    EXPECT_FALSE(bare->press(Ring::step(3, 16), 0));
    Ring r;
    r.view->setPositionParameter(nullptr);
    EXPECT_FALSE(r.view->press(Ring::step(3, 16), 0));
    EXPECT_EQ(r.shown().steps[3].on.value, 0);
}

TEST(TranceGateSequencer, APatternSwitchMidDragClosesItsGestures)
{
    Ring r;
    TranceGatePatternEditorModel& first = r.shown();
    int32_t ends = 0;
    for (TranceGateStepEditorModel& s : first.steps) {
        s.on.onGestureEnd.connect([&ends] { ++ends; });
        s.tie.onGestureEnd.connect([&ends] { ++ends; });
    }
    ASSERT_TRUE(r.view->press(Ring::step(2, 16), 0));
    r.view->dragTo(Ring::step(3, 16));
    // The host switches "Pattern" (the panel then shows the other pattern).
    r.view->setPattern(r.pattern(2));
    EXPECT_EQ(r.openGestures(first), 0);
    EXPECT_EQ(ends, 128);
    // The rest of that drag edits neither pattern.
    r.view->dragTo(Ring::step(4, 16));
    EXPECT_EQ(first.steps[4].on.value, 0);
    EXPECT_EQ(r.model->patterns[2].steps[4].on.value, 0);
    r.view->endDrag();
    EXPECT_EQ(ends, 128);
    EXPECT_EQ(r.openGestures(r.model->patterns[2]), 0);
    // The next press edits the shown pattern with gestures of its own.
    ASSERT_TRUE(r.view->press(Ring::step(5, 16), 0));
    EXPECT_EQ(r.openGestures(r.model->patterns[2]), 128);
    EXPECT_EQ(r.model->patterns[2].steps[5].on.value, 1);
    r.view->endDrag();
}

} // namespace
} // namespace corvid::trancegate
