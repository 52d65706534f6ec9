// Assigning, editing and removing modulations through a control's popup, as the user does
// it: each change is one undo entry, the limits show on the controls, and the assignments
// travel with the saved state.
#include "ui/modulation/ModulationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvid {
namespace {

using test::ModulationFixture;

class ModulationAssignment : public ModulationFixture
{
};

TEST_F(ModulationAssignment, DraggingFromThePlaceholderAssignsTheSourceAndSetsItsAmountAsOneStep)
{
    pickUp(lfo);
    ASSERT_TRUE(area->handler.isDragActive());
    ASSERT_NE(area->handler.getPopup(), nullptr) << "every control that can take the source offers it";
    auto pending = area->handler.getPopup()->getPendingKnob();
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(pending->isEnabled());

    dragKnob(*pending, 0, -40); // 40 units up: a tenth of the range
    auto m = t.model->findModulation(lfo, gainTarget());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(active(), 1);
    EXPECT_NEAR(m->amount.value, 0.2f, 1e-5f);
    EXPECT_EQ(pending->getModulation(), m) << "the pressed knob became the new modulation's";
    EXPECT_FALSE(m->amount.gestureActive);
    EXPECT_TRUE(area->handler.isTargetModulated());

    EXPECT_EQ(recorder.entries(), 1) << "the addition and its first drag undo together";
    recorder.undo.undo();
    EXPECT_EQ(active(), 0);
    EXPECT_EQ(t.model->findModulation(lfo, gainTarget()), nullptr);
    EXPECT_FLOAT_EQ(m->amount.value, 0.0f);
    recorder.undo.redo();
    ASSERT_EQ(active(), 1);
    EXPECT_EQ(t.model->findModulation(lfo, gainTarget()), m);
    EXPECT_NEAR(m->amount.value, 0.2f, 1e-5f);
}

TEST_F(ModulationAssignment, APressOutsideAnAssignmentCreatesNothing)
{
    // Without the meta mode (the source is selected but nothing is being dragged) the
    // placeholder's press is not an assignment.
    pickUp(lfo);
    auto pending = area->handler.getPopup()->getPendingKnob();
    ASSERT_NE(pending, nullptr);
    ui->endMetaMode();
    MouseEvent press(MouseEvent::Down, 0, 0, nullptr, nullptr, false, 0, 0, 0, 0);
    pending->onPlaceholderPressed.emit(*pending, press, -1);
    EXPECT_EQ(active(), 0);
}

TEST_F(ModulationAssignment, DraggingAKnobEditsTheAmountAsOneEntry)
{
    auto m = t.model->addModulation(lfo, gainTarget());
    recorder.undo.clear();
    hoverControl();
    auto list = knobs();
    ASSERT_EQ(list.size(), 1u) << "hovering the control shows its modulations";
    EXPECT_EQ(list[0]->getModulation(), m);

    dragKnob(*list[0], 0, -100);
    EXPECT_NEAR(m->amount.value, 0.5f, 1e-5f);
    // Without a window the pointer is not held in place: it left the popup, which closed.
    hoverControl();
    ASSERT_EQ(knobs().size(), 1u);
    dragKnob(*knobs()[0], 0, 50);
    EXPECT_NEAR(m->amount.value, 0.25f, 1e-5f);

    EXPECT_EQ(recorder.entries(), 2);
    recorder.undo.undo();
    EXPECT_NEAR(m->amount.value, 0.5f, 1e-5f);
    recorder.undo.undo();
    EXPECT_FLOAT_EQ(m->amount.value, 0.0f);
    recorder.undo.redo();
    recorder.undo.redo();
    EXPECT_NEAR(m->amount.value, 0.25f, 1e-5f);
}

TEST_F(ModulationAssignment, DoubleClickingAKnobRemovesItsModulationAsOneEntry)
{
    auto first = t.model->addModulation(lfo, gainTarget());
    auto second = t.model->addModulation(envelope, gainTarget());
    first->amount.setRawValue(0.5f, ParameterSource::user);
    second->amount.setRawValue(-0.25f, ParameterSource::user);
    // A modulation of the first one's amount goes with it.
    t.model->addModulation(envelope, {ModulationOwner::slot, 0});
    recorder.undo.clear();
    hoverControl();
    auto list = knobs();
    ASSERT_EQ(list.size(), 2u);

    const Point p = centreOf(*list[0]);
    ui->mouseMoveTo(p.x, p.y);
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_TRUE(ui->mouseDoubleClick(0));
    ui->mouseUp(0);
    frame();

    ASSERT_EQ(active(), 1);
    EXPECT_EQ(t.model->findModulation(lfo, gainTarget()), nullptr);
    auto left = t.model->findModulation(envelope, gainTarget());
    ASSERT_NE(left, nullptr);
    EXPECT_FLOAT_EQ(left->amount.value, -0.25f);
    // The knob under the pointer went away, and the popup with the hover: back to the control.
    hoverControl();
    ASSERT_EQ(knobs().size(), 1u) << "the popup lists what is left";
    EXPECT_EQ(knobs()[0]->getModulation(), left);

    EXPECT_EQ(recorder.entries(), 1);
    recorder.undo.undo();
    EXPECT_EQ(active(), 3);
    ASSERT_NE(t.model->findModulation(lfo, gainTarget()), nullptr);
    EXPECT_FLOAT_EQ(t.model->findModulation(lfo, gainTarget())->amount.value, 0.5f);
    EXPECT_NE(t.model->findModulation(envelope, {ModulationOwner::slot, 0}), nullptr);
    recorder.undo.redo();
    EXPECT_EQ(active(), 1);
}

TEST_F(ModulationAssignment, TheSlotLimitDisablesThePlaceholder)
{
    // A hosted module's source may feed all hundred slots.
    for (uint16_t i = 0; i < GlobalsEditorModel::slotCount; ++i)
        ASSERT_NE(t.model->addModulation({7, 0}, {7, i}), nullptr);
    ASSERT_EQ(active(), 100);
    pickUp(lfo);
    auto pending = area->handler.getPopup()->getPendingKnob();
    ASSERT_NE(pending, nullptr);
    EXPECT_FALSE(pending->isEnabled()) << "the user sees it cannot be taken";
    EXPECT_FALSE(pending->isMouseEnabled());
    dragKnob(*pending, 0, -40);
    EXPECT_EQ(active(), 100);
    EXPECT_EQ(t.model->findModulation(lfo, gainTarget()), nullptr);

    // A slot set free enables it again.
    t.model->removeModulationAt(99);
    EXPECT_TRUE(area->handler.getPopup()->getPendingKnob()->isEnabled());
}

class ModulationSourceLimit : public ModulationFixture
{
protected:
    ModulationSourceLimit() : ModulationFixture(1) {}
};

TEST_F(ModulationSourceLimit, ASourceAtItsLimitCannotBeAssignedOrPickedUp)
{
    ASSERT_NE(t.model->addModulation(lfo, {ModulationOwner::self, 0}), nullptr);
    pickUp(lfo);
    EXPECT_EQ(globals().sourceMaxedOut.value, 1) << "the controller's guard";
    auto pending = area->handler.getPopup()->getPendingKnob();
    ASSERT_NE(pending, nullptr);
    EXPECT_FALSE(pending->isEnabled());
    dragKnob(*pending, 0, -40);
    EXPECT_EQ(active(), 1);
    putDown();

    // The source's own popup offers no link button while it is at its limit.
    auto popup = std::make_shared<ModulationKnobsPopup>(t.model, false, false);
    popup->setSourceId(lfo);
    EXPECT_EQ(popup->getLinkFade(), nullptr);
    EXPECT_EQ(popup->getSourceGroup()->children().size(), 1u);
    t.model->removeModulationAt(0);
    popup->rebuild();
    EXPECT_NE(popup->getLinkFade(), nullptr);
}

TEST_F(ModulationAssignment, TheAssignmentsTravelWithTheSavedState)
{
    pickUp(lfo);
    dragKnob(*area->handler.getPopup()->getPendingKnob(), 0, -40);
    putDown();
    const std::string saved = t.saveState();

    hoverControl();
    ASSERT_EQ(knobs().size(), 1u);
    const Point p = centreOf(*knobs()[0]);
    ui->mouseMoveTo(p.x, p.y);
    ui->mouseDown(0);
    ui->mouseUp(0);
    ui->mouseDoubleClick(0);
    ui->mouseUp(0);
    frame();
    ASSERT_EQ(active(), 0);
    EXPECT_FALSE(area->handler.isTargetModulated());

    ASSERT_EQ(t.loadState(saved), LoadResult::accepted);
    auto m = t.model->findModulation(lfo, gainTarget());
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->amount.value, 0.2f, 1e-5f);
    hoverControl();
    ASSERT_EQ(knobs().size(), 1u);
    EXPECT_EQ(knobs()[0]->getModulation(), m);
}

} // namespace
} // namespace corvid
