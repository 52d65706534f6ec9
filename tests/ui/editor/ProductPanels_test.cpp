// The gain, Haas, formant filter, ladder filter, distortion, phase distortion, bitcrush,
// frequency shifter, filter, chorus, phaser, ensemble, flanger, ring modulator, delay, reverser, trance gate, resonator, comb filter, pitch shifter and tape stop panels inside their products' editors, as a VST3 host
// holds them: controls made only when shown and bound to the right parameters, a drag on a
// control reaching the host as one bracket of edits and the history as one entry, the vowel
// pad's symbols, the filter's spectrum feed and response curve, and the pixels of each panel at
// scales 1 and 2.
#include "formats/Vst3TestHost.h"
#include "platform/ScratchFolder.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/TipletListPickerItem.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainPanel.h"
#include "products/haas/HaasModels.h"
#include "products/haas/HaasPanel.h"
#include "products/ladder/LadderModels.h"
#include "products/ladder/LadderPanel.h"
#include "products/vocalfilter/VocalFilterModels.h"
#include "products/vocalfilter/VocalFilterPanel.h"
#include "products/unison/UnisonModels.h"
#include "products/unison/UnisonMotion.h"
#include "products/unison/UnisonPanel.h"
#include "engine/ui/modules/TipletParameterDropDown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <sstream>
#include <utility>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include "engine/ui/widgets/GridContainer.h"
#include "products/distortion/DistortionModels.h"
#include "products/distortion/DistortionPanel.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletWaveDisplay.h"
#include "engine/ui/widgets/PopupMenu.h"
#include "engine/core/ProcessContext.h"
#include "engine/core/process/Dsp.h"
#include "engine/core/model/SidechainSelector.h"
#include "products/phasedistortion/PhaseDistortionModels.h"
#include "products/phasedistortion/PhaseDistortionPanel.h"
#include "products/ringmod/RingModModels.h"
#include "products/ringmod/RingModPanel.h"
#include "engine/ui/modules/ParameterValueStripe.h"
#include "products/bitcrush/BitcrushModels.h"
#include "products/bitcrush/BitcrushPanel.h"
#include "products/frequencyshifter/FrequencyShifterModels.h"
#include "products/frequencyshifter/FrequencyShifterPanel.h"
#include "engine/core/dsp/FilterSectionBank.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "products/filter/FilterModels.h"
#include "products/filter/FilterPanel.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "products/quickeq/EqSplit.h"
#include "products/quickeq/QuickEqModels.h"
#include "products/quickeq/QuickEqPanel.h"
#include "products/chorus/ChorusModels.h"
#include "products/chorus/ChorusPanel.h"
#include "products/phaser/PhaserModels.h"
#include "products/phaser/PhaserPanel.h"
#include "products/reverb/ReverbModels.h"
#include "products/reverb/ReverbPanel.h"
#include "products/dualdelay/DualDelayModels.h"
#include "products/dualdelay/DualDelayPanel.h"
#include "products/flanger/FlangerModels.h"
#include "products/flanger/FlangerPanel.h"
#include "products/delay/DelayModels.h"
#include "products/delay/DelayPanel.h"
#include "products/pitchshift/PitchShiftModels.h"
#include "products/pitchshift/PitchShiftPanel.h"
#include "products/resonator/ResonatorModels.h"
#include "products/resonator/ResonatorPanel.h"
#include "products/reverser/ReverserModels.h"
#include "products/reverser/ReverserPanel.h"
#include "products/combfilter/CombFilterModels.h"
#include "products/combfilter/CombFilterPanel.h"
#include "products/trancegate/TranceGateModels.h"
#include "products/trancegate/TranceGatePanel.h"
#include "products/trancegate/TranceGateSequencer.h"
#include "products/tapestop/TapeStopModels.h"
#include "products/tapestop/TapeStopPanel.h"
#include "products/tapestop/TapeStopWidgets.h"
#include "engine/ui/widgets/SpinnerField.h"
#include "engine/ui/modules/SyncTimeBlock.h"
#include "engine/ui/modules/TipletFractionDisplay.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include <vector>
#include <cmath>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace corvid {
namespace {

// The initialiser runs during static initialisation, before RUN_ALL_TESTS, so this environment's
// SetUp comes ahead of the first test. GoogleTest owns the object and deletes it, so the pointer
// must never be deleted here; the variable is only what lets the call stand at namespace scope.
const auto* const productPanelsScratch = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

// One instance made by the product's VST3 factory, its edits recorded as a host would.
template <typename Panel>
struct HostedPanel
{
    // Follows the order a host uses: factory, class info, instance, initialize, controller,
    // handler. Failures are recorded with EXPECT and do not stop the constructor. When the editor
    // is null, its root has no child or the first child is of another type, panel_ stays null,
    // which is why tests that need the panel assert on panel() first.
    explicit HostedPanel(int32_t id)
    {
        factory = createVst3Factory(id);
        PClassInfo info;
        EXPECT_EQ(factory->getClassInfo(0, &info), kResultOk);
        // The product's component is taken from class 0 of the factory. The call hands over a
        // reference that the destructor gives back with component->release().
        EXPECT_EQ(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
        EXPECT_EQ(component->initialize(&host), kResultOk);
        // queryInterface adds a reference of its own, so controller and component are released
        // separately although both lead to the same plug-in.
        EXPECT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
        // Set before the editor is touched, so edits made by a test reach the recorder from the
        // first one on.
        controller->setComponentHandler(&handler);
        // A cross-cast to the implementing class. It adds no reference, so vst3 must never be
        // released and may be used only while component or controller is still held.
        vst3 = dynamic_cast<Vst3*>(controller);
        editor = vst3->getInstance().editor;
        // The product's panel is the root's first child. The cast succeeds for a base class too,
        // which is how the pixel tests hold any product through HostedPanel<LazyTipletPanel>.
        if (editor && !editor->ui->root()->children().empty())
            panel_ = std::dynamic_pointer_cast<Panel>(editor->ui->root()->children().front());
    }
    // Undoes the constructor: the handler is detached first so nothing is reported to it during
    // teardown, the controller's reference goes next, then the component is terminated before its
    // own reference is dropped, and the factory goes last. The shared pointers to editor and panel
    // are members, so they are let go only after this body has run.
    ~HostedPanel()
    {
        controller->setComponentHandler(nullptr);
        controller->release();
        component->terminate();
        component->release();
        factory->release();
    }

    // Returns a reference to the member rather than a copy, so holding the result adds no owner;
    // after panel_.reset() the same reference reads as null.
    const std::shared_ptr<Panel>& panel() const { return panel_; }
    UI& ui() const { return *editor->ui; }
    EditorModel& model() const { return *vst3->getInstance().editorModel; }
    // Meaningful only as a difference between two readings: tests take one before a gesture and
    // expect it to be one higher afterwards.
    int32_t undoEntries() const { return editor->getUndoHandler()->getChangeCounter(); }

    // Shows the panel as a window does, laid out.
    void show()
    {
        // Populating comes first because it creates the controls; the layout pass then gives them
        // positions and sizes. Bounds read between the two calls would be those of controls not
        // yet laid out.
        panel()->populate();
        ui().validate();
    }

    // The host's parameter id of the complete-list entry `index`.
    ParamID hostId(int32_t index) const { return static_cast<ParamID>(model().getAnyParameter(index)->hostIndex); }

    // Presses the component's centre, moves by (dx, dy) units in two steps and releases.
    void drag(UIComponent& component, float dx, float dy)
    {
        // Brings the layout up to date before the bounds are read, otherwise a press could land
        // where the control used to be.
        ui().validate();
        const Rect b = component.boundsInWindow();
        // Bounds are in UI units while the UI takes window pixels. At a pixel scale of 2 a centre
        // at unit 30 is pressed at pixel 60, and dx and dy are scaled alike, so a drag of 100
        // units means the same at each scale.
        const float s = ui().pixelScale();
        const float x = (b.left + b.right) / 2 * s, y = (b.top + b.bottom) / 2 * s;
        // The pointer goes to the control before the press, so the control is hovered when the
        // button goes down.
        ui().mouseMoveTo(x, y);
        ui().mouseDown(0);
        // Each move passes the new absolute position and the movement since the last one. For dx =
        // 100 at scale 1 this is x + 50 with a delta of 50, then x + 100 with a delta of 50. Two
        // steps let a gesture carry several values, which expectOneBracket must still see inside
        // one begin and end.
        ui().mouseMove(x + dx * s / 2, y + dy * s / 2, dx * s / 2, dy * s / 2);
        ui().mouseMove(x + dx * s, y + dy * s, dx * s / 2, dy * s / 2);
        ui().mouseUp(0);
        ui().validate();
    }
    // A press and release on the centre with no movement between them, so a control that tells
    // clicks from drags sees a click. The layout is updated before, to find the centre, and after,
    // so results can be read at once.
    void click(UIComponent& component)
    {
        ui().validate();
        const Rect b = component.boundsInWindow();
        const float s = ui().pixelScale();
        ui().mouseMoveTo((b.left + b.right) / 2 * s, (b.top + b.bottom) / 2 * s);
        ui().mouseDown(0);
        ui().mouseUp(0);
        ui().validate();
    }

    // The panel's pixels at a scale, written to CORVID_SNAPSHOT_DIR when it is set.
    std::shared_ptr<Surface> render(float scale, float height, const char* name)
    {
        // Populates on the first call and is repeated on later ones, so a test may render the same
        // instance several times with changed parameters in between.
        show();
        // The root is cut to the panel's width of 157 units and the caller's height. The surface
        // is therefore 157 × height units times the scale, which the pixel tests assert. Size and
        // scale stay set on the instance afterwards.
        ui().root()->setFixedSize(157, height);
        ui().setUIScale(scale);
        auto surface = test::renderAll(ui());
        test::writeSnapshot(*surface, name, scale);
        return surface;
    }

    // host and handler are declared first and so destroyed last; they outlive the editor and the
    // panel as well as the interface calls made in the destructor.
    test::HostApplication host;
    test::RecordingHandler handler;
    // These three are counted interfaces held by raw pointer: each was received with one reference
    // and the destructor releases each exactly once.
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    Vst3* vst3 = nullptr;
    std::shared_ptr<Editor> editor;
    // Left accessible because one filter test drops this reference itself to see what happens when
    // the panel is destroyed.
    std::shared_ptr<Panel> panel_;
};

// The host saw one bracket of edits on `id`: begin, at least one value, end.
void expectOneBracket(const test::RecordingHandler& handler, ParamID id)
{
    // One letter per recorded call, in order: 'b' begin, 'p' value, 'e' end. A drag with two
    // values reads "bppe": the front is b, the back is e and the middle two equal a string of two
    // p. Callers must clear handler.calls right before the gesture, or earlier edits are counted
    // in.
    const std::string kinds = handler.kinds();
    // Three is the shortest full bracket, and it also keeps size() - 2 below from wrapping around.
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(kinds.size(), 3u) << kinds;
    EXPECT_EQ(kinds.front(), 'b') << kinds;
    EXPECT_EQ(kinds.back(), 'e') << kinds;
    EXPECT_EQ(kinds.substr(1, kinds.size() - 2), std::string(kinds.size() - 2, 'p')) << kinds;
    // The kinds alone would accept a bracket opened on one parameter and filled by another, so the
    // id of each call is compared as well.
    for (const auto& call : handler.calls)
        EXPECT_EQ(call.id, id);
}

// ---- gain ----

using GainHost = HostedPanel<gain::GainPanel>;

// The cast is to a reference, so a host opened with another product's id throws std::bad_cast
// instead of giving a null pointer. The similar helpers for the other products behave the same.
gain::GainEditorModel& gainModel(GainHost& h) { return dynamic_cast<gain::GainEditorModel&>(h.model()); }

// First looks at the panel before it is shown, when it has a size but neither frame nor children,
// then shows it and checks bindings and places. The two halves must stay in this order, since
// show() populates the panel for good.
TEST(GainPanel, ControlsAreMadeOnlyWhenShownAndBoundToTheirParameters)
{
    test::BundleResources resources;
    GainHost h(productId("wtgn"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated()) << "an instance never shown pays nothing for its controls";
    EXPECT_EQ(panel->frame(), nullptr);
    EXPECT_TRUE(panel->children().empty());
    EXPECT_EQ(panel->size().width, 157);
    // Header 25, content 72 and footer 29 add up to 126, the height the gain panel is also
    // rendered at in the pixel tests.
    EXPECT_EQ(panel->size().height, 25 + 72 + 29) << "the frame's size is known before it is made";

    h.show();
    EXPECT_EQ(panel->frame()->contentArea->size().height, 72);
    // The size announced in advance has to equal the frame's real one, or showing the panel would
    // shift whatever is laid out around it.
    EXPECT_EQ(panel->size().height, panel->frame()->size().height);
    gain::GainEditorModel& m = gainModel(h);
    // What the field displays and what a drag on it edits are bound separately, so both are
    // compared with the model's parameter. Addresses are compared: an equal value in another
    // parameter would not do.
    EXPECT_EQ(panel->field()->parameter().get(), &m.gain);
    EXPECT_EQ(panel->field()->dragHandler.getParameter().get(), &m.gain);
    EXPECT_EQ(panel->display()->dragHandler.getParameter().get(), &m.gain);
    // Asserted because the next line dereferences the button.
    ASSERT_NE(panel->modeBar()->button(0), nullptr);
    EXPECT_EQ(panel->modeBar()->button(0)->parameter.get(), &m.mode);
    EXPECT_EQ(panel->meterLevel(0)->getSource().get(), &m.vuLeft);
    EXPECT_EQ(panel->meterLevel(1)->getSource().get(), &m.vuRight);
    // Placed by their margins in the 157 × 72 content area.
    const struct
    {
        // Positions are relative to the content area. The field ends at 6 + 121 = 127 and the mode
        // bar runs from 128 to 151, leaving 6 at the right as at the left. The meters' boxes
        // overlap by 3 units: the first spans 49 to 59 and the second starts at 56.
        UIComponent* control;
        Rect bounds;
    } places[] = {{panel->field().get(), Rect::makeXYWH(6, 6, 121, 38)},
                  {panel->modeBar().get(), Rect::makeXYWH(128, 6, 23, 37)},
                  {panel->meter(0).get(), Rect::makeXYWH(6, 49, 145, 10)},
                  {panel->meter(1).get(), Rect::makeXYWH(6, 56, 145, 10)}};
    for (const auto& p : places) {
        EXPECT_EQ(p.control->position().x, p.bounds.left);
        EXPECT_EQ(p.control->position().y, p.bounds.top);
        EXPECT_EQ(p.control->size().width, p.bounds.width());
        EXPECT_EQ(p.control->size().height, p.bounds.height());
    }
}

// The static figure() is checked alone first, then through a live field. The raw value is a linear
// factor shown as 20·log10: 2 gives 6.0206 dB and so "+", "6", "02", while 0.5 gives the same
// digits with a minus.
TEST(GainPanel, FieldShowsTheDecibelsWithAFixedPoint)
{
    const struct
    {
        // The sign follows the rounded figure, not the raw one: 0.99954 is about −0.004 dB, rounds
        // to 0.00 and must show ± rather than a minus before a zero.
        float raw;
        const wchar_t* sign;
        const wchar_t* whole;
        const wchar_t* hundredths;
    } cases[] = {{1.0f, L"\u00B1", L"0", L"00"},          {2.0f, L"+", L"6", L"02"},
                 {0.031622775f, L"\u2212", L"30", L"00"}, {31.622776f, L"+", L"30", L"00"},
                 {0.99954f, L"\u00B1", L"0", L"00"} /* −0.004 dB */, {0.5f, L"\u2212", L"6", L"02"}};
    for (const auto& c : cases) {
        // Called without an instance; the three parts come back in the order sign, whole decibels,
        // two-digit hundredths.
        const auto parts = gain::GainField::figure(c.raw);
        EXPECT_EQ(parts[0], c.sign) << c.raw;
        EXPECT_EQ(parts[1], c.whole) << c.raw;
        EXPECT_EQ(parts[2], c.hundredths) << c.raw;
    }
    test::BundleResources resources;
    GainHost h(productId("wtgn"));
    h.show();
    // Set as the host would set it. The labels are read straight afterwards with no layout pass,
    // so the field has to update its texts inside the change notification.
    gainModel(h).gain.setRawValue(2.0f, ParameterSource::host);
    const auto& field = *h.panel()->field();
    EXPECT_EQ(field.label(gain::GainField::sign)->text(), L"+");
    EXPECT_EQ(field.label(gain::GainField::whole)->text(), L"6");
    EXPECT_EQ(field.label(gain::GainField::point)->text(), L".");
    EXPECT_EQ(field.label(gain::GainField::hundredths)->text(), L"02");
    EXPECT_EQ(field.label(gain::GainField::unit)->text(), L"dB");
}

TEST(GainPanel, DraggingTheFieldIsOneHostEditAndOneUndoEntry)
{
    test::BundleResources resources;
    GainHost h(productId("wtgn"));
    h.show();
    gain::GainEditorModel& m = gainModel(h);
    const float before = m.gain.getNormalised();
    const int32_t entries = h.undoEntries();
    // Cleared after show(), so that only calls made by the drag are counted.
    h.handler.calls.clear();

    // The field takes 1/2000 of the range per unit, so 100 units give 0.05. A standard drag covers
    // the range in 400 units and would have given 0.25.
    h.drag(*h.panel()->field(), 100, 0);
    // 100 units to the right: 0.05 of the range, five times finer than the standard drag.
    EXPECT_NEAR(m.gain.getNormalised() - before, 0.05f, 1e-4f);
    expectOneBracket(h.handler, h.hostId(gain::GainIndex::gain));
    // The last call is the closing 'e', so the one before it carries the final value. What the
    // host heard last must be where the parameter ended up, otherwise its automation would differ
    // from the display.
    EXPECT_NEAR(h.handler.calls[h.handler.calls.size() - 2].value, m.gain.getNormalised(), 1e-6);
    EXPECT_EQ(h.undoEntries(), entries + 1);
}

TEST(GainPanel, HoverColoursTheFieldAndADragKeepsItUntilItEnds)
{
    test::BundleResources resources;
    GainHost h(productId("wtgn"));
    h.show();
    auto& field = *h.panel()->field();
    // The two colours are read from the field's own style, so the test holds under any theme in
    // which they differ; the assertion below makes sure they do, since equal colours would let
    // each later check pass.
    const uint32_t handle = field.getStyle<styles::HandleColor>();
    const uint32_t active = field.getStyle<styles::ActiveColor>();
    ASSERT_NE(handle, active);
    EXPECT_EQ(field.textColour(), active);

    UI& ui = h.ui();
    const float s = ui.pixelScale();
    const Rect b = field.boundsInWindow();
    const float x = (b.left + b.right) / 2 * s, y = (b.top + b.bottom) / 2 * s;
    // Hovering needs no button. The layout pass that follows lets the highlight reach the label
    // row before colours are read.
    ui.mouseMoveTo(x, y);
    ui.validate();
    EXPECT_TRUE(field.highlighted);
    EXPECT_EQ(field.textColour(), handle);
    EXPECT_EQ(field.labelRow()->getStyle<styles::TextColor>(), handle) << "the labels inherit it";

    // Out of the field while dragging: still highlighted until the drag ends outside.
    ui.mouseDown(0);
    // The field is 38 units high, so 200 units below its centre is well outside it while the
    // button is still held.
    ui.mouseMove(x, y + 200 * s, 0, 200 * s);
    ui.validate();
    EXPECT_EQ(field.textColour(), handle);
    // Releasing ends the drag, and the move that follows tells the UI where the pointer is without
    // a button. Only after both is the highlight expected to be gone.
    ui.mouseUp(0);
    ui.mouseMoveTo(x, y + 200 * s);
    ui.validate();
    EXPECT_FALSE(field.highlighted);
    EXPECT_EQ(field.textColour(), active);
}

// Field and percent display share one place and exactly one of them is visible. Both show the same
// parameter, so the click changes the mode and the text format but not the gain.
TEST(GainPanel, ModeButtonsSwapTheFieldAndThePercentDisplay)
{
    test::BundleResources resources;
    GainHost h(productId("wtgn"));
    h.show();
    const auto& panel = h.panel();
    EXPECT_TRUE(panel->field()->isVisible());
    EXPECT_FALSE(panel->display()->isVisible());

    h.click(*panel->modeBar()->button(gain::GainConstants::percent));
    EXPECT_EQ(gainModel(h).mode.value, gain::GainConstants::percent);
    EXPECT_FALSE(panel->field()->isVisible());
    EXPECT_TRUE(panel->display()->isVisible());
    // Compared with the parameter's own text, so the mode has to change the parameter's formatter
    // and not just the label. The check for a final '%' tells that text from the decibel one.
    EXPECT_EQ(panel->display()->label()->text(), gainModel(h).gain.getText());
    EXPECT_EQ(panel->display()->label()->text().back(), L'%') << "the percent formatter's text";
    EXPECT_EQ(panel->field()->label(gain::GainField::whole)->text(), L"0") << "the field keeps its text";

    h.click(*panel->modeBar()->button(gain::GainConstants::dB));
    EXPECT_TRUE(panel->field()->isVisible());
    EXPECT_FALSE(panel->display()->isVisible());
}

// The level is 10·log10 of a mean square, not 20·log10 of an amplitude: 2.0 reads 3.0103 dB. The
// scale ends at −70, so 1e-9, which would be −90, and 0, which has no logarithm, both read −70.
TEST(GainPanel, MetersShowTheMeanSquareInDecibels)
{
    test::BundleResources resources;
    GainHost h(productId("wtgn"));
    h.show();
    gain::GainEditorModel& m = gainModel(h);
    const auto& level = *h.panel()->meterLevel(0);
    const struct
    {
        float meanSquare;
        float db;
    } cases[] = {{1.0f, 0.0f}, {2.0f, 3.0103f}, {0.0f, -70.0f}, {1e-9f, -70.0f}};
    for (const auto& c : cases) {
        m.vuLeft.setRawValue(c.meanSquare, ParameterSource::host); // as the synchroniser sets it
        EXPECT_NEAR(level.value, c.db, 1e-3f) << c.meanSquare;
    }
    m.vuLeft.setRawValue(2.0f, ParameterSource::host);
    h.ui().validate();
    // The lit part above 0 dB is measured in pixels and so needs a layout pass after the change. A
    // mean square of exactly 1 is 0 dB and lights none of it.
    EXPECT_GT(h.panel()->meter(0)->overPixels(), 0) << "above 0 dB lights the alert part";
    m.vuLeft.setRawValue(1.0f, ParameterSource::host);
    h.ui().validate();
    EXPECT_EQ(h.panel()->meter(0)->overPixels(), 0);
}

// ---- Haas ----

using HaasHost = HostedPanel<haas::HaasPanel>;

haas::HaasEditorModel& haasModel(HaasHost& h) { return dynamic_cast<haas::HaasEditorModel&>(h.model()); }

// The height of 25 + 65 + 29 = 119 is known while the panel is still empty. After show() the knob
// and the picker must be bound to the model's own parameters and stand side by side, the picker
// from 57 to 147.
TEST(HaasPanel, ControlsAreMadeOnlyWhenShownAndBoundToTheirParameters)
{
    test::BundleResources resources;
    HaasHost h(productId("wtha"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    EXPECT_EQ(panel->frame(), nullptr);
    EXPECT_EQ(panel->size().height, 25 + 65 + 29);

    h.show();
    EXPECT_EQ(panel->frame()->contentArea->size().height, 65);
    haas::HaasEditorModel& m = haasModel(h);
    EXPECT_EQ(panel->delayKnob()->dragHandler.getParameter().get(), &m.delay);
    EXPECT_EQ(panel->channelPicker()->parameter.get(), &m.channel);
    EXPECT_EQ(panel->channelPicker()->title()->text(), L"Channel");
    EXPECT_EQ(panel->delayKnob()->position().x, 15);
    EXPECT_EQ(panel->delayKnob()->position().y, 6);
    EXPECT_EQ(panel->channelPicker()->position().x, 57);
    EXPECT_EQ(panel->channelPicker()->size().width, 90);
    // Two entries, one per channel; the picker test below clicks the first of them.
    ASSERT_EQ(panel->channelPicker()->list()->children().size(), 2u);
}

TEST(HaasPanel, DraggingTheKnobIsOneHostEditAndOneUndoEntry)
{
    test::BundleResources resources;
    HaasHost h(productId("wtha"));
    h.show();
    haas::HaasEditorModel& m = haasModel(h);
    const float before = m.delay.getNormalised();
    const int32_t entries = h.undoEntries();
    h.handler.calls.clear();

    // Screen coordinates grow downward, so −40 is an upward drag and raises the value.
    h.drag(*h.panel()->delayKnob(), 0, -40);
    EXPECT_GT(m.delay.getNormalised(), before);
    expectOneBracket(h.handler, h.hostId(haas::HaasIndex::delay));
    EXPECT_EQ(h.undoEntries(), entries + 1);
    // The default is the right channel. Checking it here shows that a drag on the knob does not
    // spill over into its neighbour.
    EXPECT_EQ(m.channel.value, haas::HaasConstants::right) << "the picker is unaffected";
}

// "Right" is the default, so clicking the first entry is a real change. A pick is a complete
// gesture of its own: begin, value and end all come from one click.
TEST(HaasPanel, ChoosingLeftInThePickerDelaysTheLeftChannel)
{
    test::BundleResources resources;
    HaasHost h(productId("wtha"));
    h.show();
    haas::HaasEditorModel& m = haasModel(h);
    const float delay = m.delay.value;
    h.handler.calls.clear();
    h.click(*h.panel()->channelPicker()->list()->children().front());
    EXPECT_EQ(m.channel.value, haas::HaasConstants::left);
    expectOneBracket(h.handler, h.hostId(haas::HaasIndex::channel));
    EXPECT_EQ(m.delay.value, delay);
}

// ---- formant filter ----

using FormantHost = HostedPanel<vocalfilter::VocalFilterPanel>;

vocalfilter::VocalFilterEditorModel& formantModel(FormantHost& h)
{
    return dynamic_cast<vocalfilter::VocalFilterEditorModel&>(h.model());
}

// Where the handle's centre stands for formants f1 and f2: the pad's inset of 8 units around
// the travel, low F1 at the left and low F2 at the bottom.
Point formantHandleAt(const UIComponent& pad, float f1, float f2)
{
    // An independent copy of the pad's mapping: F1 spans 200 to 900 from left to right, F2 500 to
    // 2500 from bottom to top. For (240, 2400) on the 139 × 149 pad, nx is 0.057 and ny 0.95,
    // giving about (15.0, 14.7), close to the top left corner.
    const float nx = (f1 - 200.0f) / 700.0f;
    const float ny = (f2 - 500.0f) / 2000.0f;
    // The inset of 8 is taken off both sides, hence size − 16 for the travel. The 1 − ny turns the
    // vertical axis over because y grows downward.
    return {8 + nx * (pad.size().width - 16), 8 + (1 - ny) * (pad.size().height - 16)};
}

// The centre of a vowel's symbol box as the pad draws it.
Point formantSymbolCentre(const vocalfilter::FormantXYPane& pad, const vocalfilter::Vowel& vowel)
{
    // The bounds are those of the glyph relative to its drawing origin and need not start at zero.
    // The pad's placement depends on them too, so the same bounds must be used for symbolOrigin
    // and for the centre.
    Rect bounds;
    pad.measureText(pad.font(), std::wstring(1, vowel.symbol), &bounds);
    const Point origin = pad.symbolOrigin(vowel, bounds);
    return {origin.x + (bounds.left + bounds.right) / 2, origin.y + (bounds.top + bounds.bottom) / 2};
}

// Looks a vowel up by its symbol. An unknown one is recorded as a failure and the first vowel is
// returned, so the caller still gets a valid object and the test carries on to its other checks.
const vocalfilter::Vowel& formantVowel(wchar_t symbol)
{
    for (const auto& v : vocalfilter::vowels())
        if (v.symbol == symbol)
            return v;
    ADD_FAILURE() << "no vowel " << int(symbol);
    return vocalfilter::vowels().front();
}

// The parameter is the UI scale. The expected positions are in units and therefore identical for
// each scale, so a value rounded to pixels too early shows up at one of them.
class FormantPanelAtScale : public ::testing::TestWithParam<float>
{
};

TEST_P(FormantPanelAtScale, ControlsSitWhereTheyBelongAndBindTheirParameters)
{
    test::BundleResources resources;
    FormantHost h(productId("wtvf"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    // Set before show(), so the controls are created and laid out at this scale instead of being
    // rescaled afterwards.
    h.ui().setUIScale(GetParam());
    h.show();
    EXPECT_EQ(panel->frame()->contentArea->size().height, 215);
    vocalfilter::VocalFilterEditorModel& m = formantModel(h);
    const struct
    {
        const char* name;
        UIComponent* control;
        float x, y;
    } cases[] = {
        {"pad", panel->pad().get(), 9, 3},
        {"Q", panel->qKnob().get(), 25, 162},
        {"Lows", panel->lowsButton().get(), 77, 165},
        {"Highs", panel->highsButton().get(), 77, 185},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.control, nullptr) << c.name;
        EXPECT_EQ(c.control->position().x, c.x) << c.name;
        EXPECT_EQ(c.control->position().y, c.y) << c.name;
        // position() is relative to the parent, so the coordinates above mean what they say only
        // if each control sits directly in the content area.
        EXPECT_EQ(c.control->parent(), panel->frame()->contentArea) << c.name;
    }
    EXPECT_EQ(panel->pad()->size().width, 139);
    EXPECT_EQ(panel->pad()->size().height, 149);
    // The pad edits two parameters at once. Each axis is checked on its own because swapped axes
    // would still look like a working pad.
    EXPECT_EQ(panel->pad()->xParameter().get(), &m.x);
    EXPECT_EQ(panel->pad()->yParameter().get(), &m.y);
    EXPECT_EQ(panel->pad()->getStyle<styles::DocTag>(), L"Selects two frequencies to boost.");
    EXPECT_EQ(panel->qKnob()->dragHandler.getParameter().get(), &m.q);
    EXPECT_EQ(panel->qKnob()->sizeVariant, 1);
    EXPECT_EQ(panel->lowsButton()->parameter().get(), &m.lows);
    EXPECT_EQ(panel->highsButton()->parameter().get(), &m.highs);
}

// Checks one place in two ways: pointFor against the formula in formantHandleAt, then the symbol's
// drawn centre against the handle. The symbols are therefore usable as a map of the two
// frequencies.
TEST_P(FormantPanelAtScale, TheHandleOnAVowelsFormantsSitsOnItsSymbol)
{
    test::BundleResources resources;
    FormantHost h(productId("wtvf"));
    h.ui().setUIScale(GetParam());
    h.show();
    vocalfilter::VocalFilterEditorModel& m = formantModel(h);
    const vocalfilter::FormantXYPane& pad = *h.panel()->pad();
    const struct
    {
        wchar_t symbol;
        float x, y;
    } cases[] = {{L'i', 240, 2400}, {L'a', 855, 1620}};
    for (const auto& c : cases) {
        m.x.setRawValue(c.x, ParameterSource::user);
        m.y.setRawValue(c.y, ParameterSource::user);
        // The pad is given normalised values, so this also covers the parameters' ranges: a wrong
        // minimum or maximum moves the handle away from the expected point.
        const Point handle = pad.pointFor(m.x.getNormalised(), m.y.getNormalised());
        const Point expected = formantHandleAt(pad, c.x, c.y);
        EXPECT_NEAR(handle.x, expected.x, 1e-3f);
        EXPECT_NEAR(handle.y, expected.y, 1e-3f);
        const Point symbol = formantSymbolCentre(pad, formantVowel(c.symbol));
        // Half a unit is allowed for the glyph's measured bounds; the handle itself has to match
        // to a thousandth.
        EXPECT_NEAR(symbol.x, handle.x, 0.5f) << char(c.symbol);
        EXPECT_NEAR(symbol.y, handle.y, 0.5f) << char(c.symbol);
    }
    // These two vowels share a height on the pad. Their glyphs differ in shape, so equal centres
    // show that the symbols are centred by their measured bounds and not set on a common baseline.
    EXPECT_FLOAT_EQ(formantSymbolCentre(pad, formantVowel(L'\u00F8')).y,
                    formantSymbolCentre(pad, formantVowel(L'\u025B')).y);
}

INSTANTIATE_TEST_SUITE_P(Scales, FormantPanelAtScale, ::testing::Values(1.0f, 2.0f));

// Every symbol draws a glyph of its own, never the face's box for a missing character.
TEST(FormantPanel, EverySymbolHasAGlyph)
{
    // The font is taken from a live pad, so the test covers the very face the pad draws with. Each
    // symbol must have a measurable box, leave ink, and differ from the picture of a character the
    // face lacks.
    test::BundleResources resources;
    FormantHost h(productId("wtvf"));
    h.show();
    const vocalfilter::FormantXYPane& pad = *h.panel()->pad();
    const Font face = pad.font();
    Paint ink(0xFF000000u);
    // Draws one character at a fixed point on a fresh 40 × 40 surface. With position and ink equal
    // in each picture, differing pixels can come only from the glyph.
    auto draw = [&](wchar_t c) {
        auto surface = Surface::make(40, 40);
        surface->canvas().drawText(std::wstring_view(&c, 1), 12, 28, face, ink);
        return surface;
    };
    // U+E000 lies in the private use area, so its picture stands for the face's missing-character
    // box. The assertion checks that such a box is drawn at all; against an empty picture the
    // comparison below would prove nothing.
    const auto missing = draw(L'\uE000');
    ASSERT_FALSE(test::inkBounds(*missing, IRect::makeWH(40, 40)).isEmpty()) << "the face draws a box";
    for (const auto& v : vocalfilter::vowels()) {
        Rect bounds;
        pad.measureText(face, std::wstring(1, v.symbol), &bounds);
        EXPECT_LT(bounds.left, bounds.right) << int(v.symbol);
        EXPECT_LT(bounds.top, bounds.bottom) << int(v.symbol);
        const auto drawn = draw(v.symbol);
        EXPECT_FALSE(test::inkBounds(*drawn, IRect::makeWH(40, 40)).isEmpty()) << int(v.symbol);
        EXPECT_GT(test::differingPixels(*drawn, *missing), 0) << int(v.symbol);
    }
}

// The symbols take the pad's main background colour; the handle is drawn over them.
TEST(FormantPanel, SymbolsFollowTheMainBackgroundColourUnderTheHandle)
{
    // The handle is parked at F1 900 and F2 2500, the top right corner, for the first pictures.
    // Two questions are settled by comparing renders: whether the symbols take the style's colour,
    // and whether the handle is painted above them.
    test::BundleResources resources;
    FormantHost h(productId("wtvf"));
    vocalfilter::VocalFilterEditorModel& m = formantModel(h);
    // The handle far from every symbol.
    m.x.setRawValue(900, ParameterSource::user);
    m.y.setRawValue(2500, ParameterSource::user);
    auto plain = h.render(1, 269, "formant-colour-before");
    h.panel()->pad()->setStyle<styles::MainBackgroundColor>(0xFFFF0000u);
    auto red = h.render(1, 269, "formant-colour-after");
    // All renders are at scale 1 and use these bounds directly as pixel coordinates.
    const Rect padBox = h.panel()->pad()->boundsInWindow();
    const Point u = formantSymbolCentre(*h.panel()->pad(), formantVowel(L'u'));
    // Counts pixels in a 9 × 9 window around the "u" that changed between the renders and whose
    // blue channel, the low byte, is under 0x80. Pure red has no blue, so a change toward another
    // light colour is not counted.
    int reddened = 0;
    for (int32_t y = int32_t(padBox.top + u.y) - 4; y <= int32_t(padBox.top + u.y) + 4; ++y)
        for (int32_t x = int32_t(padBox.left + u.x) - 4; x <= int32_t(padBox.left + u.x) + 4; ++x)
            reddened += red->pixel(x, y) != plain->pixel(x, y) && (red->pixel(x, y) & 0xFFu) < 0x80u;
    EXPECT_GT(reddened, 0) << "the symbol's pixels take the new colour";

    // The handle's translucent fill lies over the symbol it sits on: the symbol's own pixels,
    // drawn in full where the handle is away, are tinted once the handle stands on it.
    h.panel()->pad()->setStyle<styles::MainBackgroundColor>(themePalette().main_background);
    // The theme's colour is put back first, so this picture differs from the next one only in
    // where the handle is.
    auto away = h.render(1, 269, "formant-handle-away");
    m.x.setRawValue(855, ParameterSource::user);
    m.y.setRawValue(1620, ParameterSource::user);
    // The handle now stands on the formants of "a", 855 and 1620. Everything else is as in the
    // picture before.
    auto onA = h.render(1, 269, "formant-handle-on-a");
    m.x.setRawValue(900, ParameterSource::user);
    m.y.setRawValue(2500, ParameterSource::user);
    h.panel()->pad()->setStyle<styles::MainBackgroundColor>(0xFFFF0000u);
    // Handle away again and symbols red. Compared with the first "away" picture only the symbols'
    // colour differs, so the pixels that differ are exactly the ink of the glyph.
    auto awayRed = h.render(1, 269, "formant-handle-away-red");
    const Point a = formantSymbolCentre(*h.panel()->pad(), formantVowel(L'a'));
    // glyph counts the ink pixels of "a" near its centre, tinted those of them that change when
    // the handle moves onto it. Equal counts mean that no ink pixel shows through the fill
    // untouched; the check on glyph keeps 0 == 0 from passing.
    int glyph = 0, tinted = 0;
    for (int32_t y = int32_t(padBox.top + a.y) - 4; y <= int32_t(padBox.top + a.y) + 4; ++y)
        for (int32_t x = int32_t(padBox.left + a.x) - 4; x <= int32_t(padBox.left + a.x) + 4; ++x)
            if (away->pixel(x, y) != awayRed->pixel(x, y)) { // ink of the symbol
                ++glyph;
                tinted += onA->pixel(x, y) != away->pixel(x, y);
            }
    EXPECT_GT(glyph, 0);
    EXPECT_EQ(tinted, glyph) << "every pixel of the symbol lies under the handle's fill";
}

// One drag of the handle moves X and Y together: the host sees one begin and one end for
// each, and the history keeps one entry.
TEST(FormantPanel, DraggingTheHandleIsOneGestureOnBothFormants)
{
    test::BundleResources resources;
    FormantHost h(productId("wtvf"));
    h.show();
    vocalfilter::VocalFilterEditorModel& m = formantModel(h);
    const float x = m.x.getNormalised(), y = m.y.getNormalised();
    const int32_t entries = h.undoEntries();
    h.handler.calls.clear();
    // Right raises the first formant and up raises the second, so one diagonal drag must move both
    // upward.
    h.drag(*h.panel()->pad(), 20, -20);
    EXPECT_GT(m.x.getNormalised(), x);
    EXPECT_GT(m.y.getNormalised(), y);
    const ParamID ids[] = {h.hostId(vocalfilter::VocalFilterIndex::x), h.hostId(vocalfilter::VocalFilterIndex::y)};
    // Counted per parameter because the calls of the two mix, as in b b p p p p e e;
    // expectOneBracket accepts one id only and cannot be used here.
    for (ParamID id : ids) {
        int begins = 0, ends = 0, values = 0;
        for (const auto& call : h.handler.calls) {
            if (call.id != id)
                continue;
            begins += call.kind == 'b';
            ends += call.kind == 'e';
            values += call.kind == 'p';
        }
        EXPECT_EQ(begins, 1) << id;
        EXPECT_EQ(ends, 1) << id;
        EXPECT_GE(values, 1) << id;
    }
    // Over both parameters together the recording has to start with a begin and finish with an
    // end, so no value falls outside the gesture.
    EXPECT_EQ(h.handler.kinds().front(), 'b');
    EXPECT_EQ(h.handler.kinds().back(), 'e');
    // One entry for two changed parameters: a single undo takes the handle back along both axes.
    EXPECT_EQ(h.undoEntries(), entries + 1);
}

// ---- ladder filter ----

using LadderHost = HostedPanel<ladder::LadderPanel>;

ladder::LadderEditorModel& ladderModel(LadderHost& h) { return dynamic_cast<ladder::LadderEditorModel&>(h.model()); }

// Searches a component and its descendants depth first for a label with exactly this text. Null
// children are skipped, and a text that is only part of a label does not count.
bool holdsLabel(const UIComponent& c, const std::wstring& text)
{
    if (const auto* label = dynamic_cast<const Label*>(&c); label && label->text() == text)
        return true;
    for (const auto& child : c.children())
        if (child && holdsLabel(*child, text))
            return true;
    return false;
}

class LadderPanelAtScale : public ::testing::TestWithParam<float>
{
};

// Each column is checked by child order as well as by position. The gaps are computed from the
// neighbour's real height, so the test stays valid if a knob's size changes and fails only when
// the spacing does.
TEST_P(LadderPanelAtScale, TwoColumnsOfControlsBoundToTheirParameters)
{
    test::BundleResources resources;
    LadderHost h(productId("wtla"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 160);
    ladder::LadderEditorModel& m = ladderModel(h);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Ladder Filter"));

    const auto& left = panel->leftColumn();
    EXPECT_EQ(left->position().x, 7);
    EXPECT_EQ(left->position().y, 6);
    EXPECT_EQ(left->size().width, 70);
    ASSERT_EQ(left->children().size(), 3u);
    EXPECT_EQ(left->children()[0], panel->cutoffKnob());
    EXPECT_EQ(left->children()[1], panel->resonanceKnob());
    EXPECT_EQ(left->children()[2], panel->topologyPicker());
    EXPECT_EQ(panel->resonanceKnob()->position().y,
              panel->cutoffKnob()->position().y + panel->cutoffKnob()->size().height + 10);
    EXPECT_EQ(panel->cutoffKnob()->dragHandler.getParameter().get(), &m.cutoff);
    // Cutoff uses size variant 0 and the other knobs variant 1, which sets the main control apart.
    EXPECT_EQ(panel->cutoffKnob()->sizeVariant, 0);
    EXPECT_EQ(panel->resonanceKnob()->dragHandler.getParameter().get(), &m.resonance);
    EXPECT_EQ(panel->resonanceKnob()->sizeVariant, 1);
    EXPECT_EQ(panel->topologyPicker()->parameter.get(), &m.topology);
    // The picker keeps its title object but hides it, so the entries start at the top of the
    // picker's box.
    EXPECT_FALSE(panel->topologyPicker()->title()->isVisible());
    const auto& entries = panel->topologyPicker()->list()->children();
    ASSERT_EQ(entries.size(), 2u);
    auto entry = [&](size_t i) { return std::dynamic_pointer_cast<TipletListPickerItem>(entries[i]); };
    // The entry lambda gives null for a child of another type. Asserting here protects the
    // dereferences that follow.
    ASSERT_TRUE(entry(0) && entry(1));
    EXPECT_EQ(entry(0)->label()->text(), L"Transistor");
    EXPECT_EQ(entry(1)->label()->text(), L"Diode");
    EXPECT_LT(entry(0)->position().y, entry(1)->position().y);

    const auto& right = panel->rightColumn();
    EXPECT_EQ(right->position().y, 6);
    // The right column ends 7 units before the content's right edge, mirroring the left column's
    // start at 7.
    EXPECT_EQ(right->position().x + right->size().width, content.size().width - 7);
    ASSERT_EQ(right->children().size(), 3u);
    EXPECT_EQ(right->children()[0], panel->saturateButton());
    EXPECT_EQ(right->children()[1], panel->driveKnob());
    EXPECT_EQ(right->children()[2], panel->biasKnob());
    EXPECT_EQ(panel->saturateButton()->parameter().get(), &m.saturate);
    EXPECT_EQ(panel->driveKnob()->dragHandler.getParameter().get(), &m.drive);
    EXPECT_EQ(panel->biasKnob()->dragHandler.getParameter().get(), &m.bias);
    EXPECT_EQ(panel->driveKnob()->position().y,
              panel->saturateButton()->position().y + panel->saturateButton()->size().height + 15);
    EXPECT_EQ(panel->biasKnob()->position().y,
              panel->driveKnob()->position().y + panel->driveKnob()->size().height + 14);
    // An origin of 0.5 makes the arc grow from the middle of the travel, which suits a value that
    // goes both ways from zero.
    EXPECT_EQ(panel->biasKnob()->origin, 0.5f);
    EXPECT_EQ(panel->driveKnob()->sizeVariant, 1);
    EXPECT_EQ(panel->biasKnob()->sizeVariant, 1);
}

INSTANTIATE_TEST_SUITE_P(Scales, LadderPanelAtScale, ::testing::Values(1.0f, 2.0f));

// Drive and Bias act only in the saturating ladder: they look active exactly while Saturate
// is on, whatever set it, and still edit their parameters when they look inactive.
TEST(LadderPanel, DriveAndBiasLookActiveOnlyWhileSaturating)
{
    test::BundleResources resources;
    LadderHost h(productId("wtla"));
    h.show();
    ladder::LadderEditorModel& m = ladderModel(h);
    const auto& panel = h.panel();
    // Checks that the two knobs agree before it answers for both, so each use below also tests
    // that neither is switched without the other.
    auto active = [&] {
        EXPECT_EQ(panel->driveKnob()->enabled, panel->biasKnob()->enabled);
        return panel->driveKnob()->enabled;
    };
    EXPECT_FALSE(active());

    h.click(*panel->saturateButton());
    EXPECT_EQ(m.saturate.value, true);
    EXPECT_TRUE(active());
    h.click(*panel->saturateButton());
    EXPECT_FALSE(active());

    // A preset (here the host's restored state) switches it without any click.
    m.saturate.setRawValue(1, ParameterSource::host);
    EXPECT_TRUE(active());
    m.saturate.setRawValue(0, ParameterSource::host);
    EXPECT_FALSE(active());

    // The state at this point is Saturate off, left by the lines above, so the drag meets a knob
    // that looks inactive.
    const float before = m.drive.getNormalised();
    h.handler.calls.clear();
    h.drag(*panel->driveKnob(), 0, -40);
    EXPECT_GT(m.drive.getNormalised(), before) << "an inactive knob still edits";
    expectOneBracket(h.handler, h.hostId(ladder::LadderIndex::drive));
}

TEST(LadderPanel, ChoosingDiodeSetsTheTopology)
{
    test::BundleResources resources;
    LadderHost h(productId("wtla"));
    h.show();
    ladder::LadderEditorModel& m = ladderModel(h);
    // Cleared here so the bracket below can only come from the click. Entry 1 is "Diode", the
    // second in the picker's list.
    h.handler.calls.clear();
    h.click(*h.panel()->topologyPicker()->list()->children()[1]);
    EXPECT_EQ(m.topology.value, ladder::LadderConstants::Diode);
    expectOneBracket(h.handler, h.hostId(ladder::LadderIndex::topology));
}

// ---- distortion ----

using DistortionHost = HostedPanel<distortion::DistortionPanel>;

distortion::DistortionEditorModel& distortionModel(DistortionHost& h)
{
    return dynamic_cast<distortion::DistortionEditorModel&>(h.model());
}

class DistortionPanelAtScale : public ::testing::TestWithParam<float>
{
};

// The type list at the upper left, two knobs beside it and a row of three below, each checked for
// place, size and binding. The picker's width is tested through its right edge: 10 plus the width
// must be 85.
TEST_P(DistortionPanelAtScale, ControlsSitWhereTheyBelongAndAreBound)
{
    test::BundleResources resources;
    DistortionHost h(productId("wtdt"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().width, 157);
    EXPECT_EQ(content.size().height, 182);
    distortion::DistortionEditorModel& m = distortionModel(h);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Distortion"));

    const auto& picker = panel->typePicker();
    EXPECT_EQ(picker->position().x, 10);
    EXPECT_EQ(picker->position().y, 6);
    EXPECT_EQ(picker->position().x + picker->size().width, 85);
    EXPECT_EQ(picker->parameter.get(), &m.type);
    EXPECT_EQ(picker->title()->text(), L"Type");
    const auto& entries = picker->list()->children();
    // In the order of the list. The entries must also lie one below the other, so a list with the
    // right children laid out as a row fails.
    const wchar_t* names[] = {L"Overdrive", L"Saturate", L"Foldback", L"Sine", L"Hard Clip", L"Quantize"};
    ASSERT_EQ(entries.size(), 6u);
    for (size_t i = 0; i < entries.size(); ++i) {
        auto entry = std::dynamic_pointer_cast<TipletListPickerItem>(entries[i]);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->label()->text(), names[i]);
        if (i > 0)
            EXPECT_GT(entry->position().y, entries[i - 1]->position().y);
    }

    const struct
    {
        // A reference to the shared pointer the panel holds, not a copy; it stays valid because
        // the panel is not rebuilt during the test.
        const std::shared_ptr<TipletKnob>& knob;
        Parameter<float, false>* parameter;
        float left, top;
    } placed[] = {{panel->driveKnob(), &m.drive, 107, 6}, {panel->dynamicsKnob(), &m.dynamics, 107, 66}};
    for (const auto& p : placed) {
        EXPECT_EQ(p.knob->dragHandler.getParameter().get(), p.parameter);
        EXPECT_EQ(p.knob->position().x, p.left);
        EXPECT_EQ(p.knob->position().y, p.top);
        EXPECT_EQ(p.knob->size().width, 27);
        EXPECT_EQ(p.knob->size().height, 47);
        EXPECT_EQ(p.knob->sizeVariant, 1);
    }

    const auto& grid = panel->grid();
    EXPECT_EQ(grid->position().x, 15);
    EXPECT_EQ(grid->position().y, 126);
    // Three knobs of 27 with two gaps of 23 make 81 + 46 = 127. With 15 on either side this fills
    // the width of 157.
    EXPECT_EQ(grid->size().width, 127);
    EXPECT_EQ(grid->size().height, 47);
    ASSERT_EQ(grid->children().size(), 3u);
    EXPECT_EQ(grid->children()[0], panel->biasKnob());
    EXPECT_EQ(grid->children()[1], panel->spreadKnob());
    EXPECT_EQ(grid->children()[2], panel->mixKnob());
    EXPECT_EQ(panel->biasKnob()->dragHandler.getParameter().get(), &m.bias);
    EXPECT_EQ(panel->spreadKnob()->dragHandler.getParameter().get(), &m.spread);
    EXPECT_EQ(panel->mixKnob()->dragHandler.getParameter().get(), &m.mix);
    // Bias grows from the top centre; the others from their minimum.
    EXPECT_EQ(panel->biasKnob()->origin, 0.5f);
    for (const auto& knob : {panel->driveKnob(), panel->dynamicsKnob(), panel->spreadKnob(), panel->mixKnob()})
        EXPECT_EQ(knob->origin, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Scales, DistortionPanelAtScale, ::testing::Values(1.0f, 2.0f));

TEST(DistortionPanel, ChoosingATypeIsOneEdit)
{
    test::BundleResources resources;
    DistortionHost h(productId("wtdt"));
    h.show();
    distortion::DistortionEditorModel& m = distortionModel(h);
    const auto& entries = h.panel()->typePicker()->list()->children();
    // The two picks follow each other on one instance: first away from the default type, then from
    // Foldback to Hard Clip. Each is a change and so has to give a bracket of its own.
    const struct
    {
        size_t entry;
        int32_t type;
    } cases[] = {{2, distortion::DistortionConstants::Foldback}, {4, distortion::DistortionConstants::HardClip}};
    for (const auto& c : cases) {
        h.handler.calls.clear();
        h.click(*entries[c.entry]);
        EXPECT_EQ(m.type.value, c.type);
        expectOneBracket(h.handler, h.hostId(distortion::DistortionIndex::type));
    }
}

// One upward drag on Dynamics, checked from the host's side: the value rises and its moves lie
// inside a single begin and end.
TEST(DistortionPanel, DraggingAKnobIsOneGesture)
{
    test::BundleResources resources;
    DistortionHost h(productId("wtdt"));
    h.show();
    distortion::DistortionEditorModel& m = distortionModel(h);
    const float before = m.dynamics.getNormalised();
    h.handler.calls.clear();
    h.drag(*h.panel()->dynamicsKnob(), 0, -40);
    EXPECT_GT(m.dynamics.getNormalised(), before);
    expectOneBracket(h.handler, h.hostId(distortion::DistortionIndex::dynamics));
}


// ---- phase distortion ----

using PhaseHost = HostedPanel<phasedistortion::PhaseDistortionPanel>;

class PhasePanelAtScale : public ::testing::TestWithParam<float>
{
};

// Two rows of three knobs centred in the content, the key-input chooser under them.
TEST_P(PhasePanelAtScale, SixKnobsOverTheKeyInputChooser)
{
    // Bounds are read in window coordinates and the content's origin is subtracted, so a shift of
    // the whole content does not disturb the numbers.
    test::BundleResources resources;
    PhaseHost h(productId("wtpd"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().width, 157);
    EXPECT_EQ(content.size().height, 160);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Phase Distortion"));
    auto& m = dynamic_cast<phasedistortion::PhaseDistortionEditorModel&>(h.model());

    const Rect c = content.boundsInWindow();
    const Rect grid = panel->grid()->boundsInWindow();
    // The grid is 127 wide (3 × 27 + 2 × 23) from 15 to 142, and 107 high (2 × 47 + 13) from 6 to
    // 113. The chooser then starts at 120.
    EXPECT_FLOAT_EQ(grid.left - c.left, 15);
    EXPECT_FLOAT_EQ(grid.right - c.left, 142);
    EXPECT_FLOAT_EQ(grid.top - c.top, 6);
    EXPECT_FLOAT_EQ(grid.bottom - c.top, 113);
    const struct
    {
        // Given in reading order, which is also the order of the grid's children. Only Bias has an
        // origin of 0.5.
        ParameterBase* parameter;
        int row, column;
        float origin;
    } knobs[] = {{&m.drive, 0, 0, 0}, {&m.normalize, 0, 1, 0}, {&m.tone, 0, 2, 0},
                 {&m.bias, 1, 0, 0.5f}, {&m.spread, 1, 1, 0}, {&m.mix, 1, 2, 0}};
    ASSERT_EQ(panel->grid()->children().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const auto& knob = panel->knobs()[i];
        SCOPED_TRACE(knobs[i].parameter->name.str());
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(panel->grid()->children()[i], knob);
        EXPECT_EQ(knob->dragHandler.getParameter().get(), knobs[i].parameter);
        EXPECT_EQ(knob->sizeVariant, 1);
        EXPECT_FLOAT_EQ(knob->origin, knobs[i].origin);
        const Rect b = knob->boundsInWindow();
        // A column step is 27 + 23 = 50 and a row step 47 + 13 = 60, so the knob in row 1, column
        // 2 stands at (100, 60) from the grid's corner.
        EXPECT_FLOAT_EQ(b.left - grid.left, knobs[i].column * (27 + 23));
        EXPECT_FLOAT_EQ(b.top - grid.top, knobs[i].row * (47 + 13));
    }

    const auto& chooser = panel->inputSelector();
    ASSERT_NE(chooser, nullptr);
    // The chooser must work on the model's own selector 0. With another selector the list would
    // look right while the processor never hears of the choice.
    EXPECT_EQ(chooser->selector().get(), m.getSidechainSelector(0).get());
    const Rect k = chooser->boundsInWindow();
    EXPECT_FLOAT_EQ(k.left - c.left, 5);
    EXPECT_FLOAT_EQ(k.right - c.left, 152);
    EXPECT_FLOAT_EQ(k.top - c.top, 120);
    EXPECT_EQ(chooser->getStyle<styles::DocTag>(), L"Allow a secondary audio input to control the phase shift amount.");
    // Collects the labels in order, so one comparison covers their number, their texts and their
    // sequence.
    std::vector<std::wstring> rows;
    for (const PopupMenuItem& item : chooser->dropDown()->items())
        rows.push_back(item.label());
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"Off", L"INPUT 3+4"}));
    EXPECT_EQ(chooser->dropDown()->selectedItem().label(), L"Off");
}

INSTANTIATE_TEST_SUITE_P(Scales, PhasePanelAtScale, ::testing::Values(1.0f, 2.0f));

// A knob drag is one bracket of host edits; choosing "INPUT 3+4" in the chooser hands the key
// input to the processor, whose next sub-block sounds different from a twin left on "Off".
TEST(PhasePanel, KnobDragIsOneEditAndTheChooserSwitchesTheNextSubBlock)
{
    // h is edited through its panel and the twin is left alone. As both run the same code on the
    // same input, any difference in their sound comes from the choice made in h.
    test::BundleResources resources;
    PhaseHost h(productId("wtpd"));
    PhaseHost twin(productId("wtpd"));
    h.show();
    auto& m = dynamic_cast<phasedistortion::PhaseDistortionEditorModel&>(h.model());
    h.handler.calls.clear();
    h.drag(*h.panel()->knobs()[0], 0, -40);
    EXPECT_GT(m.drive.value, 0.0f);
    expectOneBracket(h.handler, h.hostId(phasedistortion::PhaseDistortionIndex::drive));

    // The processors run alone here, without the synchroniser: both get the same drive.
    Dsp* dsps[2] = {h.vst3->getInstance().dsps[0].get(), twin.vst3->getInstance().dsps[0].get()};
    // The drag above changed only h's editor side, so the drive is written into both processors'
    // models by hand. Without this the twin could differ for that reason and not for the key
    // input.
    for (const PluginInstance* instance : {&h.vst3->getInstance(), &twin.vst3->getInstance()})
        instance->dspModel->setParameterValue(phasedistortion::PhaseDistortionIndex::drive, toRawData(1.0f));
    for (Dsp* d : dsps) {
        // prepare gives the processor its sample rate and reset clears what it remembers. Both are
        // done before the first block, so the two start from the same state.
        d->prepare(48000.0f);
        d->reset();
    }
    // Runs one block of 64 frames through one processor and returns its left channel. The main
    // input is a faster sine at half level, the key input a slower, louder one. Input and output
    // share the buffers, so l holds the result after the run.
    auto subBlock = [&](int which) {
        std::vector<float> l(64), r(64), kl(64), kr(64);
        for (int i = 0; i < 64; ++i) {
            l[static_cast<size_t>(i)] = 0.5f * std::sin(0.07f * static_cast<float>(i));
            r[static_cast<size_t>(i)] = l[static_cast<size_t>(i)];
            kl[static_cast<size_t>(i)] = kr[static_cast<size_t>(i)] = 0.9f * std::sin(0.013f * static_cast<float>(i));
        }
        // The buffers only point into the vectors and the context only points at key, so all of
        // these have to live until run returns.
        StereoBuffer key(kl.data(), kr.data());
        ProcessContext ctx;
        ctx.main = StereoBuffer(l.data(), r.data());
        ctx.frames = 64;
        // The key input is offered to both processors in each call. Whether it is used depends on
        // the selector alone.
        ctx.sidechain = &key;
        ctx.sidechainCount = 1;
        dsps[which]->run(ctx);
        return l;
    };
    // Samples are compared for exact equality, which holds because the same arithmetic runs on the
    // same numbers. The call also moves both processors on by one block, so they are still in step
    // for the second comparison.
    EXPECT_EQ(subBlock(0), subBlock(1)) << "both on \"Off\"";
    const auto& dropDown = h.panel()->inputSelector()->dropDown();
    ASSERT_EQ(dropDown->items().size(), 2u);
    // Chosen as by the user, through the drop-down and not through the model, so the whole way
    // from the list row to the processor is covered.
    dropDown->select(dropDown->items()[1], TipletDropDown::ByUser);
    EXPECT_EQ(m.getSidechainSelector(0)->getCurrent().id, 0);
    // Both are now in their second block with the same input, so unequal output can only come from
    // the key input h has begun to use.
    EXPECT_NE(subBlock(0), subBlock(1));
}


// ---- bitcrush ----

using BitcrushHost = HostedPanel<bitcrush::BitcrushPanel>;

bitcrush::BitcrushEditorModel& bitcrushModel(BitcrushHost& h)
{
    return dynamic_cast<bitcrush::BitcrushEditorModel&>(h.model());
}

class BitcrushPanelAtScale : public ::testing::TestWithParam<float>
{
};

TEST_P(BitcrushPanelAtScale, RateDisplayOverTwoRowsOfKnobs)
{
    test::BundleResources resources;
    BitcrushHost h(productId("wtbc"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().width, 157);
    EXPECT_EQ(content.size().height, 172);
    bitcrush::BitcrushEditorModel& m = bitcrushModel(h);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Bitcrush"));

    // Compares a control's place and size with a rectangle given relative to its parent, each
    // component on its own so that a failure names the one that is wrong.
    const auto expectBounds = [](const UIComponent& c, Rect bounds) {
        EXPECT_EQ(c.position().x, bounds.left);
        EXPECT_EQ(c.position().y, bounds.top);
        EXPECT_EQ(c.size().width, bounds.width());
        EXPECT_EQ(c.size().height, bounds.height());
    };
    const auto& display = panel->rateDisplay();
    expectBounds(*display, Rect::makeXYWH(6, 6, 145, 37));
    EXPECT_EQ(display->dragHandler.getParameter().get(), &m.rate);
    // A fifth of the standard sensitivity: the range takes 2000 units of drag instead of 400.
    EXPECT_EQ(display->dragSensitivity, 0.2f);
    // The stripe runs along the display's top row.
    const auto& stripe = panel->rateStripe();
    // The stripe is a child of the display, so its (0, 0) is the display's corner and it moves
    // along with it. It also needs a binding of its own, since it reads the parameter itself.
    EXPECT_EQ(stripe->parent().get(), display.get());
    expectBounds(*stripe, Rect::makeXYWH(0, 0, 145, 1));
    EXPECT_EQ(stripe->parameter().get(), &m.rate);

    const auto& grid = panel->knobGrid();
    expectBounds(*grid, Rect::makeXYWH(15, 56, 127, 107));
    const struct
    {
        ParameterBase* parameter;
        const wchar_t* label;
        // Steps of 50 and 60 units: a knob is 27 × 47, with gaps of 23 between columns and 13
        // between rows.
        float x, y;
    } knobs[] = {{&m.quantize, L"Quantize", 0, 0}, {&m.bits, L"Bits", 50, 0},     {&m.dither, L"Dither", 100, 0},
                 {&m.adcQuality, L"ADC Q", 0, 60}, {&m.dacQuality, L"DAC Q", 50, 60}, {&m.mix, L"Mix", 100, 60}};
    ASSERT_EQ(grid->children().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto& knob = panel->knob(i);
        EXPECT_EQ(grid->children()[static_cast<size_t>(i)], knob);
        EXPECT_EQ(knob->dragHandler.getParameter().get(), knobs[i].parameter);
        // Shorter captions such as "ADC Q" belong to the panel. The next test shows that the host
        // is still told the full name.
        EXPECT_EQ(knob->label()->text(), knobs[i].label);
        EXPECT_EQ(knob->sizeVariant, 1);
        expectBounds(*knob, Rect::makeXYWH(knobs[i].x, knobs[i].y, 27, 47));
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, BitcrushPanelAtScale, ::testing::Values(1.0f, 2.0f));

// A 400-unit drag moves Rate by a fifth of its range, as one edit the host sees; the knob's
// caption is the panel's alone.
TEST(BitcrushPanel, DraggingTheRateDisplayIsOneFinerGesture)
{
    test::BundleResources resources;
    BitcrushHost h(productId("wtbc"));
    h.show();
    bitcrush::BitcrushEditorModel& m = bitcrushModel(h);
    h.handler.calls.clear();
    const int32_t entries = h.undoEntries();
    // Downward lowers the value. 400 units at a fifth of the standard sensitivity are 0.2 of the
    // range, so ending on 0.8 means that Rate starts at its maximum.
    h.drag(*h.panel()->rateDisplay(), 0, 400);
    EXPECT_NEAR(m.rate.getNormalised(), 0.8f, 1e-4f);
    expectOneBracket(h.handler, h.hostId(bitcrush::BitcrushIndex::rate));
    EXPECT_EQ(h.undoEntries(), entries + 1);

    ParameterInfo info;
    ASSERT_EQ(h.controller->getParameterInfo(h.hostId(bitcrush::BitcrushIndex::adcQuality), info), kResultOk);
    // The host's title is an array of 16-bit characters ending in zero. It is copied one by one
    // because wchar_t is wider on some platforms, which rules out a cast.
    std::wstring title;
    for (int i = 0; info.title[i]; ++i)
        title.push_back(static_cast<wchar_t>(info.title[i]));
    EXPECT_EQ(title, L"ADC Quality");
}


// ---- frequency shifter ----

using FrequencyShifterHost = HostedPanel<frequencyshifter::FrequencyShifterPanel>;

frequencyshifter::FrequencyShifterEditorModel& frequencyShifterModel(FrequencyShifterHost& h)
{
    return dynamic_cast<frequencyshifter::FrequencyShifterEditorModel&>(h.model());
}

class FrequencyShifterPanelAtScale : public ::testing::TestWithParam<float>
{
};

// The content is as high as its only control needs: 6 above, 37 for the display and 6 below make
// 49.
TEST_P(FrequencyShifterPanelAtScale, OneShiftDisplayWithItsStripe)
{
    test::BundleResources resources;
    FrequencyShifterHost h(productId("wtfs"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().width, 157);
    EXPECT_EQ(content.size().height, 49);
    frequencyshifter::FrequencyShifterEditorModel& m = frequencyShifterModel(h);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Frequency Shifter"));
    EXPECT_EQ(panel->frame()->headerRow()->getStyle<styles::DocTag>(),
              L"Frequency shifter will shift all the frequencies in the input signal up or down by a certain "
              L"amount. This kind of shifting will ruin the harmonic content of the input signal, making it "
              L"sound dissonant.");

    const auto expectBounds = [](const UIComponent& c, Rect bounds) {
        EXPECT_EQ(c.position().x, bounds.left);
        EXPECT_EQ(c.position().y, bounds.top);
        EXPECT_EQ(c.size().width, bounds.width());
        EXPECT_EQ(c.size().height, bounds.height());
    };
    const auto& display = panel->shiftDisplay();
    // Exactly one child, so no stray control has been added; the stripe counts as the display's
    // child and not as the content's.
    ASSERT_EQ(content.children().size(), 1u);
    EXPECT_EQ(content.children()[0], display);
    expectBounds(*display, Rect::makeXYWH(6, 6, 145, 37));
    EXPECT_EQ(display->dragHandler.getParameter().get(), &m.shift);
    // A tenth of the standard sensitivity, which makes the range 4000 units long.
    EXPECT_EQ(display->dragSensitivity, 0.1f);
    // The stripe runs along the display's top row, half filled at 0 Hz.
    const auto& stripe = panel->shiftStripe();
    EXPECT_EQ(stripe->parent().get(), display.get());
    expectBounds(*stripe, Rect::makeXYWH(0, 0, 145, 1));
    EXPECT_EQ(stripe->parameter().get(), &m.shift);
    // No shift lies in the middle of the range, so a filled half is the neutral picture and not a
    // sign of a half-strength effect.
    EXPECT_EQ(stripe->parameter()->getNormalised(), 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Scales, FrequencyShifterPanelAtScale, ::testing::Values(1.0f, 2.0f));

// A 400-unit drag, the whole range of other displays, moves Shift by a tenth of its range
// (1000 Hz), rightward or upward, as one edit the host sees and one undo step.
TEST(FrequencyShifterPanel, A400UnitDragMovesShiftBy1000Hz)
{
    // Right and up are both positive directions and have to give the same result. The numbers
    // imply a range of 10000 Hz: 400 units × 0.1 / 400 is a tenth of it.
    const struct
    {
        float dx, dy;
    } drags[] = {{400, 0}, {0, -400}};
    for (const auto& d : drags) {
        SCOPED_TRACE(testing::Message() << d.dx << ", " << d.dy);
        test::BundleResources resources;
        // A fresh instance for each direction, so both drags start from 0 Hz and the final value
        // is the movement itself.
        FrequencyShifterHost h(productId("wtfs"));
        h.show();
        frequencyshifter::FrequencyShifterEditorModel& m = frequencyShifterModel(h);
        h.handler.calls.clear();
        const int32_t entries = h.undoEntries();
        h.drag(*h.panel()->shiftDisplay(), d.dx, d.dy);
        EXPECT_NEAR(m.shift.value, 1000.0f, 0.05f);
        expectOneBracket(h.handler, h.hostId(frequencyshifter::FrequencyShifterIndex::shift));
        EXPECT_EQ(h.undoEntries(), entries + 1);
    }
}

// ---- filter ----

using FilterHost = HostedPanel<filter::FilterPanel>;

filter::FilterEditorModel& filterModel(FilterHost& h) { return dynamic_cast<filter::FilterEditorModel&>(h.model()); }

// A window of a host's editor, enough for the UI to count as shown.
class StandInWindow : public UIWindow
{
public:
    // The identity mapping: window and screen coordinates coincide, so no offset enters into the
    // tests that use it.
    Point uiToScreen(float x, float y) override { return {x, y}; }
    // A non-zero handle that belongs to no real window, so it must not be handed to the operating
    // system.
    NativeView getNativeView() override { return 1; }
};

class FilterPanelAtScale : public ::testing::TestWithParam<float>
{
};

// Covers the panel from top to bottom. The order of the graph's children matters: children()[0] is
// painted first, so the spectrum lies beneath the curve.
TEST_P(FilterPanelAtScale, GraphTypeBarKnobsAndSlopeBoundToTheirParameters)
{
    test::BundleResources resources;
    FilterHost h(productId("wtfi"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    filter::FilterEditorModel& m = filterModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, filter::FilterPanel::contentHeight);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Filter"));

    // The graph: spectrum beneath, curve over it, both filling the area.
    const auto& graph = panel->graphArea();
    EXPECT_EQ(graph->boundsInWindow().left, 5);
    EXPECT_EQ(graph->size().width, content.size().width - 10);
    EXPECT_EQ(graph->size().height, 75);
    EXPECT_EQ(graph->backgroundColor(), themePalette().panel_background);
    ASSERT_EQ(graph->children().size(), 2u);
    EXPECT_EQ(graph->children()[0], panel->spectrumView());
    EXPECT_EQ(graph->children()[1], panel->bodePlot());
    for (const auto& layer : graph->children()) {
        EXPECT_EQ(layer->bounds(), Rect::makeXYWH(0, 0, graph->size().width, 75));
        // Neither layer takes the mouse; they are pictures only.
        EXPECT_FALSE(layer->isMouseEnabled());
    }
    const auto& spectrum = *panel->spectrumView();
    EXPECT_FALSE(spectrum.strokeEnabled());
    EXPECT_TRUE(spectrum.fillEnabled());
    // The spectrum and the curve get the same ends, 19 and 21000 Hz. They are drawn over one
    // another, so a peak in the sound lies under the matching place of the curve only while the
    // two axes agree.
    EXPECT_EQ(spectrum.minFrequency(), 19);
    EXPECT_EQ(spectrum.maxFrequency(), 21000);
    EXPECT_EQ(spectrum.falloff(), 80);
    const auto& plot = *panel->bodePlot();
    EXPECT_EQ(plot.dbMin(), -18);
    EXPECT_EQ(plot.dbMax(), 18);
    EXPECT_EQ(plot.hzMin(), 19);
    EXPECT_EQ(plot.hzMax(), 21000);
    EXPECT_EQ(plot.getStyle<styles::ActiveColor>(), themePalette().handle);
    // A background of 0 is fully transparent. An opaque one would cover the spectrum, because the
    // plot lies above it.
    EXPECT_EQ(plot.getStyle<styles::PanelBackgroundColor>(), 0u);

    // Seven type buttons right under the graph, each with its icon and its name as help.
    const auto& bar = panel->typeBar();
    EXPECT_EQ(bar->size().width, 146);
    EXPECT_EQ(bar->size().height, 17);
    EXPECT_EQ(bar->boundsInWindow().top, graph->boundsInWindow().bottom + 1);
    const wchar_t* names[] = {L"Low pass", L"Band pass", L"High pass", L"Notch", L"Low shelf", L"Peak", L"High shelf"};
    ASSERT_EQ(bar->buttons.size(), 7u);
    // The button's index is also the raw value of the type, so the names are in the order of the
    // parameter's values.
    for (int32_t t = 0; t < 7; ++t) {
        SCOPED_TRACE(t);
        const auto button = bar->button(t);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parameter.get(), &m.type);
        EXPECT_EQ(button->getStyle<styles::DocTag>(), names[t]);
        // The icon is the button's only child. The count is asserted because the next line reads
        // children()[0].
        ASSERT_EQ(button->children().size(), 1u);
        const auto icon = std::dynamic_pointer_cast<VectorDrawing>(button->children()[0]);
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->paths().empty()) << "the icon is in the bundle";
        // Band pass (1) and notch (3) sit one unit higher than the others.
        EXPECT_EQ(icon->margins().top, t == 1 || t == 3 ? 3 : 4);
        // The icon's own colours are replaced by one from the theme, so it stands out against its
        // button whatever the drawing file contains.
        EXPECT_TRUE(icon->isOverrideColor());
        EXPECT_EQ(icon->color(), themePalette().control_background);
        EXPECT_LE(icon->bounds().bottom, button->size().height) << "the icon fits its button";
    }
    // Valid types are 0 to 6. For 7 a drawing without paths is returned and not null, so the
    // result can be used without a check.
    EXPECT_TRUE(panel->makeTypeIcon(7)->paths().empty()) << "no resource for a type beyond the seven";

    // Three medium knobs in a centred row, the slope read-out below them.
    EXPECT_EQ(panel->cutoffKnob()->dragHandler.getParameter().get(), &m.cutoff);
    EXPECT_EQ(panel->qKnob()->dragHandler.getParameter().get(), &m.q);
    EXPECT_EQ(panel->gainKnob()->dragHandler.getParameter().get(), &m.gain);
    for (const auto& knob : {panel->cutoffKnob(), panel->qKnob(), panel->gainKnob()})
        EXPECT_EQ(knob->sizeVariant, 1);
    // The gain runs both ways from 0 dB, which lies in the middle of its range.
    EXPECT_FLOAT_EQ(panel->gainKnob()->origin, 0.5f) << "the arc grows from 0 dB";
    EXPECT_EQ(panel->qKnob()->boundsInWindow().left, panel->cutoffKnob()->boundsInWindow().right + 23);
    const Rect first = panel->cutoffKnob()->boundsInWindow(), last = panel->gainKnob()->boundsInWindow();
    // For a centred row the space left of the first knob equals the space right of the last, so
    // first.left + last.right is the content's width. One unit is allowed for rounding to pixels.
    EXPECT_NEAR(first.left + last.right, content.size().width, 1) << "the row is centred";
    const auto& slope = panel->slopeDisplay();
    EXPECT_EQ(slope->dragHandler.getParameter().get(), &m.slope);
    EXPECT_EQ(slope->label()->text(), L"\u00D7 1");
    EXPECT_GT(slope->boundsInWindow().top, panel->cutoffKnob()->boundsInWindow().bottom);
    // The slope display is the lowest control; 8 units below it end the content. If a row grows
    // without contentHeight growing, this is the check that fails.
    EXPECT_EQ(slope->boundsInWindow().bottom, content.boundsInWindow().bottom - 8) << "the content fits exactly";
    EXPECT_EQ(slope->boundsInWindow().right, content.boundsInWindow().right - 10);
}

INSTANTIATE_TEST_SUITE_P(Scales, FilterPanelAtScale, ::testing::Values(1.0f, 2.0f));

// Each tick takes whole chunks of 512 from the stream, keeps 1 to 512 samples waiting and
// analyses once, however long the backlog.
TEST(FilterPanel, DrainsTheStreamInWholeChunksAndAnalysesAtMostOncePerTick)
{
    // The number of chunks taken is (waiting − 1) / 512 in whole numbers. 512 gives none, 513 one
    // with 1 left, 1024 one with 512 left, 1025 two with 1 left. 65535 gives 127 chunks, 65024
    // samples, and leaves 511.
    test::BundleResources resources;
    const struct
    {
        int waiting;
        int left;
        int analyses;
    } cases[] = {{1, 1, 0}, {512, 512, 0}, {513, 1, 1}, {1024, 512, 1}, {1025, 1, 1}, {65535, 511, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waiting);
        // A new instance for each case, so the stream, the count of analyses and the window
        // position start at zero.
        FilterHost h(productId("wtfi"));
        h.show();
        const auto& panel = h.panel();
        filter::FilterAnalysisStream& stream = *filterModel(h).analysisStream;
        std::vector<float> samples(size_t(c.waiting), 0.25f);
        // The stream may take fewer samples than it is offered. The assertion makes sure that the
        // whole backlog is inside before the numbers below are compared.
        ASSERT_EQ(stream.write(samples.data(), c.waiting), c.waiting);
        const float before = panel->spectrumView()->timeSinceAnalysis();
        // Called directly in place of the UI's tick, so the test decides how many ticks there are.
        panel->update();
        EXPECT_EQ(stream.available(), c.left);
        EXPECT_EQ(panel->analyses(), c.analyses);
        // The analysis window is a ring of 2048 samples and the position is where the next chunk
        // goes. After 65024 samples it stands at 65024 mod 2048 = 1536.
        EXPECT_EQ(panel->windowPosition(), (c.waiting - c.left) % 2048);
        if (c.analyses == 0)
            EXPECT_EQ(panel->spectrumView()->timeSinceAnalysis(), before);
        EXPECT_TRUE(panel->isUpdatePending()) << "it runs again on the next tick";
        // A second tick without new sound. At most 512 samples are waiting, so nothing is taken
        // and no analysis is made.
        panel->update();
        EXPECT_EQ(stream.available(), c.left) << "nothing more arrived";
        EXPECT_EQ(panel->analyses(), c.analyses);
    }
}

// The processor writes only while a window shows the panel; a panel shown again starts from
// what plays now, not from what was left in the stream when it was closed.
TEST(FilterPanel, AsksForAudioOnlyWhileAWindowShowsIt)
{
    // The attached flag is what tells the processor to write. The test follows it through
    // attaching, detaching, attaching again and the destruction of the panel.
    test::BundleResources resources;
    FilterHost h(productId("wtfi"));
    filter::FilterEditorModel& m = filterModel(h);
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->listening());
    EXPECT_FALSE(m.panelAttached->load());
    std::vector<float> stale(3000, 1.0f);
    // Written by hand while no window is attached, to stand for sound left over from an earlier
    // showing.
    m.analysisStream->write(stale.data(), 3000);

    // Giving the UI a window populates the panel, raises the flag and empties the stream in one
    // go; show() is not needed here.
    h.ui().setWindow(std::make_shared<StandInWindow>());
    EXPECT_TRUE(panel->populated());
    EXPECT_TRUE(m.panelAttached->load());
    EXPECT_EQ(m.analysisStream->available(), 0) << "what waited was skipped";
    h.ui().setWindow(nullptr);
    EXPECT_FALSE(m.panelAttached->load());
    // Attached once more, so the flag is up when the panel is destroyed below. Otherwise the last
    // check would pass without the panel doing anything.
    h.ui().setWindow(std::make_shared<StandInWindow>());
    EXPECT_TRUE(m.panelAttached->load());
    // The test's own reference has to go first, or removing the panel from the root would not
    // destroy it. From here on the local name panel refers to a null pointer and must not be used;
    // the model lives on in the instance.
    h.panel_.reset();
    h.editor->ui->root()->removeAllChildren();
    EXPECT_FALSE(m.panelAttached->load()) << "a panel that goes away stops the feed";
}

// "Gain" acts on the shelves and the peak only: the knob looks active exactly for those,
// whatever set the type, and still edits either way. A click on a type is one host edit.
TEST(FilterPanel, GainLooksActiveOnlyForShelvesAndPeak)
{
    test::BundleResources resources;
    FilterHost h(productId("wtfi"));
    h.show();
    filter::FilterEditorModel& m = filterModel(h);
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->gainKnob()->enabled);
    for (int32_t t = 0; t < 7; ++t) {
        // Types 4, 5 and 6 are the low shelf, the peak and the high shelf. The host is given as
        // the source, so the knob must react to the parameter and not to the buttons.
        m.type.setRawValue(t, ParameterSource::host);
        EXPECT_EQ(panel->gainKnob()->enabled, t >= 4) << t;
    }

    h.handler.calls.clear();
    h.click(*panel->typeBar()->button(2));
    EXPECT_EQ(m.type.value, 2) << "High pass";
    expectOneBracket(h.handler, h.hostId(filter::FilterIndex::type));
    EXPECT_FALSE(panel->gainKnob()->enabled);
    // The clicks go from a type without gain to one with it and back, so the knob is seen
    // switching in both directions.
    h.click(*panel->typeBar()->button(5));
    EXPECT_TRUE(panel->gainKnob()->enabled);
    h.click(*panel->typeBar()->button(1));
    EXPECT_FALSE(panel->gainKnob()->enabled);

    const float before = m.gain.getNormalised();
    // Gain is inactive here because the last click chose the band pass. The drag still has to give
    // one complete edit.
    h.handler.calls.clear();
    h.drag(*panel->gainKnob(), 0, -40);
    EXPECT_GT(m.gain.getNormalised(), before) << "an inactive knob still edits";
    expectOneBracket(h.handler, h.hostId(filter::FilterIndex::gain));
}

// The curve shows the sections the processor runs: modulation moves it, the mark stays at
// the knob's cutoff; a new sample rate redraws curve and spectrum. Ticks never redesign.
TEST(FilterPanel, CurveFollowsTheModulatedValuesAndTheSampleRate)
{
    test::BundleResources resources;
    FilterHost h(productId("wtfi"));
    h.show();
    filter::FilterEditorModel& m = filterModel(h);
    const auto& panel = h.panel();
    const auto& plot = *panel->bodePlot();
    EXPECT_EQ(plot.sampleRate(), 48000.0f) << "drawn as at 48 kHz until the host sets a rate up";
    EXPECT_EQ(panel->spectrumView()->sampleRate(), 48000.0);
    // The rate is changed and put back, to show that the plot follows each call and to return to
    // 48 kHz for the levels below.
    m.setSampleRate(44100);
    EXPECT_EQ(plot.sampleRate(), 44100.0f);
    m.setSampleRate(48000);
    m.cutoff.setRawValue(1000.0f, ParameterSource::host);
    m.slope.setRawValue(3, ParameterSource::host);
    // Each step of the slope adds a second-order section, so 3 gives three of them and a
    // sixth-order filter.
    EXPECT_EQ(plot.sections().size(), 3u);
    // A sixth-order Butterworth low pass is 3.01 dB down at its cutoff. At 2 kHz the level is
    // −10·log10(1 + r^12), with r the ratio of the warped frequencies, tan(2000π/48000) /
    // tan(1000π/48000) = 2.0086, which gives −36.35. Without the warping it would be −36.12.
    EXPECT_NEAR(plot.levelDb(1000), -3.01, 0.02);
    EXPECT_NEAR(plot.levelDb(2000), -36.35, 0.05);

    // Designs are counted from here. The changes above made some already, so only differences to
    // this number are checked.
    const int64_t designs = panel->curveDesigns();
    for (int i = 0; i < 5; ++i)
        panel->update();
    h.ui().validate();
    EXPECT_EQ(panel->curveDesigns(), designs) << "nothing changed, nothing designed";

    // Modulation is added in the normalised range and leaves the parameter's value alone. It has
    // to cause exactly one new design.
    m.cutoff.setModulation(0.1f);
    EXPECT_EQ(panel->curveDesigns(), designs + 1);
    // The modulated position is mapped back to hertz in the way the parameter maps its own. The
    // check above 1500 makes sure the modulation moved far enough from 1000 for the comparisons
    // below to mean something.
    const float modulated = m.cutoff.mapper->fromNormalised(m.cutoff.getModulatedNormalised());
    EXPECT_GT(modulated, 1500.0f);
    FilterSectionBank bank;
    // A reference made by the processor's own filter bank with the same type, order, cutoff, Q,
    // gain and rate. Coefficients are then compared exactly, so a curve drawn from a formula of
    // its own would not pass.
    bank.design(0, 6, modulated, m.q.value, m.gain.value, 48000.0f);
    ASSERT_EQ(plot.sections().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(plot.sections()[i].coefficients.b0, bank.sections()[i].b0) << i;
        EXPECT_EQ(plot.sections()[i].coefficients.a1, bank.sections()[i].a1) << i;
    }
    EXPECT_NEAR(plot.levelDb(modulated), -3.01, 0.02) << "the curve moved to the modulated cutoff";
    // The mark belongs to the knob's setting and the curve to the modulated one, so the two part
    // while modulation runs.
    EXPECT_EQ(plot.markFrequency(), 1000.0f) << "its mark stays at the knob's";

    m.setSampleRate(96000);
    EXPECT_EQ(panel->sampleRate(), 96000);
    EXPECT_EQ(panel->spectrumView()->sampleRate(), 96000);
    EXPECT_EQ(plot.sampleRate(), 96000.0f);
    // One design for the modulation and one for the rate. A higher count would mean that a single
    // rate change is handled twice.
    EXPECT_EQ(panel->curveDesigns(), designs + 2);
    EXPECT_NEAR(plot.levelDb(modulated), -3.01, 0.02);
}


// ---- three-band EQ ----

using QuickEqHost = HostedPanel<quickeq::QuickEqPanel>;

quickeq::QuickEqEditorModel& quickEqModel(QuickEqHost& h)
{
    return dynamic_cast<quickeq::QuickEqEditorModel&>(h.model());
}

class QuickEqPanelAtScale : public ::testing::TestWithParam<float>
{
};

TEST_P(QuickEqPanelAtScale, StripOfSpectrumSplitAndCurveOverThreeKnobs)
{
    test::BundleResources resources;
    QuickEqHost h(productId("wtqe"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    quickeq::QuickEqEditorModel& m = quickEqModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 144);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"3-Band EQ"));

    // The strip: spectrum beneath, the split handles, the curve on top, all filling it.
    const auto& strip = panel->strip();
    EXPECT_EQ(strip->boundsInWindow().left, 5);
    EXPECT_EQ(strip->boundsInWindow().top, content.boundsInWindow().top + 3);
    EXPECT_EQ(strip->size().width, content.size().width - 10);
    EXPECT_EQ(strip->size().height, 75);
    EXPECT_EQ(strip->backgroundColor(), themePalette().panel_background);
    ASSERT_EQ(strip->children().size(), 3u);
    EXPECT_EQ(strip->children()[0], panel->spectrumView());
    EXPECT_EQ(strip->children()[1], panel->split());
    EXPECT_EQ(strip->children()[2], panel->bodePlot());
    for (const auto& layer : strip->children())
        EXPECT_EQ(layer->bounds(), Rect::makeXYWH(0, 0, strip->size().width, 75));
    // The curve lies above the split handles, so it has to let the pointer through. With the mouse
    // enabled on it, the handles beneath could not be reached.
    EXPECT_FALSE(panel->spectrumView()->isMouseEnabled());
    EXPECT_FALSE(panel->bodePlot()->isMouseEnabled());
    EXPECT_TRUE(panel->split()->isMouseEnabled()) << "the pointer reaches the handles";
    const auto& spectrum = *panel->spectrumView();
    EXPECT_FALSE(spectrum.strokeEnabled());
    EXPECT_TRUE(spectrum.fillEnabled());
    EXPECT_EQ(spectrum.minFrequency(), 19);
    EXPECT_EQ(spectrum.maxFrequency(), 21000);
    EXPECT_EQ(spectrum.falloff(), 80);
    const auto& plot = *panel->bodePlot();
    // The level axis goes a little past ±16, so a curve near the limits is not drawn on the very
    // edge of the strip.
    EXPECT_EQ(plot.dbMin(), -16.5f);
    EXPECT_EQ(plot.dbMax(), 16.5f);
    EXPECT_EQ(plot.hzMin(), 19);
    EXPECT_EQ(plot.hzMax(), 21000);
    EXPECT_EQ(plot.getStyle<styles::ActiveColor>(), themePalette().handle);
    EXPECT_EQ(plot.getStyle<styles::PanelBackgroundColor>(), 0u);
    EXPECT_EQ(panel->split()->getStyle<styles::DocTag>(), L"Click and drag to adjust low and high split frequencies.");

    // Low, Mid and High: medium knobs 88 below the content's top, 23 apart, centred, arcs from 0 dB.
    const std::shared_ptr<TipletKnob> knobs[] = {panel->lowKnob(), panel->midKnob(), panel->highKnob()};
    // In the same order as knobs, from left to right. The pointers are compared by address, so a
    // swapped pair is caught.
    const ParameterBase* bound[] = {&m.low, &m.mid, &m.high};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(knobs[k]->dragHandler.getParameter().get(), bound[k]);
        EXPECT_EQ(knobs[k]->sizeVariant, 1);
        EXPECT_FLOAT_EQ(knobs[k]->origin, 0.5f);
        // The strip ends at 3 + 75 = 78, which leaves a gap of 10 above the knobs.
        EXPECT_EQ(knobs[k]->boundsInWindow().top, content.boundsInWindow().top + 88);
        if (k > 0) {
            EXPECT_EQ(knobs[k]->boundsInWindow().left, knobs[k - 1]->boundsInWindow().right + 23);
        }
    }
    EXPECT_NEAR(knobs[0]->boundsInWindow().left + knobs[2]->boundsInWindow().right, content.size().width, 1);

    // Each handle's line lies in the middle of a device pixel.
    const float s = panel->split()->pixelScale();
    for (float f : {220.0f, 2200.0f, 25.0f, 15000.0f}) {
        // A line one pixel wide covers one column fully only when its centre is at a half, as in
        // 40.5. On a whole number it would be spread over two columns at half strength.
        const float x = panel->split()->drawnPositionOf(f) * s;
        EXPECT_EQ(x - std::floor(x), 0.5f) << f;
        // Moving the line to a pixel's middle may shift it by at most one device pixel, 1 / s
        // units; the tiny addition covers float rounding.
        EXPECT_NEAR(panel->split()->drawnPositionOf(f), panel->split()->positionOf(f), 1.0f / s + 1e-4f) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, QuickEqPanelAtScale, ::testing::Values(1.0f, 2.0f));

TEST(QuickEqPanel, DrainsTheStreamInWholeChunksAndAnalysesAtMostOncePerTick)
{
    // The same rule as for the filter's stream: whole chunks of 512, and never the last 1 to 512
    // samples. 600 waiting gives one chunk and leaves 88.
    test::BundleResources resources;
    const struct
    {
        int waiting;
        int left;
        int analyses;
    } cases[] = {{600, 88, 1}, {512, 512, 0}, {513, 1, 1}, {1024, 512, 1}, {65535, 511, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waiting);
        QuickEqHost h(productId("wtqe"));
        h.show();
        const auto& panel = h.panel();
        quickeq::QuickEqSpectrumStream& stream = *quickEqModel(h).spectrumStream;
        std::vector<float> samples(size_t(c.waiting), 0.25f);
        ASSERT_EQ(stream.write(samples.data(), c.waiting), c.waiting);
        panel->update();
        EXPECT_EQ(stream.available(), c.left);
        EXPECT_EQ(panel->analyses(), c.analyses);
        // The samples taken, modulo the 2048 of the analysis window. For a backlog of 65535 that
        // is 65024 mod 2048 = 1536.
        EXPECT_EQ(panel->windowPosition(), (c.waiting - c.left) % 2048);
        EXPECT_TRUE(panel->isUpdatePending()) << "it runs again on the next tick";
        panel->update();
        EXPECT_EQ(stream.available(), c.left) << "nothing more arrived";
        EXPECT_EQ(panel->analyses(), c.analyses);
    }
}

// The curve shows the shelves the processor runs, at the modulated values; a new sample rate
// redraws curve and spectrum. Ticks with nothing new design nothing and paint nothing.
TEST(QuickEqPanel, CurveFollowsTheModulatedValuesAndTheSampleRate)
{
    test::BundleResources resources;
    QuickEqHost h(productId("wtqe"));
    h.show();
    quickeq::QuickEqEditorModel& m = quickEqModel(h);
    const auto& panel = h.panel();
    const auto& plot = *panel->bodePlot();
    EXPECT_EQ(plot.sampleRate(), 48000.0f) << "drawn as at 48 kHz until the host sets a rate up";
    m.setSampleRate(44100);
    EXPECT_EQ(plot.sampleRate(), 44100.0f);
    EXPECT_EQ(panel->spectrumView()->sampleRate(), 44100.0);
    m.low.setRawValue(12.0f, ParameterSource::host);
    m.high.setRawValue(-6.0f, ParameterSource::host);
    // Two shelves make up the three bands: section 0 at the low split and section 1 at the high
    // one. This order is relied on in the coefficient checks below.
    ASSERT_EQ(plot.sections().size(), 2u);
    // Far below the low split the curve must reach the low band's gain, and far above the high
    // split the high band's. The upper tolerance is wider as 20 kHz is close to half the sample
    // rate of 44.1 kHz.
    EXPECT_NEAR(plot.levelDb(20), 12.0, 0.1);
    EXPECT_NEAR(plot.levelDb(20000), -6.0, 0.3);

    // Painting once in full clears what is still pending from the setup, so a render counted below
    // can come only from the ticks.
    auto surface = test::renderAll(h.ui());
    auto token = std::make_shared<int>(0);
    int renders = 0;
    // Does what a window would do when the UI reports a dirty region and counts it. Rendering
    // inside the callback uses up the region, so each report stands for a new request.
    h.ui().onDirtyRegion.connect(token, [&](const Region& dirty) {
        ++renders;
        h.ui().render(surface->canvas(), dirty);
    });
    const int64_t designs = panel->curveDesigns();
    for (int i = 0; i < 5; ++i) {
        panel->update();
        h.ui().validate();
    }
    EXPECT_EQ(panel->curveDesigns(), designs) << "nothing changed, nothing designed";
    EXPECT_EQ(renders, 0) << "nothing changed, nothing painted";

    // Only the high split is modulated. The mark at 3000 Hz checks that it has clearly left its
    // default of 2200 Hz.
    m.highSplit.setModulation(0.2f);
    EXPECT_EQ(panel->curveDesigns(), designs + 1);
    const float modulated = m.highSplit.mapper->fromNormalised(m.highSplit.getModulatedNormalised());
    EXPECT_GT(modulated, 3000.0f);
    // Every value as the processor takes it: through its mapping, modulation included.
    const auto taken = [](const Parameter<float, false>& p) { return p.mapper->fromNormalised(p.getModulatedNormalised()); };
    BiquadCoefficients lo, hi;
    // Designed with the function the shelves come from, at the rate of 44.1 kHz set above. Using
    // another rate here would make the exact comparison fail even with a correct curve.
    designBandShelves(lo, hi, taken(m.lowSplit), modulated, taken(m.low), taken(m.mid), taken(m.high), 44100.0f);
    EXPECT_EQ(plot.sections()[1].coefficients.b0, hi.b0);
    EXPECT_EQ(plot.sections()[1].coefficients.a1, hi.a1);
    EXPECT_EQ(plot.sections()[0].coefficients.b0, lo.b0);

    m.setSampleRate(96000);
    EXPECT_EQ(panel->sampleRate(), 96000);
    EXPECT_EQ(panel->spectrumView()->sampleRate(), 96000);
    EXPECT_EQ(plot.sampleRate(), 96000.0f);
    // The modulation counts for one design and the new rate for one more.
    EXPECT_EQ(panel->curveDesigns(), designs + 2);
}

// The split control on its own in the panel's strip: pointer positions in UI units from the
// strip's left edge (20 units is a hair more, past the rounding of the way from window pixels
// to control coordinates).
struct SplitRig
{
    // Fixes the scale at 1 and lays the panel out before a test asks for positions. The resources
    // are declared ahead of the host, so they exist before the instance is made and outlive it.
    SplitRig() : h(productId("wtqe"))
    {
        h.ui().setUIScale(1);
        h.show();
        h.ui().validate();
    }
    quickeq::EqSplit& split() const { return *h.panel()->split(); }
    quickeq::QuickEqEditorModel& model() { return quickEqModel(h); }
    // Read afresh on each call, so it stays right after a new layout.
    float left() const { return split().boundsInWindow().left; }
    float middle() const { return (split().boundsInWindow().top + split().boundsInWindow().bottom) / 2; }
    // Where the control puts a frequency, in units from the strip's left edge, which is the form
    // that moveTo and pressAt expect.
    float at(float frequency) const { return split().positionOf(frequency); }
    // The UI takes pixels.
    float scale() const { return h.ui().pixelScale(); }
    // A plain pointer move to an absolute place. It does not touch lastX, so after using it during
    // a press, moveBy would still go on from the old place.
    void moveTo(float x) { h.ui().mouseMoveTo((left() + x) * scale(), middle() * scale()); }
    // Moves on from lastX and passes both the new position and the movement since the last event.
    // It relies on pressAt having set lastX. Steps add up: moveBy(10) and then moveBy(-20) end 10
    // left of the press.
    void moveBy(float dx)
    {
        const float from = lastX;
        lastX += dx;
        h.ui().mouseMove((left() + lastX) * scale(), middle() * scale(), (lastX - from) * scale(), 0);
    }
    // Goes to the place first, so the handle there is hovered when the button goes down, then
    // remembers the place for moveBy.
    void pressAt(float x, int button = 0)
    {
        moveTo(x);
        lastX = x;
        h.ui().mouseDown(button);
    }

    test::BundleResources resources;
    QuickEqHost h;
    // The pointer's last position during a press, in units from the strip's left edge, not pixels.
    float lastX = 0;
};

// A handle can be caught from up to 20 units on either side, and −1 means that none is near. The
// cases lie just inside and just outside the limit for both handles.
TEST(EqSplit, HoverTakesTheNearerHandleWithin20Units)
{
    SplitRig r;
    quickeq::QuickEqEditorModel& m = r.model();
    const float low = r.at(220), high = r.at(2200);
    const struct
    {
        float x;
        int32_t hovered;
    } cases[] = {{low + 19.9f, 0},   {low - 19.9f, 0}, {low - 20.001f, -1}, {high - 19.9f, 1},
                 {high + 20.001f, -1}, {high, 1},      {low, 0}};
    for (const auto& c : cases) {
        r.moveTo(c.x);
        EXPECT_EQ(r.split().hoveredHandle(), c.hovered) << c.x;
    }
    // Handles closer than 40 units: the point halfway hovers the low split.
    m.lowSplit.setRawValue(600.0f, ParameterSource::host);
    m.highSplit.setRawValue(700.0f, ParameterSource::host);
    r.moveTo((r.at(600) + r.at(700)) / 2);
    EXPECT_EQ(r.split().hoveredHandle(), 0);
    // Leaving the window has to clear the hover even though no move to another place was reported.
    r.h.ui().mouseLeave();
    EXPECT_EQ(r.split().hoveredHandle(), -1);
}

TEST(EqSplit, DragMovesByThePointersMovementAndStopsAtTheRangeEnd)
{
    // The control keeps a drag position of its own that runs on past the limits while the value is
    // held at them. The steps below walk that position over the limit and back.
    SplitRig r;
    quickeq::QuickEqEditorModel& m = r.model();
    const int32_t entries = r.h.undoEntries();
    r.h.handler.calls.clear();
    const float start = r.at(220);
    // Pressed 3 units beside the handle. The value must still be exactly 220, because the drag
    // counts movement and not the distance between pointer and handle.
    r.pressAt(start + 3); // the handle does not jump to the pointer
    EXPECT_EQ(r.split().draggedHandle(), 0);
    EXPECT_EQ(m.lowSplit.value, 220.0f);
    r.moveBy(10);
    // Expected from start + 10 and not start + 13: the 3 units between pointer and handle play no
    // part.
    EXPECT_NEAR(m.lowSplit.value, r.split().frequencyAt(start + 10), 0.01f);
    // Far past 600 Hz: it stays there, and comes back only once the drag is back below x(600).
    const float beyond = r.at(600) + 30 - (start + 10);
    r.moveBy(beyond);
    EXPECT_EQ(m.lowSplit.value, 600.0f);
    // From 30 past the limit to 10 past it: still beyond, so the value does not move. The second
    // step of −20 lands 10 before the limit and the value follows again. Had the position been
    // clamped as well, the first step would already have lowered it.
    r.moveBy(-20);
    EXPECT_EQ(m.lowSplit.value, 600.0f);
    r.moveBy(-20);
    EXPECT_LT(m.lowSplit.value, 600.0f);
    EXPECT_NEAR(m.lowSplit.value, r.split().frequencyAt(r.at(600) - 10), 0.5f);
    r.h.ui().mouseUp(0);
    EXPECT_EQ(r.split().draggedHandle(), -1);
    // The stretch at the limit does not split the gesture: the host sees a single bracket and the
    // history a single entry for the whole way.
    expectOneBracket(r.h.handler, r.h.hostId(quickeq::QuickEqIndex::lowSplit));
    EXPECT_EQ(r.h.undoEntries(), entries + 1);

    // The fine-tune modifier (shift) turns 10 units of movement into 2.
    const float from = r.at(m.highSplit.value);
    r.pressAt(from);
    EXPECT_EQ(r.split().draggedHandle(), 1);
    // Pressed after the drag began, so the modifier has to be looked at for each move and not only
    // at the start. It scales by a fifth: 10 units become 2.
    r.h.ui().modifierDown(0);
    r.moveBy(10);
    r.h.ui().modifierUp(0);
    // The drag position is compared first, then the place of the resulting value, which has passed
    // through the frequency mapping and may be a little less exact.
    EXPECT_NEAR(r.split().dragPosition(), from + 2, 1e-3f);
    EXPECT_NEAR(r.at(m.highSplit.value), from + 2, 1e-2f);
    // Ends the second drag. Without it the button would still be down when the rig is destroyed.
    r.h.ui().mouseUp(0);
}

TEST(EqSplit, PressesAwayFromTheHandlesAreTakenButDoNothing)
{
    SplitRig r;
    quickeq::QuickEqEditorModel& m = r.model();
    // The middle between the handles is equally far from both, so one assertion on the distance to
    // the high handle covers the low one too.
    const float between = (r.at(220) + r.at(2200)) / 2;
    ASSERT_GT(r.at(2200) - between, 20);
    r.h.handler.calls.clear();
    r.moveTo(between);
    // The press is taken although it starts nothing, so it does not fall through to whatever lies
    // beneath the strip.
    EXPECT_TRUE(r.h.ui().mouseDown(0)) << "the press is consumed";
    EXPECT_EQ(r.split().draggedHandle(), -1);
    r.moveBy(15);
    r.h.ui().mouseUp(0);
    // Not even an empty begin and end may reach the host, as it could take them for a touch on the
    // parameter.
    EXPECT_TRUE(r.h.handler.calls.empty());
    r.h.ui().mouseDoubleClick(0);
    EXPECT_EQ(m.lowSplit.value, 220.0f);
    EXPECT_EQ(m.highSplit.value, 2200.0f);

    // A double-click on the high handle sets it back to 2200 Hz.
    m.highSplit.setRawValue(9000.0f, ParameterSource::host);
    r.moveTo(r.at(9000));
    // The full sequence of a double-click as the UI receives it: press, release, double-click
    // event, release. The value has to be back at its default after it.
    r.h.ui().mouseDown(0);
    r.h.ui().mouseUp(0);
    r.h.ui().mouseDoubleClick(0);
    r.h.ui().mouseUp(0);
    EXPECT_EQ(m.highSplit.value, 2200.0f);
}

TEST(EqSplit, ARightClickOnAHandleAsksForItsParameterMenu)
{
    // The request for a menu comes with the release of button 1. It counts when the pointer is
    // still within reach of the handle it pressed.
    SplitRig r;
    quickeq::QuickEqEditorModel& m = r.model();
    auto token = std::make_shared<int>(0);
    std::vector<ParameterBase*> asked;
    // Listens at the panel, above the split control, so the event has to bubble up to it. Its
    // parameters are noted down and the event is stopped there, so it goes no further up.
    r.h.panel()->eventSlot<ParameterContextEvent>().connect(token, [&](ParameterContextEvent& e) {
        for (const auto& p : e.parameters())
            asked.push_back(p.get());
        e.stopPropagation();
    });
    const float low = r.at(220), high = r.at(2200);
    // Released 5 or 10 units away, still inside the 20, the menu is asked for. Released 25 away
    // from the low handle it is not.
    const struct
    {
        float press, release;
        ParameterBase* expected;
    } cases[] = {{low, low + 5, &m.lowSplit}, {high, high - 10, &m.highSplit}, {low, low + 25, nullptr}};
    for (const auto& c : cases) {
        asked.clear();
        r.pressAt(c.press, 1);
        r.moveTo(c.release);
        r.h.ui().mouseUp(1);
        // Only the splits' menus count: the frame beneath may offer its own.
        const auto askedFor = [&](ParameterBase* p) { return std::find(asked.begin(), asked.end(), p) != asked.end(); };
        if (c.expected) {
            EXPECT_TRUE(askedFor(c.expected)) << c.press;
        } else {
            EXPECT_FALSE(askedFor(&m.lowSplit) || askedFor(&m.highSplit)) << c.press << " to " << c.release;
        }
    }
}

// A modulated split shows where it is taken as a translucent line; the handle stays at the
// set value and the curve follows the modulated one.
TEST(EqSplit, AModulatedSplitDrawsItsModulatedPosition)
{
    SplitRig r;
    quickeq::QuickEqEditorModel& m = r.model();
    r.h.ui().setUIScale(1);
    // The picture without modulation. The later one is compared with it pixel by pixel, so the
    // scale must be the same for both.
    auto plain = test::renderAll(r.h.ui());
    // The connection marks the split as a modulation target, and setModulation then supplies the
    // amount. The connection must exist for the handler to report the target as modulated.
    auto modulation = m.addModulation({7, 0}, {ModulationOwner::self, static_cast<uint16_t>(quickeq::QuickEqIndex::highSplit)});
    ASSERT_NE(modulation, nullptr);
    m.highSplit.setModulation(0.15f);
    r.h.ui().validate();
    r.h.ui().validate();
    EXPECT_TRUE(r.split().highArea()->handler.isTargetModulated());
    const float moved = m.highSplit.mapper->fromNormalised(m.highSplit.getModulatedNormalised());
    auto shown = test::renderAll(r.h.ui());
    // At scale 1 units and pixels coincide. The drawn position lies in the middle of a pixel, so
    // cutting off the fraction gives the column that holds the line.
    const int x = static_cast<int>(r.left() + r.split().drawnPositionOf(moved));
    const int y = static_cast<int>(r.middle() + 20);
    EXPECT_NE(shown->pixel(x, y), plain->pixel(x, y)) << "a line at the modulated frequency";
    const int handle = static_cast<int>(r.left() + r.split().drawnPositionOf(2200.0f));
    // Looked at 10 units above the middle, at the column of 2200 Hz. An unchanged pixel means that
    // the handle neither moved nor changed its colour there.
    EXPECT_EQ(shown->pixel(handle, y - 30), plain->pixel(handle, y - 30)) << "the handle stays";
    EXPECT_EQ(m.highSplit.value, 2200.0f);
    const auto taken = [](const Parameter<float, false>& p) { return p.mapper->fromNormalised(p.getModulatedNormalised()); };
    BiquadCoefficients lo, hi;
    designBandShelves(lo, hi, taken(m.lowSplit), moved, taken(m.low), taken(m.mid), taken(m.high), 48000.0f);
    // The expected shelves are designed with the modulated high split, and the high shelf is
    // section 1. The handle shows the set value while the curve shows what the processor runs.
    EXPECT_EQ(r.h.panel()->bodePlot()->sections()[1].coefficients.a1, hi.a1) << "the curve follows";
}

// Without width the axis has no length: the pointer is ignored rather than giving a split an
// infinite or undefined value.
TEST(EqSplit, AtNoWidthThePointerIsIgnored)
{
    test::BundleResources resources;
    QuickEqHost h(productId("wtqe"));
    h.ui().setUIScale(1);
    h.show();
    const auto& split = h.panel()->split();
    quickeq::QuickEqEditorModel& m = quickEqModel(h);
    // With 0 the axis has no length, and at 0.5 it is narrower than a pixel. A position divided by
    // such a width is useless as a frequency.
    for (float width : {0.0f, 0.5f}) {
        split->setFixedWidth(width);
        h.ui().validate();
        // Asserted because the layout might widen the control again, and the rest would then test
        // an ordinary strip.
        ASSERT_EQ(split->size().width, width);
        const Rect b = split->boundsInWindow();
        h.handler.calls.clear();
        const float s = h.ui().pixelScale();
        h.ui().mouseMoveTo(b.left * s, (b.top + b.bottom) / 2 * s);
        EXPECT_EQ(split->hoveredHandle(), -1);
        // Goes through each way the pointer can edit: hover, press, a drag of 30 units and a
        // double-click. None may change a value or reach the host.
        h.ui().mouseDown(0);
        h.ui().mouseMove((b.left + 30) * s, (b.top + b.bottom) / 2 * s, 30 * s, 0);
        h.ui().mouseUp(0);
        h.ui().mouseDoubleClick(0);
        h.ui().mouseUp(0);
        EXPECT_EQ(m.lowSplit.value, 220.0f);
        EXPECT_EQ(m.highSplit.value, 2200.0f);
        EXPECT_TRUE(h.handler.calls.empty());
    }
}

// ---- chorus and phaser ----

using ChorusHost = HostedPanel<chorus::ChorusPanel>;
using PhaserHost = HostedPanel<phaser::PhaserPanel>;

chorus::ChorusEditorModel& chorusModel(ChorusHost& h) { return dynamic_cast<chorus::ChorusEditorModel&>(h.model()); }
phaser::PhaserEditorModel& phaserModel(PhaserHost& h) { return dynamic_cast<phaser::PhaserEditorModel&>(h.model()); }

// The grid's six cells: three a row, rows 13 apart and columns 23 apart, the grid centred.
void expectKnobGrid(const GridContainer& grid, const UIComponent& content,
                    const std::vector<std::shared_ptr<UIComponent>>& cells)
{
    // The six cells are compared with the grid's children by identity and order. A mismatch in
    // number ends this helper before any index is used.
    ASSERT_EQ(grid.children().size(), 6u);
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(grid.children()[k], cells[k]) << k;
    EXPECT_EQ(grid.position().y, 6);
    // Twice the left margin plus the width equals the content's width when the grid is centred.
    // One unit is allowed because positions may be rounded to pixels.
    EXPECT_NEAR(grid.position().x * 2 + grid.size().width, content.size().width, 1.0f) << "centred";
    // Taken from the middle column. The first column is no use as a measure, since the chorus
    // leaves its lower cell empty and without a size of its own.
    const float secondRow = cells[1]->position().y + cells[1]->size().height + 13;
    // For the same reason the cells 0 and 3 are left out of the position checks. The remaining
    // four form two columns of two.
    for (size_t k : {1u, 2u, 4u, 5u}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(cells[k]->position().y, k < 3 ? 0.0f : secondRow);
        // Only the right column is measured against its left neighbour; for cells 1 and 4 the
        // neighbour is in the first column.
        if (k % 3 == 2)
            EXPECT_EQ(cells[k]->position().x, cells[k - 1]->position().x + cells[k - 1]->size().width + 23);
        // The partner of a cell in the other row is three places away: 1 with 4 and 2 with 5.
        // Equal x means that the rows line up as columns.
        EXPECT_EQ(cells[k]->position().x, cells[k < 3 ? k + 3 : k - 3]->position().x) << "columns";
    }
}

class ChorusPanelAtScale : public ::testing::TestWithParam<float>
{
};

// The grid has six cells but only five knobs. The picker is a separate control laid over the free
// cell, not a child of the grid.
TEST_P(ChorusPanelAtScale, KnobGridAndTapsPickerBoundToTheirParameters)
{
    test::BundleResources resources;
    ChorusHost h(productId("wtch"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    chorus::ChorusEditorModel& m = chorusModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Chorus"));
    const auto& grid = *panel->knobGrid();
    // Cell 3 is handed in from the grid itself, so the helper accepts it as it is; the check below
    // then makes sure it is no knob.
    expectKnobGrid(grid, content,
                   {panel->delayKnob(), panel->depthKnob(), panel->rateKnob(), grid.children()[3], panel->spreadKnob(),
                    panel->mixKnob()});
    EXPECT_FALSE(std::dynamic_pointer_cast<TipletKnob>(grid.children()[3])) << "the picker's cell is empty";
    const struct
    {
        TipletKnob* knob;
        ParameterBase* parameter;
    } knobs[] = {{panel->delayKnob().get(), &m.delay},
                 {panel->depthKnob().get(), &m.depth},
                 {panel->rateKnob().get(), &m.rate},
                 {panel->spreadKnob().get(), &m.spread},
                 {panel->mixKnob().get(), &m.mix}};
    for (const auto& k : knobs) {
        EXPECT_EQ(k.knob->dragHandler.getParameter().get(), k.parameter);
        EXPECT_EQ(k.knob->sizeVariant, 1);
        // A registered selector is what makes a knob available as a target while modulation is
        // assigned.
        EXPECT_TRUE(k.knob->modulationSelector().isRegistered());
    }

    const auto& picker = *panel->tapsPicker();
    EXPECT_EQ(picker.parameter.get(), &m.taps);
    EXPECT_EQ(picker.position().x, 9);
    // The picker starts level with the second row: the grid begins at 6 and a row step is 47 + 13
    // = 60, which makes 66.
    EXPECT_EQ(picker.position().y, 66);
    EXPECT_EQ(picker.size().width, 38);
    const auto& entries = picker.list()->children();
    ASSERT_EQ(entries.size(), 2u);
    auto entry = [&](size_t i) { return std::dynamic_pointer_cast<TipletListPickerItem>(entries[i]); };
    ASSERT_TRUE(entry(0) && entry(1));
    EXPECT_EQ(entry(0)->label()->text(), L"2");
    EXPECT_EQ(entry(1)->label()->text(), L"3");
    EXPECT_LT(entry(0)->position().y, entry(1)->position().y);
    EXPECT_TRUE(entry(0)->isSelected());

    // Nothing shows or hides with the voices.
    for (int32_t taps : {1, 0}) {
        m.taps.setRawValue(taps, ParameterSource::host);
        h.ui().validate();
        EXPECT_EQ(content.size().height, 122);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ChorusPanelAtScale, ::testing::Values(1.0f, 2.0f));

// Entry 1 shows "3" but has the raw value 1: the parameter stores the position of the choice, not
// the number of taps.
TEST(ChorusPanel, ChoosingThreeIsOneGestureAndOneUndoStep)
{
    test::BundleResources resources;
    ChorusHost h(productId("wtch"));
    h.show();
    chorus::ChorusEditorModel& m = chorusModel(h);
    const int32_t entries = h.undoEntries();
    h.handler.calls.clear();
    const auto& items = h.panel()->tapsPicker()->list()->children();
    h.click(*items[1]);
    EXPECT_EQ(m.taps.value, 1);
    expectOneBracket(h.handler, h.hostId(chorus::ChorusIndex::taps));
    EXPECT_EQ(h.undoEntries(), entries + 1);
    // The host's automation moves the picker back.
    m.taps.setRawValue(0, ParameterSource::host);
    h.ui().validate();
    // The selection must come from the parameter. If the picker remembered its last click, it
    // would still show "3" after the host's change.
    EXPECT_TRUE(std::dynamic_pointer_cast<TipletListPickerItem>(items[0])->isSelected());
    EXPECT_FALSE(std::dynamic_pointer_cast<TipletListPickerItem>(items[1])->isSelected());
}

class PhaserPanelAtScale : public ::testing::TestWithParam<float>
{
};

// The same grid as the chorus, with all six cells filled. Besides the bindings, the default of
// each parameter is checked through the text it shows.
TEST_P(PhaserPanelAtScale, SixKnobsBoundToTheirParameters)
{
    test::BundleResources resources;
    PhaserHost h(productId("wtph"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    h.ui().setUIScale(GetParam());
    h.show();
    phaser::PhaserEditorModel& m = phaserModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 122);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Phaser"));
    expectKnobGrid(*panel->knobGrid(), content,
                   {panel->cutoffKnob(), panel->rateKnob(), panel->depthKnob(), panel->orderKnob(), panel->spreadKnob(),
                    panel->mixKnob()});
    const struct
    {
        TipletKnob* knob;
        ParameterBase* parameter;
        // U+202F is a narrow no-break space between number and unit, so an ordinary space in the
        // formatter would make these comparisons fail.
        const wchar_t* text;
    } knobs[] = {{panel->cutoffKnob().get(), &m.cutoff, L"500\u202FHz"},
                 {panel->rateKnob().get(), &m.rate, L"0.60\u202FHz"},
                 {panel->depthKnob().get(), &m.depth, L"50\u202F%"},
                 {panel->orderKnob().get(), &m.order, L"3"},
                 {panel->spreadKnob().get(), &m.spread, L"50\u202F%"},
                 {panel->mixKnob().get(), &m.mix, L"100\u202F%"}};
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.parameter->name.str());
        EXPECT_EQ(k.knob->dragHandler.getParameter().get(), k.parameter);
        EXPECT_EQ(k.knob->sizeVariant, 1);
        EXPECT_EQ(k.parameter->getText(), k.text);
        // "Order" is no modulation target: its knob offers none.
        EXPECT_EQ(k.knob->modulationSelector().isRegistered(), k.parameter != &m.order);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, PhaserPanelAtScale, ::testing::Values(1.0f, 2.0f));

TEST(PhaserPanel, DraggingOrderMovesInSteps)
{
    test::BundleResources resources;
    PhaserHost h(productId("wtph"));
    h.show();
    phaser::PhaserEditorModel& m = phaserModel(h);
    h.handler.calls.clear();
    // 60 units upward, enough to pass at least one step from the default of 3.
    h.drag(*h.panel()->orderKnob(), 0, -60);
    EXPECT_GT(m.order.value, 3);
    // Order runs from 1 to 7, six steps. Order 4 is normalised to 0.5, and 0.5 × 6 = 3 = 4 − 1. A
    // value between two steps would give a fraction here.
    EXPECT_EQ(m.order.getNormalised() * 6.0f, static_cast<float>(m.order.value - 1)) << "on a step";
    expectOneBracket(h.handler, h.hostId(phaser::PhaserIndex::order));
}


// ---- reverb ----

using ReverbHost = HostedPanel<reverb::ReverbPanel>;

reverb::ReverbEditorModel& reverbModel(ReverbHost& h) { return dynamic_cast<reverb::ReverbEditorModel&>(h.model()); }

class ReverbPanelAtScale : public ::testing::TestWithParam<float>
{
};

// Six knobs in the shared grid. For each one the binding, the default text and the help text are
// checked together, so a parameter tied to the wrong knob is noticed in more than one way.
TEST_P(ReverbPanelAtScale, SixMediumKnobsInTwoRows)
{
    test::BundleResources resources;
    ReverbHost h(productId("wtrv"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    h.ui().setUIScale(GetParam());
    h.show();
    reverb::ReverbEditorModel& m = reverbModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 122);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Reverb"));
    EXPECT_EQ(panel->frame()->headerRow()->getStyle<styles::DocTag>(),
              L"Reverb adds the sense of space to any sound by emulating the sound bouncing off the walls in a "
              L"physical room.");
    expectKnobGrid(*panel->knobGrid(), content,
                   {panel->decayKnob(), panel->dampenKnob(), panel->sizeKnob(), panel->widthKnob(),
                    panel->earlyKnob(), panel->mixKnob()});
    const struct
    {
        TipletKnob* knob;
        ParameterBase* parameter;
        // Null where the default text is not checked, as for the decay time.
        const wchar_t* text;
        const wchar_t* help;
    } knobs[] = {
        {panel->decayKnob().get(), &m.decay, nullptr,
         L"The reverberation time, i.e. the time it takes for the reverb to go silent after sound has passed through "
         L"it."},
        {panel->dampenKnob().get(), &m.dampen, L"24.0\u202FdB/s",
         L"Adds damping to high frequencies so that they decay faster than low frequencies."},
        {panel->sizeKnob().get(), &m.size, L"100\u202F%",
         L"Adjust the size of the virtual room that reverb simulates. Ranges from closet to church."},
        {panel->widthKnob().get(), &m.width, L"100\u202F%",
         L"Adjusts the stereo width of the reverb. At 100% the left and right channels are completely uncorrelated "
         L"in the wet sound."},
        {panel->earlyKnob().get(), &m.early, L"0\u202F%",
         L"Adjusts the balance between early and late reflections. A higher value will give a brighter and more "
         L"responsive reverb."},
        {panel->mixKnob().get(), &m.mix, L"100\u202F%",
         L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through."}};
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.parameter->name.str());
        EXPECT_EQ(k.knob->dragHandler.getParameter().get(), k.parameter);
        EXPECT_EQ(k.knob->sizeVariant, 1);
        if (k.text) {
            EXPECT_EQ(k.parameter->getText(), k.text);
        }
        EXPECT_EQ(k.parameter->helpText.str(), k.help);
        EXPECT_TRUE(k.knob->modulationSelector().isRegistered());
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ReverbPanelAtScale, ::testing::Values(1.0f, 2.0f));

// An upward drag on Size: the value rises, the host sees one bracket and the history gains one
// entry.
TEST(ReverbPanel, DraggingAKnobIsOneHostEditAndOneUndoEntry)
{
    test::BundleResources resources;
    ReverbHost h(productId("wtrv"));
    h.show();
    reverb::ReverbEditorModel& m = reverbModel(h);
    const float before = m.size.getNormalised();
    const int32_t entries = h.undoEntries();
    h.handler.calls.clear();
    h.drag(*h.panel()->sizeKnob(), 0, -40);
    EXPECT_GT(m.size.getNormalised(), before);
    expectOneBracket(h.handler, h.hostId(reverb::ReverbIndex::size));
    EXPECT_EQ(h.undoEntries(), entries + 1);
}


// ---- dual delay ----

using DualDelayHost = HostedPanel<dualdelay::DualDelayPanel>;

dualdelay::DualDelayEditorModel& dualDelayModel(DualDelayHost& h)
{
    return dynamic_cast<dualdelay::DualDelayEditorModel&>(h.model());
}

class DualDelayPanelAtScale : public ::testing::TestWithParam<float>
{
};

// Seven knobs in a grid of three columns fill two rows and start a third, where Mix stands alone
// at the left. The shared helper for six cells does not fit, so the rule is written out for any
// number.
TEST_P(DualDelayPanelAtScale, SevenMediumKnobsInACentredGrid)
{
    test::BundleResources resources;
    DualDelayHost h(productId("wtdd"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    dualdelay::DualDelayEditorModel& m = dualDelayModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, dualdelay::DualDelayPanel::contentHeight);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Dual Delay"));
    EXPECT_EQ(panel->frame()->headerRow()->getStyle<styles::DocTag>(), L"Dual Delay");

    const GridContainer& grid = *panel->knobGrid();
    const std::vector<std::shared_ptr<TipletKnob>> cells = {
        panel->timeKnob(),   panel->ratioKnob(), panel->decayKnob(), panel->crosstalkKnob(),
        panel->spreadKnob(), panel->toneKnob(),  panel->mixKnob()};
    ASSERT_EQ(grid.children().size(), cells.size());
    for (size_t k = 0; k < cells.size(); ++k)
        EXPECT_EQ(grid.children()[k], cells[k]) << k;
    EXPECT_EQ(grid.position().y, 6);
    EXPECT_NEAR(grid.position().x * 2 + grid.size().width, content.size().width, 1.0f) << "centred";
    const float rowStep = cells[0]->size().height + 13;
    for (size_t k = 0; k < cells.size(); ++k) {
        SCOPED_TRACE(k);
        // k / 3 is the row and k % 3 the column in whole numbers. Knob 6 is thus in row 2, column
        // 0, at twice the row step.
        EXPECT_EQ(cells[k]->position().y, static_cast<float>(k / 3) * rowStep) << "rows of three";
        EXPECT_EQ(cells[k]->position().x, cells[k % 3]->position().x) << "columns";
        // The first knob of a row has no left neighbour; its predecessor in the list is at the end
        // of the row above.
        if (k % 3 != 0) {
            EXPECT_EQ(cells[k]->position().x, cells[k - 1]->position().x + cells[k - 1]->size().width + 23);
        }
    }
    // The grid and its bottom margin fill the content.
    EXPECT_EQ(grid.position().y + grid.size().height + 9, content.size().height);

    const struct
    {
        TipletKnob* knob;
        ParameterBase* parameter;
        const wchar_t* text;
    } knobs[] = {{panel->timeKnob().get(), &m.time, L"200\u202Fms"},
                 {panel->ratioKnob().get(), &m.ratio, L"0.618"},
                 {panel->decayKnob().get(), &m.decay, nullptr},
                 {panel->crosstalkKnob().get(), &m.crosstalk, L"50\u202F%"},
                 {panel->spreadKnob().get(), &m.spread, L"50\u202F%"},
                 {panel->toneKnob().get(), &m.tone, L"0\u202F%"},
                 {panel->mixKnob().get(), &m.mix, L"50\u202F%"}};
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.parameter->name.str());
        EXPECT_EQ(k.knob->dragHandler.getParameter().get(), k.parameter);
        EXPECT_EQ(k.knob->sizeVariant, 1);
        // Only the Tone arc grows from the top, both ways.
        EXPECT_EQ(k.knob->origin, k.knob == panel->toneKnob().get() ? 0.5f : 0.0f);
        if (k.text) {
            EXPECT_EQ(k.parameter->getText(), k.text);
        }
        // Only Mix carries a help text.
        EXPECT_EQ(k.parameter->helpText.str().empty(), k.parameter != &m.mix);
        EXPECT_TRUE(k.knob->modulationSelector().isRegistered());
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, DualDelayPanelAtScale, ::testing::Values(1.0f, 2.0f));

// Tone starts in the middle of its range at 0 %, so the upward drag has room and makes a real
// change.
TEST(DualDelayPanel, DraggingAKnobIsOneHostEditAndOneUndoEntry)
{
    test::BundleResources resources;
    DualDelayHost h(productId("wtdd"));
    h.show();
    dualdelay::DualDelayEditorModel& m = dualDelayModel(h);
    const float before = m.tone.getNormalised();
    const int32_t entries = h.undoEntries();
    h.handler.calls.clear();
    h.drag(*h.panel()->toneKnob(), 0, -40);
    EXPECT_GT(m.tone.getNormalised(), before);
    expectOneBracket(h.handler, h.hostId(dualdelay::DualDelayIndex::tone));
    EXPECT_EQ(h.undoEntries(), entries + 1);
}


// ---- ensemble ----

using UnisonHost = HostedPanel<unison::UnisonPanel>;

unison::UnisonEditorModel& unisonModel(UnisonHost& h) { return dynamic_cast<unison::UnisonEditorModel&>(h.model()); }

// A clock that stands still unless a test moves it.
int64_t unisonClockNow = 1000000;
// A plain function, because the scene takes a function pointer and a lambda with captures would
// not fit. It reads a variable shared by the whole file which one test moves forward, so tests may
// rely on differences in time but not on its absolute value.
int64_t unisonFixedClock() { return unisonClockNow; }

class UnisonPanelAtScale : public ::testing::TestWithParam<float>
{
};

// The scene, the voices display, a row of three knobs and a drop-down from top to bottom. The
// display starts at 39 while the strip above reaches to 45, so the two overlap by 6 units on
// purpose of the expected layout.
TEST_P(UnisonPanelAtScale, StripDisplayKnobsAndDropDownInPlace)
{
    test::BundleResources resources;
    UnisonHost h(productId("wtun"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    h.ui().setUIScale(GetParam());
    h.show();
    unison::UnisonEditorModel& m = unisonModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 173);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Ensemble"));

    const auto& strip = *panel->visualizer();
    EXPECT_EQ(strip.position().x, 0);
    EXPECT_EQ(strip.position().y, 0);
    EXPECT_EQ(strip.size().height, 45);
    EXPECT_EQ(strip.size().width, content.size().width);

    const auto& display = *panel->voicesDisplay();
    EXPECT_EQ(display.position().x, 6);
    EXPECT_EQ(display.position().y, 39);
    EXPECT_EQ(display.size().height, 22);
    EXPECT_EQ(display.size().width, content.size().width - 12);

    const auto& grid = *panel->knobGrid();
    EXPECT_EQ(grid.position().y, 74);
    // Centred when both margins are equal. The check tolerates one unit of rounding.
    EXPECT_NEAR(grid.position().x * 2 + grid.size().width, content.size().width, 1.0f) << "centred";
    ParameterBase* const knobs[] = {&m.detune, &m.spread, &m.mix};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(panel->knob(k)->dragHandler.getParameter().get(), knobs[k]);
        EXPECT_EQ(panel->knob(k)->sizeVariant, 1);
        EXPECT_EQ(panel->knob(k)->position().y, 0);
    }

    // The title and the three names are checked in order, since the later test picks "Sine" by its
    // place in this list.
    const auto& dropDown = *panel->motionDropDown();
    EXPECT_EQ(dropDown.position().y, 133);
    EXPECT_EQ(dropDown.position().x, 6);
    EXPECT_TRUE(dropDown.showTitle());
    EXPECT_EQ(dropDown.title(), L"Motion");
    ASSERT_EQ(dropDown.items().size(), 3u);
    const wchar_t* names[] = {L"Random", L"Symmetric", L"Sine"};
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(dropDown.items()[k].label(), names[k]);
    EXPECT_EQ(dropDown.getStyle<styles::DocTag>(), L"Selects the pattern in which the voices are modulated.");
}

INSTANTIATE_TEST_SUITE_P(Scales, UnisonPanelAtScale, ::testing::Values(1.0f, 2.0f));

// A drag that starts over the strip, 20 above the display, reaches the display: one gesture.
TEST(UnisonPanel, DragOverTheStripChangesVoicesAsOneGesture)
{
    // The strip takes no edits of its own. A press on it has to be handed on to the display below,
    // which then edits as if it had been pressed itself.
    test::BundleResources resources;
    UnisonHost h(productId("wtun"));
    h.show();
    unison::UnisonEditorModel& m = unisonModel(h);
    const int32_t entries = h.undoEntries();
    h.handler.calls.clear();
    const Rect b = h.panel()->voicesDisplay()->boundsInWindow();
    const float s = h.ui().pixelScale();
    // 20 units above the display's top is y = 19 in the content, inside the strip and outside the
    // display, which begins at 39.
    const float x = (b.left + 40) * s, y = (b.top - 20) * s;
    h.ui().mouseMoveTo(x, y);
    h.ui().mouseDown(0);
    // Two moves of 100 units upward. The deltas are given beside the positions because a drag adds
    // up movement and does not look at where the pointer is.
    h.ui().mouseMove(x, y - 100 * s, 0, -100 * s);
    h.ui().mouseMove(x, y - 200 * s, 0, -100 * s);
    h.ui().mouseUp(0);
    h.ui().validate();
    EXPECT_GT(m.voices.value, 8);
    expectOneBracket(h.handler, unison::UnisonIndex::voices);
    EXPECT_EQ(h.undoEntries(), entries + 1);
}

TEST(UnisonPanel, PickingSineSetsMotionAsOneUndoStep)
{
    test::BundleResources resources;
    UnisonHost h(productId("wtun"));
    h.show();
    unison::UnisonEditorModel& m = unisonModel(h);
    const int32_t entries = h.undoEntries();
    h.handler.calls.clear();
    const auto& dropDown = h.panel()->motionDropDown();
    // Selected through the drop-down as by the user. The source matters: it is what turns the
    // choice into a gesture for the host and an entry in the history.
    dropDown->select(dropDown->items()[2], TipletDropDown::ByUser);
    EXPECT_EQ(m.motion.value, unison::UnisonConstants::Sine);
    expectOneBracket(h.handler, unison::UnisonIndex::motion);
    EXPECT_EQ(h.undoEntries(), entries + 1);
}

// The scene: n dots, their depth and size by Spread, the phase by the clock and Detune.
TEST(UnisonPanel, SceneFollowsVoicesSpreadAndTheClock)
{
    test::BundleResources resources;
    UnisonHost h(productId("wtun"));
    h.show();
    unison::UnisonEditorModel& m = unisonModel(h);
    unison::Visualizer& scene = *h.panel()->visualizer();
    // Set after show(), because the scene exists only once the panel is populated. From here on
    // time moves only when the test moves it.
    scene.setClock(&unisonFixedClock);
    // Whatever the real clock did before, the paints below start on table points (the
    // tables' interpolation may step a little past 0..1 between points) and stand still.
    scene.lastTime = unisonClockNow;
    // The phases are put on fixed values so that the positions do not depend on how long the setup
    // took on the real clock.
    scene.delayPhase = scene.heightPhase = 0.0;
    scene.depthPhase = 0.5;
    const float w = scene.size().width, hh = scene.size().height;
    // The projection divides by depth: x = w/2 + 1.84·w·X/z and y = h/2 + 1.84·w·(Y/z − 1/4.9).
    // For X = −1 at z = 3.9 the shift is 1.84/3.9 = 0.4718 of the width, at 5.9 only 0.3119, so
    // the floor narrows toward the back.
    const Point nearLeft = unison::Visualizer::project(w, hh, -1, 1, 3.9f);
    const Point farLeft = unison::Visualizer::project(w, hh, -1, 1, 5.9f);
    EXPECT_NEAR(nearLeft.x, w / 2 - 0.47179487f * w, 1e-3f);
    // The near edge lies below the middle, the far edge above it. At a depth of 4.9 the bracket is
    // zero and the point falls exactly on h/2, which the check at no spread relies on.
    EXPECT_NEAR(nearLeft.y, hh / 2 + 0.09628469f * w, 1e-3f);
    EXPECT_NEAR(farLeft.x, w / 2 - 0.3118644f * w, 1e-3f);
    EXPECT_NEAR(farLeft.y, hh / 2 - 0.06364578f * w, 1e-3f);

    auto surface = Surface::make(int32_t(w), int32_t(hh));
    // Paints the scene straight onto a surface of its own size, without the UI. Clearing first
    // matters because the scene may leave parts unpainted, and the pictures are compared later.
    auto paint = [&] {
        Canvas& canvas = surface->canvas();
        canvas.clear(0xFF000000u);
        scene.paint(canvas);
    };
    // The number of dots is taken over when the scene is painted. 16 comes last on purpose: the
    // loops below go over 16 points.
    for (int32_t n : {2, 9, 16}) {
        m.voices.setRawValue(n, ParameterSource::host);
        paint();
        EXPECT_EQ(scene.voiceCount(), n);
    }
    // At no spread every dot lies on the middle row, one size; the shadow's row is h/2.
    m.spread.setRawValue(0.0f, ParameterSource::host);
    paint();
    for (int32_t v = 0; v < 16; ++v) {
        const auto& p = scene.voicePoints()[static_cast<size_t>(v)];
        // Without spread no dot leaves the middle depth, so each one is projected at 4.9 and lies
        // on h/2.
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_NEAR(unison::Visualizer::project(w, hh, p.x, 1, 4.9f).y, hh / 2, 1e-3f);
    }
    m.spread.setRawValue(1.0f, ParameterSource::host);
    paint();
    for (int32_t v = 0; v < 16; ++v) {
        // The radius falls with depth, 10 / (4.9 + z). With z between −1 and 1 it stays between
        // 10/5.9 = 1.69 and 10/3.9 = 2.56.
        const float radius = 10.0f / (4.9f + scene.voicePoints()[static_cast<size_t>(v)].z);
        EXPECT_GE(radius, 10.0f / 5.9f - 1e-5f);
        EXPECT_LE(radius, 10.0f / 3.9f + 1e-5f);
        // Depth must not grow from one point to the next. The dots are painted in this order, so
        // nearer ones cover those behind them.
        if (v > 0)
            EXPECT_GE(scene.voicePoints()[static_cast<size_t>(v) - 1].z, scene.voicePoints()[static_cast<size_t>(v)].z)
                << "farthest first";
    }

    // With the clock still, two paints agree; a second of clock moves the delay phase by 4.2
    // table points at full Detune, 0.2 at none.
    paint();
    // A copy, because the next paint writes into the same surface. Comparing with the live pixels
    // would compare the picture with itself.
    const std::vector<uint32_t> first(surface->pixels(), surface->pixels() + surface->width() * surface->height());
    paint();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), surface->pixels()));
    // At full Detune the phase moves 4.2 points a second and at none 0.2, so a slow drift remains
    // even then.
    for (const auto& [detune, points] : {std::pair{1.0f, 4.2}, std::pair{0.0f, 0.2}}) {
        m.detune.setRawValue(detune, ParameterSource::host);
        // This paint brings the scene up to the present time with the new Detune, so the phase
        // read next starts from a known moment.
        paint();
        const double before = scene.delayPhase;
        // One second in microseconds. The phase is a fraction of a table of 1024 points, hence the
        // factor of 1024 in the comparison.
        unisonClockNow += 1000000;
        paint();
        EXPECT_NEAR((scene.delayPhase - before) * 1024.0, points, 1e-6) << detune;
    }
}

// ---- flanger ----

using FlangerHost = HostedPanel<flanger::FlangerPanel>;

flanger::FlangerEditorModel& flangerModel(FlangerHost& h)
{
    return dynamic_cast<flanger::FlangerEditorModel&>(h.model());
}

class FlangerPanelAtScale : public ::testing::TestWithParam<float>
{
};

// Nine cells with a free one at index 3, where the picker is laid over. That cell has no size, so
// it cannot serve as a neighbour to measure from, which accounts for the special cases below.
TEST_P(FlangerPanelAtScale, StripOverTheKnobGridAndTheScrollPicker)
{
    test::BundleResources resources;
    FlangerHost h(productId("wtfl"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    flanger::FlangerEditorModel& m = flangerModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 244);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Flanger"));

    const auto& strip = *panel->visualizer();
    EXPECT_EQ(strip.position().x, 5);
    EXPECT_EQ(strip.position().y, 4);
    EXPECT_EQ(strip.size().width, content.size().width - 10);
    EXPECT_EQ(strip.size().height, 54);

    const auto& grid = *panel->knobGrid();
    ASSERT_EQ(grid.children().size(), 9u);
    EXPECT_EQ(grid.position().y, 68);
    EXPECT_NEAR(grid.position().x * 2 + grid.size().width, content.size().width, 1.0f) << "centred";
    EXPECT_FALSE(std::dynamic_pointer_cast<TipletKnob>(grid.children()[3])) << "the picker's cell is empty";
    const struct
    {
        // The place in the grid. 3 is missing from the list because it belongs to the picker.
        size_t cell;
        ParameterBase* parameter;
        float origin;
    } knobs[] = {{0, &m.delay, 0.0f},  {1, &m.depth, 0.0f},    {2, &m.rate, 0.0f},
                 {4, &m.offset, 0.5f}, {5, &m.motion, 0.5f},   {6, &m.spread, 0.0f},
                 {7, &m.feedback, 0.5f}, {8, &m.mix, 0.0f}};
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.parameter->name.str());
        const auto knob = std::dynamic_pointer_cast<TipletKnob>(grid.children()[k.cell]);
        ASSERT_TRUE(knob);
        EXPECT_EQ(knob->dragHandler.getParameter().get(), k.parameter);
        EXPECT_EQ(knob->sizeVariant, 1);
        // Offset, Motion and Feedback can be negative as well as positive, so their arcs grow from
        // the middle.
        EXPECT_EQ(knob->origin, k.origin);
        // Rows 13 apart, columns 23 apart (the picker's empty cell has no size of its own).
        const auto& cell = grid.children()[k.cell];
        const auto& top = grid.children()[k.cell % 3];
        EXPECT_EQ(cell->position().x, top->position().x);
        // The first column has no left neighbour, and the left neighbour of cell 4 is the empty
        // cell. Both are left out of the gap check.
        if (k.cell % 3 != 0 && k.cell != 4) {
            const auto& left = grid.children()[k.cell - 1];
            EXPECT_EQ(cell->position().x, left->position().x + left->size().width + 23);
        }
        // For most cells the one above is three places back. For cell 6 that would be the empty
        // cell 3, so cell 7 is measured below cell 4 instead, and cell 6 then only has to be level
        // with cell 7.
        if (k.cell >= 3) {
            const auto& up = grid.children()[k.cell - 3 == 3 ? 4 : k.cell - 3];
            const auto& side = grid.children()[k.cell - 3 == 3 ? 7 : k.cell];
            EXPECT_EQ(side->position().y, up->position().y + up->size().height + 13);
            EXPECT_EQ(cell->position().y, side->position().y);
        }
    }
    EXPECT_EQ(panel->offsetKnob(), grid.children()[4]);
    EXPECT_EQ(panel->motionKnob(), grid.children()[5]);

    const auto& picker = *panel->scrollPicker();
    EXPECT_EQ(picker.parameter.get(), &m.scroll);
    EXPECT_EQ(picker.position().x, 9);
    // Level with the second row: the grid starts at 68 and a row step is 60, which gives 128.
    EXPECT_EQ(picker.position().y, 128);
    EXPECT_EQ(picker.size().width, 38);
    const auto& entries = picker.list()->children();
    ASSERT_EQ(entries.size(), 2u);
    auto entry = [&](size_t i) { return std::dynamic_pointer_cast<TipletListPickerItem>(entries[i]); };
    ASSERT_TRUE(entry(0) && entry(1));
    EXPECT_EQ(entry(0)->label()->text(), L"on");
    EXPECT_EQ(entry(1)->label()->text(), L"off");
    EXPECT_LT(entry(0)->position().y, entry(1)->position().y);
    // "off" is listed second and is the default, so a new instance does not scroll.
    EXPECT_TRUE(entry(1)->isSelected());
}

INSTANTIATE_TEST_SUITE_P(Scales, FlangerPanelAtScale, ::testing::Values(1.0f, 2.0f));

// Offset and Motion act only with Scroll: they look active exactly while it is on, whatever
// set it, both at once.
TEST(FlangerPanel, OffsetAndMotionLookActiveOnlyWhileScrolling)
{
    test::BundleResources resources;
    FlangerHost h(productId("wtfl"));
    h.show();
    flanger::FlangerEditorModel& m = flangerModel(h);
    const auto& panel = h.panel();
    // Fails if one knob is switched without the other, then answers for both.
    auto active = [&] {
        EXPECT_EQ(panel->offsetKnob()->enabled, panel->motionKnob()->enabled);
        return panel->offsetKnob()->enabled;
    };
    EXPECT_FALSE(active());
    const auto& items = panel->scrollPicker()->list()->children();
    h.handler.calls.clear();
    // The first entry is "on" with the raw value 1, so the list runs against the order of the
    // values.
    h.click(*items[0]);
    EXPECT_EQ(m.scroll.value, 1);
    EXPECT_TRUE(active());
    expectOneBracket(h.handler, h.hostId(flanger::FlangerIndex::scroll));
    // The host's automation, then a preset.
    m.scroll.setRawValue(0, ParameterSource::host);
    EXPECT_FALSE(active());
    // A change that comes from a loaded state has its own source. The knobs must react to it just
    // as they do to the user and the host.
    m.scroll.setRawValue(1, ParameterSource::state);
    EXPECT_TRUE(active());
    EXPECT_TRUE(panel->feedbackKnob()->enabled) << "Feedback acts in both modes";
}

// Points of the comb: the start, the 1001 curve points, the end.
TEST(FlangerPanel, CombFollowsThePublishedDelayAndPhase)
{
    using V = flanger::FlangerVisualizer;
    // combPath is pure geometry and is called without a panel. The size is that of the strip, 147
    // × 54.
    const float w = 147.0f, h = 54.0f;
    const struct
    {
        // At phase 0 the middle of the comb is a peak at 5 % of the height, 0.05 × 54 = 2.7. Half
        // a turn makes it a trough at 95 %, 51.3. The least delay has its peak at the same place.
        float delay;
        float phase;
        float centreY;
    } cases[] = {{0.02f, 0.0f, 2.7f}, {0.02f, 0.5f, 51.3f}, {0.00001f, 0.0f, 2.7f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << ", " << c.phase);
        const Path path = V::combPath(c.delay, c.phase, w, h);
        const auto& points = path.pointList();
        ASSERT_EQ(points.size(), 1003u);
        // Index 0 is the start and 1 to 1001 are the curve, so 501 is the curve's middle point and
        // has to lie at w/2.
        EXPECT_NEAR(points[501].x, w / 2, 1e-4f);
        EXPECT_NEAR(points[501].y, c.centreY, 1e-3f);
        // The path begins and ends 5 units outside the strip at half height, so its end pieces are
        // not seen at the edges.
        EXPECT_EQ(points.front().x, -5.0f);
        EXPECT_EQ(points.front().y, h / 2);
        EXPECT_EQ(points.back().x, w + 5.0f);
        EXPECT_EQ(points.back().y, h / 2);
    }
    // The delay is squeezed for display: 0.00001 to 0.02 s becomes 0.00001 to 0.0015 s. The
    // shortest stays as it is and the longest is much reduced, so the teeth of the comb can still
    // be told apart.
    EXPECT_NEAR(V::displayDelay(0.02f), 0.0015f, 1e-7f);
    EXPECT_NEAR(V::displayDelay(0.00001f), 0.00001f, 1e-10f);
    // On a logarithmic scale the middle is the geometric mean. √(0.02 · 0.00001) = 0.000447 must
    // go to √(0.0015 · 0.00001) = 0.000122.
    const float middle = std::sqrt(0.02f * 0.00001f);
    EXPECT_NEAR(V::displayDelay(middle), std::sqrt(0.0015f * 0.00001f), 1e-8f) << "logarithmic";
    // Zero, a negative number and NaN have no usable logarithm and are treated as the shortest
    // delay. The equality also rules out that NaN is passed on, since NaN equals nothing.
    for (float d : {0.0f, -0.001f, std::nanf("")}) {
        EXPECT_EQ(V::displayDelay(d), V::displayDelay(0.00001f)) << d;
        EXPECT_TRUE(V::combPath(d, 0.3f, w, h).isFinite()) << d;
    }
}

// The strip follows each published pair of values, and only them.
TEST(FlangerPanel, StripRepaintsWithThePublishedValues)
{
    test::BundleResources resources;
    FlangerHost h(productId("wtfl"));
    flanger::FlangerEditorModel& m = flangerModel(h);
    // Renders the panel and cuts out the strip: rows 29 to 82, below the header of 25 and the
    // margin of 4, and columns 5 to 151. Restricting it to the strip keeps changes elsewhere from
    // counting.
    auto strip = [&](const char* name) {
        auto surface = h.render(1.0f, 298, name);
        std::vector<uint32_t> pixels;
        for (int y = 25 + 4; y < 25 + 58; ++y)
            for (int x = 5; x < 152; ++x)
                pixels.push_back(surface->pixel(x, y));
        return pixels;
    };
    m.currentDelay.setRawValue(0.003f, ParameterSource::host);
    const auto before = strip("flanger-strip-a");
    // Two renders in a row without a new value have to match exactly; otherwise the strip would be
    // running on a clock of its own.
    EXPECT_EQ(strip("flanger-strip-b"), before) << "nothing published, nothing moves";
    // Phase and delay are changed one after the other, so each is shown to move the picture by
    // itself.
    m.currentPhase.setRawValue(0.25f, ParameterSource::host);
    const auto turned = strip("flanger-strip-c");
    EXPECT_NE(turned, before);
    m.currentDelay.setRawValue(0.009f, ParameterSource::host);
    EXPECT_NE(strip("flanger-strip-d"), turned);
}

// The fill under a flat comb (the least delay) is the active colour at 64/255 over the
// strip's background.
TEST(FlangerPanel, FillIsTheActiveColourAtAQuarter)
{
    test::BundleResources resources;
    FlangerHost h(productId("wtfl"));
    flanger::FlangerEditorModel& m = flangerModel(h);
    // With the shortest delay the comb is almost flat near the top, so the point looked at below
    // is surely under it and inside the fill.
    m.currentDelay.setRawValue(0.00001f, ParameterSource::host);
    m.currentPhase.setRawValue(0.0f, ParameterSource::host);
    auto surface = h.render(1.0f, 298, "flanger-fill");
    const uint32_t bg = themePalette().panel_background, fg = themePalette().active;
    // The strip's middle column, 15 units below its top. The curve is at about 2.7 there, far
    // enough away not to mix its outline into the pixel.
    const uint32_t pixel = surface->pixel(78, 25 + 4 + 15);
    for (int shift : {0, 8, 16}) {
        const float b = float((bg >> shift) & 0xFF), f = float((fg >> shift) & 0xFF);
        // Ordinary blending per channel. A background of 40 under a colour of 200 would give 40 +
        // 160 · 64/255 = 80.2. The tolerance of 1.5 covers rounding in the renderer.
        const float expected = b + (f - b) * 64.0f / 255.0f;
        EXPECT_NEAR(float((pixel >> shift) & 0xFF), expected, 1.5f) << shift;
    }
}

// ---- ring modulator ----

using RingHost = HostedPanel<ringmod::RingModPanel>;

ringmod::RingModEditorModel& ringModel(RingHost& h) { return dynamic_cast<ringmod::RingModEditorModel&>(h.model()); }

// Whole cycles in the picture: rising zero crossings, with the picture's first frame at the
// phase it starts on.
int risingCrossings(const std::array<float, ringmod::RingModPanel::displayFrames>& v)
{
    // Counts steps from below zero to zero or above. A sample of exactly 0 counts as above, so a
    // crossing is never counted twice. A wave that starts on a rising zero has no sample before
    // it, so that one is not counted and the caller has to add it.
    int n = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < 0.0f && v[i] >= 0.0f)
            ++n;
    return n;
}

class RingPanelAtScale : public ::testing::TestWithParam<float>
{
};

// A display over a grid of five knobs, with the source chooser at the bottom. The last row of the
// grid is not full, so the position checks use the column's top knob and the left neighbour.
TEST_P(RingPanelAtScale, DisplayOverTheKnobGridAndTheModulatorChooser)
{
    test::BundleResources resources;
    RingHost h(productId("wtrm"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    h.ui().setUIScale(GetParam());
    h.show();
    ringmod::RingModEditorModel& m = ringModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 228);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Ring Mod"));

    const auto& display = *panel->waveDisplay();
    EXPECT_EQ(display.position().x, 5);
    EXPECT_EQ(display.position().y, 4);
    EXPECT_EQ(display.size().width, content.size().width - 10);
    EXPECT_EQ(display.size().height, 54);
    // The range goes to ±2 although the gain stays within ±1 at the defaults, so such a curve
    // fills only the middle half of the display.
    EXPECT_EQ(display.minValue, -2.0f);
    EXPECT_EQ(display.maxValue, 2.0f);
    EXPECT_EQ(display.margin, 1.5f);
    EXPECT_FALSE(display.showZeroLine);
    EXPECT_TRUE(display.showFill && display.showOutline);
    // The display reads the panel's own array and does not copy it. The panel can therefore write
    // new values in place, but the array must not move or go away before the display does.
    EXPECT_EQ(display.samples, panel->displayValues().data());
    EXPECT_EQ(display.sampleCount, 256);

    const auto& grid = *panel->knobGrid();
    ASSERT_EQ(grid.children().size(), 5u);
    EXPECT_EQ(grid.position().y, 68);
    EXPECT_NEAR(grid.position().x * 2 + grid.size().width, content.size().width, 1.0f) << "centred";
    const struct
    {
        ParameterBase* parameter;
        float origin;
        // An empty caption on the knob means that it shows the parameter's name; only Frequency
        // gets a shorter one.
        const wchar_t* label; // null: the parameter's name
    } knobs[] = {{&m.bias, 0.0f, nullptr},
                 {&m.rectify, 0.5f, nullptr},
                 {&m.mix, 0.0f, nullptr},
                 {&m.frequency, 0.0f, L"Freq."},
                 {&m.spread, 0.0f, nullptr}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(knobs[i].parameter->name.str());
        const auto knob = std::dynamic_pointer_cast<TipletKnob>(grid.children()[i]);
        ASSERT_TRUE(knob);
        EXPECT_EQ(knob->dragHandler.getParameter().get(), knobs[i].parameter);
        EXPECT_EQ(knob->sizeVariant, 1);
        EXPECT_EQ(knob->origin, knobs[i].origin);
        EXPECT_EQ(knob->labelText, knobs[i].label ? knobs[i].label : L"");
        // Rows 13 apart, columns 23 apart.
        const auto& top = grid.children()[i % 3];
        EXPECT_EQ(knob->position().x, top->position().x);
        if (i % 3 != 0) {
            const auto& left = grid.children()[i - 1];
            EXPECT_EQ(knob->position().x, left->position().x + left->size().width + 23);
        }
        // The last row holds two knobs, and each is measured against the knob three places before
        // it.
        if (i >= 3)
            EXPECT_EQ(knob->position().y, top->position().y + top->size().height + 13);
    }
    EXPECT_EQ(panel->frequencyKnob(), grid.children()[3]);
    EXPECT_EQ(panel->spreadKnob(), grid.children()[4]);

    const auto& chooser = panel->inputSelector();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->selector().get(), m.getSidechainSelector(0).get());
    EXPECT_FLOAT_EQ(chooser->boundsInWindow().top - content.boundsInWindow().top, 187);
    EXPECT_EQ(chooser->getStyle<styles::DocTag>(), L"Select modulator between built in sine oscillator, built in noise "
                                                   L"generators, self modulation or external inputs.");
    // The entries are the four internal choices followed by the external input. Comparing the
    // whole list fixes their order as well.
    std::vector<std::wstring> rows;
    for (const PopupMenuItem& item : chooser->dropDown()->items())
        rows.push_back(item.label());
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"Sine Oscillator", L"Low-pass Noise", L"Band-pass Noise", L"Self",
                                               L"INPUT 3+4"}));
    EXPECT_EQ(chooser->dropDown()->selectedItem().label(), L"Sine Oscillator");
}

INSTANTIATE_TEST_SUITE_P(Scales, RingPanelAtScale, ::testing::Values(1.0f, 2.0f));

// The display's scale puts a value v at y = 52.5 − 12.75·(v + 2): 1 at 14.25, 0 at 27, −1 at
// 39.75 (54 high, inset 1.5, −2 to 2).
TEST(RingPanel, DisplayDrawsTheGainOfTheSettings)
{
    test::BundleResources resources;
    RingHost h(productId("wtrm"));
    h.show();
    ringmod::RingModEditorModel& m = ringModel(h);
    const auto& panel = h.panel();
    // A reference to the panel's array, so it shows the new contents after each regenerate().
    // Copies are made only where an old picture has to be kept.
    const auto& v = panel->displayValues();
    // Gives two iterators, first the smallest and second the largest. They are found anew on each
    // call because the values change in between.
    auto range = [&] { return std::minmax_element(v.begin(), v.end()); };

    // Called directly, so the test does not have to wait for the panel to redraw by itself.
    panel->regenerate();
    // About 2.13 cycles, centred on a rising zero in the middle (phases −1.07 to 1.07 cycles:
    // three rising zeros), peaks 1 and troughs −1.
    EXPECT_EQ(risingCrossings(v), 3);
    // The peaks only have to come close to ±1, since none of the 256 samples needs to fall exactly
    // on a maximum.
    EXPECT_NEAR(*range().second, 1.0f, 1e-3f);
    EXPECT_NEAR(*range().first, -1.0f, 1e-3f);
    // Frame 128 is the middle of 256. It is near zero and its neighbours rise, so the picture is
    // anchored there whatever the frequency is.
    EXPECT_NEAR(v[128], 0.0f, 0.03f);
    EXPECT_GT(v[129], v[127]);

    // The lowest frequency shows one cycle and the highest four. The picture thus suggests the
    // pitch without being true to scale.
    const struct
    {
        float hz;
        int cycles;
    } extremes[] = {{10.0f, 1}, {10240.0f, 4}};
    for (const auto& c : extremes) {
        m.frequency.setRawValue(c.hz, ParameterSource::user);
        panel->regenerate();
        // Whole cycles centred on the middle: one rising crossing per cycle, the first frame
        // sitting on one of them.
        const int crossings = risingCrossings(v) + (v[0] >= 0.0f && v[1] > v[0] ? 1 : 0);
        EXPECT_EQ(crossings, c.cycles) << c.hz;
    }
    m.frequency.setRawValue(440.0f, ParameterSource::user);

    // Without any effect the gain is 1 throughout, and exactly so, as no part of the modulator is
    // mixed in. Mix and Rectify are put back afterwards, so each check sees one change only.
    m.mix.setRawValue(0.0f, ParameterSource::user);
    panel->regenerate();
    EXPECT_EQ(*range().first, 1.0f) << "Mix 0: flat at 1";
    EXPECT_EQ(*range().second, 1.0f);
    m.mix.setRawValue(1.0f, ParameterSource::user);
    m.rectify.setRawValue(1.0f, ParameterSource::user);
    panel->regenerate();
    EXPECT_GE(*range().first, 0.0f) << "Rectify 1 never crosses the zero line";
    EXPECT_NEAR(*range().second, 1.0f, 1e-3f);
    m.rectify.setRawValue(0.0f, ParameterSource::user);

    // Noise would look different on each redraw and flicker. The two pictures of the same choice
    // have to be identical, so the noise must start from the same point each time.
    for (int32_t choice : {ringmod::RingModSource::lowPassNoise, ringmod::RingModSource::bandPassNoise}) {
        m.sidechainSelector->select(choice);
        panel->regenerate();
        // auto makes a copy of the array here. Without it the second regenerate() would change
        // both sides of the comparison.
        const auto first = v;
        panel->regenerate();
        EXPECT_EQ(v, first) << "noise " << choice << " repaints the same";
        // A flat line would repeat as well, so some movement is required too.
        EXPECT_GT(*range().second - *range().first, 0.1f);
    }
}

// "Self" and the key input disable Freq. and Spread and show the sine gliding down; an
// internal source enables them again. Also in a panel opened that way.
TEST(RingPanel, AudioModulatorsDisableFrequencyAndSpread)
{
    test::BundleResources resources;
    {
        // In a block of its own, so this instance is gone before the second one is made.
        RingHost h(productId("wtrm"));
        h.show();
        ringmod::RingModEditorModel& m = ringModel(h);
        const auto& panel = h.panel();
        // Both knobs must be in the same state; the answer then stands for the pair.
        auto enabled = [&] {
            EXPECT_EQ(panel->frequencyKnob()->enabled, panel->spreadKnob()->enabled);
            return panel->frequencyKnob()->enabled;
        };
        EXPECT_TRUE(enabled());
        // For both sources the modulator comes from sound, so an oscillator's frequency has no
        // meaning. The picture is the same falling tone for either.
        for (int32_t choice : {ringmod::RingModSource::self, ringmod::RingModSource::keyInput}) {
            m.sidechainSelector->select(choice);
            EXPECT_FALSE(enabled()) << choice;
            panel->regenerate();
            const auto& v = panel->displayValues();
            // Fast at the start, slow at the end: 1500 Hz down to 100 Hz crosses zero about six
            // times in the first half and three in the second.
            int early = 0, late = 0;
            for (size_t i = 1; i < v.size(); ++i)
                if ((v[i - 1] < 0.0f) != (v[i] < 0.0f))
                    ++(i < 128 ? early : late);
            EXPECT_GE(early, 2 * late) << choice;
            // The second half still has to cross zero, or a picture that dies away would pass the
            // comparison above.
            EXPECT_GE(late, 2) << choice;
            // Back to an internal source before the next round, so each choice is seen switching
            // the knobs off from the enabled state.
            m.sidechainSelector->select(ringmod::RingModSource::bandPassNoise);
            EXPECT_TRUE(enabled());
        }
    }
    RingHost a(productId("wtrm"));
    // Chosen before the panel has any controls. There is no change to react to later, so
    // populating has to read the current choice itself.
    ringModel(a).sidechainSelector->select(ringmod::RingModSource::self);
    a.show();
    EXPECT_FALSE(a.panel()->frequencyKnob()->enabled);
    EXPECT_FALSE(a.panel()->spreadKnob()->enabled);
}

// ---- delay ----

using DelayHost = HostedPanel<delay::DelayPanel>;

delay::DelayEditorModel& delayModel(DelayHost& h) { return dynamic_cast<delay::DelayEditorModel&>(h.model()); }

class DelayPanelAtScale : public ::testing::TestWithParam<float>
{
};

TEST_P(DelayPanelAtScale, TimeOnTopFeedbackAndPingPongBelowThenTheKnobRow)
{
    test::BundleResources resources;
    DelayHost h(productId("wtdl"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    // 25 + 194 + 29 = 248. A wrong height would show only once the panel is opened, hence the
    // check before show().
    EXPECT_EQ(panel->size().height, 25 + 194 + 29) << "the frame's size is known before it is made";
    h.ui().setUIScale(GetParam());
    h.show();
    delay::DelayEditorModel& m = delayModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 194);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Delay"));

    const auto& block = *panel->timeBlock();
    EXPECT_EQ(block.position().y, 0);
    EXPECT_EQ(block.timeDisplay()->dragHandler.getParameter().get(), &m.time);
    // The two displays take turns in one place. A new delay starts in free mode, so the time is
    // visible and the fraction hidden.
    EXPECT_EQ(block.timeDisplay()->visibility(), UIComponent::Visible);
    EXPECT_EQ(block.fractionDisplay()->visibility(), UIComponent::Hidden);
    EXPECT_EQ(block.timeDisplay()->getStyle<styles::DocTag>(), L"How long the delay is.");
    EXPECT_EQ(block.fractionDisplay()->getStyle<styles::DocTag>(),
              L"Adjust the synched delay time by changing both the upper (beat) and the lower (beats per bar) "
              L"numbers individually.");
    EXPECT_EQ(block.modeButtons()->position().y, 44);

    const struct
    {
        // Two controls that share a row: both begin at 78.
        UIComponent* control;
        float x, y;
    } places[] = {{panel->feedbackKnob().get(), 33, 78}, {panel->pingPongPicker().get(), 88, 78}};
    for (const auto& p : places) {
        EXPECT_EQ(p.control->position().x, p.x);
        EXPECT_EQ(p.control->position().y, p.y);
    }
    EXPECT_EQ(panel->feedbackKnob()->dragHandler.getParameter().get(), &m.feedback);
    // The help is compared with the parameter's own text, so it is written in one place only.
    EXPECT_EQ(panel->feedbackKnob()->getStyle<styles::DocTag>(), m.feedback.helpText.str());

    const auto& row = *panel->knobRow();
    ASSERT_EQ(row.children().size(), 3u);
    const struct
    {
        TipletKnob* knob;
        ParameterBase* parameter;
        float origin;
    } knobs[] = {{panel->duckKnob().get(), &m.duck, 0.0f},
                 {panel->panKnob().get(), &m.pan, 0.5f},
                 {panel->mixKnob().get(), &m.mix, 0.0f}};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(knobs[k].parameter->name.str());
        EXPECT_EQ(row.children()[k].get(), knobs[k].knob);
        EXPECT_EQ(knobs[k].knob->dragHandler.getParameter().get(), knobs[k].parameter);
        EXPECT_EQ(knobs[k].knob->sizeVariant, 1);
        EXPECT_EQ(knobs[k].knob->origin, knobs[k].origin);
        EXPECT_EQ(knobs[k].knob->getStyle<styles::DocTag>(), knobs[k].parameter->helpText.str());
        // The gap to the left neighbour is 23 and both stand on one line. The first knob has no
        // neighbour; its place follows from the centring below.
        if (k > 0) {
            const auto& left = row.children()[k - 1];
            EXPECT_EQ(row.children()[k]->position().x, left->position().x + left->size().width + 23);
            EXPECT_EQ(row.children()[k]->position().y, left->position().y);
        }
    }
    EXPECT_EQ(row.position().y, 139);
    EXPECT_NEAR(row.position().x * 2 + row.size().width, content.size().width, 1.0f) << "centred";

    const auto& picker = *panel->pingPongPicker();
    EXPECT_EQ(picker.parameter.get(), &m.pingPong);
    EXPECT_EQ(picker.size().width, 45);
    const auto& entries = picker.list()->children();
    ASSERT_EQ(entries.size(), 2u);
    auto entry = [&](size_t i) { return std::dynamic_pointer_cast<TipletListPickerItem>(entries[i]); };
    ASSERT_TRUE(entry(0) && entry(1));
    EXPECT_EQ(entry(0)->label()->text(), L"on");
    EXPECT_EQ(entry(1)->label()->text(), L"off");
    EXPECT_LT(entry(0)->position().y, entry(1)->position().y);
    // "off" is the second entry and the default.
    EXPECT_TRUE(entry(1)->isSelected());
}

INSTANTIATE_TEST_SUITE_P(Scales, DelayPanelAtScale, ::testing::Values(1.0f, 2.0f));

// The SYNC button, the host, and a change while no window shows the panel swap the displays.
TEST(DelayPanel, SyncModeSwapsTheTimeDisplays)
{
    test::BundleResources resources;
    DelayHost h(productId("wtdl"));
    delay::DelayEditorModel& m = delayModel(h);
    // Changed while the panel has no controls yet, so there is no display to be told. The panel
    // must take the mode over when it is populated.
    m.syncMode.setRawValue(delay::DelayConstants::Synchronised, ParameterSource::user);
    h.show();
    const auto& block = *h.panel()->timeBlock();
    // True only when the fraction is visible and the time is hidden, so a state that shows both
    // displays does not count as synchronised.
    auto synchronised = [&] {
        return block.fractionDisplay()->visibility() == UIComponent::Visible &&
               block.timeDisplay()->visibility() == UIComponent::Hidden;
    };
    EXPECT_TRUE(synchronised()) << "opened in sync mode";
    h.click(*block.modeButtons()->button(0));
    EXPECT_EQ(m.syncMode.value, delay::DelayConstants::Free);
    EXPECT_FALSE(synchronised());
    // The way a host automates: a normalised value through the controller. With two modes, 1.0 is
    // the second one.
    h.controller->setParamNormalized(h.hostId(delay::DelayIndex::syncMode), 1.0);
    EXPECT_TRUE(synchronised());
}

TEST(DelayPanel, DraggingFeedbackIsOneHostEditAndOneUndoEntry)
{
    test::BundleResources resources;
    DelayHost h(productId("wtdl"));
    h.show();
    delay::DelayEditorModel& m = delayModel(h);
    const int32_t entries = h.undoEntries();
    h.handler.calls.clear();
    h.drag(*h.panel()->feedbackKnob(), 0, -40);
    // Feedback starts at zero, so any positive value shows that the drag upward had an effect.
    EXPECT_GT(m.feedback.value, 0.0f);
    expectOneBracket(h.handler, h.hostId(delay::DelayIndex::feedback));
    EXPECT_EQ(h.undoEntries(), entries + 1);
}

// ---- reverser ----

using ReverserHost = HostedPanel<reverser::ReverserPanel>;

reverser::ReverserEditorModel& reverserModel(ReverserHost& h)
{
    return dynamic_cast<reverser::ReverserEditorModel&>(h.model());
}

class ReverserPanelAtScale : public ::testing::TestWithParam<float>
{
};

// Unlike the delay, this product starts synchronised, so the fraction is visible at first and the
// time display hidden. The hidden one still has to be bound and carry its help.
TEST_P(ReverserPanelAtScale, TheFractionOnTopThenCrossfadeAndMix)
{
    test::BundleResources resources;
    ReverserHost h(productId("wtrr"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    EXPECT_EQ(panel->size().height, 25 + 125 + 29) << "the frame's size is known before it is made";
    h.ui().setUIScale(GetParam());
    h.show();
    reverser::ReverserEditorModel& m = reverserModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 125);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Reverser"));
    EXPECT_EQ(panel->frame()->headerRow()->getStyle<styles::DocTag>(),
              L"Reverser plays back delayed reversed sections of the input, mixed with the original dry sound.");

    const auto& block = *panel->timeBlock();
    EXPECT_EQ(block.position().y, 0);
    EXPECT_EQ(block.timeDisplay()->dragHandler.getParameter().get(), &m.time);
    EXPECT_EQ(block.timeDisplay()->visibility(), UIComponent::Hidden) << "a new instance is synchronised";
    EXPECT_EQ(block.fractionDisplay()->visibility(), UIComponent::Visible);
    EXPECT_EQ(block.timeDisplay()->getStyle<styles::DocTag>(), L"How long sections to reverse.");
    EXPECT_EQ(block.modeButtons()->position().y, 44);

    const auto& row = *panel->knobRow();
    ASSERT_EQ(row.children().size(), 2u);
    const struct
    {
        TipletKnob* knob;
        ParameterBase* parameter;
    } knobs[] = {{panel->crossfadeKnob().get(), &m.crossfade}, {panel->mixKnob().get(), &m.mix}};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(knobs[k].parameter->name.str());
        EXPECT_EQ(row.children()[k].get(), knobs[k].knob);
        EXPECT_EQ(knobs[k].knob->dragHandler.getParameter().get(), knobs[k].parameter);
        EXPECT_EQ(knobs[k].knob->sizeVariant, 1);
        EXPECT_EQ(knobs[k].knob->getStyle<styles::DocTag>(), knobs[k].parameter->helpText.str());
    }
    // The parameter's name is checked because a knob without a caption of its own shows it.
    EXPECT_EQ(m.crossfade.name.str(), L"Crossfade");
    // Only two knobs here, set 30 apart and not 23 as in the grids of three.
    EXPECT_EQ(row.children()[1]->position().x,
              row.children()[0]->position().x + row.children()[0]->size().width + 30);
    EXPECT_EQ(row.position().y, 70);
    EXPECT_NEAR(row.position().x * 2 + row.size().width, content.size().width, 1.0f) << "centred";
}

INSTANTIATE_TEST_SUITE_P(Scales, ReverserPanelAtScale, ::testing::Values(1.0f, 2.0f));

// A new instance opens on 4 over 16; MS swaps in the time, the host swaps it back.
TEST(ReverserPanel, SyncModeSwapsTheTimeDisplays)
{
    test::BundleResources resources;
    ReverserHost h(productId("wtrr"));
    reverser::ReverserEditorModel& m = reverserModel(h);
    h.show();
    const auto& block = *h.panel()->timeBlock();
    auto synchronised = [&] {
        return block.fractionDisplay()->visibility() == UIComponent::Visible &&
               block.timeDisplay()->visibility() == UIComponent::Hidden;
    };
    EXPECT_TRUE(synchronised()) << "opened in sync mode";
    EXPECT_EQ(m.steps.value, 4);
    // The denominator is compared by its text and not by its raw value, which is only a position
    // among the choices.
    EXPECT_EQ(m.denominator.getText(), L"16");
    // Button 0 is the free mode. The click has to change the parameter, and the displays then
    // follow the parameter.
    h.click(*block.modeButtons()->button(0));
    EXPECT_EQ(m.syncMode.value, reverser::ReverserConstants::Free);
    EXPECT_FALSE(synchronised());
    EXPECT_EQ(block.timeDisplay()->visibility(), UIComponent::Visible);
    h.controller->setParamNormalized(h.hostId(reverser::ReverserIndex::syncMode), 1.0);
    EXPECT_TRUE(synchronised());
}

// The comparison is with the value before the drag and not with zero, since the crossfade's
// default is not stated here.
TEST(ReverserPanel, DraggingCrossfadeIsOneHostEditAndOneUndoEntry)
{
    test::BundleResources resources;
    ReverserHost h(productId("wtrr"));
    h.show();
    reverser::ReverserEditorModel& m = reverserModel(h);
    const int32_t entries = h.undoEntries();
    const float before = m.crossfade.value;
    h.handler.calls.clear();
    h.drag(*h.panel()->crossfadeKnob(), 0, -40);
    EXPECT_GT(m.crossfade.value, before);
    expectOneBracket(h.handler, h.hostId(reverser::ReverserIndex::crossfade));
    EXPECT_EQ(h.undoEntries(), entries + 1);
}

// ---- trance gate ----

using TranceGateHost = HostedPanel<trancegate::TranceGatePanel>;

trancegate::TranceGateEditorModel& tranceGateModel(TranceGateHost& h)
{
    return dynamic_cast<trancegate::TranceGateEditorModel&>(h.model());
}

// The window pixel of a point `turns` of a circle clockwise from twelve o'clock, `radius`
// from the ring's centre.
std::pair<float, float> onRing(TranceGateHost& h, double turns, float radius = 62)
{
    // Updated first, because the ring's place in the window is read next and may have changed
    // since the last event.
    h.ui().validate();
    const Rect b = h.panel()->sequencer()->boundsInWindow();
    const float s = h.ui().pixelScale();
    // Turns are converted to radians. Sine for x and minus cosine for y make 0 point up and let
    // the angle grow clockwise: 0 turns is (75.5, 13.5) in the ring, a quarter turn (137.5, 75.5).
    // The ring is 151 wide, hence the centre of 75.5.
    const double a = turns * 6.283185307179586;
    return {float((b.left + 75.5 + radius * std::sin(a)) * s), float((b.top + 75.5 - radius * std::cos(a)) * s)};
}

// The middle of step i of n.
double stepTurns(int32_t i, int32_t n)
{
    // Half a step is added so that a press falls well inside a segment and not on the border
    // between two. Step 1 of 16 is at 1.5/16 = 0.094 of a turn.
    return (i + 0.5) / n;
}

class TranceGatePanelAtScale : public ::testing::TestWithParam<float>
{
};

// The panel holds the controls for eight patterns but shows one at a time. The ring and the length
// field therefore have to point at the selected pattern, which is the first one here.
TEST_P(TranceGatePanelAtScale, PickerRingWithItsLengthFieldEnvelopeRowResolutionAndMix)
{
    test::BundleResources resources;
    TranceGateHost h(productId("wttg"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    EXPECT_EQ(panel->size().height, 25 + 288 + 29) << "the frame's size is known before it is made";
    h.ui().setUIScale(GetParam());
    h.show();
    trancegate::TranceGateEditorModel& m = tranceGateModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 288);
    const float width = content.size().width;
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Trance Gate"));
    EXPECT_EQ(panel->frame()->headerRow()->getStyle<styles::DocTag>(),
              L"The Trance Gate will modulate the volume of your audio based on a programmable rhythmic sequence.");

    const auto& picker = *panel->patternPicker();
    EXPECT_EQ(picker.parameter.get(), &m.pattern);
    EXPECT_FALSE(picker.showTitle);
    EXPECT_EQ(picker.list()->children().size(), 8u) << "one item per pattern";
    EXPECT_EQ(picker.position().x, 7);
    EXPECT_EQ(picker.position().y, 5);
    EXPECT_EQ(picker.size().width, width - 14);
    EXPECT_EQ(picker.size().height, 14);

    const auto& ring = *panel->sequencer();
    EXPECT_EQ(ring.position().x, 3);
    EXPECT_EQ(ring.position().y, 23);
    EXPECT_EQ(ring.size().width, 151);
    EXPECT_EQ(ring.size().height, 151);
    EXPECT_EQ(ring.pattern().get(), &m.patterns[0]);
    // Two for each step, its on and its tie, which makes 128, and two more. The number must stay
    // the same when patterns are switched, which a later test checks.
    EXPECT_EQ(ring.subscriptionCount(), 130u);
    EXPECT_EQ(ring.getStyle<styles::DocTag>(),
              L"Click to toggle steps on or off, click and drag to tie steps together.");

    const auto& field = *panel->lengthField();
    // The field is tied for good to a proxy, and the proxy's target is the length of the selected
    // pattern. On a switch only the target changes and the field keeps its parameter.
    EXPECT_EQ(field.parameter(), panel->lengthProxy());
    EXPECT_EQ(panel->lengthProxy()->getTarget().get(), &m.patterns[0].length);
    EXPECT_FALSE(field.captionVisible());
    EXPECT_EQ(field.getStyle<styles::DocTag>(), L"The length of the current pattern.");
    EXPECT_EQ(field.getStyle<styles::TextSize>(), 22.0f);
    EXPECT_EQ(field.position().y, 88);
    EXPECT_EQ(field.size().width, 50);
    // The field's middle is at 157/2 = 78.5 and the ring's at 3 + 75.5 = 78.5, so the number
    // stands in the centre of the ring.
    EXPECT_NEAR(field.position().x * 2 + 50, width, 1.0f) << "centred";
    EXPECT_NEAR(field.position().x + 25, ring.position().x + 75.5f, 1.0f) << "in the ring's middle";
    EXPECT_EQ(field.valueLabel()->text(), L"16");

    const auto& row = *panel->envelopeRow();
    EXPECT_EQ(row.position().y, 178);
    EXPECT_NEAR(row.position().x * 2 + row.size().width, width, 1.0f) << "centred";
    ASSERT_EQ(row.children().size(), 4u);
    const struct
    {
        ParameterBase* parameter;
        // One-letter captions, since four knobs have to fit into the row with gaps of only 5.
        const wchar_t* label;
    } knobs[] = {{&m.attack, L"A"}, {&m.decay, L"D"}, {&m.sustain, L"S"}, {&m.release, L"R"}};
    for (int32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(knobs[k].parameter->name.str());
        const auto& knob = panel->envelopeKnob(k);
        EXPECT_EQ(row.children()[size_t(k)], knob);
        EXPECT_EQ(knob->dragHandler.getParameter().get(), knobs[k].parameter);
        EXPECT_EQ(knob->sizeVariant, 1);
        EXPECT_EQ(knob->label()->text(), knobs[k].label);
        EXPECT_EQ(knob->getStyle<styles::DocTag>(), knobs[k].parameter->helpText.str());
        if (k > 0) {
            const auto& before = *row.children()[size_t(k - 1)];
            EXPECT_EQ(knob->position().x, before.position().x + before.size().width + 5);
        }
    }

    const auto& rate = *panel->resolutionDropDown();
    EXPECT_EQ(rate.title(), L"Resolution");
    EXPECT_EQ(rate.titleHeight(), 23);
    EXPECT_EQ(rate.position().x, 6);
    EXPECT_EQ(rate.position().y, 233);
    // What is left between the margin of 6 at the left and the 64 kept free at the right for the
    // Mix knob.
    EXPECT_EQ(rate.size().width, width - 6 - 64);
    EXPECT_EQ(rate.getStyle<styles::DocTag>(), L"Length of one step in the sequencer.");

    const auto& mix = *panel->mixKnob();
    EXPECT_EQ(mix.dragHandler.getParameter().get(), &m.mix);
    EXPECT_EQ(mix.label()->text(), L"Mix");
    EXPECT_EQ(mix.position().y, 233);
    EXPECT_EQ(mix.position().x + mix.size().width, width - 16);
}

INSTANTIATE_TEST_SUITE_P(Scales, TranceGatePanelAtScale, ::testing::Values(1.0f, 2.0f));

TEST(TranceGatePanel, PatternThreeShowsItsStepsAndLengthAndTheFieldEditsOnlyIt)
{
    test::BundleResources resources;
    TranceGateHost h(productId("wttg"));
    trancegate::TranceGateEditorModel& m = tranceGateModel(h);
    // Pattern 3 has index 2. Its length is changed while pattern 1 is selected, so the field must
    // not show the 5 before the switch.
    m.patterns[2].length.setRawValue(5, ParameterSource::host);
    h.show();
    const auto& panel = *h.panel();
    h.click(*panel.patternPicker()->list()->children()[2]);
    // The parameter counts patterns from 1 while the array counts from 0: entry 2 gives the value
    // 3 and selects patterns[2].
    ASSERT_EQ(m.pattern.value, 3);
    EXPECT_EQ(panel.sequencer()->pattern().get(), &m.patterns[2]);
    EXPECT_EQ(panel.lengthField()->valueLabel()->text(), L"5");

    int begins = 0, ends = 0;
    auto token = std::make_shared<int>(0);
    // Connected to the length of the pattern itself and not to the proxy. A gesture on the field
    // must be passed through to the real parameter, once and not twice.
    m.patterns[2].length.onGestureBegin.connect(token, [&] { ++begins; });
    m.patterns[2].length.onGestureEnd.connect(token, [&] { ++ends; });
    const int32_t entries = h.undoEntries();
    h.drag(*panel.lengthField(), 0, -200);
    EXPECT_GT(m.patterns[2].length.value, 5);
    EXPECT_EQ(panel.lengthField()->valueLabel()->text(), std::to_wstring(m.patterns[2].length.value));
    // All others keep their default of 16. A proxy still tied to an earlier pattern as well would
    // show up here.
    for (int32_t p : {0, 1, 3, 4, 5, 6, 7})
        EXPECT_EQ(m.patterns[p].length.value, 16) << "pattern " << p + 1;
    EXPECT_EQ(begins, 1) << "one gesture on the selected Length";
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(h.undoEntries(), entries + 1);
}

TEST(TranceGatePanel, TheHostsPatternSwitchesTheRingAndTheField)
{
    test::BundleResources resources;
    TranceGateHost h(productId("wttg"));
    trancegate::TranceGateEditorModel& m = tranceGateModel(h);
    // Given a length unlike the default, so the field's text tells which pattern it shows.
    m.patterns[4].length.setRawValue(7, ParameterSource::host);
    h.show();
    const auto& panel = *h.panel();
    // Raw 1..8 over 0..1.
    h.controller->setParamNormalized(h.hostId(trancegate::TranceGateIndex::pattern), 4.0 / 7.0);
    h.ui().validate();
    ASSERT_EQ(m.pattern.value, 5);
    EXPECT_EQ(panel.sequencer()->pattern().get(), &m.patterns[4]);
    // Still 130 after the switch. If the ring kept its connections to the old pattern, the number
    // would have doubled and hidden steps would cause repaints.
    EXPECT_EQ(panel.sequencer()->subscriptionCount(), 130u);
    EXPECT_EQ(panel.lengthProxy()->getTarget().get(), &m.patterns[4].length);
    EXPECT_EQ(panel.lengthField()->valueLabel()->text(), L"7");
}

TEST(TranceGatePanel, PresetStateAndUndoChangesOfTheShownLengthReachTheFieldAndTheRing)
{
    test::BundleResources resources;
    TranceGateHost h(productId("wttg"));
    trancegate::TranceGateEditorModel& m = tranceGateModel(h);
    Controller& controller = *h.vst3->getInstance().controller;
    h.show();
    const auto& panel = *h.panel();
    // Both the preset and the state are saved with a length of 9, then it is set to 20. Each later
    // step can thus be recognised by the length it brings back.
    m.patterns[0].length.setRawValue(9, ParameterSource::user);
    std::stringstream preset;
    controller.savePreset(preset);
    std::stringstream state;
    controller.saveState(state);
    m.patterns[0].length.setRawValue(20, ParameterSource::user);
    h.ui().validate();
    ASSERT_EQ(panel.lengthField()->valueLabel()->text(), L"20");

    // -1: whatever the change brings back, as long as it changes the length.
    const struct
    {
        // The steps run on one instance and in this order. Undo needs something to take back, and
        // loading the state needs a length other than 9 to be a visible change.
        const char* what;
        std::function<void()> change;
        int32_t length;
    } cases[] = {
        {"a preset", [&] { ASSERT_EQ(controller.loadPreset(preset, 0), LoadResult::accepted); }, 9},
        {"undo", [&] { h.editor->getUndoHandler()->undo(); }, -1},
        {"a state", [&] { ASSERT_EQ(controller.loadState(state, 0), LoadResult::accepted); }, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reading to the end leaves the stream's end flag set, and seekg alone would not make it
        // readable again. Both streams are reset before each step, whichever of them is used.
        preset.clear();
        preset.seekg(0);
        state.clear();
        state.seekg(0);
        // Kept for the undo step, where it is known only that the length has to change.
        const int32_t before = m.patterns[0].length.value;
        c.change();
        h.ui().validate();
        const int32_t length = m.patterns[0].length.value;
        if (c.length >= 0) {
            EXPECT_EQ(length, c.length);
        } else {
            EXPECT_NE(length, before);
        }
        EXPECT_EQ(panel.lengthField()->valueLabel()->text(), std::to_wstring(length));
        // The ring's segments follow: a press just left of twelve o'clock is on the last step.
        EXPECT_EQ(panel.sequencer()->stepAt(Point{75.4f, 13.5f}), length - 1);
    }
}

TEST(TranceGatePanel, AClickDragOnTheRingIsOneUndoEntryAndUndoRestoresEveryStep)
{
    test::BundleResources resources;
    TranceGateHost h(productId("wttg"));
    trancegate::TranceGateEditorModel& m = tranceGateModel(h);
    h.show();
    auto& steps = m.patterns[0].steps;
    // Both flags of each step are noted down, so the undo is checked for the whole pattern and not
    // just for the steps touched.
    std::vector<int32_t> onBefore, tieBefore;
    for (const auto& step : steps) {
        onBefore.push_back(step.on.value);
        tieBefore.push_back(step.tie.value);
    }
    const int32_t entries = h.undoEntries();
    // The shipped pattern: step 1 is off; a press there and a drag clockwise through 2 to 5.
    ASSERT_EQ(steps[1].on.value, 0);
    // The press is on a step that is off, so the gesture switches steps on. x and y are kept as
    // the pointer's last place, from which the next movement is worked out.
    auto [x, y] = onRing(h, stepTurns(1, 16));
    h.ui().mouseMoveTo(x, y);
    h.ui().mouseDown(0);
    // Goes through the middle of each step in turn, as a pointer following the ring would, so no
    // step is jumped over.
    for (int32_t s = 2; s <= 5; ++s) {
        auto [nx, ny] = onRing(h, stepTurns(s, 16));
        h.ui().mouseMove(nx, ny, nx - x, ny - y);
        x = nx;
        y = ny;
    }
    h.ui().mouseUp(0);
    h.ui().validate();
    // The five steps touched are on, and 1 to 4 are each tied to the step after them. Nothing is
    // asked about a tie on step 5, where the drag ended.
    for (int32_t s = 1; s <= 5; ++s)
        EXPECT_EQ(steps[s].on.value, 1) << s;
    for (int32_t s = 1; s <= 4; ++s)
        EXPECT_EQ(steps[s].tie.value, 1) << s;
    EXPECT_EQ(h.undoEntries(), entries + 1) << "one entry for the press and the whole drag";
    // A single call has to restore both flags of all steps, although the drag changed several of
    // them one after another.
    h.editor->getUndoHandler()->undo();
    for (size_t s = 0; s < onBefore.size(); ++s) {
        EXPECT_EQ(steps[s].on.value, onBefore[s]) << s;
        EXPECT_EQ(steps[s].tie.value, tieBefore[s]) << s;
    }
}

TEST(TranceGatePanel, AHostPatternSwitchMidDragClosesTheDragsGestures)
{
    test::BundleResources resources;
    TranceGateHost h(productId("wttg"));
    trancegate::TranceGateEditorModel& m = tranceGateModel(h);
    h.show();
    // Counts the gestures still open in one pattern, taking on and tie of each step separately.
    auto openGestures = [&](int32_t p) {
        int32_t open = 0;
        for (const auto& step : m.patterns[p].steps)
            open += int32_t(step.on.gestureActive) + int32_t(step.tie.gestureActive);
        return open;
    };
    const int32_t entries = h.undoEntries();
    auto [x, y] = onRing(h, stepTurns(1, 16));
    h.ui().mouseMoveTo(x, y);
    h.ui().mouseDown(0);
    auto [nx, ny] = onRing(h, stepTurns(2, 16));
    h.ui().mouseMove(nx, ny, nx - x, ny - y);
    // The drag opens a gesture on both flags of all steps at its start, because it cannot know in
    // advance which it will reach. 128 is the full number.
    EXPECT_EQ(openGestures(0), 128);
    // 1/7 of the range is the second pattern. The host changes it while the button is still down.
    h.controller->setParamNormalized(h.hostId(trancegate::TranceGateIndex::pattern), 1.0 / 7.0);
    h.ui().validate();
    ASSERT_EQ(m.pattern.value, 2);
    EXPECT_EQ(openGestures(0), 0) << "the switch closed what the drag opened";
    // The release comes when the ring already shows another pattern. It must neither close
    // gestures there nor open new ones.
    h.ui().mouseUp(0);
    h.ui().validate();
    // Read after the release, so the next edit can be counted by itself. The drag may have left
    // one entry or none.
    const int32_t afterDrag = h.undoEntries();
    EXPECT_LE(afterDrag, entries + 1) << "the drag is at most one entry";

    // The next edit, a click on the ring that now shows pattern 2, is an entry of its own.
    auto [cx, cy] = onRing(h, stepTurns(6, 16));
    h.ui().mouseMoveTo(cx, cy);
    h.ui().mouseDown(0);
    h.ui().mouseUp(0);
    h.ui().validate();
    // The click must act on pattern 2, which is now shown, and close its gestures again. A gesture
    // left over from the drag would merge the click with it in the history.
    EXPECT_EQ(m.patterns[1].steps[6].on.value, 1);
    EXPECT_EQ(openGestures(1), 0);
    EXPECT_EQ(h.undoEntries(), afterDrag + 1);
    h.editor->getUndoHandler()->undo();
    // One undo takes back the click alone. The second check looks at pattern 1 to make sure that
    // the cut-off drag was not undone along with it.
    EXPECT_EQ(m.patterns[1].steps[6].on.value, 0) << "undo takes back only the click";
    EXPECT_EQ(m.patterns[0].steps[1].on.value, 1) << "the drag's edits stay";
}

// Edited patterns go through the host's state byte for byte: steps, ties, lengths and the
// selected pattern of every pattern, not only the shown one.
TEST(TranceGatePanel, EditedPatternsRoundTripThroughTheHostsStateByteForByte)
{
    test::BundleResources resources;
    TranceGateHost a(productId("wttg"));
    trancegate::TranceGateEditorModel& m = tranceGateModel(a);
    // Fills all patterns with different contents: the lengths are 3, 10, 17 and so on up to 52.
    // Two patterns mixed up in the state would be noticed.
    for (int32_t p = 0; p < trancegate::TranceGateConstants::patternCount; ++p) {
        m.patterns[p].length.setRawValue(3 + 7 * p, ParameterSource::user);
        for (int32_t s = 0; s < trancegate::TranceGateConstants::stepCount; ++s) {
            // Adding the pattern's number shifts the rhythm from one pattern to the next. The ties
            // follow another rule, so the two flags cannot stand in for each other; pattern 0 gets
            // no ties at all, as s × 0 is never 1.
            m.patterns[p].steps[s].on.setRawValue((s + p) % 3 == 0 ? 1 : 0, ParameterSource::user);
            m.patterns[p].steps[s].tie.setRawValue((s * p) % 5 == 1 ? 1 : 0, ParameterSource::user);
        }
    }
    m.pattern.setRawValue(6, ParameterSource::user);
    test::MemoryStream saved;
    ASSERT_EQ(a.component->getState(&saved), kResultOk);

    TranceGateHost b(productId("wttg"));
    // Populated before the state is loaded, so the ring and the field have to follow a change and
    // do not simply read the final values.
    b.show();
    // A new stream over the saved bytes, which is read from its beginning. The one written to
    // stands at its end.
    test::MemoryStream in(saved.data);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    trancegate::TranceGateEditorModel& n = tranceGateModel(b);
    for (int32_t p = 0; p < trancegate::TranceGateConstants::patternCount; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(n.patterns[p].length.value, 3 + 7 * p);
        for (int32_t s = 0; s < trancegate::TranceGateConstants::stepCount; ++s) {
            EXPECT_EQ(n.patterns[p].steps[s].on.value, (s + p) % 3 == 0 ? 1 : 0) << s;
            EXPECT_EQ(n.patterns[p].steps[s].tie.value, (s * p) % 5 == 1 ? 1 : 0) << s;
        }
    }
    EXPECT_EQ(n.pattern.value, 6);
    b.ui().validate();
    // Pattern 6 is at index 5, with a length of 3 + 7 × 5 = 38, the text checked below.
    EXPECT_EQ(b.panel()->sequencer()->pattern().get(), &n.patterns[5]) << "the ring follows the loaded selection";
    EXPECT_EQ(b.panel()->lengthField()->valueLabel()->text(), L"38");
    test::MemoryStream again;
    ASSERT_EQ(b.component->getState(&again), kResultOk);
    // Saving again must give the very same bytes. This covers parameters the loops above do not
    // look at, and shows that loading and saving lose nothing.
    EXPECT_EQ(again.data, saved.data);
}

// ---- resonator ----

using ResonatorHost = HostedPanel<resonator::ResonatorPanel>;

resonator::ResonatorEditorModel& resonatorModel(ResonatorHost& h)
{
    return dynamic_cast<resonator::ResonatorEditorModel&>(h.model());
}

class ResonatorPanelAtScale : public ::testing::TestWithParam<float>
{
};

// The pitch editor and the timbre buttons share the upper row, and three knobs lie below. The
// height before showing is 25 + 112 + 29 = 166.
TEST_P(ResonatorPanelAtScale, PitchOnTopTimbreAtTheRightAndThreeKnobsBelow)
{
    test::BundleResources resources;
    ResonatorHost h(productId("wtre"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    EXPECT_EQ(panel->size().height, 25 + 112 + 29) << "the frame's size is known before it is made";
    h.ui().setUIScale(GetParam());
    h.show();
    resonator::ResonatorEditorModel& m = resonatorModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().height, 112);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Resonator"));
    EXPECT_EQ(panel->frame()->headerRow()->getStyle<styles::DocTag>(),
              L"The Resonator tiplet adds harmonic resonance to the input signal.");

    const auto& editor = *panel->frequencyEditor();
    EXPECT_EQ(editor.parameter().get(), &m.pitch);
    EXPECT_EQ(editor.position().x, 6);
    EXPECT_EQ(editor.position().y, 6);
    // The editor reaches from 6 to 127 and the buttons from 128 to 151, so there is a gap of one
    // unit between them.
    EXPECT_EQ(editor.position().x + editor.size().width, content.size().width - 30);
    EXPECT_EQ(editor.getStyle<styles::DocTag>(), m.pitch.helpText.str());

    const auto& bar = *panel->timbreBar();
    EXPECT_EQ(bar.size().width, 23);
    EXPECT_EQ(bar.size().height, 37);
    EXPECT_EQ(bar.position().y, 6);
    EXPECT_EQ(bar.position().x + 23, content.size().width - 6);
    ASSERT_TRUE(bar.button(0) && bar.button(1));
    EXPECT_EQ(bar.button(0)->getStyle<styles::DocTag>(), L"Resonate on all harmonics");
    EXPECT_EQ(bar.button(1)->getStyle<styles::DocTag>(), L"Resonate on odd harmonics");
    // An empty button would still work when clicked, so the presence of the icon is checked
    // separately.
    EXPECT_EQ(bar.button(0)->children().size(), 1u) << "each button holds its icon";

    const auto& grid = *panel->knobGrid();
    EXPECT_EQ(grid.position().y, 56);
    EXPECT_NEAR(grid.position().x * 2 + grid.size().width, content.size().width, 1.0f) << "centred";
    ParameterBase* bound[] = {&m.decay, &m.intensity, &m.mix};
    for (size_t k = 0; k < 3; ++k) {
        const TipletKnob& knob = *panel->knobs()[k];
        SCOPED_TRACE(bound[k]->name.str());
        EXPECT_EQ(knob.dragHandler.getParameter().get(), bound[k]);
        EXPECT_EQ(knob.sizeVariant, 1);
        EXPECT_EQ(knob.position().y, 0);
        if (k > 0) {
            const TipletKnob& left = *panel->knobs()[k - 1];
            EXPECT_EQ(knob.position().x, left.position().x + left.size().width + 23);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ResonatorPanelAtScale, ::testing::Values(1.0f, 2.0f));

// A pitch and the texts expected in the editor's five labels for it.
struct PitchLabels
{
    // A MIDI note number with a fraction: 69 is A4 and 60 is C4. The part after the point is in
    // semitones, so 0.07 is 7 cents.
    float pitch;
    const wchar_t* note;
    const wchar_t* accidental;
    const wchar_t* octave;
    const wchar_t* sign;
    const wchar_t* cents;
};

TEST(ResonatorPanel, TheEditorShowsNoteOctaveAndCentsOrAFrequencyBelowA0)
{
    test::BundleResources resources;
    ResonatorHost h(productId("wtre"));
    h.show();
    resonator::ResonatorEditorModel& m = resonatorModel(h);
    const auto& editor = *h.panel()->frequencyEditor();
    // The nearest note is chosen and the cents are what remains. 69.5 rounds up to A# with −50,
    // while 69.499 stays on A with 49.9 cents, shown as +50. 21 is the lowest pitch still shown as
    // a note.
    const PitchLabels cases[] = {
        {69.0f, L"A", L"", L"4", L"+", L"00"},       {60.0f, L"C", L"", L"4", L"+", L"00"},
        {120.0f, L"C", L"", L"9", L"+", L"00"},      {21.0f, L"A", L"", L"0", L"+", L"00"},
        {69.5f, L"A", L"#", L"4", L"\u2212", L"50"}, {69.499f, L"A", L"", L"4", L"+", L"50"},
        {61.07f, L"C", L"#", L"4", L"+", L"07"},
    };
    for (const PitchLabels& c : cases) {
        SCOPED_TRACE(c.pitch);
        m.pitch.setRawValue(c.pitch, ParameterSource::user);
        // Note and frequency are two rows of which one is hidden. Both are checked each time, so
        // the switch cannot leave both or neither in view.
        EXPECT_EQ(editor.noteRow()->visibility(), UIComponent::Visible);
        EXPECT_EQ(editor.frequencyRow()->visibility(), UIComponent::Hidden);
        EXPECT_EQ(editor.noteLabel()->text(), c.note);
        EXPECT_EQ(editor.accidentalLabel()->text(), c.accidental);
        EXPECT_EQ(editor.octaveLabel()->text(), c.octave);
        EXPECT_EQ(editor.signLabel()->text(), c.sign);
        EXPECT_EQ(editor.centLabel()->text(), c.cents);
    }
    // Below 21 the frequency is shown, 440 · 2^((p − 69)/12). 20.99 gives 27.48 and so "27.5"; 0
    // gives 8.176 and so "8.18", which means three significant digits.
    const struct
    {
        float pitch;
        const wchar_t* text;
    } low[] = {{20.99f, L"27.5\u202FHz"}, {0.0f, L"8.18\u202FHz"}};
    for (const auto& c : low) {
        m.pitch.setRawValue(c.pitch, ParameterSource::user);
        EXPECT_EQ(editor.noteRow()->visibility(), UIComponent::Hidden);
        EXPECT_EQ(editor.frequencyRow()->visibility(), UIComponent::Visible);
        EXPECT_EQ(editor.frequencyLabel()->text(), c.text);
    }
}

// Drags on the editor: the pointer goes to the note (coarse) or the cents (fine) first.
struct PitchDragRig
{
    // The panel is shown and laid out here, so a test can point at its labels right away.
    PitchDragRig() : h(productId("wtre"))
    {
        h.show();
        h.ui().validate();
    }
    resonator::FrequencyEditor& editor() { return *h.panel()->frequencyEditor(); }
    resonator::ResonatorEditorModel& model() { return resonatorModel(h); }
    Point centreOf(UIComponent& c)
    {
        const Rect b = c.boundsInWindow();
        return {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    }
    // Moves the pointer onto a part of the editor and updates the UI. Which part it is decides
    // between coarse and fine, so this has to come before press().
    void pointAt(UIComponent& part)
    {
        const float s = h.ui().pixelScale();
        const Point p = centreOf(part);
        at = Point{p.x * s, p.y * s};
        h.ui().mouseMoveTo(at.x, at.y);
        h.ui().validate();
    }
    void press() { h.ui().mouseDown(0); }
    // Moves on by units from the last place. Positive dy is downward, which lowers the pitch.
    void move(float dx, float dy = 0)
    {
        const float s = h.ui().pixelScale();
        at = Point{at.x + dx * s, at.y + dy * s};
        h.ui().mouseMove(at.x, at.y, dx * s, dy * s);
    }
    // The pointer's last place in window pixels, already scaled. pointAt sets it and move adds to
    // it.
    Point at;
    // Also updates the UI, so that the hover state after the drag is settled before it is read.
    void release()
    {
        h.ui().mouseUp(0);
        h.ui().validate();
    }

    test::BundleResources resources;
    ResonatorHost h;
};

TEST(ResonatorPanel, CoarseDragsStepWholeSemitonesAndCarryTheRest)
{
    PitchDragRig r;
    r.pointAt(*r.editor().noteLabel());
    EXPECT_FALSE(r.editor().fine);
    r.press();
    // 25 units make a semitone, so 12 units are 0.48. This rounds to no step and is kept as the
    // remainder.
    r.move(12);
    EXPECT_EQ(r.model().pitch.value, 69.0f);
    EXPECT_NEAR(r.editor().pitchDrag.remainder, 0.48f, 1e-6f);
    // One more unit makes 0.52, which rounds to a full step. The step is taken off and 0.52 − 1 =
    // −0.48 remains, so steps come at the half and not at the full 25 units.
    r.move(1);
    EXPECT_EQ(r.model().pitch.value, 70.0f);
    EXPECT_NEAR(r.editor().pitchDrag.remainder, -0.48f, 1e-6f);
    // −0.48 − 1 = −1.48 rounds to −1, so exactly one semitone down, and −0.48 is left once more.
    r.move(0, 25); // down lowers
    EXPECT_EQ(r.model().pitch.value, 69.0f);
    r.release();
}

TEST(ResonatorPanel, FineDragsMoveACentPerUnitAndAFifthOfOneWithShift)
{
    // 10 units are 10 cents, 69 + 0.1. With the modifier a unit counts for a fifth, so 2 cents.
    const struct
    {
        bool shift;
        float pitch;
    } cases[] = {{false, 69.1f}, {true, 69.02f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        // A new instance for each case, so the pitch starts at the default of 69 and no remainder
        // is left over.
        PitchDragRig r;
        r.pointAt(*r.editor().centLabel());
        EXPECT_TRUE(r.editor().fine);
        if (c.shift)
            r.h.ui().modifierDown(0);
        r.press();
        r.move(10);
        r.release();
        EXPECT_NEAR(r.model().pitch.value, c.pitch, 1e-4f);
    }
}

TEST(ResonatorPanel, DoubleClickRoundsTheCentsOrRestoresTheDefault)
{
    // Each row has two double-clicks. On the cents the first one rounds to a whole semitone, 72.3
    // to 72, and the next, finding nothing to round, restores the default of 69. On the note the
    // default comes at once.
    const struct
    {
        bool onCents;
        float from;
        float first;
        float second;
    } cases[] = {{true, 69.37f, 69.0f, 69.0f}, {false, 72.3f, 69.0f, 69.0f}, {true, 72.3f, 72.0f, 69.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        PitchDragRig r;
        r.model().pitch.setRawValue(c.from, ParameterSource::user);
        r.h.ui().validate();
        r.pointAt(c.onCents ? *r.editor().centLabel() : *r.editor().noteLabel());
        // A double-click arrives after an ordinary click, so press and release come first. Neither
        // may change the pitch.
        r.press();
        r.release();
        r.h.ui().mouseDoubleClick(0);
        r.release();
        EXPECT_EQ(r.model().pitch.value, c.first);
        r.press();
        r.release();
        r.h.ui().mouseDoubleClick(0);
        r.release();
        EXPECT_EQ(r.model().pitch.value, c.second);
    }
}

TEST(ResonatorPanel, LeavingDuringADragKeepsTheHighlightUntilItEnds)
{
    PitchDragRig r;
    r.pointAt(*r.editor().noteLabel());
    EXPECT_TRUE(r.editor().highlighted);
    r.press();
    // The pointer leaves the window while the button is held. inside follows it at once, but the
    // highlight stays because the editor is still being edited.
    r.h.ui().mouseLeave();
    EXPECT_FALSE(r.editor().inside);
    EXPECT_TRUE(r.editor().highlighted);
    r.release();
    // Compared with inside and not with false: what counts is that the highlight follows the
    // pointer's state again.
    EXPECT_EQ(r.editor().highlighted, r.editor().inside) << "after the drag it follows the pointer";
}

TEST(ResonatorPanel, EachPitchDragIsOneHostEditAndOneUndoEntry)
{
    PitchDragRig r;
    const int32_t entries = r.h.undoEntries();
    r.h.handler.calls.clear();
    r.pointAt(*r.editor().noteLabel());
    r.press();
    // 30 units are 1.2 semitones: one step with 0.2 left over. The second move makes 1.4, another
    // step with 0.4 left. The pitch goes from 69 to 71 with two values in one bracket.
    r.move(30);
    r.move(30);
    r.release();
    EXPECT_EQ(r.model().pitch.value, 71.0f);
    expectOneBracket(r.h.handler, r.h.hostId(resonator::ResonatorIndex::pitch));
    EXPECT_EQ(r.h.undoEntries(), entries + 1);
}

// ---- comb filter ----

using CombFilterHost = HostedPanel<combfilter::CombFilterPanel>;

combfilter::CombFilterEditorModel& combFilterModel(CombFilterHost& h)
{
    return dynamic_cast<combfilter::CombFilterEditorModel&>(h.model());
}

class CombFilterPanelAtScale : public ::testing::TestWithParam<float>
{
};

// Four controls, checked in the order they were added: the display, the two pickers and the knob.
// The height before showing is 25 + 112 + 29 = 166.
TEST_P(CombFilterPanelAtScale, CutoffDisplayOverTwoPickersAndMix)
{
    test::BundleResources resources;
    CombFilterHost h(productId("wtcf"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    EXPECT_EQ(panel->size().height, 25 + 112 + 29) << "the frame's size is known before it is made";
    h.ui().setUIScale(GetParam());
    h.show();
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().width, 157);
    EXPECT_EQ(content.size().height, 112);
    combfilter::CombFilterEditorModel& m = combFilterModel(h);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Comb Filter"));
    EXPECT_FALSE(holdsLabel(*panel->frame()->headerRow(), L"wUj Comb Filter"));
    EXPECT_EQ(panel->frame()->headerRow()->getStyle<styles::DocTag>(),
              L"The Comb Filter will mix the signal with a delayed version of itself, creating a filter with "
              L"repeated troughs and peaks across the spectrum.");

    const auto expectBounds = [](const UIComponent& c, Rect bounds) {
        EXPECT_EQ(c.position().x, bounds.left);
        EXPECT_EQ(c.position().y, bounds.top);
        EXPECT_EQ(c.size().width, bounds.width());
        EXPECT_EQ(c.size().height, bounds.height());
    };
    ASSERT_EQ(content.children().size(), 4u);
    const auto& display = panel->cutoffDisplay();
    EXPECT_EQ(content.children()[0], display);
    expectBounds(*display, Rect::makeXYWH(6, 6, 145, 37));
    EXPECT_EQ(display->dragHandler.getParameter().get(), &m.cutoff);
    // A fifth of the standard sensitivity, so the range takes 2000 units; the drag test below
    // works with this.
    EXPECT_EQ(display->dragSensitivity, 0.2f);
    EXPECT_EQ(display->getStyle<styles::DocTag>(), m.cutoff.helpText.str());
    const auto& stripe = panel->cutoffStripe();
    EXPECT_EQ(stripe->parent().get(), display.get());
    expectBounds(*stripe, Rect::makeXYWH(0, 0, 145, 1));
    EXPECT_EQ(stripe->parameter().get(), &m.cutoff);

    // Polarity lists "plus" above "minus"; Stereo, reversed, "on" above "off".
    const struct
    {
        TipletListPicker* picker;
        ParameterBase* parameter;
        float x;
        const wchar_t* first;
        const wchar_t* second;
        // The index of the entry selected by default, counted in the order shown and not by raw
        // value.
        size_t selected;
    } pickers[] = {{panel->polarityPicker().get(), &m.polarity, 9, L"plus", L"minus", 0},
                   {panel->stereoPicker().get(), &m.stereo, 60, L"on", L"off", 1}};
    for (size_t k = 0; k < 2; ++k) {
        const auto& c = pickers[k];
        SCOPED_TRACE(c.parameter->name.str());
        // The pickers follow the display among the children, hence k + 1.
        EXPECT_EQ(content.children()[k + 1].get(), c.picker);
        EXPECT_EQ(c.picker->parameter.get(), c.parameter);
        EXPECT_EQ(c.picker->position().x, c.x);
        EXPECT_EQ(c.picker->position().y, 56);
        EXPECT_EQ(c.picker->size().width, 38);
        EXPECT_EQ(c.picker->getStyle<styles::DocTag>(), c.parameter->helpText.str());
        const auto& entries = c.picker->list()->children();
        ASSERT_EQ(entries.size(), 2u);
        auto entry = [&](size_t i) { return std::dynamic_pointer_cast<TipletListPickerItem>(entries[i]); };
        ASSERT_TRUE(entry(0) && entry(1));
        EXPECT_EQ(entry(0)->label()->text(), c.first);
        EXPECT_EQ(entry(1)->label()->text(), c.second);
        EXPECT_EQ(entry(0)->position().x, entry(1)->position().x) << "a column";
        EXPECT_LT(entry(0)->position().y, entry(1)->position().y);
        EXPECT_TRUE(entry(c.selected)->isSelected());
    }

    const auto& knob = panel->mixKnob();
    EXPECT_EQ(content.children()[3], knob);
    EXPECT_EQ(knob->dragHandler.getParameter().get(), &m.mix);
    EXPECT_EQ(knob->sizeVariant, 1);
    // 157 − 15 = 142 is the knob's right edge; checked from there so that it holds for any width
    // of the knob.
    EXPECT_EQ(knob->position().x + knob->size().width, 157 - 15) << "15 from the right edge";
    EXPECT_EQ(knob->position().y, 56);
    EXPECT_EQ(knob->getStyle<styles::DocTag>(), m.mix.helpText.str());
}

INSTANTIATE_TEST_SUITE_P(Scales, CombFilterPanelAtScale, ::testing::Values(1.0f, 2.0f));

// 200 units right or up raise Cutoff by an octave; 2000 sweep the whole 20 Hz to 20480 Hz.
// Each drag is one edit the host sees and one undo step.
TEST(CombFilterPanel, DraggingCutoffMovesOneOctavePer200Units)
{
    // The range from 20 to 20480 Hz is ten octaves, as 20 · 2^10 = 20480, and takes 2000 units.
    // That makes 200 units an octave wherever the drag starts, and the last two cases run through
    // the whole range.
    const struct
    {
        float from;
        float dx, dy;
        float to;
    } drags[] = {{440.0f, 200, 0, 880.0f}, {440.0f, 0, -200, 880.0f}, {440.0f, -200, 0, 220.0f},
                 {20.0f, 2000, 0, 20480.0f}, {20480.0f, 0, 2000, 20.0f}};
    for (const auto& d : drags) {
        SCOPED_TRACE(testing::Message() << d.from << ": " << d.dx << ", " << d.dy);
        test::BundleResources resources;
        CombFilterHost h(productId("wtcf"));
        h.show();
        combfilter::CombFilterEditorModel& m = combFilterModel(h);
        // Set by the host before the recorder is cleared, so the starting value does not count as
        // an edit.
        m.cutoff.setRawValue(d.from, ParameterSource::host);
        h.handler.calls.clear();
        const int32_t entries = h.undoEntries();
        h.drag(*h.panel()->cutoffDisplay(), d.dx, d.dy);
        // The tolerance is a thousandth of the target. A fixed one would be too strict at 20480 Hz
        // or too loose at 20.
        EXPECT_NEAR(m.cutoff.value, d.to, d.to * 1e-3f);
        expectOneBracket(h.handler, h.hostId(combfilter::CombFilterIndex::cutoff));
        EXPECT_EQ(h.undoEntries(), entries + 1);
    }
}

// ---- pitch shifter ----

using PitchShiftHost = HostedPanel<pitchshift::PitchShiftPanel>;

pitchshift::PitchShiftEditorModel& pitchShiftModel(PitchShiftHost& h)
{
    return dynamic_cast<pitchshift::PitchShiftEditorModel&>(h.model());
}

class PitchShiftPanelAtScale : public ::testing::TestWithParam<float>
{
};

// The controls are in one column that fills the content. The tests go down the column and work out
// each position from the one above it.
TEST_P(PitchShiftPanelAtScale, OneColumnOfPitchKnobsPickerAndDropDown)
{
    test::BundleResources resources;
    PitchShiftHost h(productId("wtps"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    EXPECT_EQ(panel->size().height, 25 + pitchshift::PitchShiftPanel::contentHeight + 29)
        << "the frame's size is known before it is made";
    h.ui().setUIScale(GetParam());
    h.show();
    pitchshift::PitchShiftEditorModel& m = pitchShiftModel(h);
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Pitch Shifter"));
    EXPECT_FALSE(holdsLabel(*panel->frame()->headerRow(), L"wUj Pitch Shifter"));
    EXPECT_EQ(panel->frame()->headerRow()->getStyle<styles::DocTag>(),
              L"The Pitch Shifter will adjust the pitch of the input signal up or down.");

    ASSERT_EQ(content.children().size(), 1u);
    const auto& column = *panel->column();
    EXPECT_EQ(content.children()[0], panel->column());
    EXPECT_EQ(column.size().width, content.size().width);
    // The area takes its height from the column, so contentHeight has to agree with the sum of the
    // rows and the gaps.
    EXPECT_EQ(column.size().height, content.size().height) << "the content area fits the column";
    ASSERT_EQ(column.children().size(), 4u);

    const auto& editor = *panel->pitchEditor();
    EXPECT_EQ(column.children()[0], panel->pitchEditor());
    EXPECT_EQ(editor.parameter().get(), &m.pitch);
    EXPECT_EQ(editor.position().y, 6);
    EXPECT_EQ(editor.size().width, 145);
    EXPECT_EQ(editor.size().height, 6 + 27 + 5) << "the digits' line and the wrapper's padding";
    EXPECT_NEAR(editor.position().x * 2 + 145, column.size().width, 1.0f) << "centred";
    EXPECT_EQ(editor.getStyle<styles::DocTag>(), m.pitch.helpText.str());
    const auto& stripe = *editor.stripe();
    EXPECT_EQ(stripe.position().x, 0);
    EXPECT_EQ(stripe.position().y, 0);
    EXPECT_EQ(stripe.size().width, 145);
    EXPECT_EQ(stripe.size().height, 1);
    EXPECT_EQ(stripe.parameter().get(), &m.pitch);
    const Label* digits[] = {editor.signLabel().get(), editor.semitoneLabel().get(), editor.pointLabel().get(),
                             editor.centLabel().get()};
    // The widths are fixed, 14 + 28 + 11 + 28 = 81, so the digits do not shift when a number gets
    // longer or a sign changes.
    const float widths[] = {14, 28, 11, 28};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(editor.valueRow()->children()[k].get(), digits[k]);
        EXPECT_EQ(digits[k]->size().width, widths[k]);
        EXPECT_EQ(digits[k]->getStyle<styles::TextSize>(), 22.0f);
    }
    EXPECT_EQ(editor.pointLabel()->text(), L".");
    // The row of 81 in the middle of 145 begins at 32.
    EXPECT_NEAR(editor.valueRow()->position().x * 2 + 81, 145, 1.0f) << "the digits centred";

    const auto& grid = *panel->knobGrid();
    // The editor's top margin, its height and a gap of 10 put the grid at 54.
    EXPECT_EQ(grid.position().y, 6 + 38 + 10);
    EXPECT_NEAR(grid.position().x * 2 + grid.size().width, column.size().width, 1.0f) << "centred";
    const TipletKnob* knobs[] = {panel->jitterKnob().get(), panel->grainSizeKnob().get(), panel->mixKnob().get()};
    ParameterBase* bound[] = {&m.jitter, &m.grainSize, &m.mix};
    ASSERT_EQ(grid.children().size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(bound[k]->name.str());
        EXPECT_EQ(grid.children()[k].get(), knobs[k]);
        EXPECT_EQ(knobs[k]->dragHandler.getParameter().get(), bound[k]);
        EXPECT_EQ(knobs[k]->sizeVariant, 1);
        EXPECT_TRUE(knobs[k]->enabled);
        EXPECT_EQ(knobs[k]->position().y, 0);
        if (k > 0) {
            EXPECT_EQ(knobs[k]->position().x, knobs[k - 1]->position().x + knobs[k - 1]->size().width + 23);
        }
    }

    // The rows: the label at the left, the control 10 from the right edge.
    const struct
    {
        // Both rows are built alike but end in different controls, so they are checked by one loop
        // with the differences in the table.
        const UIComponent* row;
        const Label* label;
        const UIComponent* control;
        const wchar_t* text;
        float width;
        float height;
        float top;
    } rows[] = {
        {panel->algorithmRow().get(), panel->algorithmLabel().get(), panel->algorithmPicker().get(), L"Correlate", 70,
         14, grid.position().y + grid.size().height + 10},
        // The drop-down keeps its own row's 16.
        {panel->latencyRow().get(), panel->latencyLabel().get(), panel->latencyDropDown().get(), L"Compensation", 50,
         16, panel->algorithmRow()->position().y + panel->algorithmRow()->size().height + 10},
    };
    for (size_t k = 0; k < 2; ++k) {
        const auto& r = rows[k];
        SCOPED_TRACE(r.text);
        EXPECT_EQ(column.children()[k + 2].get(), r.row);
        EXPECT_EQ(r.row->position().x, 10);
        EXPECT_EQ(r.row->size().width, column.size().width - 20);
        EXPECT_EQ(r.row->position().y, r.top);
        EXPECT_EQ(r.label->text(), r.text);
        EXPECT_LT(r.label->position().x, 3);
        EXPECT_EQ(r.control->size().width, r.width);
        EXPECT_EQ(r.control->size().height, r.height);
        // The right edge of the control is the right edge of its row. With the row's 10 units on
        // each side it ends 10 before the column's edge.
        EXPECT_EQ(r.control->position().x + r.width, r.row->size().width);
        EXPECT_NEAR(r.label->position().y * 2 + r.label->size().height, r.row->size().height, 1.0f)
            << "the label centred on the row";
    }
    // The last gap of 10 closes the column. It ties the sum of the rows to the height compared
    // further up.
    EXPECT_EQ(panel->latencyRow()->position().y + panel->latencyRow()->size().height + 10, column.size().height);

    // "ON" (Correlated) then "OFF" (Grains), in a row, shown in upper case.
    const auto& picker = *panel->algorithmPicker();
    EXPECT_EQ(picker.parameter.get(), &m.algorithm);
    EXPECT_FALSE(picker.showTitle);
    // The labels keep their lower-case text, as checked below, and only the drawing changes the
    // case.
    EXPECT_EQ(picker.list()->getStyle<styles::TextCase>(), 1);
    const auto& entries = picker.list()->children();
    ASSERT_EQ(entries.size(), 2u);
    auto entry = [&](size_t i) { return std::dynamic_pointer_cast<TipletListPickerItem>(entries[i]); };
    ASSERT_TRUE(entry(0) && entry(1));
    // The entries run against their values as shown: the correlated engine first, the grains
    // second. value() tells which engine an entry stands for whatever its text is.
    EXPECT_EQ(entry(0)->value(), pitchshift::PitchShiftConstants::correlated);
    EXPECT_EQ(entry(0)->label()->text(), L"on");
    EXPECT_EQ(entry(1)->value(), pitchshift::PitchShiftConstants::grains);
    EXPECT_EQ(entry(1)->label()->text(), L"off");
    EXPECT_LT(entry(0)->position().x, entry(1)->position().x) << "a row";
    EXPECT_EQ(entry(0)->position().y, entry(1)->position().y);
    EXPECT_TRUE(entry(1)->isSelected()) << "Grains by default";

    const auto& dropDown = *panel->latencyDropDown();
    // The drop-down hides its title because the row has a label of its own.
    EXPECT_EQ(dropDown.parameter().get(), &m.latency);
    EXPECT_FALSE(dropDown.showTitle());
    ASSERT_EQ(dropDown.items().size(), 3u);
    const wchar_t* names[] = {L"Off", L"Low", L"High"};
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(dropDown.items()[k].label(), names[k]);
}

INSTANTIATE_TEST_SUITE_P(Scales, PitchShiftPanelAtScale, ::testing::Values(1.0f, 2.0f));

// Plus-minus, shown when the rounded pitch is zero.
const std::wstring kPlusMinus = L"\u00B1";
// The typographic minus U+2212, not the hyphen from the keyboard. Comparing with a plain "-" would
// fail although the two look alike.
const std::wstring kMinus = L"\u2212";

// A pitch in semitones and the texts its three changing labels should show; the point between them
// stays the same.
struct PitchDigits
{
    float pitch;
    std::wstring sign;
    const wchar_t* semitones;
    const wchar_t* cents;
};

// Compares the three labels with what is expected. It reads the texts as they are, so a caller who
// changed the pitch through the mouse has to finish the event first.
void expectDigits(const pitchshift::PitchEditor& editor, const PitchDigits& c)
{
    EXPECT_EQ(editor.signLabel()->text(), c.sign);
    EXPECT_EQ(editor.semitoneLabel()->text(), c.semitones);
    EXPECT_EQ(editor.centLabel()->text(), c.cents);
}

TEST(PitchShiftPanel, TheEditorShowsSignSemitonesAndCentsRoundedHalfUp)
{
    test::BundleResources resources;
    PitchShiftHost h(productId("wtps"));
    h.show();
    pitchshift::PitchShiftEditorModel& m = pitchShiftModel(h);
    // The pitch is rounded to cents before it is split up. −7.999 becomes 8.00 and carries into
    // the semitones, and −0.004 becomes zero and loses its minus, while −0.006 is rounded to one
    // cent and keeps it.
    const PitchDigits cases[] = {
        {0.0f, kPlusMinus, L"0", L"00"},  {7.25f, L"+", L"7", L"25"},    {-12.5f, kMinus, L"12", L"50"},
        {-0.004f, kPlusMinus, L"0", L"00"}, {-0.006f, kMinus, L"0", L"01"}, {0.01f, L"+", L"0", L"01"},
        {24.0f, L"+", L"24", L"00"},      {-24.0f, kMinus, L"24", L"00"}, {-7.999f, kMinus, L"8", L"00"},
    };
    for (const PitchDigits& c : cases) {
        SCOPED_TRACE(c.pitch);
        m.pitch.setRawValue(c.pitch, ParameterSource::host);
        expectDigits(*h.panel()->pitchEditor(), c);
    }
}

// Which of `parts` the UI is asked to repaint while `change` runs: a repaint that reaches
// their bounds less 3 units at either side (a label repaints its text's ink with 2 pixels of
// room, which may touch a neighbour's edge).
std::vector<bool> repaintedParts(UI& ui, Region& dirty, const std::vector<const UIComponent*>& parts,
                                 const std::function<void()>& change)
{
    // Uses up what is still waiting from earlier work, then empties the region, so that only the
    // effects of change are collected. The second pass is needed because repaints are reported
    // when the UI is updated.
    ui.validate();
    dirty.setEmpty();
    change();
    ui.validate();
    const float s = ui.pixelScale();
    std::vector<bool> repainted;
    for (const UIComponent* part : parts) {
        const Rect b = part->boundsInWindow();
        // The region is in pixels, so the bounds are scaled. The left edge is rounded up and the
        // right one down, which keeps the tested box strictly inside the part.
        repainted.push_back(dirty.intersects(IRect{int32_t(std::ceil((b.left + 3) * s)), int32_t(b.top * s),
                                                   int32_t((b.right - 3) * s), int32_t(b.bottom * s)}));
    }
    return repainted;
}

// A value change that keeps a label's text leaves that label's picture alone.
TEST(PitchShiftPanel, OnlyTheLabelsWhoseTextChangesRepaint)
{
    test::BundleResources resources;
    // Declared before the host and so destroyed after it, because the callback connected below
    // writes into it.
    Region dirty;
    PitchShiftHost h(productId("wtps"));
    h.show();
    // One change can be reported in several pieces, so the regions are joined and not replaced.
    h.ui().onDirtyRegion.connect([&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    pitchshift::PitchShiftEditorModel& m = pitchShiftModel(h);
    const pitchshift::PitchEditor& editor = *h.panel()->pitchEditor();
    const std::vector<const UIComponent*> labels = {editor.signLabel().get(), editor.semitoneLabel().get(),
                                                    editor.pointLabel().get(), editor.centLabel().get()};
    m.pitch.setRawValue(7.25f, ParameterSource::host);
    // Each step starts from the one before it. 7.25 to 7.251 shows the same digits and repaints
    // nothing; 7.3 changes the cents alone, 8.3 the semitones, −8.3 the sign. 5.25 changes all
    // three, and the point is never repainted.
    const struct
    {
        float pitch;
        std::vector<bool> repainted;
    } steps[] = {{7.251f, {false, false, false, false}},
                 {7.3f, {false, false, false, true}},
                 {8.3f, {false, true, false, false}},
                 {-8.3f, {true, false, false, false}},
                 {5.25f, {true, true, false, true}}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.pitch);
        EXPECT_EQ(repaintedParts(h.ui(), dirty, labels, [&] { m.pitch.setRawValue(s.pitch, ParameterSource::host); }),
                  s.repainted);
    }
}

// Synthesized pointer events over the editor, in units from its left edge.
struct PitchShiftRig
{
    // Shows the panel and updates the layout, so the place of the point can be measured at once.
    PitchShiftRig() : h(productId("wtps"))
    {
        h.show();
        h.ui().validate();
    }
    pitchshift::PitchEditor& editor() { return *h.panel()->pitchEditor(); }
    pitchshift::PitchShiftEditorModel& model() { return pitchShiftModel(h); }
    // The point label's centre, from the editor's left edge.
    float pointCentre()
    {
        // Both bounds are in window units, so their difference is the distance from the editor's
        // left edge, the form that pointAt expects.
        const Rect e = editor().boundsInWindow();
        const Rect p = editor().pointLabel()->boundsInWindow();
        return (p.left + p.right) / 2 - e.left;
    }
    // 20 units to the side of the point's centre. The point is 11 wide and reaches 5.5 to each
    // side, so this is 14.5 into the neighbouring label of 28, about its middle. centX does the
    // same to the right.
    float semitoneX() { return pointCentre() - 20; }
    float centX() { return pointCentre() + 20; }
    // Puts the pointer at a distance from the editor's left edge, halfway down. The hover it
    // causes chooses semitones or cents for a following press.
    void pointAt(float x)
    {
        const float s = h.ui().pixelScale();
        const Rect e = editor().boundsInWindow();
        at = Point{(e.left + x) * s, (e.top + e.bottom) / 2 * s};
        h.ui().mouseMoveTo(at.x, at.y);
        h.ui().validate();
    }
    void press() { h.ui().mouseDown(0); }
    // Moves on from the last place by units and passes the delta as well. Up is negative dy and
    // raises the pitch.
    void move(float dx, float dy = 0)
    {
        const float s = h.ui().pixelScale();
        at = Point{at.x + dx * s, at.y + dy * s};
        h.ui().mouseMove(at.x, at.y, dx * s, dy * s);
    }
    void release()
    {
        h.ui().mouseUp(0);
        h.ui().validate();
    }
    // The events of a real double-click in their order: a complete click, then the double-click
    // event and its release.
    void doubleClick()
    {
        press();
        release();
        h.ui().mouseDoubleClick(0);
        release();
    }
    float pitch() { return model().pitch.value; }

    test::BundleResources resources;
    PitchShiftHost h;
    // In window pixels; pointAt sets it and move carries it on.
    Point at;
};

TEST(PitchShiftPanel, TheCentsBeginStrictlyRightOfThePointsCentre)
{
    // The border is the centre of the point, and the centre itself still belongs to the semitones.
    // A quarter of a unit to either side is enough to decide.
    const struct
    {
        float offset;
        bool fine;
    } cases[] = {{-20, false}, {-0.25f, false}, {0, false}, {0.25f, true}, {20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        PitchShiftRig r;
        r.pointAt(r.pointCentre() + c.offset);
        EXPECT_EQ(r.editor().fine, c.fine);
    }
}

// 25 units a semitone, the remainder carried from move to move and from drag to drag.
TEST(PitchShiftPanel, SemitoneDragsStepEvery25UnitsAndCarryTheRest)
{
    PitchShiftRig r;
    r.pointAt(r.semitoneX());
    r.press();
    // Traced in semitones: 12/25 = 0.48 gives no step; 0.52 gives one and leaves −0.48; 24 more
    // units lead to 0.48 again and one more to the second step. After the first half, each 25
    // units bring exactly one step.
    const struct
    {
        float up;
        float pitch;
        float remainder;
    } moves[] = {{12, 0, 0.48f}, {1, 1, -0.48f}, {24, 1, 0.48f}, {1, 2, -0.48f}, {24, 2, 0.48f}};
    for (const auto& m : moves) {
        r.move(0, -m.up);
        EXPECT_EQ(r.pitch(), m.pitch) << m.up;
        EXPECT_NEAR(r.editor().pitchDrag.remainder, m.remainder, 1e-5f);
    }
    r.release();
    // The next drag starts from 0.48: one more unit is a step.
    r.pointAt(r.semitoneX());
    r.press();
    r.move(0, -1);
    EXPECT_EQ(r.pitch(), 3.0f);
    r.release();
}

TEST(PitchShiftPanel, CentDragsMoveACentPerUnitAndAFifthOfOneWithTheModifier)
{
    // One unit is a cent to the right or upward and the modifier cuts it to a fifth. The last case
    // goes below zero to show that the direction is kept.
    const struct
    {
        bool shift;
        float dx, dy;
        float pitch;
    } cases[] = {{false, 10, 0, 0.1f}, {true, 10, 0, 0.02f}, {false, 0, -10, 0.1f}, {false, -37, 0, -0.37f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shift << " " << c.dx << ", " << c.dy);
        PitchShiftRig r;
        r.pointAt(r.centX());
        if (c.shift)
            r.h.ui().modifierDown(0);
        r.press();
        r.move(c.dx, c.dy);
        r.release();
        EXPECT_NEAR(r.pitch(), c.pitch, 1e-4f);
    }
}

// The half under the pointer at the press decides the whole drag, wherever it goes.
TEST(PitchShiftPanel, ThePressDecidesTheDragsMode)
{
    // Each drag crosses the border between the halves. 40 units from the semitones are 1.6,
    // rounded to 2; −40 from the cents are −0.4. Had the mode changed on the way, neither number
    // would come out.
    const struct
    {
        bool startOnCents;
        float dx;
        float pitch;
    } cases[] = {{false, 40, 2.0f}, {true, -40, -0.4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startOnCents);
        PitchShiftRig r;
        r.pointAt(c.startOnCents ? r.centX() : r.semitoneX());
        r.press();
        r.move(c.dx);
        // Checked before the release, while the pointer is over the other half.
        EXPECT_EQ(r.editor().fine, c.startOnCents) << "moves during the drag leave the half alone";
        r.release();
        EXPECT_NEAR(r.pitch(), c.pitch, 1e-4f);
    }
}

TEST(PitchShiftPanel, DraggingPastTheTopStaysAtPlus24)
{
    PitchShiftRig r;
    // 100 units upward are four semitones, which would lead to 27. The value stops at the top of
    // the range, 24.
    r.model().pitch.setRawValue(23.0f, ParameterSource::host);
    r.pointAt(r.semitoneX());
    r.press();
    r.move(0, -100);
    r.release();
    EXPECT_EQ(r.pitch(), 24.0f);
    expectDigits(r.editor(), {24.0f, L"+", L"24", L"00"});
}

TEST(PitchShiftPanel, DoubleClickDropsTheCentsOrRestoresTheDefault)
{
    // On the cents the pitch goes to the nearest semitone, with halves upward: −3.5 becomes −3.
    // Where it is whole already, the default of 0 is restored; 5.0005 counts as whole because the
    // difference is below what is shown. On the semitones it is always the default.
    const struct
    {
        bool onCents;
        float from;
        float to;
    } cases[] = {{true, 5.0f, 0.0f},   {true, 5.37f, 5.0f},  {true, 5.62f, 6.0f}, {true, -3.5f, -3.0f},
                 {true, 5.0005f, 0.0f}, {false, 5.37f, 0.0f}, {false, -3.5f, 0.0f}, {false, 7.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.onCents << " " << c.from);
        PitchShiftRig r;
        r.model().pitch.setRawValue(c.from, ParameterSource::host);
        r.pointAt(c.onCents ? r.centX() : r.semitoneX());
        r.doubleClick();
        EXPECT_EQ(r.pitch(), c.to);
        // Besides the value the labels are looked at, so that zero shows with ± and not with the
        // sign from before.
        if (c.to == 0.0f)
            expectDigits(r.editor(), {0.0f, kPlusMinus, L"0", L"00"});
    }
}

TEST(PitchShiftPanel, LeavingDuringADragKeepsTheHighlightUntilItEnds)
{
    PitchShiftRig r;
    r.pointAt(r.semitoneX());
    EXPECT_TRUE(r.editor().highlighted);
    r.press();
    r.h.ui().mouseLeave();
    // The UI is updated after the pointer has left, so the highlight has had its chance to go out.
    // It must still be on.
    r.h.ui().validate();
    EXPECT_FALSE(r.editor().inside);
    EXPECT_TRUE(r.editor().highlighted);
    r.release();
    // Once the button is up the highlight depends only on whether the pointer is inside.
    EXPECT_EQ(r.editor().highlighted, r.editor().inside) << "the drag's end follows the pointer";
}

TEST(PitchShiftPanel, TheHalfUnderThePointerTakesTheHandleColour)
{
    // Follows the labels' colours through hover and modulation. The steps build on each other, so
    // the order of the checks matters: the first ones hold only before the pointer has been over
    // the editor.
    PitchShiftRig r;
    pitchshift::PitchEditor& e = r.editor();
    const Label* labels[] = {e.signLabel().get(), e.semitoneLabel().get(), e.pointLabel().get(),
                             e.centLabel().get()};
    EXPECT_EQ(e.valueRow()->getStyle<styles::TextColor>(), 0xff6a9deau);
    for (const Label* label : labels)
        EXPECT_EQ(label->getStyle<styles::TextColor>(), 0xff6a9deau) << "the row's colour until the first hover";
    // The colour the labels return to once they have been hovered. It must differ from the lit
    // one, or the table below could not tell the states apart.
    const uint32_t base = e.getStyle<styles::ActiveColor>();
    const uint32_t lit = themePalette().handle;
    ASSERT_NE(base, lit);
    // The colours are given in the order sign, semitones, point, cents. The sign lights up
    // together with the semitones, and the point never does.
    const struct
    {
        const char* state;
        std::function<void()> go;
        uint32_t colours[4];
    } states[] = {
        {"over the semitones", [&] { r.pointAt(r.semitoneX()); }, {lit, lit, base, base}},
        {"over the cents", [&] { r.pointAt(r.centX()); }, {base, base, base, lit}},
        {"outside", [&] { r.h.ui().mouseLeave(); r.h.ui().validate(); }, {base, base, base, base}},
    };
    // The states are run one after another, so "over the cents" also checks that the semitones
    // lose their colour.
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        s.go();
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(labels[k]->getStyle<styles::TextColor>(), s.colours[k]) << k;
    }

    // With a modulation connected the labels at rest take the modulation colour. It is added while
    // the pointer is outside, so nothing is hovered when they are first compared.
    auto modulation = r.model().addModulation(
        {7, 0}, {ModulationOwner::self, static_cast<uint16_t>(pitchshift::PitchShiftIndex::pitch)});
    ASSERT_NE(modulation, nullptr);
    r.h.ui().validate();
    r.h.ui().validate();
    ASSERT_TRUE(e.modulation.isTargetModulated());
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(labels[k]->getStyle<styles::TextColor>(), themePalette().modulation) << k;
    // Hovering wins over modulation, but only for the half under the pointer; the other half keeps
    // the modulation colour.
    r.pointAt(r.centX());
    EXPECT_EQ(e.centLabel()->getStyle<styles::TextColor>(), lit);
    EXPECT_EQ(e.signLabel()->getStyle<styles::TextColor>(), themePalette().modulation);
}

// Algorithm set by the host: Jitter greys while Correlated runs and nothing else changes.
TEST(PitchShiftPanel, JitterIsDisabledWhileTheCorrelatedEngineRuns)
{
    test::BundleResources resources;
    // Declared before the host, since the callback writes into it for as long as the host's UI
    // exists.
    Region dirty;
    PitchShiftHost h(productId("wtps"));
    h.show();
    h.ui().onDirtyRegion.connect([&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    const auto& panel = *h.panel();
    // The host's id of a parameter is its place in the complete list.
    const ParamID algorithm = ParamID(pitchshift::PitchShiftIndex::algorithm);
    EXPECT_TRUE(panel.jitterKnob()->enabled);
    // Jitter comes first and is the only one that may be repainted. The other parts stand for the
    // rest of the panel.
    const std::vector<const UIComponent*> parts = {panel.jitterKnob().get(), panel.grainSizeKnob().get(),
                                                   panel.mixKnob().get(), panel.pitchEditor().get(),
                                                   panel.latencyDropDown().get()};
    // The picture with the default engine, in which Jitter is enabled. Later pictures are compared
    // with it.
    auto grains = test::renderAll(h.ui());
    // Normalised 1.0 is the correlated engine and 0.0 the grains. Going there, back and there
    // again shows that the switch works more than once.
    const struct
    {
        double normalised;
        bool jitterEnabled;
    } steps[] = {{1.0, false}, {0.0, true}, {1.0, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.normalised);
        const auto repainted =
            repaintedParts(h.ui(), dirty, parts, [&] { h.controller->setParamNormalized(algorithm, s.normalised); });
        // The first entry is the Jitter knob. A repaint of any other part would mean that the
        // change of engine touches more than it has to.
        EXPECT_EQ(repainted, (std::vector<bool>{true, false, false, false, false}));
        EXPECT_EQ(panel.jitterKnob()->enabled, s.jitterEnabled);
        EXPECT_TRUE(panel.grainSizeKnob()->enabled);
        EXPECT_TRUE(panel.mixKnob()->enabled);
        auto shown = test::renderAll(h.ui());
        const Rect j = panel.jitterKnob()->boundsInWindow();
        const Rect g = panel.grainSizeKnob()->boundsInWindow();
        // The knob's own picture: greyed while disabled, as at first once enabled again.
        bool sameJitter = true, sameGrain = true;
        // Compares both knobs with the first picture over the same rows and the same width, as
        // they have one size and stand side by side. The grain size knob is the control: it must
        // not differ at all.
        for (int32_t y = int32_t(j.top); y < int32_t(j.bottom); ++y)
            for (int32_t x = 0; x < int32_t(j.right - j.left); ++x) {
                sameJitter = sameJitter && shown->pixel(int32_t(j.left) + x, y) == grains->pixel(int32_t(j.left) + x, y);
                sameGrain = sameGrain && shown->pixel(int32_t(g.left) + x, y) == grains->pixel(int32_t(g.left) + x, y);
            }
        // Equal when enabled, different when disabled. This shows both that the greying can be
        // seen and that it leaves no trace afterwards.
        EXPECT_EQ(sameJitter, s.jitterEnabled);
        EXPECT_TRUE(sameGrain);
    }
}

// Each edit on the panel: one bracket of edits the host sees and one named undo step; a click
// that changes nothing brackets nothing the history keeps.
TEST(PitchShiftPanel, EachEditIsOneHostGestureAndOneUndoStep)
{
    // The five ways to edit something on this panel. Each is run on an instance of its own and has
    // to leave one bracket at the host and one named entry in the history.
    const struct
    {
        const char* edit;
        int32_t index;
        const wchar_t* undoName;
        std::function<void(PitchShiftRig&)> run;
    } edits[] = {
        {"semitone drag", pitchshift::PitchShiftIndex::pitch, L"Set Pitch",
         [](PitchShiftRig& r) {
             // Twice 30 units upward. Both moves lead to steps, so the bracket holds more than one
             // value.
             r.pointAt(r.semitoneX());
             r.press();
             r.move(0, -30);
             r.move(0, -30);
             r.release();
         }},
        {"cent drag", pitchshift::PitchShiftIndex::pitch, L"Set Pitch",
         [](PitchShiftRig& r) {
             r.pointAt(r.centX());
             r.press();
             r.move(7);
             r.move(7);
             r.release();
         }},
        {"double-click", pitchshift::PitchShiftIndex::pitch, L"Set Pitch",
         [](PitchShiftRig& r) {
             // Only the second half of the double-click. The first click is done before the
             // recorder is cleared, because it is a press of its own.
             r.h.ui().mouseDoubleClick(0);
             r.release();
         }},
        {"picker", pitchshift::PitchShiftIndex::algorithm, L"Set Algorithm",
         [](PitchShiftRig& r) { r.h.click(*r.h.panel()->algorithmPicker()->list()->children().front()); }},
        {"drop-down", pitchshift::PitchShiftIndex::latency, L"Set Latency Compensation",
         [](PitchShiftRig& r) {
             const auto& dropDown = r.h.panel()->latencyDropDown();
             dropDown->select(dropDown->items()[2], TipletDropDown::ByUser);
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.edit);
        PitchShiftRig r;
        // The hooks note the names under which changes are filed. getInstance() returns a const
        // reference while the hooks want a mutable one, hence the cast.
        auto hooks = std::make_shared<test::CapturingHooks>(const_cast<PluginInstance&>(r.h.vst3->getInstance()));
        r.h.editor->getUndoHandler()->setHooks(hooks);
        // A pitch with a fraction, so the double-click on the cents has something to round. At a
        // whole default it might change nothing and leave no edit.
        r.model().pitch.setRawValue(3.5f, ParameterSource::host);
        if (std::string(e.edit) == "double-click") {
            // The double-click's first click: a press and release of its own.
            r.pointAt(r.centX());
            r.press();
            r.release();
        }
        // After the setup and the first click, so only the edit itself is counted.
        r.h.handler.calls.clear();
        e.run(r);
        expectOneBracket(r.h.handler, ParamID(e.index));
        const std::vector<std::wstring> names = hooks->names();
        ASSERT_EQ(names.size(), 1u);
        // Only the end of the name is compared, which leaves room for whatever is put in front of
        // it.
        EXPECT_TRUE(names[0].ends_with(e.undoName)) << names[0];
    }
}

// A press is a gesture of its own: a plain click begins and ends one with no value, which the
// host never hears (its adapter waits for a value before it begins an edit) and the history
// does not keep.
TEST(PitchShiftPanel, APlainClickIsAnEmptyGestureTheHostAndHistoryIgnore)
{
    // Both halves of the editor are tried, since each has a way of dragging of its own.
    for (bool onCents : {false, true}) {
        SCOPED_TRACE(onCents);
        PitchShiftRig r;
        // Records the parameter's own signals, one level below the host's recorder. Comparing both
        // shows that the empty gesture exists but is held back on its way to the host.
        std::string gestures;
        auto token = std::make_shared<int>(0);
        r.model().pitch.onGestureBegin.connect(token, [&gestures](ParameterBase&) { gestures += 'b'; });
        r.model().pitch.onGestureEnd.connect(token, [&gestures](ParameterBase&) { gestures += 'e'; });
        const int32_t entries = r.h.undoEntries();
        r.pointAt(onCents ? r.centX() : r.semitoneX());
        r.h.handler.calls.clear();
        r.press();
        r.release();
        EXPECT_EQ(gestures, "be");
        EXPECT_EQ(r.h.handler.kinds(), "");
        EXPECT_EQ(r.pitch(), 0.0f);
        // A click that changes nothing must not cost the user an undo step.
        EXPECT_EQ(r.h.undoEntries(), entries);
        // The same press with a move is an edit and an entry.
        r.press();
        // The same press with 30 units of movement: one semitone with a remainder on the left
        // half, 0.3 on the right. Now the gesture has a value and counts everywhere.
        r.move(30);
        r.release();
        EXPECT_EQ(gestures, "bebe");
        EXPECT_NE(r.pitch(), 0.0f);
        expectOneBracket(r.h.handler, ParamID(pitchshift::PitchShiftIndex::pitch));
        EXPECT_EQ(r.h.undoEntries(), entries + 1);
    }
}
// ---- tape stop ----

using TapeStopHost = HostedPanel<tapestop::TapeStopPanel>;

tapestop::TapeStopEditorModel& tapeStopModel(TapeStopHost& h)
{
    return dynamic_cast<tapestop::TapeStopEditorModel&>(h.model());
}

class TapeStopPanelAtScale : public ::testing::TestWithParam<float>
{
};

// The children are compared in the order of painting and then by place. The curve is placed from
// the bottom edge: 125 − 15 − 20 = 90.
TEST_P(TapeStopPanelAtScale, TapeOnTopStopTimeLeftStartTimeRightCurveBetween)
{
    test::BundleResources resources;
    TapeStopHost h(productId("wtts"));
    ASSERT_NE(h.panel(), nullptr) << "the product registers its own panel";
    const auto& panel = h.panel();
    EXPECT_FALSE(panel->populated());
    EXPECT_EQ(panel->size().height, 25 + 125 + 29) << "the frame's size is known before it is made";
    h.ui().setUIScale(GetParam());
    h.show();
    UIComponent& content = *panel->frame()->contentArea;
    EXPECT_EQ(content.size().width, 157);
    EXPECT_EQ(content.size().height, 125);
    tapestop::TapeStopEditorModel& m = tapeStopModel(h);
    EXPECT_TRUE(holdsLabel(*panel->frame()->headerRow(), L"Tape Stop"));
    EXPECT_FALSE(holdsLabel(*panel->frame()->headerRow(), L"wUj Tape Stop"));
    EXPECT_EQ(panel->frame()->headerRow()->getStyle<styles::DocTag>(),
              L"Tape Stop simulates the sound of slowly stopping and starting a playing tape.");

    const auto expectBounds = [](const UIComponent& c, Rect bounds) {
        EXPECT_EQ(c.position().x, bounds.left);
        EXPECT_EQ(c.position().y, bounds.top);
        EXPECT_EQ(c.size().width, bounds.width());
        EXPECT_EQ(c.size().height, bounds.height());
    };
    // Added in this order: later ones paint above earlier ones.
    ASSERT_EQ(content.children().size(), 4u);
    EXPECT_EQ(content.children()[0], panel->tape());
    EXPECT_EQ(content.children()[1], panel->curve());
    EXPECT_EQ(content.children()[2], panel->stopTimeKnob());
    EXPECT_EQ(content.children()[3], panel->startTimeKnob());

    expectBounds(*panel->tape(), Rect::makeXYWH(6, 6, 145, 50));
    EXPECT_EQ(panel->tape()->getStyle<styles::DocTag>(), L"The current state of the tape motor.");
    const UIComponent& curve = *panel->curve();
    // 40 in the middle of 157 begins at 58.5, so one unit is left for rounding.
    EXPECT_NEAR(curve.position().x * 2 + 40, 157, 1.0f) << "centred";
    EXPECT_EQ(curve.position().y, 125 - 15 - 20);
    EXPECT_EQ(curve.size().width, 40);
    EXPECT_EQ(curve.size().height, 20);
    EXPECT_EQ(panel->curve()->parameter().get(), &m.curve);
    EXPECT_EQ(panel->curve()->dragHandler.getParameter().get(), &m.curve);
    EXPECT_EQ(panel->curve()->getStyle<styles::DocTag>(), L"The speed curve of the tape motor starting/stopping.");

    const struct
    {
        // The knobs mirror each other: one starts 25 from the left edge and the other ends 25 from
        // the right.
        const TipletKnob* knob;
        ParameterBase* parameter;
        const wchar_t* help;
        bool left;
    } knobs[] = {{panel->stopTimeKnob().get(), &m.stopTime,
                  L"Time until the tape motor reaches full stop when stopping.", true},
                 {panel->startTimeKnob().get(), &m.startTime,
                  L"Time until the tape motor reaches full speed when starting.", false}};
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.parameter->name.str());
        EXPECT_EQ(k.knob->dragHandler.getParameter().get(), k.parameter);
        EXPECT_EQ(k.knob->sizeVariant, 1);
        EXPECT_EQ(k.knob->getStyle<styles::DocTag>(), k.help);
        if (k.left) {
            EXPECT_EQ(k.knob->position().x, 25);
        } else {
            EXPECT_EQ(k.knob->position().x + k.knob->size().width, 157 - 25);
        }
        // The band reaches from 60 to the bottom at 125, so its middle is 92.5. A knob's centre is
        // its top plus half its height.
        EXPECT_FLOAT_EQ(k.knob->position().y + k.knob->size().height / 2, 60 + (125 - 60) / 2.0f)
            << "centred in the band below 60";
    }
    // For a look by eye at each scale, 1.5 too (CORVID_SNAPSHOT_DIR).
    auto surface = h.render(GetParam(), 25 + 125 + 29, "tapestop-layout");
    // The scale goes into the name as ten times its value, x10, x15 or x20, so the picture for 1.5
    // keeps a name of its own after the cast to int.
    test::writeSnapshot(*surface, "tapestop-layout-x" + std::to_string(int(GetParam() * 10)), 1);
}

INSTANTIATE_TEST_SUITE_P(Scales, TapeStopPanelAtScale, ::testing::Values(1.0f, 1.5f, 2.0f));

TEST(TapeStopPanel, EachClickOnTheTapeAndEachCurveDragIsOneHostEditAndOneUndoEntry)
{
    test::BundleResources resources;
    TapeStopHost h(productId("wtts"));
    h.show();
    tapestop::TapeStopEditorModel& m = tapeStopModel(h);
    // The cases depend on each other: the first click stops the running tape and the second starts
    // it again. The curve's drag comes after both and does not depend on them.
    const struct
    {
        const char* what;
        std::function<void()> edit;
        ParamID id; // the product's host ids are positions in its complete list
        std::function<bool()> done;
    } cases[] = {
        {"a click stops", [&] { h.click(*h.panel()->tape()); }, tapestop::TapeStopIndex::play,
         [&] { return m.play.value == 0; }},
        {"a second click starts", [&] { h.click(*h.panel()->tape()); }, tapestop::TapeStopIndex::play,
         [&] { return m.play.value == 1; }},
        {"a drag right bends the curve", [&] { h.drag(*h.panel()->curve(), 100, 0); }, tapestop::TapeStopIndex::curve,
         [&] { return std::abs(m.curve.getNormalised() - 0.45f) < 1e-4f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t entries = h.undoEntries();
        h.handler.calls.clear();
        // Updates the layout before each edit, so the bounds used for the pointer are those on
        // screen.
        h.ui().validate();
        c.edit();
        EXPECT_TRUE(c.done());
        expectOneBracket(h.handler, c.id);
        EXPECT_EQ(h.undoEntries(), entries + 1);
    }
}


// ---- pixels ----

struct PanelSnapshot
{
    // Also the file name of the picture when snapshots are written.
    const char* name;
    int32_t id;
    float height; // header, content and footer
    struct Sample
    {
        // In units from the panel's corner. The test multiplies by the scale, so one table serves
        // both scales; a sample should lie inside an even area and not on an edge.
        float x, y;
        // Samples are few but readable: when the checksum fails, they tell whether the broad
        // structure is still right.
        uint32_t colour;
    } samples[3];
    // Checksums of all pixels, so even a change of one pixel is noticed. They have to be renewed
    // after each intended change to the drawing.
    uint64_t reviewed[2]; // at scales 1 and 2
    // What the panel is shown with besides its defaults (none when empty).
    void (*feed)(LazyTipletPanel&, EditorModel&) = nullptr;
};

// Low-passed noise through the filter's stream, taken in by one tick: the spectrum's fill.
void feedFilterSpectrum(LazyTipletPanel& panel, EditorModel& model)
{
    auto& stream = *dynamic_cast<filter::FilterEditorModel&>(model).analysisStream;
    // 4096 samples are eight chunks. One tick takes seven of them and leaves the last 512, so 3584
    // samples go through the analysis window of 2048.
    std::vector<float> samples(4096);
    // A fixed start value, so the noise and with it the picture are the same in each run and on
    // each platform.
    uint32_t state = 7;
    float y = 0.0f;
    for (float& v : samples) {
        // A linear congruential generator. The unsigned arithmetic wraps at 2^32, which is well
        // defined and wanted here.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^23 lie between 0 and 2; taking 1 away centres them on
        // zero. The low bits of such a generator are less random and are dropped.
        const float noise = float(state >> 8) / float(1 << 23) - 1.0f;
        // A one-pole low pass: each sample keeps 0.9 of the last and adds a hundredth of the
        // noise. The sum cannot exceed 0.01 / (1 − 0.9) = 0.1, and the spectrum falls toward the
        // high frequencies.
        v = y = 0.9f * y + 0.01f * noise;
    }
    stream.write(samples.data(), int(samples.size()));
    // One tick by hand. Without it the samples would still be in the stream when the panel is
    // drawn.
    panel.update();
}

// Low-passed noise through the equaliser's stream, taken in by one tick, with the low band
// lifted and the high one cut so the curve shows both shelves.
void feedQuickEqSpectrum(LazyTipletPanel& panel, EditorModel& model)
{
    // The gains are set before the tick; the curve follows the parameters at once and does not
    // wait for the update.
    auto& m = dynamic_cast<quickeq::QuickEqEditorModel&>(model);
    m.low.setRawValue(9.0f, ParameterSource::host);
    m.high.setRawValue(-6.0f, ParameterSource::host);
    std::vector<float> samples(4096);
    uint32_t state = 7;
    // The same generator and filter as for the filter panel, again from a fixed start so that the
    // checksum can be pinned.
    float y = 0.0f;
    for (float& v : samples) {
        state = state * 1664525u + 1013904223u;
        const float noise = float(state >> 8) / float(1 << 23) - 1.0f;
        v = y = 0.9f * y + 0.01f * noise;
    }
    m.spectrumStream->write(samples.data(), int(samples.size()));
    panel.update();
}

// The ensemble's scene on a clock that stands still, so its pixels repeat.
void fixUnisonClock(LazyTipletPanel& panel, EditorModel&)
{
    // Works only after the panel has been populated, as the scene does not exist before; the test
    // shows the panel before it calls a feed. A panel of another type is left alone.
    if (auto* p = dynamic_cast<unison::UnisonPanel*>(&panel))
        p->visualizer()->setClock(&unisonFixedClock);
}

// One row per product: name, id, full height, three samples and the two checksums, with a feed
// where the defaults would leave something undrawn or moving. The heights are 25 for the header,
// the content, and 29 for the footer. Tests are numbered by the position in this table, so
// inserting a row renumbers those after it.
const PanelSnapshot productPanelSnapshots[] = {
    // The product's strip, the field's box, the mode bar's selected "dB" button.
    {"gain-panel", productId("wtgn"), 126,
     {{80, 1, 0xFF3CB1C9u}, {10, 25 + 40, themePalette().control_background}, {130, 25 + 8, themePalette().active}},
     {0x4e2f828f2c678a25ull, 0xef84e2ded94b6554ull}},
    // The product's strip and the chosen "Right" of the picker.
    {"haas-panel", productId("wtha"), 119,
     {{80, 1, 0xFF3D8C30u}, {105, 58, themePalette().active}, {105, 58, themePalette().active}},
     {0x064c6e357d451865ull, 0x27dc0bbb330e09d1ull}},
    // The product's strip and the pad's background by its bottom-left and top-right corners.
    {"formant-panel", productId("wtvf"), 269,
     {{80, 1, 0xFF6AB107u}, {12, 25 + 149, themePalette().panel_background}, {143, 33, themePalette().panel_background}},
     {0x0ce7750dd160c243ull, 0x0cc1840eda6bc798ull}},
    // The product's strip, the chosen "Transistor" and the content's background below "Bias".
    {"ladder-panel", productId("wtla"), 214,
     {{80, 1, 0xFFB40D66u}, {10, 155, themePalette().active}, {150, 180, themePalette().main_background}},
     {0x1bb0875fbe7fef1aull, 0xb875aacfad134687ull}},
    // The product's strip, the chosen "Overdrive" and the content's background right of the list.
    {"distortion-panel", productId("wtdt"), 236,
     {{80, 1, 0xFFBC1A0Bu}, {14, 25 + 6 + 28, themePalette().active}, {95, 25 + 100, themePalette().main_background}},
     {0xf04db9b51bc1b27full, 0x53fd34dee7e355a4ull}},
    // The product's strip and the content's background left of the grid and right of the chooser.
    {"phase-panel", productId("wtpd"), 214,
     {{80, 1, 0xFFBD1F4Cu}, {8, 25 + 60, themePalette().main_background}, {154, 25 + 130, themePalette().main_background}},
     {0x612c613e30091864ull, 0xa652b2cb4f53490cull}},
    // The product's strip, the rate display's box and the content's background between the rows.
    {"bitcrush-panel", productId("wtbc"), 226,
     {{80, 1, 0xFFAE6820u}, {10, 25 + 30, themePalette().control_background}, {78, 25 + 108, themePalette().main_background}},
     {0x0572eb4af4671320ull, 0xd9a732acf14ce9beull}},
    // The product's strip, the chosen "Low pass" button and the graph's background at its top
    // left; the curve over a spectrum of low-passed noise.
    {"filter-panel", productId("wtfi"), 25 + filter::FilterPanel::contentHeight + 29,
     {{80, 1, 0xFFC6B428u},
      {8, 25 + 3 + 75 + 1 + 2, themePalette().active},
      {7, 25 + 4, themePalette().panel_background}},
     {0xfa182f1e35274747ull, 0x8177c44d742746c6ull},
     feedFilterSpectrum},
    // The product's strip, the chosen "2" of the picker and the content's background below it.
    {"chorus-panel", productId("wtch"), 176,
     {{80, 1, 0xFF5665ADu}, {20, 25 + 66 + 24, themePalette().active}, {150, 25 + 118, themePalette().main_background}},
     {0x1c4c66c517fbc4d5ull, 0x1fa5c7334b2c2615ull}},
    // The product's strip and the content's background between the rows and below them.
    {"phaser-panel", productId("wtph"), 176,
     {{80, 1, 0xFF8955B7u}, {150, 25 + 118, themePalette().main_background}, {5, 25 + 60, themePalette().main_background}},
     {0xd0e40629f98d9e93ull, 0xdc7916a3572ec11aull}},
    // The product's strip, the floor's middle and the content's background below the drop-down;
    // the scene on a clock that stands still.
    {"ensemble-panel", productId("wtun"), 25 + unison::UnisonPanel::contentHeight + 29,
     {{80, 1, 0xFF316283u}, {78, 25 + 40, themePalette().control_background}, {150, 25 + 170, themePalette().main_background}},
     {0x4cbbc1dfddca261aull, 0xa48b42fc76ebb0b1ull},
     fixUnisonClock},
    // The product's strip, the strip's background at its top left corner and the chosen "off".
    {"flanger-panel", productId("wtfl"), 298,
     {{80, 1, 0xFF008B78u}, {6, 25 + 5, themePalette().panel_background}, {12, 25 + 128 + 37, themePalette().active}},
     {0x5052e659646518efull, 0xce4acd02d625a358ull}},
    // The product's strip, the fill under the curve at the display's middle and the content's
    // background right of the chooser's label.
    {"ringmod-panel", productId("wtrm"), 25 + ringmod::RingModPanel::contentHeight + 29,
     {{80, 1, 0xFF6A4EFFu}, {6, 25 + 4 + 2, themePalette().panel_background}, {154, 25 + 62, themePalette().main_background}},
     {0xb38d302fa41fa80full, 0x7d3c0e5faa5240caull}},
    // The product's strip, the display's box and the content's background below it.
    {"frequencyshifter-panel", productId("wtfs"), 25 + frequencyshifter::FrequencyShifterPanel::contentHeight + 29,
     {{80, 1, 0xFFD45523u}, {10, 25 + 30, themePalette().control_background}, {78, 25 + 46, themePalette().main_background}},
     {0xff1d1260f237c2a8ull, 0xeece120bf2668aabull}},
    // The product's strip, the time display's box and the chosen "off" of the picker.
    {"delay-panel", productId("wtdl"), 25 + delay::DelayPanel::contentHeight + 29,
     {{80, 1, 0xFFA4A8B1u}, {10, 25 + 30, themePalette().control_background}, {95, 25 + 78 + 37, themePalette().active}},
     {0x853e74f11a5ffbdaull, 0xdeb228afd4083faeull}},
    // The product's strip and the content's background between the rows and below them.
    {"reverb-panel", productId("wtrv"), 176,
     {{80, 1, 0xFFB566C4u}, {150, 25 + 118, themePalette().main_background}, {5, 25 + 60, themePalette().main_background}},
     {0x78b11e5b1520ef3cull, 0x8b2b997abf365aa6ull}},
    // The product's strip, the content's background between the first two rows and right of Mix.
    {"dualdelay-panel", productId("wtdd"), 25 + dualdelay::DualDelayPanel::contentHeight + 29,
     {{80, 1, 0xFF8899CCu}, {5, 25 + 60, themePalette().main_background}, {150, 25 + 150, themePalette().main_background}},
     {0x36fbebcf4031fea4ull, 0x8d1ddf4228fb551dull}},
    // The product's strip, the fraction display's box and the content's background below the knobs.
    {"reverser-panel", productId("wtrr"), 25 + reverser::ReverserPanel::contentHeight + 29,
     {{80, 1, 0xFF008478u}, {10, 25 + 30, themePalette().control_background}, {150, 25 + 120, themePalette().main_background}},
     {0xe0b325c6512e90feull, 0xf033e101954682b6ull}},
    // The product's strip, an on step of the shipped pattern at the ring's top and the ring's
    // inner disc around the length field.
    {"trancegate-panel", productId("wttg"), 25 + trancegate::TranceGatePanel::contentHeight + 29,
     {{80, 1, 0xFF5A7E51u}, {3 + 75.5f + 5, 25 + 23 + 10, themePalette().active}, {3 + 75.5f, 25 + 23 + 40, themePalette().panel_background}},
     {0x00ab10cc4218b920ull, 0x0c337950ab38b43full}},
    // The product's strip, the pitch box and the content's background below the knobs.
    {"resonator-panel", productId("wtre"), 25 + resonator::ResonatorPanel::contentHeight + 29,
     {{80, 1, 0xFF5260DDu}, {10, 25 + 20, themePalette().control_background}, {150, 25 + 108, themePalette().main_background}},
     {0x1e8536204247c081ull, 0x335d5eda1f49b068ull}},
    // The product's strip, the strip's background at its top left corner and the content's
    // background right of it; the curve and handles over a spectrum of low-passed noise.
    {"quickeq-panel", productId("wtqe"), 25 + quickeq::QuickEqPanel::contentHeight + 29,
     {{80, 1, 0xFF98A4EEu}, {7, 25 + 4, themePalette().panel_background}, {154, 25 + 60, themePalette().main_background}},
     {0xbaf7853c4c837e9bull, 0x520931c966e2bef0ull},
     feedQuickEqSpectrum},
    // The product's strip, the display's box and the chosen "plus" of the Polarity picker.
    {"combfilter-panel", productId("wtcf"), 25 + combfilter::CombFilterPanel::contentHeight + 29,
     {{80, 1, 0xFF008E42u}, {10, 25 + 30, themePalette().control_background}, {11, 25 + 56 + 23, themePalette().active}},
     {0x9b7e1a99214650b0ull, 0x1a1597f00ec3fd58ull}},
    // The product's strip, the pitch editor's background left of the digits and the content's
    // background left of the "Correlate" row.
    {"pitchshift-panel", productId("wtps"), 25 + pitchshift::PitchShiftPanel::contentHeight + 29,
     {{80, 1, 0xFF669500u}, {10, 25 + 6 + 20, themePalette().control_background}, {3, 25 + 140, themePalette().main_background}},
     {0xd6500c1d0224f7e2ull, 0x6d3464e1d09b0050ull}},
    // The product's strip, the tape's background between the reels and the play symbol.
    {"tapestop-panel", productId("wtts"), 25 + tapestop::TapeStopPanel::contentHeight + 29,
     {{80, 1, 0xFFB47E6Du}, {6 + 60, 25 + 6 + 10, themePalette().panel_background}, {6 + 72.5f - 6, 25 + 6 + 25, themePalette().active}},
     {0xc0f91b8b739edad3ull, 0xafabc877f70099a1ull}},
};

// The parameters are a row of the table and a scale, and each combination is a test of its own.
class ProductPanelPixels : public ::testing::TestWithParam<std::tuple<int, float>>
{
};

TEST_P(ProductPanelPixels, RendersAsReviewed)
{
    const PanelSnapshot& c = productPanelSnapshots[std::get<0>(GetParam())];
    const float scale = std::get<1>(GetParam());
    test::BundleResources resources;
    // Held through the base class, so one test body serves all products; nothing that belongs to a
    // single panel can be reached from here.
    HostedPanel<LazyTipletPanel> h(c.id);
    // A feed needs the finished controls, so the panel is shown first. render() shows it again,
    // which must not undo what the feed has set up.
    if (c.feed) {
        h.show();
        c.feed(*h.panel(), h.model());
    }
    auto surface = h.render(scale, c.height, c.name);
    // Asserted before pixels are read, because a smaller surface would put the samples outside it.
    ASSERT_EQ(surface->width(), int32_t(157 * scale));
    ASSERT_EQ(surface->height(), int32_t(c.height * scale));
    // The product is cut to a whole pixel. A sample at 78.5 units is read at column 78 at scale 1
    // and at 157 at scale 2.
    for (const auto& p : c.samples)
        EXPECT_EQ(surface->pixel(int32_t(p.x * scale), int32_t(p.y * scale)), p.colour) << p.x << ", " << p.y;
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    EXPECT_EQ(test::pixelChecksum(*surface), c.reviewed[scale == 1 ? 0 : 1])
        << std::hex << test::pixelChecksum(*surface);
}

// Range leaves out its upper end, so the indices go from 0 to the last row. The table's size is
// taken from the array, and a new row is tested at both scales without a change here.
INSTANTIATE_TEST_SUITE_P(Scales, ProductPanelPixels,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(productPanelSnapshots))),
                                            ::testing::Values(1.0f, 2.0f)));

} // namespace
} // namespace corvid
