// The filter section panel: which knobs a type and roll-off enable, the Q shown and typed in
// the type's real range, the caption, the strip colour, the remove button and the gesture a
// rebuild must close.
#include "products/EqualizerFilterLaneTestSupport.h"

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/ProxyParameter.h"
#include "engine/ui/modules/StereoModeButtons.h"
#include "engine/ui/modules/TipletToggleButton.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid::equalizer {
namespace {

using S = FilterSectionConstants;

// Builds a panel straight over one section of the fixture's model, with no lane around it, so
// these tests see just the panel's own answer to a parameter change. Tests keep the panel and
// change the section beneath it; they do not fetch it again after a rebuild.
class FilterSectionTest : public test::ViewFixture
{
protected:
    // The second pointer shares ownership with the model but points at the section inside it. The
    // panel therefore keeps the whole model alive, and no pointer tries to delete the section on
    // its own.
    std::shared_ptr<UIFilterSection> panelFor(int s)
    {
        auto panel = std::make_shared<UIFilterSection>();
        panel->setModel(model, std::shared_ptr<FilterSectionEditorModel>(model, &section(s)));
        return panel;
    }
    // The case tables hold plain integers, so the cast back to the enum happens here. The write
    // counts as a user edit, unlike the tests that pass the host as source.
    void setType(int s, int32_t type) { section(s).type.setRawValue(static_cast<S::Type>(type), ParameterSource::user); }
    void setRollOff(int s, int32_t r) { section(s).rollOff.setRawValue(static_cast<S::Order>(r), ParameterSource::user); }
};

// Gain depends on the type alone: on for shelves and peak, off for cuts and notch. Q depends on
// both for cuts and shelves, where slope6 turns it off, while notch and peak keep it even at
// slope6.
TEST_F(FilterSectionTest, TypeAndRollOffEnableTheGainAndQKnobs)
{
    add(0, test::Section{});
    auto panel = panelFor(0);
    struct Case
    {
        int32_t type;
        int32_t rollOff;
        bool gain;
        bool q;
    };
    const Case cases[] = {
        {S::highCut, S::slope6, false, false},  {S::lowCut, S::slope6, false, false},
        {S::highCut, S::slope12, false, true},  {S::lowCut, S::slope96, false, true},
        {S::lowShelf, S::slope6, true, false},  {S::highShelf, S::slope6, true, false},
        {S::lowShelf, S::slope12, true, true},  {S::highShelf, S::slope48, true, true},
        {S::notch, S::slope6, false, true},     {S::notch, S::slope24, false, true},
        {S::peak, S::slope6, true, true},       {S::peak, S::slope96, true, true},
    };
    for (const Case& c : cases) {
        // Both orders of change: a type change rebuilds, a roll-off change only re-evaluates.
        setRollOff(0, c.rollOff);
        // In this first half the type is written last, so the knobs are judged after a type change
        // with the roll-off already in place.
        setType(0, c.type);
        EXPECT_EQ(panel->gainKnob()->enabled, c.gain) << c.type << " " << c.rollOff;
        EXPECT_EQ(panel->qKnob()->enabled, c.q) << c.type << " " << c.rollOff;
        // Goes to a different roll-off and back, so that the last change before the checks is a
        // real roll-off change. A slope96 row passes through slope6, and a slope6 row through
        // slope12.
        setRollOff(0, c.rollOff == S::slope6 ? S::slope12 : S::slope6);
        setRollOff(0, c.rollOff);
        EXPECT_EQ(panel->gainKnob()->enabled, c.gain) << c.type << " " << c.rollOff;
        EXPECT_EQ(panel->qKnob()->enabled, c.q) << c.type << " " << c.rollOff;
    }
}

// The q parameter stores a position from 0 to 1, and the proxy translates it to and from the real
// Q of the current type. The same position therefore reads differently by type: 0 is 0.032 for a
// cut but 0.354 for a shelf.
TEST_F(FilterSectionTest, QShowsAndTakesTheRealQOfTheType)
{
    add(0, test::Section{});
    auto panel = panelFor(0);
    struct Shown
    {
        int32_t type;
        float position;
        const wchar_t* text;
    };
    // The scale is logarithmic, so the middle is the geometric mean of the ends: for a peak the
    // square root of 0.025 × 40, which is 1.00. The texts carry three decimals below 1, two from 1
    // and one in the tens.
    for (const Shown c : {Shown{S::highCut, 0, L"0.032"}, Shown{S::lowCut, 1, L"31.6"}, Shown{S::notch, 0, L"0.025"},
                          Shown{S::notch, 1, L"40.0"}, Shown{S::peak, 0, L"0.025"}, Shown{S::peak, 1, L"40.0"},
                          Shown{S::lowShelf, 0, L"0.354"}, Shown{S::highShelf, 1, L"1.41"},
                          Shown{S::peak, 0.5f, L"1.00"}}) {
        setType(0, c.type);
        section(0).q.setRawValue(c.position, ParameterSource::user);
        EXPECT_EQ(panel->qProxy()->getText(), c.text) << c.type << " " << c.position;
        // The knob must stay bound to the proxy after each type change. Bound to the raw
        // parameter, it would work on positions instead of real Q values.
        EXPECT_EQ(panel->qKnob()->dragHandler.getParameter(), panel->qProxy());
    }
    // A reset returns to the type's usual Q.
    struct Reset
    {
        int32_t type;
        float q;
        const wchar_t* text;
    };
    // The usual Q belongs to the type, so a reset cannot write one fixed position: 0.707 lies at
    // about 0.45 on the cuts' scale but at 0.5 on the shelves'.
    for (const Reset c : {Reset{S::highCut, 0.70710677f, L"0.707"}, Reset{S::lowShelf, 0.70710677f, L"0.707"},
                          Reset{S::notch, 1.0f, L"1.00"}, Reset{S::peak, 1.0f, L"1.00"}}) {
        setType(0, c.type);
        // Starts away from every default, so a reset that did nothing would fail the checks below.
        section(0).q.setRawValue(0.9f, ParameterSource::user);
        panel->qProxy()->resetToDefault(ParameterSource::user);
        // The raw value is a position, so it is turned back into a real Q before the comparison.
        EXPECT_NEAR(qFromNorm(c.type, section(0).q.value), c.q, 1e-5f) << c.type;
        EXPECT_EQ(panel->qProxy()->getText(), c.text) << c.type;
    }
    // Typed text: a real Q, the maximum and beyond give 1, nothing positive gives 0, and text
    // without a finite number changes nothing.
    setType(0, S::peak);
    struct Typed
    {
        const wchar_t* text;
        float position;
    };
    for (const Typed c : {Typed{L"2", 0.59395f}, Typed{L"40", 1}, Typed{L"500", 1}, Typed{L"0", 0}, Typed{L"-3", 0},
                          Typed{L"\u22120.5", 0}, Typed{L"abc", 0.3f}, Typed{L"", 0.3f}}) {
        // The start of 0.3 differs from both ends, so text that is ignored can be told from text
        // that is clamped to 0 or 1.
        section(0).q.setRawValue(0.3f, ParameterSource::user);
        panel->qProxy()->setFromText(c.text);
        // The narrowing to char serves the failure message only; the typographic minus does not
        // survive it.
        EXPECT_NEAR(section(0).q.value, c.position, 1e-5f) << std::string(c.text, c.text + wcslen(c.text));
        // A NaN would already fail the comparison above; this names that failure plainly.
        EXPECT_FALSE(std::isnan(section(0).q.value));
    }
}

// The caption is three labels, and the word alone is ambiguous: both cuts read "Cut" and both
// shelves "Shelf". The symbol tells them apart.
TEST_F(FilterSectionTest, CaptionNamesTypeDirectionAndCutoff)
{
    add(0, test::Section{.cutoff = 2500});
    auto panel = panelFor(0);
    struct Case
    {
        int32_t type;
        const wchar_t* word;
        const wchar_t* symbol;
    };
    // High types show ">", low types "<", and the two types centred on their cutoff show "@".
    for (const Case c : {Case{S::highCut, L"Cut", L">"}, Case{S::lowCut, L"Cut", L"<"}, Case{S::notch, L"Notch", L"@"},
                         Case{S::lowShelf, L"Shelf", L"<"}, Case{S::peak, L"Peak", L"@"},
                         Case{S::highShelf, L"Shelf", L">"}}) {
        setType(0, c.type);
        EXPECT_EQ(panel->typeLabel()->text(), c.word);
        EXPECT_EQ(panel->symbolLabel()->text(), c.symbol);
        // Compared with the parameter's own text rather than a literal, so the caption must follow
        // whatever format the parameter uses.
        EXPECT_EQ(panel->frequencyLabel()->text(), section(0).cutoff.getText());
    }
    // Cutoff changes reach the caption without a rebuild.
    const int64_t builds = panel->buildCount();
    // The change comes from the host, as automation would. An equal build count afterwards shows
    // that the label was updated in place.
    section(0).cutoff.setRawValue(120, ParameterSource::host);
    EXPECT_EQ(panel->frequencyLabel()->text(), section(0).cutoff.getText());
    EXPECT_EQ(panel->buildCount(), builds);
    // The word and the frequency share the lighter grey, and the symbol between them is darker:
    // 0x88 against 0xCA in each channel.
    EXPECT_EQ(panel->typeLabel()->getStyle<styles::TextColor>(), 0xFFCACACAu);
    EXPECT_EQ(panel->symbolLabel()->getStyle<styles::TextColor>(), 0xFF888888u);
    EXPECT_EQ(panel->frequencyLabel()->getStyle<styles::TextColor>(), 0xFFCACACAu);
}

// The strip colour depends on two inputs: the section's own stereo setting and the equaliser-wide
// mode. A mode change therefore concerns every panel, while a stereo change concerns one section.
TEST_F(FilterSectionTest, StripTellsTheChannelsAndAnEqModeChangeRebuildsEveryPanel)
{
    add(0, test::Section{});
    add(1, test::Section{});
    auto first = panelFor(0);
    auto second = panelFor(1);
    const ThemePalette& palette = themePalette();
    struct Case
    {
        int32_t eqMode;
        int32_t stereo;
        uint32_t color;
    };
    // A section on both channels gets a neutral grey, slightly different in each mode. A section
    // on one channel takes that channel's theme colour, so S::a is left in one mode and mid in the
    // other.
    for (const Case c : {Case{EqualizerConstants::leftRight, S::stereo, 0xFF8A8989}, Case{EqualizerConstants::midSide, S::stereo, 0xFF8D8D96},
                         Case{EqualizerConstants::leftRight, S::a, palette.left}, Case{EqualizerConstants::leftRight, S::b, palette.right},
                         Case{EqualizerConstants::midSide, S::a, palette.mid}, Case{EqualizerConstants::midSide, S::b, palette.side}}) {
        model->eqMode.setRawValue(static_cast<EqualizerConstants::EqMode>(c.eqMode), ParameterSource::user);
        section(0).stereo.setRawValue(static_cast<S::StereoMode>(c.stereo), ParameterSource::user);
        EXPECT_EQ(first->strip()->backgroundColor(), c.color) << c.eqMode << " " << c.stereo;
        EXPECT_EQ(first->strip()->fixedSize().height, UIFilterSection::stripHeight);
    }
    // Taken after the loop, whose own changes rebuild panels too. The last row leaves the mode at
    // midSide, so the write below is a real change and not a repeat.
    const int64_t builds[2] = {first->buildCount(), second->buildCount()};
    model->eqMode.setRawValue(EqualizerConstants::leftRight, ParameterSource::host);
    // Exactly one more build each: a single mode change must not rebuild a panel twice. The second
    // panel counts as well, although its section was not touched.
    EXPECT_EQ(first->buildCount(), builds[0] + 1);
    EXPECT_EQ(second->buildCount(), builds[1] + 1);
}

// Two independent effects share one layer paint: the colour filter stands for a disabled section
// and the alpha for an unlit panel. The test walks through all four combinations, and only the
// enabled and lit one needs no layer.
TEST_F(FilterSectionTest, DisabledPanelDrawsThroughTheDisabledMatrixAndUnderTheDimming)
{
    add(0, test::Section{.enabled = false});
    auto panel = panelFor(0);
    // Asserted rather than expected, because the layer paint is read right after.
    ASSERT_TRUE(panel->hasLayerPaint());
    EXPECT_TRUE(panel->layerPaint().colorFilter().has_value());
    // Dimming keeps the grey look, lighting again keeps it too.
    panel->setLit(false);
    EXPECT_TRUE(panel->layerPaint().colorFilter().has_value());
    // Unlit is about half opacity, 128 of 255. Lighting the panel has to restore the full 255
    // without dropping the filter.
    EXPECT_EQ(panel->layerPaint().alpha(), 128);
    panel->setLit(true);
    EXPECT_TRUE(panel->hasLayerPaint());
    EXPECT_EQ(panel->layerPaint().alpha(), 255);
    section(0).enabled.setRawValue(true, ParameterSource::user);
    EXPECT_FALSE(panel->hasLayerPaint());
    panel->setLit(false);
    // Enabled but unlit: the layer is back for the alpha alone, so the filter from the disabled
    // state must not linger.
    EXPECT_FALSE(panel->layerPaint().colorFilter().has_value());
    EXPECT_EQ(panel->layerPaint().alpha(), 128);
}

// The remove button is clicked in the lane, as a user would.
class FilterSectionInLaneTest : public test::LaneFixture
{
protected:
    // Looks the panel up by section index at the moment of the click, since panels come and go
    // with their sections. The closing frame lets the lane catch up before the caller looks at its
    // panels.
    void clickRemove(int s)
    {
        auto panel = panelOf(s);
        // A failed assertion leaves only this helper; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(panel);
        press(centreOf(*panel->removeButton()), 0);
        frame();
    }
    // The result is indexed by section, not by place in the lane; panelOrder() gives the other
    // view.
    std::vector<int32_t> sortOrders(int count)
    {
        std::vector<int32_t> orders;
        for (int s = 0; s < count; ++s)
            orders.push_back(section(s).sortOrder.value);
        return orders;
    }
};

// Sections with a higher sort order than the removed one move down by one, so the rest stay
// numbered without a hole. All of these writes and the deactivation must undo together.
TEST_F(FilterSectionInLaneTest, RemovingClosesTheGapInOneUndoStep)
{
    expand();
    // Sections 0 to 4 get these orders, so the lane shows them as 1, 4, 2, 0, 3. The order differs
    // from the section index to catch code that mixes up the two.
    const int32_t orders[] = {4, 1, 3, 5, 2};
    {
        AtomicBlock setUp(*model); // its own undo step, not part of the removal's
        for (int s = 0; s < 5; ++s) {
            add(s, test::Section{});
            setSortOrder(s, orders[s]);
        }
    }
    frame();
    auto history = rig.undo();
    // Forgets the set-up's step, so the history afterwards holds nothing but the removal.
    history->clear();
    clickRemove(2);
    // Section 2 had order 3. Orders 4 and 5 drop to 3 and 4, orders 1 and 2 stay, and the removed
    // section itself goes to 99.
    EXPECT_EQ(sortOrders(5), (std::vector<int32_t>{3, 1, 99, 4, 2}));
    EXPECT_FALSE(section(2).active.value);
    EXPECT_EQ(lane->panels().size(), 4u);
    EXPECT_EQ(panelOrder(), (std::vector<int>{1, 4, 0, 3}));
    // The removal writes several parameters, so every section is checked: an open gesture would
    // leave the host believing that a control is still held.
    for (int s = 0; s < 5; ++s) {
        EXPECT_FALSE(section(s).sortOrder.gestureActive);
        EXPECT_FALSE(section(s).active.gestureActive);
    }
    EXPECT_EQ(model->getAtomicDepth(), 0);
    ASSERT_TRUE(history->canUndo());
    history->undo();
    // One undo must empty the history. A second step left here would mean that the removal was not
    // grouped.
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(sortOrders(5), (std::vector<int32_t>{4, 1, 3, 5, 2}));
    EXPECT_TRUE(section(2).active.value);
    // The values are back at once, but the lane's panels are compared only after a frame.
    frame();
    EXPECT_EQ(panelOrder(), (std::vector<int>{1, 4, 2, 0, 3}));
}

// With nothing above order 100 there is no gap to close, so 1 and 50 stay although they are not
// adjacent. The removed section keeps its 100 here and is only deactivated.
TEST_F(FilterSectionInLaneTest, RemovingTheTopSortOrderMovesNoOther)
{
    expand();
    const int32_t orders[] = {1, 100, 50};
    for (int s = 0; s < 3; ++s) {
        add(s, test::Section{});
        setSortOrder(s, orders[s]);
    }
    frame();
    clickRemove(1);
    EXPECT_EQ(sortOrders(3), (std::vector<int32_t>{1, 100, 50}));
    EXPECT_FALSE(section(1).active.value);
}

// Removal writes parameters inside an atomic block with gestures open, and any write may run a
// listener that throws. Both must be closed while the exception unwinds, or later edits would stay
// inside a block that never ends.
TEST_F(FilterSectionInLaneTest, AFailingListenerStillClosesTheBlockAndTheGestures)
{
    expand();
    add(0, test::Section{});
    add(1, test::Section{});
    setSortOrder(0, 1);
    setSortOrder(1, 2);
    frame();
    // The token ties the connection to this test and later serves as the key to disconnect it.
    auto token = std::make_shared<int>(0);
    // Removing section 0 with order 1 moves section 1 from 2 to 1, so this listener throws in the
    // middle of the removal.
    section(1).sortOrder.onValueChanged.connect(token, [] { throw std::runtime_error("listener failed"); });
    auto panel = panelOf(0);
    ASSERT_TRUE(panel);
    // Called directly instead of through a click, so the exception reaches this check without
    // passing through the UI's mouse handling.
    EXPECT_THROW(panel->removeSection(), std::runtime_error);
    EXPECT_EQ(model->getAtomicDepth(), 0);
    for (int s = 0; s < 2; ++s) {
        EXPECT_FALSE(section(s).sortOrder.gestureActive);
        EXPECT_FALSE(section(s).active.gestureActive);
    }
    // A panel of a section the model does not hold removes nothing.
    section(1).sortOrder.onValueChanged.disconnect(token);
    // The right type of object, but not one of the model's sections, so a search for it among them
    // must find nothing.
    auto stranger = std::make_shared<FilterSectionEditorModel>();
    UIFilterSection orphan;
    orphan.setModel(model, stranger);
    const std::string before = rig.save();
    orphan.removeSection();
    // The whole saved state is compared, so a changed parameter in any section would show, not
    // just in those used here.
    EXPECT_TRUE(rig.save() == before);
    EXPECT_EQ(model->getAtomicDepth(), 0);
}

// The toggle and the channel buttons change what the panel is built from: their own click
// rebuilds the panel under them.
TEST_F(FilterSectionInLaneTest, ControlsThatRebuildThePanelSurviveTheirOwnClicks)
{
    expand();
    // Fixes the mode, so that the channel buttons stand for left and right. It is set before the
    // history is cleared and does not count as a step.
    model->eqMode.setRawValue(EqualizerConstants::leftRight, ParameterSource::user);
    {
        AtomicBlock setUp(*model);
        add(0, test::Section{.stereo = S::stereo});
    }
    frame();
    auto history = rig.undo();
    history->clear();
    // The panel and its toggle are fetched anew for each click, because the click before may have
    // replaced the controls.
    press(centreOf(*panelOf(0)->enableToggle()), 0);
    EXPECT_FALSE(section(0).enabled.value);
    EXPECT_TRUE(panelOf(0)->hasLayerPaint());
    // The gesture must end even though the click that opened it also rebuilt the panel around the
    // toggle.
    EXPECT_FALSE(section(0).enabled.gestureActive);
    press(centreOf(*panelOf(0)->enableToggle()), 0);
    EXPECT_TRUE(section(0).enabled.value);
    EXPECT_FALSE(panelOf(0)->hasLayerPaint());
    // The panel hands out a more general pointer; the cast gives access to the single buttons.
    auto buttons = std::dynamic_pointer_cast<StereoModeButtons>(panelOf(0)->stereoButtons());
    ASSERT_TRUE(buttons);
    EXPECT_EQ(buttons->button(1)->getStyle<styles::DocTag>(), L"Apply to left channel only");
    // Button 2 selects S::b, which is the right channel in this mode, so the strip must turn to
    // the theme's right colour.
    press(centreOf(*buttons->button(2)), 0);
    EXPECT_EQ(section(0).stereo.value, S::b);
    EXPECT_EQ(panelOf(0)->strip()->backgroundColor(), themePalette().right);
    EXPECT_FALSE(section(0).stereo.gestureActive);
    // Each click one undo step.
    int steps = 0;
    // Undoes until nothing is left and counts: two toggle clicks and one channel click make three.
    for (; history->canUndo(); ++steps)
        history->undo();
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(section(0).stereo.value, S::stereo);
}

// A type change from the host while the cutoff knob is dragged: the panel is rebuilt, and the
// drag's gesture must end before its knob goes.
TEST_F(FilterSectionInLaneTest, AHostTypeChangeDuringADragEndsTheDragsGesture)
{
    expand();
    add(0, test::Section{.type = S::peak, .cutoff = 1000});
    frame();
    // Records only the cutoff's gestures, told apart by address, since the events are shared by
    // every parameter of the model.
    std::vector<std::string> heard;
    auto token = std::make_shared<int>(0);
    model->parameterEvents.gestureBegin.connect(token, [&](ParameterBase& p) {
        if (&p == &section(0).cutoff)
            heard.push_back("begin");
    });
    model->parameterEvents.gestureEnd.connect(token, [&](ParameterBase& p) {
        if (&p == &section(0).cutoff)
            heard.push_back("end");
    });
    auto knob = panelOf(0)->cutoffKnob();
    // Read once before the drag; the later moves use this point even after the knob has been
    // replaced.
    const Point at = centreOf(*knob);
    ui->mouseMoveTo(at.x, at.y);
    ui->mouseDown(0);
    // Moving with the button down is what changes the value.
    ui->mouseMoveTo(at.x, at.y - 10);
    frame();
    // One begin and no end yet: the gesture stays open for as long as the button is held.
    ASSERT_EQ(heard, std::vector<std::string>{"begin"});
    const float dragged = section(0).cutoff.value;
    EXPECT_NE(dragged, 1000.0f);
    section(0).type.setRawValue(S::lowCut, ParameterSource::host);
    // Checked before the next frame, so the end must come during the type change itself and not at
    // some later update.
    EXPECT_EQ(heard, (std::vector<std::string>{"begin", "end"}));
    EXPECT_FALSE(section(0).cutoff.gestureActive);
    frame();
    // The pointer goes on and lets go: nothing more reaches the host.
    ui->mouseMoveTo(at.x, at.y - 30);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(heard, (std::vector<std::string>{"begin", "end"}));
    // The abandoned drag must not write either: the last 20 units of travel leave the cutoff where
    // the host's change found it.
    EXPECT_EQ(section(0).cutoff.value, dragged);
    // Fetched again, so the checks see the panel now shown for the section, built for a low cut
    // with its gain knob off.
    auto panel = panelOf(0);
    EXPECT_EQ(panel->typeLabel()->text(), L"Cut");
    EXPECT_EQ(panel->symbolLabel()->text(), L"<");
    EXPECT_EQ(panel->frequencyLabel()->text(), section(0).cutoff.getText());
    EXPECT_FALSE(panel->gainKnob()->enabled);
}

} // namespace
} // namespace corvid::equalizer
