// The context popup of parameter controls: opened from right clicks through the handler,
// its sections, modulation rows and value boxes, typed entry and closing.
#include "platform/ScratchFolder.h"
#include "ui/modulation/ModulationTestSupport.h"

#include "engine/platform/MidiBindings.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modulation/ModulationRow.h"
#include "engine/ui/modulation/ParameterContextPopup.h"
#include "engine/ui/modulation/ParameterContextPopupHandler.h"
#include "engine/ui/modules/TipletMidiBinder.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using Row = ParameterContextPopupDetail::ModulationRowBase;
using test::ModulationFixture;

// A row that records what the popup asks of it.
class RecordingRow : public Row
{
public:
    // The fixed height gives the row a place in the popup's layout, and being focusable lets
    // focus() in focusAmount() take effect.
    RecordingRow(std::shared_ptr<ModulationEditorModel> m, std::wstring source, bool isNested)
        : held(std::move(m)), sourceName(std::move(source)), nested(isNested)
    {
        setFixedHeight(10);
        setFocusable(true);
    }
    // Returns what the row was built with, even after the model has dropped it. A null here marks
    // an add offer.
    std::shared_ptr<ModulationEditorModel> modulation() const override { return held; }
    void focusAmount() override
    {
        ++amountFocused;
        // Takes the focus itself, as there is no edit box, so a test can compare ui->focused()
        // with the row.
        focus();
    }
    // Notes the call and where the press was, but starts no drag. A test that wants the drag to
    // end has to emit onAmountDragEnded itself.
    void beginAmountDrag(MouseEvent& press) override
    {
        ++dragsBegun;
        dragStart = press.position();
    }

    std::shared_ptr<ModulationEditorModel> held;
    std::wstring sourceName;
    bool nested;
    int amountFocused = 0;
    int dragsBegun = 0;
    Point dragStart;
};

class ContextPopupTest : public ModulationFixture
{
protected:
    // Installs the recording rows before any popup is opened, then wires the two ends of a
    // request: contextHandler on the control knows which parameter was clicked, and popupHandler
    // on the root receives the event from below and opens the popup.
    ContextPopupTest()
    {
        ParameterContextPopupDetail::setDefaultModulationRowFactory(
            [](const std::shared_ptr<ModulationEditorModel>& m, const std::wstring& name, bool nested) {
                return std::make_shared<RecordingRow>(m, name, nested);
            });
        contextHandler.attach(control);
        contextHandler.setParameter(gainParameter(), nullptr);
        popupHandler.attach(ui->root(), t.model);
        frame();
    }
    // The row factory is a default shared by all popups and outlives the fixture, so it has to be
    // put back or later tests would get recording rows.
    ~ContextPopupTest() override
    {
        popupHandler.detach();
        // Back to the standard rows.
        ParameterContextPopupDetail::setDefaultModulationRowFactory({});
    }

    // Coordinates are the window's; the control covers (100, 50) to (140, 90).
    void rightClick(float x, float y)
    {
        ui->mouseMoveTo(x, y);
        ui->mouseDown(1);
        ui->mouseUp(1);
        frame();
    }
    void key(int code)
    {
        ui->keyDown(code);
        ui->keyUp(code);
        frame();
    }
    // Sends one text input per character and runs a single frame after the last, so the text goes
    // to whatever has the focus at that time.
    void type(const std::wstring& text)
    {
        for (wchar_t c : text)
            ui->textInput(int(c));
        frame();
    }
    // The open popup, if any: the content of the last popup host over the root.
    std::shared_ptr<ParameterContextPopup> openPopup() const
    {
        // Searches from the last child backwards, so the popup added latest is found first. A
        // popup without a parent has been closed and does not count, even if its host is still
        // among the children.
        for (auto it = ui->root()->children().rbegin(); it != ui->root()->children().rend(); ++it)
            if (auto host = std::dynamic_pointer_cast<PopupHost>(*it))
                if (auto p = std::dynamic_pointer_cast<ParameterContextPopup>(host->content()); p && p->parent())
                    return p;
        return {};
    }
    std::vector<std::shared_ptr<RecordingRow>> rowsOf(const ParameterContextPopup& popup) const
    {
        std::vector<std::shared_ptr<RecordingRow>> out;
        // Keeps the popup's order and length. A row of another class would become null, so this
        // suits tests that leave the fixture's factory in place.
        for (const auto& r : popup.getRows())
            out.push_back(std::dynamic_pointer_cast<RecordingRow>(r));
        return out;
    }
    // The frame lets an open popup take up the change, so the caller can look at its rows right
    // away.
    std::shared_ptr<ModulationEditorModel> assign(ModulationSourceId source, ModulationTargetId target)
    {
        auto m = t.model->addModulation(source, target);
        frame();
        return m;
    }
    // The one modulation of the model: every other slot is emptied first.
    std::shared_ptr<ModulationEditorModel> assignAlone(ModulationSourceId source, ModulationTargetId target)
    {
        // Runs from the last slot down because slots compact: a removal shifts only the slots
        // above it, which have already been dealt with. Owner 0 marks an empty slot.
        for (int i = GlobalsEditorModel::slotCount - 1; i >= 0; --i)
            if (globals().slots[size_t(i)].source.value.owner != 0)
                t.model->removeModulationAt(i);
        return assign(source, target);
    }
    // The target is named by slot index, so it describes the modulation's place at the time of the
    // call. Ask again after a removal has moved the slots.
    static ModulationTargetId amountOf(const ModulationEditorModel& m)
    {
        return {0xfffd, static_cast<uint16_t>(m.getIndex())};
    }
    std::shared_ptr<ParameterBase> amountParameter(const std::shared_ptr<ModulationEditorModel>& m)
    {
        // Points at the amount but shares ownership of the whole modulation, which therefore lives
        // as long as the parameter is held. Two results for the same modulation compare equal,
        // since they hold the same address.
        return std::shared_ptr<ParameterBase>(m, &m->amount);
    }

    ParameterContextHandler contextHandler;
    ParameterContextPopupHandler popupHandler;
};

TEST_F(ContextPopupTest, ARightClickOpensThePopupAtThePointerWithTheValueBoxFocused)
{
    rightClick(115, 62);
    auto popup = openPopup();
    ASSERT_TRUE(popup);
    const Rect r = popup->boundsInWindow();
    EXPECT_FLOAT_EQ(r.left, 115);
    EXPECT_FLOAT_EQ(r.top, 62);
    ASSERT_EQ(popup->getParameters().size(), 1u);
    EXPECT_EQ(popup->getParameters().front(), gainParameter());
    ASSERT_EQ(popup->getValueBoxes().size(), 1u);
    EXPECT_EQ(ui->focused(), popup->getValueBoxes().front());
    // Nothing modulates the gain yet, so the popup has a value box and no rows.
    EXPECT_TRUE(popup->getRows().empty());
}

TEST_F(ContextPopupTest, ReturnCommitsTheTypedValueAsOneEntryAndEscapeLeavesItAndBothClose)
{
    struct Case
    {
        const char* what;
        std::wstring text;
        int closeKey;
        float value;
        // How many changes with user as their source the gain should report while the popup is
        // open.
        int changes;
    };
    // The box reads decibels while the parameter holds a factor: 6 dB is 10^(6/20), about 1.995.
    const float sixDb = std::pow(10.0f, 6.0f / 20.0f);
    const Case cases[] = {
        {"typed and Return", L"6", KeyCodes::Return, sixDb, 1},
        {"typed and Escape", L"6", KeyCodes::Escape, 1.0f, 0},
        {"unreadable text and Return", L"abc", KeyCodes::Return, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a factor of 1, which is also the value expected when nothing is
        // committed.
        t.model->gain.setRawValue(1.0f, ParameterSource::host);
        rightClick(120, 70);
        auto popup = openPopup();
        ASSERT_TRUE(popup);
        auto box = std::dynamic_pointer_cast<ParameterEditBox>(popup->getValueBoxes().front());
        ASSERT_TRUE(box);
        ASSERT_EQ(ui->focused(), box);
        int userChanges = 0;
        // Counter and token are made anew in each pass, and the listener is connected after the
        // reset above, so it counts just what the typing causes.
        auto counting = std::make_shared<int>(0);
        t.model->gain.onValueChanged.connect(
            counting, [&](ParameterBase&, ParameterRawData, ParameterRawData) { ++userChanges; },
            ParameterSource::user);
        type(c.text);
        key(c.closeKey);
        EXPECT_NEAR(t.model->gain.value, c.value, 1e-4f);
        EXPECT_TRUE(std::isfinite(t.model->gain.value));
        EXPECT_FALSE(openPopup()) << "the popup closed";
        EXPECT_EQ(userChanges, c.changes) << "a commit is one change; the adapters bracket it";
        // An open gesture left behind would keep the host waiting for its end, so this is checked
        // after Escape and unreadable text as well.
        EXPECT_FALSE(t.model->gain.gestureActive);
    }
}

TEST_F(ContextPopupTest, APressOutsideClosesItAndAPressInsideDoesNot)
{
    rightClick(120, 70);
    auto popup = openPopup();
    ASSERT_TRUE(popup);
    const Rect r = popup->boundsInWindow();
    // Three units in from the corner is inside the popup but close to its edge.
    ui->mouseMoveTo(r.left + 3, r.top + 3);
    ui->mouseDown(0);
    ui->mouseUp(0);
    // A long frame gives a closing popup time to go, so finding it still there means that the
    // press did not close it.
    frame(500);
    EXPECT_TRUE(openPopup());
    ui->mouseMoveTo(5, 5);
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame(500);
    EXPECT_FALSE(openPopup());
}

TEST_F(ContextPopupTest, RowsListTheModulationsAndBelowEachItsAmountsModulationOrAnAddOffer)
{
    struct Case
    {
        const char* what;
        bool amountModulatedTwice;
        bool sourceSelected;
        // Per row: nested, has a modulation.
        std::vector<std::pair<bool, bool>> rows;
    };
    const Case cases[] = {
        {"plain", false, false, {{false, true}}},
        {"amount modulated twice: only the first nested", true, false, {{false, true}, {true, true}}},
        {"source selected: add offer", false, true, {{false, true}, {true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = assignAlone(lfo, gainTarget());
        ASSERT_TRUE(m);
        if (c.amountModulatedTwice) {
            // The target is the amount of the modulation just created, so these are modulations of
            // a modulation.
            ASSERT_TRUE(assign(envelope, amountOf(*m)));
            ASSERT_TRUE(assign(lfo, amountOf(*m)));
        }
        // Set before the popup is built, since the selection decides whether an offer is listed
        // and whether the value box can take the focus.
        if (c.sourceSelected)
            globals().selectedSource.setRawValue(envelope, ParameterSource::user);
        // Opens the popup directly, without the right click and the handlers, so what it lists
        // depends on the arguments and the model alone.
        auto popup = openParameterContextPopup(control, {gainParameter()}, ui, {}, t.model, gainParameter());
        frame();
        const auto rows = rowsOf(*popup);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->nested, c.rows[i].first) << i;
            EXPECT_EQ(bool(rows[i]->held), c.rows[i].second) << i;
        }
        EXPECT_EQ(rows[0]->held, m);
        EXPECT_EQ(rows[0]->sourceName, L"LFO");
        if (c.sourceSelected) {
            EXPECT_EQ(rows[1]->sourceName, L"Envelope");
            EXPECT_FALSE(popup->getValueBoxes().front()->isFocusable());
            EXPECT_NE(ui->focused(), popup->getValueBoxes().front()) << "no field is focused";
        }
        // Popup and selection both go before the next pass, which builds its own popup from a
        // fresh configuration.
        popup->removeFromParent();
        globals().selectedSource.setRawValue({}, ParameterSource::user);
        frame(500);
    }
}

TEST_F(ContextPopupTest, TheListFollowsTheModulationConfiguration)
{
    auto popup = openParameterContextPopup(control, {gainParameter()}, ui, {}, t.model, gainParameter());
    frame();
    EXPECT_TRUE(popup->getRows().empty());
    // The popup is already open here, so the new row proves that the list is rebuilt when the
    // model changes.
    auto m = assign(lfo, gainTarget());
    ASSERT_EQ(popup->getRows().size(), 1u) << "an added modulation shows up";
    ASSERT_TRUE(assign(envelope, amountOf(*m)));
    ASSERT_EQ(popup->getRows().size(), 2u);
    // The remove button of the first row: the row and the modulation of its amount go.
    popup->getRows().front()->onRemoveRequested.emit(*popup->getRows().front());
    frame();
    EXPECT_TRUE(popup->getRows().empty());
    EXPECT_EQ(active(), 0);
}

TEST_F(ContextPopupTest, StandardRowsListEachModulationAndTheirRemoveButtonRemovesAsOneUndoStep)
{
    // An empty default brings back the standard rows.
    ParameterContextPopupDetail::setDefaultModulationRowFactory({});
    auto first = assign(lfo, gainTarget());
    auto second = assign(envelope, gainTarget());
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(assign(lfo, amountOf(*first))) << "the first one's amount is modulated too";
    rightClick(115, 62);
    auto popup = openPopup();
    ASSERT_TRUE(popup);
    std::vector<std::shared_ptr<ModulationRow>> rows;
    for (const auto& r : popup->getRows())
        rows.push_back(std::dynamic_pointer_cast<ModulationRow>(r));
    // Each modulation of "Gain", the first followed by the modulation of its amount.
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows)
        ASSERT_TRUE(r);
    EXPECT_EQ(rows[0]->modulation(), first);
    EXPECT_EQ(rows[0]->sourceLabel()->text(), L"LFO");
    EXPECT_TRUE(rows[1]->isNested());
    EXPECT_EQ(rows[2]->modulation(), second);
    EXPECT_EQ(rows[2]->sourceLabel()->text(), L"Envelope");

    // Drops the entries of the three additions, so the one counted below is the removal.
    recorder.undo.clear();
    const Point over = centreOf(*rows[0]->sourceLabel());
    ui->mouseMoveTo(over.x, over.y);
    // Gives the remove button time to fade in; the check after the loop makes sure it is on its
    // way before the click.
    for (int i = 0; i < 20; ++i)
        frame();
    ASSERT_GT(rows[0]->removeButtonFade()->targetOpacity(), 0.0f);
    const Point at = centreOf(*rows[0]->removeButton());
    ui->mouseMoveTo(at.x, at.y);
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    // The first modulation and the one of its amount go; the popup stays and lists the other.
    EXPECT_EQ(active(), 1);
    // Two of three modulations are gone, and the envelope has moved from slot 1 into slot 0.
    EXPECT_EQ(globals().getSlot(0)->source.value, envelope);
    // The same popup object is still open; its rows were replaced, not the popup.
    EXPECT_EQ(openPopup(), popup);
    ASSERT_EQ(popup->getRows().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ModulationRow>(popup->getRows().front()));
    EXPECT_EQ(recorder.entries(), 1);
    recorder.undo.undo();
    frame();
    // A single undo restores both removed modulations, so the removal of the pair was one group.
    EXPECT_EQ(active(), 3);
}

TEST_F(ContextPopupTest, TwoParametersGetTwoSectionsAndTheSubjectsBoxTheFocus)
{
    auto mode = t.model->share<ParameterBase>(&t.model->mode);
    auto popup = openParameterContextPopup(control, {gainParameter(), mode}, ui, {}, t.model, mode);
    frame();
    ASSERT_EQ(popup->getValueBoxes().size(), 2u);
    // The subject is the second parameter, so the focus goes to the second box and not to the
    // first.
    EXPECT_EQ(ui->focused(), popup->getValueBoxes()[1]);
    EXPECT_EQ(popup->getSubjectParameter(), mode);
    // Tab goes round the popup's fields and never leaves it.
    key(KeyCodes::Tab);
    EXPECT_EQ(ui->focused(), popup->getValueBoxes()[0]);
    key(KeyCodes::Tab);
    EXPECT_EQ(ui->focused(), popup->getValueBoxes()[1]);
    // A subject that is not shown: the first box, and the subject is forgotten.
    auto other = openParameterContextPopup(control, {gainParameter()}, ui, {}, t.model, mode);
    frame();
    EXPECT_EQ(ui->focused(), other->getValueBoxes()[0]);
    EXPECT_FALSE(other->getSubjectParameter());
}

TEST_F(ContextPopupTest, ASubjectThatIsAListedModulationsAmountFocusesThatRowsAmountBox)
{
    auto m = assign(lfo, gainTarget());
    ASSERT_TRUE(m);
    auto popup = openParameterContextPopup(control, {gainParameter()}, ui, {}, t.model, amountParameter(m));
    frame();
    const auto rows = rowsOf(*popup);
    ASSERT_EQ(rows.size(), 1u);
    // At least once rather than exactly once, because a rebuild may ask the row for the focus
    // again.
    EXPECT_GE(rows[0]->amountFocused, 1);
    EXPECT_EQ(ui->focused(), rows[0]);
    EXPECT_EQ(popup->getSubjectParameter(), amountParameter(m)) << "kept for the next rebuild";
    // A rebuild puts the focus back on the same field.
    ASSERT_TRUE(assign(envelope, gainTarget()));
    const auto rebuilt = rowsOf(*popup);
    ASSERT_EQ(rebuilt.size(), 2u);
    EXPECT_EQ(ui->focused(), rebuilt[0]);
}

TEST_F(ContextPopupTest, AParametersAliasAddsItsModulationsAfterItsOwn)
{
    auto m = assign(lfo, gainTarget());
    ASSERT_TRUE(m);
    auto n = assign(envelope, amountOf(*m));
    ASSERT_TRUE(n);
    // Makes the first modulation's amount an alias of the gain, so its modulations are listed for
    // the gain too. Two modulations thus give three rows: the LFO, the envelope nested below it,
    // and the envelope again at top level.
    t.model->displayTargets[gainTarget()] = amountOf(*m);
    auto popup = openParameterContextPopup(control, {gainParameter()}, ui, {}, t.model, gainParameter());
    frame();
    const auto rows = rowsOf(*popup);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->held, m);
    EXPECT_FALSE(rows[0]->nested);
    EXPECT_EQ(rows[1]->held, n) << "the modulation of the first row's amount";
    EXPECT_TRUE(rows[1]->nested);
    EXPECT_EQ(rows[2]->held, n) << "the alias's own modulation, after the parameter's";
    EXPECT_FALSE(rows[2]->nested);
}

TEST_F(ContextPopupTest, TheHandlerOpensOrSwallowsEachKindOfRequest)
{
    auto m = assign(lfo, gainTarget());
    ASSERT_TRUE(m);
    const auto amount = amountParameter(m);
    struct Case
    {
        const char* what;
        std::vector<std::shared_ptr<ParameterBase>> parameters;
        bool withModulation;
        bool listenerTakesIt;
        bool opens;
        // True in all five cases: a request is used up here even if it names nothing to show or a
        // listener has taken it.
        bool stopped;
        std::vector<std::shared_ptr<ParameterBase>> shown;
        // What the popup should focus. With a modulation in the event it is that modulation's
        // amount, even when the gain is the parameter shown.
        std::shared_ptr<ParameterBase> subject;
    };
    const std::vector<Case> cases = {
        {"a parameter", {gainParameter()}, false, false, true, true, {gainParameter()}, gainParameter()},
        {"a modulation knob", {gainParameter()}, true, false, true, true, {gainParameter()}, amount},
        {"a modulation alone", {}, true, false, true, true, {amount}, amount},
        {"nothing", {}, false, false, false, true, {}, nullptr},
        {"taken by a listener", {gainParameter()}, false, true, false, true, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto token = std::make_shared<int>(0);
        // Stopping the event in the listener is how it claims the request; the handler then opens
        // no popup.
        if (c.listenerTakesIt)
            popupHandler.onContextRequest.connect(token, [](ParameterContextEvent& e) { e.stopPropagation(); });
        ui->mouseMoveTo(130, 80);
        ParameterContextEvent event(c.parameters, c.withModulation ? std::shared_ptr<void>(m) : nullptr);
        // Sent from the control and handled at the root, so the event has to travel up through the
        // parents.
        control->sendEvent(event);
        frame();
        EXPECT_EQ(event.isStopped(), c.stopped);
        auto popup = openPopup();
        // Checked as a pair with isStopped(), since a request may be stopped without a popup
        // opening.
        EXPECT_EQ(bool(popup), c.opens);
        if (popup) {
            EXPECT_EQ(popup->getParameters(), c.shown);
            EXPECT_EQ(popup->getSubjectParameter(), c.subject);
            popup->removeFromParent();
            frame(500);
        }
        token.reset();
    }
}

TEST_F(ContextPopupTest, TheInnerOfTwoNestedHandlersTakesTheClick)
{
    // Attached to the control itself, so it lies nearer to the click than the fixture's handler on
    // the root and receives the event first.
    ParameterContextPopupHandler inner;
    inner.attach(control, t.model);
    int outerRequests = 0;
    int innerRequests = 0;
    auto token = std::make_shared<int>(0);
    popupHandler.onContextRequest.connect(token, [&](ParameterContextEvent&) { ++outerRequests; });
    inner.onContextRequest.connect(token, [&](ParameterContextEvent&) { ++innerRequests; });
    rightClick(120, 70);
    EXPECT_EQ(innerRequests, 1);
    // The outer handler does not even ask its listeners, because the inner one has already stopped
    // the event.
    EXPECT_EQ(outerRequests, 0);
    EXPECT_TRUE(openPopup());
}

TEST_F(ContextPopupTest, AHandlerWithoutAWindowLeavesTheRequestToOthers)
{
    ParameterContextPopupHandler inner;
    // A component with no parent belongs to no window, so the handler has nowhere to open a popup.
    // It must leave the event running so that another handler can take it.
    auto loose = std::make_shared<UIComponent>();
    inner.attach(loose, t.model);
    ParameterContextEvent event(gainParameter(), nullptr);
    // Called directly, as a component outside a window gets no pointer input.
    inner.onParameterContext(event);
    EXPECT_FALSE(event.isStopped());
    // Attaching to nothing lets go of the component before it is destroyed; the same event must
    // then pass through untouched again.
    inner.attach(nullptr, nullptr);
    loose.reset();
    inner.onParameterContext(event);
    EXPECT_FALSE(event.isStopped());
    EXPECT_FALSE(openPopup());
}

TEST_F(ContextPopupTest, AddingFromTheOfferAddsAtFullAmountAndDragsWithoutRebuilding)
{
    struct Case
    {
        const char* what;
        bool maxedOut;
        bool added;
    };
    const Case cases[] = {{"room", false, true}, {"source maxed out", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = assignAlone(lfo, gainTarget());
        ASSERT_TRUE(m);
        globals().selectedSource.setRawValue(envelope, ParameterSource::user);
        auto popup = openParameterContextPopup(control, {gainParameter()}, ui, {}, t.model, gainParameter());
        frame();
        ASSERT_EQ(popup->getRows().size(), 2u);
        // The second row is the offer below the LFO row: adding from it makes the envelope
        // modulate the LFO's amount.
        auto offer = popup->getRows()[1];
        ASSERT_FALSE(offer->modulation());
        // Set after the popup has listed the offer, so the limit has to be checked at the moment
        // of adding and not just when the list is built.
        globals().sourceMaxedOut.setRawValue(c.maxedOut, ParameterSource::host);
        // The pointer position at the time of the request becomes the start of the drag, which the
        // check of dragStart below relies on.
        ui->mouseMoveTo(140, 90);
        offer->onAddRequested.emit(*offer);
        frame();
        const auto ofAmount = t.model->getModulationsToTarget(amountOf(*m));
        ASSERT_EQ(ofAmount.size(), c.added ? 1u : 0u);
        // An added modulation starts a drag on its row, and a rebuild would destroy that row under
        // the pointer. If nothing was added there is no drag, so rebuilding stays allowed.
        EXPECT_EQ(popup->isRebuildSuppressed(), c.added);
        if (c.added) {
            EXPECT_FLOAT_EQ(ofAmount.front()->amount.value, 1.0f);
            auto rows = rowsOf(*popup);
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[1]->held, ofAmount.front()) << "the new modulation replaces the offer";
            EXPECT_EQ(rows[1]->dragsBegun, 1);
            EXPECT_FLOAT_EQ(rows[1]->dragStart.x, 140);
            // A change while the drag lasts does not rebuild; the end of the drag lets the next one.
            assign(lfo, {ModulationOwner::self, static_cast<uint16_t>(t.model->mode.index)});
            // Compares row objects, not contents: the same pointer means the list was left alone
            // although the configuration changed.
            EXPECT_EQ(popup->getRows()[1], rows[1]);
            rows[1]->onAmountDragEnded.emit(*rows[1]);
            EXPECT_FALSE(popup->isRebuildSuppressed());
            // Ending the drag lifts the block but is not itself expected to rebuild. The next
            // version change does that, and the row becomes a new object.
            t.model->bumpModulationConfigurationVersion();
            frame();
            EXPECT_NE(popup->getRows()[1], rows[1]);
        } else {
            // A refused request leaves the very same offer in place.
            EXPECT_EQ(popup->getRows()[1], offer);
        }
        popup->removeFromParent();
        // Restores the flag and the selection, which would otherwise stay in the model for the
        // next pass.
        globals().sourceMaxedOut.setRawValue(false, ParameterSource::host);
        globals().selectedSource.setRawValue({}, ParameterSource::user);
        frame(500);
    }
}

// The MIDI learn controls of a popup, by section, and whether each comes last in its
// section, right below a one-unit line.
struct PopupBinder
{
    std::shared_ptr<TipletMidiBinder> binder;
    bool lastBelowALine = false;
};
// Looks at the children of each section, where the sections are the children of the popup's first
// child. The result follows the order of the sections, so it can be compared with the order of the
// parameters.
std::vector<PopupBinder> bindersOf(const ParameterContextPopup& popup)
{
    std::vector<PopupBinder> found;
    // Taking front() of an empty list would be undefined, so a popup without content yields an
    // empty result.
    if (popup.children().empty())
        return found;
    for (const auto& section : popup.children().front()->children()) {
        const auto& parts = section->children();
        for (size_t i = 0; i < parts.size(); ++i)
            if (auto binder = std::dynamic_pointer_cast<TipletMidiBinder>(parts[i]))
                found.push_back({binder, i + 1 == parts.size() && i > 0 && parts[i - 1]->size().height == 1});
    }
    return found;
}

TEST_F(ContextPopupTest, ParametersThatMidiCanDriveEndTheirSectionsWithMidiLearn)
{
    test::ScratchFolder scratch;
    auto table = std::make_shared<MidiBindings>(L"ContextPopupMidi", scratch.path);
    auto mode = t.model->share<ParameterBase>(&t.model->mode);
    auto meter = t.model->share<ParameterBase>(&t.model->vuLeft);
    auto m = assign(lfo, gainTarget());
    ASSERT_TRUE(m);
    struct Case
    {
        const char* what;
        std::vector<std::shared_ptr<ParameterBase>> parameters;
        bool modulationAlone;
        bool withTable;
        // The parameters that should get a binder, in section order; empty where no binder may
        // appear.
        std::vector<std::shared_ptr<ParameterBase>> learned;
    };
    const std::vector<Case> cases = {
        {"a host input", {gainParameter()}, false, true, {gainParameter()}},
        {"two host inputs", {gainParameter(), mode}, false, true, {gainParameter(), mode}},
        {"an instance without a table", {gainParameter()}, false, false, {}},
        {"a meter", {meter}, false, true, {}},
        {"a modulation's amount", {}, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is reached through the model, so it has to be in place before the popup builds
        // its sections. Without one, even a host input gets no binder.
        t.model->midiBindings = c.withTable ? table : nullptr;
        // The modulation case goes through its own opening function, which takes the modulation in
        // place of a parameter list.
        auto popup = c.modulationAlone ? openModulationContextPopup(control, m, ui, {}, t.model)
                                       : openParameterContextPopup(control, c.parameters, ui, {}, t.model, nullptr);
        frame();
        const auto binders = bindersOf(*popup);
        // Stops the test on a mismatch, because the loop uses the same index for both lists.
        ASSERT_EQ(binders.size(), c.learned.size());
        for (size_t i = 0; i < binders.size(); ++i) {
            const auto& binder = binders[i].binder;
            EXPECT_EQ(binder->parameter(), c.learned[i]);
            EXPECT_TRUE(binders[i].lastBelowALine);
            EXPECT_TRUE(binder->enabled);
            EXPECT_FLOAT_EQ(binder->size().height, 20);
            EXPECT_FLOAT_EQ(binder->size().width, 145) << "across the section inside its padding";
            // The text of a binder whose parameter has no controller yet.
            EXPECT_EQ(binder->label()->text(), L"Click to bind");
        }
        popup->removeFromParent();
        frame(500);
    }
}

TEST_F(ContextPopupTest, ItsMidiLearnBindsTheFirstControllerTheProcessingSideReports)
{
    test::ScratchFolder scratch;
    t.model->midiBindings = std::make_shared<MidiBindings>(L"ContextPopupMidi", scratch.path);
    rightClick(115, 62);
    auto popup = openPopup();
    ASSERT_TRUE(popup);
    const auto binders = bindersOf(*popup);
    ASSERT_EQ(binders.size(), 1u);
    const auto at = centreOf(*binders[0].binder);
    ui->mouseMoveTo(at.x, at.y);
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    // Stops here if the click did not start learning, as the steps below would then prove nothing.
    ASSERT_TRUE(binders[0].binder->learning);
    EXPECT_EQ(openPopup(), popup) << "a click inside keeps it open";
    // The mod wheel binds nothing; controller 74 binds the Gain.
    t.model->midiBindings->setLastSource(1);
    frame();
    EXPECT_TRUE(binders[0].binder->learning);
    t.model->midiBindings->setLastSource(74);
    frame();
    EXPECT_FALSE(binders[0].binder->learning);
    // The binding is looked up by controller number and gives the parameter's index.
    EXPECT_EQ(t.model->midiBindings->getBinding(74), t.model->gain.index);
    EXPECT_EQ(binders[0].binder->label()->text(), L"CC #74");
}

} // namespace
} // namespace corvid
