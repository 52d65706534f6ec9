// The browser view: first opening, selection and keys, listing with its two futures, live
// search with history, model changes, the header's buttons and the bank banner.

#include "ui/presets/BrowserTestSupport.h"

#include "engine/gfx/Image.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/presets/FileList.h"
#include "engine/ui/presets/FileListHeader.h"
#include "engine/ui/presets/FolderTree.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvid {
namespace {

using FilesPromise = CompletableFuture<std::vector<WujFileNode>>;
using FoldersPromise = CompletableFuture<std::vector<WujFolderNode>>;

// Runs a BrowserView over a model on presets in a scratch folder, inside the base fixture's 800 by
// 450 window. Tests act on the view, its state or the window's input, pump the loop until a
// listing ends, then read the state back. The view's three signals are tallied in counters.
class BrowserViewTest : public test::BrowserFixture
{
protected:
    BrowserViewTest() : BrowserFixture(800, 450) {}

    void SetUp() override
    {
        BrowserFixture::SetUp();
        presetOps = test::scratchOperations<test::GainOperations>(folder);
        presets = std::make_shared<BrowserModel>(presetOps);
    }
    void TearDown() override
    {
        // Listings still running finish before the queue goes.
        if (view)
            view->removeFromParent();
        view.reset();
        presets.reset();
        BrowserFixture::TearDown();
    }

    // The path is relative to the scratch folder. The default description matters: the search
    // tests type "texture" and expect hits among presets whose names do not contain it.
    void writePreset(const std::string& relative, const std::string& description = "texture")
    {
        test::writeBytes(folder / relative, test::presetBytes(test::jsonMetadata(description, "Ann")));
    }

    // A view on the scratch presets (or another model), options set before it is shown.
    std::shared_ptr<BrowserView> makeView(const std::function<void(BrowserView&)>& setup = {},
                                          std::shared_ptr<BrowserModel> on = nullptr)
    {
        view = std::make_shared<BrowserView>(on ? on : presets);
        // Options go in before addChild, because attaching already acts on some of them, such as
        // which component takes the focus.
        if (setup)
            setup(*view);
        view->setFixedSize(800, 450);
        // The counters are connected before the view is attached, so a signal sent during
        // attachment would count as well.
        view->openRequested.connect([this] { ++opens; });
        view->closeRequested.connect([this] { ++closes; });
        view->selectionChanged.connect([this] { ++selections; });
        ui->root()->addChild(view);
        frame();
        return view;
    }
    // The first location decided and listed.
    void settle()
    {
        // Both conditions are needed: no listing runs before the first location is decided either,
        // so isListing() alone could end the wait too early.
        ASSERT_TRUE(pumpUntil([&] { return view->isInitialised() && !view->isListing(); }));
        frame();
    }
    // For a view that has already opened somewhere. As in settle(), a timeout marks the test as
    // failed but ASSERT_TRUE returns only from this helper, so the caller runs on.
    void waitForListing()
    {
        ASSERT_TRUE(pumpUntil([&] { return !view->isListing(); }));
        frame();
    }
    // Replaces the whole text in one change, so type(L"bcd") is a single edit of three characters
    // and not three keystrokes.
    void type(const std::wstring& text) { view->searchField()->setText(text); }
    // The press goes to whatever holds the focus, so callers set the focus on the view first.
    void key(int code)
    {
        ui->keyDown(code);
        ui->keyUp(code);
        frame();
    }
    // The last path part of each listed file, in listing order, so comparisons check the sorting
    // too.
    std::vector<std::wstring> fileNames() const
    {
        std::vector<std::wstring> names;
        for (const auto& f : view->getState()->files)
            names.push_back(f.location.back());
        return names;
    }
    const BrowserLocation& current() const { return view->getState()->currentLocation(); }
    static Location path(std::initializer_list<const wchar_t*> parts) { return Location(parts.begin(), parts.end()); }

    // Declared first and therefore destroyed last: presetOps, which TearDown does not reset, goes
    // before the folder it was made on.
    test::ScratchFolder folder;
    std::shared_ptr<PresetBrowserOperations> presetOps;
    std::shared_ptr<BrowserModel> presets;
    std::shared_ptr<BrowserView> view;
    // Totals for the whole test. makeView() does not reset them, so expectations count up from
    // step to step.
    int opens = 0, closes = 0, selections = 0;
};

// ---- first opening ----

TEST_F(BrowserViewTest, FirstOpeningPicksTheLocationByFavouritesOptionsAndFactoryContent)
{
    struct Case
    {
        const char* name;
        bool factoryPresets;
        bool favourite;
        bool showAllLocations;
        // Empty means that no particular starting place is asked for.
        Location initial;
        BrowserLocation expected;
        std::vector<std::wstring> listed;
    };
    // The rows fix the precedence. Favourites beat a filled factory, a filled factory beats user,
    // and a given initial location beats the factory. With showAllLocations off, the initial
    // location is opened although a favourite exists. The first row lists nothing because
    // Mine.wtgn lies in user/Sub and a folder's listing does not reach into subfolders.
    const Case cases[] = {
        {"factory empty", false, false, true, {}, folderLocation({L"user"}), {}},
        {"factory with presets", true, false, true, {}, folderLocation({L"factory"}), {L"Bass.wtgn"}},
        {"favourites", true, true, true, {}, BrowserLocation::favorites(), {L"Mine.wtgn"}},
        {"picker ignores favourites", true, true, false, {L"user", L"Sub"}, folderLocation({L"user", L"Sub"}),
         {L"Mine.wtgn"}},
        {"initial location", true, false, true, {L"user", L"Sub"}, folderLocation({L"user", L"Sub"}), {L"Mine.wtgn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bass.wtgn from the case before must go, or "factory empty" would hold only for as long
        // as it stays the first row.
        boost::filesystem::remove_all(folder / "factory");
        boost::filesystem::create_directories(folder / "factory");
        boost::filesystem::create_directories(folder / "user/Sub");
        writePreset("user/Sub/Mine.wtgn");
        if (c.factoryPresets)
            writePreset("factory/Bass.wtgn");
        // The model is made once the files are in place, and the favourite is set on it before the
        // view exists, so the first opening can find both.
        presets = std::make_shared<BrowserModel>(presetOps);
        if (c.favourite)
            presets->setFavorite({L"user", L"Sub", L"Mine.wtgn"}, true);
        makeView([&](BrowserView& v) {
            v.showAllLocations = c.showAllLocations;
            v.setInitialLocation(c.initial);
        });
        settle();
        // The first opening adds exactly one entry, so the user cannot go back to a place that was
        // passed through on the way to the decision.
        EXPECT_EQ(view->getState()->history.size(), 1u);
        EXPECT_TRUE(current() == c.expected);
        EXPECT_EQ(fileNames(), c.listed);
        // Opening user/Sub must expand its parent in the tree, or the current folder would be out
        // of sight. The type is checked first so that back() is not taken from a location that is
        // no folder.
        if (c.expected.type == BrowserLocation::Folder && c.expected.folder.location.back() == L"Sub")
            EXPECT_TRUE(view->getState()->expandedFolders.count({L"user"}));
        view->removeFromParent();
        view.reset();
    }
}

TEST_F(BrowserViewTest, WithoutAFactoryRootTheHistoryAndListingStayEmpty)
{
    makeView({}, model); // memory operations: no roots at all
    // Roots and favourites answered; nothing more is asked.
    loop().runUntil([] { return false; }, std::chrono::milliseconds(200));
    frame();
    EXPECT_TRUE(view->getState()->history.empty());
    EXPECT_TRUE(view->getState()->files.empty());
    // The view never counts as initialised here, so settle() would time out; that is why the loop
    // simply runs for a fixed time above.
    EXPECT_FALSE(view->isInitialised());
    EXPECT_FALSE(view->fileListHeader()->loading);
}

TEST_F(BrowserViewTest, AnOwnersSelectionBeforeTheFavouritesArriveWins)
{
    boost::filesystem::create_directories(folder / "user/Deep");
    writePreset("user/Deep/Kept.wtgn");
    writePreset("factory/Bass.wtgn");
    // This favourite is the competing answer: without the owner's selection the first opening
    // would go to the favourites.
    presets->setFavorite({L"factory", L"Bass.wtgn"}, true);
    makeView();
    view->setSelectedFile(fileNode({L"user", L"Deep", L"Kept.wtgn"}));
    settle();
    // Gives a late favourites answer time to arrive. If it still navigated, the history would hold
    // two entries.
    loop().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(current() == folderLocation({L"user", L"Deep"}));
    EXPECT_EQ(view->getState()->history.size(), 1u) << "the first opening did nothing afterwards";
    EXPECT_TRUE(view->getState()->expandedFolders.count({L"user", L"Deep"}));
    EXPECT_EQ(fileNames(), (std::vector<std::wstring>{L"Kept.wtgn"}));
}

// ---- selection and keys ----

class BrowserSelectionTest : public BrowserViewTest
{
protected:
    // Five presets make the factory the first location, so each test starts there with one history
    // entry and A to E listed. X.wtgn lies elsewhere, for the cases that leave the folder.
    void SetUp() override
    {
        BrowserViewTest::SetUp();
        for (const char* name : {"A.wtgn", "B.wtgn", "C.wtgn", "D.wtgn", "E.wtgn"})
            writePreset(std::string("factory/") + name);
        writePreset("user/Other/X.wtgn");
        makeView();
        settle();
        ASSERT_EQ(fileNames().size(), 5u);
    }
    // Builds the node from its path alone, always below factory; the file itself is not looked up
    // here.
    void select(const wchar_t* name) { view->setSelectedFile(fileNode({L"factory", name})); }
    std::wstring selected() const
    {
        const auto& l = view->getSelectedFile().location;
        return l.empty() ? L"" : l.back();
    }
};

TEST_F(BrowserSelectionTest, AListedFileStaysAndAnotherFoldersFileOpensItsFolder)
{
    // C.wtgn is in the shown listing, so selecting it signals once and leaves the history alone.
    // X.wtgn below is not, so its folder is opened as a second entry.
    select(L"C.wtgn");
    EXPECT_EQ(view->getState()->history.size(), 1u);
    EXPECT_EQ(selections, 1);
    view->setSelectedFile(fileNode({L"user", L"Other", L"X.wtgn"}));
    EXPECT_TRUE(current() == folderLocation({L"user", L"Other"}));
    EXPECT_EQ(view->getState()->history.size(), 2u);
}

TEST_F(BrowserSelectionTest, ArrowKeysStepAndWrapInTheListAndClampInTheGrid)
{
    struct Case
    {
        bool grid;
        const wchar_t* from;
        int key;
        const wchar_t* to;
    };
    // With A to E as 0 to 4, the list steps by one and wraps: Left from 0 gives 4, Right from 4
    // gives 0. The grid has three columns at this width and Up and Down move a row, held within
    // the ends: C is 2 + 3 = 5, held at 4, so E; A is 0 + 3 = 3, so D; B is 1 - 3 = -2, held at 0,
    // so A; E is 4 - 3 = 1, so B.
    const Case cases[] = {
        {false, L"A.wtgn", KeyCodes::Left, L"E.wtgn"},  {false, L"E.wtgn", KeyCodes::Right, L"A.wtgn"},
        {false, L"B.wtgn", KeyCodes::Up, L"A.wtgn"},    {false, L"E.wtgn", KeyCodes::Down, L"A.wtgn"},
        {true, L"C.wtgn", KeyCodes::Down, L"E.wtgn"},   {true, L"D.wtgn", KeyCodes::Down, L"E.wtgn"},
        {true, L"A.wtgn", KeyCodes::Down, L"D.wtgn"},   {true, L"B.wtgn", KeyCodes::Up, L"A.wtgn"},
        {true, L"E.wtgn", KeyCodes::Up, L"B.wtgn"},
    };
    for (const Case& c : cases) {
        c.grid ? view->showGrid() : view->showList();
        frame();
        select(c.from);
        ui->setFocus(view);
        key(c.key);
        EXPECT_EQ(selected(), c.to) << (c.grid ? "grid " : "list ") << c.from << " key " << c.key;
    }
    // A selection outside the listing goes to the first file whatever the step.
    view->setSelectedFile(WujFileNode{});
    view->selectPrevious();
    EXPECT_EQ(selected(), L"A.wtgn");
}

// With no files a step has no valid index to land on, whether it wraps or clamps, so the selection
// must stay empty and no signal may go out.
TEST_F(BrowserSelectionTest, ArrowsWithAnEmptyListingDoNothing)
{
    view->getState()->openFolder(folderNode({L"user"}, false));
    waitForListing();
    // The user root holds only the folder Other and so lists no files itself; clearing makes the
    // empty listing certain.
    view->getState()->files.clear();
    const int before = selections;
    for (int code : {KeyCodes::Left, KeyCodes::Right, KeyCodes::Up, KeyCodes::Down}) {
        ui->setFocus(view);
        key(code);
    }
    EXPECT_EQ(selections, before);
    EXPECT_TRUE(view->getSelectedFile().location.empty());
}

TEST_F(BrowserSelectionTest, TheCloseButtonOpensWithOpenOnCloseOrCloses)
{
    view->onCloseClicked();
    EXPECT_EQ(closes, 1);
    view->openOnClose = true;
    view->onCloseClicked();
    EXPECT_EQ(closes, 2) << "nothing selected: closes";
    // With a selection and openOnClose set, the button asks to open instead of to close: opens
    // goes to 1 and closes stays at 2.
    select(L"B.wtgn");
    view->onCloseClicked();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(closes, 2);
}

TEST_F(BrowserSelectionTest, EscapeClosesWithoutCancellingASearchTheCloseButtonCancelsIt)
{
    type(L"bcd");
    // Guards the checks below: they say something only if the search is still running when Escape
    // arrives.
    ASSERT_TRUE(view->isListing());
    ui->setFocus(view);
    key(KeyCodes::Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(view->fileListHeader()->loading) << "the search still runs";
    // The view only signals closeRequested and stays attached until its owner removes it, so the
    // same view can be closed a second time here.
    view->onCloseClicked();
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(view->fileListHeader()->loading);
}

TEST_F(BrowserSelectionTest, SideButtonsGoBackAndForward)
{
    view->getState()->openFolder(folderNode({L"user"}, false));
    waitForListing();
    // The pointer has to be over the view for the buttons to reach it. Button 3 goes back and
    // button 4 goes forward.
    ui->mouseMoveTo(600, 300);
    ui->mouseDown(3);
    ui->mouseUp(3);
    frame();
    EXPECT_TRUE(current() == folderLocation({L"factory"}));
    ui->mouseDown(4);
    ui->mouseUp(4);
    frame();
    EXPECT_TRUE(current() == folderLocation({L"user"}));
}

// ---- search ----

class BrowserSearchTest : public BrowserSelectionTest
{
};

TEST_F(BrowserSearchTest, TypingPushesOneHistoryEntryPerBurst)
{
    const size_t start = view->getState()->history.size();
    // A query needs three characters to search. "bcd" pushes an entry and "bcde" replaces it,
    // being the same burst. Shortening to "bc" ends the burst but leaves the "bcde" entry current,
    // so "bcx" starts a new burst and pushes the second entry.
    const struct
    {
        const wchar_t* text;
        size_t entries; // beyond the start
        bool searching;
    } steps[] = {
        {L"b", 0, false},   {L"bc", 0, false},   {L"bcd", 1, true}, {L"bcde", 1, true},
        {L"bc", 1, true},   {L"bcx", 2, true},
    };
    for (const auto& s : steps) {
        type(s.text);
        EXPECT_EQ(view->getState()->history.size(), start + s.entries) << s.text;
        EXPECT_EQ(current().type == BrowserLocation::SearchResults, s.searching) << s.text;
    }
    EXPECT_EQ(current().query, L"bcx");
    view->goBack();
    EXPECT_EQ(current().query, L"bcde") << "the refined query replaced its own entry";
    EXPECT_EQ(view->searchField()->text(), L"bcde") << "going back refills the field";
    EXPECT_TRUE(view->isListing()) << "and searches again";
    view->goBack();
    EXPECT_TRUE(current() == folderLocation({L"factory"}));
    EXPECT_EQ(view->searchField()->text(), L"") << "a folder empties the field";
}

TEST_F(BrowserSearchTest, ReturnOpensTheSelectedResultOrTheFirst)
{
    // Makes sure of several hits, so that opening the selected second result can be told from
    // opening the first.
    writePreset("user/Other/Texture Two.wtgn", "texture");
    type(L"texture");
    waitForListing();
    ASSERT_GE(view->getState()->files.size(), 2u);
    const WujFileNode second = view->getState()->files[1];
    view->setSelectedFile(second);
    view->onSearchEntered();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(view->getSelectedFile().location, second.location);

    // A selection that is not among the results: the first result opens.
    view->setSelectedFile(WujFileNode{});
    view->onSearchEntered();
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(view->getSelectedFile().location, view->getState()->files.front().location);
    EXPECT_EQ(view->getState()->history.size(), 2u) << "Return on the shown query searches nothing new";
}

TEST_F(BrowserSearchTest, ReturnWhileTheSearchRunsOpensOnArrival)
{
    type(L"texture");
    ASSERT_TRUE(view->isListing());
    // Nothing has arrived to open yet, so Return is remembered and carried out when the results
    // come in.
    view->onSearchEntered();
    EXPECT_EQ(opens, 0);
    waitForListing();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(view->getSelectedFile().location, view->getState()->files.front().location);
}

TEST_F(BrowserSearchTest, ReturnThenAFolderClickBeforeTheSearchEndsOpensNothing)
{
    type(L"texture");
    view->onSearchEntered();
    ASSERT_TRUE(view->isOpenFirstResultPending());
    // Leaving the search must drop the remembered Return. Otherwise X.wtgn, the first file of the
    // new listing, would be selected and opened although nobody asked for it.
    view->getState()->openFolder(folderNode({L"user", L"Other"}, false));
    waitForListing();
    ASSERT_EQ(fileNames(), (std::vector<std::wstring>{L"X.wtgn"}));
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(selections, 0);
    EXPECT_FALSE(view->isOpenFirstResultPending());
}

TEST_F(BrowserSearchTest, WithoutFieldShortcutsReturnOnlySearchesAndEscapeOnlyEmpties)
{
    // Without the shortcuts the owner keeps Return and Escape for itself: Return opens nothing
    // even with results listed, and a second Escape on the emptied field does not close.
    view->searchFieldShortcuts = false;
    type(L"texture");
    waitForListing();
    view->onSearchEntered();
    EXPECT_EQ(opens, 0);
    view->onSearchEscape();
    EXPECT_EQ(view->searchField()->text(), L"");
    view->onSearchEscape();
    EXPECT_EQ(closes, 0);

    view->searchFieldShortcuts = true;
    view->onSearchEscape();
    EXPECT_EQ(closes, 1) << "an empty field closes with shortcuts";
}

TEST_F(BrowserSearchTest, LeavingASearchCancelsItsFuture)
{
    type(L"texture");
    ASSERT_TRUE(view->isListing());
    // The cancel takes effect at once: the header stops showing the loading state before the loop
    // runs again.
    view->clearSearch();
    EXPECT_FALSE(view->fileListHeader()->loading);
    waitForListing();
    EXPECT_TRUE(view->getState()->files.empty()) << "a cancelled search lists nothing";
}

// ---- listing ----

TEST_F(BrowserViewTest, AListingShowsOnlyWhenBothFuturesEndedAndNeverWhenSuperseded)
{
    // This model has no roots, so the view starts no listing of its own and the watch() calls
    // below are the only requests in play.
    makeView({}, model);
    for (const bool filesFirst : {true, false}) {
        SCOPED_TRACE(filesFirst ? "files first" : "folders first");
        view->watch(nullptr, nullptr); // an empty listing to start from
        ASSERT_TRUE(view->getState()->files.empty());
        auto stale = std::make_shared<FilesPromise>();
        // A null future counts as already ended, so this request waits for its files alone.
        view->watch(stale, nullptr);
        auto files = std::make_shared<FilesPromise>();
        auto folders = std::make_shared<FoldersPromise>();
        view->watch(files, folders);
        stale->complete({fileNode({L"old", L"stale.wtgn"})});
        EXPECT_TRUE(view->getState()->files.empty()) << "superseded";
        // Whichever future ends first must leave the state untouched, so that the files of one
        // folder are never shown beside the folders of another.
        if (filesFirst) {
            files->complete({fileNode({L"user", L"a.wtgn"})});
            EXPECT_TRUE(view->getState()->files.empty());
            folders->complete({folderNode({L"user", L"Sub"})});
        } else {
            folders->complete({folderNode({L"user", L"Sub"})});
            EXPECT_TRUE(view->getState()->folders.empty());
            files->complete({fileNode({L"user", L"a.wtgn"})});
        }
        EXPECT_EQ(fileNames(), (std::vector<std::wstring>{L"a.wtgn"}));
        EXPECT_EQ(view->getState()->folders.size(), 1u);
        EXPECT_FALSE(view->fileListHeader()->loading);
        // Shows that the stale future really did complete. The empty listing above therefore comes
        // from the view ignoring it, not from a refused completion.
        EXPECT_TRUE(stale->getState() == FutureState::Done);
    }
    // A superseded pair, finished in either order after the new one, never shows.
    auto oldFiles = std::make_shared<FilesPromise>();
    auto oldFolders = std::make_shared<FoldersPromise>();
    view->watch(oldFiles, oldFolders);
    auto files = std::make_shared<FilesPromise>();
    // The pair is superseded by a request for files alone, so its result must also clear the one
    // folder left from the loop above.
    view->watch(files, nullptr);
    files->complete({fileNode({L"user", L"new.wtgn"})});
    oldFolders->complete({folderNode({L"old"})});
    oldFiles->complete({fileNode({L"old", L"x.wtgn"})});
    EXPECT_EQ(fileNames(), (std::vector<std::wstring>{L"new.wtgn"}));
    EXPECT_TRUE(view->getState()->folders.empty());
}

TEST_F(BrowserViewTest, ASupersededOrOrphanedRequestIsCancelled)
{
    makeView({}, model);
    int cancels = 0;
    // Each future raises the shared tally when it is cancelled. The tally is captured by
    // reference, which holds because the last view is released within this test.
    const auto counted = [&] {
        auto future = std::make_shared<FilesPromise>();
        future->onCancel.connect([&] { ++cancels; });
        return future;
    };
    auto first = counted();
    view->watch(first, nullptr);
    view->watch(counted(), nullptr);
    EXPECT_EQ(cancels, 1) << "superseded";
    auto done = counted();
    view->watch(done, nullptr);
    EXPECT_EQ(cancels, 2);
    // Once completed, the future has nothing left to cancel, so replacing it keeps the tally at 2.
    done->complete({});
    view->watch(counted(), nullptr);
    EXPECT_EQ(cancels, 2) << "a finished request is not cancelled";
    // The parent holds the view as well as the fixture, so both must let go before it is destroyed
    // and its running request cancelled.
    view->removeFromParent();
    view.reset();
    EXPECT_EQ(cancels, 3) << "the view went";
}

TEST_F(BrowserSelectionTest, ASaveIntoTheShownFolderListsTheNewPresetAndSelectsIt)
{
    // As the owner does after a save: selects the new file, then the model reports it.
    writePreset("factory/F.wtgn");
    const WujFileNode saved = fileNode({L"factory", L"F.wtgn"});
    // F.wtgn belongs to the shown folder but is not listed yet. The selection has to survive until
    // the new listing brings the file in.
    view->setSelectedFile(saved);
    // The notice carries the file's own location here, while the next test names the folder
    // itself.
    presets->notifyFolderChanged(saved.location);
    waitForListing();
    EXPECT_EQ(fileNames().back(), L"F.wtgn");
    EXPECT_EQ(view->getSelectedFile().location, saved.location);
    EXPECT_TRUE(current() == folderLocation({L"factory"}));
}

TEST_F(BrowserSelectionTest, AChangeNoticeReListsOnlyTheShownFolder)
{
    writePreset("factory/F.wtgn");
    presets->notifyFolderChanged({L"user", L"Other"});
    EXPECT_FALSE(view->isListing());
    // F.wtgn is already on disk, so a listing wrongly started by the notice for user/Other would
    // have time to turn the five files into six.
    loop().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(fileNames().size(), 5u);
    presets->notifyFolderChanged({L"factory"});
    EXPECT_TRUE(view->isListing());
    waitForListing();
    EXPECT_EQ(fileNames().size(), 6u);
}

TEST_F(BrowserSelectionTest, ARefreshedFolderNodeListsNothingAgain)
{
    // The tree hands every folder node it lists to the state, which reports a history change.
    view->getState()->refreshFolder(folderNode({L"factory"}));
    EXPECT_FALSE(view->isListing());

    type(L"texture");
    view->onSearchEntered();
    ASSERT_TRUE(view->isOpenFirstResultPending());
    // The location is unchanged although the state reports a change. Searching again on that
    // report would drop the remembered Return, and nothing would open at the end.
    view->getState()->refreshFolder(folderNode({L"user"}, false));
    EXPECT_TRUE(view->isOpenFirstResultPending()) << "the search was not started again";
    waitForListing();
    EXPECT_EQ(opens, 1);
}

TEST_F(BrowserSelectionTest, HistoryAndCreateFolderButtonsFollowTheLocation)
{
    EXPECT_FALSE(view->backButton()->isEnabled());
    EXPECT_FALSE(view->forwardButton()->isEnabled());
    // Creating a folder needs a writable folder as the location: user qualifies, while factory,
    // the favourites and search results do not.
    EXPECT_FALSE(view->createFolderButton()->isEnabled()) << "factory is read-only";
    view->getState()->openFolder(folderNode({L"user"}, false));
    waitForListing();
    EXPECT_TRUE(view->backButton()->isEnabled());
    EXPECT_FALSE(view->forwardButton()->isEnabled());
    EXPECT_TRUE(view->createFolderButton()->isEnabled());
    view->getState()->navigate(BrowserLocation::favorites(), true);
    EXPECT_FALSE(view->createFolderButton()->isEnabled());
    type(L"texture");
    EXPECT_FALSE(view->createFolderButton()->isEnabled());
    // Three steps back are enough to reach the oldest entry from the search, where back goes off
    // and forward comes on.
    view->goBack();
    view->goBack();
    view->goBack();
    EXPECT_FALSE(view->backButton()->isEnabled());
    EXPECT_TRUE(view->forwardButton()->isEnabled());
}

TEST_F(BrowserSelectionTest, AnIdleBrowserPaintsNothing)
{
    // Gives late answers and anything still moving time to finish, so that the measurement below
    // starts from rest.
    for (int i = 0; i < 100; ++i) {
        loop().runUntil([] { return false; }, std::chrono::milliseconds(1));
        frame(50);
    }
    // Painting everything leaves no dirty area behind. From here on, any component that
    // invalidates itself in a frame shows up in the region.
    test::renderAll(*ui);
    frame();
    for (int i = 0; i < 50; ++i) {
        frame(50);
        EXPECT_TRUE(ui->dirtyRegion().isEmpty()) << "frame " << i;
    }
}

// ---- options ----

TEST_F(BrowserViewTest, OptionsShowOrHideTheHeaderControls)
{
    struct Case
    {
        const char* owner;
        std::function<void(BrowserView&)> setup;
        bool search, history, close, createFolder, headerSeparator;
        // A Visibility and not a bool, because the folder picker must get exactly Hidden, which
        // isVisible() could not tell from other ways of not being shown.
        UIComponent::Visibility treeSeparator;
    };
    // An empty setup leaves the view's own defaults, so the first row pins those down. The top bar
    // differs from it only in the header separator, as its shortcut option changes nothing
    // visible.
    const Case cases[] = {
        {"defaults", {}, true, true, true, false, true, UIComponent::Visible},
        {"top bar",
         [](BrowserView& v) {
             v.showHeaderSeparator = false;
             v.searchFieldShortcuts = false;
         },
         true, true, true, false, false, UIComponent::Visible},
        {"folder picker",
         [](BrowserView& v) {
             v.showAllLocations = v.showSearch = v.showHistoryButtons = v.showDetails = v.showCloseButton =
                 v.showHeaderSeparator = v.showTreeSeparator = false;
             v.showCreateFolderButton = true;
         },
         false, false, false, true, false, UIComponent::Hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        makeView(c.setup);
        EXPECT_EQ(view->searchRow()->isVisible(), c.search);
        EXPECT_EQ(view->backButton()->isVisible(), c.history);
        EXPECT_EQ(view->forwardButton()->isVisible(), c.history);
        EXPECT_EQ(view->closeButton()->isVisible(), c.close);
        EXPECT_EQ(view->createFolderButton()->isVisible(), c.createFolder);
        EXPECT_EQ(view->headerSeparator()->isVisible(), c.headerSeparator);
        EXPECT_EQ(view->treeSeparator()->visibility(), c.treeSeparator);
        // The view has to pass these two options on to its children; setting them on the view
        // alone would not change the tree or the list.
        EXPECT_EQ(view->folderTree()->showAllLocations, view->showAllLocations);
        EXPECT_EQ(view->fileList()->showDetails, view->showDetails);
        // The tree keeps its default width whichever controls are hidden.
        EXPECT_EQ(view->folderScroller()->size().width, 200);
        view->removeFromParent();
        view.reset();
    }
}

TEST_F(BrowserViewTest, TheTreeTakesTheWidthOfItsStyleKey)
{
    makeView();
    // The style is changed after the first frame, so the view must lay itself out again and not
    // just read the width when it is attached.
    view->setStyle<BrowserView::FolderTreeWidth>(170);
    frame();
    EXPECT_EQ(view->folderScroller()->size().width, 170);
}

TEST_F(BrowserViewTest, AttachingFocusesTheSearchFieldOnlyWhenAskedAndShown)
{
    // The middle row is the edge case: a hidden field must not take the focus even when asked to.
    // The view itself takes it then, so the arrow keys and Escape still work.
    const struct
    {
        bool focusSearch, showSearch, fieldFocused;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        makeView([&](BrowserView& v) {
            v.focusSearchOnAttach = c.focusSearch;
            v.showSearch = c.showSearch;
        });
        const auto focused = ui->focused();
        // The focus sits on the edit box inside the search field, not on the field that wraps it.
        EXPECT_EQ(focused == view->searchField()->editBox(), c.fieldFocused) << c.focusSearch << c.showSearch;
        if (!c.fieldFocused)
            EXPECT_EQ(focused, view);
        view->removeFromParent();
        view.reset();
    }
}

// ---- layout choice ----

TEST_F(BrowserViewTest, TheLayoutChoiceIsKeptOnlyInAGivenSettingsFile)
{
    makeView({}, model); // memory operations offer the grid
    EXPECT_TRUE(view->fileList()->grid) << "no settings: grid where offered";
    EXPECT_TRUE(view->gridButton()->isVisible());

    test::ScratchFolder settingsFolder;
    auto settingsFile = std::make_shared<SettingsFile>(L"browser.json", settingsFolder.path);
    // The key is the view's prefix plus "_layout", so "top" reads and writes "top_layout". The
    // value is stored before the view is shown, and it must win over the grid default seen above.
    settingsFile->put(L"top_layout", L"list");
    view->removeFromParent();
    view = std::make_shared<BrowserView>(model);
    view->settings = settingsFile;
    view->settingsPrefix = L"top";
    ui->root()->addChild(view);
    frame();
    EXPECT_FALSE(view->fileList()->grid);
    view->showGrid();
    EXPECT_EQ(settingsFile->get(L"top_layout", L""), L"grid");

    makeView(); // the product's operations offer no grid
    EXPECT_FALSE(view->fileList()->grid);
    // With a single layout there is nothing to choose, so both buttons go and not just the one for
    // the grid.
    EXPECT_FALSE(view->gridButton()->isVisible());
    EXPECT_FALSE(view->listButton()->isVisible());
}

// ---- bank banner ----

class BrowserBannerTest : public BrowserViewTest, public ::testing::WithParamInterface<float>
{
};

TEST_P(BrowserBannerTest, ABankPictureFillsABandThatScrollsAway)
{
    const float scale = GetParam();
    ui->setUIScale(scale);
    makeView({}, model);
    // Left half red, right half blue: cropped to the centre, the band shows both.
    std::vector<uint32_t> pixels(40 * 10);
    // The picture is 40 pixels wide, so i % 40 is the column: pixel 59 is column 19 and red, pixel
    // 60 is column 20 and blue.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 40 < 20 ? 0xFFFF0000u : 0xFF0000FFu;
    auto picture = Image::makeFromPixels(40, 10, std::move(pixels));
    ASSERT_TRUE(picture);
    WujFolderNode bank = folderNode({L"Keys.bank"});
    bank.info.background = picture;
    view->getState()->openFolder(bank);
    std::vector<WujFileNode> many;
    // Sixty files make the content taller than the view, so that there is room to scroll by 100
    // below.
    for (int i = 0; i < 60; ++i)
        many.push_back(fileNode({L"Keys.bank", L"p" + std::to_wstring(i)}));
    auto files = std::make_shared<FilesPromise>();
    // Replaces whatever listing openFolder() began, so the files shown are the ones made here.
    view->watch(files, nullptr);
    files->complete(many);
    frame();

    const Rect area = view->fileScroller()->boundsInWindow();
    // Takes a point relative to the file area in unscaled units and turns it into surface pixels:
    // at scale 2, a point 3 units in lies 6 pixels from the area's edge. The mask drops the alpha
    // so that colours compare as plain RGB.
    const auto at = [&](const Surface& s, float x, float y) {
        return s.pixel(int32_t((area.left + x) * scale), int32_t((area.top + y) * scale)) & 0xFFFFFFu;
    };
    auto surface = test::renderAll(*ui);
    test::writeSnapshot(*surface, "browser-view-bank", scale);
    const float width = area.right - area.left;
    // Red near the left edge and blue near the right show that the picture spans the full width.
    // Row 125 is still inside the 130 high band, row 140 is below it.
    EXPECT_EQ(at(*surface, 3, 125), 0xFF0000u);
    EXPECT_EQ(at(*surface, width - 3, 125), 0x0000FFu);
    EXPECT_NE(at(*surface, width - 3, 140), 0x0000FFu) << "the band is 130 high";

    // Scrolling by 100 leaves 130 - 100 = 30 units of the band in view, so row 25 is still blue
    // and row 35 is not.
    view->fileScroller()->scrollTo(false, -100);
    surface = test::renderAll(*ui);
    EXPECT_EQ(at(*surface, width - 3, 25), 0x0000FFu);
    EXPECT_NE(at(*surface, width - 3, 35), 0x0000FFu) << "scrolled with the listing";
}

// The second scale catches sizes or offsets that are computed in pixels where units are meant,
// which agree at 1.
INSTANTIATE_TEST_SUITE_P(Scales, BrowserBannerTest, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid
