// The snake's high-score table in the shared file "SnakeScore": what any content loads as,
// what a save writes and keeps, failed saves, long names, reloads when the file changes and
// games of other processes that save in between.
#include "ui/editor/GondraSnakeSupport.h"

#include "engine/core/Library.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/TextConversions.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Plays short snake games against a scratch score file and compares three views of the table: in
// memory, on the page's labels and as stored text. Helpers turn the first and last into plain name
// and score pairs, so one comparison serves both. For a second process the program starts itself
// again with a copy of environ plus two variables; that child plays in the same folder and saves.
// Our own game hears of a save when the main loop turns, so a test that waits for a reload pumps
// the loop and one that needs stale data does not.
extern char** environ;

namespace corvid::gondra::snaketest {
namespace {

using boost::property_tree::ptree;

// Unset in an ordinary run of the whole program, which makes the child test skip itself.
constexpr const char* kChildName = "CORVID_SNAKE_CHILD_NAME";
// The test environment gives every process a scratch support folder: the child takes ours.
constexpr const char* kChildSupport = "CORVID_SNAKE_CHILD_SUPPORT";

// Leaves out the new mark, so an entry just typed compares equal to the same entry read from the
// file.
struct Entry
{
    std::wstring name;
    int32_t score;
};

std::vector<Entry> tableOf(const Snake& game)
{
    std::vector<Entry> out;
    for (int i = 0; i < 3; ++i)
        out.push_back({game.highScore(i).name, game.highScore(i).score});
    return out;
}

std::vector<Entry> tableOf(const Snake::HighScoreTable& table)
{
    std::vector<Entry> out;
    for (const auto& e : table)
        out.push_back({e.name, e.score});
    return out;
}

bool operator==(const Entry& a, const Entry& b)
{
    return a.name == b.name && a.score == b.score;
}

// GoogleTest finds this overload through the namespace of Entry and prints both sides of a failed
// comparison with it.
void PrintTo(const Entry& e, std::ostream* out)
{
    *out << toUtf8(e.name) << " " << e.score;
}

// The stored entries, in file order.
std::vector<Entry> storedEntries(const std::string& path)
{
    ptree tree;
    std::vector<Entry> out;
    // Text that does not parse gives no entries, which the callers' checks for three entries then
    // report.
    if (!parseSettingsDocument(readFile(path), tree))
        return out;
    // A missing member turns into "?" or -1, so it shows up in a comparison instead of passing for
    // an empty name or a zero.
    for (const auto& child : tree.get_child("snake.highScore", ptree()))
        out.push_back({fromUtf8(child.second.get<std::string>("name", "?")),
                       std::stoi(child.second.get<std::string>("score", "-1"))});
    return out;
}

// Holds the globals for one scope. Tests declare it before their page, so the page is destroyed
// first and the globals are released last.
struct Services
{
    Services() { acquireGlobals(); }
    ~Services() { releaseGlobals(); }
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;
};

// The cast is to a reference, so a loop of another type throws std::bad_cast here. The ten seconds
// keep a reload that never comes from hanging the test.
bool pumpUntil(const std::function<bool()>& done)
{
    return dynamic_cast<PollMainLoop&>(*MainLoop::current()).runUntil(done, std::chrono::seconds(10));
}

// This test program again, running only the child game below with `name` to enter.
void runChildGame(const std::string& name)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kChildName) + "=" + name);
    env.push_back(std::string(kChildSupport) + "=" + boost::filesystem::path(scoreFilePath()).parent_path().string());
    // Pointers are taken only after the last string is in env: another push_back could move the
    // strings and leave the earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    // The environment array has no length; the null pointer ends it.
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    // Selects the child test alone, so the child never reaches the tests that spawn one.
    std::string filter = "--gtest_filter=SnakeChildProcess.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    // The error comes back as the return value, not in errno. A failed ASSERT in this helper
    // leaves just the helper; the calling test runs on.
    ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    // Blocks without turning our main loop. On return the child has saved, and this process has
    // not yet handled the change of the file.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit status, so a crash fails here like a failed test does.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child game failed; its output is above";
}

// The other process: one game that eats its first food and enters the name it was given.
TEST(SnakeChildProcess, EntersItsHighScore)
{
    const char* name = std::getenv(kChildName);
    if (!name)
        GTEST_SKIP() << "run by the cross-process tests only";
    ::setenv("CORVID_SUPPORT_DIR", std::getenv(kChildSupport), 1);
    // Has to hold before the page is built: otherwise the child would load from and save to
    // another folder than its parent's.
    ASSERT_EQ(boost::filesystem::path(scoreFilePath()).parent_path().string(), std::getenv(kChildSupport));
    SnakePage page;
    playFirstFoodIntoTheWall(page);
    // The first food brings 10000 points, enough for the parents' tables, whose best score is 3.
    ASSERT_EQ(page.game->state(), Snake::EnterName);
    for (const char* c = name; *c; ++c)
        page.type(*c);
    page.press(KeyCodes::Return);
    ASSERT_EQ(page.game->state(), Snake::GameOver);
}

class SnakeScores : public ::testing::Test
{
protected:
    ScoreFileScope scores;
};

// Each case is a file as another program or a user might leave it. The outcome is a full, sorted
// table, never an error.
TEST_F(SnakeScores, AnyFileContentLoadsAsATable)
{
    const std::vector<Entry> defaults{{L"WUJ", 50000}, {L"U.Y", 35000}, {L"QYV", 20000}};
    const struct
    {
        const char* name;
        const char* content; // null: no file
        // Expected order is by score, and equal scores keep their file order: "12x" and
        // 99999999999 both count 0, so A stays before C. A single stored entry takes the place of
        // the 20000 default even when it is worth only 7. The cut to three comes before the
        // sorting: D is dropped although its 4 is the highest.
        std::vector<Entry> table;
    } cases[] = {
        {"no file", nullptr, defaults},
        {"not JSON", "{\"snake\": ", defaults},
        {"no table", "{\"other\": \"1\"}", defaults},
        {"table is text", "{\"snake\": {\"highScore\": \"60000\"}}", defaults},
        {"one entry replaces the first stored default",
         "{\"snake\": {\"highScore\": [{\"name\": \"ABC\", \"score\": \"60000\"}]}}",
         {{L"ABC", 60000}, {L"WUJ", 50000}, {L"U.Y", 35000}}},
        {"scores that are no 32-bit integers count 0, negative ones stay",
         "{\"snake\": {\"highScore\": [{\"name\": \"A\", \"score\": \"12x\"}, {\"name\": \"B\", \"score\": "
         "\"-5\"}, {\"name\": \"C\", \"score\": \"99999999999\"}]}}",
         {{L"A", 0}, {L"C", 0}, {L"B", -5}}},
        {"numbers, missing members and entries that are no objects",
         "{\"snake\": {\"highScore\": [{\"score\": 2147483647}, \"x\", {\"name\": {\"a\": \"b\"}}]}}",
         {{L"", 2147483647}, {L"", 0}, {L"", 0}}},
        {"entries beyond the third are ignored",
         "{\"snake\": {\"highScore\": [{\"name\": \"A\", \"score\": \"1\"}, {\"name\": \"B\", \"score\": \"2\"}, "
         "{\"name\": \"C\", \"score\": \"3\"}, {\"name\": \"D\", \"score\": \"4\"}]}}",
         {{L"C", 3}, {L"B", 2}, {L"A", 1}}},
        {"UTF-8 names", "{\"snake\": {\"highScore\": [{\"name\": \"\\u00e9\\ud83c\\udfb9\", \"score\": \"7\"}]}}",
         {{L"WUJ", 50000}, {L"U.Y", 35000}, {L"\u00e9\U0001F3B9", 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file the previous case wrote, so the "no file" case and the others start
        // alike.
        ScoreFileScope fresh;
        if (c.content)
            writeFile(fresh.path, c.content);
        auto game = std::make_shared<Snake>(1);
        EXPECT_EQ(tableOf(*game), c.table);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(game->highScore(i).isNew);
    }
}

// The new 10000 points go above AAA's 3, which pushes CCC out of the table. The neighbours
// "layout" and "snake.colour" must survive the rewrite.
TEST_F(SnakeScores, ASaveWritesThreeObjectsInTableOrderAndKeepsOtherKeys)
{
    writeFile(scores.path, "{\"layout\": \"wide\", \"snake\": {\"colour\": \"green\", \"highScore\": [{\"name\": "
                           "\"AAA\", \"score\": \"3\"}, {\"name\": \"BBB\", \"score\": \"2\"}, {\"name\": \"CCC\", "
                           "\"score\": \"1\"}]}}");
    SnakePage page;
    playFirstFoodIntoTheWall(page);
    ASSERT_EQ(page.game->state(), Snake::EnterName);
    page.type('w');
    page.press(KeyCodes::Return);
    ptree tree;
    ASSERT_TRUE(parseSettingsDocument(readFile(scores.path), tree));
    EXPECT_EQ(tree.get<std::string>("layout"), "wide");
    EXPECT_EQ(tree.get<std::string>("snake.colour"), "green");
    const ptree& stored = tree.get_child("snake.highScore");
    ASSERT_EQ(stored.size(), 3u);
    std::vector<std::pair<std::string, std::string>> objects;
    for (const auto& child : stored) {
        // A property tree holds the elements of a JSON array as children with empty keys.
        EXPECT_EQ(child.first, "");
        // Name and score are all that is stored; the new mark stays out of the file.
        EXPECT_EQ(child.second.size(), 2u);
        objects.emplace_back(child.second.get<std::string>("name"), child.second.get<std::string>("score"));
    }
    EXPECT_EQ(objects, (std::vector<std::pair<std::string, std::string>>{
                           {"W", std::to_string(page.game->score)}, {"AAA", "3"}, {"BBB", "2"}}));
    // Stored as text, the score is a JSON string.
    EXPECT_NE(readFile(scores.path).find("\"score\": \"3\""), std::string::npos);
}

// Two games in a row fail to save, and the table in memory must carry both entries all the same.
// In the first case "snake" holds text and so has no room for a child table.
TEST_F(SnakeScores, AFailedSaveKeepsTheTableInMemoryAndLogsOnce)
{
    const struct
    {
        const char* name;
        bool readOnlyFolder;
        const char* content;
    } cases[] = {
        {"a document that cannot take the table", false, "{\"snake\": \"x\"}"},
        {"a read-only folder", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // File permissions do not stop the super-user, so the save would succeed and the case
        // would prove nothing.
        if (c.readOnlyFolder && ::geteuid() == 0) {
            std::printf("skipped: %s (the super-user writes anywhere)\n", c.name);
            continue;
        }
        ScoreFileScope fresh;
        if (c.content)
            writeFile(fresh.path, c.content);
        const std::string folder = fresh.path.substr(0, fresh.path.rfind('/'));
        struct stat before{};
        ASSERT_EQ(::stat(folder.c_str(), &before), 0);
        // Mode 0555 still allows listing and reading but no new, renamed or removed files in the
        // folder.
        if (c.readOnlyFolder)
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        corvid::test::LogCapture log;
        SnakePage page;
        page.build(seedFoodOffTheRow);
        // Neither case supplies a readable table, so the game starts from the defaults; this copy
        // then receives the same entries as the game.
        Snake::HighScoreTable expected = defaultHighScores();
        for (const wchar_t* typed : {L"F", L"G"}) {
            page.click();
            // Above the lowest entry in memory, the first save's entry after the first game.
            page.playFor(page.game->highScore(2).score + 1);
            ASSERT_EQ(page.game->state(), Snake::EnterName) << page.game->score;
            page.type(typed[0]);
            EXPECT_NO_THROW(page.press(KeyCodes::Return));
            EXPECT_EQ(page.game->state(), Snake::GameOver);
            // The second screen proposed the first name, so the second one adds to it.
            ASSERT_GE(insertHighScore(expected, {page.game->typedName(), true, page.game->score}), 0);
            EXPECT_EQ(tableOf(*page.game), tableOf(expected));
        }
        // Comes before fresh goes out of scope, as its destructor could not remove files from a
        // read-only folder. The mask keeps the permission bits and drops the file type that
        // st_mode also holds.
        if (c.readOnlyFolder)
            ::chmod(folder.c_str(), before.st_mode & 07777);
        int ours = 0;
        for (const auto& w : log.taken())
            ours += w.find(L"Could not save the high scores") != std::wstring::npos;
        // Two saves failed, yet the message is wanted once, not after each game.
        EXPECT_EQ(ours, 1);
        if (c.content)
            EXPECT_EQ(readFile(fresh.path), c.content);
    }
}

// The cut belongs to the label alone: if the shortened text reached the table, the next save would
// destroy the stored name.
TEST_F(SnakeScores, ALongStoredNameIsShownCutAndSavedBackWhole)
{
    const std::string longName(100000, 'N');
    writeFile(scores.path, tableDocument(longName, 60000, "BBB", 2, "CCC", 1));
    SnakePage page;
    playFirstFoodIntoTheWall(page);
    EXPECT_EQ(page.game->highScore(0).name.size(), longName.size());
    const std::wstring shown = page.page->nameLabels()[0]->text();
    EXPECT_EQ(shown.size(), SnakeArea::maxShownName);
    // 31 letters and the ellipsis make 32 characters.
    EXPECT_EQ(shown, std::wstring(31, L'N') + L"\u2026");
    ASSERT_EQ(page.game->state(), Snake::EnterName);
    // Enter with nothing typed still saves, which writes the whole table back, the long name
    // included.
    page.press(KeyCodes::Return);
    const auto stored = storedEntries(scores.path);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0], (Entry{fromUtf8(longName), 60000}));
    EXPECT_EQ(stored[1].score, page.game->score);
}

TEST_F(SnakeScores, AChangeOfTheFileReloadsTheTableAndClearsTheNewMark)
{
    Services services;
    writeFile(scores.path, tableDocument("AAA", 3, "BBB", 2, "CCC", 1));
    SnakePage page;
    playFirstFoodIntoTheWall(page);
    ASSERT_EQ(page.game->state(), Snake::EnterName);
    page.press(KeyCodes::Return);
    ASSERT_TRUE(page.game->highScore(0).isNew);
    // Our own save is a change too: its reload clears the mark.
    EXPECT_TRUE(pumpUntil([&] { return !page.game->highScore(0).isNew; }));
    page.frame();
    EXPECT_NE(page.page->nameLabels()[0]->getStyle<styles::TextColor>(), themePalette().active);

    // Writes through a separate SettingsFile object, not through the game, so the new table can
    // reach the page only by a reload.
    SettingsFile(L"SnakeScore").putChild(L"snake.highScore", highScoresToTree({{{L"OUT", false, 70000}}}));
    EXPECT_TRUE(pumpUntil([&] { return page.game->highScore(0).name == L"OUT"; }));
    page.frame();
    EXPECT_EQ(page.page->nameLabels()[0]->text(), L"OUT");
    EXPECT_EQ(page.page->scoreLabels()[0]->text(), L"70\u202F000");
}

TEST_F(SnakeScores, AnotherProcessesEntryShowsAfterTheFileChanged)
{
    Services services;
    writeFile(scores.path, tableDocument("AAA", 3, "BBB", 2, "CCC", 1));
    SnakePage page;
    // Loads the table but starts no game: the page stays on its title screen while the child
    // plays.
    page.build(seedFoodOffTheRow);
    runChildGame("kid");
    EXPECT_TRUE(pumpUntil([&] { return page.game->highScore(0).name == L"KID"; }));
    page.frame();
    EXPECT_EQ(page.page->nameLabels()[0]->text(), L"KID");
    EXPECT_EQ(page.page->scoreLabels()[0]->text(), L"10\u202F000");
}

// A save has to merge into what the file holds now. Writing out the table in memory, still headed
// by AAA, would lose the child's entry.
TEST_F(SnakeScores, TwoProcessesSavingBeforeTheyReloadBothKeepTheirEntries)
{
    Services services;
    writeFile(scores.path, tableDocument("AAA", 3, "BBB", 2, "CCC", 1));
    SnakePage page;
    playFirstFoodIntoTheWall(page);
    ASSERT_EQ(page.game->state(), Snake::EnterName);
    runChildGame("kid");
    // No turn of the main loop since: this game has not heard of the child's save.
    EXPECT_EQ(page.game->highScore(0).name, L"AAA");
    page.type('p');
    page.press(KeyCodes::Return);
    // Both games earn 10000. An equal score goes below the one already stored, so P is second, and
    // BBB and CCC drop out.
    const std::vector<Entry> both{{L"KID", 10000}, {L"P", 10000}, {L"AAA", 3}};
    EXPECT_EQ(storedEntries(scores.path), both);
    EXPECT_EQ(tableOf(*page.game), both);
    // The mark follows our own entry to second place and does not stay on the first.
    EXPECT_TRUE(page.game->highScore(1).isNew);
}

} // namespace
} // namespace corvid::gondra::snaketest
