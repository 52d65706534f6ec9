// The header over the file list: title, count or "Loading... ", the path link of a
// writable folder, the pencil of an added location and the editing of its alias.

#include "ui/presets/BrowserTestSupport.h"
#include "ui/widgets/WidgetTestSupport.h"

#include "engine/platform/x11/KeyCodes.h"
#include "engine/platform/Resources.h"
#include "engine/platform/x11/Workspace.h"
#include "engine/ui/presets/BrowserFolderItem.h"
#include "engine/ui/presets/FileListHeader.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

namespace corvid {
namespace {

// Shows one location after another in a FileListHeader and checks its title, count, path link,
// pencil and alias editing. addHeader ties the header to the fixture's model and state; show then
// fills that state, navigates it and signals the new listing, so the header learns of the change
// through the state. Aliases end up in the fixture's operations object, which outlives a single
// header, so a test that loops has to clear them itself.
class FileListHeaderTest : public test::BrowserFixture
{
protected:
    FileListHeaderTest() : BrowserFixture(600, 200) {}

    std::shared_ptr<FileListHeader> addHeader()
    {
        auto header = std::make_shared<FileListHeader>();
        header->model = model;
        header->setState(state);
        ui->root()->addChild(header);
        frame();
        return header;
    }

    // The files are copies of one node, since the header needs only their number. They are in
    // place before navigate and the signal, so whatever reads the state on either finds the new
    // count. Assigning the vector notifies nobody, hence the emit by hand.
    void show(const BrowserLocation& location, size_t files)
    {
        state->files.assign(files, fileNode({L"user", L"p"}));
        state->navigate(location, true);
        state->listingChanged.emit(*state, -1);
        frame();
    }

    static BrowserLocation favorites()
    {
        BrowserLocation l;
        l.type = BrowserLocation::Favorites;
        return l;
    }
};

TEST_F(FileListHeaderTest, TitleCountPathAndPencilFollowTheLocation)
{
    struct Case
    {
        const char* name;
        BrowserLocation location;
        size_t files;
        bool loading;
        std::wstring title;
        std::wstring count;
        std::wstring path;
        bool pencil;
    };
    // The path shows for writable folders that have one on disk, and then " - " follows the count:
    // "1 item" becomes "1 item - ". "Loading... " ends in a space of its own, so with the
    // separator there are two. The pencil belongs to the added location {mine} itself, not to its
    // sub-folder or the user folder, and stays while loading.
    const std::vector<Case> cases = {
        {"empty sub-folder", folderLocation({L"mine", L"Leads"}, false), 0, false, L"Leads", L"0 items - ",
         L"/data/mine/Leads", false},
        {"the user folder", folderLocation({L"user"}, false), 1, false, L"user", L"1 item - ", L"/data/user", false},
        {"an added location", folderLocation({L"mine"}, false), 3, false, L"mine", L"3 items - ", L"/data/mine", true},
        {"read-only", folderLocation({L"ro"}, true), 3, false, L"ro", L"3 items", L"", false},
        {"no path", folderLocation({L"factory"}, false), 2, false, L"factory", L"2 items", L"", false},
        {"favourites", favorites(), 2, false, L"Favorites", L"2 items", L"", false},
        {"search", searchLocation(L"#ab"), 3, false, L"Search Results", L"3 items", L"", false},
        {"loading a folder", folderLocation({L"mine"}, false), 0, true, L"mine", L"Loading...  - ", L"/data/mine",
         true},
        {"loading a search", searchLocation(L"#cd"), 0, true, L"Search Results", L"Loading... ", L"", false},
    };
    auto header = addHeader();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is a plain member, so the header is told of the change by passing its address
        // to invalidate. Setting it before show lets the one frame there apply both the flag and
        // the location.
        header->loading = c.loading;
        header->invalidate(&header->loading);
        show(c.location, c.files);
        EXPECT_EQ(header->titleLabel()->displayText(), c.title);
        EXPECT_EQ(header->countLabel()->displayText(), c.count);
        EXPECT_EQ(header->pathButton()->isVisible(), !c.path.empty());
        EXPECT_EQ(header->pathButton()->label()->text(), c.path);
        EXPECT_EQ(header->editButton()->isVisible(), c.pencil);
    }
}

TEST_F(FileListHeaderTest, FavoritesShowTheHeart)
{
    auto header = addHeader();
    show(favorites(), 0);
    // The expected drawing is parsed from the same resource, so the path count and width compared
    // below follow the icon if it is redrawn.
    const auto heart = VectorDrawing::parse(Resource::get(L"icons/heart.vec")->bytes);
    EXPECT_TRUE(header->icon()->drawing()->isVisible());
    EXPECT_EQ(header->icon()->drawing()->paths().size(), heart.paths.size());
    EXPECT_EQ(header->icon()->drawing()->naturalSize().width, heart.width);
}

TEST_F(FileListHeaderTest, ReturnStoresTheAliasEscapeAndFocusLossRestoreTheTitle)
{
    enum End { Return, Escape, ClickElsewhere };
    for (const End end : {Return, Escape, ClickElsewhere}) {
        SCOPED_TRACE(int(end));
        // The operations object is shared by the three rounds: without this, the alias stored by
        // Return would still be there when Escape expects none.
        operations->aliases.clear();
        state = std::make_shared<BrowserViewState>();
        auto header = addHeader();
        show(folderLocation({L"mine"}, false), 1);
        clickAt(centreOf(*header->editButton()));
        ASSERT_TRUE(header->aliasField()->isVisible());
        EXPECT_FALSE(header->titleLabel()->isVisible());
        EXPECT_TRUE(header->aliasField()->editBox()->hasFocus());
        header->aliasField()->setText(L"Renamed");
        frame();
        // The first two ends are key presses sent to the window. ClickElsewhere sends no mouse
        // event: it moves the focus to the header, which takes it from the alias field.
        if (end == Return)
            test::pressKey(*ui, KeyCodes::Return);
        else if (end == Escape)
            test::pressKey(*ui, KeyCodes::Escape);
        else
            header->focus();
        frame();
        EXPECT_FALSE(header->aliasField()->isVisible());
        EXPECT_TRUE(header->titleLabel()->isVisible());
        EXPECT_TRUE(header->editButton()->isVisible());
        if (end == Return) {
            EXPECT_EQ(header->titleLabel()->text(), L"Renamed");
            // The alias is stored under the folder's path on disk, /data/mine, and not under its
            // location {mine}.
            EXPECT_EQ(operations->aliases, (std::vector<std::pair<std::string, std::wstring>>{{"/data/mine", L"Renamed"}}));
        } else {
            // The typed text is dropped: the title is the old name again and nothing reached the
            // operations object.
            EXPECT_EQ(header->titleLabel()->text(), L"mine");
            EXPECT_TRUE(operations->aliases.empty());
        }
        header->removeFromParent();
    }
}

TEST_F(FileListHeaderTest, ThePathOpensTheFolderThroughTheDesktop)
{
    test::ScratchFolder scratch;
    boost::filesystem::create_directories(scratch / "mine");
    // Locations now resolve below the scratch folder, so {mine} is a real directory while {mine,
    // gone}, used further down, has none.
    operations->root = scratch.path;
    std::vector<std::string> opened;
    // Records the request in place of handing it to the desktop. The previous handler is kept
    // because this one refers to the local vector and must not stay installed after the test.
    auto previous = setDesktopHandler([&](const DesktopRequest& request) {
        opened.push_back(request.url);
        return boost::filesystem::path();
    });
    auto header = addHeader();
    show(folderLocation({L"mine"}, false), 1);
    clickAt(centreOf(*header->pathButton()));
    // The path link is clicked for this folder too, but as it does not exist, the list of opened
    // URLs keeps its single entry.
    show(folderLocation({L"mine", L"gone"}, false), 1);
    clickAt(centreOf(*header->pathButton()));
    setDesktopHandler(previous);
    EXPECT_EQ(opened, (std::vector<std::string>{fileURLFromPath(scratch / "mine")})) << "a missing folder opens nothing";
}

} // namespace
} // namespace corvid
