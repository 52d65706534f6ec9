// The reference tool: what activation changes on the view, "EQ Mode" reaching the handler,
// the live spectrum around a recording (also when the tool is left mid-recording), and plot
// input that edits nothing.
#include "products/GraphicEqViewTestSupport.h"

#include "products/graphiceq/ui/GraphicEqReferenceTool.h"

#include <array>

namespace corvid::graphiceq {
namespace {

class ReferenceToolTest : public test::ViewFixture
{
protected:
    ReferenceToolTest()
    {
        // The tool gets its model, view and undo handler before any test activates it.
        tool->setModel(model);
        tool->setView(view);
        tool->setUndoHandler(undo);
        // "Falloff" carries over between instances: start from a decaying one.
        model->falloff.setRawValue(GraphicEqConstants::medium, ParameterSource::user);
        frame();
    }
    ~ReferenceToolTest() override
    {
        // A failed ASSERT leaves a test early with the tool still active. This body runs before
        // the members and the base fixture are destroyed, so the view still exists when the tool
        // lets go of it.
        if (tool->isActive())
            tool->deactivate();
    }
    void setEqMode(int32_t mode) { model->eqMode.setRawValue(mode, ParameterSource::user); }
    float liveFalloff(int32_t row) { return view->liveSpectrum(row)->falloff(); }

    std::shared_ptr<GraphicEqReferenceTool> tool = std::make_shared<GraphicEqReferenceTool>();
};

TEST_F(ReferenceToolTest, ActivationHidesHandlesDropsTheSelectionAndShowsTheReference)
{
    // Without a selection to begin with, the check for an empty one after activation would prove
    // nothing.
    view->select({0, 4});
    tool->activate();
    EXPECT_FALSE(view->handlesVisible());
    EXPECT_TRUE(view->getSelection().empty());
    EXPECT_TRUE(view->isReferenceToolActive());
    tool->deactivate();
    EXPECT_TRUE(view->handlesVisible());
    EXPECT_FALSE(view->isReferenceToolActive());
}

TEST_F(ReferenceToolTest, EqModeReachesTheHandlerOnlyWhileActive)
{
    setEqMode(0);
    tool->activate();
    EXPECT_FALSE(tool->getHandler().isMidSideInput());
    setEqMode(1);
    EXPECT_TRUE(tool->getHandler().isMidSideInput());
    tool->deactivate();
    setEqMode(0);
    // The change to 0 came while the tool was inactive, so the handler still holds the value from
    // before. Activating again must fetch the current mode, not wait for the next change.
    EXPECT_TRUE(tool->getHandler().isMidSideInput());
    tool->activate();
    EXPECT_FALSE(tool->getHandler().isMidSideInput());
}

TEST_F(ReferenceToolTest, RecordingFreezesTheLiveSpectrumAndItsEndResumesDecay)
{
    tool->activate();
    const float decay = liveFalloff(0);
    // A falloff of 0 is how a frozen spectrum is recognised, so the starting value has to be above
    // it. The constructor's medium setting provides that.
    ASSERT_GT(decay, 0.0f);
    tool->getHandler().toggleRecording();
    EXPECT_TRUE(view->isReferenceRecording());
    EXPECT_FALSE(view->isSpectrumEnabled());
    EXPECT_EQ(liveFalloff(0), 0.0f);
    EXPECT_EQ(liveFalloff(1), 0.0f);
    // The same call starts and ends a recording, so the order of the two toggles matters.
    tool->getHandler().toggleRecording();
    EXPECT_FALSE(view->isReferenceRecording());
    EXPECT_TRUE(view->isSpectrumEnabled());
    // The view's "Falloff" holds again: the analyser decays.
    EXPECT_EQ(liveFalloff(0), decay);
    EXPECT_EQ(liveFalloff(1), decay);
}

TEST_F(ReferenceToolTest, LeavingMidRecordingLeavesTheViewLive)
{
    tool->activate();
    tool->getHandler().toggleRecording();
    ASSERT_TRUE(view->isReferenceRecording());
    // Deactivating has to end the recording itself, as no second toggle follows. Otherwise the
    // view would stay frozen with its spectrum off.
    tool->deactivate();
    EXPECT_FALSE(tool->getHandler().isRecording());
    EXPECT_FALSE(view->isReferenceRecording());
    EXPECT_TRUE(view->isSpectrumEnabled());
    EXPECT_GT(liveFalloff(0), 0.0f);
}

TEST_F(ReferenceToolTest, PlotInputEditsNothing)
{
    tool->activate();
    // Both sets of 31 gains in one array, with the second at offset 31, so band 0 of row 1 is
    // element 31.
    std::array<float, 62> before{};
    for (int i = 0; i < 31; ++i) {
        before[static_cast<size_t>(i)] = band(0, i).gain.value;
        before[static_cast<size_t>(31 + i)] = band(1, i).gain.value;
    }
    // The axis range is kept too, because a drag on the plot could move or scale it without
    // touching a band.
    const double min = view->getGainAxis()->getVisibleMin();
    const double max = view->getGainAxis()->getVisibleMax();
    const Point from = plotPoint(300, 200);
    moveTo(from);
    ui->mouseDown(0);
    // Moves far enough, 40 across and 80 in y, to count as a drag and not just a click.
    moveTo({from.x + 40, from.y - 80});
    ui->mouseUp(0);
    frame();
    for (int i = 0; i < 31; ++i) {
        EXPECT_EQ(band(0, i).gain.value, before[static_cast<size_t>(i)]);
        EXPECT_EQ(band(1, i).gain.value, before[static_cast<size_t>(31 + i)]);
    }
    EXPECT_EQ(view->getGainAxis()->getVisibleMin(), min);
    EXPECT_EQ(view->getGainAxis()->getVisibleMax(), max);
}

} // namespace
} // namespace corvid::graphiceq
