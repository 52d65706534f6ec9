// Modulation assignment through an instance's editor: selecting a source puts every window
// of the editor into the assignment mode, dragging the offered source on a module knob
// assigns it as one named undo entry, the limits show on the knob, ending the mode in any
// window ends it everywhere, and the editor lists the controls that take modulation.
#include "control/ControlTestProduct.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/ui/editor/ProductEditor.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modulation/ModulationKnob.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ModulationMetaModeOverlay.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/UI.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::CapturingHooks;

// A product panel with one module knob bound to "Gain" at (100, 50).
class ModulatedKnobPanel : public UIComponent
{
public:
    // The panel stays small on purpose of layout: a fixed size and fixed margins keep the knob in
    // one place, and its parameter comes from the controller's own model, so edits made on the
    // knob reach the instance under test.
    explicit ModulatedKnobPanel(const std::shared_ptr<Controller>& controller)
    {
        setFixedSize(300, 200);
        const auto model = std::dynamic_pointer_cast<test::GainShapedModel>(controller->getEditorModel());
        knob = std::make_shared<TipletKnob>();
        knob->setMarginsLeftTop(100, 50);
        knob->setParameter(model->share(&model->gain));
        addChild(knob);
    }

    EventSlot<float, float>& onResizeRequested() { return resizeRequests; }
    EventSlot<>& onRefreshRequested() { return refreshRequests; }
    // An empty pointer: this panel supplies no handler for the window size.
    std::shared_ptr<WindowSizeHandler> windowSizeHandler() const { return {}; }

    std::shared_ptr<TipletKnob> knob;
    EventSlot<float, float> resizeRequests;
    EventSlot<> refreshRequests;
};

// Matches the first source that ModulatedEditor adds to the model, the one with index 0.
constexpr ModulationSourceId editorLfo{ModulationOwner::self, 0};

// The test instance with two own sources, its editor with the knob panel, and a second window
// of the editor (as products that open windows of their own register them) with the
// assignment overlay over it.
struct ModulatedEditor
{
    // The limit applies to both sources. Its default leaves room for the ordinary tests, and the
    // test of limits passes 1 to make a source full after one assignment.
    explicit ModulatedEditor(int32_t maxTargets = 14)
    {
        // The index given to a source is the one by which a ModulationSourceId names it, so the
        // ids {self, 0} and {self, 1} are the valid ones here.
        for (int i = 0; i < 2; ++i) {
            auto source = std::make_shared<ModulationSourceInfo>();
            source->index = i;
            source->maxTargets = maxTargets;
            t.model->sources.push_back(source);
        }
        editor = std::make_shared<ProductEditor<ModulatedKnobPanel>>(t.controller, 1);
        t.instance.editor = editor;
        history = editor->getUndoHandler();
        history->setContext(&t.instance);
        t.controller->setPresetEdited(true);
        history->clear();
        hooks = std::make_shared<CapturingHooks>(t.instance);
        // Installed after the history has been cleared, so the captured entries begin with what
        // the test itself does.
        history->setHooks(hooks);

        ui = editor->ui;
        // Both windows read the same manual clock, so time moves only in frame() and is the same
        // for the two.
        ui->setClock(clock.function());
        ui->root()->setFixedSize(300, 200);
        second = std::make_shared<UI>();
        second->setClock(clock.function());
        second->root()->setFixedSize(100, 100);
        overlay = std::make_shared<ModulationMetaModeOverlay>();
        overlay->setMargins(0);
        second->root()->addChild(overlay);
        // Registration makes the window part of the assignment mode. The overlay is attached first
        // and thus already in place when the mode reaches the window.
        editor->addWindow(second);
        frame();
    }

    void frame()
    {
        clock.now += 20;
        ui->validate();
        second->validate();
    }

    GlobalsEditorModel& globals() { return t.model->globalsModel; }
    int active() { return globals().activeModulations.value; }
    TipletKnob& knob() { return *editor->getPanel()->knob; }
    ModulationTargetId gainTarget() const { return {ModulationOwner::self, static_cast<uint16_t>(t.model->gain.index)}; }
    // Checks the kind of mode as well as its presence: a window running a meta mode with another
    // payload type is not assigning, nor is one whose payload is empty.
    bool assigning(const UI& window) const
    {
        const auto& mode = window.metaMode();
        return mode && mode->type == &typeid(ModulationMetaModePayload) && mode->data;
    }

    // An empty id means that no source is selected, so passing {} ends the assignment.
    void select(ModulationSourceId source)
    {
        globals().selectedSource.setRawValue(source, ParameterSource::user);
        frame();
    }

    // Null while the knob has no popup. Callers have to check the result before using it.
    std::shared_ptr<ModulationKnob> pendingKnob()
    {
        const auto popup = knob().modulationSelector().getPopup();
        return popup ? popup->getPendingKnob() : nullptr;
    }

    // Press at the offered knob's centre, drag up by `up` units, release: real input.
    void dragPending(float up)
    {
        // A gtest assertion leaves only the function it stands in, which must return void. The
        // calling test goes on after a failure here and needs checks of its own.
        const auto pending = pendingKnob();
        ASSERT_NE(pending, nullptr);
        const Rect r = pending->boundsInWindow();
        const float x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        ui->mouseMoveTo(x, y);
        ui->mouseDown(0);
        // Window y grows downwards, so moving up subtracts from y and the step passed along is
        // negative.
        ui->mouseMove(x, y - up, 0, -up);
        ui->mouseUp(0);
        frame();
    }

    test::TestInstance t;
    test::ManualClock clock;
    std::shared_ptr<ProductEditor<ModulatedKnobPanel>> editor;
    std::shared_ptr<UndoHandler> history;
    std::shared_ptr<CapturingHooks> hooks;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UI> second;
    std::shared_ptr<ModulationMetaModeOverlay> overlay;
};

TEST(EditorModulation, SelectingASourcePutsEveryWindowIntoTheAssignmentWithAPayloadOfItsOwn)
{
    ModulatedEditor e;
    EXPECT_FALSE(e.assigning(*e.ui));
    e.select(editorLfo);
    ASSERT_TRUE(e.assigning(*e.ui));
    ASSERT_TRUE(e.assigning(*e.second));
    // The payload pointers must differ: each window gets its own object even though both assign
    // the same source.
    EXPECT_NE(e.ui->metaMode()->data, e.second->metaMode()->data);
    EXPECT_TRUE(e.overlay->isArmed());
    EXPECT_TRUE(e.knob().modulationSelector().isDragActive());

    // Another source while assigning changes nothing in the windows.
    const auto payload = e.ui->metaMode()->data;
    e.select({ModulationOwner::self, 1});
    EXPECT_EQ(e.ui->metaMode()->data, payload);

    // Clearing the selection has to end the mode in both windows and withdraw the offer on the
    // knob.
    e.select({});
    EXPECT_FALSE(e.assigning(*e.ui));
    EXPECT_FALSE(e.assigning(*e.second));
    EXPECT_FALSE(e.knob().modulationSelector().isDragActive());
}

TEST(EditorModulation, EndingTheAssignmentInAnyWindowEndsItEverywhereAndClearsTheSelection)
{
    // Which window ends it: the second one (a press on its overlay's window), or the main one.
    const std::vector<std::function<void(ModulatedEditor&)>> endings = {
        [](ModulatedEditor& e) { e.second->endMetaMode(); },
        [](ModulatedEditor& e) { e.ui->endMetaMode(); },
    };
    for (std::size_t i = 0; i < endings.size(); ++i) {
        SCOPED_TRACE(i);
        // A new editor for each ending, so that the second case does not start from a state the
        // first one left.
        ModulatedEditor e;
        e.select(editorLfo);
        endings[i](e);
        e.frame();
        EXPECT_EQ(e.globals().selectedSource.value, ModulationSourceId{});
        EXPECT_FALSE(e.assigning(*e.ui));
        EXPECT_FALSE(e.assigning(*e.second));
        EXPECT_FALSE(e.overlay->isArmed());
    }
}

TEST(EditorModulation, AnotherKindOfMetaModeEndingLeavesTheSelectionAlone)
{
    ModulatedEditor e;
    e.select(editorLfo);
    // A window that joined after the assignment began runs a mode of another kind.
    auto third = std::make_shared<UI>();
    // Connecting does not put the window into the assignment already running, which leaves it free
    // to begin a mode of its own below.
    e.editor->connectModulationArea(third);
    // The payload is an int, so the mode's type differs from that of the assignment. The editor
    // must tell the two apart when this mode ends, or it would clear the selection.
    third->beginMetaMode(std::make_shared<int>(1));
    third->endMetaMode();
    EXPECT_EQ(e.globals().selectedSource.value, editorLfo);
    EXPECT_TRUE(e.assigning(*e.ui));
    EXPECT_TRUE(e.assigning(*e.second));

    // Once registered, it takes part in the next assignment.
    e.select({});
    e.select(editorLfo);
    EXPECT_TRUE(e.assigning(*third));
}

TEST(EditorModulation, DraggingTheOfferedSourceOnAKnobIsOneNamedEntryThatUndoAndRedoReplay)
{
    ModulatedEditor e;
    e.select(editorLfo);
    const auto pending = e.pendingKnob();
    ASSERT_NE(pending, nullptr) << "the knob offers the source being assigned";
    EXPECT_TRUE(pending->isEnabled());

    e.dragPending(40);
    const auto m = e.t.model->findModulation(editorLfo, e.gainTarget());
    ASSERT_NE(m, nullptr);
    // Copied before the undo, to be compared with the amount that redo brings back.
    const float amount = m->amount.value;
    EXPECT_GT(amount, 0.0f);
    EXPECT_TRUE(e.knob().modulationSelector().isTargetModulated());

    // Creating the modulation and setting its amount are two changes to the model. Recorded
    // separately they would need two undo steps, with a modulation of unchanged amount in between.
    ASSERT_EQ(e.hooks->entries.size(), 1u) << "the assignment and its first drag are one step";
    const std::wstring name = e.hooks->names()[0];
    // rfind with a start position of 0 can match only at the beginning, so this tests the prefix.
    // The narrowing to std::string serves the failure message alone.
    EXPECT_EQ(name.rfind(L"Set ", 0), 0u) << std::string(name.begin(), name.end());

    e.history->undo();
    EXPECT_EQ(e.active(), 0);
    EXPECT_EQ(e.t.model->findModulation(editorLfo, e.gainTarget()), nullptr);
    EXPECT_FALSE(e.knob().modulationSelector().isTargetModulated());
    e.history->redo();
    ASSERT_EQ(e.active(), 1);
    // Looked up again instead of reusing m, because the undo removed that modulation from the
    // model.
    const auto back = e.t.model->findModulation(editorLfo, e.gainTarget());
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->amount.value, amount);

    // The assignment travels with the saved state.
    const std::string saved = e.t.saveState();
    // The assignment is undone between saving and loading, so finding it afterwards can only be
    // due to the loaded state.
    e.history->undo();
    ASSERT_EQ(e.t.loadState(saved), LoadResult::accepted);
    EXPECT_NE(e.t.model->findModulation(editorLfo, e.gainTarget()), nullptr);
}

TEST(EditorModulation, ALimitReachedShowsOnTheOfferAndAssignsNothing)
{
    struct Case
    {
        const char* what;
        int32_t maxTargets;
        std::function<void(ModulatedEditor&)> fill;
    };
    const std::vector<Case> cases = {
        {"the source feeds its maximum number of targets", 1,
         [](ModulatedEditor& e) { e.t.model->addModulation(editorLfo, {ModulationOwner::self, 0}); }},
        {"all hundred slots are in use", 14,
         [](ModulatedEditor& e) {
             // Fills the table with distinct targets and a source of another owner, so the source
             // under test stays below its own limit and the lack of a free slot is the sole
             // obstacle.
             for (uint16_t i = 0; i < GlobalsEditorModel::slotCount; ++i)
                 e.t.model->addModulation({7, 0}, {7, i});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModulatedEditor e(c.maxTargets);
        c.fill(e);
        // Is 1 in the first case and the full slot count in the second; the drag must leave either
        // number alone.
        const int before = e.active();
        // Filling goes through the model and may leave traces, so the history and the captured
        // entries are emptied before the attempt that counts.
        e.history->clear();
        e.hooks->entries.clear();
        e.hooks->done = 0;
        e.select(editorLfo);
        const auto pending = e.pendingKnob();
        ASSERT_NE(pending, nullptr);
        EXPECT_FALSE(pending->isEnabled()) << "the user sees that the source cannot be taken";
        // The drag is performed although the knob is disabled, which shows that real input is
        // refused and not just drawn as unavailable.
        e.dragPending(40);
        EXPECT_EQ(e.active(), before) << "no silent overflow";
        EXPECT_EQ(e.t.model->findModulation(editorLfo, e.gainTarget()), nullptr);
        EXPECT_TRUE(e.hooks->entries.empty());
    }
}

TEST(EditorModulation, TheEditorListsTheControlsOfItsWindowsThatTakeModulation)
{
    ModulatedEditor e;
    ASSERT_EQ(e.editor->modulationAreas.size(), 1u);
    // A reference into the list, used before another control is added. Growing the vector may move
    // its elements, so the later checks index it afresh.
    const Editor::ModulationAreaEntry& entry = e.editor->modulationAreas[0];
    EXPECT_EQ(entry.target, e.gainTarget());
    // The entry refers to its component weakly, so being listed does not keep a control alive.
    EXPECT_EQ(entry.component.lock(), e.knob().modulationArea());

    // A control in the second window is listed too; one that goes away is dropped.
    auto area = std::make_shared<ModulationSelectorArea>();
    area->setFixedSize(20, 20);
    e.second->root()->addChild(area);
    const ModulationTargetId other{ModulationOwner::self, static_cast<uint16_t>(e.t.model->mode.index)};
    area->handler.setTarget(e.t.model, other, {});
    e.frame();
    ASSERT_EQ(e.editor->modulationAreas.size(), 2u);
    EXPECT_EQ(e.editor->modulationAreas[1].target, other);
    // No frame runs before the next check, so the entry has to be updated by the notification
    // itself.
    area->handler.setVertical(true);
    EXPECT_TRUE(e.editor->modulationAreas[1].vertical) << "an update changes the entry";
    // The local pointer still owns the area, so its entry must disappear because it left the
    // window, not because it was destroyed.
    e.second->root()->removeChild(area);
    e.frame();
    EXPECT_EQ(e.editor->modulationAreas.size(), 1u);

    // Popup requests are not the list's business.
    ModulationAreaEvent request;
    request.kind = ModulationAreaEvent::RequestPopup;
    request.target = {ModulationOwner::self, 2};
    // Sent from a control that is already listed. The request must neither add an entry nor be
    // answered by the list: consumed stays false and no popup parent is filled in.
    e.knob().modulationArea()->sendEvent(request);
    EXPECT_EQ(e.editor->modulationAreas.size(), 1u);
    EXPECT_FALSE(request.consumed);
    EXPECT_EQ(request.popupParent, nullptr);
}

} // namespace
} // namespace corvid
