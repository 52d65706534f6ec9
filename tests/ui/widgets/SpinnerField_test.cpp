// The spinner field: its label layout and flags, the value and caption it shows, pointer
// input (drag, fine drag, wheel, double click, right click) and the arrow buttons, which
// step an integer parameter by one with wrap-around.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/SpinnerField.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Lays out a spinner field in a 300 x 100 UI and checks it from the outside: where its labels and
// buttons stand, which texts it takes from its parameter, and which values the parameter gets from
// pointer input. The tests bind an integer parameter from makeStepsParameter or a test parameter
// named Gain, act through the fixture's helpers, and compare the parameter's value, its gesture
// log or the label texts. Layout is read after a frame, while a value set by the host is expected
// to show at once.
constexpr int spinnerShift = 0;
constexpr int spinnerCommand = 1;

// An integer parameter over the whole numbers from min to max, both included. Its formatter has no
// unit, so 4 reads as "4".
std::shared_ptr<Parameter<int32_t, false>> makeStepsParameter(int32_t min, int32_t max, int32_t value)
{
    auto p = std::make_shared<Parameter<int32_t, false>>();
    p->setup(L"Steps", value, std::make_shared<LinearMapper<int32_t>>(min, max),
             std::make_shared<RawFormatter<int32_t>>(false, 0, L""), false, L"Steps of the gate", false, 1, 2,
             true);
    return p;
}

class Spinners : public test::UIFixture<>
{
protected:
    Spinners() : UIFixture(300, 100)
    {
        field->setFixedWidth(120);
        field->setMarginsLeftTop(20, 30);
        ui->root()->addChild(field);
        frame();
    }

    // The centre of the field, away from the arrow buttons.
    void overField() { ui->mouseMoveTo(60, 41); }
    // A relative pointer motion by (dx, dy) units.
    void move(float dx, float dy)
    {
        const Point at = ui->mousePosition();
        // The new position and the distance go in together. A drag of 100 to the right ends at x =
        // 160, past the field's right edge at 140, and still has to count in full.
        ui->mouseMove(at.x + dx, at.y + dy, dx, dy);
    }
    // One press, one motion and one release, so a drag logs a single value between "begin" and
    // "end".
    void drag(float dx, float dy)
    {
        overField();
        ui->mouseDown(0);
        move(dx, dy);
        ui->mouseUp(0);
    }
    // A click on a component's centre.
    void clickOn(const UIComponent& c, int button = 0)
    {
        // Window coordinates make this work for a button nested in the field, whose own bounds are
        // relative to the field.
        const Rect r = c.boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        ui->mouseDown(button);
        ui->mouseUp(button);
    }

    test::BundleResources resources;
    std::shared_ptr<SpinnerField> field = std::make_shared<SpinnerField>();
};

TEST_F(Spinners, AFieldStartsWithItsCaptionAndWithoutButtons)
{
    auto plain = std::make_shared<Field>();
    plain->setFixedWidth(100);
    ui->root()->addChild(plain);
    frame();
    EXPECT_EQ(plain->size().height, 22);
    EXPECT_FALSE(plain->upButton());
    // The caption takes the top 15 units; without arrow buttons the value reaches the right edge.
    EXPECT_EQ(plain->valueLabel()->margins().top, 15);
    EXPECT_EQ(plain->valueLabel()->margins().right, 0);
    EXPECT_TRUE(plain->captionLabel()->isVisible());
    EXPECT_EQ(plain->valueLabel()->getStyle<styles::TextSize>(), 22);
    EXPECT_EQ(plain->valueLabel()->textAlignment(), Label::Right);
    EXPECT_EQ(plain->valueLabel()->getStyle<styles::TextColor>(), plain->getStyle<styles::ForegroundColor>());
    EXPECT_EQ(plain->backgroundColor(), plain->getStyle<styles::PanelBackgroundColor>());

    // A colour set after the field was built has to reach the value label as well.
    plain->setStyle<styles::ForegroundColor>(0xFF102030);
    frame();
    EXPECT_EQ(plain->valueLabel()->getStyle<styles::TextColor>(), 0xFF102030u);
}

TEST_F(Spinners, FlagsTakeEffectAtTheNextValidation)
{
    struct Case
    {
        const char* what;
        std::function<void(Field&)> set;
        // Margins of the value label: 15 above it while the caption shows, and 15 to its right
        // while the arrow buttons exist.
        float valueTop;
        float valueRight;
        bool captionShown;
        bool valueShown;
        bool buttons;
    };
    // The cases run in this order on one field and build on each other: "buttons off" first turns
    // the value back on, which the case before it had hidden.
    const std::vector<Case> cases = {
        {"as built", [](Field&) {}, 15, 15, true, true, true},
        {"caption off", [](Field& f) { f.setCaptionVisible(false); }, 0, 15, false, true, true},
        {"caption back on", [](Field& f) { f.setCaptionVisible(true); }, 15, 15, true, true, true},
        {"value off", [](Field& f) { f.setValueVisible(false); }, 15, 15, true, false, true},
        {"buttons off", [](Field& f) {
             f.setValueVisible(true);
             f.setSpinButtonsVisible(false);
         },
         15, 0, true, true, false},
        {"buttons on again", [](Field& f) { f.setSpinButtonsVisible(true); }, 15, 15, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(*field);
        frame();
        EXPECT_EQ(field->valueLabel()->margins().top, c.valueTop);
        EXPECT_EQ(field->valueLabel()->margins().right, c.valueRight);
        EXPECT_EQ(field->captionLabel()->isVisible(), c.captionShown);
        EXPECT_EQ(field->valueLabel()->isVisible(), c.valueShown);
        // Hidden labels keep their space.
        EXPECT_TRUE(field->valueLabel()->takesSpace());
        EXPECT_EQ(bool(field->upButton()), c.buttons);
        // Two labels and two buttons. Switching the buttons off takes them out of the children
        // instead of hiding them.
        EXPECT_EQ(field->children().size(), c.buttons ? 4u : 2u);
        if (c.buttons) {
            // In field units: 13 wide at the right end of 120, each with half of the height of 22.
            EXPECT_EQ(field->upButton()->bounds(), (Rect{107, 0, 120, 11}));
            EXPECT_EQ(field->downButton()->bounds(), (Rect{107, 11, 120, 22}));
            EXPECT_TRUE(field->upButton()->isUp());
            EXPECT_FALSE(field->downButton()->isUp());
        }
    }
}

TEST_F(Spinners, ShowsTheValueNameAndHelpOfItsParameter)
{
    auto steps = makeStepsParameter(1, 16, 4);
    field->setParameter(steps);
    frame();
    EXPECT_EQ(field->valueLabel()->text(), L"4");
    EXPECT_EQ(field->captionLabel()->text(), L"Steps");
    EXPECT_EQ(field->getStyle<styles::DocTag>(), L"Steps of the gate");

    steps->setRaw(toRawData(int32_t(9)), ParameterSource::host);
    // Read without a frame in between, so the label has to follow the parameter directly.
    EXPECT_EQ(field->valueLabel()->text(), L"9");

    // A parameter without help text clears the previous one; the old one is no longer followed.
    auto gain = test::makeTestParameter(L"Gain", 0, 100, 25);
    field->setParameter(gain);
    frame();
    EXPECT_EQ(field->captionLabel()->text(), L"Gain");
    EXPECT_EQ(field->valueLabel()->text(), gain->getText());
    EXPECT_EQ(field->getStyle<styles::DocTag>(), L"");
    steps->setRaw(toRawData(int32_t(3)), ParameterSource::host);
    EXPECT_EQ(field->valueLabel()->text(), gain->getText());

    // Bound and unbound before a frame runs: the last call wins, and nothing of the steps
    // parameter may show.
    field->setParameter(steps);
    field->setParameter(nullptr);
    frame();
    EXPECT_EQ(field->valueLabel()->text(), L"");
    EXPECT_EQ(field->captionLabel()->text(), L"");
    EXPECT_EQ(field->getStyle<styles::DocTag>(), L"");
}

TEST_F(Spinners, PointerInputGivesTheseValues)
{
    struct Case
    {
        const char* what;
        // Normalised, like the expected value below.
        float start;
        std::function<void()> act;
        float value;
        std::vector<std::string> log;
    };
    // 100 units of drag move the value by 0.05, and up counts like right. With the fine modifier
    // held the same drag gives 0.01, a fifth of that.
    const std::vector<Case> cases = {
        {"100 units right", 0.5f, [this] { drag(100, 0); }, 0.55f, {"begin", "0.550", "end"}},
        {"100 units up", 0.5f, [this] { drag(0, -100); }, 0.55f, {"begin", "0.550", "end"}},
        {"100 units down", 0.5f, [this] { drag(0, 100); }, 0.45f, {"begin", "0.450", "end"}},
        {"fine drag", 0.5f, [this] {
             ui->modifierDown(spinnerShift);
             drag(100, 0);
             ui->modifierUp(spinnerShift);
         },
         0.51f, {"begin", "0.510", "end"}},
        {"wheel with its modifier", 0.5f, [this] {
             // The wheel acts where the pointer is, so the pointer goes over the field first.
             overField();
             ui->modifierDown(spinnerCommand);
             ui->mouseWheel(false, 0, 1);
             ui->modifierUp(spinnerCommand);
             // No button release closes a wheel gesture, so time passes before the log is compared
             // with its "end".
             frame(300);
             frame();
         },
         0.55f, {"begin", "0.550", "end"}},
        {"double click does not reset", 0.5f, [this] {
             overField();
             ui->mouseDoubleClick(0);
             ui->mouseUp(0);
         },
         0.5f, {}},
        {"arrow buttons leave a float parameter alone", 0.5f, [this] {
             // Both buttons are clicked; the empty log shows that not even a gesture was begun.
             clickOn(*field->upButton());
             clickOn(*field->downButton());
         },
         0.5f, {}},
    };
    auto gain = test::makeTestParameter(L"Gain", 0, 100, 25);
    field->setParameter(gain);
    test::GestureLog log;
    log.watch(*gain);
    frame();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gain->setNormalised(c.start, ParameterSource::host);
        // Setting the start value may be logged too, so the log is emptied between that and the
        // input.
        log.entries.clear();
        c.act();
        EXPECT_NEAR(gain->getNormalised(), c.value, 1e-5f);
        EXPECT_EQ(log.entries, c.log);
        // Checked in the cases without a gesture too: no input may leave one open.
        EXPECT_FALSE(gain->gestureActive);
    }
}

TEST_F(Spinners, ArrowButtonsStepAnIntegerParameterWithWrapAround)
{
    struct Case
    {
        const char* what;
        int32_t start;
        bool up;
        int32_t value;
    };
    // The range is 1 to 16, so the last two cases start at its ends.
    const std::vector<Case> cases = {
        {"up", 4, true, 5},
        {"down", 4, false, 3},
        {"up at the maximum gives the minimum", 16, true, 1},
        {"down at the minimum gives the maximum", 1, false, 16},
    };
    auto steps = makeStepsParameter(1, 16, 4);
    field->setParameter(steps);
    test::GestureLog log;
    log.watch(*steps);
    frame();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets its own start value, so none depends on the step before it.
        steps->setRaw(toRawData(c.start), ParameterSource::host);
        log.entries.clear();
        clickOn(c.up ? *field->upButton() : *field->downButton());
        EXPECT_EQ(steps->value, c.value);
        // One editor change, without a gesture of its own.
        EXPECT_EQ(log.entries.size(), 1u);
        frame();
        EXPECT_EQ(field->valueLabel()->text(), std::to_wstring(c.value));
    }
}

TEST_F(Spinners, AHeldArrowButtonStepsOnceAndAPressThatLeavesStepsNever)
{
    auto steps = makeStepsParameter(0, 100, 10);
    field->setParameter(steps);
    frame();
    const Rect up = field->upButton()->boundsInWindow();
    ui->mouseMoveTo(up.centerX(), up.centerY());
    ui->mouseDown(0);
    // The button stays down for 50 frames; a button that repeats would go past 11.
    for (int i = 0; i < 50; ++i)
        frame();
    ui->mouseUp(0);
    EXPECT_EQ(steps->value, 11);

    // The pointer still lies over the up button from the first press. The release comes at (60,
    // 41), inside the field but outside the button, so it must not count as a click.
    ui->mouseDown(0);
    ui->mouseMoveTo(60, 41);
    ui->mouseUp(0);
    EXPECT_EQ(steps->value, 11);
}

TEST_F(Spinners, ARightClickAsksForTheParametersContextMenu)
{
    auto steps = makeStepsParameter(0, 100, 10);
    field->setParameter(steps);
    frame();
    std::vector<std::shared_ptr<ParameterBase>> asked;
    auto token = std::make_shared<int>(0);
    // The listener sits on the root while the click lands on the field, so the event has to travel
    // up the tree.
    ui->root()->eventSlot<ParameterContextEvent>().connect(
        token, [&asked](ParameterContextEvent& e) { asked = e.parameters(); });
    overField();
    ui->mouseDown(1);
    ui->mouseUp(1);
    ASSERT_EQ(asked.size(), 1u);
    // The pointers are compared, so the event has to carry the bound parameter itself and not a
    // copy.
    EXPECT_EQ(asked[0], steps);
    // The right button neither steps nor drags the value.
    EXPECT_EQ(steps->value, 10);
}

} // namespace
} // namespace corvid
