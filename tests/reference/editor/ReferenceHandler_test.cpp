// The reference handler's shown source and buttons, the preview bracket, and the undoable
// replacement of the reference.
#include "reference/editor/ReferenceTestProduct.h"
#include "ui/widgets/WidgetTestSupport.h"

#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/widgets/Buttons.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace corvid {
namespace {

// Drives a ReferenceSpectrumHandler whose controls sit in a real view. The tests change the model
// or the block, call the handler or open its drop-down, and then read back the label, block, mode
// and undo history. Opening the drop-down begins a preview, and closing it with Escape ends the
// preview and restores what was saved. Tests that count undo steps clear the history first, so
// that their own preparation is not counted.
class ReferenceHandler : public test::ReferenceFixture
{
protected:
    void SetUp() override
    {
        attach();
        view->addChild(handler.createControls());
        frame();
    }
    std::wstring shown() { return handler.sourceDropDown->selectedItem().label(); }
};

TEST_F(ReferenceHandler, ShowsTheSourceOfTheModeAndEnablesItsButtons)
{
    struct Case
    {
        int32_t mode;
        bool offAllowed;
        bool recording;
        std::wstring shown;
        bool save, record;
    };
    // Mode 0 reads "Off" only where off is allowed, and otherwise shows a prompt. Saving needs the
    // stored reference of mode 2, and recording needs the side chain of mode 1. The record button
    // stays enabled while a recording runs.
    const Case cases[] = {
        {0, true, false, L"Off", false, false},
        {0, false, false, L"Select reference", false, false},
        {1, true, false, L"Sidechain", false, true},
        {1, true, true, L"Sidechain", false, true},
        {2, true, false, L"Bass", true, false},
        {2, false, false, L"Bass", true, false},
    };
    for (const Case& c : cases) {
        model()->referenceName->setName(L"Bass", ParameterSource::host);
        handler.setOffAllowed(c.offAllowed);
        setMode(c.mode);
        if (c.recording)
            handler.toggleRecording();
        EXPECT_EQ(shown(), c.shown) << c.mode << " " << c.offAllowed;
        EXPECT_EQ(handler.saveButton->isEnabled(), c.save) << c.mode;
        EXPECT_EQ(handler.recordButton->isEnabled(), c.record) << c.mode << " recording " << c.recording;
        // The handler is shared by all rows, so a recording left running would carry over into the
        // next one.
        if (c.recording)
            handler.toggleRecording();
    }
}

TEST_F(ReferenceHandler, ChangesWhileTheListIsOpenWaitUntilItCloses)
{
    model()->referenceName->setName(L"First", ParameterSource::host);
    setMode(ReferenceConstants::stored);
    ASSERT_EQ(shown(), L"First");
    handler.sourceDropDown->open();
    frame();
    ASSERT_TRUE(handler.sourceDropDown->popup());
    model()->referenceName->setName(L"Second", ParameterSource::host);
    // The model already holds "Second", but the label must not move while the popup is open.
    EXPECT_EQ(shown(), L"First");
    ASSERT_TRUE(test::pressKey(*ui, KeyCodes::Escape));
    frame();
    ASSERT_FALSE(handler.sourceDropDown->popup());
    // A fresh change after closing shows that the label follows the model again, and not just that
    // it caught up once.
    model()->referenceName->setName(L"Third", ParameterSource::host);
    EXPECT_EQ(shown(), L"Third");
}

TEST_F(ReferenceHandler, PreviewSavesOnceAndRestoresReferenceAndMode)
{
    const ReferenceSpectrum original = test::patternSpectrum(1.0f);
    block().data = original;
    setMode(ReferenceConstants::sidechain);
    std::vector<bool> events;
    handler.previewChanged.connect(token, [&](ReferenceSpectrumHandler&, bool on) { events.push_back(on); });

    handler.endPreview(); // nothing to end
    EXPECT_TRUE(events.empty());
    handler.sourceDropDown->open(); // begins the preview
    frame();
    ASSERT_TRUE(handler.isPreviewing());
    // Both the block and the mode are changed, so that neither can pass the checks below without
    // being restored.
    block().data = test::patternSpectrum(2.0f);
    setMode(ReferenceConstants::stored);
    handler.beginPreview(); // keeps what the first one saved
    EXPECT_TRUE(handler.isPreviewing());
    // Had the second beginPreview saved again, this would bring back pattern 2 and the stored mode
    // instead of pattern 1 and the side chain.
    handler.endPreview();
    EXPECT_FALSE(handler.isPreviewing());
    EXPECT_EQ(block().data, original);
    EXPECT_EQ(model()->mode.value, ReferenceConstants::sidechain);
    // One event for each real change of state: the early endPreview and the repeated beginPreview
    // send none.
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

TEST_F(ReferenceHandler, ADismissedListRestoresTheReferenceAndMode)
{
    const ReferenceSpectrum original = test::patternSpectrum(1.0f);
    block().data = original;
    setMode(ReferenceConstants::off);
    model()->referenceName->setName(L"Kept", ParameterSource::host);
    handler.sourceDropDown->open();
    frame();
    ASSERT_TRUE(handler.isPreviewing());
    const auto items = handler.sourceDropDown->items();
    // Each highlight is an input of its own, and the editor makes each input an undo step.
    for (const PopupMenuItem& item : items)
        input([&] { handler.onSourceHighlighted(item); }); // ends on the import entry: Off
    // The loop ended on Off, which is also the mode to be restored. Moving to another mode first
    // makes the check after Escape mean something.
    input([&] { handler.onSourceHighlighted(items[1]); });   // Sidechain
    EXPECT_EQ(model()->mode.value, ReferenceConstants::sidechain);
    ASSERT_TRUE(test::pressKey(*ui, KeyCodes::Escape));
    frame();
    EXPECT_FALSE(handler.isPreviewing());
    EXPECT_EQ(model()->mode.value, ReferenceConstants::off);
    EXPECT_EQ(block().data, original);
    EXPECT_EQ(shown(), L"Off");
    // None of the highlights, each in its own input, may leave a step, and neither may the
    // restoring.
    EXPECT_FALSE(undo->canUndo());
    EXPECT_TRUE(model()->mode.undoable); // recorded again once the list is gone
}

TEST_F(ReferenceHandler, SetReferenceDuringAPreviewUndoesToTheSavedRecord)
{
    const ReferenceSpectrum original = test::patternSpectrum(1.0f);
    block().data = original;
    undo->clear();
    handler.sourceDropDown->open(); // begins the preview
    frame();
    ASSERT_TRUE(handler.isPreviewing());
    block().data = test::patternSpectrum(2.0f); // what the preview shows
    const ReferenceSpectrum chosen = test::patternSpectrum(3.0f);
    // The block holds pattern 2 at this point, but the undo step must start from pattern 1, which
    // the preview saved. Otherwise undo would bring back a reference that was only being
    // previewed.
    handler.setReference(chosen, L"Chosen");
    EXPECT_TRUE(handler.isPreviewing());
    EXPECT_EQ(block().data, chosen);
    EXPECT_EQ(model()->referenceName->getName(), L"Chosen");
    undo->undo();
    EXPECT_EQ(block().data, original);
}

TEST_F(ReferenceHandler, EditReferenceUndoesThroughTheInstanceAfterTheToolIsGone)
{
    const ReferenceSpectrum original = test::patternSpectrum(1.0f);
    block().data = original;
    setMode(ReferenceConstants::sidechain);
    undo->clear();
    const ReferenceSpectrum chosen = test::patternSpectrum(4.0f);
    {
        // This second handler shares the model and the undo history with the fixture's own and is
        // destroyed at the end of the scope. The recorded step must therefore work without the
        // handler that made it.
        ReferenceSpectrumHandler tool;
        tool.attach(view, model(), stream, undo);
        tool.setReference(chosen, L"Chosen");
    }
    EXPECT_EQ(block().data, chosen);
    EXPECT_EQ(model()->mode.value, ReferenceConstants::stored);
    EXPECT_EQ(undoSteps(), 1); // reference and mode as one step
    undo->undo();
    EXPECT_EQ(block().data, original);
    EXPECT_EQ(model()->mode.value, ReferenceConstants::sidechain);
    EXPECT_EQ(product->other->data, ReferenceSpectrum{}); // the other block is left alone
    undo->redo();
    EXPECT_EQ(block().data, chosen);
}

TEST_F(ReferenceHandler, ABlockOutsideTheModelChangesWithoutAnUndoStep)
{
    // This block is not the one the product holds, so the change of its data cannot be recorded as
    // a step through the instance. The data, name and mode must still change.
    auto loose = std::make_shared<test::ReferenceBlock>();
    model()->referenceBlock = loose;
    undo->clear();
    const int edits = modeEdits;
    handler.setReference(test::patternSpectrum(5.0f), L"Loose");
    EXPECT_EQ(loose->data, test::patternSpectrum(5.0f));
    EXPECT_EQ(model()->referenceName->getName(), L"Loose");
    EXPECT_EQ(model()->mode.value, ReferenceConstants::stored);
    // Comparing with the number of mode edits keeps this true whether or not the mode was already
    // stored before the call.
    EXPECT_EQ(undoSteps(), modeEdits - edits); // only the mode's own step
    // The product's own block goes back into the model before the fixture is torn down.
    model()->referenceBlock = product->block;
}

TEST_F(ReferenceHandler, ChoosingTheModeAlreadySetRecordsNothing)
{
    setMode(ReferenceConstants::sidechain);
    undo->clear();
    int groups = 0;
    // Counting groups as well as steps catches a group that is opened and closed with nothing in
    // it, which canUndo alone might not show.
    undo->groupBegunEvent().connect(token, [&] { ++groups; });
    PopupMenuItem sidechain;
    sidechain.setLabel(L"Sidechain");
    sidechain.setId(ReferenceSpectrumHandler::entryId(ReferenceSpectrumHandler::SourceEntry::Sidechain));
    handler.onSourceChanged(sidechain, TipletDropDown::ByUser);
    EXPECT_EQ(groups, 0);
    EXPECT_FALSE(undo->canUndo());
    // The counterpart: a real change from side chain to off opens exactly one group and gives one
    // step.
    handler.setMode(ReferenceConstants::off);
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(undoSteps(), 1);
    undo->undo();
    EXPECT_EQ(model()->mode.value, ReferenceConstants::sidechain);
}

TEST_F(ReferenceHandler, UndoGroupsCloseWhenAChangeThrows)
{
    struct Case
    {
        const char* name;
        bool throwOnName; // else on the mode
        std::function<void(ReferenceSpectrumHandler&)> act;
    };
    // setReference changes both the name and the mode, so it is made to fail at each of the two.
    // An exception at either point must still close the group.
    const Case cases[] = {
        {"setReference, name", true, [](ReferenceSpectrumHandler& h) { h.setReference({}, L"Other"); }},
        {"setReference, mode", false, [](ReferenceSpectrumHandler& h) { h.setReference({}, L"Other"); }},
        {"setMode", false, [](ReferenceSpectrumHandler& h) { h.setMode(ReferenceConstants::off); }},
    };
    for (const Case& c : cases) {
        // An earlier round may have left the name "Other" or another mode. Starting from different
        // values makes each action a real change that reaches the listener.
        setMode(ReferenceConstants::sidechain);
        model()->referenceName->setName(L"Name", ParameterSource::host);
        int begun = 0;
        int ended = 0;
        // The connections last as long as this token. The listeners refer to counters that are
        // local to the round, so they must be gone before it ends.
        auto listening = std::make_shared<int>(0);
        undo->groupBegunEvent().connect(listening, [&] { ++begun; });
        undo->groupEndedEvent().connect(listening, [&] { ++ended; });
        const auto fail = [] { throw std::runtime_error("listener failed"); };
        // The listener is connected for user edits only, so it fires on the handler's own changes,
        // which arrive with that source.
        if (c.throwOnName)
            model()->referenceName->nameChanged.connect(listening, fail, ParameterSource::user);
        else
            model()->mode.onValueChanged.connect(listening, fail, ParameterSource::user);
        EXPECT_THROW(c.act(handler), std::runtime_error) << c.name;
        listening.reset();
        EXPECT_EQ(begun, 1) << c.name;
        // One begin matched by one end shows that the group was closed while the exception passed
        // through. A group left open would swallow later edits into the same step.
        EXPECT_EQ(ended, 1) << c.name;
    }
}

} // namespace
} // namespace corvid
