// Rows of the preset browser's location list: state, icon, click and removal.
#include "ui/toolkit/ToolkitTestSupport.h"
#include "engine/gfx/Image.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/presets/BrowserFolderItem.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Answers one added folder's path and records what was removed.
class AddedFolderOperations : public DefaultBrowserOperations
{
public:
    // Just the exact location {L"mine"} has a path. {L"other"} gets none, which the "yes, but no
    // path" case of the removal test needs.
    std::optional<std::string> getNativePath(const Location& location) override
    {
        if (location == Location{L"mine"})
            return std::string("/presets/mine");
        return std::nullopt;
    }
    void removeFolder(const std::string& path) override { removed.push_back(path); }
    std::vector<std::string> removed;
};

// Read-only unless told otherwise, like the factory and bank rows. The user and added locations
// pass false, which matters for the remove button.
WujFolderNode folderNode(Location path, std::wstring name, bool readOnly = true)
{
    WujFolderNode node;
    node.location = std::move(path);
    node.info.name = std::move(name);
    node.info.readOnly = readOnly;
    return node;
}

// Rows are built over the fixture's `state` and `model`. A test that wants a fresh state assigns
// `state` before calling row(), since a row keeps the state it was given.
class BrowserFolderItemTest : public test::UIFixture<>
{
protected:
    BrowserFolderItemTest() : UIFixture(300, 200) {}

    // The closing frame lays the row out. click() needs that, as it takes its point from the
    // bounds in the window.
    std::shared_ptr<BrowserFolderItem> row(const BrowserLocation& location)
    {
        auto item = std::make_shared<BrowserFolderItem>();
        item->setLocation(location);
        item->setState(state);
        item->setModel(model);
        ui->root()->addChild(item);
        frame();
        return item;
    }

    void click(const UIComponent& c)
    {
        const Rect r = c.boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }

    test::BundleResources resources;
    std::shared_ptr<BrowserViewState> state = std::make_shared<BrowserViewState>();
    // Kept beside the model so that tests can read `removed`. It has to be declared before
    // `model`, whose initialiser uses it.
    std::shared_ptr<AddedFolderOperations> ops = std::make_shared<AddedFolderOperations>();
    std::shared_ptr<BrowserModel> model = std::make_shared<BrowserModel>(ops);
};

// The expected padding grows by 10 for each level: 3 for a root, 13 for {mine, x}, 23 for {user,
// a, b}. Roots also get 2 on top and an icon scale of 0.85, where deeper rows get 0 and 0.75.
TEST_F(BrowserFolderItemTest, RowStateFollowsLocationAndState)
{
    struct Case
    {
        const char* name;
        BrowserLocation location;
        std::vector<Location> expanded; // besides "factory"
        bool current;
        // A row shows only while its ancestors are expanded: {user, a, b} is visible with both
        // {user} and {user, a} in the set, and gone when {user, a} is missing.
        bool visible;
        // The factory root is expected open with nothing in `expanded`, because a new state
        // already has the factory expanded.
        bool open;
        // Being writable is not enough: the user root and {mine, x} are writable too, yet just the
        // added root {mine} gets a remove button.
        bool removable;
        float paddingLeft;
        float paddingTop;
        float scale;
        std::wstring text;
    };
    const ThemePalette& palette = themePalette();
    const Case cases[] = {
        {"favourites", BrowserLocation::favorites(), {}, false, true, false, false, 3, 2, 0.85f, L"Favorites"},
        {"search", BrowserLocation::forSearch(L"x"), {}, true, true, false, false, 3, 2, 0.85f, L"Search Results"},
        {"user root", BrowserLocation::forFolder(folderNode({L"user"}, L"User", false)), {}, false, true, false,
         false, 3, 2, 0.85f, L"User"},
        {"added root", BrowserLocation::forFolder(folderNode({L"mine"}, L"Mine", false)), {}, false, true, false,
         true, 3, 2, 0.85f, L"Mine"},
        {"factory root, expanded", BrowserLocation::forFolder(folderNode({L"factory"}, L"Factory")), {}, true, true,
         true, false, 3, 2, 0.85f, L"Factory"},
        {"bank root", BrowserLocation::forFolder(folderNode({L"Keys.bank"}, L"Keys")), {}, false, true, false, false,
         3, 2, 0.85f, L"Keys"},
        {"depth 2, ancestors expanded", BrowserLocation::forFolder(folderNode({L"user", L"a", L"b"}, L"b", false)),
         {{L"user"}, {L"user", L"a"}}, false, true, false, false, 23, 0, 0.75f, L"b"},
        {"depth 2, parent collapsed", BrowserLocation::forFolder(folderNode({L"user", L"a", L"b"}, L"b", false)),
         {{L"user"}}, false, false, false, false, 23, 0, 0.75f, L"b"},
        {"writable sub-folder of an added root", BrowserLocation::forFolder(folderNode({L"mine", L"x"}, L"x", false)),
         {{L"mine"}}, false, true, false, false, 13, 0, 0.75f, L"x"},
    };
    for (const auto& c : cases) {
        state = std::make_shared<BrowserViewState>();
        for (const auto& path : c.expanded)
            state->expandedFolders.insert(path);
        // Done before the row exists, so the row has to pick up the current location from the
        // state it is given and cannot rely on a later signal.
        if (c.current)
            state->navigate(c.location, true);
        auto item = row(c.location);
        EXPECT_EQ(item->visibility(), c.visible ? UIComponent::Visible : UIComponent::Gone) << c.name;
        EXPECT_EQ(item->isSelected(), c.current) << c.name;
        EXPECT_EQ(item->isOpen(), c.open) << c.name;
        // This is whether the button takes part at all, not whether it can be seen: on a removable
        // row it is Visible but stays transparent until the pointer is over the row.
        EXPECT_EQ(item->removeButtonFade()->visibility(), c.removable ? UIComponent::Visible : UIComponent::Gone)
            << c.name;
        EXPECT_EQ(item->padding().left, c.paddingLeft) << c.name;
        EXPECT_EQ(item->padding().top, c.paddingTop) << c.name;
        EXPECT_FLOAT_EQ(item->icon()->drawing()->scale(), c.scale) << c.name;
        EXPECT_EQ(item->label()->text(), c.text) << c.name;
        // 0 is a fully transparent colour, so a row that is not current paints no background.
        EXPECT_EQ(item->backgroundColor(), c.current ? palette.selection_background : 0u) << c.name;
        item->removeFromParent();
    }
}

// iconPath() is static and needs no UI. A folder's own icon names win over the standard ones, and
// being open picks the second of the pair. The heart stays the same when open, and the factory
// icon belongs to the root alone: {factory, Bass} gets the plain folder.
TEST(BrowserFolderItemIcon, ChoiceFollowsLocationAndOpen)
{
    struct Case
    {
        BrowserLocation location;
        bool open;
        const wchar_t* path;
    };
    WujFolderNode own = folderNode({L"Keys.bank"}, L"Keys");
    own.info.iconName = L"icons/bank.vec";
    own.info.openIconName = L"icons/bank_open.vec";
    const Case cases[] = {
        {BrowserLocation::favorites(), true, L"icons/heart.vec"},
        {BrowserLocation::forFolder(folderNode({L"factory"}, L"")), false, L"icons/factory.vec"},
        {BrowserLocation::forFolder(folderNode({L"factory", L"Bass"}, L"")), false, L"icons/folder_filled.vec"},
        {BrowserLocation::forFolder(folderNode({L"user"}, L"")), true, L"icons/folder_open_filled.vec"},
        {BrowserLocation::forFolder(own), false, L"icons/bank.vec"},
        {BrowserLocation::forFolder(own), true, L"icons/bank_open.vec"},
        {BrowserLocation::forSearch(L"x"), false, L"icons/folder_filled.vec"},
        {BrowserLocation::empty(), true, L"icons/folder_open_filled.vec"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(BrowserFolderItem::iconPath(cases[i].location, cases[i].open), cases[i].path) << i;
}

TEST_F(BrowserFolderItemTest, BankImageReplacesTheVectorIcon)
{
    WujFolderNode bank = folderNode({L"Keys.bank"}, L"Keys");
    // 40 x 20 makes 800 pixels, all opaque red, a colour the test can tell from the background.
    bank.info.icon = Image::makeFromPixels(40, 20, std::vector<uint32_t>(800, 0xFFFF0000u));
    auto item = row(BrowserLocation::forFolder(bank));
    EXPECT_EQ(item->icon()->image(), bank.info.icon);
    EXPECT_EQ(item->icon()->drawing()->visibility(), UIComponent::Gone);
    // 40 x 20 fitted into 20 x 20: 20 x 10, centred vertically.
    auto pixels = test::renderAll(*ui);
    const Rect r = item->icon()->boundsInWindow();
    // The picture is 10 high in a box of 20, so it covers rows 5 to 15. Row 10 is inside it; row 2
    // lies in the empty band above and must not be red.
    EXPECT_EQ(pixels->pixel(int32_t(r.left + 10), int32_t(r.top + 10)), 0xFFFF0000u);
    EXPECT_NE(pixels->pixel(int32_t(r.left + 10), int32_t(r.top + 2)), 0xFFFF0000u);
}

// A click on a folder that is not current opens and expands it. On the current folder a click only
// toggles the expansion, so the history keeps its single entry through the second and third click.
TEST_F(BrowserFolderItemTest, ClickOpensThenCollapsesTheCurrentFolder)
{
    const BrowserLocation pads = BrowserLocation::forFolder(folderNode({L"user"}, L"User", false));
    auto item = row(pads);
    click(*item);
    EXPECT_TRUE(state->currentLocation() == pads);
    EXPECT_TRUE(state->expandedFolders.count(Location{L"user"}));
    EXPECT_TRUE(item->isSelected());
    EXPECT_TRUE(item->isOpen());
    ASSERT_EQ(state->history.size(), 1u);

    click(*item);
    EXPECT_FALSE(state->expandedFolders.count(Location{L"user"}));
    EXPECT_FALSE(item->isOpen());
    EXPECT_EQ(state->history.size(), 1u);
    EXPECT_TRUE(item->isSelected());

    click(*item);
    EXPECT_TRUE(state->expandedFolders.count(Location{L"user"}));
    EXPECT_EQ(state->history.size(), 1u);

    auto favourites = row(BrowserLocation::favorites());
    click(*favourites);
    EXPECT_TRUE(state->currentLocation() == BrowserLocation::favorites());
    EXPECT_TRUE(favourites->isSelected());
    // The first row was not clicked again; it loses its selection because the shared state has
    // moved to another location.
    EXPECT_FALSE(item->isSelected());
}

TEST_F(BrowserFolderItemTest, RemovingAnAddedLocationClearsTheHistory)
{
    struct Case
    {
        const char* name;
        Location path;
        bool confirm;
        std::vector<std::string> removed;
        size_t historyLeft;
    };
    const Case cases[] = {
        {"yes", {L"mine"}, true, {"/presets/mine"}, 0},
        {"no", {L"mine"}, false, {}, 2},
        {"yes, but no path", {L"other"}, true, {}, 2},
    };
    for (const auto& c : cases) {
        state = std::make_shared<BrowserViewState>();
        ops->removed.clear();
        // Two entries and one step back leave the index at 0 with one entry ahead. Both size() and
        // canGoForward() therefore change if the history is cleared, and both stay if it is not.
        state->openFolder(folderNode({L"user"}, L"User"));
        state->openFolder(folderNode({L"factory"}, L"Factory"));
        state->goBack();
        auto item = row(BrowserLocation::forFolder(folderNode(c.path, L"Added", false)));
        click(*item->removeButton());
        // The question is expected as the root's last child. The cast gives null if something else
        // is there, and the assertion stops the test before the pointer is used.
        auto host = std::dynamic_pointer_cast<PopupHost>(ui->root()->children().back());
        ASSERT_TRUE(host) << c.name;
        std::vector<std::shared_ptr<TextButton>> buttons;
        std::vector<std::wstring> texts;
        // A std::function, because a lambda held in `auto` could not call itself by name. The walk
        // goes depth first and stops at a button, so a label inside a button does not add its text
        // a second time.
        std::function<void(const std::shared_ptr<UIComponent>&)> collect = [&](const std::shared_ptr<UIComponent>& n) {
            if (auto b = std::dynamic_pointer_cast<ActionButton>(n)) {
                buttons.push_back(b);
                texts.push_back(b->text());
                return;
            }
            if (auto l = std::dynamic_pointer_cast<Label>(n))
                texts.push_back(l->text());
            for (const auto& child : n->children())
                collect(child);
        };
        collect(host);
        // Must hold before the indexing below; the check of the texts then confirms that index 0
        // is Yes and index 1 is No.
        ASSERT_EQ(buttons.size(), 2u) << c.name;
        EXPECT_EQ(texts, (std::vector<std::wstring>{L"Remove location from list?", L"Yes", L"No"})) << c.name;
        click(*buttons[c.confirm ? 0 : 1]);
        EXPECT_FALSE(host->parent()) << c.name;
        // Without a native path there is nothing to hand to removeFolder(), so a Yes removes
        // nothing and the history stays too.
        EXPECT_EQ(ops->removed, c.removed) << c.name;
        EXPECT_EQ(state->history.size(), c.historyLeft) << c.name;
        EXPECT_EQ(state->canGoForward(), c.historyLeft > 0) << c.name;
        item->removeFromParent();
    }
}

// targetOpacity() is where the fade is heading, not how far it has got, so one frame after each
// move is enough and no fade time has to pass.
TEST_F(BrowserFolderItemTest, RemoveButtonFadesInOnHover)
{
    auto item = row(BrowserLocation::forFolder(folderNode({L"mine"}, L"Mine", false)));
    EXPECT_EQ(item->removeButtonFade()->targetOpacity(), 0.0f);
    // The pointer goes to the label, not to the button: hovering the row's text must already bring
    // the button in.
    const Rect r = item->label()->boundsInWindow();
    ui->mouseMoveTo(r.centerX(), r.centerY());
    frame();
    EXPECT_EQ(item->removeButtonFade()->targetOpacity(), 1.0f);
    // Near the bottom right corner of the 300 x 200 UI, away from the row.
    ui->mouseMoveTo(290, 190);
    frame();
    EXPECT_EQ(item->removeButtonFade()->targetOpacity(), 0.0f);
}

} // namespace
} // namespace corvid
