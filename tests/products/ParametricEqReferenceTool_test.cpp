// The reference tool over the parametric EQ graph: a read-only graph with emphasised spectra,
// the EQ mode passed on to the reference controls, recording shown on the view with the
// analyser paused and falling again afterwards, and a recording ended by leaving the tool.
#include "products/ParametricEqToolsTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/model/PersistentName.h"

#include <set>
#include <vector>

namespace corvid::equalizer {
namespace {

using C = EqualizerConstants;
using test::Section;
using test::ToolFixture;

class ParametricEqReferenceToolTest : public ToolFixture
{
protected:
    ParametricEqReferenceToolTest()
    {
        model->falloff.setRawValue(C::fast, ParameterSource::user); // 150 dB/s
        frame();
        trigger(*testTool);
    }
    ReferenceSpectrumHandler& handler() { return referenceTool->getHandler(); }
    std::wstring referenceName() { return model->reference.referenceName->getName(); }
    void expectLiveFalloff(float dbPerSecond)
    {
        EXPECT_EQ(view->liveSpectrum(0)->falloff(), dbPerSecond);
        EXPECT_EQ(view->liveSpectrum(1)->falloff(), dbPerSecond);
    }
    void expectOutOfRecording()
    {
        EXPECT_FALSE(view->isRecording());
        EXPECT_TRUE(view->isAnalyserRunning());
        expectLiveFalloff(150.0f);
    }
};

TEST_F(ParametricEqReferenceToolTest, TheGraphIsReadOnlyWithEmphasisedSpectra)
{
    add(0, Section{.cutoff = 1000.0f, .gain = 6.0f});
    add(1, Section{.cutoff = 4000.0f, .gain = -6.0f});
    frame();
    view->setSelection({0, 1});
    rig.undo()->clear();
    trigger(*referenceTool);
    EXPECT_TRUE(view->getSelection().empty());
    EXPECT_FALSE(view->handlesVisible());
    EXPECT_TRUE(view->hasSpectrumFocus());
    const double lo = view->getFrequencyAxis()->getVisibleMin();
    const double gainHi = view->getGainAxis()->getVisibleMax();
    const Point handle = graphPoint(view->frequencyToX(1000.0f), view->gainToY(6.0f));
    drag(handle, {handle.x + 80, handle.y + 40});
    doubleClick(0);
    drag(graphCentre(), {graphCentre().x - 50, graphCentre().y});
    EXPECT_TRUE(view->getSelection().empty());
    EXPECT_EQ(section(0).cutoff.value, 1000.0f);
    EXPECT_EQ(section(0).gain.value, 6.0f);
    EXPECT_EQ(view->getFrequencyAxis()->getVisibleMin(), lo);
    EXPECT_EQ(view->getGainAxis()->getVisibleMax(), gainHi);
    EXPECT_FALSE(rig.undo()->canUndo());
    // Back on another tool: handles again, nothing selected.
    trigger(*testTool);
    EXPECT_TRUE(view->handlesVisible());
    EXPECT_FALSE(view->hasSpectrumFocus());
    EXPECT_TRUE(view->getSelection().empty());
}

TEST_F(ParametricEqReferenceToolTest, EqModeReachesTheControlsWhileActiveOrAtTheNextActivation)
{
    model->eqMode.setRawValue(C::leftRight, ParameterSource::user);
    trigger(*referenceTool);
    EXPECT_FALSE(handler().isMidSideInput());
    model->eqMode.setRawValue(C::midSide, ParameterSource::user);
    EXPECT_TRUE(handler().isMidSideInput()); // at once
    trigger(*testTool);
    model->eqMode.setRawValue(C::leftRight, ParameterSource::user);
    EXPECT_TRUE(handler().isMidSideInput()); // not listening while inactive
    trigger(*referenceTool);
    EXPECT_FALSE(handler().isMidSideInput());
}

TEST_F(ParametricEqReferenceToolTest, ARecordingPausesTheAnalyserWhichFallsAgainAfterwards)
{
    trigger(*referenceTool);
    expectOutOfRecording();
    handler().toggleRecording();
    EXPECT_TRUE(view->isRecording());
    EXPECT_FALSE(view->isAnalyserRunning());
    expectLiveFalloff(0.0f); // held
    frame();
    handler().toggleRecording();
    // The configured falloff again, not held until some setting changes.
    expectOutOfRecording();
    frame();
    expectLiveFalloff(150.0f);
    EXPECT_EQ(referenceName(), L"Recorded profile");
}

TEST_F(ParametricEqReferenceToolTest, LeavingTheToolEndsARecordingAsOneStep)
{
    struct Case
    {
        const char* name;
        bool destroy; // with the workspace, else a switch to the zoom tool
    };
    for (const Case& c : {Case{"switch", false}, Case{"destroy", true}}) {
        SCOPED_TRACE(c.name);
        auto history = rig.undo();
        history->clear();
        trigger(*referenceTool);
        handler().toggleRecording();
        frame();
        ASSERT_TRUE(view->isRecording());
        if (c.destroy) {
            container->detach();
            container.reset();
            referenceTool.reset();
        } else {
            trigger(*zoomTool);
        }
        expectOutOfRecording();
        EXPECT_TRUE(view->handlesVisible());
        EXPECT_FALSE(view->hasSpectrumFocus());
        EXPECT_EQ(referenceName(), L"Recorded profile");
        ASSERT_TRUE(history->canUndo());
        history->undo();
        EXPECT_NE(referenceName(), L"Recorded profile");
        EXPECT_FALSE(history->canUndo()); // one step
    }
}

TEST_F(ParametricEqReferenceToolTest, ActivatingTwiceReattachesAndRebuildsTheControls)
{
    trigger(*referenceTool);
    ASSERT_EQ(optionsArea->children().size(), 1u);
    const auto firstRow = optionsArea->children()[0];
    ASSERT_EQ(firstRow->children().size(), 4u); // icon, label, separator, controls
    const auto firstDropDown = handler().sourceDropDown;
    handler().toggleRecording();
    ASSERT_TRUE(view->isRecording());
    trigger(*referenceTool);
    // The detach stored the recording and the view left it.
    expectOutOfRecording();
    EXPECT_EQ(referenceName(), L"Recorded profile");
    ASSERT_EQ(optionsArea->children().size(), 1u);
    EXPECT_NE(optionsArea->children()[0], firstRow);
    EXPECT_NE(handler().sourceDropDown, firstDropDown);
    // Attached again: a new recording reaches the view.
    handler().toggleRecording();
    EXPECT_TRUE(view->isRecording());
    handler().toggleRecording();
    expectOutOfRecording();
}

} // namespace
} // namespace corvid::equalizer
