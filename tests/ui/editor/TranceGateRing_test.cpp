// The trance gate's step ring as pixels at scales 1 and 2 (references from the ring's
// geometry: segment colours, the ring's radii, the playing step's reach and the cuts), what
// a change of its parameters repaints, and its rebinding across pattern switches.
#include "support/AllocationCounter.h"
#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/gfx/Region.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/trancegate/TranceGateModels.h"
#include "products/trancegate/TranceGateProduct.h"
#include "products/trancegate/TranceGateSequencer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvid::trancegate {
namespace {

using C = TranceGateConstants;

// Counts its own paints.
class CountingRing : public Sequencer
{
public:
    // The count goes up before the base class draws, so the ring's pixels stay those of a plain
    // Sequencer while a test can tell how often it was painted.
    void paint(Canvas& canvas) override
    {
        ++paints;
        Sequencer::paint(canvas);
    }
    int paints = 0;
};

// A whole plug-in instance with its ring in a 200 by 160 UI, bound to Position and to pattern 0.
// The sibling probe starts at x = 160, beyond the ring's furthest reach (75.5 + 73.5 = 149), so a
// paint of it means that more than the ring was repainted.
struct RingInUi
{
    RingInUi()
        : instance(createPluginInstance(HostContext{1, 1, nullptr})),
          model(std::dynamic_pointer_cast<TranceGateEditorModel>(instance.editorModel)),
          ui(test::makeUI(clock, 200, 160)),
          ring(std::make_shared<CountingRing>()),
          sibling(test::place(ui->root(), 160, 10, 30, 30))
    {
        // The aliasing constructor gives a pointer to a member that shares ownership of the whole
        // model, so the ring can hold the parameter without a separate allocation and the model
        // outlives that use. pattern() does the same for a pattern.
        ring->setPositionParameter(std::shared_ptr<Parameter<int32_t, false>>(model, &model->position));
        ring->setPattern(pattern(0));
        ui->root()->addChild(ring);
        // Connected before the first validate, so whatever that reports is collected too and goes
        // out with the first frame(). Regions are united until frame() empties them.
        ui->onDirtyRegion.connect(token, [this](const Region& r) { dirty.op(r, Region::Op::Union); });
        ui->validate();
    }
    std::shared_ptr<TranceGatePatternEditorModel> pattern(int32_t p)
    {
        return std::shared_ptr<TranceGatePatternEditorModel>(model, &model->patterns[p]);
    }
    // Every step set: those in `on` on, those in `tied` tied, the rest off and loose.
    void setSteps(int32_t length, const std::vector<int32_t>& on, const std::vector<int32_t>& tied)
    {
        // Works on the pattern the ring shows at the moment, not on a fixed one. All steps are
        // cleared before the two lists are applied, so nothing of an earlier call remains.
        TranceGatePatternEditorModel& p = *ring->pattern();
        p.length.setRawValue(length, ParameterSource::host);
        for (int32_t s = 0; s < C::stepCount; ++s) {
            p.steps[s].on.setRawValue(0, ParameterSource::host);
            p.steps[s].tie.setRawValue(0, ParameterSource::host);
        }
        for (int32_t s : on)
            p.steps[s].on.setRawValue(1, ParameterSource::host);
        for (int32_t s : tied)
            p.steps[s].tie.setRawValue(1, ParameterSource::host);
    }
    // Validates and paints what the changes made dirty, as a window's frame step does.
    void frame()
    {
        clock.now += 20;
        ui->validate();
        // Without dirt there is no paint at all. The cases that expect zero paints depend on this
        // early return.
        if (dirty.isEmpty())
            return;
        auto surface = Surface::make(ui->pixelSizeRounded().width, ui->pixelSizeRounded().height);
        ui->render(surface->canvas(), dirty);
        dirty = Region();
    }

    PluginInstance instance;
    std::shared_ptr<TranceGateEditorModel> model;
    // Must stay above ui: members are initialised in the order of declaration, and the constructor
    // makes the UI from this clock.
    test::ManualClock clock;
    std::shared_ptr<UI> ui;
    std::shared_ptr<CountingRing> ring;
    std::shared_ptr<test::Probe> sibling;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    Region dirty; // what the window would repaint
};

// The pixel whose centre lies nearest to the point `turns` of a circle clockwise from twelve
// o'clock at `radius` from the ring's centre, among those whose centre is at that radius
// within a quarter unit: its centre is then at least 0.75 units from an edge a unit away.
uint32_t pixelAt(const Surface& s, float scale, double turns, double radius)
{
    // With sine for x and minus cosine for y, 0 turns points up and the angle grows clockwise. A
    // quarter turn at radius 62 gives x = 137.5 and y = 75.5 before scaling.
    const double a = turns * 6.283185307179586;
    const double x = (75.5 + radius * std::sin(a)) * scale, y = (75.5 - radius * std::cos(a)) * scale;
    int32_t bestX = int32_t(std::floor(x)), bestY = int32_t(std::floor(y));
    double best = 1e9;
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
            // The 5 by 5 pixels around the point are candidates. A pixel's centre is half a pixel
            // past its index, and dividing by the scale brings it back to the ring's units, where
            // the radius is compared.
            const int32_t px = int32_t(std::floor(x)) + dx, py = int32_t(std::floor(y)) + dy;
            const double cx = (px + 0.5) / scale - 75.5, cy = (py + 0.5) / scale - 75.5;
            // A miss in radius weighs four times a miss in position, because the edges under test
            // are mostly circles: sliding along the arc is harmless, sliding across it may land on
            // another colour. At scale 1, 0 turns and radius 62 the pixel (75, 13) has its centre
            // exactly on the point and scores 0.
            const double off = std::abs(std::hypot(cx, cy) - radius) * 4 + std::hypot(px + 0.5 - x, py + 0.5 - y) / scale;
            if (off < best) {
                best = off;
                bestX = px;
                bestY = py;
            }
        }
    return s.pixel(bestX, bestY);
}

class RingPixels : public ::testing::TestWithParam<float>
{
};

// Each case gets a fresh ring, a full render and samples at the middle of every step, then at the
// boundaries at twelve and three o'clock. A tie at step n concerns the boundary between n and the
// next step, the last step being followed by step 0.
TEST_P(RingPixels, SegmentsRadiiPlayingStepAndCuts)
{
    test::BundleResources resources;
    const float scale = GetParam();
    // A boundary loses its cut when the step before it is tied and both neighbours have the same
    // state. With Length 8, ties at 7 and 1 join 7 to 0 at twelve o'clock and 1 to 2 at three
    // o'clock; when 7 is on and 0 is off, the tie leaves the cut in place.
    const struct
    {
        const char* what;
        int32_t length;
        std::vector<int32_t> on;
        std::vector<int32_t> tied;
        int32_t position;
        // Position values outside 0 to length - 1, such as 16 at Length 16 or -1, enlarge no step.
        int32_t enlarged; // the step reaching 73.5, or -1
        bool cutAtTwelve;
        bool cutAtThree; // the boundary at three o'clock (lengths divisible by 4)
    } cases[] = {
        {"on and off steps, step 3 playing", 16, {0, 3, 5}, {}, 3, 3, true, true},
        {"Position 16 at Length 16", 16, {0, 3, 5}, {}, 16, -1, true, true},
        {"Position -1 after a reset", 16, {0, 3, 5}, {}, -1, -1, true, true},
        {"a tie across the end with both on", 8, {7, 0, 1, 2}, {7, 1}, 0, 0, false, false},
        {"a tie between differing steps", 8, {7}, {7}, 5, 5, true, true},
        {"a tie between two off steps", 8, {}, {1, 7}, 2, 2, false, false},
        {"Length 2: two halves", 2, {0}, {}, 1, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RingInUi r;
        r.ui->setUIScale(scale);
        r.setSteps(c.length, c.on, c.tied);
        r.model->position.setRawValue(c.position, ParameterSource::host);
        const auto s = test::renderAll(*r.ui);
        const uint32_t background = r.ring->getStyle<styles::PanelBackgroundColor>();
        const uint32_t onColour = r.ring->getStyle<styles::ActiveColor>();
        const uint32_t offColour = r.ring->getStyle<styles::EncoderColor>();
        // With equal colours the checks below could not tell a step that is on from one that is
        // off.
        ASSERT_NE(onColour, offColour);
        std::vector<bool> on(C::stepCount, false);
        for (int32_t i : c.on)
            on[i] = true;
        for (int32_t i = 0; i < c.length; ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            // The middle of a step as a fraction of the circle: step 3 of 16 lies at 3.5 / 16 =
            // 0.21875 turns, as far from both cuts as possible.
            const double middle = (i + 0.5) / c.length;
            const uint32_t colour = on[i] ? onColour : offColour;
            // The first and last radius lie close to the inner and outer edge of an ordinary
            // segment and 62 lies mid-band, so a segment that is too thin fails at one end.
            for (const double radius : {54.5, 62.0, 70.5})
                EXPECT_LE(test::colourDistance(pixelAt(*s, scale, middle, radius), colour), 2)
                    << "radius " << radius << ": " << test::hexColour(pixelAt(*s, scale, middle, radius));
            EXPECT_LE(test::colourDistance(pixelAt(*s, scale, middle, 52.5), background), 2) << "inside the ring";
            // Only the playing step covers this radius; on the others the background must show.
            const uint32_t reach = pixelAt(*s, scale, middle, 72.5);
            EXPECT_LE(test::colourDistance(reach, i == c.enlarged ? colour : background), 2)
                << "between 71.5 and 73.5: " << test::hexColour(reach);
            EXPECT_LE(test::colourDistance(pixelAt(*s, scale, middle, 74.5), background), 2) << "beyond 73.5";
        }
        // A cut is a line in the background colour along the boundary; without one the two
        // steps' shared colour runs across it.
        const auto boundary = [&](double turns, int32_t before) {
            const uint32_t p = pixelAt(*s, scale, turns, 62.0);
            const uint32_t shared = on[before] ? onColour : offColour;
            // 1 stands for a cut and 0 for the shared colour. Any other colour gives -1, which
            // equals neither expectation and so fails.
            return test::colourDistance(p, background) <= 2 ? 1 : test::colourDistance(p, shared) <= 2 ? 0 : -1;
        };
        EXPECT_EQ(boundary(0.0, c.length - 1), c.cutAtTwelve ? 1 : 0) << "twelve o'clock";
        // A boundary falls on a quarter turn only when the length divides by 4. For 16 steps it
        // lies between steps 3 and 4, hence 16 / 4 - 1 = 3 as the step before it.
        if (c.length % 4 == 0) {
            EXPECT_EQ(boundary(0.25, c.length / 4 - 1), c.cutAtThree ? 1 : 0) << "three o'clock";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, RingPixels, ::testing::Values(1.0f, 2.0f));

TEST(RingRepaints, OnlyChangesOfTheShownStepsRepaintAndOnlyTheRing)
{
    test::BundleResources resources;
    RingInUi r;
    r.setSteps(16, {0, 2}, {});
    r.model->position.setRawValue(4, ParameterSource::host);
    // Paints the setup away, so that the first case starts with an empty dirty region.
    r.frame();
    // The cases run in order on one ring and build on each other: Position is already 4 when 4 is
    // published again, and step 7 is on before it is tied. The last one writes the 1 that step 0
    // got from the setup.
    const struct
    {
        const char* what;
        std::function<void(RingInUi&)> change;
        int ringPaints;
    } cases[] = {
        {"a publish of Position that keeps the step", [](RingInUi& x) { x.model->position.setRawValue(4, ParameterSource::host); }, 0},
        {"Position moves on a step", [](RingInUi& x) { x.model->position.setRawValue(5, ParameterSource::host); }, 1},
        {"a step turns on", [](RingInUi& x) { x.model->patterns[0].steps[7].on.setRawValue(1, ParameterSource::host); }, 1},
        {"a tie", [](RingInUi& x) { x.model->patterns[0].steps[7].tie.setRawValue(1, ParameterSource::host); }, 1},
        {"Length", [](RingInUi& x) { x.model->patterns[0].length.setRawValue(12, ParameterSource::host); }, 1},
        {"a step of a pattern not shown", [](RingInUi& x) { x.model->patterns[3].steps[1].on.setRawValue(1, ParameterSource::host); }, 0},
        {"a set that changes nothing", [](RingInUi& x) { x.model->patterns[0].steps[0].on.setRawValue(1, ParameterSource::host); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        r.ring->paints = 0;
        r.sibling->paints = 0;
        c.change(r);
        r.frame();
        EXPECT_EQ(r.ring->paints, c.ringPaints);
        EXPECT_EQ(r.sibling->paints, 0) << "nothing else repaints";
    }
}

TEST(RingRebinding, ASwitchRebindsEverySubscriptionWithoutGrowth)
{
    RingInUi r;
    EXPECT_EQ(r.ring->subscriptionCount(), 130u);
    // Validates after each switch, so that work the ring puts off until validation falls inside
    // the measured loop as well.
    auto switchTo = [&](int32_t p) {
        r.ring->setPattern(r.pattern(p));
        r.ui->validate();
    };
    // The first binding of each pattern makes its parameters' listener lists for good.
    for (int32_t p = 1; p < C::patternCount; ++p)
        switchTo(p);
    switchTo(0);
    // Declared outside the block so that the counter is gone before the assertions run and make
    // allocations of their own. Should more be freed than allocated, the unsigned result wraps to
    // a huge number and fails too.
    std::size_t net = 0;
    {
        test::AllocationCounter counter;
        // Runs through patterns 1 to 7, and neighbouring rounds never name the same one, so each
        // call is a real switch.
        for (int32_t i = 0; i < 1000; ++i)
            switchTo(1 + i % 7);
        // The count began with pattern 0 bound and has to end that way, or the balance would
        // compare two different bindings.
        switchTo(0);
        net = counter.allocations() - counter.deallocations();
    }
    EXPECT_EQ(net, 0u) << "what a switch allocates is freed by the next";
    EXPECT_EQ(r.ring->subscriptionCount(), 130u);
    // The listeners follow the shown pattern only.
    r.frame();
    r.ring->paints = 0;
    // Pattern 7 was shown during the loop, so a listener left behind on it would cause a paint
    // here.
    r.model->patterns[7].steps[0].on.setRawValue(1, ParameterSource::host);
    r.frame();
    EXPECT_EQ(r.ring->paints, 0);
    r.model->patterns[0].steps[1].on.setRawValue(1, ParameterSource::host);
    r.frame();
    EXPECT_EQ(r.ring->paints, 1);
}


// The bundle's default preset: pattern 1 plays steps 0, 2, … 14 of its 16; without it every
// step is off and a fresh instance would be silent.
TEST(TranceGateShippedPattern, AFreshInstanceHasLoadedIt)
{
    for (const bool shipped : {true, false}) {
        SCOPED_TRACE(shipped ? "with the bundle's resources" : "without them");
        // Declared before the resources that point at it, so the folder outlives them.
        test::ScratchFolder empty;
        // Optional because the two rounds need different constructors, while the object has to
        // last until the end of the round.
        std::optional<test::BundleResources> resources;
        if (shipped)
            resources.emplace();
        else
            resources.emplace(empty.path);
        // Made after the resources are in place: creation itself is expected to load the preset,
        // with no further call.
        PluginInstance instance = createPluginInstance(HostContext{1, 1, nullptr});
        auto model = std::dynamic_pointer_cast<TranceGateEditorModel>(instance.editorModel);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->pattern.value, 1);
        for (int32_t p = 0; p < C::patternCount; ++p) {
            EXPECT_EQ(model->patterns[p].length.value, 16);
            for (int32_t s = 0; s < C::stepCount; ++s) {
                // Patterns are indexed from 0 here although the parameter counts from 1, so p == 0
                // is the pattern selected by the value 1. Step 14 is expected on, steps 15 and 16
                // off.
                const bool on = shipped && p == 0 && s < 16 && s % 2 == 0;
                EXPECT_EQ(model->patterns[p].steps[s].on.value, on ? 1 : 0) << "pattern " << p + 1 << ", step " << s;
                EXPECT_EQ(model->patterns[p].steps[s].tie.value, 0);
            }
        }
        // These values are expected in both rounds, so the parameters' own defaults have to agree
        // with the preset.
        EXPECT_FLOAT_EQ(model->attack.value, 0.02f);
        EXPECT_FLOAT_EQ(model->mix.value, 1.0f);
        EXPECT_EQ(model->resolution.value, C::thirtySecond);
        // Loading the preset must not count as an edit by the user.
        EXPECT_FALSE(instance.controller->isPresetEdited());
    }
}

} // namespace
} // namespace corvid::trancegate
