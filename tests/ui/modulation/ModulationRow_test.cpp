// A row of the parameter context popup: layout and colour per kind of row, the hover rule
// of the remove button, requests, and removal that goes by source and target (slots compact).
#include "ModulationTestSupport.h"

#include "engine/ui/modulation/AddOverlay.h"
#include "engine/ui/modulation/ModulationRow.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

// Puts a row into the fixture's 300 x 200 window and works it with pointer input. A test adds a
// modulation to the model, hands it to show(), then hovers, clicks or drags parts of the row and
// checks the model, the undo recorder or the row's signals. A null modulation gives the add row
// instead. The row stays a child of the window's root until it is taken out, so the tests that
// loop over cases remove it at the end of each pass.
class ModulationRowTest : public test::ModulationFixture
{
protected:
    // The row sits at y 150 to 170, clear of the fixture's control at y 50 to 90. The frame at the
    // end lays it out; before that, centreOf() would have no useful bounds to work from.
    std::shared_ptr<ModulationRow> show(std::shared_ptr<ModulationEditorModel> modulation, bool nested)
    {
        auto row = std::make_shared<ModulationRow>(std::move(modulation), L"LFO", nested);
        row->setFixedSize(200, 20);
        row->setMarginsLeftTop(10, 150);
        ui->root()->addChild(row);
        frame();
        return row;
    }
    void hover(const UIComponent& c)
    {
        const Point p = centreOf(c);
        ui->mouseMoveTo(p.x, p.y);
        // The fade runs over time, so several frames pass before the caller checks or clicks what
        // the hover brought up.
        for (int i = 0; i < 20; ++i)
            frame();
    }
    void click(const UIComponent& c)
    {
        // The position is read before the press, because the press may change the row's layout or
        // visibility.
        const Point p = centreOf(c);
        ui->mouseMoveTo(p.x, p.y);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
};

TEST_F(ModulationRowTest, KindsOfRow)
{
    struct Case
    {
        const char* what;
        bool withModulation;
        bool nested;
        bool sourceSelected;
        ModulationTargetId target; // owner 0: the gain
        // Indent and label width add up to 70 in both layouts, 10 + 60 at top level and 20 + 50
        // when nested, so nesting takes its ten units from the label.
        float indent;
        float labelWidth;
        // Expected to be true when the row is nested or no source is selected. The nested add row
        // follows the same rule although it has no remove button.
        bool removeOnHover;
        uint32_t colour;
    };
    const ThemePalette& palette = themePalette();
    const Case cases[] = {
        {"top level, nothing selected", true, false, false, {}, 10, 60, true, palette.modulation},
        {"top level, a source selected", true, false, true, {}, 10, 60, false, palette.modulation},
        {"nested, a source selected", true, true, true, {}, 20, 50, true, palette.modulation},
        {"of another modulation's amount", true, true, false, {0xfffd, 0}, 20, 50, true, palette.aux_modulation},
        {"audio-rate target", true, false, false, {ModulationOwner::self, 0x8003}, 10, 60, true,
         palette.audio_rate_modulation},
        {"add row", false, false, true, {}, 10, 60, false, palette.aux_modulation},
        {"nested add row", false, true, true, {}, 20, 50, true, palette.aux_modulation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Slots compact on removal, so taking out slot 0 until the count reaches zero empties the
        // model whatever the preceding case left.
        while (active() > 0)
            t.model->removeModulationAt(0);
        std::shared_ptr<ModulationEditorModel> modulation;
        // A default target id has owner 0, which the table uses to mean the gain; the two cases
        // with an owner pass their own target through.
        if (c.withModulation)
            modulation = t.model->addModulation(lfo, c.target.owner ? c.target : gainTarget());
        // Written in both directions, so a selection made for one case does not carry over into
        // the next.
        globals().selectedSource.setRawValue(c.sourceSelected ? envelope : ModulationSourceId{}, ParameterSource::user);
        auto row = show(modulation, c.nested);
        EXPECT_EQ(row->indent()->size().width, c.indent);
        EXPECT_EQ(row->sourceLabel()->size().width, c.labelWidth);
        EXPECT_EQ(row->showsRemoveOnHover(), c.removeOnHover);
        EXPECT_EQ(row->rowColour(), c.colour);
        // The remove button and the add overlay exclude each other: a row with a modulation has
        // the first, an add row the second.
        EXPECT_EQ(row->removeButton() != nullptr, c.withModulation);
        EXPECT_EQ(row->addOverlay() != nullptr, !c.withModulation);
        EXPECT_EQ(row->sourceLabel()->text(), L"LFO");
        ui->root()->removeChild(row);
    }
}

TEST_F(ModulationRowTest, HoverFadesTheRemoveButtonOnlyWhereAllowed)
{
    struct Case
    {
        bool nested;
        bool sourceSelected;
        // The opacity the fade heads for while the pointer is over the row. With a source selected
        // it stays 0 at top level but becomes 1 when nested.
        float hoveredOpacity;
    };
    const Case cases[] = {{false, false, 1}, {false, true, 0}, {true, true, 1}};
    auto modulation = t.model->addModulation(lfo, gainTarget());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nested << c.sourceSelected);
        globals().selectedSource.setRawValue(c.sourceSelected ? envelope : ModulationSourceId{}, ParameterSource::user);
        auto row = show(modulation, c.nested);
        EXPECT_EQ(row->removeButtonFade()->targetOpacity(), 0.0f);
        hover(*row->sourceLabel());
        EXPECT_EQ(row->removeButtonFade()->targetOpacity(), c.hoveredOpacity);
        // (5, 5) is outside the row, which starts at (10, 150), so the button has to fade out
        // again.
        ui->mouseMoveTo(5, 5);
        frame();
        EXPECT_EQ(row->removeButtonFade()->targetOpacity(), 0.0f);
        ui->root()->removeChild(row);
    }
}

TEST_F(ModulationRowTest, RemoveButtonAsksOnlyWhileTheModulationExists)
{
    auto modulation = t.model->addModulation(lfo, gainTarget());
    auto row = show(modulation, false);
    int asked = 0;
    auto token = std::make_shared<int>(0);
    // The row only emits a request here. Nothing in this test answers it, so the modulation still
    // exists after the first click.
    row->onRemoveRequested.connect(token, [&asked] { ++asked; });
    hover(*row->sourceLabel());
    click(*row->removeButton());
    EXPECT_EQ(asked, 1);
    // Removed elsewhere; another modulation now sits in the slot.
    t.model->removeModulation(modulation);
    t.model->addModulation(envelope, gainTarget());
    // The slot is occupied again, yet the count stays at 1: the row asks on behalf of the
    // modulation it was built for, not for whatever its old slot holds now.
    click(*row->removeButton());
    EXPECT_EQ(asked, 1);
}

TEST_F(ModulationRowTest, RemoveButtonWorksWhileASourceIsDragged)
{
    auto modulation = t.model->addModulation(lfo, gainTarget());
    // Selects the envelope and starts the window's meta mode before the row is built. The row is
    // nested because a top-level one does not offer its remove button while a source is selected.
    pickUp(envelope);
    auto row = show(modulation, true);
    int asked = 0;
    auto token = std::make_shared<int>(0);
    row->onRemoveRequested.connect(token, [&asked] { ++asked; });
    hover(*row->sourceLabel());
    click(*row->removeButton());
    EXPECT_EQ(asked, 1);
    putDown();
}

TEST_F(ModulationRowTest, AddOverlayAsksToAdd)
{
    globals().selectedSource.setRawValue(lfo, ParameterSource::user);
    auto row = show(nullptr, false);
    int asked = 0;
    auto token = std::make_shared<int>(0);
    row->onAddRequested.connect(token, [&asked] { ++asked; });
    click(*row->addOverlay());
    EXPECT_EQ(asked, 1);
    // The click is a request and adds nothing by itself; whoever listens does the adding. With no
    // modulation behind it, the knob has nothing to edit and is disabled.
    EXPECT_EQ(active(), 0);
    EXPECT_FALSE(row->amountKnob()->isEnabled());
}

TEST_F(ModulationRowTest, RemovalGoesBySourceAndTarget)
{
    struct Case
    {
        const char* what;
        int held;          // which of the two modulations the row shows
        int removedBefore; // removed elsewhere first: -1 none
        bool removes;
        // Compared only if a modulation is left, so the empty id of the second case is not used.
        ModulationSourceId remaining; // the source left in slot 0 afterwards
        int undoEntries;
    };
    const Case cases[] = {
        {"its own slot", 0, -1, true, envelope, 1},
        {"moved to another slot", 1, 0, true, {}, 1},
        {"gone; another took its slot", 0, 0, false, envelope, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (active() > 0)
            t.model->removeModulationAt(0);
        recorder.undo.clear();
        std::shared_ptr<ModulationEditorModel> added[] = {t.model->addModulation(lfo, gainTarget()),
                                                          t.model->addModulation(envelope, gainTarget())};
        auto row = show(added[c.held], false);
        // In the second case this moves the envelope from slot 1 to slot 0, where the row must
        // still find it. In the third it removes the row's own LFO, and the envelope that drops
        // into slot 0 must survive.
        if (c.removedBefore >= 0)
            t.model->removeModulationAt(c.removedBefore);
        // Forgets the entries made by the setup and by the removal above, so the count below
        // covers just what the row does.
        recorder.undo.clear();
        const int before = active();
        EXPECT_EQ(row->removeModulation(), c.removes);
        EXPECT_EQ(active(), before - (c.removes ? 1 : 0));
        if (active() > 0) {
            EXPECT_EQ(globals().getSlot(0)->source.value, c.remaining);
        }
        EXPECT_EQ(recorder.entries(), c.undoEntries);
        if (c.undoEntries) {
            // One undo step has to bring the modulation back, which is why the count returns to
            // its value before the row acted.
            recorder.undo.undo();
            EXPECT_EQ(active(), before);
        }
        ui->root()->removeChild(row);
    }
}

TEST_F(ModulationRowTest, RemovedModulationLeavesTheKnobShowingPlainText)
{
    auto modulation = t.model->addModulation(lfo, gainTarget());
    auto row = show(modulation, false);
    t.model->removeModulation(modulation);
    auto other = t.model->addModulation(envelope, gainTarget());
    frame();
    EXPECT_TRUE(row->amountKnob()->hasLetGo());
    EXPECT_FALSE(row->modulation());
    // Dragging the let-go knob edits nothing, not even the modulation now in the slot.
    const float amount = other->amount.value;
    dragKnob(*row->amountKnob(), 0, -40);
    EXPECT_EQ(other->amount.value, amount);
}

TEST_F(ModulationRowTest, TypingAfterTheModulationWentAwayChangesNothing)
{
    auto modulation = t.model->addModulation(lfo, gainTarget());
    auto row = show(modulation, false);
    ui->setFocus(row->amountEditBox());
    frame();
    // Removed while the edit box is open; another modulation takes the slot.
    t.model->removeModulation(modulation);
    // No frame runs between the removal and the commit, so the edit box cannot rely on one to
    // learn that its modulation is gone.
    auto other = t.model->addModulation(envelope, gainTarget());
    const float amount = other->amount.value;
    row->amountEditBox()->setText(L"-30");
    row->amountEditBox()->commit();
    EXPECT_EQ(other->amount.value, amount);
    // And a right click no longer opens it.
    ui->setFocus(nullptr);
    frame();
    const Point p = centreOf(*row->amountKnob());
    ui->mouseMoveTo(p.x, p.y);
    ui->mouseDown(1);
    ui->mouseUp(1);
    frame();
    EXPECT_NE(ui->focused(), row->amountEditBox());
}

TEST_F(ModulationRowTest, AmountDragEditsTheModulationAndReportsItsEnd)
{
    auto modulation = t.model->addModulation(lfo, gainTarget());
    auto row = show(modulation, false);
    int ended = 0;
    auto token = std::make_shared<int>(0);
    row->onAmountDragEnded.connect(token, [&ended] { ++ended; });
    // Adding the modulation was recorded as well. After clearing, the single entry expected below
    // is the whole drag gesture.
    recorder.undo.clear();
    const float before = modulation->amount.value;
    dragKnob(*row->amountKnob(), 0, -40);
    EXPECT_NE(modulation->amount.value, before);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(recorder.entries(), 1);
}

TEST_F(ModulationRowTest, ThePopupsFocusAndDragRequestsReachTheAmount)
{
    auto modulation = t.model->addModulation(lfo, gainTarget());
    // A row in no window starts no drag.
    auto loose = std::make_shared<ModulationRow>(modulation, L"LFO", false);
    MouseEvent loosePress(MouseEvent::Down, 0, 0, ui->modifiers().data(), nullptr, false, 0, 0, 0, 0);
    loose->beginAmountDrag(loosePress);
    EXPECT_FALSE(loose->amountKnob()->dragHandler.dragging);

    auto row = show(modulation, false);
    EXPECT_EQ(row->modulation(), modulation);
    row->focusAmount();
    frame();
    EXPECT_EQ(ui->focused(), row->amountEditBox());
    // Leaving the box brings the knob back in its place, and the drag below needs the knob
    // visible.
    ui->setFocus(nullptr);
    frame();

    int ended = 0;
    auto token = std::make_shared<int>(0);
    row->onAmountDragEnded.connect(token, [&ended] { ++ended; });
    const Point p = centreOf(*row->amountKnob());
    ui->mouseMoveTo(p.x, p.y);
    MouseEvent press(MouseEvent::Down, 0, 0, ui->modifiers().data(), nullptr, false, p.x, p.y, 0, 0);
    // The press goes straight to the row while the move and the release come through the window,
    // so the row has to hook the drag into the window's mouse handling for them to arrive.
    row->beginAmountDrag(press);
    EXPECT_TRUE(row->amountKnob()->dragHandler.dragging);
    const float before = modulation->amount.value;
    ui->mouseMove(p.x, p.y - 40, 0, -40);
    ui->mouseUp(0);
    frame();
    EXPECT_NE(modulation->amount.value, before);
    EXPECT_EQ(ended, 1);

    // Gone, with another modulation in its slot: nothing to report, nothing to type into.
    t.model->removeModulation(modulation);
    t.model->addModulation(envelope, gainTarget());
    frame();
    EXPECT_FALSE(row->modulation());
    row->focusAmount();
    frame();
    EXPECT_NE(ui->focused(), row->amountEditBox());
}

TEST_F(ModulationRowTest, RightClickTypesTheAmountAndEscapeAsksToClose)
{
    auto modulation = t.model->addModulation(lfo, gainTarget());
    auto row = show(modulation, false);
    int closes = 0;
    auto token = std::make_shared<int>(0);
    row->onCloseRequested.connect(token, [&closes] { ++closes; });
    // Box and knob share one place and swap: the box shows while it has the focus, the knob
    // otherwise.
    EXPECT_EQ(row->amountEditBox()->visibility(), UIComponent::Hidden);
    const Point p = centreOf(*row->amountKnob());
    ui->mouseMoveTo(p.x, p.y);
    ui->mouseDown(1);
    ui->mouseUp(1);
    frame();
    EXPECT_EQ(ui->focused(), row->amountEditBox());
    EXPECT_EQ(row->amountEditBox()->visibility(), UIComponent::Visible);
    EXPECT_EQ(row->amountKnob()->visibility(), UIComponent::Hidden);
    EXPECT_EQ(row->amountEditBox()->text(), modulation->amount.getText());
    ui->keyDown(KeyCodes::Escape);
    ui->keyUp(KeyCodes::Escape);
    frame();
    // Escape raises the close request and leaves the closing to the listener. The test then takes
    // the focus away itself to get the knob back.
    EXPECT_EQ(closes, 1);
    ui->setFocus(nullptr);
    frame();
    EXPECT_EQ(row->amountEditBox()->visibility(), UIComponent::Hidden);
    EXPECT_EQ(row->amountKnob()->visibility(), UIComponent::Visible);
}

TEST_F(ModulationRowTest, NestedAmountNeverGoesNegative)
{
    struct Case
    {
        bool nested;
        bool typed;
        // A top-level amount goes down to -1, a nested one stops at 0. Typing -50 therefore gives
        // -0.5 at top level and 0 when nested.
        float expected;
    };
    // Dragging down far, or typing -50 %.
    const Case cases[] = {{true, false, 0}, {false, false, -1}, {true, true, 0}, {false, true, -0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nested << c.typed);
        while (active() > 0)
            t.model->removeModulationAt(0);
        auto modulation = t.model->addModulation(lfo, gainTarget());
        // Starts away from 0, so an expected 0 proves that the input arrived and was clamped.
        modulation->amount.setRawValue(0.5f, ParameterSource::user);
        auto row = show(modulation, c.nested);
        if (c.typed) {
            ui->setFocus(row->amountEditBox());
            frame();
            row->amountEditBox()->setText(L"-50");
            row->amountEditBox()->commit();
        } else {
            // Positive dy is downwards, and 2000 units are far more than the range needs, so the
            // amount ends at its lower limit.
            dragKnob(*row->amountKnob(), 0, 2000);
        }
        EXPECT_FLOAT_EQ(modulation->amount.value, c.expected);
        ui->setFocus(nullptr);
        ui->root()->removeChild(row);
    }
}

TEST_F(ModulationRowTest, AddRowShowsThePlaceholderAmount)
{
    auto row = show(nullptr, false);
    const auto& amount = row->amountParameter();
    // With no modulation to read from, the row still shows an amount: the formatter's text for
    // 1.0, which contains "100".
    EXPECT_EQ(amount->getText(), amount->getFormatter()->formatRaw(toRawData(1.0f)));
    EXPECT_NE(amount->getText().find(L"100"), std::wstring::npos);
    // The fade container exists in an add row too, but it is empty, so code that reaches for it
    // need not check for null.
    EXPECT_EQ(row->removeButtonFade()->children().size(), 0u);
}

} // namespace
} // namespace corvid
