// The tape stop's speed curve and tape machine: the curve's pixels at scales 1 and 2 against
// the speed law, its modulation, highlight and editing; the reels on an injected clock, the
// play symbol, the click that toggles "Play", the clock's wrap and long runs, and what the two
// repaint.
#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/gfx/Region.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "products/tapestop/TapeStopModels.h"
#include "products/tapestop/TapeStopProduct.h"
#include "products/tapestop/TapeStopWidgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvid::tapestop {
namespace {

using test::colourDistance;
using test::hexColour;

// The source of the modulations the tests assign. Nothing is sent through it: addModulation only
// makes the assignment, and where an offset matters the test publishes it itself with
// setModulation.
constexpr ModulationSourceId kLfo{7, 0};

// Counts each paint and then does the real one, so the same control serves the pixel tests and the
// repaint counts. The count never resets itself; a test sets it to 0 before the frames it
// measures.
class CountingCurve : public Curve
{
public:
    using Curve::Curve;
    void paint(Canvas& canvas) override
    {
        ++paints;
        Curve::paint(canvas);
    }
    int paints = 0;
};

// The tape's counterpart of CountingCurve: the real drawing with a running count of paints.
class CountingTape : public Tape
{
public:
    using Tape::Tape;
    void paint(Canvas& canvas) override
    {
        ++paints;
        Tape::paint(canvas);
    }
    int paints = 0;
};

// A tape stop instance's editor model with the curve (40 × 20 at (10, 10)) and the tape
// (200 × 50 at (0, 40)) in a UI on a clock the test moves.
struct Widgets
{
    // Members initialise in the order they are declared, not in the order of this list: the
    // instance before the model read from it, the clock before the UI made on it. The token and
    // the dirty region have their values by the time the body connects them.
    Widgets()
        : instance(createPluginInstance(HostContext{1, 0, nullptr})),
          model(std::dynamic_pointer_cast<TapeStopEditorModel>(instance.editorModel)),
          ui(test::makeUI(clock, 200, 90)),
          curve(std::make_shared<CountingCurve>(shareModelMember(model, model->curve))),
          tape(std::make_shared<CountingTape>(model))
    {
        // This size and these margins put the curve's centre at (30, 20), where pointAtCurve()
        // moves the pointer, and its first pixel at (10, 10), the origin the pixel checks count
        // from.
        curve->setFixedSize(40, 20);
        curve->setMarginsLeftTop(10, 10);
        tape->setFixedWidth(200);
        tape->setMarginsLeftTop(0, 40);
        ui->root()->addChild(curve);
        ui->root()->addChild(tape);
        // Dirty areas add up over any number of reports until frame() paints them, so a change
        // made between two frames is still painted by the next one.
        ui->onDirtyRegion.connect(token, [this](const Region& r) { dirty.op(r, Region::Op::Union); });
        ui->validate();
    }
    // The clock moves on, then the window's frame step: validation and the paint of what
    // became dirty.
    void frame(uint32_t ms = 20)
    {
        // The clock counts milliseconds. frame(0) validates and paints without letting time pass.
        clock.now += ms;
        ui->validate();
        // With nothing dirty no surface is made and no paint runs; the expected paint counts of 0
        // rest on this.
        if (dirty.isEmpty())
            return;
        auto surface = Surface::make(ui->pixelSizeRounded().width, ui->pixelSizeRounded().height);
        ui->render(surface->canvas(), dirty);
        // Without this reset the next frame would paint the same areas again, and a single change
        // would count as a paint in each of the following frames.
        dirty = Region();
    }
    // Names one of the instance's own parameters by its index, for assigning a modulation to it as
    // well as for highlighting it.
    ModulationTargetId target(const ParameterBase& p) const
    {
        return {ModulationOwner::self, static_cast<uint16_t>(p.index)};
    }
    GlobalsEditorModel& globals() { return *model->getGlobals(); }
    // 1 is full speed and 0 stands still. The value goes in as the host's, not as a user's edit.
    void setSpeed(float speed) { model->currentSpeed.setRawValue(speed, ParameterSource::host); }

    PluginInstance instance;
    std::shared_ptr<TapeStopEditorModel> model;
    // Declared before the UI, so it is built first and destroyed last; the tests move time by
    // writing to its count directly.
    test::ManualClock clock;
    std::shared_ptr<UI> ui;
    std::shared_ptr<CountingCurve> curve;
    std::shared_ptr<CountingTape> tape;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    Region dirty;
};

// ---- Curve ----

TEST(TapeStopCurve, ThePathRunsCornerToCornerAlongTheSpeedLaw)
{
    // The line keeps one unit clear of each edge, so a 40 × 20 control leaves a run of 38 and a
    // drop of 18: y = 1 + 18 · ((x - 1) / 38)^p. At x = 20 half the run is done: p = 1 gives 1 + 9
    // = 10, p = 4 gives 1 + 18 / 16 = 2.125, and p = 0.25 gives 1 + 18 · 0.8409 = 16.1357.
    const struct
    {
        float p;
        float yAt20;
    } cases[] = {{1.0f, 10.0f}, {4.0f, 2.125f}, {0.25f, 16.1357f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        const Path path = Curve::speedPath(40, 20, c.p);
        const auto& points = path.pointList();
        // Two points for each unit of the 38-unit run, plus the end point: 2 · 38 + 1 = 77. By the
        // same count a control three units wide has a run of 1 and gets 3 points.
        ASSERT_EQ(points.size(), 77u);
        EXPECT_FLOAT_EQ(points.front().x, 1);
        EXPECT_FLOAT_EQ(points.front().y, 1);
        EXPECT_FLOAT_EQ(points.back().x, 39);
        EXPECT_FLOAT_EQ(points.back().y, 19);
        // An exact comparison works here because steps of half a unit have exact float values, so
        // one point falls on x = 20 itself.
        const auto at20 = std::find_if(points.begin(), points.end(), [](Point q) { return q.x == 20; });
        ASSERT_NE(at20, points.end());
        EXPECT_NEAR(at20->y, c.yAt20, 1e-3);
    }
    EXPECT_TRUE(Curve::speedPath(1, 20, 1).isEmpty()) << "one unit wide";
    EXPECT_TRUE(Curve::speedPath(2, 20, 1).isEmpty()) << "two units: no run";
    EXPECT_EQ(Curve::speedPath(3, 20, 1).pointList().size(), 3u);
}

// The distance from a point to the speed law's line of a 40 × 20 control at exponent p.
double distanceToLaw(double x, double y, double p)
{
    // Tries the law at every 1/64 of a unit and keeps the nearest point. Where the line is steep
    // the samples lie further apart: at p = 0.25 the first two are about 2.6 units apart in
    // height, so a point on the line between them can measure up to about 1.3. That is still under
    // the 1.5 from which the pixel test expects plain background.
    double best = 1e9;
    for (int i = 0; i <= 38 * 64; ++i) {
        const double u = i / 64.0;
        best = std::min(best, std::hypot(x - (u + 1), y - (1 + 18 * std::pow(u / 38, p))));
    }
    return best;
}

class CurvePixels : public ::testing::TestWithParam<float>
{
};

// Every pixel whose centre lies on the line is nearer the line colour than the background,
// every one well away from it is the background.
TEST_P(CurvePixels, FollowTheSpeedLawInTheirColour)
{
    test::BundleResources resources;
    const float scale = GetParam();
    // The offset is a share of the range 0.25 to 4, which spans 3.75, and the sum is held inside
    // that range. 1 + 0.2 · 3.75 = 1.75; 3 + 0.8 · 3.75 = 6 is held at 4; 1 - 0.7 · 3.75 = -1.625
    // is held at 0.25.
    const struct
    {
        const char* what;
        float raw;        // "Curve"
        float modulation; // the normalised offset published
        bool assigned;    // a modulation assigned to "Curve"
        float p;          // the exponent drawn
    } cases[] = {
        {"default", 1.0f, 0, false, 1.0f},
        {"4", 4.0f, 0, false, 4.0f},
        {"0.25", 0.25f, 0, false, 0.25f},
        {"pushed beyond the top", 3.0f, 0.8f, false, 4.0f},
        {"pushed below the bottom", 1.0f, -0.7f, false, 0.25f},
        {"modulated, in the modulation colour", 1.0f, 0.2f, true, 1.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Widgets w;
        w.ui->setUIScale(scale);
        w.model->curve.setRawValue(c.raw, ParameterSource::host);
        w.model->curve.setModulation(c.modulation);
        // The assignment alone decides the line's colour: the two "pushed" cases have an offset
        // but no assignment and keep the active colour.
        if (c.assigned)
            ASSERT_NE(w.model->addModulation(kLfo, w.target(w.model->curve)), nullptr);
        EXPECT_NEAR(w.curve->exponent(), c.p, 1e-5);
        const auto s = test::renderAll(*w.ui);
        const uint32_t line = c.assigned ? themePalette().modulation : w.curve->getStyle<styles::ActiveColor>();
        const uint32_t background = w.curve->getStyle<styles::ControlBackgroundColor>();
        // If the two colours were equal, the comparisons below could not tell line from
        // background.
        ASSERT_NE(line, background);
        int inked = 0;
        for (int32_t py = 0; py < int32_t(20 * scale); ++py)
            for (int32_t px = 0; px < int32_t(40 * scale); ++px) {
                // The pixel's centre goes back into the control's units, where the law is defined.
                // At scale 2 pixel 21 has its centre at 21.5 / 2 = 10.75.
                const double d = distanceToLaw((px + 0.5) / scale, (py + 0.5) / scale, c.p);
                const uint32_t pixel = s->pixel(int32_t(10 * scale) + px, int32_t(10 * scale) + py);
                // Pixels between 0.3 and 1.5 units from the law may hold the line's soft edge, a
                // blend of both colours, and are left unchecked.
                if (d < 0.3) {
                    ++inked;
                    EXPECT_LT(colourDistance(pixel, line), colourDistance(pixel, background))
                        << px << ", " << py << ": " << hexColour(pixel);
                } else if (d > 1.5) {
                    EXPECT_LE(colourDistance(pixel, background), 1) << px << ", " << py << ": " << hexColour(pixel);
                }
            }
        // Makes sure the line's branch really ran: more than 15 pixels at scale 1, more than 30 at
        // scale 2.
        EXPECT_GT(inked, int(15 * scale));
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, CurvePixels, ::testing::Values(1.0f, 2.0f));

TEST(TapeStopCurve, NarrowerThanTwoUnitsItDrawsNoLine)
{
    test::BundleResources resources;
    Widgets w;
    w.curve->setFixedSize(1, 20);
    const auto s = test::renderAll(*w.ui);
    const uint32_t background = w.curve->getStyle<styles::ControlBackgroundColor>();
    // One unit wide at scale 1, the control covers only pixel column 10, over rows 10 to 29.
    for (int32_t y = 10; y < 30; ++y)
        EXPECT_EQ(s->pixel(10, y), background) << y;
}

TEST(TapeStopCurve, TheBackgroundPulsesWhileTheCurveIsTheHighlightedTarget)
{
    Widgets w;
    w.frame();
    const uint32_t base = w.curve->getStyle<styles::ControlBackgroundColor>();
    EXPECT_EQ(w.curve->backgroundColor(), base);
    w.globals().highlightedTarget.setRawValue(w.target(w.model->curve), ParameterSource::user);
    // Read after the target is set, and required to be nonzero, since the pulse is judged by how
    // near it comes to this colour.
    const uint32_t highlight = w.curve->modulationHandler.highlightColor();
    ASSERT_NE(highlight, 0u);
    std::vector<uint32_t> seen;
    // 40 frames of 25 ms watch one second of the pulse. At each of them the background must differ
    // from the plain colour and lie nearer the highlight.
    for (int i = 0; i < 40; ++i) {
        w.frame(25);
        const uint32_t now = w.curve->backgroundColor();
        EXPECT_NE(now, base);
        EXPECT_LT(colourDistance(now, highlight), colourDistance(base, highlight)) << hexColour(now);
        seen.push_back(now);
    }
    // std::unique only drops equal neighbours, so the colours are sorted first. More than 3
    // distinct ones must remain.
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 3) << "it pulses tick by tick";
    // Another parameter highlighted: back to the plain background.
    w.globals().highlightedTarget.setRawValue(w.target(w.model->stopTime), ParameterSource::user);
    w.frame();
    w.frame();
    EXPECT_EQ(w.curve->backgroundColor(), base);
}

// The pointer at the curve's centre, in pixels.
void pointAtCurve(Widgets& w) { w.ui->mouseMoveTo(30, 20); }

TEST(TapeStopCurve, DragsRaiseRightAndUpOverFourHundredUnitsAsOneGestureAndUndoStep)
{
    // 400 units cover the whole normalised range, so 100 units add 100 / 400 = 0.25 and 40 units
    // take away 0.1. Window y grows downwards, hence the negative dy for "up".
    const struct
    {
        const char* what;
        float dx, dy;
        float from, to; // normalised
    } cases[] = {
        {"right", 100, 0, 0.2f, 0.45f},
        {"up", 0, -100, 0.2f, 0.45f},
        {"left", -40, 0, 0.2f, 0.1f},
        {"down", 0, 40, 0.2f, 0.1f},
        {"the whole range", 400, 0, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Widgets w;
        // Set before the log and the undo count start watching, so that they see only the drag.
        w.model->curve.setNormalised(c.from, ParameterSource::host);
        test::GestureLog log;
        log.watch(w.model->curve);
        test::GestureUndo undo;
        undo.watch(w.model->curve);
        pointAtCurve(w);
        w.ui->mouseDown(0);
        // The drag comes in two halves, each with its new position and its own step, to show that
        // several moves stay inside one gesture and one undo entry.
        w.ui->mouseMove(30 + c.dx / 2, 20 + c.dy / 2, c.dx / 2, c.dy / 2);
        w.ui->mouseMove(30 + c.dx, 20 + c.dy, c.dx / 2, c.dy / 2);
        w.ui->mouseUp(0);
        EXPECT_NEAR(w.model->curve.getNormalised(), c.to, 1e-4);
        // At least a begin, one value and an end; how many values lie between is left open.
        ASSERT_GE(log.entries.size(), 3u);
        EXPECT_EQ(log.entries.front(), "begin");
        EXPECT_EQ(log.entries.back(), "end");
        EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "begin"), 1);
        EXPECT_EQ(undo.entries(), 1);
    }
}

TEST(TapeStopCurve, ADoubleClickResetsAndARightClickAsksForTheMenu)
{
    Widgets w;
    w.model->curve.setRawValue(3.0f, ParameterSource::host);
    std::vector<std::shared_ptr<ParameterBase>> asked;
    // Listening at the root shows that the request travels up from the curve and carries the
    // curve's parameter.
    w.ui->root()->eventSlot<ParameterContextEvent>().connect(
        w.token, [&asked](ParameterContextEvent& e) { asked = e.parameters(); });
    pointAtCurve(w);
    w.ui->mouseDown(1);
    w.ui->mouseUp(1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].get(), &w.model->curve);
    EXPECT_FLOAT_EQ(w.model->curve.value, 3.0f) << "a right click edits nothing";
    // A second passes so that the double click stands apart from the right click before it.
    w.frame(1000);
    w.ui->mouseDoubleClick(0);
    w.ui->mouseUp(0);
    EXPECT_FLOAT_EQ(w.model->curve.value, 1.0f);
    EXPECT_EQ(w.curve->getStyle<styles::DocTag>(), L"The speed curve of the tape motor starting/stopping.");
}

// ---- Tape ----

// Reel centres in a 200-unit tape at (0, 40).
constexpr float kLeftX = 2 + 25, kRightX = 200 - 52 + 25, kReelY = 40 + 40;

// Of a reel at rotation r, the visible windows' middles (radius 19.5, between the tape's 18
// and the window's 21) show the panel background and the disc halfway between two windows
// the encoder colour. Only angles above the tape's bottom edge are looked at.
void expectWindowsAt(const Surface& s, float scale, float cx, float r, const UIComponent& tape)
{
    // Rendered pixels are opaque, so the style's colour is given full alpha before the two are
    // compared.
    const uint32_t panel = tape.getStyle<styles::PanelBackgroundColor>() | 0xFF000000u;
    const uint32_t encoder = tape.getStyle<styles::EncoderColor>();
    // The two colours must differ by far more than the tolerance of 3 below, or a window could
    // pass for the disc.
    ASSERT_GT(colourDistance(panel, encoder), 20);
    int looked = 0;
    // The windows' middles lie 120° apart, and 60° further on from each is the disc between two of
    // them: six angles a reel, evenly spaced.
    for (int i = 0; i < 3; ++i)
        for (const float offset : {0.0f, 60.0f}) {
            const float a = r + 120.0f * float(i) + offset;
            // Angles with a positive sine point downwards. The reel's centre is 10 units above the
            // tape's bottom edge, and at a sine of 0.4 the point lies 19.5 · 0.4 = 7.8 units below
            // the centre, still inside.
            if (std::sin(a * 3.14159265f / 180) > 0.4f)
                continue; // below the bottom edge
            ++looked;
            const uint32_t p = test::pixelAtAngle(s, cx, kReelY, 19.5f, a, scale);
            EXPECT_LE(colourDistance(p, offset == 0 ? panel : encoder), 3)
                << (offset == 0 ? "window " : "between windows ") << i << " at " << a << "°: " << hexColour(p);
        }
    // The sine exceeds 0.4 over about 133° of the circle, which holds at most three of six angles
    // 60° apart, so at least three are left at any rotation.
    EXPECT_GE(looked, 3);
}

// Brings a difference of two angles into one turn from 0. std::fmod keeps the sign of its
// argument, so negative results get 360 added: a reel going from 350° to 30° gives -320, which
// becomes 40.
float wrapDegrees(float d)
{
    d = std::fmod(d, 360.0f);
    return d < 0 ? d + 360 : d;
}

class ReelPixels : public ::testing::TestWithParam<float>
{
};

TEST_P(ReelPixels, TheReelsTurnHalfAndTwoThirdsOfATurnASecondAtFullSpeed)
{
    test::BundleResources resources;
    const float scale = GetParam();
    // Full speed turns the left reel by 180° and the right one by 240° a second. Half speed for
    // 500 ms equals full speed for 250 ms: 45° and 60°.
    const struct
    {
        float speed;
        uint32_t ms;
        float left, right; // degrees turned
    } cases[] = {{0.0f, 1000, 0, 0}, {1.0f, 1000, 180, 240}, {1.0f, 250, 45, 60}, {0.5f, 500, 45, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " for " << c.ms << " ms");
        Widgets w;
        w.ui->setUIScale(scale);
        w.frame();
        // Somewhere not at 0 first, so that the windows' places say something.
        w.setSpeed(1.0f);
        test::renderAll(*w.ui);
        // 111 ms at full speed turn the left reel by 19.98° and the right one by 26.64°.
        w.clock.now += 111;
        test::renderAll(*w.ui);
        w.setSpeed(c.speed);
        // Rendered before the clock moves again, so that the new speed applies only to the time
        // that follows.
        test::renderAll(*w.ui);
        const float left0 = w.tape->leftReelDegrees(), right0 = w.tape->rightReelDegrees();
        EXPECT_NEAR(left0, 0.111f * 180, 1e-3);
        const auto before = test::renderAll(*w.ui);
        w.clock.now += c.ms;
        const auto after = test::renderAll(*w.ui);
        EXPECT_NEAR(wrapDegrees(w.tape->leftReelDegrees() - left0), c.left, 1e-2);
        EXPECT_NEAR(wrapDegrees(w.tape->rightReelDegrees() - right0), c.right, 1e-2);
        expectWindowsAt(*before, scale, kLeftX, left0, *w.tape);
        expectWindowsAt(*before, scale, kRightX, right0, *w.tape);
        expectWindowsAt(*after, scale, kLeftX, left0 + c.left, *w.tape);
        expectWindowsAt(*after, scale, kRightX, right0 + c.right, *w.tape);
        if (c.speed == 0) {
            EXPECT_EQ(test::differingPixels(*before, *after), 0) << "still reels";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ReelPixels, ::testing::Values(1.0f, 2.0f));

TEST(TapeStopTape, ThePlaySymbolShowsPlayAndItsModulation)
{
    test::BundleResources resources;
    const struct
    {
        const char* what;
        int32_t play;
        bool modulated;
        std::function<uint32_t(const UIComponent&)> colour;
    } cases[] = {
        {"on", 1, false, [](const UIComponent& t) { return t.getStyle<styles::ActiveColor>(); }},
        {"off", 0, false, [](const UIComponent& t) { return t.getStyle<styles::ForegroundColor>(); }},
        {"on, modulated", 1, true, [](const UIComponent&) { return themePalette().modulation; }},
        {"off, modulated", 0, true, [](const UIComponent&) { return themePalette().modulation; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Widgets w;
        w.model->play.setRawValue(c.play, ParameterSource::host);
        if (c.modulated)
            ASSERT_NE(w.model->addModulation(kLfo, w.target(w.model->play)), nullptr);
        // The tape begins at y = 40 and is 50 high and 200 wide, so its middle, and the symbol's,
        // is at (100, 65).
        const auto s = test::renderAll(*w.ui);
        // Inside the triangle left of its middle, outside beyond its tip and above its slope.
        EXPECT_EQ(s->pixel(96, 65), c.colour(*w.tape)) << hexColour(s->pixel(96, 65));
        const uint32_t background = w.tape->getStyle<styles::PanelBackgroundColor>();
        EXPECT_EQ(s->pixel(112, 65), background);
        EXPECT_EQ(s->pixel(100, 55), background);
    }
}

TEST(TapeStopTape, ALeftClickTogglesPlayAsOneGesture)
{
    Widgets w;
    test::GestureLog log;
    log.watch(w.model->play);
    test::GestureUndo undo;
    undo.watch(w.model->play);
    EXPECT_EQ(w.model->play.value, 1);
    w.ui->mouseMoveTo(100, 65);
    w.ui->mouseDown(0);
    w.ui->mouseUp(0);
    EXPECT_EQ(w.model->play.value, 0);
    // The log holds the new value between the gesture's two ends, written with three decimals.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "0.000", "end"}));
    EXPECT_EQ(undo.entries(), 1);
    // The log starts afresh for the second click, while the undo count runs on and so reaches 2.
    log.entries.clear();
    w.frame(1000);
    w.ui->mouseDown(0);
    w.ui->mouseUp(0);
    EXPECT_EQ(w.model->play.value, 1);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "1.000", "end"}));
    EXPECT_EQ(undo.entries(), 2);
    EXPECT_EQ(w.tape->getStyle<styles::DocTag>(), L"The current state of the tape motor.");
    EXPECT_EQ(w.tape->getStyle<styles::MouseCursor>(), MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
}

TEST(TapeStopTape, AListenerThatKeepsTheValueChangesNothingInsideAGesture)
{
    Widgets w;
    test::GestureLog log;
    log.watch(w.model->play);
    // The listener replaces the proposed value before it is applied: the click asks for 0, gets 1
    // and so changes nothing. The log then has no value between begin and end, but the gesture
    // must still be closed.
    w.model->play.onValueChanging.connect(w.token,
                                          [](ParameterBase&, ParameterRawData* raw) { *raw = toRawData(int32_t{1}); });
    w.ui->mouseMoveTo(100, 65);
    w.ui->mouseDown(0);
    w.ui->mouseUp(0);
    EXPECT_EQ(w.model->play.value, 1);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "end"}));
    EXPECT_FALSE(w.model->play.gestureActive);
}

TEST(TapeStopTape, OtherButtonsBubbleOnAndEditNothing)
{
    Widgets w;
    std::vector<int32_t> reached;
    // The slot is on the root in the bubble phase, so it hears a press only if the tape lets it
    // pass.
    w.ui->root()->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(w.token, [&reached](MouseEvent& e) {
        reached.push_back(e.button());
    });
    w.ui->mouseMoveTo(100, 65);
    for (const int button : {1, 2}) {
        w.ui->mouseDown(button);
        w.ui->mouseUp(button);
        w.frame(1000);
    }
    EXPECT_EQ(w.model->play.value, 1);
    EXPECT_EQ(reached, (std::vector<int32_t>{1, 2}));
}

TEST(TapeStopTape, TheClocksWrapBetweenTwoPaintsGivesTheRightTime)
{
    Widgets w;
    w.clock.now = 0xFFFFFFFFu - 199; // the 32-bit count wraps 200 ms on
    w.frame(0);
    test::renderAll(*w.ui);
    w.setSpeed(1.0f);
    const float before = w.tape->leftReelDegrees();
    // From 200 ms before the wrap, 500 ms more bring the count to 300. Unsigned subtraction still
    // gives 500 elapsed, and 500 ms at 180° a second are 90°.
    w.clock.now += 500;
    ASSERT_LT(w.clock.now, 1000u);
    test::renderAll(*w.ui);
    EXPECT_NEAR(wrapDegrees(w.tape->leftReelDegrees() - before), 90, 1e-3);
}

// Unbounded, the travel grows past where a float still takes a frame's step: the reels would
// freeze or stutter after a day or two at full speed.
TEST(TapeStopTape, AfterThreeDaysAtFullSpeedTheReelsStillTurnByTheFrame)
{
    Widgets w;
    w.setSpeed(1.0f);
    test::renderAll(*w.ui);
    for (int hour = 0; hour < 72; ++hour) {
        // An hour at full speed is 1800 turns of the left reel and 2400 of the right, so both
        // should stand where they began. Counted in degrees without a bound, the left one would
        // reach 46,656,000, where neighbouring floats are 4 apart, more than the 3.6° of a 20 ms
        // step.
        w.clock.now += 3600u * 1000u;
        test::renderAll(*w.ui);
    }
    // Shifting by half a degree before the wrap and back after it lets an angle just under 360
    // count as just under 0 instead of a whole turn off.
    EXPECT_NEAR(wrapDegrees(w.tape->leftReelDegrees() + 0.5f) - 0.5f, 0, 1e-3) << "whole turns in three days";
    // 180° and 240° a second are 0.18° and 0.24° a millisecond: 10 ms turn the reels by 1.8° and
    // 2.4°.
    for (const uint32_t ms : {10u, 16u, 20u}) {
        const float left = w.tape->leftReelDegrees(), right = w.tape->rightReelDegrees();
        w.clock.now += ms;
        test::renderAll(*w.ui);
        EXPECT_NEAR(wrapDegrees(w.tape->leftReelDegrees() - left), 0.18f * float(ms), 1e-3) << ms;
        EXPECT_NEAR(wrapDegrees(w.tape->rightReelDegrees() - right), 0.24f * float(ms), 1e-3) << ms;
    }
}

// ---- what repaints ----

TEST(TapeStopRepaints, StillReelsPaintNothingAndTheCurveOnlyOnAChange)
{
    Widgets w;
    // These frames take the first paints, so that the "nothing" case starts with nothing dirty.
    w.frame();
    w.frame();
    // All cases run in order on the same widgets, each from the state the one before left: the
    // stop needs the running tape, and the last case needs the highlight set just before it. A new
    // case must fit that sequence.
    const struct
    {
        const char* what;
        std::function<void(Widgets&)> change;
        int tapePaints; // over the 10 frames after the change
        int curvePaints;
    } cases[] = {
        {"nothing", [](Widgets&) {}, 0, 0},
        {"the tape runs", [](Widgets& x) { x.setSpeed(1.0f); }, 10, 0},
        {"a new speed", [](Widgets& x) { x.setSpeed(0.5f); }, 10, 0},
        {"the tape stops: one last paint", [](Widgets& x) { x.setSpeed(0.0f); }, 1, 0},
        {"Play switched off", [](Widgets& x) { x.model->play.setRawValue(0, ParameterSource::host); }, 1, 0},
        {"Curve", [](Widgets& x) { x.model->curve.setRawValue(2.0f, ParameterSource::host); }, 0, 1},
        {"Curve's modulation moves", [](Widgets& x) { x.model->curve.setModulation(0.1f); }, 0, 1},
        {"Stop Time", [](Widgets& x) { x.model->stopTime.setRawValue(1.0f, ParameterSource::host); }, 0, 0},
        {"Play highlighted", [](Widgets& x) { x.globals().highlightedTarget.setRawValue(x.target(x.model->play), ParameterSource::user); }, 10, 0},
        {"the highlight gone", [](Widgets& x) { x.globals().highlightedTarget.setRawValue({}, ParameterSource::user); }, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(w);
        // The change only marks areas dirty; the painting happens in frame(). Clearing the counts
        // here therefore loses no paint that the change causes.
        w.tape->paints = 0;
        w.curve->paints = 0;
        for (int i = 0; i < 10; ++i)
            w.frame();
        EXPECT_EQ(w.tape->paints, c.tapePaints);
        EXPECT_EQ(w.curve->paints, c.curvePaints);
    }
}

} // namespace
} // namespace corvid::tapestop
