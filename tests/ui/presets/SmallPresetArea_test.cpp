// The compact preset row: the name and edited mark following the controller, the
// "Untitled" placeholder, a long name's ellipsis, the pencil's signal and the name's
// browser popup; and the version label.
#include "ui/presets/BrowserTestSupport.h"

#include "control/ControlTestProduct.h"

#include "engine/platform/TextUtils.h"
#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/presets/SmallPresetArea.h"
#include "engine/ui/presets/VersionInfo.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <string>

namespace corvid {
namespace {

// A browser popup that only needs to exist.
class StillBrowser : public TipletPresetBrowserView
{
public:
    // The fixed size gives the popup an extent without any content; the overrides below do
    // nothing, so tests look at its parent and position alone.
    StillBrowser() { setFixedSize(100, 80); }
    void setCurrentFile(const std::vector<std::wstring>&) override {}
    void setStartLocation(const std::vector<std::wstring>&) override {}
    PresetFile chosenFile() const override { return {}; }
    void stepFile(int) override {}
};

// Fixture with a small preset area and the settings panel it works with, both on the controller of
// a test product. The browser popup is one StillBrowser made in advance, so a test can tell
// whether the popup is open by asking that object for its parent.
class SmallPresetAreaTest : public test::UIFixture<>
{
protected:
    SmallPresetAreaTest() : UIFixture(400, 200) {}

    void SetUp() override
    {
        // The factory hands out the same browser on each call and captures this fixture, so
        // TearDown has to take it back.
        setTipletPresetViews({[this](const std::shared_ptr<Controller>&) { return browser; }, nullptr});
        panel = std::make_shared<TipletSettingsPanel>(product.controller);
        area = std::make_shared<SmallPresetArea>(product.controller, panel);
        area->setFixedWidth(220);
        ui->root()->addChild(area);
        // As in a module frame, the panel lives in the same window.
        panel->setMarginsLeftTop(0, 100);
        ui->root()->addChild(panel);
        frame();
    }
    void TearDown() override
    {
        // A copy of the list, since removing a child changes the original.
        for (const auto& child : std::vector<std::shared_ptr<UIComponent>>(ui->root()->children()))
            child->removeFromParent();
        area.reset();
        panel.reset();
        // Clears the registered factory, which would otherwise keep a pointer to a destroyed
        // fixture.
        setTipletPresetViews({});
    }
    void click(const UIComponent& c)
    {
        // Clicks the middle of the component through the window's mouse input, so hit testing
        // takes part as it does for a user.
        const Rect r = c.boundsInWindow();
        ui->mouseMoveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }

    test::BundleResources resources;
    test::TestInstance product;
    std::shared_ptr<StillBrowser> browser = std::make_shared<StillBrowser>();
    std::shared_ptr<TipletSettingsPanel> panel;
    std::shared_ptr<SmallPresetArea> area;
};

TEST_F(SmallPresetAreaTest, NameAndEditedMarkFollowTheController)
{
    struct Case
    {
        const char* name;
        std::vector<std::wstring> location;
        std::wstring presetName;
        bool edited;
        std::wstring shown;
        bool italic;
        bool mark;
    };
    // The mark needs more than the edited flag: the case without a name and the one without a
    // location are both edited, and neither shows it. The italic style belongs to the "Untitled"
    // placeholder.
    const Case cases[] = {
        {"stored and edited", {L"user", L"Kick.preset"}, L"Kick", true, L"Kick", false, true},
        {"edit cleared", {L"user", L"Kick.preset"}, L"Kick", false, L"Kick", false, false},
        {"no name", {L"user", L"x.preset"}, L"", true, L"Untitled", true, false},
        {"stored nowhere", {}, L"Snare [b|x]", true, L"Snare [b|x]", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Order matters: the name must follow the file change alone, at once.
        product.controller->setCurrentPresetFile({c.location, c.presetName});
        // Read without a frame in between, so the label has to be updated during the controller's
        // call.
        EXPECT_EQ(area->nameLabel()->text(), c.shown);
        product.controller->setPresetEdited(c.edited);
        EXPECT_EQ(area->nameLabel()->getStyle<styles::TextItalic>(), c.italic);
        // Without mark-up, a name such as "Snare [b|x]" shows its brackets literally.
        EXPECT_FALSE(area->nameLabel()->markup());
        EXPECT_EQ(area->editedMark()->visibility(), c.mark ? UIComponent::Visible : UIComponent::Gone);
    }
}

TEST_F(SmallPresetAreaTest, LongNameEndsInAnEllipsisAndThePencilKeepsItsSize)
{
    // Eighty wide letters cannot fit into the area's 220 units, which leaves the name box to cut
    // the text.
    product.controller->setCurrentPresetFile({{L"user", L"x.preset"}, std::wstring(80, L'W')});
    frame();
    const Label& name = *area->nameLabel();
    EXPECT_LE(name.boundsInWindow().right, area->nameBox()->boundsInWindow().right);
    ASSERT_EQ(name.lineCount(), 1);
    const auto& pieces = name.laidOutLines()[0].pieces;
    ASSERT_FALSE(pieces.empty());
    EXPECT_TRUE(pieces.back().ellipsis);
    // The long name must take its space from the text, not from the button beside it.
    EXPECT_EQ(area->pencilButton()->size().width, 20);
    EXPECT_EQ(area->pencilButton()->size().height, 20);
}

TEST_F(SmallPresetAreaTest, PencilFiresOnceAndNameOpensTheBrowserOnlyWhenClosed)
{
    click(*area->pencilButton()); // no listener: nothing
    int edits = 0;
    area->onEditClicked().connect([&](SmallPresetArea& a) {
        EXPECT_EQ(&a, area.get());
        ++edits;
    });
    click(*area->pencilButton());
    EXPECT_EQ(edits, 1);
    // The pencil leaves the browser closed; opening it is the name's part.
    EXPECT_EQ(browser->parent(), nullptr);

    click(*area->nameBox());
    // The popup's parent and position are kept to compare them after the second click.
    const auto popup = browser->parent();
    ASSERT_NE(popup, nullptr);
    const Point at = browser->position();
    // Near the corner this time, not the middle, so a popup opened anew at the pointer would get
    // another x.
    ui->mouseMoveTo(area->nameBox()->boundsInWindow().left + 2, area->nameBox()->boundsInWindow().top + 2);
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(edits, 1);
    // Not opened a second time, nor moved to the new pointer.
    if (browser->parent()) {
        // The second click may also close the popup, so these checks apply only while it is still
        // open.
        EXPECT_EQ(browser->parent(), popup);
        EXPECT_EQ(browser->position().x, at.x);
    }
}

TEST(VersionInfoTest, ShowsTheVersionAfterAV)
{
    struct Case
    {
        std::wstring version;
        std::wstring shown;
    };
    // One byte per part, printed in decimal: 0x10009 gives 1, 0 and 9, and 0x0A becomes 10. An
    // empty version leaves just the "v".
    const Case cases[] = {
        {formatVersion(0x10009), L"v1.0.9"},
        {formatVersion(0x010A0B), L"v1.10.11"},
        {L"", L"v"},
    };
    for (const Case& c : cases) {
        VersionInfo info(c.version);
        // The predicate accepts any label, so this finds the first one. No window is needed, as
        // the constructor already builds the children.
        auto label = test::findComponent<Label>(info.children().front(), [](const Label&) { return true; });
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.shown);
        EXPECT_TRUE(info.children().front()->styles().find<styles::DocTag>());
    }
}

TEST(VersionInfoTest, FollowsTheInheritedMainBackground)
{
    test::ManualClock clock;
    auto ui = test::makeUI(clock, 100, 40);
    auto info = std::make_shared<VersionInfo>(L"1.0.0");
    ui->root()->addChild(info);
    ui->validate();
    // With no style set on the root, the colour is the theme's own.
    EXPECT_EQ(info->backgroundColor(), themePalette().main_background);
    ui->root()->setStyle<styles::MainBackgroundColor>(0xFF102030u);
    // The new style reaches the label with this validation, without the label being touched
    // itself.
    ui->validate();
    EXPECT_EQ(info->backgroundColor(), 0xFF102030u);
}

} // namespace
} // namespace corvid
