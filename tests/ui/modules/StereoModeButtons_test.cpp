// The stereo mode selector: icons and help texts from the two parameters, clicks as
// gestures, paddings per orientation.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/ui/modules/StereoModeButtons.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// Checks a three button selector that shows one integer parameter and takes its icons and texts
// from a second one. Tests change the parameters from the host side, or click and select, then run
// a frame before looking at the buttons. The fixture logs the mode parameter's gesture and value
// signals, so the order of an edit can be compared as one list. Choices start at 0, and their
// range is wider than the buttons for the mode, which lets a test reach a value that no button
// stands for.
std::shared_ptr<Parameter<int32_t, false>> makeChoice(const wchar_t* name, int32_t maximum)
{
    auto p = std::make_shared<Parameter<int32_t, false>>();
    p->setup(name, 0, std::make_shared<LinearMapper<int32_t>>(0, maximum),
             std::make_shared<RawFormatter<int32_t>>(false, 0, L""), false, L"", false, 0, 2, true);
    return p;
}

// Binds both parameters and runs a frame before connecting the log, so signals from the setup do
// not show up in a test. The log reads the value while the signal is being delivered, so "changed
// 2" also proves that the new value was already in place.
class StereoModeTest : public test::UIFixture<>
{
protected:
    StereoModeTest() : UIFixture(200, 200)
    {
        selector->setModeParameter(mode);
        selector->setMidSideParameter(midSide);
        ui->root()->addChild(selector);
        frame();
        mode->onGestureBegin.connect([this] { log.push_back("begin"); });
        mode->onGestureEnd.connect([this] { log.push_back("end"); });
        mode->onValueChanged.connect([this] { log.push_back("changed " + std::to_string(mode->value)); });
    }

    // Which icon each button shows, as (selected, midSide) of the table.
    bool shows(int button, bool selected, bool midSide)
    {
        // Compares by pointer and asks for a single child, so an old icon left beside the new one
        // fails as well.
        const auto& children = selector->button(button)->children();
        return children.size() == 1 && children[0] == selector->icon(button, selected, midSide);
    }
    std::wstring help(int button) { return selector->button(button)->getStyle<styles::DocTag>(); }
    // Presses and releases at the button's centre through the real input path, then runs a frame
    // so that the new icons can be checked.
    void click(int button)
    {
        const Rect r = selector->button(button)->boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }

    // Declared first, so it exists before the selector is constructed and outlives it.
    test::BundleResources resources;
    // The maximum is 3 although the buttons stand for 0 to 2; at 3 none of them is selected.
    std::shared_ptr<Parameter<int32_t, false>> mode = makeChoice(L"Stereo mode", 3);
    std::shared_ptr<Parameter<int32_t, false>> midSide = makeChoice(L"Mid/side", 1);
    std::shared_ptr<StereoModeButtons> selector = std::make_shared<StereoModeButtons>();
    std::vector<std::string> log;
};

TEST_F(StereoModeTest, IconsFollowModeAndChannelPair)
{
    struct Case
    {
        int32_t mode, midSide;
        bool selected[3];
    };
    const Case cases[] = {
        {0, 0, {true, false, false}}, {1, 0, {false, true, false}}, {2, 0, {false, false, true}},
        {0, 1, {true, false, false}}, {2, 1, {false, false, true}}, {3, 0, {false, false, false}},
        {3, 1, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", mid/side " << c.midSide);
        // Sent as the host's change, so the buttons must follow edits that did not come from them.
        mode->setRawValue(c.mode, ParameterSource::host);
        midSide->setRawValue(c.midSide, ParameterSource::host);
        frame();
        for (int b = 0; b < 3; ++b)
            EXPECT_TRUE(shows(b, c.selected[b], c.midSide != 0)) << "button " << b;
    }
}

// Goes through all twelve icons. The four for a selected channel button keep their drawing's
// colours and the other eight are tinted, including the selected icon for both channels.
TEST_F(StereoModeTest, IconsAreTheBundleDrawingsScaledAndTinted)
{
    for (int b = 0; b < 3; ++b)
        for (bool selected : {false, true})
            for (bool ms : {false, true}) {
                const auto& icon = selector->icon(b, selected, ms);
                EXPECT_FALSE(icon->paths().empty());
                EXPECT_FLOAT_EQ(icon->scale(), 0.4f);
                // Only the selected channel icons keep their own colours.
                EXPECT_EQ(icon->isOverrideColor(), !(selected && b > 0));
            }
    EXPECT_EQ(selector->icon(0, true, false)->color(), themePalette().handle);
    EXPECT_EQ(selector->icon(1, false, true)->color(), themePalette().main_background);
}

TEST_F(StereoModeTest, HelpTextsFollowPrefixAndChannelPair)
{
    EXPECT_EQ(help(0), L"Edit both channels");
    EXPECT_EQ(help(1), L"Edit left channel only");
    EXPECT_EQ(help(2), L"Edit right channel only");
    // The second parameter renames the channel pair without touching the mode, which stays 0.
    midSide->setRawValue(1, ParameterSource::host);
    frame();
    EXPECT_EQ(help(1), L"Edit mid channel only");
    EXPECT_EQ(help(2), L"Edit side channel only");
    EXPECT_EQ(mode->value, 0);
    // The prefix replaces the first word of each text, and the pair chosen before stays in force.
    selector->setPrefix(L"Apply to");
    frame();
    EXPECT_EQ(help(0), L"Apply to both channels");
    EXPECT_EQ(help(2), L"Apply to side channel only");
}

TEST_F(StereoModeTest, ClickSetsTheModeInsideOneGesture)
{
    click(2);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "changed 2", "end"}));
    EXPECT_TRUE(shows(2, true, false));
    EXPECT_TRUE(shows(0, false, false));
    // Cleared so that the second click's signals stand alone; equal values emit no change, but the
    // gesture still opens and closes.
    log.clear();
    click(2); // the selected one again: a gesture without a change
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(StereoModeTest, EditsAreMarkedAsTheEditorsAndKeepAnOpenGesture)
{
    int source = 0;
    // Connected for changes marked as the user's, so it stays at 0 if the selection is sent under
    // another source.
    mode->onValueChanged.connect([&source] { source = 1; }, ParameterSource::user);
    selector->select(1);
    EXPECT_EQ(source, 1);
    // A gesture already open (another control's drag) is closed by the selection, once.
    log.clear();
    // The log shows a single begin, the one from this line: the selection opens no second gesture,
    // yet its end closes this one.
    mode->beginGesture();
    selector->select(0);
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "changed 0", "end"}));
}

// The handler turns a candidate of 1 into 2 and lets others through, so selecting 1 stores 2.
// Selecting 7 is then held to the maximum 3, and -4 to the minimum 0.
TEST_F(StereoModeTest, ChangingHandlersDecideAndTheRangeClamps)
{
    mode->onValueChanging.connect([](ParameterBase&, ParameterRawData* candidate) {
        if (fromRawData<int32_t>(*candidate) == 1)
            *candidate = toRawData(int32_t(2));
    });
    selector->select(1);
    EXPECT_EQ(mode->value, 2);
    selector->select(7);
    EXPECT_EQ(mode->value, 3);
    selector->select(-4);
    EXPECT_EQ(mode->value, 0);
}

TEST_F(StereoModeTest, WithoutAModeParameterClicksDoNothing)
{
    // The old parameter is still alive and logged, so the empty log shows that the click did not
    // reach it.
    selector->setModeParameter(nullptr);
    frame();
    EXPECT_NO_THROW(click(1));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(shows(0, true, false)); // no mode reads as 0
}

// The new parameter's value shows without any change signal after binding. The old one then moves
// to 2, and button 1 must stay selected.
TEST_F(StereoModeTest, RebindingShowsTheNewParameterAndDropsTheOld)
{
    auto other = makeChoice(L"Other", 2);
    other->setRawValue(1, ParameterSource::host);
    selector->setModeParameter(other);
    frame();
    EXPECT_TRUE(shows(1, true, false));
    mode->setRawValue(2, ParameterSource::host);
    frame();
    EXPECT_TRUE(shows(1, true, false));
}

// Insets run top, right, bottom, left. In a row the first button gets 5 instead of 3 on its left
// and the last on its right. In a column the first gets 6 instead of 4 at the top and the last at
// the bottom. The middle button stays even.
TEST_F(StereoModeTest, PaddingsWidenTheOuterEnds)
{
    struct Case
    {
        int32_t orientation;
        Insets paddings[3];
    };
    const Case cases[] = {
        {ListContainer::Row, {{2, 3, 2, 5}, {2, 3, 2, 3}, {2, 5, 2, 3}}},
        {ListContainer::Column, {{6, 5, 4, 5}, {4, 5, 4, 5}, {4, 5, 6, 5}}},
    };
    for (const Case& c : cases) {
        selector->setOrientation(c.orientation);
        frame();
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(selector->button(b)->padding(), c.paddings[b]) << "orientation " << c.orientation << " button " << b;
    }
}

} // namespace
} // namespace corvid
