// A sub-folder of the listing: a left click anywhere on it opens the folder once; its
// name follows the first node of a path only.

#include "ui/presets/BrowserTestSupport.h"

#include "engine/ui/presets/FolderItem.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

// Checks a folder item, as a list row and as a grid cell, through simulated mouse input. addItem
// builds one item, hands it a folder node and the shared view state, attaches it to the root and
// runs a frame, so its bounds are laid out before a test clicks or measures. A click then
// navigates that state, and the tests read the outcome from the state's history and from the name
// label.
class FolderItemTest : public test::BrowserFixture
{
protected:
    std::shared_ptr<FolderItem> addItem(bool grid, const Location& location)
    {
        auto item = std::make_shared<FolderItem>(grid);
        item->setFolder(folderNode(location));
        item->state = state;
        if (!grid)
            item->setFixedHeight(20);
        ui->root()->addChild(item);
        frame();
        return item;
    }
};

TEST_F(FolderItemTest, ALeftClickOnAnyPartOpensTheFolderOnce)
{
    for (const bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid" : "list");
        state = std::make_shared<BrowserViewState>();
        auto item = addItem(grid, {L"user", L"Leads"});
        clickAt(centreOf(*item), 1);
        EXPECT_TRUE(state->history.empty()) << "the right button does nothing";

        clickAt({item->boundsInWindow().left + 8, centreOf(*item).y}); // on the icon
        ASSERT_EQ(state->history.size(), 1u);
        // The search makes another location current, so the next click on the label adds an entry
        // again: icon click, search and label click make 3, and the repeated click adds none.
        state->navigate(searchLocation(L"x"), true);
        clickAt(centreOf(*item->nameLabel()));
        clickAt(centreOf(*item->nameLabel()));
        ASSERT_EQ(state->history.size(), 3u) << "the second click finds the folder already current";
        EXPECT_EQ(state->currentLocation().type, BrowserLocation::Folder);
        EXPECT_EQ(state->currentLocation().folder.location, (Location{L"user", L"Leads"}));
        item->removeFromParent();
    }
}

TEST_F(FolderItemTest, TheSamePathKeepsTheFirstNameAndOutsideTextShowsLiterally)
{
    auto item = addItem(false, {L"user", L"[c=x|y]"});
    EXPECT_EQ(item->nameLabel()->displayText(), L"[c=x|y]");
    EXPECT_FALSE(item->nameLabel()->isMouseEnabled()) << "no link";

    // The path is equal and just the name differs, so the label keeps its text; the later
    // setFolder with another path does change it.
    WujFolderNode renamed = folderNode({L"user", L"[c=x|y]"});
    renamed.info.name = L"Other";
    item->setFolder(renamed);
    frame();
    EXPECT_EQ(item->nameLabel()->displayText(), L"[c=x|y]");
    item->setFolder(folderNode({L"user", L"Pads"}));
    frame();
    EXPECT_EQ(item->nameLabel()->displayText(), L"Pads");
}

TEST_F(FolderItemTest, AGridCellCutsALongNameAtItsWidth)
{
    auto item = addItem(true, {L"user", L"A rather long folder name that does not fit"});
    EXPECT_EQ(item->size().width, 127);
    EXPECT_EQ(item->size().height, 85);
    EXPECT_LE(item->nameLabel()->size().width, 100);
    EXPECT_NE(item->nameLabel()->laidOutLines().at(0).pieces.back().ellipsis, false);
}

} // namespace
} // namespace corvid
