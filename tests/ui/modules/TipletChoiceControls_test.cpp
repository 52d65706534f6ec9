// The controls that choose among integer values: the button bar's buttons and corners, the
// toggle button's clicks and label, and the list picker's rows.
#include "ui/modules/ModuleControlsTestSupport.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvid {
namespace {

using test::colourDistance;
using test::hexColour;

// The names of values 0, 1 and 2; other values as numbers.
class ChoiceNames : public ParameterFormatter<int32_t>
{
public:
    // Values 0 to 2 give a name and anything outside gives its digits, so the wider 0..10 range
    // used by the toggle tests still formats: 2 gives "High" and 5 gives "5".
    std::wstring format(int32_t value) const override
    {
        static const wchar_t* const names[] = {L"Low", L"Mid", L"High"};
        return value >= 0 && value < 3 ? names[value] : std::to_wstring(value);
    }
    // The text is ignored and the result is 0, so this formatter can't turn a name back into its
    // value.
    int32_t parse(const std::wstring&) const override { return 0; }
};

// The bounds go straight into the linear mapper, so a caller can pass one value (min equal to max)
// or a reversed range to get the edge cases. The tests call value->setRawValue or click
// afterwards; the value given here is just the starting one.
std::shared_ptr<Parameter<int32_t, false>> makeChoice(int32_t min, int32_t max, int32_t value,
                                                      const std::wstring& help = L"")
{
    auto p = std::make_shared<Parameter<int32_t, false>>();
    p->setup(L"Mode", value, std::make_shared<LinearMapper<int32_t>>(min, max),
             std::make_shared<ChoiceNames>(), false, help,
             false, 1, 2, true);
    return p;
}

// ---- button bar ----

TEST(TipletButtonBar, CornersFollowThePositionAndTheMask)
{
    // The expected masks follow from four bits: 1 top left, 2 top right, 4 bottom left, 8 bottom
    // right. In a row the first button may round 1 + 4 = 5 and the last 2 + 8 = 10; in a column
    // the first may round 1 + 2 = 3 and the last 4 + 8 = 12. Middle buttons get 0. The bar's mask
    // then filters these: with mask 10, a two-button column gives 3 & 10 = 2 and 12 & 10 = 8. A
    // single button is both first and last, so it keeps the whole mask, 6.
    struct Case
    {
        const char* name;
        int orientation, min, max, mask;
        std::vector<int> corners;
    };
    const Case cases[] = {
        {"column 0..1, right corners only", 1, 0, 1, 10, {2, 8}},
        {"row 0..2, all corners", 0, 0, 2, 15, {5, 0, 10}},
        {"single value", 0, 3, 3, 6, {6}},
        {"column 0..2", 1, 0, 2, 15, {3, 0, 12}},
        {"no buttons when min exceeds max", 0, 2, 1, 15, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bar = std::make_shared<TipletButtonBar>(c.orientation, makeChoice(c.min, c.max, c.min), c.mask);
        ASSERT_EQ(bar->children().size(), c.corners.size());
        for (size_t i = 0; i < c.corners.size(); ++i) {
            // Buttons are looked up by parameter value and not by position, so the range 3..3 has
            // its one button under 3, while its child index is 0.
            auto button = bar->button(c.min + int(i));
            ASSERT_TRUE(button);
            EXPECT_EQ(button->cornerMask, c.corners[i]);
            EXPECT_EQ(bar->children()[i], button) << "children in ascending order";
        }
        // A value without a button gives an empty pointer. In the reversed range 2..1 this asks
        // for 2, which is the minimum, and still finds nothing.
        EXPECT_FALSE(bar->button(c.max + 1));
        EXPECT_FLOAT_EQ(bar->spacing(), 1);
    }
}

class TipletButtonBarClicks : public test::UIFixture<>
{
protected:
    std::shared_ptr<Parameter<int32_t, false>> mode = makeChoice(0, 2, 0);
    std::shared_ptr<TipletButtonBar> bar = std::make_shared<TipletButtonBar>(0, mode, 15);

    TipletButtonBarClicks()
    {
        // Three buttons and two gaps of 1 share the 92 units, so each button is (92 - 2) / 3 = 30
        // wide: 0..30, 31..61 and 62..92. The clicks at 10, 50 and 80 therefore land on values 0,
        // 1 and 2, and x = 30 is a gap. Changing the width moves all of these.
        bar->setFixedSize(92, 20);
        ui->root()->addChild(bar);
        frame();
    }
    void click(float x)
    {
        ui->mouseMoveTo(x, 10);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame(1000);
    }
};

TEST_F(TipletButtonBarClicks, AClickSelectsItsValueWithoutAGesture)
{
    test::GestureLog log;
    log.watch(*mode);
    click(50);
    EXPECT_EQ(mode->value, 1);
    // Value 1 in the range 0..2 is 0.5 normalised. The exact comparison also rules out "begin" and
    // "end" entries, which the toggle button's clicks do log.
    EXPECT_EQ(log.entries, std::vector<std::string>{"0.500"});
    EXPECT_TRUE(bar->button(1)->selected);
    EXPECT_FALSE(bar->button(0)->selected);
}

TEST_F(TipletButtonBarClicks, ClickingTheSelectedButtonChangesNothing)
{
    // The two events differ for a click that repeats the current value: the changing event still
    // fires once, so its listeners must cope with an unchanged value, while the changed event
    // stays silent.
    int changing = 0, changed = 0;
    auto token = std::make_shared<int>(0);
    mode->onValueChanging.connect(token, [&] { ++changing; });
    mode->onValueChanged.connect(token, [&] { ++changed; });
    click(10);
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 0);
}

TEST_F(TipletButtonBarClicks, AReplacedValueIsWhatIsStoredAndShown)
{
    auto token = std::make_shared<int>(0);
    // The listener overwrites the proposed value in place through the raw pointer, before it is
    // stored. The click at 50 proposes 1, the listener makes it 7, and the range 0..2 limits it to
    // 2. The bar must then show the stored value and not the button that was clicked.
    mode->onValueChanging.connect(token, [](ParameterBase&, ParameterRawData* raw) { *raw = toRawData(int32_t{7}); });
    click(50);
    EXPECT_EQ(mode->value, 2) << "clamped to the range";
    EXPECT_TRUE(bar->button(2)->selected);
}

TEST_F(TipletButtonBarClicks, AValueOutsideTheRangeSelectsNoButton)
{
    // Writing the field directly skips the clamping of the normal path, which is how 5 can stand
    // in a parameter of 0..2. Such a write tells nobody, so the changed event is emitted by hand
    // to make the bar update its buttons.
    mode->value = 5;
    mode->onValueChanged.emit(*mode, 0, 5, ParameterSource::host);
    for (auto& [value, button] : bar->buttons)
        EXPECT_FALSE(button->selected) << value;
}

TEST_F(TipletButtonBarClicks, ALabelInsideDoesNotSwallowClicks)
{
    auto label = std::make_shared<Label>();
    // The label becomes a child of the button and so lies in the way of the pointer; the click has
    // to reach the button through it.
    bar->button(2)->addChild(label);
    frame();
    click(80);
    EXPECT_EQ(mode->value, 2);
}

TEST_F(TipletButtonBarClicks, SelectedButtonsPaintActive)
{
    // Value 2 is set as the host would, so the colours must follow the parameter even when no
    // button was clicked. The samples are at x = 80 in the selected button, x = 10 in an
    // unselected one and x = 30 in the gap, where the alpha byte must be 0.
    mode->setRawValue(2, ParameterSource::host);
    const auto surface = test::renderAll(*ui);
    EXPECT_LE(colourDistance(surface->pixel(80, 10), themePalette().active), 2) << hexColour(surface->pixel(80, 10));
    EXPECT_LE(colourDistance(surface->pixel(10, 10), themePalette().passive), 2) << hexColour(surface->pixel(10, 10));
    EXPECT_EQ(surface->pixel(30, 10) >> 24, 0u) << "one unit of gap between buttons";
}

// ---- toggle button ----

class TipletToggleTest : public test::UIFixture<>
{
protected:
    test::BundleResources resources;
    std::shared_ptr<TipletToggleButton> toggle = std::make_shared<TipletToggleButton>();
    // The range 0..10 leaves room for the on values 1, 2 and 5 and for a starting value such as 3
    // that is neither off nor on.
    std::shared_ptr<Parameter<int32_t, false>> choice = makeChoice(0, 10, 0);

    TipletToggleTest()
    {
        toggle->setFixedSize(80, 37);
        ui->root()->addChild(toggle);
        frame();
    }
    void click()
    {
        // The point (5, 18) lies inside the small box of the box mode, which spans x 0..13 and y
        // 12..25.
        ui->mouseMoveTo(5, 18);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame(1000);
    }
};

// Outside option mode a click compares the value with the on value: if equal it goes to 0,
// otherwise to the on value, so 3 with on value 5 becomes 5 and not 0. In option mode the click
// chooses the on value and can't switch it off, as with 2 staying 2.
TEST_F(TipletToggleTest, ClicksAsTheCasesSay)
{
    struct Case
    {
        const char* name;
        int onValue;
        bool optionMode;
        int before, after;
    };
    const Case cases[] = {
        {"off to on", 1, false, 0, 1},
        {"on to off", 1, false, 1, 0},
        {"another value goes to the on value", 5, false, 3, 5},
        {"option mode selects its value", 2, true, 0, 2},
        {"option mode on stays", 2, true, 2, 2},
    };
    toggle->setParameter(choice);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toggle->setOnValue(c.onValue);
        toggle->setOptionMode(c.optionMode);
        choice->setRawValue(c.before, ParameterSource::host);
        frame();
        test::GestureLog log;
        // The log starts watching after the starting value is set, so that the host's write isn't
        // counted among the click's entries.
        log.watch(*choice);
        click();
        EXPECT_EQ(choice->value, c.after);
        ASSERT_GE(log.entries.size(), 2u);
        EXPECT_EQ(log.entries.front(), "begin");
        EXPECT_EQ(log.entries.back(), "end");
        // A change logs "begin", the value and "end". When the value stays the same the gesture is
        // still opened and closed, leaving two entries.
        EXPECT_EQ(log.entries.size(), c.before == c.after ? 2u : 3u);
    }
}

// The toggle has to survive a click and keep its off state with nothing attached, as it is before
// setParameter is called.
TEST_F(TipletToggleTest, WithoutAParameterAClickDoesNothing)
{
    click();
    EXPECT_EQ(toggle->label()->text(), L"");
    EXPECT_FALSE(toggle->isOn());
}

// The label has an order of precedence: a text set by the owner, then in option mode the formatted
// on value, then the parameter's name. A single space counts as a set text and so blanks the label
// in place of "High".
TEST_F(TipletToggleTest, TheLabelText)
{
    toggle->setParameter(choice);
    frame();
    EXPECT_EQ(toggle->label()->text(), L"Mode");
    toggle->setOptionMode(true);
    toggle->setOnValue(2);
    frame();
    EXPECT_EQ(toggle->label()->text(), L"High") << "the formatter's text of the on value";
    toggle->setText(L" ");
    frame();
    EXPECT_EQ(toggle->label()->text(), L" ");
    toggle->setText(L"");
    toggle->setOptionMode(false);
    frame();
    choice->name = L"Shape";
    // The name is a plain field, so the event is what informs the toggle. No frame runs before the
    // check: the label must be updated by the listener itself and not during the next layout.
    choice->onNameChanged.emit(*choice);
    EXPECT_EQ(toggle->label()->text(), L"Shape") << "follows renames at once";
}

TEST_F(TipletToggleTest, TheBoxAndItsColour)
{
    toggle->setParameter(choice);
    choice->setRawValue(1, ParameterSource::host);
    frame();
    auto surface = test::renderAll(*ui);
    // Box mode: 13 units at the left, y from floor(37 / 2 - 6) = 12 to 25.
    EXPECT_LE(colourDistance(surface->pixel(6, 24), themePalette().active), 3) << hexColour(surface->pixel(6, 24));
    // This point is above the box, whose top is at 12, so nothing may be painted there.
    EXPECT_EQ(surface->pixel(6, 10) >> 24, 0u);
    choice->setRawValue(0, ParameterSource::host);
    // In fill mode the colour covers the control beyond the box. Both samples below, (60, 34) and
    // (6, 2), lie outside the box's area and would be unpainted in box mode.
    toggle->setFillMode(true);
    frame();
    surface = test::renderAll(*ui);
    EXPECT_LE(colourDistance(surface->pixel(60, 34), themePalette().passive), 3) << hexColour(surface->pixel(60, 34));
    EXPECT_LE(colourDistance(surface->pixel(6, 2), themePalette().passive), 8);
}

TEST_F(TipletToggleTest, DisabledDrawsThroughTheMatrixAndStillClicks)
{
    toggle->setParameter(choice);
    toggle->setEnabled(false);
    frame();
    EXPECT_TRUE(toggle->hasLayerPaint());
    click();
    // Disabling changes how the toggle is drawn and not how it reacts, so the click still goes
    // from 0 to 1. No on value was set here, which makes 1 the default.
    EXPECT_EQ(choice->value, 1);
    toggle->setEnabled(true);
    frame();
    EXPECT_FALSE(toggle->hasLayerPaint());
}

TEST_F(TipletToggleTest, TheHelpTextFollowsTheParameter)
{
    toggle->setParameter(makeChoice(0, 1, 0, L"Turns it on"));
    EXPECT_EQ(toggle->getStyle<styles::DocTag>(), L"Turns it on");
    // The second parameter's help must replace the first one's, or the toggle would go on
    // explaining a parameter it no longer controls.
    toggle->setParameter(choice);
    EXPECT_EQ(toggle->getStyle<styles::DocTag>(), L"");
}

// ---- list picker ----

class TipletListPickerTest : public test::UIFixture<>
{
protected:
    test::BundleResources resources;
    std::shared_ptr<TipletListPicker> picker = std::make_shared<TipletListPicker>();
    std::shared_ptr<Parameter<int32_t, false>> choice = makeChoice(0, 2, 1, L"Pick one");

    TipletListPickerTest() : test::UIFixture<>(200, 120)
    {
        picker->setFixedSize(100, 80);
        ui->root()->addChild(picker);
        picker->setParameter(choice);
        frame();
    }
    // Reads the labels in child order, which is the order of display. The cast is unchecked, so it
    // relies on the list holding nothing but picker items.
    std::vector<std::wstring> rowTexts() const
    {
        std::vector<std::wstring> texts;
        for (const auto& row : picker->list()->children())
            texts.push_back(std::static_pointer_cast<TipletListPickerItem>(row)->label()->text());
        return texts;
    }
};

TEST_F(TipletListPickerTest, OneRowPerValueInOrder)
{
    EXPECT_EQ(rowTexts(), (std::vector<std::wstring>{L"Low", L"Mid", L"High"}));
    picker->setReversed(true);
    frame();
    EXPECT_EQ(rowTexts(), (std::vector<std::wstring>{L"High", L"Mid", L"Low"}));
    // A range with one value still gives a row, and taking the parameter away empties the list
    // instead of leaving stale rows behind.
    picker->setParameter(makeChoice(2, 2, 2));
    frame();
    EXPECT_EQ(rowTexts().size(), 1u);
    picker->setParameter(nullptr);
    frame();
    EXPECT_TRUE(picker->list()->children().empty());
}

TEST_F(TipletListPickerTest, RowsStackOrSitSideBySide)
{
    // The picker starts as a column, so the rows differ in y first; orientation 0 lays them out as
    // a row, with equal y and growing x.
    const auto& rows = picker->list()->children();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_LT(rows[0]->position().y, rows[1]->position().y);
    picker->setOrientation(0);
    frame();
    EXPECT_LT(rows[0]->position().x, rows[1]->position().x);
    EXPECT_FLOAT_EQ(rows[0]->position().y, rows[1]->position().y);
}

TEST_F(TipletListPickerTest, ClicksSelectAndHostChangesMoveTheHighlight)
{
    // This must be a copy of the child list. The last check compares it with the current children
    // to show that the same row objects are still there; a reference would compare the list with
    // itself and pass even after a rebuild.
    const auto rows = picker->list()->children();
    auto row = [&](int i) { return std::static_pointer_cast<TipletListPickerItem>(rows[size_t(i)]); };
    EXPECT_TRUE(row(1)->isSelected());
    test::GestureLog log;
    log.watch(*choice);
    const Rect r = row(2)->boundsInWindow();
    ui->mouseMoveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(choice->value, 2);
    // Value 2 is the top of 0..2, hence 1.000. No frame runs after the click or the host's change,
    // so the highlight has to move at once.
    EXPECT_EQ(log.entries, std::vector<std::string>{"1.000"}) << "no gesture";
    choice->setRawValue(0, ParameterSource::host);
    EXPECT_TRUE(row(0)->isSelected());
    EXPECT_FALSE(row(2)->isSelected());
    EXPECT_EQ(picker->list()->children(), rows) << "not rebuilt";
}

TEST_F(TipletListPickerTest, TitleTextGapAndHelp)
{
    EXPECT_EQ(picker->title()->text(), L"Mode");
    // The list starts below the title by the title gap, 17 by default and 26 once set. A hidden
    // title takes no room at all, so the list moves up to 0.
    EXPECT_FLOAT_EQ(picker->list()->position().y, 17);
    EXPECT_EQ(picker->getStyle<styles::DocTag>(), L"Pick one");
    EXPECT_EQ(picker->list()->getStyle<styles::DocTag>(), L"Pick one");
    picker->setText(L"Choose");
    picker->setShowTitle(false);
    frame();
    EXPECT_EQ(picker->title()->text(), L"Choose");
    EXPECT_FLOAT_EQ(picker->list()->position().y, 0);
    picker->setTitleGap(26);
    picker->setShowTitle(true);
    frame();
    EXPECT_FLOAT_EQ(picker->list()->position().y, 26);
}

TEST_F(TipletListPickerTest, SelectedRowsPaintActive)
{
    const auto surface = test::renderAll(*ui);
    // The fixture's parameter starts at 1, so the middle row is the selected one without any
    // click.
    const Rect r = picker->list()->children()[1]->boundsInWindow();
    const uint32_t seen = surface->pixel(int(r.left) + 2, int(r.top) + 1);
    EXPECT_LE(colourDistance(seen, themePalette().active), 2) << hexColour(seen);
}

} // namespace
} // namespace corvid
