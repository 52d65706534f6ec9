// The legacy-mode warning's visibility and help text, and what the notices do where
// the editor is shown in no window.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/LogicHackWarning.h"
#include "engine/ui/widgets/VersionMismatchDialog.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

// The wanted state goes in as the raw value 1 or 0, so a flag made with true is already raised
// before a warning is built on it.
std::shared_ptr<Parameter<bool, false>> makeFlag(bool on)
{
    auto flag = std::make_shared<Parameter<bool, false>>();
    flag->setup(L"Flag", on ? 1 : 0, std::make_shared<BoolMapper>(), std::make_shared<RawFormatter<bool>>(), false,
                L"", false, 0, 0, false);
    return flag;
}

class Notices : public test::UIFixture<>
{
protected:
    test::BundleResources resources;
};

TEST_F(Notices, TheWarningShowsOnceTheFlagIsSeenSetAndStays)
{
    struct Step
    {
        const char* name;
        int value; // -1: no change
        UIComponent::Visibility expected;
    };
    // Both starting states run the same steps. From false the expected path is Gone, Visible,
    // Visible: lowering the flag again does not hide a warning that has been shown.
    for (bool initially : {false, true}) {
        auto flag = makeFlag(initially);
        auto warning = std::make_shared<LogicHackWarning>(flag);
        ui->root()->addChild(warning);
        frame();
        const Step steps[] = {
            {"as built", -1, initially ? UIComponent::Visible : UIComponent::Gone},
            {"raised", 1, UIComponent::Visible},
            {"lowered", 0, UIComponent::Visible},
        };
        for (const Step& s : steps) {
            if (s.value >= 0)
                flag->setRawValue(s.value, ParameterSource::host);
            // No frame runs between setting the value and this check, so the visibility has to
            // change within setRawValue itself.
            EXPECT_EQ(warning->visibility(), s.expected) << s.name << " from " << initially;
        }
        if (!initially) {
            // Gone takes no space.
            auto fresh = std::make_shared<LogicHackWarning>(makeFlag(false));
            // This one is never added to the UI, so the answer comes from its construction alone
            // and not from a layout pass.
            EXPECT_FALSE(fresh->takesSpace());
        }
        // The root is shared by both passes of the loop, so the warning is taken out before the
        // next one is added.
        warning->removeFromParent();
    }
}

TEST_F(Notices, TheWarningIsAnIconWithAHelpText)
{
    auto warning = std::make_shared<LogicHackWarning>(makeFlag(true));
    ui->root()->addChild(warning);
    frame();
    EXPECT_EQ(warning->getStyle<styles::DocTag>(), L"Logic legacy mode - click for info.");
    const auto& button = warning->warningButton();
    EXPECT_EQ(button->text(), L"");
    EXPECT_EQ(button->icon(), L"icons/warning.vec");
    EXPECT_FALSE(button->iconDrawing()->paths().empty());
    EXPECT_EQ(button->size().width, 15);
    EXPECT_EQ(button->getStyle<TextButton::IconScale>(), 1.0f);
}

TEST_F(Notices, WithoutAWindowNothingOpens)
{
    auto warning = std::make_shared<LogicHackWarning>(makeFlag(true));
    // Detached: a click does nothing.
    warning->openExplanation();
    EXPECT_EQ(warning->explanation(), nullptr);
    // In a UI shown in no window: nothing either, and nothing is dereferenced.
    ui->root()->addChild(warning);
    frame();
    // The bounds are read after the frame that lays the warning out, so the click at their centre
    // goes the way a user's click would, through the UI and not by a direct call.
    const Rect r = warning->warningButton()->boundsInWindow();
    ui->mouseMoveTo(r.centerX(), r.centerY());
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(warning->explanation(), nullptr);
    EXPECT_EQ(openVersionMismatchDialog(ui, makeFlag(true)), nullptr);
    // The one child is the warning added above; a popup left behind would make it two.
    EXPECT_EQ(ui->root()->children().size(), 1u) << "no popup was left in the editor";
}

TEST_F(Notices, AWarningWithoutAFlagStaysHidden)
{
    auto warning = std::make_shared<LogicHackWarning>(nullptr);
    ui->root()->addChild(warning);
    frame();
    EXPECT_EQ(warning->visibility(), UIComponent::Gone);
    // The direct call shows that the missing flag does not matter here, as openExplanation also
    // has to cope with a null one.
    warning->openExplanation();
    EXPECT_EQ(warning->explanation(), nullptr);
}

} // namespace
} // namespace corvid
