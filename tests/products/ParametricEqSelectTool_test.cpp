// The parametric EQ's edit tool through real pointer input on a view of a real instance:
// new filters from the 0 dB line, the rubber band, dragging and wheel editing of the selected
// filters, channel splitting, and the tool's help text, preview and options row.
#include "products/ParametricEqSelectToolTestSupport.h"

#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "products/equalizer/editor/PreviewFilterHandle.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <functional>

namespace corvid::equalizer::test {
namespace {

// ---- creation ----

class AddFilterSectionTest : public SelectToolFixture
{
};

// Sections 0 and 2 are taken before each call, so the lowest free one is section 1. The case table
// holds the start values the new filter must get for its type.
TEST_F(AddFilterSectionTest, TakesTheLowestFreeSectionLastInOrderWithTheTypesStartValues)
{
    struct Case
    {
        int32_t type;
        // The stored Q is in the scale of the filter's type, so the cuts' 0.44982834 and the
        // shelves' 0.5 can't be compared with each other as Q values.
        float cutoff, gain, qStored;
        int32_t rollOff;
    };
    const Case cases[] = {
        {S::lowShelf, 113.137f, 2.0f, 0.5f, S::slope12}, {S::notch, 640.0f, 0.0f, 0.5f, S::slope6},
        {S::highCut, 10240.0f, 0.0f, 0.44982834f, S::slope12}, {S::lowCut, 40.0f, 0.0f, 0.44982834f, S::slope12},
        {S::highShelf, 3620.39f, 2.0f, 0.5f, S::slope12}, {S::peak, 640.0f, 2.0f, 0.5f, S::slope6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The cases share one model. Without this reset section 1 would still be taken by the
        // previous case and the new filter would land elsewhere.
        for (auto& s : model->sections)
            s.active.setRawValue(false, ParameterSource::user);
        add(0, {});
        add(2, {});
        // The orders leave gaps on purpose of the check below: the largest plus one is 8, while
        // the count plus one would be 3 and collide with section 2.
        section(0).sortOrder.setRawValue(7, ParameterSource::user);
        section(2).sortOrder.setRawValue(3, ParameterSource::user);
        section(1).gain.setRawValue(-9.0f, ParameterSource::user); // left over from an earlier filter
        section(1).stereo.setRawValue(S::b, ParameterSource::user);
        ASSERT_EQ(addFilterSection(model, c.type), 1);
        // addFilterSection leaves the gestures of the new section open, so they are closed here
        // before the next case edits the same parameters.
        tool->endAllGestures();
        auto& s = section(1);
        EXPECT_TRUE(s.active.value);
        EXPECT_TRUE(s.enabled.value);
        EXPECT_EQ(s.type.value, c.type);
        EXPECT_EQ(s.sortOrder.value, 8); // largest + 1, not count + 1
        // The tolerance is relative: about 0.1 Hz at 10240 Hz, but only 0.0004 Hz at 40 Hz.
        EXPECT_NEAR(s.cutoff.value, c.cutoff, c.cutoff * 1e-5f);
        EXPECT_EQ(s.gain.value, c.gain);
        EXPECT_NEAR(s.q.value, c.qStored, 1e-6f);
        EXPECT_EQ(s.rollOff.value, c.rollOff);
        EXPECT_EQ(s.stereo.value, S::stereo);
        // Adding a filter must not renumber the ones already there.
        EXPECT_EQ(section(0).sortOrder.value, 7);
        EXPECT_EQ(section(2).sortOrder.value, 3);
    }
}

TEST_F(AddFilterSectionTest, FirstFilterIsOneInOrderAndAFullModelTakesNone)
{
    // No section is active yet, so section 0 is taken and its order starts at 1, not 0.
    ASSERT_EQ(addFilterSection(model, S::peak), 0);
    EXPECT_EQ(section(0).sortOrder.value, 1);
    // Its gestures stay open for the caller's edits.
    EXPECT_TRUE(section(0).cutoff.gestureActive);
    tool->endAllGestures();
    EXPECT_FALSE(anyGestureOpen());

    for (int s = 0; s < 32; ++s)
        add(s, {});
    // Clears the history of the set-up, so that canUndo() below speaks only of the rejected call.
    settle();
    // Connected after the set-up, so an empty record means the rejected call caused no begin,
    // value or end at all.
    HostRecord host(*model);
    const auto before = rawValues();
    EXPECT_EQ(addFilterSection(model, S::peak), -1);
    EXPECT_EQ(rawValues(), before);
    EXPECT_TRUE(host.entries.empty());
    EXPECT_FALSE(anyGestureOpen());
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(addFilterSection(model, 6), -1);
    EXPECT_EQ(addFilterSection(nullptr, S::peak), -1);
}

// ---- click-add ----

class ClickAddTest : public SelectToolFixture
{
protected:
    // Starts with no filters and an empty history, so the first click takes section 0.
    ClickAddTest() { settle(); }
    // Clicks on the 0 dB line at `hz`; the section it made, or −1.
    int32_t clickAt(float hz, float above = 0.0f)
    {
        // The new section is found by comparing the active sections before and after the click,
        // which works whichever section the tool picks.
        const auto before = view->getActiveSections();
        // Window y grows downwards, so a positive `above` presses over the line and a negative one
        // under it.
        const Point p = graphPoint(xOf(hz), y0() - above);
        press(p);
        release();
        for (int32_t s : view->getActiveSections())
            if (std::find(before.begin(), before.end(), s) == before.end())
                return s;
        return -1;
    }
};

// The bounds are not all closed on the same side: 30 and 70 Hz belong to the higher type, while
// 7000 and 15000 Hz still belong to the lower one. A peak therefore covers 70 to 7000 Hz with both
// ends included.
TEST_F(ClickAddTest, AutomaticTypeFollowsTheFrequencyAtTheBoundaries)
{
    struct Case
    {
        float hz;
        int32_t type;
        float q;
    };
    for (const Case c : {Case{20, S::lowCut, 0.70710677f}, Case{29.99f, S::lowCut, 0.70710677f},
                         Case{30, S::lowShelf, 0.70710677f}, Case{69.99f, S::lowShelf, 0.70710677f},
                         Case{70, S::peak, 1.0f}, Case{7000, S::peak, 1.0f}, Case{7000.5f, S::highShelf, 0.70710677f},
                         Case{15000, S::highShelf, 0.70710677f}, Case{15001, S::highCut, 0.70710677f}}) {
        // The Q returned here is the plain one, 1 or 1/√2, not yet converted to the type's stored
        // scale as in the click tests.
        const auto [type, q] = ParametricEqSelectTool::automaticType(c.hz);
        EXPECT_EQ(type, c.type) << c.hz;
        EXPECT_EQ(q, c.q) << c.hz;
    }
}

TEST_F(ClickAddTest, AutoClicksOnTheLineAddFiltersOfTheFrequencysType)
{
    struct Case
    {
        float hz;
        int32_t type;
        float qStored;
    };
    // Q 1 for peaks, 1/√2 for the others, each in its own type's scale.
    const Case cases[] = {{20, S::lowCut, 0.44982834f},   {50, S::lowShelf, 0.5f}, {1000, S::peak, 0.5f},
                          {10000, S::highShelf, 0.5f},    {18000, S::highCut, 0.44982834f},
                          {40, S::lowShelf, 0.5f},        {300, S::peak, 0.5f},    {12000, S::highShelf, 0.5f}};
    // Filters stay in place from one click to the next, so each click must take the next section:
    // 0 for the first, 7 for the eighth.
    int32_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const int32_t s = clickAt(c.hz);
        ASSERT_EQ(s, expected++);
        EXPECT_EQ(section(s).type.value, c.type);
        // The frequency passes through a pixel position and back, hence a tolerance of a
        // thousandth instead of equality.
        EXPECT_NEAR(section(s).cutoff.value, c.hz, c.hz * 1e-3f);
        // addFilterSection starts peaks and shelves at a gain of 2. A filter clicked on the line
        // must end at exactly 0 instead, under the pointer.
        EXPECT_EQ(section(s).gain.value, 0.0f);
        EXPECT_NEAR(section(s).q.value, c.qStored, 1e-6f);
        EXPECT_EQ(section(s).stereo.value, S::stereo);
        // The new filter alone is selected.
        EXPECT_EQ(view->getSelection(), std::set<int32_t>{s});
    }
    EXPECT_FALSE(anyGestureOpen());
}

TEST_F(ClickAddTest, AChosenTypeOverridesTheFrequencysType)
{
    struct Case
    {
        // The choice counts in the order of the buttons in the options row, low cut 0 to high cut
        // 5. It is not the section's type constant, which is why the table pairs the two.
        int32_t choice;
        int32_t type;
        float qStored;
    };
    // At 1 kHz, where "Auto" would add a peak.
    for (const Case c : {Case{0, S::lowCut, 0.44982834f}, Case{1, S::lowShelf, 0.5f}, Case{2, S::peak, 0.5f},
                         Case{3, S::notch, 0.5f}, Case{4, S::highShelf, 0.5f}, Case{5, S::highCut, 0.44982834f}}) {
        SCOPED_TRACE(c.choice);
        tool->getNewFilterType()->setRawValue(c.choice, ParameterSource::user);
        const int32_t s = clickAt(1000);
        ASSERT_GE(s, 0);
        EXPECT_EQ(section(s).type.value, c.type);
        EXPECT_NEAR(section(s).q.value, c.qStored, 1e-6f);
        // The next case clicks at the same spot. With this filter still there the press would land
        // on it instead of on the empty line.
        section(s).active.setRawValue(false, ParameterSource::user);
        frame();
    }
}

TEST_F(ClickAddTest, TheLinesBandIsHalfThePreviewHigh)
{
    ASSERT_EQ(std::floor(y0()), y0()) << "the band's edge must be reachable exactly";
    // The band includes its edge: 12.5 pixels above or below the line adds a filter, 13 pixels
    // does not. The clicks that add use different frequencies, so that the second doesn't land on
    // the filter made by the first.
    EXPECT_EQ(clickAt(1000, 12.5f), 0);
    EXPECT_EQ(clickAt(3000, -12.5f), 1);
    EXPECT_EQ(clickAt(300, 13.0f), -1);
    EXPECT_EQ(clickAt(300, -13.0f), -1);
    EXPECT_EQ(activeCount(), 2);
}

TEST_F(ClickAddTest, EditModeGivesTheNewFiltersChannelAndAFullModelAddsNothing)
{
    view->setEditMode(ParametricEqView::firstChannel);
    EXPECT_EQ(section(clickAt(500)).stereo.value, S::a);
    view->setEditMode(ParametricEqView::secondChannel);
    EXPECT_EQ(section(clickAt(2000)).stereo.value, S::b);

    // Fills what the two clicks left free. The gain of 6 keeps these handles off the 0 dB line:
    // section 2 stands at 100 + 300 · 2 = 700 Hz, the very frequency clicked below.
    for (int s = 0; s < 32; ++s)
        if (!section(s).active.value)
            add(s, {S::peak, 100.0f + 300.0f * static_cast<float>(s), 0.5f, 6.0f});
    settle();
    // Selected so that the clearing by the press can be seen at the end, even though the click
    // adds nothing.
    view->addToSelection(3);
    const auto before = rawValues();
    EXPECT_EQ(clickAt(700), -1);
    EXPECT_EQ(rawValues(), before);
    EXPECT_FALSE(history->canUndo());
    EXPECT_TRUE(view->getSelection().empty()); // the press still cleared it
}

// Each case leaves other values behind in section 0. Where one already equals what the new peak
// needs, the host must not hear of that parameter. The deleted peak, for one, already has the
// right type, Q and gain, but its cutoff has to change.
TEST_F(ClickAddTest, TheHostHearsAnEditOnlyOfTheParametersTheClickChanges)
{
    // What the free section holds before a click at 1 kHz adds a peak there.
    struct Case
    {
        const char* what;
        bool used;
        Section left;
        int32_t mode;
    };
    const Case cases[] = {
        {"never used", false, {}, ParametricEqView::bothChannels},
        {"a deleted peak", true, {S::peak, 2000.0f, 0.5f, 0.0f, S::slope6}, ParametricEqView::bothChannels},
        {"a deleted shelf", true, {S::lowShelf, 1000.0f, 0.5f, 2.0f, S::slope12, S::b}, ParametricEqView::bothChannels},
        {"a deleted cut", true, {S::highCut, 440.0f, 0.5f, 0.0f, S::slope12, S::a}, ParametricEqView::firstChannel},
        {"a deleted notch", true, {S::notch, 640.0f, 0.3f, 2.0f, S::slope6, S::stereo, false},
         ParametricEqView::secondChannel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int s = 0; s < 32; ++s)
            section(s).active.setRawValue(false, ParameterSource::user);
        if (c.used) {
            add(0, c.left);
            // Switching the section off keeps its other values, which is the state a deleted
            // filter leaves behind.
            section(0).active.setRawValue(false, ParameterSource::user);
        }
        view->setEditMode(c.mode);
        settle();
        // The snapshot and the recorder both come after the set-up and the edit mode, so what they
        // show is the click alone.
        const auto before = hostValues();
        HostCalls host(*model);
        ASSERT_EQ(clickAt(1000), 0);
        ASSERT_EQ(section(0).type.value, S::peak);
        // Works both ways: a parameter reported without a change fails, and so does a change that
        // was not reported.
        expectEditsOnlyOfChanged(host, before);
    }
}

// ---- preview and help text ----

TEST_F(ClickAddTest, PreviewFollowsTheLineUnlessAHandleIsHovered)
{
    auto preview = tool->getPreviewHandle();
    auto holder = tool->getTypeIconHolder();
    // The pointer is 4 pixels above the line, yet the preview is expected centred on the line
    // itself. It follows the pointer only horizontally.
    moveTo(graphPoint(xOf(1000), y0() - 4));
    EXPECT_EQ(preview->visibility(), UIComponent::Visible);
    // position() is the top left corner, so half the extent is added to get the centre.
    EXPECT_EQ(preview->position().x + PreviewFilterHandle::extent / 2, xOf(1000));
    EXPECT_EQ(preview->position().y + PreviewFilterHandle::extent / 2, y0());
    EXPECT_EQ(tool->getDocTag(), L"Click to add a peak filter.");
    ASSERT_EQ(holder->children().size(), 1u);
    // The holder keeps a single icon, the tool's own for that type. It is replaced when the type
    // changes, not added to.
    EXPECT_EQ(holder->children()[0], tool->getTypeIcon(S::peak));
    EXPECT_EQ(view->graphArea()->getStyle<styles::MouseCursor>(),
              MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    moveTo(graphPoint(xOf(19000), y0()));
    EXPECT_EQ(tool->getDocTag(), L"Click to add a high cut filter.");
    EXPECT_EQ(holder->children()[0], tool->getTypeIcon(S::highCut));
    // This close to the right edge the icon must still lie wholly inside the graph.
    EXPECT_LE(holder->position().x + holder->size().width, view->graphArea()->size().width);

    // A notch on the line: hovering it shows no preview, nor does moving on along the line.
    add(0, {S::notch, 4000.0f});
    frame();
    moveTo(handlePoint(0));
    EXPECT_EQ(preview->visibility(), UIComponent::Gone);
    // Three pixels along the line is still on the notch's handle, and the handle takes precedence
    // over the line.
    moveTo({handlePoint(0).x + 3, handlePoint(0).y});
    EXPECT_EQ(preview->visibility(), UIComponent::Gone);

    moveTo(graphPoint(xOf(1000), y0() - 60));
    EXPECT_EQ(preview->visibility(), UIComponent::Gone);
    EXPECT_EQ(tool->getDocTag(), ParametricEqSelectTool::idleHelp);
    // With a filter selected the help over the empty graph changes from idleHelp to a text that
    // also names the Delete key.
    view->addToSelection(0);
    moveTo(graphPoint(xOf(1000), y0() - 70));
    EXPECT_EQ(tool->getDocTag(),
              L"Click and drag to select filters. Press the Delete key to remove selected filters.");
    EXPECT_EQ(view->getStyle<styles::DocTag>(), tool->getDocTag());
}

// ---- selection ----

class RubberBandTest : public SelectToolFixture
{
protected:
    RubberBandTest()
    {
        // Notches stand on the 0 dB line, so their handles lie on a whole pixel row.
        add(0, {S::notch, 100.0f});
        add(1, {S::notch, 1000.0f});
        add(2, {S::notch, 10000.0f});
        // Same frequency as section 1 but 12 dB up, so only the height of a band decides whether
        // it is taken.
        add(3, {S::peak, 1000.0f, 0.5f, 12.0f});
        add(4, {S::notch, 2000.0f, 0.5f, 0.0f, S::slope12, S::b}); // hidden in edit mode 1
        // Stands on the line at 500 Hz, inside the 60 Hz to 3 kHz span of the bands. Only its
        // being inactive keeps it out of the selection.
        section(5).cutoff.setRawValue(500.0f, ParameterSource::user); // inactive
        section(5).type.setRawValue(S::notch, ParameterSource::user);
        settle();
    }
    // `from` must lie off the line and off the handles, or the press adds or drags a filter
    // instead of starting a band.
    void band(Point from, Point to)
    {
        press(from);
        moveTo({(from.x + to.x) / 2, (from.y + to.y) / 2});
        moveTo(to);
        release();
    }
};

TEST_F(RubberBandTest, EitherDirectionSelectsTheSameHandlesEdgesIncluded)
{
    ASSERT_EQ(std::floor(y0()), y0());
    const float left = xOf(60), right = xOf(3000);
    const Point topLeft = graphPoint(left, y0() - 60);
    // Between 60 Hz and 3 kHz lie the notches at 100, 1000 and 2000 Hz. Section 2 at 10 kHz is too
    // far right and section 3 too high.
    const std::set<int32_t> expected{0, 1, 4};
    // Down to the line (its bottom edge on the handles), and up to it from below (its top
    // edge on them): a press on the line itself would add a filter.
    band(topLeft, graphPoint(right, y0()));
    EXPECT_EQ(view->getSelection(), expected);
    view->clearSelection();
    band(graphPoint(right, y0() + 40), graphPoint(left, y0()));
    EXPECT_EQ(view->getSelection(), expected);
    view->clearSelection();
    band(graphPoint(right, y0() + 40), topLeft);
    EXPECT_EQ(view->getSelection(), expected);
    // The release must clear the hover marks and take the box out of the component tree.
    EXPECT_TRUE(view->getHoverMarks().empty());
    EXPECT_EQ(tool->getSelectionBox()->parent(), nullptr);

    // A band that stops a pixel short of the line takes none of them.
    band(graphPoint(left, y0() - 60), graphPoint(right, y0() - 1));
    // Without shift a band replaces the selection, so the three filters selected before are
    // dropped although this band takes none.
    EXPECT_TRUE(view->getSelection().empty());

    // Shift adds to what is selected; inactive and hidden handles are never taken.
    view->setEditMode(ParametricEqView::firstChannel);
    // Section 2 is outside the band and stays selected only because shift is held. Section 4 is
    // inside it, but belongs to the second channel and is hidden in this mode.
    view->addToSelection(2);
    holding(0, [&] { band(topLeft, graphPoint(right, y0() + 20)); });
    EXPECT_EQ(view->getSelection(), (std::set<int32_t>{0, 1, 2}));
}

TEST_F(RubberBandTest, BandMarksHandlesWhileDraggedAndAPlainPressClears)
{
    view->addToSelection(3);
    press(graphPoint(xOf(60), y0() + 40));
    // The selection is cleared by the press itself, before any move or release.
    EXPECT_TRUE(view->getSelection().empty());
    EXPECT_TRUE(tool->isSelecting());
    moveTo(graphPoint(xOf(1500), y0() - 40));
    EXPECT_EQ(view->getHoverMarks(), (std::set<int32_t>{0, 1}));
    EXPECT_TRUE(view->getHandle(1)->isMarked());
    const Rect box = tool->getSelectionBox()->bounds();
    // The corner where the press began stays fixed while the opposite one follows the pointer.
    EXPECT_EQ(box.left, xOf(60));
    EXPECT_EQ(box.bottom, y0() + 40);
    // The band shrinks back past 1 kHz, so section 1 loses its mark. The release selects what the
    // band covers at the end, not everything it has covered on the way.
    moveTo(graphPoint(xOf(300), y0() - 40));
    EXPECT_EQ(view->getHoverMarks(), (std::set<int32_t>{0}));
    release();
    EXPECT_EQ(view->getSelection(), (std::set<int32_t>{0}));
}

TEST_F(RubberBandTest, DoubleClicksDoNothing)
{
    view->addToSelection(1);
    const auto before = rawValues();
    moveTo(graphPoint(xOf(300), y0() - 80));
    doubleClick(0);
    EXPECT_EQ(rawValues(), before);
    EXPECT_FALSE(history->canUndo());
    EXPECT_TRUE(view->getSelection().empty()); // only the presses' clearing
}

// ---- dragging ----

class HandleDragTest : public SelectToolFixture
{
protected:
    // Sections 0 to 3 are in use, so a split puts its copy into section 4, the lowest free one.
    // The later tests rely on that.
    HandleDragTest()
    {
        add(0, {S::peak, 200.0f, 0.5f, 3.0f});
        add(1, {S::peak, 1000.0f, 0.5f, -4.0f});
        add(2, {S::highCut, 8000.0f, 0.6f, 0.0f});
        add(3, {S::lowShelf, 100.0f, 0.5f, 6.0f});
        settle();
    }
};

// Pressing a handle outside the selection replaces the selection with that filter, so the two
// selected before do not move along.
TEST_F(HandleDragTest, UnselectedHandleDragsAlone)
{
    view->addToSelection(0);
    view->addToSelection(2);
    const float before0 = section(0).cutoff.value;
    dragBy(handlePoint(1), 40, -20);
    EXPECT_EQ(view->getSelection(), std::set<int32_t>{1});
    EXPECT_EQ(section(0).cutoff.value, before0);
    EXPECT_NEAR(xOf(section(1).cutoff.value), xOf(1000) + 40, 0.01f);
}

TEST_F(HandleDragTest, SelectedFiltersMoveByTheSamePixelOffsetInTheirOwnScales)
{
    for (int s : {0, 1, 2})
        view->addToSelection(s);
    // The expected places are taken in pixels before the drag. Equal pixel steps are different
    // steps in Hz, gain or Q for each filter.
    const float x[3] = {xOf(200), xOf(1000), xOf(8000)};
    const float gy0 = view->gainToY(3.0f), gy1 = view->gainToY(-4.0f), qy2 = view->qToY(S::highCut, 0.6f);
    dragBy(handlePoint(1), 30, -16);
    for (int s = 0; s < 3; ++s)
        EXPECT_NEAR(xOf(section(s).cutoff.value), x[s] + 30, 0.01f) << s;
    EXPECT_NEAR(view->gainToY(section(0).gain.value), gy0 - 16, 0.01f);
    EXPECT_NEAR(view->gainToY(section(1).gain.value), gy1 - 16, 0.01f);
    EXPECT_NEAR(view->qToY(S::highCut, section(2).q.value), qy2 - 16, 0.01f); // a cut moves its Q
    EXPECT_FALSE(anyGestureOpen());
}

// The factor of two comes from the handle grabbed, not from each filter's type: here 10 pixels
// move the peak in section 1 by 20 as well, while a drag begun on that peak moves its filters one
// to one.
TEST_F(HandleDragTest, ADragBegunOnAShelfMovesEverythingTwiceAsFarVertically)
{
    view->addToSelection(3);
    view->addToSelection(1);
    const float gy1 = view->gainToY(-4.0f), gy3 = view->gainToY(6.0f);
    dragBy(handlePoint(3), 0, -10);
    EXPECT_NEAR(view->gainToY(section(1).gain.value), gy1 - 20, 0.01f);
    EXPECT_NEAR(view->gainToY(section(3).gain.value), gy3 - 20, 0.01f);
}

TEST_F(HandleDragTest, CtrlDragsRollOffAndUpIsSteeper)
{
    const float cutoff = section(2).cutoff.value;
    holding(1, [&] { dragBy(handlePoint(2), 25, -60); });
    // Slope 12 is step 1 of 7, about 0.143 of the range. The 60 pixels up add 0.3, and 0.443 · 7 ≈
    // 3.1 gives step 3, slope 24. The 25 pixels sideways must not touch the cutoff.
    EXPECT_EQ(section(2).rollOff.value, S::slope24); // 1/7 + 0.3 of the range
    EXPECT_EQ(section(2).cutoff.value, cutoff);
    EXPECT_EQ(section(2).q.value, 0.6f);
    // 500 pixels down go far beyond the range, so the slope stops at the lowest value instead of
    // wrapping round.
    holding(1, [&] { dragBy(handlePoint(2), 0, 500); });
    EXPECT_EQ(section(2).rollOff.value, S::slope6);
}

TEST_F(HandleDragTest, CutsAtSixDbKeepTheirQAndHighCutsSnapToOneOverRootTwo)
{
    add(4, {S::lowCut, 50.0f, 0.8f, 0.0f, S::slope6});
    frame();
    dragBy(handlePoint(4), 0, -70);
    // A cut at 6 dB doesn't follow the vertical drag. Its Q goes from 0.8 to the stored form of
    // 1/√2, the same number as for a newly added cut.
    EXPECT_EQ(section(4).q.value, 0.44982834f);

    const float r = qNorm(S::highCut, 0.70710677f);
    // The snap is judged in pixels, so the test needs the height at which the handle stands when Q
    // is 1/√2.
    const float u = view->qToY(S::highCut, r);
    struct Case
    {
        int modifier; // −1 none, 0 shift (fine), 2 alt
        float dy;
        bool snaps;
    };
    // The drag starts 30 pixels above the snap point. Moving 25 down leaves 5 pixels and snaps,
    // moving 19 leaves 11 and does not. With alt held the same 25 pixels must not snap.
    for (const Case c : {Case{-1, 25, true}, Case{-1, 19, false}, Case{0, 125, false}, Case{2, 25, false}}) {
        SCOPED_TRACE(c.modifier);
        SCOPED_TRACE(c.dy);
        // 30 pixels above the snap point.
        section(2).q.setRawValue(view->yToQ(S::highCut, u - 30).first, ParameterSource::user);
        frame();
        // A single move, so the handle goes straight to its end position without intermediate
        // stops near the snap point.
        auto drag = [&] { dragBy(handlePoint(2), 0, c.dy, 1); };
        if (c.modifier >= 0)
            holding(c.modifier, drag);
        else
            drag();
        if (c.snaps)
            EXPECT_EQ(section(2).q.value, r);
        else
            EXPECT_NE(section(2).q.value, r);
    }
}

TEST_F(HandleDragTest, PastTheEdgeTheRangeWidensAndShrinksBackNeverBelowTheStart)
{
    auto axis = view->getFrequencyAxis();
    // A narrow range brings the right edge close enough for the 600 pixel drag below to pass it.
    axis->setVisibleRange(100, 5000);
    frame();
    const double min = axis->getVisibleMin(), max = axis->getVisibleMax();
    const Point start = handlePoint(1);
    press(start);
    moveTo({start.x + 600, start.y});
    EXPECT_GT(axis->getVisibleMax(), max);
    // Kept inside: the range reaches 5 pixels (of the range before the move) past the handle.
    EXPECT_LT(xOf(section(1).cutoff.value), view->gridWidth() - 2);
    EXPECT_GT(xOf(section(1).cutoff.value), view->gridWidth() - 6);
    // Only the edge that was passed gives way; the other end of the range stays put.
    EXPECT_EQ(axis->getVisibleMin(), min);
    // Going back to the start within the same drag must restore the range exactly, not leave it
    // widened.
    moveTo(start);
    release();
    EXPECT_EQ(axis->getVisibleMin(), min);
    EXPECT_EQ(axis->getVisibleMax(), max);
}

// ---- splitting ----

TEST_F(HandleDragTest, FirstChannelEditSplitsAStereoFilterAndMovesOnlyItsCopy)
{
    view->setEditMode(ParametricEqView::firstChannel);
    view->addToSelection(1);
    frame();
    dragBy(handlePoint(1), 40, 0);
    // The lowest free section keeps serving the second channel as it was.
    auto& copy = section(4);
    ASSERT_TRUE(copy.active.value);
    EXPECT_EQ(copy.stereo.value, S::b);
    EXPECT_EQ(copy.type.value, S::peak);
    EXPECT_EQ(copy.cutoff.value, 1000.0f);
    EXPECT_EQ(copy.gain.value, -4.0f);
    EXPECT_EQ(copy.q.value, 0.5f);
    EXPECT_EQ(copy.rollOff.value, S::slope12);
    EXPECT_EQ(section(1).stereo.value, S::a);
    EXPECT_NEAR(xOf(section(1).cutoff.value), xOf(1000) + 40, 0.01f);
    // The selection stays with the filter being edited; the copy is not added to it.
    EXPECT_EQ(view->getSelection(), std::set<int32_t>{1});
    EXPECT_FALSE(anyGestureOpen());
}

TEST_F(HandleDragTest, ASplitTellsTheHostOnlyOfParametersThatChange)
{
    // The free section the copy takes: never used, or left by a deleted filter.
    for (const bool used : {false, true}) {
        SCOPED_TRACE(used);
        if (used) {
            add(4, {S::peak, 1000.0f, 0.5f, -4.0f}); // the copy to be, but for its channel
            section(4).active.setRawValue(false, ParameterSource::user);
        }
        // The first pass turned section 1 into a first channel filter. It must serve both channels
        // again, or the second pass has nothing to split.
        section(1).stereo.setRawValue(S::stereo, ParameterSource::user);
        view->setEditMode(ParametricEqView::firstChannel);
        view->clearSelection();
        view->addToSelection(1);
        settle();
        const auto before = hostValues();
        HostCalls host(*model);
        dragBy(handlePoint(1), 0, -20);
        ASSERT_TRUE(section(4).active.value);
        expectEditsOnlyOfChanged(host, before);
        section(4).active.setRawValue(false, ParameterSource::user);
    }
}

// A stereo filter serves both channels, so moving it without a copy would alter the first channel
// too. With all 32 sections in use the whole drag is therefore dropped, not just the split.
TEST_F(HandleDragTest, NoFreeSectionMeansNoSplitAndNoMove)
{
    for (int s = 4; s < 32; ++s)
        add(s, {S::peak, 100.0f + 300.0f * static_cast<float>(s), 0.5f, 1.0f});
    settle();
    view->setEditMode(ParametricEqView::secondChannel);
    frame();
    const auto before = rawValues();
    dragBy(handlePoint(1), 40, -30);
    EXPECT_EQ(rawValues(), before);
}

TEST_F(HandleDragTest, AWheelEventSplitsToo)
{
    view->setEditMode(ParametricEqView::secondChannel);
    view->addToSelection(0);
    frame();
    moveTo(handlePoint(0));
    EXPECT_TRUE(ui->mouseWheel(false, 0, 2));
    frame();
    EXPECT_EQ(section(0).stereo.value, S::b);
    // Two wheel units at 0.025 each: 0.5 + 0.05 = 0.55. The edited filter becomes the second
    // channel's, and the copy keeps the old Q for the first.
    EXPECT_NEAR(section(0).q.value, 0.55f, 1e-6f);
    EXPECT_EQ(section(4).stereo.value, S::a);
    EXPECT_EQ(section(4).q.value, 0.5f);
}

// ---- wheel ----

TEST_F(HandleDragTest, CtrlWheelStepsRollOffOnceTheDeltaAddsUp)
{
    moveTo(handlePoint(0));
    struct Step
    {
        float dy;
        int32_t rollOff;
    };
    holding(1, [&] {
        // One slope per step whatever the delta; a reversal cancels what was gathered.
        for (const Step s : {Step{0.5f, S::slope12}, Step{0.48f, S::slope12}, Step{0.02f, S::slope18},
                             Step{0.6f, S::slope18}, Step{-0.6f, S::slope18}, Step{0.6f, S::slope18},
                             Step{-1.0f, S::slope18}, Step{-3.0f, S::slope12}, Step{-1.0f, S::slope6},
                             Step{-1.0f, S::slope6}}) {
            // The event counts as handled even when it changes no slope, so it isn't passed on.
            EXPECT_TRUE(ui->mouseWheel(false, 0, s.dy));
            EXPECT_EQ(section(0).rollOff.value, s.rollOff) << s.dy;
        }
    });
    EXPECT_EQ(section(0).q.value, 0.5f);
}

// The tool's share of a move of a drag and of a band, after the first: no heap request in
// the tool, the view's marks, the parameters, the history's recording or the host's reporting.
// (The window's routing and the crosshair texts around it are not the tool's.)
TEST_F(HandleDragTest, MovesAllocateNothingInTheTool)
{
    for (int s = 0; s < 4; ++s)
        view->addToSelection(s);
    const Point start = handlePoint(1);
    press(start);
    // The first move is made before counting starts, since only the moves after it must be free of
    // heap requests.
    moveTo({start.x + 3, start.y - 2});
    const bool modifiers[3] = {false, false, false};
    auto move = [&](Point at, float d) {
        return MouseEvent(MouseEvent::Move, 0, MouseEvent::noButton, modifiers, nullptr, false, at.x, at.y, d, -d);
    };
    size_t allocations = 0;
    {
        corvid::test::AllocationCounter counter;
        for (int i = 0; i < 6; ++i) {
            MouseEvent e = move(start, i % 2 ? 1.0f : -1.0f);
            // The handler is called directly, which keeps the window's own event routing out of
            // the count.
            tool->onHandleDragged(*view->getHandle(1), e);
        }
        // Read while the counter is still alive and before the release and the test macros, whose
        // allocations are not meant to count.
        allocations = counter.allocations();
    }
    release();
    EXPECT_EQ(allocations, 0u) << "drag";

    press(graphPoint(xOf(30), y0() - 100));
    // This first move fills the set of marks. The counted moves then swing between 3000 and 3100
    // Hz, with the filters near 100, 200 and 1000 Hz staying inside and the one near 8 kHz
    // outside.
    moveTo(graphPoint(xOf(3100), y0() + 100));
    ASSERT_TRUE(tool->isSelecting());
    {
        corvid::test::AllocationCounter counter;
        for (int i = 0; i < 6; ++i) {
            // The box changes, the handles in it do not (the view's mark set allocates its
            // nodes when they change).
            MouseEvent e = move(graphPoint(xOf(i % 2 ? 3000.0f : 3100.0f), y0() + 100 - static_cast<float>(i)), 0.0f);
            tool->onMouseMove(e, {});
        }
        allocations = counter.allocations();
    }
    EXPECT_EQ(view->getHoverMarks(), (std::set<int32_t>{0, 1, 3}));
    release();
    EXPECT_EQ(allocations, 0u) << "band";
}

TEST_F(HandleDragTest, TheWheelDuringADragChangesNothing)
{
    HostRecord host(*model);
    const Point start = handlePoint(0);
    press(start);
    moveTo({start.x + 10, start.y});
    // The wheel event is reported as handled, so it goes no further, but Q must stay as it was.
    EXPECT_TRUE(ui->mouseWheel(false, 0, 3));
    EXPECT_EQ(section(0).q.value, 0.5f);
    moveTo({start.x + 20, start.y});
    release();
    EXPECT_NEAR(xOf(section(0).cutoff.value), xOf(200) + 20, 0.01f);
    // The drag keeps its one bracket per parameter; the wheel must neither close it early nor open
    // a second.
    host.expectOnePairEach();
}

TEST_F(HandleDragTest, PlainWheelChangesQExceptOnCuts)
{
    struct Case
    {
        int section;
        // Held shift makes a wheel unit worth a tenth: 4 units give 0.01 here, where 2 plain units
        // give 0.05.
        bool fine;
        float dy;
        float q;
    };
    for (const Case c : {Case{0, false, 2, 0.55f}, Case{1, true, 4, 0.51f}, Case{3, false, -1, 0.475f},
                         Case{2, false, 3, 0.6f}}) {
        SCOPED_TRACE(c.section);
        // Nothing is selected first; pointing at the handle is enough for the wheel to edit that
        // filter.
        moveTo(handlePoint(c.section));
        auto wheel = [&] { EXPECT_TRUE(ui->mouseWheel(false, 0, c.dy)); };
        if (c.fine)
            holding(0, wheel);
        else
            wheel();
        EXPECT_NEAR(section(c.section).q.value, c.q, 1e-6f);
    }
    EXPECT_FALSE(anyGestureOpen());
}

// ---- options row ----

TEST_F(ClickAddTest, OptionsRowChoosesTheNewFiltersType)
{
    // The container shows the checked tool's row in the options area.
    std::shared_ptr<TipletButtonBar> bar;
    // A std::function rather than a plain lambda, because it calls itself by name to walk the
    // whole tree below the options area.
    std::function<void(const std::shared_ptr<UIComponent>&)> find = [&](const std::shared_ptr<UIComponent>& c) {
        if (auto b = std::dynamic_pointer_cast<TipletButtonBar>(c))
            bar = b;
        for (const auto& child : c->children())
            find(child);
    };
    find(optionsArea);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->size().width, 200.0f);
    EXPECT_EQ(bar->size().height, 19.0f);
    const wchar_t* names[] = {L"Auto", L"Low cut", L"Low shelf", L"Peak", L"Notch", L"High shelf", L"High cut"};
    // The values run from -1 for "Auto" to 5 for "High cut", so a button's name is at index v + 1.
    for (int32_t v = -1; v <= 5; ++v) {
        auto button = bar->button(v);
        ASSERT_TRUE(button) << v;
        EXPECT_EQ(button->getStyle<styles::DocTag>(), std::wstring(L"New filter type: ") + names[v + 1]);
        ASSERT_EQ(button->children().size(), 1u);
        EXPECT_TRUE(std::dynamic_pointer_cast<VectorDrawing>(button->children()[0]));
    }
    // A click on "Notch", then a click on the line at 1 kHz.
    const Rect notch = bar->button(3)->boundsInWindow();
    moveTo({notch.left + notch.width() / 2, notch.top + notch.height() / 2});
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(tool->getNewFilterType()->value, 3);
    // "Auto" would add a peak at 1 kHz, so a notch here shows that the button's choice reached the
    // tool.
    const int32_t s = clickAt(1000);
    ASSERT_GE(s, 0);
    EXPECT_EQ(section(s).type.value, S::notch);
}

} // namespace
} // namespace corvid::equalizer::test
