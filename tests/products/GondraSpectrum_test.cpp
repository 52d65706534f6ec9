// The multiband host's split strip on a real instance's model, in a UI the test clocks by hand:
// the spectrum analysis, the split handles, the pointer, and what a converged spectrum paints.
#include "support/AllocationCounter.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Region.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/GondraSpectrum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace corvid::gondra {
namespace {

constexpr float kWidth = 828;
constexpr float kHeight = 105;

// One analysis block of a sine that starts at phase zero. The rate given here shapes only the
// samples; the view's sampleRate has to be set to the same figure for the tone to land in its own
// column.
std::vector<float> sine(float frequency, float sampleRate, float amplitude = 1.0f)
{
    // analyze() gets a bare pointer without a length, so the block has the full fftSize samples.
    std::vector<float> block(Spectrum::fftSize);
    for (int i = 0; i < Spectrum::fftSize; ++i)
        block[size_t(i)] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * i / sampleRate));
    return block;
}

// Puts a strip over a real editor model into a UI whose clock moves only in frame(). Tests change
// the model, the view or the pointer, run a frame so that layout and repaint requests settle, then
// read the view, the united dirty region or the paint count.
class StripFixture : public ::testing::Test
{
protected:
    // The UI is 60 units taller than the strip, which leaves room below it for drags that go off
    // its lower edge. The closing frame() lays the strip out before a test reads positions from
    // it.
    StripFixture()
        : ui(test::makeUI(clock, kWidth, kHeight + 60)), instance(createPluginInstance(HostContext{1, 1, nullptr})),
          model(std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel))
    {
        view = std::make_shared<Spectrum>(model, true);
        view->setFixedSize(kWidth, kHeight);
        ui->root()->addChild(view);
        ui->onDirtyRegion.connect(life, [this](const Region& r) { dirty.op(r, Region::Op::Union); });
        view->onPaint().connect(life, [this] { ++paints; });
        frame();
    }
    void frame(uint32_t ms = 20)
    {
        // The clock has to move before validate(), so that the frame sees the new time.
        clock.now += ms;
        ui->validate();
    }
    // Switches all five bands and then runs a single frame, so the layout sees only the final
    // combination.
    void setBands(std::array<bool, 5> on)
    {
        for (int j = 0; j < 5; ++j)
            model->lanes[size_t(j)].enabled.setRawValue(on[size_t(j)] ? 1 : 0, ParameterSource::user);
        frame();
    }
    // Writes to the model and not to the view; the handles and lines follow in the frame.
    void setSplit(int i, float n)
    {
        model->splits[size_t(i)].setNormalised(n, ParameterSource::user);
        frame();
    }
    // Where the split's line is now, through the view's own mapping. It reads the model each time,
    // so a caller that needs the old place has to save it before the split moves.
    float x(int split) const { return view->splitX(model->splits[size_t(split)].getNormalised()); }
    void moveTo(float px, float py)
    {
        ui->mouseMoveTo(px, py);
        frame();
    }
    // The column whose edges hold the frequency.
    int columnOf(float frequency) const
    {
        // Column j lies between edges j and j + 1. The lower edge belongs to it and the upper does
        // not, so a frequency exactly on an edge counts for the column above; one outside the
        // edges gives -1.
        const auto& f = view->columnFrequencies();
        for (int j = 0; j < Spectrum::columnCount; ++j)
            if (f[size_t(j)] <= frequency && frequency < f[size_t(j + 1)])
                return j;
        return -1;
    }

    // Declaration order matters: ui is built from clock and model from instance, so each has to be
    // declared after what it uses.
    test::ManualClock clock;
    std::shared_ptr<UI> ui;
    PluginInstance instance;
    std::shared_ptr<GondraEditorModel> model;
    std::shared_ptr<Spectrum> view;
    std::shared_ptr<int> life = std::make_shared<int>(0);
    Region dirty;
    int paints = 0;
};

// ---- analysis ----

TEST_F(StripFixture, ColumnsAboveTheNyquistFrequencyLieFlatAtOnce)
{
    // One block serves all three rates, because the view's sampleRate decides which columns lie
    // flat, not the signal.
    const auto tone = sine(1000, 48000);
    // At a rate of 1 every column is too high. At 16000 the limit of 8000 Hz falls inside the
    // strip. At 48000 no column is affected, as even edge 400 is only near 12480 Hz at this width.
    const struct
    {
        double sampleRate;
        float flatFrom; // columns from this frequency up are -10 after one block
    } cases[] = {{1.0, 0.0f}, {16000.0, 8000.0f}, {48000.0, 24000.0f}};
    for (const auto& c : cases) {
        // Each rate on a fresh strip: a column coming back from -10 starts its halving there.
        view->removeFromParent();
        // The fixture's paint counter stays with the first strip, so it says nothing about this
        // one.
        view = std::make_shared<Spectrum>(model, true);
        view->setFixedSize(kWidth, kHeight);
        ui->root()->addChild(view);
        frame();
        view->sampleRate = c.sampleRate;
        view->analyze(tone.data());
        const auto& f = view->columnFrequencies();
        for (int j = 0; j < Spectrum::columnCount; ++j) {
            // The column's upper edge, scaled to match bins at f·2050/fs. With the 0.2 % margin, a
            // column at rate 16000 is expected flat once its upper edge passes about 8008 Hz.
            const float top = f[size_t(j + 1)] * 2050.0f / 2048.0f;
            if (top > c.flatFrom * 1.002f)
                EXPECT_EQ(view->levels()[size_t(j)], Spectrum::aboveNyquist) << c.sampleRate << " column " << j;
            else
                EXPECT_GE(view->levels()[size_t(j)], 0.0f) << c.sampleRate << " column " << j;
        }
    }
}

TEST_F(StripFixture, AConstantInputHalvesTheRemainingDistanceEachBlock)
{
    view->sampleRate = 48000;
    const auto tone = sine(1000, 48000);
    std::vector<std::array<float, Spectrum::columnCount>> seen;
    for (int n = 0; n < 3; ++n) {
        view->analyze(tone.data());
        seen.push_back(view->levels());
    }
    int lit = 0;
    for (int j = 0; j < Spectrum::columnCount; ++j) {
        // Levels start at 0 on a new strip and the first block covers half the way, so the target
        // is twice the first level. A target of 0.8 would give 0.4, 0.6 and 0.7. The strip must
        // not have analysed anything before.
        const float target = 2 * seen[0][size_t(j)];
        lit += target > 0;
        EXPECT_NEAR(seen[1][size_t(j)], 0.75f * target, 1e-5f) << j;
        EXPECT_NEAR(seen[2][size_t(j)], 0.875f * target, 1e-5f) << j;
    }
    // Without this, an analysis that left every column at 0 would pass the checks above.
    EXPECT_GT(lit, 20) << "the tone lifts the columns around it";
}

TEST_F(StripFixture, ASinePeaksInItsColumn)
{
    const struct
    {
        float frequency;
        float sampleRate;
    } cases[] = {{1000, 48000}, {250, 44100}, {5000, 96000}};
    for (const auto& c : cases) {
        view->sampleRate = c.sampleRate;
        const auto tone = sine(c.frequency, c.sampleRate, 0.5f);
        // The strip is reused between cases. Thirty halvings leave about a billionth of the
        // previous tone's levels, so the old peak cannot win.
        for (int n = 0; n < 30; ++n)
            view->analyze(tone.data());
        const auto& levels = view->levels();
        const int peak = int(std::max_element(levels.begin(), levels.end()) - levels.begin());
        // Bins sit at f·2050/fs: the column holding the tone's bin position.
        const int expected = columnOf(c.frequency);
        ASSERT_GE(expected, 0);
        // One column of slack is needed at the low end: around 250 Hz a column is about 3 Hz wide,
        // while bins at 44100 lie about 21.5 Hz apart, so the highest level may fall beside the
        // expected column.
        EXPECT_LE(std::abs(peak - expected), 1) << c.frequency << " Hz: peak in " << peak << ", expected " << expected;
    }
}

TEST_F(StripFixture, BadSamplesLeaveEveryLevelFinite)
{
    view->sampleRate = 48000;
    auto tone = sine(1000, 48000);
    view->analyze(tone.data());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each new level is built from the last one, so a NaN that got into a level would stay there
    // through later good blocks. The bad samples go into a copy, which keeps the tone intact for
    // the recovery below.
    for (const float bad : {nan, inf, -inf}) {
        auto block = tone;
        block[100] = bad;
        block[1500] = bad;
        view->analyze(block.data());
        for (int j = 0; j < Spectrum::columnCount; ++j)
            ASSERT_TRUE(std::isfinite(view->levels()[size_t(j)])) << bad << " column " << j;
    }
    // The display recovers with good blocks, and paints.
    for (int n = 0; n < 40; ++n)
        view->analyze(tone.data());
    const auto& levels = view->levels();
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.5f);
    auto surface = test::renderAll(*ui);
    const int32_t top = int32_t(std::max_element(levels.begin(), levels.end()) - levels.begin());
    // The left edge of the peak's column, from the layout's i(W + 2)/399 - 1.
    const float px = float(top) * (kWidth + 2) / 399.0f - 1;
    EXPECT_NE(surface->pixel(int32_t(px), 40), themePalette().panel_background) << "the peak is drawn";
}

// An analysis runs on the view's own arrays, the transform's tables made with the view.
TEST_F(StripFixture, AnAnalysisAllocatesNothing)
{
    // A counter that is not hooked in could report 0 and let the test pass without measuring
    // anything.
    ASSERT_TRUE(test::AllocationCounter::active());
    view->sampleRate = 44100;
    const auto tone = sine(3000, 44100);
    // The first block runs before the counter exists, so only repeated analyses are measured.
    view->analyze(tone.data());
    test::AllocationCounter counter;
    for (int n = 0; n < 4; ++n)
        view->analyze(tone.data());
    EXPECT_EQ(counter.allocations(), 0u);
}

// The processor sleeping (zeros) or a steady tone: after convergence an analysis changes no
// column, and the strip neither repaints nor paints.
TEST_F(StripFixture, AConvergedSpectrumCostsNoPainting)
{
    view->sampleRate = 48000;
    const std::vector<std::vector<float>> blocks = {std::vector<float>(Spectrum::fftSize, 0.0f), sine(440, 48000)};
    for (const auto& block : blocks) {
        // Each block halves what is left, so a distance of 1 would be about 6e-61 after 200
        // blocks, below the smallest float. By then the levels have stopped changing.
        for (int n = 0; n < 200; ++n)
            view->analyze(block.data());
        frame();
        test::renderAll(*ui);
        // Both records are cleared only after the frame and the rendering, so the repaints that
        // belong to the convergence are not counted.
        dirty.setEmpty();
        paints = 0;
        for (int n = 0; n < 10; ++n) {
            view->analyze(block.data());
            frame();
        }
        EXPECT_TRUE(dirty.isEmpty());
        EXPECT_EQ(paints, 0);
    }
    // A change does repaint.
    const auto loud = sine(2000, 48000);
    view->analyze(loud.data());
    frame();
    // Guards the checks above, which a strip that never reported a dirty region would pass as
    // well.
    EXPECT_FALSE(dirty.isEmpty());
}

TEST_F(StripFixture, ColumnFrequenciesFollowTheWidthOnly)
{
    const auto& f = view->columnFrequencies();
    // Edge i at x = i(W + 2)/399 - 1 on the split axis: edge 4 at x 7.3, i.e. n = 4.3/822.
    const float n4 = (4 * (kWidth + 2) / 399.0f - 4) / (kWidth - 6);
    // The axis is logarithmic, 60·200^n, running from 60 Hz at n = 0 to 12000 Hz at n = 1; edge 4
    // comes to about 61.7 Hz. The outer edges lie a little past both ends: edge 0 has n = -4/822.
    EXPECT_NEAR(f[4], 60.0f * std::pow(200.0f, n4), 0.01f);
    EXPECT_LT(f[0], 60.0f);
    EXPECT_GT(f[400], 12000.0f);
    // Has to be a copy, since a reference to the view's own edges would change along with them.
    const auto before = f;
    setSplit(0, 0.3f); // the handles move: the layout is dirty, the width is not
    EXPECT_EQ(view->columnFrequencies(), before);
    view->sampleRate = 48000;
    const auto tone = sine(1000, 48000);
    view->analyze(tone.data());
    const auto levels = view->levels();
    view->setFixedSize(600, kHeight);
    frame();
    EXPECT_NE(view->columnFrequencies()[4], before[4]);
    EXPECT_EQ(view->levels(), levels) << "levels keep their values over a resize";
}

// ---- handles ----

TEST_F(StripFixture, HandlesSitRightOfTheirActiveSplitsAndFollowTheModel)
{
    // Split i shows when band i is on and some band above it is on too. With bands 0 and 3 on,
    // split 0 separates them, while split 3 has nothing above it. A single band, or none, leaves
    // no split.
    const struct
    {
        std::array<bool, 5> bands;
        std::array<bool, 4> visible;
    } cases[] = {
        {{true, true, true, true, true}, {true, true, true, true}},
        {{true, false, false, true, false}, {true, false, false, false}},
        {{false, true, false, true, true}, {false, true, false, true}},
        {{false, false, true, false, false}, {false, false, false, false}},
        {{false, false, false, false, false}, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        setBands(c.bands);
        for (int i = 0; i < 4; ++i) {
            const auto& h = view->splitHandle(i);
            EXPECT_EQ(h->isVisible(), c.visible[size_t(i)]) << i;
            EXPECT_EQ(h->size().width, 20);
            EXPECT_EQ(h->size().height, 56);
            const float n = model->splits[size_t(i)].getNormalised();
            // Checked for hidden handles too: the position follows the model whether or not the
            // split is active.
            EXPECT_EQ(h->position().x, std::floor((kWidth - 6) * n + 0.5f) + 7) << i;
            EXPECT_EQ(h->position().y, 0);
        }
    }
    setBands({true, true, true, true, true});
    setSplit(2, 0.61f);
    // 822 · 0.61 is 501.42, which rounds to 501 and puts the handle at 508. At width 700 it is 694
    // · 0.61 = 423.34, so 430.
    EXPECT_EQ(view->splitHandle(2)->position().x, std::floor((kWidth - 6) * 0.61f + 0.5f) + 7);
    view->setFixedSize(700, kHeight);
    frame();
    EXPECT_EQ(view->splitHandle(2)->position().x, std::floor((700 - 6) * 0.61f + 0.5f) + 7);
}

// A moved split repaints its line, curves and its two bands' connectors, not the strip.
TEST_F(StripFixture, AMovedSplitRepaintsItsOwnArea)
{
    setBands({true, true, true, true, true});
    for (int i = 0; i < 4; ++i)
        setSplit(i, 0.2f * float(i + 1));
    test::renderAll(*ui);
    dirty.setEmpty();
    // Saved before the move because x() reads the model; the place the line has left needs
    // repainting as much as the new one.
    const float from = x(2);
    setSplit(2, 0.63f);
    const IRect b = dirty.bounds();
    EXPECT_TRUE(dirty.contains(int32_t(from), 10));
    EXPECT_TRUE(dirty.contains(int32_t(x(2)), 10));
    EXPECT_TRUE(dirty.contains(3 * 164, 95)) << "the band above curves to its column's edge";
    // The limit is 207 units, while the line itself moves by only 822 · 0.03, about 25.
    EXPECT_LT(b.right - b.left, int32_t(kWidth / 4));
    // A band switched on or off changes the whole layout.
    dirty.setEmpty();
    setBands({true, true, false, true, true});
    EXPECT_TRUE(dirty.contains(IRect{0, 0, int32_t(kWidth), int32_t(kHeight)}));
}

// ---- pointer ----

class PointerFixture : public StripFixture
{
protected:
    // With all five bands on, every split is active. The lines are about 164 units apart, so no
    // second line comes within hover range unless a test moves one there.
    PointerFixture()
    {
        setBands({true, true, true, true, true});
        for (int i = 0; i < 4; ++i)
            setSplit(i, 0.2f * float(i + 1));
    }
};

TEST_F(PointerFixture, HoverTakesTheNearestActiveSplitWithin20Units)
{
    // px is measured from the line of split 1, py from the top of the strip. The two limits
    // differ: 20 units to the side is already out, while y 68 still counts.
    const struct
    {
        const char* name;
        std::array<float, 4> splits;
        float px, py;
        int32_t hovered;
    } cases[] = {
        {"on a line", {0.2f, 0.4f, 0.6f, 0.8f}, 0, 30, 1},
        {"19 units off", {0.2f, 0.4f, 0.6f, 0.8f}, 19, 30, 1},
        {"20 units off", {0.2f, 0.4f, 0.6f, 0.8f}, 20, 30, -1},
        {"at y 68", {0.2f, 0.4f, 0.6f, 0.8f}, -5, 68, 1},
        // 10 and 12 units from the pointer: the nearer one.
        {"the nearer of two", {0.2f, 0.4f, 0.4f + 22.0f / 822.0f, 0.8f}, 12, 30, 2},
        // Equal distances: the earlier in the layout.
        {"a tie", {0.2f, 0.4f, 0.4f + 20.0f / 822.0f, 0.8f}, 10, 30, 1},
    };
    for (const auto& c : cases) {
        moveTo(1, 100); // away, below the hover area
        // The move below the hover area would keep the split of the previous case, so the hover is
        // cleared by leaving.
        ui->mouseLeave();
        for (int i = 0; i < 4; ++i)
            setSplit(i, c.splits[size_t(i)]);
        moveTo(x(1) + c.px, c.py);
        EXPECT_EQ(view->hoveredSplit(), c.hovered) << c.name;
    }
}

TEST_F(PointerFixture, MovesBelowTheHoverAreaKeepTheSplitAndLeavingClearsIt)
{
    moveTo(x(2) + 3, 30);
    ASSERT_EQ(view->hoveredSplit(), 2);
    moveTo(x(0), 90); // below y 68, over another split's column: unchanged
    EXPECT_EQ(view->hoveredSplit(), 2);
    // The handle begins about 4 units right of the line and is 20 wide, so 12 units is on it.
    // Going from the strip to its handle must not count as leaving.
    moveTo(x(2) + 12, 10); // onto the handle and back: still hovered
    moveTo(x(2) - 2, 10);
    EXPECT_EQ(view->hoveredSplit(), 2);
    ui->mouseLeave();
    EXPECT_EQ(view->hoveredSplit(), -1);
    // An inactive split is never hovered.
    setBands({true, true, false, true, true}); // split 3 (index 2) separates nothing now
    // The split keeps its value while its band is off, so the pointer is exactly on the line and
    // only the inactive state can prevent the hover.
    moveTo(x(2), 30);
    EXPECT_EQ(view->hoveredSplit(), -1);
}

TEST_F(PointerFixture, ADragIsRelativeAndStopsShortOfTheNeighbours)
{
    const float span = kWidth - 6;
    // The distance between grab point and line is kept: a press 10 units to the side without a
    // move leaves 0.4. A move of 41.1 of the 822 units adds 0.05, giving 0.45. Neighbours stop a
    // split dragGap short of themselves, while the outermost splits can reach 0 and 1.
    const struct
    {
        const char* name;
        int32_t split;
        float grab; // units off the line
        float move;
        float expected;
    } cases[] = {
        {"grabbed off the line, no jump", 1, 10, 0, 0.4f},
        {"moved by 41.1 units", 1, -10, 41.1f, 0.4f + 41.1f / span},
        {"stops below the next split", 1, 0, 400, 0.6f - Spectrum::dragGap},
        {"stops above the one before", 2, 5, -600, 0.4f + Spectrum::dragGap},
        {"the lowest reaches 0", 0, 0, -500, 0.0f},
        {"the highest reaches 1", 3, 0, 500, 1.0f},
    };
    for (const auto& c : cases) {
        // The splits go back to their places for each case, because a drag's limits depend on
        // where its neighbours are.
        for (int i = 0; i < 4; ++i)
            setSplit(i, 0.2f * float(i + 1));
        // Fixed before the press: x() follows the split during the drag, so later moves are
        // measured from this point.
        const float from = x(c.split) + c.grab;
        moveTo(from, 30);
        ASSERT_EQ(view->hoveredSplit(), c.split) << c.name;
        ui->mouseDown(0);
        frame();
        EXPECT_EQ(view->draggedSplit(), c.split);
        // Capture lets the move to y 140 reach a strip that is only 105 high. The release has to
        // give it back.
        EXPECT_EQ(ui->captured(), view) << c.name;
        // The bubble is centred on the line, 50 units below the top.
        ASSERT_NE(view->valueOverlay()->parent(), nullptr) << c.name;
        const Rect bubble = view->valueOverlay()->boundsInWindow();
        EXPECT_NEAR((bubble.left + bubble.right) / 2, x(c.split), 0.5f) << c.name;
        EXPECT_EQ(bubble.top, 50) << c.name;
        // Moves past the strip and below it go on dragging.
        moveTo(from + c.move / 2, 90);
        moveTo(from + c.move, 140);
        EXPECT_NEAR(model->splits[size_t(c.split)].getNormalised(), c.expected, 1e-5f) << c.name;
        ui->mouseUp(0);
        frame();
        EXPECT_EQ(view->draggedSplit(), -1);
        EXPECT_EQ(ui->captured(), nullptr);
        // The bubble is in the view tree only during a drag, so its parent tells whether it is
        // shown.
        EXPECT_EQ(view->valueOverlay()->parent(), nullptr) << c.name;
    }
}

TEST_F(PointerFixture, APressWithNothingHoveredStartsNothing)
{
    // 40 units is outside the hover range of 20, and the next line is about 164 away.
    moveTo(x(1) + 40, 30);
    ASSERT_EQ(view->hoveredSplit(), -1);
    ui->mouseDown(0);
    moveTo(x(1) + 80, 30);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(view->draggedSplit(), -1);
    EXPECT_EQ(view->valueOverlay()->parent(), nullptr);
    EXPECT_FLOAT_EQ(model->splits[1].getNormalised(), 0.4f);
    // A gesture begun here would have no drag to end it.
    EXPECT_FALSE(model->splits[1].gestureActive);
}

TEST_F(PointerFixture, ARightClickOnASplitAsksForItsMenuOnce)
{
    // Requests are collected at the root as they arrive, so the list shows both how many came and
    // for which parameter.
    std::vector<ParameterBase*> asked;
    ui->root()->eventSlot<ParameterContextEvent>().connect(life, [&](ParameterContextEvent& e) {
        for (const auto& p : e.parameters())
            asked.push_back(p.get());
    });
    const struct
    {
        const char* name;
        int32_t press;
        float releaseOffset; // from the pressed line; a release at another split when 0 and other >= 0
        int32_t releaseAt;   // split under the release, -1 for none
        bool asks;
    } cases[] = {
        {"press and release on one split", 1, 5, 1, true},
        {"released on another split", 1, 0, 2, false},
        {"released on nothing", 3, 40, -1, false},
    };
    for (const auto& c : cases) {
        asked.clear();
        moveTo(x(c.press), 30);
        ui->mouseDown(1);
        // A release at another split goes to that split's line, else to an offset from the pressed
        // one: 5 units is still in hover range, 40 is not.
        moveTo(c.releaseAt >= 0 && c.releaseAt != c.press ? x(c.releaseAt) : x(c.press) + c.releaseOffset, 30);
        ui->mouseUp(1);
        frame();
        if (c.asks) {
            // Asserted, so that the next line never indexes an empty list; it then compares
            // addresses to make sure it is the pressed split's own parameter.
            ASSERT_EQ(asked.size(), 1u) << c.name;
            EXPECT_EQ(asked[0], &model->splits[size_t(c.press)]) << c.name;
        } else {
            EXPECT_TRUE(asked.empty()) << c.name;
        }
    }
}

} // namespace
} // namespace corvid::gondra
