// The editor of an instance: its window root with the parameter-list panel, and the undo
// entries it records from the user's edits (drags, grouped changes, metadata, hosted modules
// added and removed), replayed exactly by undo and redo.
#include "tests/products/HostedModules.h"
#include "ui/editor/EditorTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/ui/modulation/ParameterContextPopup.h"
#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/platform/x11/UIWindow.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::CapturingHooks;

// An instance with its editor as an adapter sets it up: the history applies to the instance.
struct EditedInstance
{
    // Takes the made instance by value and builds the editor around the member copy. The history
    // gets that member's address and the capturing hooks a reference to it, so a fixture must stay
    // where it was constructed; moving or copying it would leave both pointing at the old object.
    explicit EditedInstance(PluginInstance made)
    {
        // Moved in before anything else, because the steps below attach the editor to this object
        // and hand out its address.
        instance = std::move(made);
        ensureParameterListEditor(instance, 1);
        editor = std::dynamic_pointer_cast<ParameterListEditor>(instance.editor);
        history = editor->getUndoHandler();
        history->setContext(&instance);
        // The preset already counts as edited, so the flag's own entry stays out of the
        // entries these tests read; then the history starts empty, as an adapter leaves it.
        instance.controller->setPresetEdited(true);
        history->clear();
    }

    // A const fixture still gives out a mutable model: the constness stops at the pointer, which
    // lets the const helpers below serve tests that edit.
    EditorModel& model() const { return *instance.editorModel; }
    std::shared_ptr<ParameterBase> parameter(int index) const { return model().getAnyParameter(index); }
    ParameterRawData raw(int index) const { return parameter(index)->getRaw(); }

    // The history's entries are read through hooks that keep them.
    CapturingHooks& capture()
    {
        // The new hooks start with an empty list, so what was committed before this call is not in
        // `entries`. Tests that want additions or edits out of the way make them first and call
        // this afterwards. A second call would swap in fresh hooks and leave the earlier reference
        // without an owner here.
        hooks = std::make_shared<CapturingHooks>(instance);
        history->setHooks(hooks);
        return *hooks;
    }

    // The whole state as the controller writes it, so that comparing two results byte for byte
    // also catches a change outside the parameter a test looks at.
    std::string savedState() const
    {
        std::ostringstream out;
        instance.controller->saveState(out);
        // Calling `str()` on the moved stream lets the string take over the buffer instead of
        // copying it; `out` is not used again.
        return std::move(out).str();
    }

    // Finds a knob by the index of the parameter its drag handler holds, not by its place in the
    // panel. Knobs without a parameter are passed over, and the result is null if none matches.
    std::shared_ptr<ParameterListKnob> knobFor(int index) const
    {
        editor->getPanel()->populate(); // as a window showing it does
        for (const auto& knob : editor->getPanel()->knobs())
            if (knob->dragHandler.getParameter() && knob->dragHandler.getParameter()->index == index)
                return knob;
        return nullptr;
    }

    // The centre of the parameter's knob in the window (validated first).
    Point knobCentre(int index) const
    {
        const auto knob = knobFor(index);
        // An ASSERT needs a function returning void, so the check is an EXPECT, which carries on
        // after a failure; the early return below then keeps a missing knob from being
        // dereferenced.
        EXPECT_NE(knob, nullptr);
        // The layout has to be brought up to date before the bounds are read: the knobs may have
        // been made a moment ago by `knobFor`.
        editor->ui->validate();
        if (!knob)
            return {};
        const Rect bounds = knob->boundsInWindow();
        return {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    }

    // Presses the knob's centre, moves up in two steps and releases: real input through the UI.
    void dragKnob(int index, float up)
    {
        UI& ui = *editor->ui;
        const Point centre = knobCentre(index);
        const float x = centre.x, y = centre.y;
        ui.mouseMoveTo(x, y);
        ui.mouseDown(0);
        // Window y grows downwards, so moving up subtracts. With `up` = 40 the pointer goes to y -
        // 20 and then y - 40, each move carrying a delta of -20, which adds up to the full -40.
        // Two moves within one press let a test tell one entry per drag from one entry per move.
        ui.mouseMove(x, y - up / 2, 0, -up / 2);
        ui.mouseMove(x, y - up, 0, -up / 2);
        ui.mouseUp(0);
        ui.validate();
    }

    // Declared first and so destroyed last: the editor, history and hooks pointers below are
    // released while the instance they refer to still exists.
    PluginInstance instance;
    std::shared_ptr<ParameterListEditor> editor;
    std::shared_ptr<UndoHandler> history;
    std::shared_ptr<CapturingHooks> hooks;
};

// Returns a temporary, which C++17 constructs directly in the caller's variable. No move takes
// place, so the address the constructor gave to the history stays valid.
EditedInstance editedGain()
{
    return EditedInstance(gain::createPluginInstance(HostContext{1, 1, nullptr}));
}

// A user edit of a parameter to the other end of its travel.
void flip(ParameterBase& p, int32_t source = ParameterSource::user)
{
    // The target lies on the other side of 0.5 from the current value: 0.7 goes to 0.1, while 0.2
    // and exactly 0.5 go to 0.9. A test can therefore flip without knowing the default, and flip
    // again to go back across.
    p.setNormalised(p.getNormalised() > 0.5f ? 0.1f : 0.9f, source);
}

// Looks at the panel before and after `populate`: no knobs at first, then as many as the model has
// host parameters. The remaining checks cover how the editor is wired to the controller and to the
// model's weak reference to the history.
TEST(Editor, TheMainWindowHoldsTheParameterListOfTheHostParameters)
{
    auto gain = editedGain();
    const auto& panel = gain.editor->getPanel();
    EXPECT_TRUE(panel->knobs().empty()) << "made when first shown";
    panel->populate();
    ASSERT_EQ(static_cast<int>(panel->knobs().size()), gain.model().getHostParameterCount());
    EXPECT_NE(gain.knobFor(gain::GainIndex::gain), nullptr);
    // The root takes the panel's width and leaves its height free.
    const auto& root = gain.editor->ui->root();
    // The root's width is compared with the panel's actual size, while a negative fixed height
    // stands for a free one.
    EXPECT_FLOAT_EQ(root->fixedSize().width, panel->size().width);
    EXPECT_LT(root->fixedSize().height, 0.0f);
    EXPECT_EQ(panel->windowSizeHandler(), nullptr);
    EXPECT_TRUE(gain.editor->supportsDpiScaling());
    EXPECT_EQ(gain.editor->getController(), gain.instance.controller);
    EXPECT_EQ(gain.model().undoHandler.lock(), gain.history);
}

// A right click on a knob opens the context popup at the pointer; a value typed into it is
// one entry, and Return closes it.
TEST(Editor, ARightClickOnAKnobOpensTheContextPopupAndATypedValueIsOneEntry)
{
    auto gain = editedGain();
    UI& ui = *gain.editor->ui;
    const Point centre = gain.knobCentre(gain::GainIndex::gain);
    const float x = centre.x, y = centre.y;
    ui.mouseMoveTo(x, y);
    ui.mouseDown(1);
    ui.mouseUp(1);
    ui.validate();
    // Nothing returns the popup, so it is looked up among the root's children through the
    // `PopupHost` that wraps it. It stays null if no host is there or the content is of another
    // type, and the ASSERT below stops the test in that case.
    std::shared_ptr<ParameterContextPopup> popup;
    for (const auto& child : ui.root()->children())
        if (auto host = std::dynamic_pointer_cast<PopupHost>(child))
            popup = std::dynamic_pointer_cast<ParameterContextPopup>(host->content());
    ASSERT_NE(popup, nullptr);
    EXPECT_FLOAT_EQ(popup->boundsInWindow().left, x);
    EXPECT_FLOAT_EQ(popup->boundsInWindow().top, y);
    ASSERT_EQ(popup->getParameters().size(), 1u);
    EXPECT_EQ(popup->getParameters().front(), gain.parameter(gain::GainIndex::gain));
    ASSERT_EQ(popup->getValueBoxes().size(), 1u);
    // The value box already has the focus, which is why the typed character below reaches it
    // without a click.
    EXPECT_EQ(ui.focused(), popup->getValueBoxes().front());

    const ParameterRawData before = gain.raw(gain::GainIndex::gain);
    // The counter is compared with its own earlier value, so the test does not depend on where the
    // fixture's setup left it.
    const int32_t counter = gain.history->getChangeCounter();
    ui.textInput('3');
    ui.keyDown(KeyCodes::Return);
    ui.keyUp(KeyCodes::Return);
    ui.validate();
    EXPECT_EQ(popup->parent(), nullptr) << "Return closed the popup";
    // Without a real change the undo check at the end would pass even if nothing had been
    // recorded.
    ASSERT_NE(gain.raw(gain::GainIndex::gain), before);
    EXPECT_EQ(gain.history->getChangeCounter(), counter + 1);
    gain.history->undo();
    EXPECT_EQ(gain.raw(gain::GainIndex::gain), before);
}

// Emits straight on the panel's two slots and collects what the editor's own slots deliver.
// Keeping the sizes in a list and counting the refreshes shows a doubled connection as well as a
// missing one.
TEST(Editor, PassesThePanelsRequestsOnOnce)
{
    auto gain = editedGain();
    std::vector<std::pair<float, float>> sizes;
    int refreshes = 0;
    gain.editor->onResizeRequested.connect([&](Editor&, float w, float h) { sizes.emplace_back(w, h); });
    gain.editor->onRefreshRequested.connect([&](Editor&) { ++refreshes; });
    gain.editor->getPanel()->onResizeRequested().emit(320.0f, 240.0f, -1);
    gain.editor->getPanel()->onRefreshRequested().emit(-1);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], std::make_pair(320.0f, 240.0f));
    EXPECT_EQ(refreshes, 1);
}

// Compares the raw value and the whole saved state on both sides of the drag, so undo and redo
// must restore exact bits and not just a value that looks close.
TEST(Editor, OneDragOfAKnobIsOneEntryThatUndoAndRedoReplayExactly)
{
    auto gain = editedGain();
    const ParameterRawData before = gain.raw(gain::GainIndex::gain);
    const std::string stateBefore = gain.savedState();
    const int32_t counter = gain.history->getChangeCounter();

    gain.dragKnob(gain::GainIndex::gain, 40);
    const ParameterRawData after = gain.raw(gain::GainIndex::gain);
    // Both inequalities are preconditions: if the drag had moved nothing, the comparisons after
    // undo and redo would hold trivially.
    ASSERT_NE(after, before) << "the drag changed the value";
    const std::string stateAfter = gain.savedState();
    ASSERT_NE(stateAfter, stateBefore);
    EXPECT_TRUE(gain.history->canUndo());
    EXPECT_EQ(gain.history->getChangeCounter(), counter + 1) << "one entry for the whole drag";

    gain.history->undo();
    EXPECT_EQ(gain.raw(gain::GainIndex::gain), before);
    EXPECT_EQ(gain.savedState(), stateBefore);
    // The fixture cleared the history, so the drag is its one entry: a single undo leaves nothing
    // to undo, and a single redo leaves nothing to redo.
    EXPECT_FALSE(gain.history->canUndo());

    gain.history->redo();
    EXPECT_EQ(gain.raw(gain::GainIndex::gain), after);
    EXPECT_EQ(gain.savedState(), stateAfter);
    EXPECT_FALSE(gain.history->canRedo());
}

TEST(Editor, OneDragIsOneEntryNamedSetAndTheParameter)
{
    auto gain = editedGain();
    auto& captured = gain.capture();
    gain.dragKnob(gain::GainIndex::gain, 40);
    // Comparing the whole list checks the number of entries together with the name.
    ASSERT_EQ(captured.names(), std::vector<std::wstring>{L"Set " + gain.parameter(gain::GainIndex::gain)->name.str()});
}

// The edits are made in another order than the names appear in. In the last case mode, level and
// enabled are changed in turn, yet the name is "Set ", enabled's name, ", ", level's name and
// "etc.", with mode left out. The table relies on the indexes rising from enabled over level to
// mode.
TEST(Editor, ChangesOfOneGroupAreOneOperationNamedAfterItsFirstTwoParameters)
{
    constexpr int enabled = gain::GainIndex::enabled, level = gain::GainIndex::gain, mode = gain::GainIndex::mode;
    struct Case
    {
        std::vector<int> changed; // in the order of the edits
        std::vector<int> named;   // lowest indexes first
        std::wstring joiner;
        std::wstring ending;
    };
    const std::vector<Case> cases = {
        {{level}, {level}, L"", L""},
        {{mode, level}, {level, mode}, L" & ", L""},
        {{mode, level, enabled}, {enabled, level}, L", ", L", etc."},
    };
    for (const Case& c : cases) {
        // A fresh instance for each case, so neither the values nor the captured entries of one
        // case reach the next.
        auto instance = editedGain();
        auto& captured = instance.capture();
        std::vector<ParameterRawData> before;
        instance.history->beginGroup(L"");
        for (const int index : c.changed) {
            // Read before the flip, so `before[i]` is the old value of `changed[i]`; the loop
            // after the undo depends on the two lists running in parallel.
            before.push_back(instance.raw(index));
            flip(*instance.parameter(index));
        }
        instance.history->endGroup();

        std::wstring expected = L"Set " + instance.parameter(c.named[0])->name.str();
        if (c.named.size() > 1)
            expected += c.joiner + instance.parameter(c.named[1])->name.str() + c.ending;
        ASSERT_EQ(captured.names(), std::vector<std::wstring>{expected}) << c.changed.size();

        // One undo has to restore all the parameters of the group, since they were committed as a
        // single operation.
        captured.undo();
        for (std::size_t i = 0; i < c.changed.size(); ++i)
            EXPECT_EQ(instance.raw(c.changed[i]), before[i]);
    }
}

// The value goes from its default to 0.2 outside a group, then to 0.4 and 0.6 inside one. The
// single entry has to span default to 0.6: undo skips 0.2 and 0.4 and lands on the default, and
// redo lands on 0.6.
TEST(Editor, AValueChangedTwiceKeepsItsFirstOldAndLastNewValueAndReplaysInAGesture)
{
    auto gain = editedGain();
    auto& captured = gain.capture();
    const auto p = gain.parameter(gain::GainIndex::gain);
    p->setNormalised(0.2f, ParameterSource::user);
    const ParameterRawData first = p->getRaw();
    // Outside any group the change waits for the next group's end.
    EXPECT_TRUE(captured.entries.empty());
    gain.history->beginGroup(L"");
    p->setNormalised(0.4f, ParameterSource::user);
    p->setNormalised(0.6f, ParameterSource::user);
    const ParameterRawData last = p->getRaw();
    gain.history->endGroup();
    ASSERT_EQ(captured.entries.size(), 1u);

    std::vector<std::string> log;
    // The listeners are connected after the edits, so the log holds nothing but the replay. The
    // expected order shows that the value is set once, with a gesture begun before it and ended
    // after it, as a host would see a user's edit.
    auto token = std::make_shared<int>(0);
    p->onGestureBegin.connect(token, [&](ParameterBase&) { log.push_back("begin"); });
    p->onGestureEnd.connect(token, [&](ParameterBase&) { log.push_back("end"); });
    p->onValueChanged.connect(token, [&](ParameterBase&, ParameterRawData, ParameterRawData) { log.push_back("undo"); },
                              ParameterSource::undoRedo);
    captured.undo();
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "undo", "end"}));
    // The first recorded old value is the default the instance started with.
    EXPECT_EQ(p->getNormalised(), p->getDefaultNormalised());
    // Redo is checked against the raw value taken before the group ended, so the replay has to be
    // exact and not merely near 0.6.
    captured.redo();
    EXPECT_EQ(p->getRaw(), last);
    EXPECT_NE(first, last);
    // Nothing of the replay itself was recorded.
    EXPECT_EQ(captured.entries.size(), 1u);
}

// Loading a truncated state changes values and then puts them back. Neither step may add an entry,
// since adding one after an undo would drop the entries that could still be redone.
TEST(Editor, AStateThatFailsHalfwayLeavesTheHistoryAsItWasRedoEntriesIncluded)
{
    auto gain = editedGain();
    ParameterBase& p = *gain.parameter(gain::GainIndex::gain);
    for (int edit = 0; edit < 2; ++edit) {
        // The block lives for one pass of the loop, so each flip is committed when its pass ends.
        // The undo further down then takes back the second flip and leaves an entry in both
        // directions.
        AtomicBlock block(gain.model());
        flip(p);
    }
    // Saved with both flips applied and loaded after one was undone, so the gain value in the
    // stream differs from the current one. A load that stopped without putting the value back
    // would be noticed.
    const std::string edited = gain.savedState();
    gain.history->undo();
    const ParameterRawData before = gain.raw(gain::GainIndex::gain);
    const int32_t counter = gain.history->getChangeCounter();
    ASSERT_TRUE(gain.history->canRedo());

    // Cut short: the first values are read, then the body runs out and the instance is put back.
    std::istringstream in(edited.substr(0, edited.size() - 8));
    ASSERT_EQ(gain.instance.controller->loadState(in, 0), LoadResult::error);
    ASSERT_EQ(gain.raw(gain::GainIndex::gain), before);

    EXPECT_EQ(gain.history->getChangeCounter(), counter) << "no entry of its own";
    ASSERT_TRUE(gain.history->canRedo()) << "the redo entry is kept";
    // Being able to redo is not enough: the kept entry must still carry its value, so the redo has
    // to move the parameter away from where the failed load left it.
    gain.history->redo();
    EXPECT_NE(gain.raw(gain::GainIndex::gain), before);
}

// Two reasons for leaving a change out are tried in one group: a source other than the user, and a
// parameter that is not undoable. As neither change counts, the end of the group must commit
// nothing at all, not an empty entry.
TEST(Editor, HostAutomationOutputsAndParametersThatAreNotUndoableAreNotRecorded)
{
    auto gain = editedGain();
    auto& captured = gain.capture();
    GlobalsEditorModel* globals = gain.model().getGlobals();
    ASSERT_NE(globals, nullptr);
    // A precondition: if this parameter were undoable, the edit below would be recorded and the
    // test would no longer cover its case.
    ASSERT_FALSE(globals->selectedSource.undoable);

    gain.history->beginGroup(L"");
    flip(*gain.parameter(gain::GainIndex::gain), ParameterSource::host);
    // Set with the user source on purpose, so that the parameter's own flag is what keeps it out.
    globals->selectedSource.setRawValue(ModulationSourceId{0xFFFF, 1}, ParameterSource::user);
    gain.history->endGroup();
    EXPECT_TRUE(captured.entries.empty());

    // A gesture the host opens around automation makes no entry either.
    const auto p = gain.parameter(gain::GainIndex::gain);
    p->beginGesture();
    flip(*p, ParameterSource::host);
    p->endGesture();
    EXPECT_TRUE(captured.entries.empty());
}

// Two setters inside one group give one compound with an operation for each, and undoing it
// restores both fields. The second half checks that the replay also updated the document that the
// next edit is compared with.
TEST(Editor, MetadataEditsOfOneInputAreOneEntryAndReplaysOnlyRefreshTheSnapshot)
{
    auto gain = editedGain();
    auto& captured = gain.capture();
    PresetMetaData& meta = gain.instance.controller->getMetaData();
    const std::wstring author = meta.getAuthor();
    // The author must really change below; setting the same name again could leave the compound
    // with a single operation.
    ASSERT_NE(author, L"me");
    gain.history->beginGroup(L"");
    meta.setDescription(L"warm");
    meta.setAuthor(L"me");
    gain.history->endGroup();
    ASSERT_EQ(captured.entries.size(), 1u);
    const auto compound = std::dynamic_pointer_cast<CompoundOperation>(captured.entries[0]);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(compound->getOperations().size(), 2u);
    EXPECT_EQ(compound->getOperations()[0]->getName(), L"Edit metadata");
    EXPECT_EQ(compound->getOperations()[1]->getName(), L"Edit metadata");

    captured.undo();
    EXPECT_EQ(meta.getDescription(), L"");
    EXPECT_EQ(meta.getAuthor(), author);
    EXPECT_EQ(captured.entries.size(), 1u);

    // The snapshot followed the undo: the next edit goes back to the undone document.
    meta.setDescription(L"bright");
    // After the undo `done` is 0, so `addOperation` first cuts the list to nothing and then adds
    // the new edit, which leaves the count at 1.
    ASSERT_EQ(captured.entries.size(), 1u) << "the new edit replaced the redo entry";
    // `done` was 0, so this undo has an effect only if the edit above was committed straight away.
    // A metadata edit outside a group does not wait for the next group's end as a parameter change
    // does.
    captured.undo();
    EXPECT_EQ(meta.getDescription(), L"");
}

// The source and the amount are edited in separate groups, so each can be replayed by itself. The
// version is a running count and is not restored by undo: undoing the amount leaves it at start,
// undoing the source gives start + 1, and redoing the source gives start + 2.
TEST(Editor, AnUndoThatChangesARoutingRaisesTheConfigurationVersionOnce)
{
    auto gain = editedGain();
    GlobalsEditorModel& globals = *gain.model().getGlobals();
    auto version = [&] { return static_cast<int32_t>(globals.modulationConfigurationVersion.getRaw()); };
    auto& slot = globals.slots[0];

    gain.history->beginGroup(L"");
    slot.source.setRawValue(ModulationSourceId{0xFFFF, 2}, ParameterSource::user);
    gain.history->endGroup();
    gain.history->beginGroup(L"");
    flip(slot.amount);
    gain.history->endGroup();

    const int32_t start = version();
    gain.history->undo(); // the amount only
    EXPECT_EQ(version(), start);
    gain.history->undo(); // the source
    EXPECT_EQ(version(), start + 1);
    gain.history->redo();
    EXPECT_EQ(version(), start + 2);
}

// A small modular host with its editor.
struct EditedHost : EditedInstance
{
    // The comma expression makes `startHosting` run before the host is created. Both must happen
    // while the base class is being initialised, which is too early for the constructor's body.
    EditedHost() : EditedInstance((hosting::startHosting(), test::createTestHost(HostContext{1, 1, nullptr}))) {}

    MasterTipletList& list(int i) { return *model().getTipletList(i); }

    // Makes a hosted gain module, sets its value and appends it to the given list. The returned
    // pointer lets a test go on using the module after the list has dropped it.
    std::shared_ptr<TipletInstanceImpl> addGain(int list, uint16_t id, float normalised)
    {
        auto module = test::makeHosted(gain::kProductId, id);
        const uint32_t front[] = {0};
        // Set before the module joins the list, so the value is part of what is added and the
        // host's history sees just the addition.
        module->setParameterByPath(gain::GainIndex::gain, front, normalised);
        // The parameter hides the method of the same name, hence `this->`.
        this->list(list).append(module);
        return module;
    }

    // Copies the bytes out at once, so the result stays the same whatever the module does later.
    // The explicit length keeps zero bytes that would otherwise end the string early.
    static std::string stateOf(TipletInstance& module)
    {
        const char* bytes = nullptr;
        const int length = module.getState(&bytes);
        return std::string(bytes, static_cast<std::size_t>(length));
    }
};

// Ids 11 to 14 sit at positions 0 to 3, each with a different gain. Removing position 2 takes out
// 13 and moves 14 down; undo must put 13 back between its neighbours, with 14 at 3 again, and redo
// must take it out once more.
TEST(Editor, RemovingAModuleAndUndoingItBringsItBackWithItsIdentityAndState)
{
    EditedHost host;
    auto& captured = host.capture();
    host.addGain(1, 11, 0.2f);
    host.addGain(1, 12, 0.4f);
    const auto removed = host.addGain(1, 13, 0.6f);
    host.addGain(1, 14, 0.8f);
    ASSERT_EQ(captured.names(), std::vector<std::wstring>(4, L"Add tiplet"));

    // State and context are read before the removal, as the reference for the module that the undo
    // creates anew.
    const std::string state = EditedHost::stateOf(*removed);
    const int32_t context = removed->hostContextValue();
    host.list(1).removeAt(2);
    ASSERT_EQ(captured.entries.size(), 5u);
    // A removal carries the same name as an addition, so the name alone does not tell the two
    // apart.
    EXPECT_EQ(captured.entries.back()->getName(), L"Add tiplet");
    ASSERT_EQ(host.list(1).size(), 3);

    captured.undo();
    ASSERT_EQ(host.list(1).size(), 4);
    const auto back = host.list(1).at(2);
    EXPECT_NE(back, removed) << "a new instance";
    EXPECT_EQ(back->descriptor().id, gain::kProductId);
    EXPECT_EQ(back->instanceId(), 13);
    EXPECT_EQ(back->hostContextValue(), context);
    EXPECT_EQ(EditedHost::stateOf(*back), state);
    EXPECT_EQ(host.list(1).at(3)->instanceId(), 14);
    EXPECT_EQ(captured.entries.size(), 5u) << "the replay recorded nothing";

    captured.redo();
    ASSERT_EQ(host.list(1).size(), 3);
    EXPECT_EQ(host.list(1).at(2)->instanceId(), 14);
}

// An addition is undone by position, not by identity. The list starts as 21, 22 and is reordered
// to 22, 21; undoing the addition at position 1 then removes 21 and leaves 22.
TEST(Editor, UndoingAnAdditionRemovesWhateverModuleIsAtItsPosition)
{
    EditedHost host;
    auto& captured = host.capture();
    host.addGain(0, 21, 0.3f);
    host.addGain(0, 22, 0.5f);
    // Moved by hand (not recorded): the addition of 22 now finds 21 at its position.
    auto first = host.list(0).at(0);
    // With the capturing hooks taken out, the move adds nothing to `entries`. `first` keeps the
    // module alive between its removal and its return to the list.
    host.history->setHooks(nullptr);
    host.list(0).removeAt(0);
    host.list(0).append(first);
    // The same hooks object goes back in, with its entries and its position intact, so the undo
    // below still starts from the addition of 22.
    host.history->setHooks(host.hooks);
    ASSERT_EQ(captured.entries.size(), 2u);

    captured.undo();
    ASSERT_EQ(host.list(0).size(), 1);
    EXPECT_EQ(host.list(0).at(0)->instanceId(), 22);
}

// An edit made through the module's own history has to appear in the host's as one entry, and
// undoing it there has to reach the parameter inside the module.
TEST(Editor, AHostedModulesEditorRecordsIntoItsHostsHistory)
{
    EditedHost host;
    // Added before `capture`, so the addition is not among the captured entries.
    const auto module = host.addGain(0, 41, 0.25f);
    auto& captured = host.capture();
    const PluginInstance& inner = module->moduleInstance();
    ASSERT_NE(inner.editor, nullptr) << "a hosted module has its own editor";
    const auto moduleHistory = inner.editor->getUndoHandler();
    const auto gainParameter = inner.editorModel->getAnyParameter(gain::GainIndex::gain);
    const ParameterRawData before = gainParameter->getRaw();
    // Marks the module's preset as edited in advance, for the same reason as the fixture does with
    // the outer instance. Whatever that recorded is then dropped.
    inner.controller->setPresetEdited(true);
    captured.entries.clear();
    // Must be reset together with `entries`: `done` may not exceed the size of the list, or
    // `canUndo` would report an entry that is gone.
    captured.done = 0;

    // One input event of the module's window.
    moduleHistory->beginGroup(L"");
    gainParameter->setNormalised(0.75f, ParameterSource::user);
    moduleHistory->endGroup();
    // The host names the entry in its own way and not "Set" with the parameter's name, as the
    // module would for itself.
    ASSERT_EQ(captured.names(), std::vector<std::wstring>{L"Tiplet edit"});

    captured.undo();
    EXPECT_EQ(gainParameter->getRaw(), before);
}

// The list here is a local one that the host's model does not hold. The editor is asked directly
// to record an addition to it and has to ignore the request.
TEST(Editor, AModuleOfAnotherListRecordsNothing)
{
    EditedHost host;
    auto& captured = host.capture();
    MasterTipletList stranger;
    auto module = test::makeHosted(gain::kProductId, 31);
    host.editor->addTipletUndoEntry(stranger, module, 0, false);
    EXPECT_TRUE(captured.entries.empty());
}

// ---- keyboard focus relayed from hosted modules ----

GlobalsEditorModel& moduleGlobals(TipletInstanceImpl& module)
{
    // Dereferences without checking, so the module must have an editor model with globals.
    return *module.moduleInstance().editorModel->getGlobals();
}

// A selection exists when the source has an owner. Setting a default-made source clears it, which
// the selection tests below use.
bool hasSelection(const GlobalsEditorModel& globals)
{
    return globals.selectedSource.value.owner != ModulationOwner::none;
}

// A host with an ordinary module (which has an editor of its own) and two modules that host
// modules themselves, one in each list; the host and both nested hosts have a source selected.
struct FocusedHost : EditedHost
{
    FocusedHost()
    {
        plain = addGain(0, 51, 0.5f);
        nestedA = test::makeHosted(test::testHostId, 52);
        list(0).append(nestedA);
        nestedB = test::makeHosted(test::testHostId, 53);
        list(1).append(nestedB);
        // The modules are already in their lists, and the host's globals come first in this loop.
        // Both matter because a changed host source clears the selections of the hosted modules:
        // set last, it would wipe the two made for the nested hosts.
        for (GlobalsEditorModel* g : {model().getGlobals(), &moduleGlobals(*nestedA), &moduleGlobals(*nestedB)})
            g->selectedSource.setRawValue(ModulationSourceId{0xFFFF, 1}, ParameterSource::user);
        editor->onFocusGained.connect(token, [this] { ++relayed; });
    }

    // What the user does: the module's own window takes the keyboard focus.
    static void focusEditorOf(TipletInstanceImpl& module) { module.moduleInstance().editor->ui->viewFocusGained(); }

    std::shared_ptr<TipletInstanceImpl> plain, nestedA, nestedB;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    int relayed = 0;
};

// Which selections survive depends on the kind of module focused. An ordinary one leaves the
// host's in place and clears both nested ones; a nested host keeps its own while the host's and
// the other nested one are cleared. Either way the host's editor reports the focus once.
TEST(EditorFocus, AHostedModuleGainingFocusClearsTheOtherSelectionsAndIsRelayedOnce)
{
    struct Case
    {
        const char* name;
        bool nestedHostFocused; // else the ordinary module's editor
        bool hostKeeps, nestedAKeeps;
    };
    const Case cases[] = {
        {"an ordinary module leaves the host's own selection", false, true, false},
        {"a module that hosts modules clears it and keeps its own", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because gaining focus clears selections that the next case
        // needs.
        FocusedHost host;
        ASSERT_TRUE(host.plain->moduleInstance().editor);
        if (c.nestedHostFocused)
            host.nestedA->focusGained.emit(-1); // as its own editor's relay fires it
        else
            FocusedHost::focusEditorOf(*host.plain);
        EXPECT_EQ(host.relayed, 1);
        EXPECT_EQ(hasSelection(*host.model().getGlobals()), c.hostKeeps);
        EXPECT_EQ(hasSelection(moduleGlobals(*host.nestedA)), c.nestedAKeeps);
        EXPECT_FALSE(hasSelection(moduleGlobals(*host.nestedB))) << "the other list is cleared too";
    }
}

// `host.plain` keeps the removed module alive, so its editor can still take the focus. That must
// reach neither the counter nor the other modules' selections. The copy made by the undo is a
// different object and has to be connected afresh.
TEST(EditorFocus, ARemovedModuleRelaysNothingAndItsRestoredCopyRelaysAgain)
{
    FocusedHost host;
    auto& captured = host.capture();
    host.list(0).removeAt(0);
    EXPECT_EQ(host.plain->focusGained.connectionCount(), 0u) << "the host's relay is gone";

    FocusedHost::focusEditorOf(*host.plain);
    EXPECT_EQ(host.relayed, 0);
    // This selection would have been cleared had the focus still been relayed, so it serves as a
    // second witness besides the counter.
    EXPECT_TRUE(hasSelection(moduleGlobals(*host.nestedA)));

    captured.undo(); // re-created while the history replays
    // The list hands out the general type; the cast gives access to the module's inner instance,
    // whose editor is focused below.
    const auto restored = std::dynamic_pointer_cast<TipletInstanceImpl>(host.list(0).at(0));
    ASSERT_TRUE(restored);
    ASSERT_NE(restored, host.plain);
    FocusedHost::focusEditorOf(*restored);
    EXPECT_EQ(host.relayed, 1);
    EXPECT_FALSE(hasSelection(moduleGlobals(*host.nestedA)));
}

// ---- the selected modulation source ----

TEST(EditorSelection, AChangedSourceFiresOnceAfterEveryHostedModuleClearedItsOwn)
{
    // The fixture has already selected source 1, which is why setting it again counts as no
    // change, while 2 and then the empty source each fire once.
    FocusedHost host;
    GlobalsEditorModel& globals = *host.model().getGlobals();
    int fired = 0;
    // Filled inside the callback, so it records the nested selections at the moment of firing.
    // Checking them afterwards could not show that they were cleared first.
    std::vector<bool> nestedSelectionsWhenFired;
    host.editor->selectionChanged.connect(host.token, [&] {
        ++fired;
        nestedSelectionsWhenFired = {hasSelection(moduleGlobals(*host.nestedA)),
                                     hasSelection(moduleGlobals(*host.nestedB))};
    });

    globals.selectedSource.setRawValue(ModulationSourceId{0xFFFF, 1}, ParameterSource::user);
    EXPECT_EQ(fired, 0) << "the same source again is no change";
    EXPECT_TRUE(hasSelection(moduleGlobals(*host.nestedA)));

    globals.selectedSource.setRawValue(ModulationSourceId{0xFFFF, 2}, ParameterSource::user);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(nestedSelectionsWhenFired, (std::vector<bool>{false, false})) << "both lists, before it fired";
    EXPECT_TRUE(host.editor->isModulationMetaModeActive());

    // Clearing the selection is a change like any other: it fires too, and the modulation mode
    // ends with it.
    globals.selectedSource.setRawValue(ModulationSourceId{}, ParameterSource::user);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(host.editor->isModulationMetaModeActive());
}

// Focusing nestedA clears the host's source, and a changed host source normally clears the
// selections of all the hosted modules. The focused module has to be exempt from that, although
// the change fires as usual.
TEST(EditorSelection, AFocusedModuleThatHostsModulesKeepsItsSelectionWhenTheHostsIsCleared)
{
    FocusedHost host;
    int fired = 0;
    host.editor->selectionChanged.connect(host.token, [&] { ++fired; });
    host.nestedA->focusGained.emit(-1); // as its own editor's relay fires it
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(hasSelection(*host.model().getGlobals()));
    EXPECT_TRUE(hasSelection(moduleGlobals(*host.nestedA)));
    EXPECT_FALSE(hasSelection(moduleGlobals(*host.nestedB)));
}

TEST(EditorFocus, TheHostAndAModuleGoInEitherOrder)
{
    for (const bool hostFirst : {true, false}) {
        SCOPED_TRACE(hostFirst);
        // Held by pointer so that each branch can choose when the host is destroyed relative to
        // the module.
        auto host = std::make_unique<EditedHost>();
        auto module = host->addGain(0, 61, 0.5f);
        // A view of the module may keep its editor longer than the instance.
        const auto moduleEditor = module->moduleInstance().editor;
        // The one connection is the module instance's own relay; the second branch expects it to
        // be gone once the instance is.
        ASSERT_EQ(moduleEditor->onFocusGained.connectionCount(), 1u);
        auto token = std::make_shared<int>(0);
        int relayed = 0;
        host->editor->onFocusGained.connect(token, [&] { ++relayed; });
        int reported = 0;
        module->focusGained.connect(token, [&] { ++reported; });

        if (hostFirst) {
            host.reset(); // its lists let the module go without a removal
            // The module is still held here, so its editor's focus reaches it and is reported;
            // what must not happen is a call into the destroyed host.
            moduleEditor->ui->viewFocusGained();
            EXPECT_EQ(reported, 1) << "the module still reports; the gone host's relay is skipped";
            module.reset();
        } else {
            host->list(0).removeAt(0);
            const std::weak_ptr<TipletInstance> watch = module;
            module.reset();
            // Dropping the last pointer held here is not enough, because the registry still keeps
            // the removed module. The weak pointer expires once the registry has let go too.
            host->model().registry->collectGarbage(); // what kept it for the audio thread
            ASSERT_TRUE(watch.expired());
            EXPECT_EQ(moduleEditor->onFocusGained.connectionCount(), 0u) << "the instance left nothing behind";
            // The editor outlives its instance here, so the focus event must pass without calling
            // into the destroyed module or reaching the host.
            moduleEditor->ui->viewFocusGained();
            EXPECT_EQ(relayed, 0);
            host.reset();
        }
    }
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

// A product panel as the shared product editor expects one; it counts its `populate` calls.
struct CountingPanel : UIComponent
{
    // The fixed width of 320 is what the test below expects to find again on the editor's root.
    explicit CountingPanel(const std::shared_ptr<Controller>& c) : controller(c) { setFixedSize(320, 150); }
    EventSlot<float, float>& onResizeRequested() { return resizeRequests; }
    EventSlot<>& onRefreshRequested() { return refreshRequests; }
    std::shared_ptr<WindowSizeHandler> windowSizeHandler() const { return {}; }
    void populate() { ++populated; }

    std::shared_ptr<Controller> controller;
    EventSlot<float, float> resizeRequests;
    EventSlot<> refreshRequests;
    int populated = 0;
};

// Follows the panel through its life: made and attached to the root with the editor, filled when a
// window is set, and left alone when the window is taken away.
TEST(ProductEditor, MakesItsPanelFromTheControllerAndFillsItWhenAWindowFirstShowsIt)
{
    PluginInstance instance = gain::createPluginInstance(HostContext{1, 1, nullptr});
    ensureProductEditor<CountingPanel>(instance, 1);
    const auto editor = std::dynamic_pointer_cast<ProductEditor<CountingPanel>>(instance.editor);
    ASSERT_NE(editor, nullptr);
    const auto& panel = editor->getPanel();
    EXPECT_EQ(panel->controller, instance.controller);
    EXPECT_EQ(panel->parent(), editor->ui->root());
    EXPECT_FLOAT_EQ(editor->ui->root()->fixedSize().width, 320.0f);
    EXPECT_EQ(panel->populated, 0) << "an instance never shown pays nothing for its controls";

    UIWindow window;
    editor->ui->setWindow(window.selfReference());
    EXPECT_EQ(panel->populated, 1);
    // Detaches the window before it is destroyed: `window` was declared after the editor and goes
    // first at the end of the test.
    editor->ui->setWindow(nullptr);
    EXPECT_EQ(panel->populated, 1) << "losing the window fills nothing";

    // An instance that has an editor keeps it.
    ensureProductEditor<ParameterListPanel>(instance, 1);
    // Asking for an editor with another panel type must not replace the present one, so the
    // pointer is compared and not just the kind of editor.
    EXPECT_EQ(instance.editor, editor);
}

// A product's panel with the module frame and nothing in it.
class FramePanel : public LazyTipletPanel
{
public:
    explicit FramePanel(const std::shared_ptr<Controller>& controller) : LazyTipletPanel(controller, 40) {}

protected:
    // Adds no content, so that populating the panel yields the bare frame the next test works
    // with.
    void populateContent(UITiplet&) override {}
};

// The frame is made by `populate`, after the editor and the listeners were connected, so the
// editor must pass on events of a frame that did not exist when it was set up. The press position
// has to arrive unchanged, and each event once.
TEST(ProductEditor, PassesAModulePanelsHeaderPressAndRemoveRequestOnAsItsOwn)
{
    PluginInstance instance = gain::createPluginInstance(HostContext{1, 1, nullptr});
    ensureProductEditor<FramePanel>(instance, 1);
    const auto editor = std::dynamic_pointer_cast<ProductEditor<FramePanel>>(instance.editor);
    ASSERT_NE(editor, nullptr);
    std::vector<std::pair<float, float>> presses;
    int removals = 0;
    editor->onHeaderPressed.connect([&](float x, float y) { presses.emplace_back(x, y); });
    editor->onRemoveRequested.connect([&] { ++removals; });
    // The editor connected before the frame existed: a window shows the panel later.
    editor->getPanel()->populate();
    ASSERT_NE(editor->getPanel()->frame(), nullptr);
    editor->getPanel()->frame()->headerPressed(12.0f, 7.0f);
    editor->getPanel()->frame()->requestRemove();
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0], std::make_pair(12.0f, 7.0f));
    EXPECT_EQ(removals, 1);
}

} // namespace
} // namespace corvid
