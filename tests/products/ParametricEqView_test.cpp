// The parametric EQ graph view: visible ranges kept in the state (and never as edits), Tab and
// Edit Mode, note-label steps, pointer events in frequency and gain, selection and hover marks,
// the spectrum feed, and conversions over a grid without extent.
#include "products/ParametricEqViewTestSupport.h"

#include "engine/core/model/StateStream.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/widgets/EditBox.h"

#include <cmath>
#include <string>
#include <vector>

namespace corvid::equalizer {
namespace {

using S = FilterSectionConstants;
using test::Section;
using test::ViewFixture;

class ParametricEqViewTest : public ViewFixture
{
protected:
    // Both ranges differ from the resets, and the gain range is lopsided, so a swapped or mirrored
    // end shows up in the checks.
    void zoomBoth()
    {
        view->getFrequencyAxis()->setVisibleRange(100, 1000);
        view->getGainAxis()->setVisibleRange(-20, 10);
    }
};

// Saves the zoomed view once as host state and once as a preset, then loads each in turn: the host
// state brings the zoom back, the preset puts both axes at their resets.
TEST_F(ParametricEqViewTest, ViewRangesTravelWithTheHostStateOnly)
{
    // A fresh instance stores no range: both axes at their resets.
    EXPECT_EQ(view->getGainAxis()->getVisibleMax(), 8.5);
    EXPECT_NEAR(view->getFrequencyAxis()->getVisibleMin(), 19.0, 1e-9);
    zoomBoth();
    EXPECT_EQ(model->viewGainMin.value, -20.0f);
    EXPECT_EQ(model->viewGainMax.value, 10.0f);
    EXPECT_NEAR(model->viewFrequencyMin.value, 100.0f, 1e-3f);
    EXPECT_NEAR(model->viewFrequencyMax.value, 1000.0f, 1e-2f);
    const std::string host = rig.save();
    add(0, Section{.gain = -12.0f});
    const std::string preset = rig.savePreset();

    // Both axes leave the saved ranges first, so the checks below can pass only if the load itself
    // writes the ranges back.
    view->getFrequencyAxis()->resetToDefault();
    view->getGainAxis()->setVisibleRange(-5, 5);
    ASSERT_EQ(rig.load(host), LoadResult::accepted);
    frame();
    EXPECT_NEAR(view->getFrequencyAxis()->getVisibleMin(), 100.0, 1e-2);
    EXPECT_EQ(view->getGainAxis()->getVisibleMin(), -20.0);
    EXPECT_EQ(view->getGainAxis()->getVisibleMax(), 10.0);

    ASSERT_EQ(rig.loadPreset(preset), LoadResult::accepted);
    frame();
    // The preset holds a section at -12 dB, and the gain axis now resets to 13.2 instead of the
    // 8.5 of a fresh instance. The reset range depends on the loaded sections, so it must be
    // worked out with their values in place.
    EXPECT_NEAR(view->getGainAxis()->getVisibleMax(), 13.2, 1e-5);
    EXPECT_EQ(view->getFrequencyAxis()->getVisibleMin(), view->getFrequencyAxis()->getDefaultMin());
}

TEST_F(ParametricEqViewTest, AStoredPairThatIsNoRangeResetsItsAxisOnly)
{
    struct Case
    {
        float fMin, fMax, gMin, gMax;
        bool frequencyKept, gainKept;
    };
    // The first case keeps 200 to 2000 Hz, but its gain pair runs from 10 down to -10. The second
    // has equal frequency ends, which span nothing, beside a usable gain pair of -12 to 6. In the
    // third both pairs run backwards. A bad pair sends its own axis to its reset, 19 Hz or -8.5
    // dB, and leaves the other axis alone.
    for (const Case c : {Case{200, 2000, 10, -10, true, false}, Case{2000, 2000, -12, 6, false, true},
                         Case{21000, 19, 31.5f, -31.5f, false, false}}) {
        // These ranges are neither stored nor the resets, so an axis that ignores the read fails
        // whichever result is expected.
        view->getFrequencyAxis()->setVisibleRange(50, 60);
        view->getGainAxis()->setVisibleRange(-3, 3);
        // The four values arrive one at a time, so a pair can be inconsistent halfway through. The
        // axes are checked only after stateReadEnds, which is emitted by hand here as the end of a
        // host state read.
        model->viewFrequencyMin.setRawValue(c.fMin, ParameterSource::state);
        model->viewFrequencyMax.setRawValue(c.fMax, ParameterSource::state);
        model->viewGainMin.setRawValue(c.gMin, ParameterSource::state);
        model->viewGainMax.setRawValue(c.gMax, ParameterSource::state);
        model->stateReadEnds.emit(*model, SaveScope::hostState);
        EXPECT_NEAR(view->getFrequencyAxis()->getVisibleMin(), c.frequencyKept ? c.fMin : 19.0, 1e-2) << c.fMin;
        EXPECT_NEAR(view->getGainAxis()->getVisibleMin(), c.gainKept ? c.gMin : -8.5, 1e-6) << c.gMin;
    }
}

TEST_F(ParametricEqViewTest, ZoomingIsNoEditAndKeepsTheHistory)
{
    auto history = rig.undo();
    ASSERT_TRUE(history);
    EXPECT_TRUE(model->viewGainMin.editExempt && model->viewGainMax.editExempt &&
                model->viewFrequencyMin.editExempt && model->viewFrequencyMax.editExempt);
    zoomBoth();
    EXPECT_FALSE(history->canUndo());
    EXPECT_FALSE(rig.controller->isPresetEdited());
    // The gesture encloses the test's one real edit, which must end up as a single history entry.
    auto& gain = section(0).gain;
    gain.beginGesture();
    gain.setRawValue(6.0f, ParameterSource::user);
    gain.endGesture();
    ASSERT_TRUE(history->canUndo());
    // Each pass sets a different range, the minimum going from -10 down to -24.9, so none is a
    // repeat of the one before. If zooming made entries, the undo below would take back a zoom and
    // leave the gain at 6.
    for (int i = 0; i < 150; ++i)
        view->getGainAxis()->setVisibleRange(-10.0 - i * 0.1, 10.0);
    // The newest entry is still the edit, and it is the only one.
    history->undo();
    EXPECT_EQ(gain.value, 0.0f);
    EXPECT_FALSE(history->canUndo());
}

TEST_F(ParametricEqViewTest, TabCyclesEditModeWithOrWithoutModifiers)
{
    // Edit Mode starts at 0, so a Tab adds one and wraps to 0 after 2. The second round holds a
    // modifier and must give the same sequence.
    const std::vector<int> expected = {1, 2, 0, 1, 2, 0};
    for (size_t i = 0; i < expected.size(); ++i) {
        const bool shift = i >= 3;
        if (shift)
            ui->modifierDown(0);
        EXPECT_TRUE(ui->keyDown(9));
        ui->keyUp(9);
        EXPECT_EQ(view->getEditMode(), expected[i]) << i;
    }
    ui->modifierUp(0);
    view->setEditMode(7); // held to the range
    EXPECT_EQ(view->getEditMode(), 2);
    // A text field with the focus keeps its Tab.
    auto box = corvid::test::place<EditBox>(ui->root(), 0, 0, 80, 20);
    frame();
    ui->setFocus(box);
    // The mode stands at 2, so a Tab that got through to the view would wrap it to 0.
    ui->keyDown(9);
    ui->keyUp(9);
    EXPECT_EQ(view->getEditMode(), 2);
}

TEST(ParametricEqNoteLabels, StepFollowsThePixelsPerSemitone)
{
    // Notes 60..72 visible: twelve semitones.
    LogarithmicAxis axis(440.0 * std::exp2((59.9 - 69.0) / 12.0), 440.0 * std::exp2((72.1 - 69.0) / 12.0));
    struct Case
    {
        double width;
        std::vector<double> notes;
    };
    // Turns a frequency back into its note number, the inverse of the axis ends above: 440 Hz is
    // note 69 and twelve notes double the frequency. Rounding removes the floating-point error
    // before the exact comparison.
    auto note = [](double f) { return std::round(69.0 + 12.0 * std::log2(f / 440.0)); };
    const std::vector<double> all = {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71};
    // The axis spans 72.1 - 59.9 = 12.2 semitones. A width of 366 gives 30 pixels a semitone, and
    // each note gets a label. 360 gives 29.5 and a step of 4, 240 gives 19.7 and a step of 6, and
    // 120 gives 9.8 and a step of 12.
    for (const Case& c : {Case{366, all}, Case{360, {60, 64, 68}}, Case{240, {60, 66}}, Case{120, {60}}}) {
        auto formatter = std::make_shared<NoteAxisFormatter>();
        std::vector<double> got;
        for (const auto& t : noteTicks(axis, c.width, formatter))
            got.push_back(note(t.value()));
        // The highest multiple of the step (72) is never labelled.
        EXPECT_EQ(got, c.notes) << c.width;
    }
}

TEST_F(ParametricEqViewTest, PointerEventsReachTheToolInFrequencyAndGain)
{
    std::vector<std::string> events;
    FrequencyGainPoint down;
    view->mouseDownEvent.connect([&](MouseEvent&, FrequencyGainPoint p) {
        events.push_back("down");
        down = p;
    });
    view->mouseMoveEvent.connect([&](MouseEvent&, FrequencyGainPoint) { events.push_back("move"); });
    view->mouseUpEvent.connect([&](MouseEvent&, FrequencyGainPoint) { events.push_back("up"); });
    view->mouseLeaveEvent.connect([&](MouseEvent&) { events.push_back("leave"); });
    const float w = view->gridWidth();
    const float h = view->gridHeight();
    // The middle of the grid stands for 0 dB because the gain axis is at its reset, which is
    // symmetric: -8.5 to 8.5.
    moveTo(graphPoint(w / 2, h / 2));
    ui->mouseDown(0);
    EXPECT_NEAR(down.frequency, view->xToFrequency(w / 2), 1e-3f);
    EXPECT_NEAR(down.gain, 0.0f, 1e-4f);
    // Out of the graph while pressed: no leave until the release.
    moveTo({5, 5});
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(events, (std::vector<std::string>{"move", "down", "move", "up", "leave"}));
    EXPECT_EQ(ui->captured(), nullptr);
    // Without a press the pointer's leave is reported.
    events.clear();
    moveTo(graphPoint(10, 10));
    moveTo({5, 590});
    EXPECT_EQ(events, (std::vector<std::string>{"move", "leave"}));
}

TEST_F(ParametricEqViewTest, SelectionAndHoverMarksMarkHandles)
{
    int changes = 0;
    view->selectionChangedEvent.connect([&] { ++changes; });
    view->addToSelection(3);
    view->addToSelection(1);
    view->addHoverMark(5);
    // Two selected sections and one hover mark make three: a hover mark raises the selection event
    // as well.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(view->getSelection(), (std::set<int32_t>{1, 3}));
    for (int s : {1, 3, 5})
        EXPECT_TRUE(view->getHandle(s)->isMarked()) << s;
    EXPECT_FALSE(view->getHandle(2)->isMarked());
    view->removeHoverMark(5);
    EXPECT_FALSE(view->getHandle(5)->isMarked());
    changes = 0;
    view->addHoverMark(7);
    changes = 0;
    view->setHandlesVisible(false);
    // The selection {1, 3} and the hover mark 7 are both cleared, with one event for each set and
    // not one for each of the three handles.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(view->getSelection().empty());
    EXPECT_TRUE(view->getHoverMarks().empty());
    EXPECT_FALSE(view->getHandle(3)->isMarked());
    frame();
    EXPECT_FALSE(view->getHandleLayer()->isVisible());
    // The handles are still hidden here, and the list of active sections must not depend on that.
    add(2, {});
    add(9, {});
    EXPECT_EQ(view->getActiveSections(), (std::vector<int32_t>{2, 9}));
}

TEST_F(ParametricEqViewTest, SpectrumFeedAnalysesOnlyPastAHop)
{
    std::vector<StereoFrame> frames(1024, StereoFrame{0.5f, -0.5f});
    auto& live = *model->processedStream;
    auto& side = *model->sidechainStream;
    model->reference.mode.setRawValue(0, ParameterSource::user); // not the side chain
    // Exactly 512 waiting frames are not enough; the single frame written later makes 513 and
    // starts the first analysis. The side chain gets 600, already past that mark, so its count of
    // zero can only come from the reference mode.
    live.write(frames.data(), 512);
    side.write(frames.data(), 600);
    frame();
    EXPECT_EQ(view->liveAnalysisCount(), 0);
    live.write(frames.data(), 1);
    frame();
    EXPECT_EQ(view->liveAnalysisCount(), 1);
    // The side chain is read only while the reference shows it.
    EXPECT_EQ(view->sidechainAnalysisCount(), 0);
    EXPECT_EQ(side.available(), 600);
    model->reference.mode.setRawValue(1, ParameterSource::user);
    frame();
    EXPECT_EQ(view->sidechainAnalysisCount(), 1);
    // 600 frames were waiting, so a remainder of at most 512 shows that the analysis took frames
    // out of the stream.
    EXPECT_LE(side.available(), 512);
    // A stopped analyser reads nothing.
    view->setAnalyserRunning(false);
    // This is well past the mark that started an analysis above, so an unchanged count shows that
    // the analyser is stopped and not merely waiting for more input.
    live.write(frames.data(), 1024);
    frame();
    frame();
    EXPECT_EQ(view->liveAnalysisCount(), 1);
}

TEST_F(ParametricEqViewTest, AGridWithoutExtentHandsToolsTheVisibleMinimum)
{
    std::vector<FrequencyGainPoint> points;
    view->mouseDownEvent.connect([&](MouseEvent&, FrequencyGainPoint p) { points.push_back(p); });
    view->setFixedSize(44.5f, 34.5f); // the grid: half a unit each way
    frame();
    ASSERT_LT(view->gridWidth(), 1.0f);
    moveTo({14.2f, 14.2f});
    ui->mouseDown(0);
    ui->mouseUp(0);
    ASSERT_EQ(points.size(), 1u);
    // Across half a unit a position cannot be spread over the axis in a useful way, so both
    // conversions answer with the low end of the visible range.
    EXPECT_EQ(points[0].frequency, static_cast<float>(view->getFrequencyAxis()->getVisibleMin()));
    EXPECT_EQ(points[0].gain, static_cast<float>(view->getGainAxis()->getVisibleMin()));
    // The conversions must stay finite for the edge, for a point inside the tiny grid and for NaN,
    // since a tool would pass the result on as a frequency or gain.
    for (float v : {0.0f, 0.3f, NAN})
        EXPECT_TRUE(std::isfinite(view->xToFrequency(v)) && std::isfinite(view->yToGain(v))) << v;
}

} // namespace
} // namespace corvid::equalizer
