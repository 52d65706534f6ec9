// The knob read-outs: click, double-click and drag told apart on the frame clock, the text
// field's Return, Escape and focus loss, the field's length, and the Trim numbers.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/gfx/Image.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "products/vandrel/ui/CorvidKnob.h"
#include "products/vandrel/ui/KnobParameterLabel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvid::vandrel {
namespace vandrel_readout_test {

TEST(VandrelTrimFormatter, OneDecimalWithoutTrailingZeroAndASpacedZero)
{
    const TrimFormatter f;
    const std::pair<float, const wchar_t*> cases[] = {
        {-12, L"-12"}, {-3.5f, L"-3.5"}, {-0.3f, L"-0.3"}, {-6.96f, L"-7"}, {0, L" 0"}, {-0.04f, L" 0"}, {-11.5f, L"-11.5"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(f.format(value), text) << value;
}

// The typographic minus U+2212 and the plain hyphen both count as a sign, a comma works as the
// decimal point, and text after the number is ignored. Text without a number gives 0, which is
// also the top of the Trim range.
TEST(VandrelTrimFormatter, ParsesCommasMinusSignsAndUnits)
{
    const TrimFormatter f;
    const std::pair<const wchar_t*, float> cases[] = {
        {L"\u22123,5", -3.5f}, {L"-3,5", -3.5f}, {L"-3.5", -3.5f}, {L"-3.5 dB", -3.5f}, {L"abc", 0}, {L"", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_FLOAT_EQ(f.parse(text), value);
}

// Puts a knob with its read-out as a child into a 300 by 200 window, plus a second focusable
// component that can take the focus away. Tests drive it with raw mouse and key events and move
// time on with frame().
class VandrelReadoutTest : public corvid::test::UIFixture<>
{
protected:
    VandrelReadoutTest() : corvid::test::UIFixture<>(300, 200)
    {
        KnobSkin skin;
        // A plain one-frame picture made in memory gives the knob a face without loading any
        // resource.
        skin.normalImage = Image::makeFromPixels(100, 100, std::vector<uint32_t>(100 * 100, 0xFF404040u));
        skin.columns = skin.rows = skin.frameCount = 1;
        knob->setSkin(skin);
        knob->setMarginsLeftTop(20, 20);
        // The read-out lies on top of the knob, so a press on it lands on a child. With this set
        // the knob's drag handler takes such presses too, which the drag test depends on.
        knob->dragHandler.acceptChildTargets = true;
        knob->setParameter(trim);
        label->setMarginsLeftTop(20, 60);
        // Five characters are just enough for -11.5.
        label->setMaxTextLength(5);
        label->setParameter(shown);
        knob->addChild(label);
        ui->root()->addChild(knob);
        elsewhere->setFocusable(true);
        elsewhere->setFixedSize(10, 10);
        elsewhere->setMarginsLeftTop(250, 150);
        ui->root()->addChild(elsewhere);
        // Lays the tree out once, so that labelCentre() finds real bounds.
        frame();
    }
    static std::shared_ptr<Parameter<float, false>> makeTrim()
    {
        auto p = std::make_shared<Parameter<float, false>>();
        p->setup(L"Trim", 0, std::make_shared<LinearMapper<float>>(-12, 0), std::make_shared<TrimFormatter>(), false,
                 L"", false, 1, 2, true);
        return p;
    }
    Point labelCentre() const
    {
        const Rect r = label->valueLabel()->boundsInWindow();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Leaves the button down, so the caller decides whether the press becomes a click or a drag.
    void pressLabel()
    {
        const Point at = labelCentre();
        ui->mouseMoveTo(at.x, at.y);
        ui->mouseDown(0);
    }
    // Sends characters as text input, without key events. An empty string sends nothing and only
    // runs a frame, which is how the untouched case works.
    void type(const std::wstring& text)
    {
        for (wchar_t c : text)
            ui->textInput(int(c));
        frame();
    }
    void key(int code)
    {
        ui->keyDown(code);
        ui->keyUp(code);
        frame();
    }
    // The events of a double-click come in the order press, release, double-click, release, with
    // no frame between them, so the delayed single click gets no tick in which to open the field
    // first.
    void openByDoubleClick()
    {
        pressLabel();
        ui->mouseUp(0);
        ui->mouseDoubleClick(0);
        ui->mouseUp(0);
        frame();
        ASSERT_TRUE(label->isEditing());
    }

    // The order of these members matters, since later initialisers read earlier ones: shown copies
    // the pointer in trim, and label is built from knob.
    std::shared_ptr<Parameter<float, false>> trim = makeTrim();
    // The read-out shows the knob's parameter through formatter of its own.
    std::shared_ptr<Parameter<float, false>> shown = trim;
    std::shared_ptr<CorvidKnob> knob = std::make_shared<CorvidKnob>();
    std::shared_ptr<KnobParameterLabel> label = std::make_shared<KnobParameterLabel>(knob);
    std::shared_ptr<UIComponent> elsewhere = std::make_shared<UIComponent>();
};

TEST_F(VandrelReadoutTest, AClickOpensTheFieldAtTheFirstTickAHundredMillisecondsLater)
{
    trim->setRawValue(-3.5f, ParameterSource::host);
    pressLabel();
    ui->mouseUp(0);
    // Four ticks of 20 ms reach 80 ms and the field must still be closed. The fifth reaches 100 ms
    // and opens it.
    for (int i = 0; i < 4; ++i) {
        frame(20);
        EXPECT_FALSE(label->isEditing()) << (i + 1) * 20 << " ms";
    }
    frame(20);
    EXPECT_TRUE(label->isEditing());
    EXPECT_TRUE(label->editBox()->hasFocus());
    EXPECT_EQ(label->editBox()->text(), L"-3.5");
    // The whole text is selected, so the first character typed replaces it.
    EXPECT_EQ(label->editBox()->selectedText(), L"-3.5");
    EXPECT_EQ(label->valueLabel()->visibility(), UIComponent::Hidden) << "its room stays";
    EXPECT_FLOAT_EQ(trim->value, -3.5f);
}

TEST_F(VandrelReadoutTest, APressThatMovesTurnsTheKnobAndOpensNothing)
{
    trim->setRawValue(-6, ParameterSource::host);
    pressLabel();
    const Point at = ui->mousePosition();
    ui->mouseMove(at.x, at.y - 40, 0, -40);
    ui->mouseUp(0);
    // Waits 200 ms, twice the click delay, so a click still pending would have opened the field by
    // now.
    for (int i = 0; i < 10; ++i)
        frame(20);
    EXPECT_FALSE(label->isEditing());
    // Moving up 40 units at 0.0025 of the range per unit gives 0.1 of the range, which is 12 wide:
    // 1.2, so -6 becomes -4.8.
    EXPECT_NEAR(trim->value, -6 + 40 * 0.0025f * 12, 1e-4f);
}

TEST_F(VandrelReadoutTest, APressOnTheKnobOutsideTheReadOutOpensNothing)
{
    // The knob starts at (20, 20) and the read-out 60 further down, so this point is on the knob
    // but above the read-out.
    ui->mouseMoveTo(30, 30);
    ui->mouseDown(0);
    ui->mouseUp(0);
    for (int i = 0; i < 10; ++i)
        frame(20);
    EXPECT_FALSE(label->isEditing());
}

TEST_F(VandrelReadoutTest, ADoubleClickOpensAtOnceAndDoesNotResetTheKnob)
{
    trim->setRawValue(-9, ParameterSource::host);
    int resets = 0;
    knob->onReset.connect([&](CorvidKnob&) { ++resets; });
    openByDoubleClick();
    EXPECT_FLOAT_EQ(trim->value, -9);
    EXPECT_EQ(resets, 0);
    for (int i = 0; i < 10; ++i)
        frame(20);
    EXPECT_TRUE(label->isEditing()) << "the pending click was dropped";
}

TEST_F(VandrelReadoutTest, ReturnEscapeAndFocusLossEndEditing)
{
    struct Case
    {
        const char* what;
        std::wstring typed;
        int endKey; // 0: focus moves elsewhere
        float value;
    };
    // Numbers outside the range are clamped to its ends, so 5 gives 0 and -20 gives -12. Text
    // without a number is committed as 0. Escape drops what was typed, and losing the focus
    // commits it.
    const Case cases[] = {
        {"typed and Return", L"-11.5", KeyCodes::Return, -11.5f},
        {"above the range", L"5", KeyCodes::Return, 0},
        {"below the range", L"-20", KeyCodes::Return, -12},
        {"no number", L"abc", KeyCodes::Return, 0},
        {"Escape", L"-4", KeyCodes::Escape, -9},
        {"typed and left", L"-2", 0, -2},
        {"left untouched", L"", 0, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts again from -9, a value no typed entry yields, so an unchanged
        // parameter can be told from a committed one.
        trim->setRawValue(-9, ParameterSource::host);
        openByDoubleClick();
        type(c.typed);
        if (c.endKey)
            key(c.endKey);
        else {
            ui->setFocus(elsewhere);
            frame();
        }
        EXPECT_FALSE(label->isEditing());
        EXPECT_TRUE(label->valueLabel()->isVisible());
        EXPECT_FLOAT_EQ(trim->value, c.value);
    }
}

TEST_F(VandrelReadoutTest, TheFieldTakesItsLengthAndNoMore)
{
    struct Case
    {
        int length;
        std::wstring typed, kept;
    };
    // With a limit of 4 the fifth character of -11.5 is refused and -11. stays in the field, while
    // -3.5 fits exactly.
    for (const Case& c : {Case{5, L"-11.5", L"-11.5"}, Case{4, L"-11.5", L"-11."}, Case{4, L"-3.5", L"-3.5"}}) {
        SCOPED_TRACE(c.length);
        label->setMaxTextLength(c.length);
        openByDoubleClick();
        type(c.typed);
        EXPECT_EQ(label->editBox()->text(), c.kept);
        // Escape closes the field without touching the parameter, so the next case can open it
        // afresh.
        key(KeyCodes::Escape);
    }
    // The limit holds back typing only. The text the field opens with may be longer: five
    // characters here against a limit of 4.
    label->setMaxTextLength(4);
    trim->setRawValue(-11.5f, ParameterSource::host);
    openByDoubleClick();
    EXPECT_EQ(label->editBox()->text(), L"-11.5") << "a longer display text shows in full";
}

TEST_F(VandrelReadoutTest, TheViewLosingFocusEndsEditingAndKeepsUneditedText)
{
    trim->setRawValue(-9, ParameterSource::host);
    openByDoubleClick();
    ui->viewFocusLost();
    frame();
    EXPECT_FALSE(label->isEditing());
    EXPECT_FLOAT_EQ(trim->value, -9);
    // Only the window lost the focus; within the tree it passes to the label when the field
    // closes.
    EXPECT_TRUE(label->hasFocus());
}

TEST_F(VandrelReadoutTest, AGoneReadOutIsNoLongerToldOfTheViewsFocus)
{
    openByDoubleClick();
    // The tree's reference to the knob goes first, then the fixture's own references to label and
    // knob. There is nothing to compare afterwards: the test passes if the two focus calls return
    // normally.
    knob->removeFromParent();
    label.reset();
    knob.reset();
    ui->viewFocusLost(); // would reach a destroyed label
    ui->viewFocusGained();
}

} // namespace vandrel_readout_test
} // namespace corvid::vandrel
