// The right-click menu of a preset: which commands it offers in which state, and what
// each does to the browser state.

#include "ui/presets/BrowserTestSupport.h"

#include "engine/ui/presets/FileItem.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// Checks which commands a preset row's right-click menu enables and what a choice does to the
// browser state. addItem binds a row to the fixture's model and state, rightClick clicks its
// centre with button 1 and returns the menu the row holds, and choose plays the click on an entry.
// Replacing the state has to come before addItem, because the row is given the pointer held at
// that moment.
class FileContextMenuTest : public test::BrowserFixture
{
protected:
    std::shared_ptr<FileItem> addItem(const Location& location)
    {
        auto item = std::make_shared<FileItem>(false);
        item->setBrowserModel(model);
        item->setFile(fileNode(location));
        item->setBrowserState(state);
        item->setShowDetails(true);
        item->setFixedHeight(20);
        ui->root()->addChild(item);
        frame();
        return item;
    }

    std::shared_ptr<PopupMenu> rightClick(const std::shared_ptr<FileItem>& item)
    {
        clickAt(centreOf(*item), 1);
        return item->contextMenu();
    }

    // As a click on the row: the menu reports the item, then closes.
    void choose(const std::shared_ptr<PopupMenu>& menu, uint64_t id)
    {
        // ASSERT_TRUE returns from this helper alone: after a null menu the calling test goes on,
        // with the failure recorded.
        ASSERT_TRUE(menu);
        // Emits the signal directly and does not look at disabled(), so a choice takes effect here
        // whatever the entry's state. An id that no entry carries emits nothing and the menu just
        // closes.
        for (const auto& entry : menu->items())
            if (entry.id() == id)
                menu->onItemChosen.emit(*menu, entry, -1);
        menu->removeFromParent();
        frame();
    }
};

TEST_F(FileContextMenuTest, CommandsAreOfferedByTheStateAtTheClick)
{
    struct Case
    {
        const char* name;
        Location defaultFile;
        int current; // 0 none, 1 a folder, 2 favourites, 3 search results
        std::vector<bool> disabled; // set, clear, go to folder
    };
    // The row is {user, p} in each case. Without a default there is nothing to clear; when the row
    // is the default it cannot be set again; and showing a folder disables Go to Folder. An empty
    // history, the favourites and a search leave that command enabled.
    const std::vector<Case> cases = {
        {"no default, empty history", {}, 0, {false, true, false}},
        {"this is the default, in a folder", {L"user", L"p"}, 1, {true, false, true}},
        {"another default, in favourites", {L"user", L"q"}, 2, {false, false, false}},
        {"another default, in a search", {L"user", L"q"}, 3, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_shared<BrowserViewState>();
        // In the first case this is a node with an empty location, the same value that
        // defaultFileChanged reports after a clear in the next test.
        state->setDefaultFile(fileNode(c.defaultFile));
        if (c.current == 1)
            state->navigate(folderLocation({L"user"}), true);
        else if (c.current == 2) {
            BrowserLocation favorites;
            favorites.type = BrowserLocation::Favorites;
            state->navigate(favorites, true);
        } else if (c.current == 3)
            state->navigate(searchLocation(L"#ab"), true);
        auto item = addItem({L"user", L"p"});
        auto menu = rightClick(item);
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->items().size(), 3u);
        std::vector<std::wstring> labels;
        std::vector<bool> disabled;
        for (const auto& entry : menu->items()) {
            labels.push_back(entry.label());
            disabled.push_back(entry.disabled());
        }
        EXPECT_EQ(labels, (std::vector<std::wstring>{L"Set as default", L"Clear default", L"Go to Folder"}));
        EXPECT_EQ(disabled, c.disabled);
        EXPECT_TRUE(menu->ui()) << "shown";
        // Both go before the next case, so that its click cannot land on a menu or row left from
        // this one.
        menu->removeFromParent();
        item->removeFromParent();
        frame();
    }
}

TEST_F(FileContextMenuTest, ChoicesSetAndClearTheDefaultAndRevealTheFolder)
{
    auto item = addItem({L"user", L"Leads", L"p"});
    std::vector<Location> defaults;
    state->defaultFileChanged.connect([&](BrowserViewState&, const WujFileNode& file) { defaults.push_back(file.location); });

    choose(rightClick(item), FileItem::SetDefault);
    choose(rightClick(item), FileItem::ClearDefault);
    // Two signals are expected in this order: the row's own location from the set, then an empty
    // one from the clear.
    EXPECT_EQ(defaults, (std::vector<Location>{{L"user", L"Leads", L"p"}, {}}));

    choose(rightClick(item), FileItem::GoToFolder);
    EXPECT_EQ(state->currentLocation().type, BrowserLocation::Folder);
    // The folder is the preset's location without its last component: {user, Leads, p} gives
    // {user, Leads}.
    EXPECT_EQ(state->currentLocation().folder.location, (Location{L"user", L"Leads"}));
}

TEST_F(FileContextMenuTest, GoToFolderOfASingleComponentRevealsTheEmptyLocation)
{
    auto item = addItem({L"p"});
    // Starts from a search, so that ending on the Folder type can only come from the command. {p}
    // without its last component is {}.
    state->navigate(searchLocation(L"p"), true);
    choose(rightClick(item), FileItem::GoToFolder);
    EXPECT_EQ(state->currentLocation().type, BrowserLocation::Folder);
    EXPECT_TRUE(state->currentLocation().folder.location.empty());
}

TEST_F(FileContextMenuTest, ReleasingTheRightButtonOutsideOpensNothing)
{
    auto item = addItem({L"user", L"p"});
    const Point at = centreOf(*item);
    ui->mouseMoveTo(at.x, at.y);
    ui->mouseDown(1);
    frame();
    EXPECT_EQ(item->borderWidth(), 2) << "the dashed outline while pressed over it";
    // Only y changes: 200 lies well below a row 20 high, so the button is still held when the
    // pointer leaves.
    ui->mouseMoveTo(at.x, 200);
    frame();
    EXPECT_EQ(item->borderWidth(), 0);
    ui->mouseUp(1);
    frame();
    EXPECT_FALSE(item->contextMenu());
}

} // namespace
} // namespace corvid
