// The help line follows the help text of whatever lies under the pointer.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/DocTagLabel.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvid {
namespace {

using test::place;

class DocTagLabels : public test::UIFixture<>
{
protected:
    // Places the label at y = 70, below the controls the tests put at the top, so it does not
    // cover them. The width determines how a long text is broken into lines.
    std::shared_ptr<DocTagLabel> addLabel(float width = 100)
    {
        auto label = std::make_shared<DocTagLabel>();
        label->setFixedSize(width, 20);
        label->setMarginsLeftTop(0, 70);
        ui->root()->addChild(label);
        frame();
        return label;
    }
    void moveTo(float x, float y)
    {
        ui->mouseMoveTo(x, y);
        frame();
    }
};

TEST_F(DocTagLabels, ShowsTheNearestHelpTextUnderThePointer)
{
    auto described = place(ui->root(), 0, 0, 100, 50);
    described->setStyle<styles::DocTag>(L"Sets the level.");
    // Has no text of its own, so the search goes up to its parent; the sibling after it has one,
    // which hides the parent's.
    auto inner = place(described, 10, 10, 20, 20);
    auto own = place(described, 50, 10, 20, 20);
    own->setStyle<styles::DocTag>(L"Own text.");
    auto plain = place(ui->root(), 120, 0, 50, 50);
    auto label = std::make_shared<DocTagLabel>();
    label->setFixedSize(100, 20);
    label->setMarginsLeftTop(0, 70);
    ui->root()->addChild(label);
    frame();

    struct Case
    {
        float x, y;
        const wchar_t* text;
    } cases[] = {{5, 5, L"Sets the level."}, {15, 15, L"Sets the level."}, {55, 15, L"Own text."},
                 {130, 10, L""}, {55, 15, L"Own text."}};
    // The order matters: the fourth point lies over a control with no text on it, which must empty
    // the label, and the fifth shows that a text comes back afterwards.
    for (const auto& c : cases) {
        ui->mouseMoveTo(c.x, c.y);
        frame();
        EXPECT_EQ(label->label()->text(), c.text) << c.x << "," << c.y;
    }
    EXPECT_EQ(DocTagLabel::helpTextOf(nullptr), L"");
}

TEST_F(DocTagLabels, ACapturedControlKeepsItsTextWhileThePointerCrossesOthers)
{
    auto knob = place(ui->root(), 0, 0, 40, 40);
    knob->setStyle<styles::DocTag>(L"Knob text.");
    auto silent = place(ui->root(), 50, 0, 40, 40);
    auto other = place(ui->root(), 100, 0, 40, 40);
    other->setStyle<styles::DocTag>(L"Other text.");
    auto label = addLabel();

    struct Case
    {
        const char* name;
        std::shared_ptr<UIComponent> pressed;
        const wchar_t* whileDragging;
    };
    const Case cases[] = {
        {"with a text", knob, L"Knob text."},
        {"without one", silent, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect r = c.pressed->boundsInWindow();
        moveTo(r.left + 5, r.top + 5);
        ui->mouseDown(0);
        ui->captureMouse(c.pressed, false);
        frame();
        // The pointer is now over the other control, yet the captured one still decides. That
        // holds for one without a text as well: the label stays empty and does not borrow the text
        // beneath the pointer.
        moveTo(110, 10);
        EXPECT_EQ(label->label()->text(), c.whileDragging);
        // Once the capture ends, the label turns to what lies under the pointer, without another
        // mouse move.
        ui->releaseMouseCapture();
        ui->mouseUp(0);
        frame();
        EXPECT_EQ(label->label()->text(), L"Other text.");
    }
}

TEST_F(DocTagLabels, AReboundHoveredControlShowsItsNewTextAtOnce)
{
    auto control = place(ui->root(), 0, 0, 40, 40);
    control->setStyle<styles::DocTag>(L"Gain.");
    auto label = addLabel();
    moveTo(10, 10);
    ASSERT_EQ(label->label()->text(), L"Gain.");
    // The pointer stays where it is, so the label has to notice the changed style itself and not
    // wait for a new hovered control.
    control->setStyle<styles::DocTag>(L"Frequency.");
    frame();
    EXPECT_EQ(label->label()->text(), L"Frequency.");
}

TEST_F(DocTagLabels, LongTextStepsThroughItsLinesAndEqualTextsDoNotRestart)
{
    const std::wstring text = L"First line here. Second line here. Third line here.";
    auto a = place(ui->root(), 0, 0, 40, 40);
    a->setStyle<styles::DocTag>(text);
    auto b = place(ui->root(), 50, 0, 40, 40);
    b->setStyle<styles::DocTag>(text);
    auto label = addLabel(90);
    moveTo(10, 10);
    // Fatal, because the expected sequence holds only if the width of 90 breaks the text into
    // three lines.
    ASSERT_EQ(label->label()->lineCount(), 3);
    EXPECT_EQ(label->lineIndex(), 0);
    std::vector<int32_t> seen{0};
    // Records each change of line and stops after five entries, or after 500 frames if the
    // stepping stalls. At the second entry the pointer moves to the other control with the same
    // text; a restart there would put 0 after 1 in place of 2.
    for (int i = 0; i < 500 && seen.size() < 5; ++i) {
        frame(20);
        if (label->lineIndex() != seen.back())
            seen.push_back(label->lineIndex());
        if (seen.size() == 2)
            moveTo(60, 10); // the same text: the cycle goes on
    }
    // Through the three lines, then in again from below at the first.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, -1, 0}));
}

} // namespace
} // namespace corvid
