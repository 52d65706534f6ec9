// The preset browser's folder tree: root and sub-folder listings, and the inline new
// folder row.
#include "ui/toolkit/ToolkitTestSupport.h"
#include "engine/presets/BrowserModel.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/Workspace.h"
#include "engine/presets/Future.h"
#include "engine/ui/presets/BrowserFolderItem.h"
#include "engine/ui/presets/FolderTree.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/ScrollableEditBox.h"
#include "platform/ScratchFolder.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvid {
namespace {

// A writable "user" root over a scratch folder; added folders allowed when asked.
class TreeOperations : public DefaultBrowserOperations
{
public:
    // Registers one root, "user", over the given directory. The other roots that the tests list,
    // such as "factory" and "mine", exist just as nodes handed to the tree and have no directory
    // behind them.
    explicit TreeOperations(const std::string& user)
    {
        FolderInfo info;
        info.name = L"User";
        info.readOnly = false;
        addRoot({L"user"}, info, user);
    }
    // Read from a plain field, so a test can switch it between two refreshes; when it is false the
    // tree shows no "Add location" button.
    bool canEditFolders() override { return editable; }
    void addFolder(const std::string& path) override { added.push_back(path); }
    bool editable = true;
    std::vector<std::string> added;
};

// The name is the last part of the path, so the path must not be empty. It is read from
// node.location because the parameter has been moved from by then.
WujFolderNode folderNode(Location path, bool readOnly = true)
{
    WujFolderNode node;
    node.location = std::move(path);
    node.info.name = node.location.back();
    node.info.readOnly = readOnly;
    return node;
}

// Holds a tree attached to the UI root, with a model over a scratch directory and a view state
// shared with the tests. Listings are fed in by hand through listed(), navigation goes through the
// state, and the outcome is read from the tree's children, the state's history and, for new
// folders, the directory on disk.
class FolderTreeTest : public test::UIFixture<test::QueueFixture>
{
protected:
    FolderTreeTest() : UIFixture(300, 400) {}

    void SetUp() override
    {
        test::QueueFixture::SetUp();
        ops = std::make_shared<TreeOperations>(folder / "user");
        boost::filesystem::create_directories(folder / "user");
        model = std::make_shared<BrowserModel>(ops);
        tree = std::make_shared<FolderTree>();
        tree->setState(state);
        tree->setModel(model);
        ui->root()->addChild(tree);
        frame();
    }
    void TearDown() override
    {
        // Listings still running finish before the queue goes.
        tree.reset();
        model.reset();
        test::QueueFixture::TearDown();
    }

    // Plays the part of a finished listing: the future is completed before the tree gets it, so
    // the rows are there once the call returns. The paths tell the tree where the nodes belong;
    // one-part paths form a root listing, longer ones go below their parent.
    void listed(const std::vector<WujFolderNode>& nodes)
    {
        CompletableFuture<std::vector<WujFolderNode>> future;
        future.complete(nodes);
        tree->onFoldersListed(future);
        frame();
    }

    // The tree's children, named: "Favorites", a row's path, "Add location", "New".
    std::vector<std::wstring> childNames() const
    {
        // The button and the new folder row are recognised by identity before the cast is tried. A
        // child that is none of the three kinds is left out, so a comparison of names does not
        // notice it.
        std::vector<std::wstring> names;
        for (const auto& child : tree->children()) {
            if (child == tree->addLocationButton())
                names.push_back(L"Add location");
            else if (child == tree->newFolderRow())
                names.push_back(L"New");
            else if (auto row = std::dynamic_pointer_cast<BrowserFolderItem>(child))
                names.push_back(row->location().type == BrowserLocation::Favorites
                                    ? L"Favorites"
                                    : locationToString(row->location().folder.location));
        }
        return names;
    }

    // Two writable roots and two read-only ones, mixed in order, so that a filtered listing also
    // shows whether the remaining rows keep their sequence.
    std::vector<WujFolderNode> roots() const
    {
        return {folderNode({L"user"}, false), folderNode({L"factory"}), folderNode({L"Keys.bank"}),
                folderNode({L"mine"}, false)};
    }

    test::BundleResources resources;
    test::ScratchFolder folder;
    std::shared_ptr<TreeOperations> ops;
    std::shared_ptr<BrowserModel> model;
    std::shared_ptr<BrowserViewState> state = std::make_shared<BrowserViewState>();
    std::shared_ptr<FolderTree> tree;
};

TEST_F(FolderTreeTest, RootListingShowsWhatTheOptionsAllow)
{
    struct Case
    {
        const char* name;
        bool showAll;
        bool editable;
        std::vector<std::wstring> children;
    };
    // Without showAll the Favorites row and the read-only roots "factory" and "Keys.bank" drop
    // out, while "user" and "mine" stay. Without editable just the "Add location" button goes.
    const Case cases[] = {
        {"all, editable", true, true, {L"Favorites", L"user", L"factory", L"Keys.bank", L"mine", L"Add location"}},
        {"writable only", false, true, {L"user", L"mine", L"Add location"}},
        {"all, fixed folders", true, false, {L"Favorites", L"user", L"factory", L"Keys.bank", L"mine"}},
    };
    for (const auto& c : cases) {
        // Both options are set before the refresh, so the listing that follows builds its rows
        // under the new values.
        tree->showAllLocations = c.showAll;
        ops->editable = c.editable;
        tree->refresh();
        listed(roots());
        EXPECT_EQ(childNames(), c.children) << c.name;
        // An empty listing changes nothing.
        listed({});
        EXPECT_EQ(childNames(), c.children) << c.name;
    }
}

TEST_F(FolderTreeTest, SubFoldersGoBelowTheirParentInOrder)
{
    listed(roots());
    // "b" is handed over before "a" and stays first, which shows that the tree keeps the order of
    // the listing and does not sort. Both rows land between "user" and "factory".
    listed({folderNode({L"user", L"b"}, false), folderNode({L"user", L"a"}, false)});
    EXPECT_EQ(childNames(), (std::vector<std::wstring>{L"Favorites", L"user", L"user/b", L"user/a", L"factory",
                                                       L"Keys.bank", L"mine", L"Add location"}));
    // Collapsed parent: the rows stay but are gone.
    EXPECT_EQ(tree->rowFor({L"user", L"a"})->visibility(), UIComponent::Gone);
}

TEST_F(FolderTreeTest, LateListingForAParentNoLongerShownIsDropped)
{
    listed(roots());
    tree->refresh();
    // The refreshed root listing no longer holds "mine"; its old row is still known.
    listed({folderNode({L"user"}, false), folderNode({L"factory"})});
    ASSERT_TRUE(tree->rowFor({L"mine"}));
    const auto before = childNames();
    // rowFor still finds the old "mine" row, but that row is no longer a child of the tree. The
    // listing for it must therefore add no row, neither among the children nor in the lookup.
    listed({folderNode({L"mine", L"x"}, false)});
    EXPECT_EQ(childNames(), before);
    EXPECT_FALSE(tree->rowFor({L"mine", L"x"}));

    // Between a refresh and its root listing the tree is empty: dropped too.
    tree->refresh();
    listed({folderNode({L"user", L"late"}, false)});
    EXPECT_TRUE(tree->children().empty());
}

TEST_F(FolderTreeTest, ExpandingTwiceRefreshesTheHistoryInsteadOfListingAgain)
{
    listed(roots());
    int historyChanges = 0;
    // Counts the signal, which tells the two outcomes of loadChildren apart: the first call for a
    // folder starts a listing and emits nothing, a repeated one emits historyChanged once.
    state->historyChanged.connect([&] { ++historyChanges; });
    tree->loadChildren(*state, {L"user"});
    EXPECT_EQ(historyChanges, 0);
    tree->loadChildren(*state, {L"user"});
    EXPECT_EQ(historyChanges, 1);
    // After a refresh the folder is listed again.
    tree->refresh();
    // Zeroed after the refresh, so that the count covers just the loadChildren call below.
    historyChanges = 0;
    tree->loadChildren(*state, {L"user"});
    EXPECT_EQ(historyChanges, 0);
}

TEST_F(FolderTreeTest, NewFolderRow)
{
    struct Case
    {
        const char* name;
        std::wstring typed; // empty with escape: the text as it stands
        bool escape;
        const char* created; // nullptr: nothing
        bool staysOpen;
    };
    // Three outcomes are covered. A usable name is trimmed and created, so "  Pads  " gives
    // "Pads"; escape or blank text closes the row without a folder; a name that cannot be used
    // leaves the row open for correction. The NUL case passes its length of 3, since the literal
    // would otherwise be cut at the NUL.
    const Case cases[] = {
        {"unchanged", L"New Folder", false, "New Folder", false},
        {"trimmed", L"  Pads  ", false, "Pads", false},
        {"escape", L"Keys", true, nullptr, false},
        {"emptied", L"", false, nullptr, false},
        {"blank", L"   ", false, nullptr, false},
        {"slash", L"a/b", false, nullptr, true},
        {"dot dot", L"..", false, nullptr, true},
        {"dot", L".", false, nullptr, true},
        {"control character", L"a\tb", false, nullptr, true},
        {"too long", std::wstring(256, L'x'), false, nullptr, true},
        {"NUL", std::wstring(L"a\0b", 3), false, nullptr, true},
    };
    for (const auto& c : cases) {
        // The directory is emptied for each case, because a folder left by the case before would
        // turn up in the comparison of its contents below.
        boost::filesystem::remove_all(folder / "user");
        boost::filesystem::create_directories(folder / "user");
        // A new state starts with an empty history. Opening "user" makes it 1 entry long and a
        // created folder makes it 2, which is what the size check below relies on.
        state = std::make_shared<BrowserViewState>();
        tree->setState(state);
        tree->refresh();
        listed(roots());
        // The new row goes below the current folder, so "user" has to be current before
        // beginNewFolder is called.
        state->openFolder(folderNode({L"user"}, false));
        frame();

        tree->beginNewFolder();
        frame();
        ASSERT_TRUE(tree->newFolderField()) << c.name;
        auto edit = tree->newFolderField()->editBox();
        EXPECT_EQ(tree->newFolderField()->text(), L"New Folder") << c.name;
        EXPECT_EQ(edit->selectionStart(), 0) << c.name;
        // "New Folder" has 10 characters, so a selection from 0 to 10 covers the whole proposal
        // and typing replaces it.
        EXPECT_EQ(edit->selectionEnd(), 10) << c.name;
        // Index 0 is "Favorites" and 1 is "user", so index 2 is the place directly below the
        // parent.
        EXPECT_EQ(childNames()[2], L"New") << c.name;
        // The row is indented 16 further than its parent's content, one level deeper in the tree.
        EXPECT_EQ(tree->newFolderRow()->margins().left, tree->rowFor({L"user"})->padding().left + 16) << c.name;

        edit->setText(c.typed);
        if (c.escape)
            edit->onEscapeKey.emit(*edit);
        else
            edit->onEnterKey.emit(*edit);
        frame();

        std::vector<std::string> made;
        for (const auto& entry : boost::filesystem::directory_iterator(folder / "user"))
            made.push_back(entry.path().filename().string());
        // Compares the whole content of the directory, so a folder made under a wrong name fails
        // as well as a missing one.
        EXPECT_EQ(made, c.created ? std::vector<std::string>{c.created} : std::vector<std::string>{}) << c.name;
        EXPECT_EQ(state->history.size(), c.created ? 2u : 1u) << c.name;
        if (c.created)
            EXPECT_EQ(state->currentLocation().folder.location, (Location{L"user", fromUtf8(c.created)})) << c.name;
        EXPECT_EQ(bool(tree->newFolderRow()), c.staysOpen) << c.name;
        const auto names = childNames();
        // Looks at the children too, since newFolderRow() could be empty while the row itself was
        // still attached to the tree.
        EXPECT_EQ(std::count(names.begin(), names.end(), L"New"), c.staysOpen ? 1 : 0) << c.name;
        if (c.staysOpen) {
            // After a refused name the typed text is selected from end to end, for example 0 to 3
            // for "a/b", ready to be typed over.
            EXPECT_EQ(edit->selectionStart(), 0) << c.name;
            EXPECT_EQ(edit->selectionEnd(), int32_t(c.typed.size())) << c.name;
            // Closes the row that the refusal left open, so the next case begins without one.
            tree->endNewFolder();
            EXPECT_FALSE(tree->newFolderRow()) << c.name;
        }
        frame();
    }
}

TEST_F(FolderTreeTest, NewFolderNeedsAFolderShownInTheTree)
{
    listed(roots());
    // Favorites and a search are no folders, and "user/hidden" is a folder for which no row was
    // listed. In none of the three is there a parent row to put the new one under.
    for (const BrowserLocation& where : {BrowserLocation::favorites(), BrowserLocation::forSearch(L"x"),
                                         BrowserLocation::forFolder(folderNode({L"user", L"hidden"}, false))}) {
        state->navigate(where, true);
        tree->beginNewFolder();
        EXPECT_FALSE(tree->newFolderRow());
    }
}

TEST_F(FolderTreeTest, FocusLossCreatesTheFolderAsReturnDoes)
{
    listed(roots());
    state->openFolder(folderNode({L"user"}, false));
    frame();
    // A second field gives the key focus somewhere to go; it must be in the UI before focus() is
    // called on it.
    auto elsewhere = std::make_shared<EditBox>();
    ui->root()->addChild(elsewhere);
    tree->beginNewFolder();
    frame();
    ASSERT_TRUE(tree->newFolderField());
    ASSERT_TRUE(tree->newFolderField()->editBox()->hasKeyFocus());
    // The proposed text is untouched at this point, so losing the focus creates a folder named
    // "New Folder" and navigates to it, making the second history entry.
    elsewhere->focus();
    frame();
    EXPECT_TRUE(boost::filesystem::is_directory(folder / "user/New Folder"));
    EXPECT_FALSE(tree->newFolderRow());
    EXPECT_EQ(state->currentLocation().folder.location, (Location{L"user", L"New Folder"}));
    EXPECT_EQ(state->history.size(), 2u);
}

TEST_F(FolderTreeTest, RevealingADeepPresetExpandsEachLevelAsListingsArrive)
{
    listed(roots());
    // The path ends in a preset, so the folders to expand are the parts before it. The listings
    // arrive one level at a time: "a" has to be known before "b" can be placed below it.
    state->revealLocation({L"Keys.bank", L"a", L"b", L"x.preset"}, true);
    listed({folderNode({L"Keys.bank", L"a"})});
    listed({folderNode({L"Keys.bank", L"a", L"b"})});
    EXPECT_EQ(childNames(), (std::vector<std::wstring>{L"Favorites", L"user", L"factory", L"Keys.bank",
                                                       L"Keys.bank/a", L"Keys.bank/a/b", L"mine", L"Add location"}));
    for (const Location& path : {Location{L"Keys.bank", L"a"}, Location{L"Keys.bank", L"a", L"b"}})
        EXPECT_EQ(tree->rowFor(path)->visibility(), UIComponent::Visible) << locationToString(path);
    // The deepest folder is selected, as the preset itself has no row in the tree.
    EXPECT_TRUE(tree->rowFor({L"Keys.bank", L"a", L"b"})->isSelected());
    EXPECT_TRUE(tree->rowFor({L"Keys.bank"})->isOpen());
}

TEST_F(FolderTreeTest, ScrollsToTheCurrentRowOnlyWhenThereIsOne)
{
    // SetUp attached the tree to the root; it is detached there before it moves into the
    // scroller's content.
    tree->removeFromParent();
    auto scroller = std::make_shared<Scroller>(1);
    scroller->setFixedSize(300, 60);
    scroller->content()->addChild(tree);
    ui->root()->addChild(scroller);
    tree->setScroller(scroller);
    // Thirty rows, "root100" to "root129", are far more than a view 60 high can show, so the row
    // of many[25], "root125", starts out of sight.
    std::vector<WujFolderNode> many;
    for (int i = 0; i < 30; ++i)
        many.push_back(folderNode({L"root" + std::to_wstring(100 + i)}, false));
    listed(many);
    frame();
    // No location is current yet, so the listing leaves the view at the top.
    EXPECT_EQ(scroller->scrollOffset(), 0.0f);

    state->openFolder(many[25]);
    tree->refresh();
    listed(many);
    frame();
    const auto row = tree->rowFor(many[25].location);
    EXPECT_NE(scroller->scrollOffset(), 0.0f);
    // A changed offset alone would not show that the right row was reached, so both edges of the
    // row must lie within the visible strip.
    const Rect shown = scroller->boundsInWindow();
    EXPECT_GE(row->boundsInWindow().top, shown.top);
    EXPECT_LE(row->boundsInWindow().bottom, shown.bottom);
}

TEST_F(FolderTreeTest, AddLocationAddsOnlyAChosenFolder)
{
    struct Case
    {
        const char* name;
        std::string chosen;
        bool added;
    };
    // "picked" and "file.txt" exist on disk while "missing" is not created, so the cases separate
    // a folder from a file and from a path that leads nowhere. An empty path stands for a
    // cancelled chooser.
    boost::filesystem::create_directories(folder / "picked");
    test::writeBytes(folder / "file.txt", "x");
    const Case cases[] = {
        {"cancelled", "", false},
        {"a file", folder / "file.txt", false},
        {"missing", folder / "missing", false},
        {"a folder", folder / "picked", true},
    };
    listed(roots());
    ASSERT_TRUE(tree->addLocationButton());
    for (const auto& c : cases) {
        ops->added.clear();
        std::vector<DesktopRequest> asked;
        // Takes the place of the desktop's chooser and answers at once with the case's path. The
        // lambda refers to locals of this loop pass, so the previous handler must be back before
        // the pass ends.
        auto previous = setDesktopHandler([&](const DesktopRequest& request) {
            asked.push_back(request);
            return boost::filesystem::path(c.chosen);
        });
        const Rect r = tree->addLocationButton()->boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
        setDesktopHandler(previous);
        // One click must ask exactly once; the test stops here otherwise, as the next lines read
        // asked[0].
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0].kind, DesktopRequest::Kind::ChooseFolder) << c.name;
        EXPECT_EQ(asked[0].title, L"Select folder to add") << c.name;
        EXPECT_EQ(ops->added, c.added ? std::vector<std::string>{c.chosen} : std::vector<std::string>{}) << c.name;
    }
}

TEST_F(FolderTreeTest, ARowTakenOutByARefreshGivesWayToANewOne)
{
    listed(roots());
    state->openFolder(folderNode({L"user"}, false));
    frame();
    tree->beginNewFolder();
    // Keeps the first row alive after the tree has dropped it, so that its missing parent can be
    // checked and the second row cannot reuse its address.
    const auto first = tree->newFolderRow();
    ASSERT_TRUE(first);
    tree->refresh();
    listed(roots());
    EXPECT_FALSE(first->parent());
    tree->beginNewFolder();
    ASSERT_TRUE(tree->newFolderRow());
    EXPECT_NE(tree->newFolderRow(), first);
    EXPECT_EQ(childNames()[2], L"New");
    // Taking the row out by a refresh must not count as finishing the edit: no "New Folder" may
    // appear on disk, unlike when the focus moves to another field.
    EXPECT_TRUE(boost::filesystem::is_empty(folder / "user"));
}

TEST_F(FolderTreeTest, AnOwningPopupStaysOpenWhileTheChooserRuns)
{
    listed(roots());
    auto host = std::make_shared<PopupHost>(std::make_shared<UIComponent>());
    const unsigned flags = PopupHost::CloseOnClickOutside | PopupHost::CloseOnFocusLoss | PopupHost::NonModal;
    host->setFlags(flags);
    // The tree learns of its popup through this style, so it has to be set before the button is
    // clicked.
    tree->setStyle<styles::OwningPopupHost>(host);
    frame();
    // Stays empty if the handler does not run, which sets that case apart from flags that were
    // read as 0.
    std::optional<unsigned> flagsWhileOpen;
    auto previous = setDesktopHandler([&](const DesktopRequest&) {
        flagsWhileOpen = host->flags();
        return boost::filesystem::path();
    });
    const Rect r = tree->addLocationButton()->boundsInWindow();
    ui->mouseMoveTo(r.centerX(), r.centerY());
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    setDesktopHandler(previous);
    ASSERT_TRUE(flagsWhileOpen);
    // Both closing flags are off while the chooser is open, so neither the loss of focus nor an
    // outside click can close the popup; afterwards the full set is back.
    EXPECT_EQ(*flagsWhileOpen, unsigned(PopupHost::NonModal));
    EXPECT_EQ(host->flags(), flags);
}

} // namespace
} // namespace corvid
