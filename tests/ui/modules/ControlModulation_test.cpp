// The modulation side of the standard module controls, one table across the controls: each
// announces its parameter as a target, offers a source being assigned, shows a modulated
// parameter in the modulation colour and pulses while highlighted; the parameter display's
// own switches, the MIDI binder's pulse, and a lane keeping the popups of its controls. The
// knob repaints for a change of the modulation set only when its look changes, and a re-bound
// knob shows what a knob made for the new parameter shows.
#include "control/ControlTestProduct.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletFractionDisplay.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletMidiBinder.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/TipletSlider.h"
#include "engine/ui/modules/TipletWheel.h"
#include "engine/ui/modules/UILane.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

// The repaint test pairs this with a second source, {7, 1}, so that two separate modulations can
// sit on one target.
constexpr ModulationSourceId controlsLfo{7, 0}; // a hosted module's source

// A made control: the component, its selector, and how it shows the modulation colour and
// the pulse (empty where the control shows them only in paint).
struct MadeControl
{
    std::shared_ptr<UIComponent> component;
    // Not owned. It points at the handler reached through the control, so it may be used while
    // component or one of the lambdas still holds that control.
    ModulationSelectorHandler* selector = nullptr;
    // Left empty by the knob, slider and wheel rows. Calling an empty std::function throws, so a
    // test checks it first.
    std::function<uint32_t()> valueColour;
    std::function<bool()> pulsing;
};

// One row of the table: the name goes into the failure trace, and make builds a new control bound
// to the given parameter. It does not add the control to a tree; placed() does that.
struct ControlKind
{
    const char* name;
    std::function<MadeControl(const std::shared_ptr<Parameter<float, false>>&)> make;
};

bool pulsesItsLayer(const UIComponent& c) { return c.hasLayerPaint(); }

// Built once and shared by the tests that loop over it. The make lambdas capture nothing, so no
// state passes from one test to the next through the table. To cover another control, add a row
// that says how its pulse can be read.
const std::vector<ControlKind>& controlKinds()
{
    static const std::vector<ControlKind> kinds = {
        {"knob",
         [](const auto& p) {
             auto c = std::make_shared<TipletKnob>();
             c->setParameter(p);
             // The empty braces leave valueColour unset. The lambda captures the shared pointer by
             // value, so the knob lives at least as long as the MadeControl.
             return MadeControl{c, &c->modulationSelector(), {}, [c] { return pulsesItsLayer(*c); }};
         }},
        {"slider",
         [](const auto& p) {
             auto c = std::make_shared<TipletSlider>();
             c->setFixedSize(20, 80);
             c->setParameter(p);
             return MadeControl{c, &c->modulationSelector, {}, [c] { return pulsesItsLayer(*c); }};
         }},
        {"wheel",
         [](const auto& p) {
             auto c = std::make_shared<TipletWheel>();
             c->setFixedSize(40, 103);
             c->setParameter(p);
             return MadeControl{c, &c->modulationSelector(), {}, [c] { return pulsesItsLayer(*c); }};
         }},
        {"parameter display",
         [](const auto& p) {
             auto c = std::make_shared<TipletParameterDisplay>();
             c->setFixedSize(60, 30);
             c->setParameter(p);
             // Both looks are read from styles here: the value colour from the label's text, the
             // pulse from a background that departs from the control's own style colour. Comparing
             // with the style keeps the check independent of the theme's actual colours.
             return MadeControl{c, &c->modulationSelector,
                                [c] { return c->label()->getStyle<styles::TextColor>(); },
                                [c] { return c->backgroundColor() != c->getStyle<styles::ControlBackgroundColor>(); }};
         }},
        {"fraction display numerator",
         [](const auto& p) {
             auto c = std::make_shared<TipletFractionDisplay>();
             c->setFixedSize(80, 30);
             // The denominator stays unbound, so the selector and the box read below both belong
             // to the numerator.
             c->setNumeratorParameter(p);
             return MadeControl{c, &c->numeratorModulation,
                                [c] { return c->numeratorBox()->getStyle<styles::TextColor>(); },
                                [c] { return c->backgroundColor() != c->getStyle<styles::ControlBackgroundColor>(); }};
         }},
    };
    return kinds;
}

// Tests bind controls to the model's gain parameter, put them under the root and then change the
// model's modulations, selected source or highlight. A change is followed by frame() before its
// effect on a control is checked.
class ControlModulation : public test::UIFixture<>
{
protected:
    ControlModulation() : UIFixture<>(300, 200)
    {
        // Connected before a control joins the tree, so its first Register is recorded too. Kind
        // and target are pushed together, so the same index in the two vectors describes the same
        // event.
        ui->root()->eventSlot<ModulationAreaEvent>().connect(token, [this](ModulationAreaEvent& e) {
            announced.push_back(e.kind);
            announcedTargets.push_back(e.target);
        });
    }

    std::shared_ptr<Parameter<float, false>> gain() { return t.model->share(&t.model->gain); }
    // The index is narrowed to 16 bits, so it has to fit there for the target to name the same
    // parameter that gain() hands out.
    ModulationTargetId gainTarget() const { return {ModulationOwner::self, static_cast<uint16_t>(t.model->gain.index)}; }
    GlobalsEditorModel& globals() { return t.model->globalsModel; }

    // The parameter is bound before the control joins the tree, and one frame runs before the
    // caller gets it. The caller removes the component again when it loops over several kinds, or
    // the controls would pile up at the same place.
    MadeControl placed(const ControlKind& kind)
    {
        MadeControl made = kind.make(gain());
        made.component->setMarginsLeftTop(100, 50);
        ui->root()->addChild(made.component);
        frame();
        return made;
    }

    // Selects the source first, so it is already known when the meta mode begins. Both are left
    // on: a caller that goes on to other checks ends the mode and clears the selection itself.
    void assign(ModulationSourceId source)
    {
        globals().selectedSource.setRawValue(source, ParameterSource::user);
        ui->beginMetaMode(std::make_shared<ModulationMetaModePayload>());
        frame();
    }

    test::TestInstance t;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::vector<int32_t> announced;
    std::vector<ModulationTargetId> announcedTargets;
};

TEST_F(ControlModulation, EachControlAnnouncesItsParameterAndOffersTheSourceBeingAssigned)
{
    for (const ControlKind& kind : controlKinds()) {
        SCOPED_TRACE(kind.name);
        // Emptied before the control is placed, so front() below is this control's first event and
        // not one left from the previous row.
        announced.clear();
        announcedTargets.clear();
        MadeControl made = placed(kind);
        ASSERT_FALSE(announced.empty());
        EXPECT_EQ(announced.front(), ModulationAreaEvent::Register);
        EXPECT_EQ(announcedTargets.front(), gainTarget());
        EXPECT_TRUE(made.selector->isRegistered());

        assign(controlsLfo);
        EXPECT_TRUE(made.selector->isDragActive());
        ASSERT_NE(made.selector->getPopup(), nullptr) << "the control is a drop target";
        EXPECT_NE(made.selector->getPopup()->getPendingKnob(), nullptr);
        // Undo both halves of assign(), or the next control in the table would be placed in the
        // middle of an assignment.
        ui->endMetaMode();
        globals().selectedSource.setRawValue({}, ParameterSource::user);
        frame();

        // The control is still held by made here, so the Unregister expected below comes from
        // leaving the tree, not from its destruction.
        ui->root()->removeChild(made.component);
        frame();
        EXPECT_EQ(announced.back(), ModulationAreaEvent::Unregister);
    }
}

TEST_F(ControlModulation, EachControlShowsAModulatedParameterAndPulsesWhileHighlighted)
{
    for (const ControlKind& kind : controlKinds()) {
        SCOPED_TRACE(kind.name);
        MadeControl made = placed(kind);
        // Taken before the modulation is added, to check later that removing it brings back
        // exactly this colour. The 0 is a filler for controls without valueColour and is not
        // compared with anything.
        const uint32_t unmodulated = made.valueColour ? made.valueColour() : 0;
        auto m = t.model->addModulation(controlsLfo, gainTarget());
        ASSERT_NE(m, nullptr);
        frame();
        EXPECT_TRUE(made.selector->isTargetModulated());
        if (made.valueColour) {
            EXPECT_EQ(made.valueColour(), themePalette().modulation);
            t.model->removeModulation(m);
            frame();
            EXPECT_EQ(made.valueColour(), unmodulated);
        } else {
            // The model outlives the loop, so this branch removes the modulation as well;
            // otherwise the next control would start out modulated.
            t.model->removeModulation(m);
        }

        EXPECT_FALSE(made.pulsing());
        globals().highlightedTarget.setRawValue(gainTarget(), ParameterSource::user);
        frame();
        EXPECT_TRUE(made.pulsing());
        globals().highlightedTarget.setRawValue({}, ParameterSource::user);
        // The pulse has to start within one frame but is given two to stop.
        frame();
        frame();
        EXPECT_FALSE(made.pulsing()) << "the pulse stops with the highlight";
        ui->root()->removeChild(made.component);
    }
}

// A knob whose redraws a test can count.
struct CountedKnob : TipletKnob
{
    using TipletKnob::redrawCount;
};

TEST_F(ControlModulation, AKnobRepaintsForAModulationChangeOnlyWhenItsColourChanges)
{
    auto knob = std::make_shared<CountedKnob>();
    knob->setParameter(gain());
    ui->root()->addChild(knob);
    frame();
    // Gets the knob's first painting done before counting starts, so that it is not taken for a
    // repaint caused by the first step.
    test::renderAll(*ui);
    const ModulationTargetId elsewhere{ModulationOwner::self, static_cast<uint16_t>(t.model->mode.index)};
    const ModulationSourceId secondLfo{7, 1};
    // Slots close up on a removal: modulations are removed by their target.
    auto removeFrom = [&](ModulationTargetId target, size_t count) {
        auto found = t.model->getModulationsToTarget(target);
        // Keeps resize() from growing the list with empty entries. A fatal assertion in a lambda
        // leaves the lambda only, so on failure the test still goes on with its remaining steps.
        ASSERT_GE(found.size(), count);
        found.resize(count);
        t.model->removeModulations(found);
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool repainted;
    };
    // The steps build on each other and must stay in this order. The number of modulations on gain
    // runs 0, 1, 2, 1, 0, 0, and a repaint is expected just where it leaves zero or returns to it:
    // at the second and the fifth step.
    const Step steps[] = {
        {"another parameter modulated", [&] { t.model->addModulation(controlsLfo, elsewhere); }, false},
        {"its parameter modulated", [&] { t.model->addModulation(controlsLfo, gainTarget()); }, true},
        {"a second modulation of it", [&] { t.model->addModulation(secondLfo, gainTarget()); }, false},
        {"one of the two removed", [&] { removeFrom(gainTarget(), 1); }, false},
        {"the last one removed", [&] { removeFrom(gainTarget(), 1); }, true},
        {"the other parameter's removed", [&] { removeFrom(elsewhere, 1); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The count is compared before and after the step, not with a fixed number, so a step that
        // should repaint may do so more than once.
        const uint64_t before = knob->redrawCount();
        step.act();
        frame();
        test::renderAll(*ui);
        EXPECT_EQ(knob->redrawCount() > before, step.repainted);
    }
}

TEST_F(ControlModulation, AReboundKnobShowsWhatAKnobMadeForItsNewParameterShows)
{
    // The two parameters share a range and differ in value, 2 against 8, so a knob that kept the
    // old value's picture would stand out in the pixel comparison.
    auto drive = test::makeTestParameter(L"Drive", 0, 10, 2);
    auto tone = test::makeTestParameter(L"Tone", 0, 10, 8);
    gain()->setNormalised(0.7f, ParameterSource::user);
    // Stays in place for the whole test: gain is the modulated side of the cases, drive and tone
    // the unmodulated one.
    t.model->addModulation(controlsLfo, gainTarget());
    using Bound = std::shared_ptr<Parameter<float, false>>;
    struct Case
    {
        const char* what;
        Bound from, to;
    };
    const Case cases[] = {
        {"modulated to unmodulated", gain(), drive},
        {"unmodulated to unmodulated, another value", drive, tone},
        {"unmodulated to modulated", tone, gain()},
    };
    // With a null second argument this makes a new knob and adds it to the root. Otherwise it
    // re-binds the given knob, which must already be in the tree. Either way it returns the whole
    // window row by row, so equal indices in two results mean the same pixel.
    auto pixelsOf = [this](const Bound& parameter, const std::shared_ptr<TipletKnob>& reused) {
        auto knob = reused ? reused : std::make_shared<TipletKnob>();
        if (!reused) {
            knob->setParameter(parameter);
            ui->root()->addChild(knob);
        } else {
            knob->setParameter(parameter);
        }
        frame();
        auto surface = test::renderAll(*ui);
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < surface->height(); ++y)
            for (int32_t x = 0; x < surface->width(); ++x)
                pixels.push_back(surface->pixel(x, y));
        return pixels;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expected = pixelsOf(c.to, nullptr);
        // The reference knob has to go before the re-bound one is added, or both would be in the
        // second picture.
        ui->root()->removeAllChildren();
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(c.from);
        ui->root()->addChild(knob);
        frame();
        test::renderAll(*ui); // the first parameter's picture is in the knob's cache
        const auto shown = pixelsOf(c.to, knob);
        // Fatal, because the loop below indexes expected by the size of shown.
        ASSERT_EQ(shown.size(), expected.size());
        // Counting gives one failure with the number of wrong pixels instead of one failure per
        // pixel.
        size_t differing = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            differing += shown[i] != expected[i];
        EXPECT_EQ(differing, 0u);
        ui->root()->removeAllChildren();
        frame();
    }
}

TEST_F(ControlModulation, TheValueColourFollowsWhichTargetIsModulated)
{
    auto model = t.model;
    // Bit 0x8000 sets this target apart from the plain one for the same parameter: an index of 3
    // would give 0x8003.
    const ModulationTargetId audioRate{ModulationOwner::self, static_cast<uint16_t>(0x8000 | t.model->mode.index)};
    struct Case
    {
        const char* what;
        std::vector<ModulationTargetId> modulated;
        uint32_t expected;
    };
    // An arbitrary colour passed in by the caller; with neither target modulated it has to come
    // back unchanged.
    const uint32_t normal = 0xFF123456;
    // The last row fixes the precedence: when both targets are modulated, the second target's
    // colour wins over the parameter's.
    const std::vector<Case> cases = {
        {"nothing", {}, normal},
        {"the parameter", {gainTarget()}, themePalette().modulation},
        {"the second target", {audioRate}, themePalette().audio_rate_modulation},
        {"both", {gainTarget(), audioRate}, themePalette().audio_rate_modulation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The area is never put in a tree and no frame runs. The colour is asked of the handler
        // directly, after modulations were added behind its back, so it has to reflect the model
        // as it is at the time of the call.
        auto area = std::make_shared<ModulationSelectorArea>();
        area->handler.setTarget(model, gainTarget(), audioRate);
        std::vector<std::shared_ptr<ModulationEditorModel>> added;
        for (const auto& target : c.modulated)
            added.push_back(model->addModulation(controlsLfo, target));
        EXPECT_EQ(modulationValueColour(area->handler, normal), c.expected);
        for (const auto& m : added)
            model->removeModulation(m);
    }
}

TEST_F(ControlModulation, TheParameterDisplaysSwitchesChooseWhatPulsesAndWhetherItTakesPart)
{
    auto display = std::make_shared<TipletParameterDisplay>();
    display->setFixedSize(60, 30);
    display->setParameter(gain());
    // Makes the display stand for a source as well as for its parameter, so that either highlight
    // can concern it.
    display->modulationSelector.source = controlsLfo;
    ui->root()->addChild(display);
    frame();
    const uint32_t base = display->getStyle<styles::ControlBackgroundColor>();

    struct Case
    {
        const char* what;
        bool asSource, asTarget;
        bool highlightSource, highlightTarget;
        bool pulses;
    };
    // The last two rows switch off just the side that is highlighted and leave the other on, which
    // shows that neither switch stands in for the other.
    const Case cases[] = {
        {"target highlighted", true, true, false, true, true},
        {"source highlighted", true, true, true, false, true},
        {"target, not pulsing as target", true, false, false, true, false},
        {"source, not pulsing as source", false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        display->setPulseAsSource(c.asSource);
        display->setPulseAsTarget(c.asTarget);
        globals().highlightedSource.setRawValue(c.highlightSource ? controlsLfo : ModulationSourceId{},
                                                ParameterSource::user);
        globals().highlightedTarget.setRawValue(c.highlightTarget ? gainTarget() : ModulationTargetId{},
                                                ParameterSource::user);
        frame();
        EXPECT_EQ(display->backgroundColor() != base, c.pulses);
        // Back to rest before the next row changes the switches, so that a pulse still running
        // cannot be mistaken for a new one.
        globals().highlightedSource.setRawValue({}, ParameterSource::user);
        globals().highlightedTarget.setRawValue({}, ParameterSource::user);
        frame();
        frame();
        EXPECT_EQ(display->backgroundColor(), base);
    }

    // Modulation switched off: no announcement, no offer, back on: both again.
    display->setModulationEnabled(false);
    frame();
    EXPECT_FALSE(display->modulationSelector.isRegistered());
    assign(controlsLfo);
    EXPECT_EQ(display->modulationSelector.getPopup(), nullptr);
    // The meta mode begun by assign() is still on. The popup expected below must therefore appear
    // for a control that joins an assignment already under way.
    display->setModulationEnabled(true);
    frame();
    EXPECT_TRUE(display->modulationSelector.isRegistered());
    EXPECT_NE(display->modulationSelector.getPopup(), nullptr);
}

TEST_F(ControlModulation, TheMidiBinderPulsesWhileItsTargetIsHighlighted)
{
    auto binder = std::make_shared<TipletMidiBinder>();
    binder->setFixedSize(100, 17);
    binder->setParameter(gain());
    ui->root()->addChild(binder);
    EXPECT_EQ(binder->modulationArea()->parent(), nullptr) << "kept outside the tree";
    // The target is given to the handler explicitly, with an empty second target; the highlight
    // set below is matched against it.
    binder->modulationSelectorHandler().setTarget(t.model, gainTarget(), {});
    frame();
    EXPECT_FALSE(binder->hasLayerPaint());
    globals().highlightedTarget.setRawValue(gainTarget(), ParameterSource::user);
    frame();
    EXPECT_TRUE(binder->hasLayerPaint());
    globals().highlightedTarget.setRawValue({}, ParameterSource::user);
    frame();
    frame();
    EXPECT_FALSE(binder->hasLayerPaint());
}

TEST_F(ControlModulation, ALaneKeepsThePopupsOfItsControlsWhileItsOptionIsOn)
{
    auto lane = std::make_shared<UILane>(1);
    lane->setFixedSize(200, 150);
    ui->root()->addChild(lane);
    // A plain component as sender: its events pass through the lane on their way to the root,
    // where the fixture records them.
    auto inner = std::make_shared<UIComponent>();
    lane->addChild(inner);
    frame();

    struct Case
    {
        const char* what;
        bool option;
        int32_t kind;
        bool answered;
    };
    const Case cases[] = {
        {"a popup request", true, ModulationAreaEvent::RequestPopup, true},
        {"a popup request, option off", false, ModulationAreaEvent::RequestPopup, false},
        {"an announcement", true, ModulationAreaEvent::Register, false},
        {"an update", true, ModulationAreaEvent::Update, false},
        {"a withdrawal", true, ModulationAreaEvent::Unregister, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lane->setAnswersModulationAreaQuery(c.option);
        announced.clear();
        // The same object travels up by reference, so an answer written into popupParent on the
        // way can be read here once sendEvent returns.
        ModulationAreaEvent e;
        e.kind = c.kind;
        e.target = gainTarget();
        inner->sendEvent(e);
        EXPECT_EQ(e.popupParent == lane, c.answered);
        if (!c.answered)
            EXPECT_EQ(e.popupParent, nullptr);
        // Exactly one record is expected even for an answered request: the lane fills in the
        // parent without stopping the event.
        EXPECT_EQ(announced.size(), 1u) << "the event goes on up to the editor";
    }

    // A knob in the lane opens its popup inside the lane.
    lane->setAnswersModulationAreaQuery(true);
    auto knob = std::make_shared<TipletKnob>();
    knob->setParameter(gain());
    lane->addChild(knob);
    frame();
    assign(controlsLfo);
    ASSERT_NE(knob->modulationSelector().getPopup(), nullptr);
    EXPECT_EQ(knob->modulationSelector().getPopup()->parent(), lane);
}

} // namespace
} // namespace corvid
