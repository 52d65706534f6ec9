// The roll-off spinner: the number of the parameter's text beside its unit, binding and
// unbinding, the text colour while hovered or dragged, and its edits, one gesture each.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/RollOffSpinner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Drives a roll-off spinner through a simulated pointer and compares its labels, colours and
// parameter with what is expected. The fixture binds the spinner to a slope parameter running from
// 0 to 48, so the starting 12 is 0.25 normalised, and a gesture log watches the same parameter.
// Tests act through the fixture's ui, run a frame where layout or hover must catch up, and then
// read the labels, the log or the parameter.
constexpr int shift = 0;
constexpr int command = 1;
// The two colours have to differ, or the colour steps could not tell a hovered label from one at
// rest.
constexpr uint32_t kHandle = 0xFFFF8000;
constexpr uint32_t kActive = 0xFF00C0FF;

// The whole number, then the suffix exactly as given ("12 dB/oct", "12dB/oct").
class SuffixText : public RawFormatter<float>
{
public:
    explicit SuffixText(std::wstring suffix) : RawFormatter<float>(false, 0, L""), suffix(std::move(suffix)) {}
    // Rounding matters because the value has been through normalised form: a 24 that comes back as
    // 23.9999 still prints "24", where truncation would give "23".
    std::wstring format(float value) const override { return std::to_wstring(std::lround(value)) + suffix; }
    std::wstring suffix;
};

// The linear range of 0 to 48 ties the numbers in the tests together: a normalised value is the
// slope divided by 48, and the default 12 is 0.25.
std::shared_ptr<Parameter<float, false>> slopeParameter(const std::wstring& suffix, const std::wstring& help = L"")
{
    auto p = std::make_shared<Parameter<float, false>>();
    p->setup(L"Slope", 12.0f, std::make_shared<LinearMapper<float>>(0, 48), std::make_shared<SuffixText>(suffix),
             true, help, false, 1, 2, true);
    return p;
}

class RollOffSpinnerTest : public test::UIFixture<>
{
protected:
    std::shared_ptr<equalizer::RollOffSpinner> spinner = std::make_shared<equalizer::RollOffSpinner>();
    std::shared_ptr<Parameter<float, false>> slope = slopeParameter(L" dB/oct", L"How steeply the filter falls");
    // Members are destroyed in reverse order, so the log goes before the parameter it watches.
    // Keep it declared after the slope.
    test::GestureLog log;

    RollOffSpinnerTest() : test::UIFixture<>(200, 100)
    {
        spinner->setFixedSize(64, 16);
        spinner->setMarginsLeftTop(50, 40);
        spinner->setStyle<styles::HandleColor>(kHandle);
        spinner->setStyle<styles::ActiveColor>(kActive);
        spinner->updateTextColour();
        ui->root()->addChild(spinner);
        spinner->setParameter(slope);
        log.watch(*slope);
        frame();
        // The spinner covers x 50 to 114 and y 40 to 56, so the pointer starts outside it and no
        // test begins hovered.
        ui->mouseMoveTo(10, 10);
        frame();
    }
    std::wstring shown() const { return spinner->valueLabel()->text(); }
    uint32_t valueColour() const { return spinner->valueLabel()->getStyle<styles::TextColor>(); }
    uint32_t unitColour() const { return spinner->children().at(1)->getStyle<styles::TextColor>(); }
    // The pointer event carries both a target and a travel. Both come from the same dx and dy
    // here, so they agree whichever one the receiver reads.
    void move(float dx, float dy)
    {
        const Point at = ui->mousePosition();
        ui->mouseMove(at.x + dx, at.y + dy, dx, dy);
        frame();
    }
};

TEST_F(RollOffSpinnerTest, ShowsTheNumberBeforeTheFirstSpaceOrTheWholeText)
{
    const struct
    {
        std::wstring unit;
        float value;
        std::wstring expected;
    } cases[] = {
        {L" dB/oct", 12.0f, L"12"},
        {L" dB/oct", 24.0f, L"24"},
        {L" dB / oct", 48.0f, L"48"},
        {L"dB/oct", 36.0f, L"36dB/oct"},
        {L"", 6.0f, L"6"},
    };
    for (const auto& c : cases) {
        auto p = slopeParameter(c.unit);
        spinner->setParameter(p);
        // The value changes after binding, so the text has to follow the parameter and not just be
        // read once. For example 36 / 48 = 0.75 comes back as "36dB/oct", kept whole because it
        // has no space.
        p->setNormalised(c.value / 48.0f, ParameterSource::host);
        EXPECT_EQ(shown(), c.expected);
    }
    EXPECT_EQ(spinner->children().at(1)->children().size(), 0u);
    // The last parameter bound had an empty suffix, yet the unit still reads "dB/oct": that label
    // does not take its text from the parameter.
    EXPECT_EQ(std::static_pointer_cast<Label>(spinner->children().at(1))->text(), L"dB/oct");
}

TEST_F(RollOffSpinnerTest, BindingNothingClearsTheTextAndTheHelpText)
{
    EXPECT_EQ(shown(), L"12");
    EXPECT_EQ(spinner->getStyle<styles::DocTag>(), L"How steeply the filter falls");
    spinner->setParameter(nullptr);
    EXPECT_EQ(shown(), L"");
    EXPECT_EQ(spinner->getStyle<styles::DocTag>(), L"");
    // The old parameter no longer reaches the spinner.
    slope->setNormalised(1.0f, ParameterSource::host);
    // A connection left behind would show "48" here, the text for a normalised 1.
    EXPECT_EQ(shown(), L"");
    // A parameter without help text leaves none behind either.
    spinner->setParameter(slope);
    // The slope with help text is bound just before, so there is something to clear. This
    // replacement uses the default empty help.
    spinner->setParameter(slopeParameter(L" dB/oct"));
    EXPECT_EQ(spinner->getStyle<styles::DocTag>(), L"");
}

TEST_F(RollOffSpinnerTest, LabelsTakeTheHandleColourWhileHoveredOrDragged)
{
    // The steps build on each other and must stay in order: the button pressed in "dragging" is
    // held until "released outside". The drag goes from (80, 44) to (180, 84), which is off the
    // spinner but still inside the 200 by 100 window.
    const struct
    {
        const char* what;
        std::function<void()> act;
        uint32_t colour;
    } steps[] = {
        {"at rest", [] {}, kActive},
        {"hovered", [this] { ui->mouseMoveTo(80, 48); frame(); }, kHandle},
        {"dragging", [this] { ui->mouseDown(0); move(0, -4); }, kHandle},
        {"dragged outside", [this] { move(100, 40); }, kHandle},
        {"released outside", [this] { ui->mouseUp(0); ui->mouseMoveTo(5, 5); frame(); }, kActive},
        {"hovered again", [this] { ui->mouseMoveTo(80, 48); frame(); }, kHandle},
        {"left", [this] { ui->mouseMoveTo(5, 5); frame(); }, kActive},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(valueColour(), s.colour) << s.what;
        EXPECT_EQ(unitColour(), s.colour) << s.what;
    }
}

TEST_F(RollOffSpinnerTest, EditsFollowTheDragHandlerOneGestureEach)
{
    // Each case starts at 0.25. A drag of 400 units would add 1.0 and reach 1.25, so the result
    // stops at 1. With shift, 40 units up add 40 / 400 / 5 = 0.02, giving 0.27. One wheel step
    // adds 0.05, giving 0.30.
    const struct
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> log;
        float value;
    } cases[] = {
        {"400 units of drag cover the range", [this] {
             ui->mouseMoveTo(80, 48);
             ui->mouseDown(0);
             move(400, 0);
             ui->mouseUp(0);
         },
         {"begin", "1.000", "end"}, 1.0f},
        {"fine drag is a fifth", [this] {
             ui->mouseMoveTo(80, 48);
             ui->modifierDown(shift);
             ui->mouseDown(0);
             move(0, -40);
             ui->mouseUp(0);
             ui->modifierUp(shift);
         },
         {"begin", "0.270", "end"}, 0.27f},
        {"wheel with its modifier", [this] {
             ui->mouseMoveTo(80, 48);
             ui->modifierDown(command);
             ui->mouseWheel(false, 0, 1);
             ui->modifierUp(command);
             // A wheel step has no button release to close its gesture, so more frames run before
             // the log is checked for its "end".
             frame(300);
             frame();
         },
         {"begin", "0.300", "end"}, 0.30f},
        {"double click resets", [this] {
             // Moved away from 0.25 first, or the reset to the default 12 / 48 = 0.25 would change
             // nothing. This host change is absent from the expected log, which lists the reset
             // alone.
             slope->setNormalised(0.9f, ParameterSource::host);
             ui->mouseMoveTo(80, 48);
             ui->mouseDoubleClick(0);
         },
         {"begin", "0.250", "end"}, 0.25f},
    };
    for (const auto& c : cases) {
        // The value is reset before the log is cleared, so the entries compared below come from
        // the action alone.
        slope->setNormalised(0.25f, ParameterSource::host);
        log.entries.clear();
        c.act();
        EXPECT_EQ(log.entries, c.log) << c.what;
        // The log prints three decimals, so 0.2704 would pass there as "0.270" but fails this
        // closer check.
        EXPECT_NEAR(slope->getNormalised(), c.value, 1e-5f) << c.what;
        // Leaving the spinner ends the hover, so the next case enters it afresh.
        ui->mouseMoveTo(5, 5);
        frame();
    }
}

} // namespace
} // namespace corvid
