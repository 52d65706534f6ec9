/*
 * Drives the state behind the preset browser's navigation directly, with no UI and no main loop: a
 * history of locations with an index into it, the set of expanded folders, and the selected and
 * default files. Calls such as openFolder(), navigate() and goBack() change the public fields,
 * which the tests read back. Where the announcements matter too, a Recorder is attached to the
 * state and counts or collects its signals. It has to be attached before the calls it is to see,
 * and its counts are read straight after them, so the signals must be sent during the call itself.
 */
#include "engine/ui/presets/BrowserViewState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid::browserviewstate {
namespace {

// The name is empty unless given, so tests about paths need none and tests about names set one on
// purpose.
WujFolderNode folderNode(Location path, std::wstring name = {})
{
    WujFolderNode node;
    node.location = std::move(path);
    node.info.name = std::move(name);
    return node;
}

BrowserLocation folderAt(Location path)
{
    return BrowserLocation::forFolder(folderNode(std::move(path)));
}

// Counts the signals of one state.
struct Recorder
{
    int history = 0;
    int expanded = 0;
    // The lists keep the order in which the signals came, and the tests compare that order as
    // well.
    std::vector<Location> newlyExpanded;
    std::vector<Location> revealed;
    std::vector<Location> selected;
    std::vector<Location> defaults;

    // The handlers hold this object's address, so a Recorder must not be moved or copied away
    // while its state can still send signals.
    explicit Recorder(BrowserViewState& state)
    {
        state.historyChanged.connect([this] { ++history; });
        state.expandedChanged.connect([this] { ++expanded; });
        state.folderExpanded.connect(
            [this](BrowserViewState&, const Location& path) { newlyExpanded.push_back(path); });
        state.folderRevealed.connect(
            [this](BrowserViewState&, const Location& path) { revealed.push_back(path); });
        state.selectedFileChanged.connect(
            [this](BrowserViewState&, const WujFileNode& file) { selected.push_back(file.location); });
        state.defaultFileChanged.connect(
            [this](BrowserViewState&, const WujFileNode& file) { defaults.push_back(file.location); });
    }
};

TEST(BrowserLocation, EqualityByType)
{
    struct Case
    {
        const char* name;
        BrowserLocation a;
        BrowserLocation b;
        bool equal;
    };
    // Same path but another display name: the two must compare equal, or renaming a folder would
    // make it a different place in the history.
    WujFolderNode renamed = folderNode({L"user", L"Pads"}, L"Other name");
    const Case cases[] = {
        {"two None", BrowserLocation{}, BrowserLocation::empty(), true},
        {"two Favorites", BrowserLocation::favorites(), BrowserLocation::favorites(), true},
        {"None vs Favorites", BrowserLocation::empty(), BrowserLocation::favorites(), false},
        {"same folder path, other names", folderAt({L"user", L"Pads"}), BrowserLocation::forFolder(renamed), true},
        {"other folder path", folderAt({L"user", L"Pads"}), folderAt({L"user", L"pads"}), false},
        {"prefix path", folderAt({L"user"}), folderAt({L"user", L"Pads"}), false},
        {"same query", BrowserLocation::forSearch(L"bass"), BrowserLocation::forSearch(L"bass"), true},
        {"other query", BrowserLocation::forSearch(L"bass"), BrowserLocation::forSearch(L"bas"), false},
        {"empty folder vs None", folderAt({}), BrowserLocation::empty(), false},
        {"search vs favourites", BrowserLocation::forSearch(L""), BrowserLocation::favorites(), false},
    };
    for (const auto& c : cases) {
        // Compared both ways round, so a rule that looks at just one side's type or fields shows
        // up.
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    }
}

TEST(BrowserViewState, NewStateHasFactoryExpandedAndNoLocation)
{
    BrowserViewState state;
    EXPECT_EQ(state.expandedFolders.size(), 1u);
    EXPECT_TRUE(state.expandedFolders.count(Location{L"factory"}));
    // -1 stands for no current entry. currentLocation() then has to answer with the empty location
    // and not index the history.
    EXPECT_EQ(state.historyIndex, -1);
    EXPECT_TRUE(state.currentLocation() == BrowserLocation::empty());
    EXPECT_FALSE(state.canGoBack());
    EXPECT_FALSE(state.canGoForward());
}

TEST(BrowserViewState, BackTwiceThenFolderDropsForwardEntries)
{
    BrowserViewState state;
    Recorder rec(state);
    ASSERT_TRUE(state.openFolder(folderNode({L"user"})));
    ASSERT_TRUE(state.openFolder(folderNode({L"user", L"a"})));
    ASSERT_TRUE(state.openFolder(folderNode({L"user", L"b"})));
    state.goBack();
    state.goBack();
    // Three folders put the index at 2, and two steps back bring it to 0 with two entries ahead.
    EXPECT_EQ(state.historyIndex, 0);
    EXPECT_TRUE(state.canGoForward());
    ASSERT_TRUE(state.openFolder(folderNode({L"factory"})));
    // Opening the factory at index 0 drops {user, a} and {user, b} and adds one entry, so {user}
    // and {factory} remain.
    ASSERT_EQ(state.history.size(), 2u);
    EXPECT_EQ(state.historyIndex, 1);
    EXPECT_TRUE(state.currentLocation() == folderAt({L"factory"}));
    EXPECT_FALSE(state.canGoForward());
    // Three opens, two steps back and one more open. Dropping the forward entries sends no signal
    // of its own.
    EXPECT_EQ(rec.history, 6);
    state.goForward();
    EXPECT_EQ(state.historyIndex, 1);
    EXPECT_EQ(rec.history, 6);
}

TEST(BrowserViewState, BackAndForwardStopAtTheEnds)
{
    BrowserViewState state;
    Recorder rec(state);
    state.goBack();
    state.goForward();
    EXPECT_EQ(rec.history, 0);
    state.openFolder(folderNode({L"user"}));
    state.openFolder(folderNode({L"factory"}));
    state.goBack();
    state.goBack();
    EXPECT_EQ(state.historyIndex, 0);
    state.goForward();
    state.goForward();
    EXPECT_EQ(state.historyIndex, 1);
    // Two opens, one step back and one forward. The second goBack() and the second goForward() are
    // already at an end and stay silent.
    EXPECT_EQ(rec.history, 4);
}

TEST(BrowserViewState, NavigatingToTheCurrentLocationDoesNothing)
{
    BrowserViewState state;
    Recorder rec(state);
    ASSERT_TRUE(state.navigate(BrowserLocation::favorites(), true));
    EXPECT_FALSE(state.navigate(BrowserLocation::favorites(), true));
    // Asking to replace makes no difference: the check against the current location comes out the
    // same with and without a push.
    EXPECT_FALSE(state.navigate(BrowserLocation::favorites(), false));
    EXPECT_EQ(state.history.size(), 1u);
    EXPECT_EQ(rec.history, 1);
    // An empty location is current while the history is empty.
    BrowserViewState fresh;
    EXPECT_FALSE(fresh.navigate(BrowserLocation::empty(), true));
    EXPECT_TRUE(fresh.history.empty());
}

TEST(BrowserViewState, SearchWithoutPushReplacesItsOwnEntry)
{
    BrowserViewState state;
    Recorder rec(state);
    // On an empty history even a replacing navigation makes the first entry.
    ASSERT_TRUE(state.navigate(BrowserLocation::forSearch(L"b"), false));
    ASSERT_EQ(state.history.size(), 1u);
    ASSERT_TRUE(state.navigate(BrowserLocation::forSearch(L"ba"), false));
    ASSERT_TRUE(state.navigate(BrowserLocation::forSearch(L"bass"), false));
    ASSERT_EQ(state.history.size(), 1u);
    EXPECT_EQ(state.historyIndex, 0);
    EXPECT_EQ(state.currentLocation().query, L"bass");
    // One entry but three signals: a replacement is announced like a push, so listeners can follow
    // a query as it is typed.
    EXPECT_EQ(rec.history, 3);

    // Not at the last entry: the replacing navigation pushes and drops the forward entry.
    state.openFolder(folderNode({L"user"}));
    state.goBack();
    ASSERT_TRUE(state.navigate(BrowserLocation::forSearch(L"lead"), false));
    ASSERT_EQ(state.history.size(), 2u);
    // The search at index 0 survives because the index is not at the end after goBack(); "lead"
    // takes the place of the {user} entry instead.
    EXPECT_EQ(state.history[0].query, L"bass");
    EXPECT_EQ(state.history[1].query, L"lead");
    EXPECT_EQ(state.historyIndex, 1);
}

TEST(BrowserViewState, NavigatingToAnEntryOfTheForwardHistoryKeepsIt)
{
    BrowserViewState state;
    state.openFolder(folderNode({L"user"}));
    state.openFolder(folderNode({L"user", L"a"}, L"a"));
    state.goBack();
    // The entry passed in is one that the navigation drops.
    ASSERT_TRUE(state.navigate(state.history[1], true));
    ASSERT_EQ(state.history.size(), 2u);
    // The name is checked because locations compare by path: an entry that had lost its name on
    // the way would still count as equal.
    EXPECT_EQ(state.history[1].folder.info.name, L"a");
}

// A file path expands its parent folders and opens the nearest one; a folder path also expands and
// opens itself.
TEST(BrowserViewState, RevealLocation)
{
    struct Case
    {
        const char* name;
        Location location;
        bool isFile;
        std::vector<Location> newlyExpanded;
        // Counts expandedChanged, which comes once for each prefix even if it is already expanded.
        // {factory, Bass} gives 2, though folderExpanded reports only {factory, Bass} as new.
        int expandedSignals;
        Location opened;
    };
    const Case cases[] = {
        {"file at a root", {L"user", L"Init.preset"}, true, {{L"user"}}, 1, {L"user"}},
        {"folder path expands itself", {L"user", L"Pads", L"Soft"}, false,
         {{L"user"}, {L"user", L"Pads"}, {L"user", L"Pads", L"Soft"}}, 3, {L"user", L"Pads", L"Soft"}},
        {"already expanded prefix", {L"factory", L"Bass"}, false, {{L"factory", L"Bass"}}, 2,
         {L"factory", L"Bass"}},
        {"file at the top", {L"loose.preset"}, true, {}, 0, {}},
        {"empty folder path", {}, false, {}, 0, {}},
    };
    for (const auto& c : cases) {
        BrowserViewState state;
        Recorder rec(state);
        state.revealLocation(c.location, c.isFile);
        EXPECT_EQ(rec.newlyExpanded, c.newlyExpanded) << c.name;
        EXPECT_EQ(rec.expanded, c.expandedSignals) << c.name;
        for (const auto& path : c.newlyExpanded)
            EXPECT_TRUE(state.expandedFolders.count(path)) << c.name;
        // Holds for an empty path as well: a folder with an empty location differs from the empty
        // location, so the navigation is not skipped.
        EXPECT_EQ(state.currentLocation().type, BrowserLocation::Folder) << c.name;
        EXPECT_EQ(state.currentLocation().folder.location, c.opened) << c.name;
        EXPECT_EQ(rec.revealed, std::vector<Location>{c.opened}) << c.name;
        // The file's own path must not end up among the expanded folders. For folder cases
        // `isFile` makes the condition false.
        EXPECT_FALSE(state.expandedFolders.count(c.location) && c.isFile) << c.name;
    }
}

TEST(BrowserViewState, RefreshFolderUpdatesEveryMatchingEntry)
{
    BrowserViewState state;
    Recorder rec(state);
    state.openFolder(folderNode({L"user", L"Pads"}, L"Pads"));
    state.openFolder(folderNode({L"user"}, L"user"));
    // Allowed a second time because {user} is current in between, which puts the same folder at
    // index 0 and 2.
    state.openFolder(folderNode({L"user", L"Pads"}, L"Pads"));
    state.navigate(BrowserLocation::forSearch(L"Pads"), true);
    WujFolderNode renamed = folderNode({L"user", L"Pads"}, L"Soft pads");
    renamed.info.readOnly = false;
    renamed.isLeaf = true;
    const int before = rec.history;
    state.refreshFolder(renamed);
    // Two entries are rewritten, but the change is announced once for the whole call.
    EXPECT_EQ(rec.history, before + 1);
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(state.history[i].folder.info.name, L"Soft pads") << i;
        EXPECT_FALSE(state.history[i].folder.info.readOnly) << i;
        EXPECT_TRUE(state.history[i].folder.isLeaf) << i;
        EXPECT_EQ(state.history[i].folder.location, (Location{L"user", L"Pads"})) << i;
    }
    EXPECT_EQ(state.history[1].folder.info.name, L"user");

    // No entry matches: still announced, nothing changed.
    state.refreshFolder(folderNode({L"factory"}, L"x"));
    EXPECT_EQ(rec.history, before + 2);
    EXPECT_EQ(state.history[1].folder.info.name, L"user");
}

TEST(BrowserViewState, SelectedFileChangesOnlyWithItsLocation)
{
    BrowserViewState state;
    Recorder rec(state);
    WujFileNode file;
    file.location = {L"user", L"a.preset"};
    file.info.name = L"a";
    state.setSelectedFile(file);
    file.info.name = L"renamed";
    // Same location, so the call is ignored as a whole: the new name is not stored and no signal
    // goes out.
    state.setSelectedFile(file);
    EXPECT_EQ(state.selectedFile.info.name, L"a");
    state.setSelectedFile(WujFileNode{});
    // The first selection and the clearing, which changes the location to empty and so counts as a
    // change.
    EXPECT_EQ(rec.selected, (std::vector<Location>{{L"user", L"a.preset"}, {}}));
}

TEST(BrowserViewState, DefaultFileIsAlwaysAnnounced)
{
    BrowserViewState state;
    Recorder rec(state);
    WujFileNode file;
    file.location = {L"user", L"a.preset"};
    state.setDefaultFile(file);
    state.setDefaultFile(file);
    state.setDefaultFile(WujFileNode{});
    // Unlike the selected file, setting the same default again is announced, and so is clearing
    // it: three calls, three signals.
    EXPECT_EQ(rec.defaults, (std::vector<Location>{{L"user", L"a.preset"}, {L"user", L"a.preset"}, {}}));
    EXPECT_TRUE(state.defaultFile.location.empty());
}

} // namespace
} // namespace corvid::browserviewstate
