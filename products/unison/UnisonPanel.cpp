/*
 * Draws the scene of moving voices and builds the panel that holds it. Attaching the scene to a
 * window resets its clock and starts a loop in which each update asks for a repaint and the next
 * update. A paint measures the time since the last one, reads the shared motion tables at three
 * phases, projects the voices onto the strip and then moves the phases on. The panel's constructor
 * only looks up the editor model; the controls are made later, and none are made without that
 * model.
 */
#include "products/unison/UnisonPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/TipletParameterDropDown.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/GridContainer.h"
#include "engine/ui/widgets/Label.h"
#include "products/unison/UnisonModels.h"
#include "products/unison/UnisonMotion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace corvid::unison {

namespace {

// The eye sees the floor's middle (Z = 4.9, Y = 1) at the strip's vertical centre.
constexpr float unisonSceneFocal = 1.84f;
constexpr float unisonSceneMiddle = 4.9f;
constexpr float unisonSceneLift = 0.3755102f; // unisonSceneFocal / unisonSceneMiddle

// Keeps only the fraction, so a phase that runs past 1 starts over: 1.25 becomes 0.25.
double unisonWrapPhase(double phase) { return phase - std::floor(phase); }

} // namespace

// Changes to the system time don't move the steady clock, so the time between two paints can't
// come out negative.
int64_t Visualizer::steadyMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Point Visualizer::project(float w, float h, float x, float y, float z)
{
    // Both axes scale with the width, so the scene keeps its proportions and the height only
    // places its middle. With Y = 1 and Z = 4.9 the bracket is 0, which gives h / 2. Z must not be
    // 0.
    return {w / 2 + w * unisonSceneFocal * x / z, h / 2 + w * (unisonSceneFocal * y / z - unisonSceneLift)};
}

Visualizer::Visualizer(std::shared_ptr<UnisonEditorModel> model) : model_(std::move(model))
{
    motionTables(); // made here on the main thread when no processor has made it yet
    auto self = tracker();
    // Repaint on every frame tick while in a window; the loop stops when the strip leaves it.
    onUpdate().connect(self, [this](UIComponent&) {
        redraw();
        requestUpdate();
    });
    // A fresh clock at every attachment: a panel that was closed goes on where it stopped.
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI>) {
        lastTime = clock_();
        requestUpdate();
    });
}

Visualizer::~Visualizer() = default;

void Visualizer::paint(Canvas& canvas)
{
    const int64_t now = clock_();
    // Subtracted as whole microseconds before the conversion, since a float can't hold a large
    // clock value exactly; 16667 becomes 0.016667 seconds.
    const float dt = static_cast<float>(now - lastTime) * 0.000001f;
    lastTime = now;
    if (!model_)
        return;
    const UnisonEditorModel& model = *model_;
    // The limit of 16 matches points_ and the bank's voice dimension, which are indexed below
    // without a check.
    const int32_t voices = std::clamp<int32_t>(model.voices.value, 0, 16);
    const int32_t motion = std::clamp<int32_t>(model.motion.value, 0, MotionTableBank::motions - 1);
    const float detune = model.detune.value;
    const float spread = model.spread.value;
    const float w = size().width;
    const float h = size().height;
    const uint32_t floorColour = getStyle<styles::ControlBackgroundColor>();
    const uint32_t lineColour = getStyle<styles::MainBackgroundColor>();

    // The floor: X −1..1, Z 3.9..5.9 at Y = 1.
    Path floor;
    // The corners are project's results written out: 1.84 / 3.9 = 0.47179487 for the near edge,
    // less 0.3755102 for its drop of 0.09628469, and 1.84 / 5.9 = 0.3118644 for the far edge. A
    // change to the scene's constants has to be worked through here too.
    floor.moveTo(w / 2 - 0.47179487f * w, h / 2 + 0.09628469f * w);
    floor.lineTo(w / 2 - 0.3118644f * w, h / 2 - 0.06364578f * w);
    floor.lineTo(w / 2 + 0.3118644f * w, h / 2 - 0.06364578f * w);
    floor.lineTo(w / 2 + 0.47179487f * w, h / 2 + 0.09628469f * w);
    floor.close();
    Paint floorPaint(floorColour);
    floorPaint.setGradient(Gradient::makeLinear({0, 0}, {0, h}, {lineColour, floorColour}, {0.0f, 0.7f}));
    canvas.drawPath(floor, floorPaint);

    // Nine lines across and nine along, 0.02 wide in the world, thinning with distance.
    Paint gridPaint(lineColour);
    gridPaint.setAntiAlias(true);
    const auto quad = [&](float x0, float z0, float x1, float z1, float x2, float z2, float x3, float z3) {
        Path p;
        const Point a = project(w, h, x0, 1.0f, z0), b = project(w, h, x1, 1.0f, z1);
        const Point c = project(w, h, x2, 1.0f, z2), d = project(w, h, x3, 1.0f, z3);
        p.moveTo(a.x, a.y).lineTo(b.x, b.y).lineTo(c.x, c.y).lineTo(d.x, d.y).close();
        canvas.drawPath(p, gridPaint);
    };
    for (int i = 0; i <= 8; ++i) {
        const float q = 0.25f * static_cast<float>(i);
        // Lines are centred on steps of 0.25, so the outer ones reach 0.01 past the floor: i = 8
        // runs from Z = 5.89 to 5.91.
        quad(-1.0f, 3.89f + q, -1.0f, 3.91f + q, 1.0f, 3.91f + q, 1.0f, 3.89f + q);
        quad(q - 1.01f, 3.9f, q - 0.99f, 3.9f, q - 0.99f, 5.9f, q - 1.01f, 5.9f);
    }

    const MotionTableBank& bank = motionTables();
    for (int32_t v = 0; v < voices; ++v) {
        // A phase of 0 to 1 covers the table's 1024 points. Left-right and depth both read table
        // 0, at separate phases.
        const float a = readMotionTable(bank, motion, v, 0, delayPhase * 1024.0);
        const float b = readMotionTable(bank, motion, v, 1, heightPhase * 1024.0);
        const float c = readMotionTable(bank, motion, v, 0, depthPhase * 1024.0);
        // Stretches 0..1 to −1..1: in the Symmetric motion an even voice reading 0.8 lands at 0.6,
        // and the odd voice after it, reading 0.2, at −0.6. World Y points down, so a higher voice
        // has a more negative y.
        points_[static_cast<size_t>(v)] = VoicePoint{2.0f * a - 1.0f, -0.045f - 0.15f * b, spread * (2.0f * c - 1.0f)};
    }
    // Entries from count_ on can be left over from a paint with more voices, so the sort and both
    // loops stop there.
    count_ = voices;
    // Farthest first, so nearer voices are drawn over farther ones.
    std::sort(points_.begin(), points_.begin() + count_,
              [](const VoicePoint& p, const VoicePoint& q) { return p.z > q.z; });

    Paint shadowPaint(lineColour);
    shadowPaint.setAntiAlias(true);
    for (int32_t v = 0; v < count_; ++v) {
        const VoicePoint& p = points_[static_cast<size_t>(v)];
        // y is negative, so a higher voice casts a wider shadow: r is 0.0445 at y = −0.045 and
        // 0.0595 at −0.195.
        const float r = 0.04f - 0.1f * p.y;
        const Point a = project(w, h, p.x - r, 1.0f, unisonSceneMiddle + p.z - r);
        const Point b = project(w, h, p.x + r, 1.0f, unisonSceneMiddle + p.z + r);
        // Corner b is farther away and so higher on the strip; min and max put the rectangle's
        // edges in order.
        canvas.drawOval(Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)},
                        shadowPaint);
    }
    Paint rimPaint(floorColour);
    rimPaint.setAntiAlias(true);
    Paint dotPaint(getStyle<styles::ActiveColor>());
    dotPaint.setAntiAlias(true);
    for (int32_t v = 0; v < count_; ++v) {
        const VoicePoint& p = points_[static_cast<size_t>(v)];
        const Point centre = project(w, h, p.x, 1.0f + p.y, unisonSceneMiddle + p.z);
        // Nearer dots are larger: at full Spread the radius goes from about 2.6 at Z = 3.9 to 1.7
        // at Z = 5.9, whatever the strip's width.
        const float radius = 10.0f / (unisonSceneMiddle + p.z);
        canvas.drawCircle(centre.x, centre.y, radius + 0.5f, rimPaint);
        canvas.drawCircle(centre.x, centre.y, radius, dotPaint);
    }

    // 4·Detune² + 0.2 table points a second along the delay tables; depth and height slower.
    const double step = static_cast<double>(dt);
    // At Detune 1 the delay phase moves 4.2 points a second, about 244 seconds a pass, and at
    // Detune 0 only 0.2. Depth moves 0.5 and height 2 points a second at any Detune.
    const double d = static_cast<double>(detune);
    delayPhase = unisonWrapPhase(delayPhase + step * 0.5 * (d * d * 0.0078125 + 0.000390625));
    depthPhase = unisonWrapPhase(depthPhase + step * 0.00048828125);
    heightPhase = unisonWrapPhase(heightPhase + step * 0.001953125);
}


// A null controller, or one whose editor model is of another type, leaves model_ null.
UnisonPanel::UnisonPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<UnisonEditorModel>(controller->getEditorModel()) : nullptr)
{
}

UnisonPanel::~UnisonPanel() = default;

void UnisonPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    UnisonEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"Unison creates a fuller sound by overlaying several versions of the input sound with "
                       L"slightly different delay, pitch and phase offsets.");
    UIComponent& content = *frame.contentArea;

    visualizer_ = std::make_shared<Visualizer>(model_);
    visualizer_->setMarginsHorizontal(0, 0);
    visualizer_->setMarginTop(0);
    visualizer_->setFixedHeight(45);
    content.addChild(visualizer_);

    voicesDisplay_ = std::make_shared<TipletParameterDisplay>();
    voicesDisplay_->setParameter(shareModelMember(model_, model.voices));
    voicesDisplay_->setMarginsHorizontal(6, 6);
    // The display starts 6 above the strip's lower edge at 45, and its hit rectangle, 32 higher
    // still, at 7.
    voicesDisplay_->setMarginTop(39);
    voicesDisplay_->setFixedHeight(22);
    voicesDisplay_->setStyles(textStyles::large);
    // It also answers the mouse over the strip above it, 145 wide.
    voicesDisplay_->setHitRect(Rect{0, -32, 145, 22});
    content.addChild(voicesDisplay_);

    knobGrid_ = std::make_shared<GridContainer>(1);
    knobGrid_->setMarginsHorizontal(0, 0);
    knobGrid_->setMarginTop(74);
    knobGrid_->setSpacing(23, 13);
    knobGrid_->setColumnCount(3);
    knobGrid_->setHorizontalAlignment(UIComponent::Center);
    // The order fixes which knob knob(i) returns.
    Parameter<float, false>* const knobs[] = {&model.detune, &model.spread, &model.mix};
    for (int i = 0; i < 3; ++i) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, *knobs[i]));
        knob->setSizeVariant(1);
        knobs_[i] = knob;
        knobGrid_->addChild(knob);
    }
    content.addChild(knobGrid_);

    motionDropDown_ = std::make_shared<TipletParameterDropDown>();
    // Shares ownership of the whole model while pointing at one member, so the model lives as long
    // as the drop-down holds its parameter.
    motionDropDown_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.motion));
    motionDropDown_->setShowTitle(true);
    motionDropDown_->setMarginsHorizontal(6, 6);
    motionDropDown_->setMarginTop(133);
    content.addChild(motionDropDown_);
}

} // namespace corvid::unison
