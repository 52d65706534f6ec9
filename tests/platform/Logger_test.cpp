/*
 * Checks the log from the format of a single line up to the file on disk and the listeners. The
 * LogLineFormat tests call formatLogLine with fixed values, while the LoggerTest cases log through
 * logInfo and logWarning and read the file back. The logger keeps its file open between lines, and
 * the mode, size, link and owner checks belong to the opening, so the fixture closes the file and
 * removes the support folder before each test. A test that needs the open steps again calls
 * closeLogFile itself.
 */
#include "engine/platform/Logger.h"
#include "engine/platform/LoggerInternals.h"
#include "engine/platform/Paths.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvid::logger {
namespace {

using test::modeOf;
using test::readFile;
using test::writeFile;

const auto* const scratchSupport = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

// Splits at line feeds and drops them. A final line feed adds no empty entry, so the size equals
// the number of log lines as long as no message contains a line feed.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Takes the last path component without its extension, so "/x/Name.app" gives "Name". The folders
// are cut first, so a dot in a folder name does no harm. Without a slash, npos + 1 wraps to 0 and
// nothing is erased; without a dot, substr keeps the whole name.
std::string stemOfBundle()
{
    std::string stem = getPaths().bundlePath;
    stem.erase(0, stem.find_last_of('/') + 1);
    return stem.substr(0, stem.find_last_of('.'));
}

// "[date time:tag~thread:LEVEL] " as the log writes it for this process.
std::string linePrefixPattern(const std::string& level, const std::string& threadPattern = "[0-9]+")
{
    return R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}:)" + stemOfBundle() + " " +
           std::to_string(::getpid()) + "~" + threadPattern + ":" + level + R"(\] )";
}

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts without an open file, so the next line runs the open steps.
        closeLogFile();
        // Comes after the close, because a file deleted while open would go on taking lines that
        // no path leads to.
        boost::filesystem::remove_all(getPaths().supportFolder);
    }
    void TearDown() override { closeLogFile(); }

    const std::string logPath = getLogFilePath();
    const std::string oldLogPath = getLogFilePath() + ".old";
};

TEST(LogLineFormat, BuildsEachFieldInOrder)
{
    std::tm when{};
    // tm counts years from 1900 and months from 0, so these fields print as 2024-03-05.
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    struct Case {
        int32_t level;
        const wchar_t* message;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {logLevelWarning, L"disk full", L"[2024-03-05 14:07:09:CorvidCore 4711~123456:WARN] disk full\n"},
        {logLevelInfo, L"ready", L"[2024-03-05 14:07:09:CorvidCore 4711~123456:INFO] ready\n"},
        {logLevelInfo, L"", L"[2024-03-05 14:07:09:CorvidCore 4711~123456:INFO] \n"},
        {logLevelWarning, L"", L"[2024-03-05 14:07:09:CorvidCore 4711~123456:WARN] \n"},
        {logLevelInfo, L"two\nlines", L"[2024-03-05 14:07:09:CorvidCore 4711~123456:INFO] two\nlines\n"},
        {logLevelInfo, L"Zo\u00eb \u4e2d", L"[2024-03-05 14:07:09:CorvidCore 4711~123456:INFO] Zo\u00eb \u4e2d\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatLogLine(c.level, c.message, when, L"CorvidCore 4711", 123456), c.expected);
}

TEST(LogLineFormat, ThreadIdIsUnsignedDecimal)
{
    std::tm when{};
    when.tm_year = 100;
    // Days of the month start at 1, so the zero left by the initializer would not be a valid date.
    when.tm_mday = 1;
    // The largest 64-bit value would print as -1 if it were treated as signed anywhere on the way.
    const std::wstring line = formatLogLine(logLevelInfo, L"x", when, L"T 1", UINT64_MAX);
    EXPECT_NE(line.find(L"~18446744073709551615:INFO] x\n"), std::wstring::npos) << line.size();
}

TEST_F(LoggerTest, WritesOneUtf8LinePerMessage)
{
    logWarning(L"caf\u00e9 closed");
    logInfo(L"");
    const auto lines = linesOf(readFile(logPath));
    ASSERT_EQ(lines.size(), 2u);
    // The log writes the kernel's thread id, which gettid returns, and not the pthread handle.
    const std::string thread = std::to_string(::gettid());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(linePrefixPattern("WARN", thread) + "caf\xc3\xa9 closed")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(linePrefixPattern("INFO", thread)))) << lines[1];
}

TEST_F(LoggerTest, MessageWithLineFeedIsWrittenUnchanged)
{
    logInfo(L"first\nsecond");
    const std::string text = readFile(logPath);
    EXPECT_TRUE(std::regex_match(text, std::regex(linePrefixPattern("INFO") + "first\nsecond\n"))) << text;
}

TEST_F(LoggerTest, CodePointsUtf8CannotHoldDoNotLoseTheLine)
{
    // 0xD800 is a surrogate, which has no valid UTF-8 form. The log writes U+FFFD in its place,
    // the bytes ef bf bd, and keeps the characters around it.
    const wchar_t message[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    logInfo(message);
    const std::string text = readFile(logPath);
    ASSERT_GE(text.size(), 6u);
    // The last six bytes are a, the three replacement bytes, b and the line feed. The literal is
    // split because "\xbdb" would be read as one longer hex escape.
    EXPECT_EQ(text.substr(text.size() - 6), "a\xef\xbf\xbd" "b\n");
}

TEST_F(LoggerTest, NullMessageIsLoggedAsEmpty)
{
    logInfo(static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(std::regex_match(readFile(logPath), std::regex(linePrefixPattern("INFO") + "\n")));
}

TEST_F(LoggerTest, CreatesMissingSupportFolderAndFilesWithSharedModes)
{
    // Makes sure that the folder found afterwards was created by the log call itself.
    ASSERT_FALSE(boost::filesystem::exists(getPaths().supportFolder));
    logInfo(L"hello");
    EXPECT_EQ(modeOf(getPaths().supportFolder), 0755u);
    EXPECT_EQ(modeOf(logPath), 0644u);
}

TEST_F(LoggerTest, ResetsWideModesOfAnExistingLogFile)
{
    boost::filesystem::create_directories(getPaths().supportFolder);
    writeFile(logPath, "earlier\n");
    ::chmod(logPath.c_str(), 0666);
    // This line opens the file, which narrows its mode but appends after the existing text.
    logInfo(L"later");
    EXPECT_EQ(modeOf(logPath), 0644u);
    EXPECT_EQ(linesOf(readFile(logPath)).front(), "earlier");
}

TEST_F(LoggerTest, SizeLimitIsCheckedWhenTheFileOpens)
{
    struct Case {
        uint64_t size;
        bool setAside;
    };
    // The limit itself is still allowed: a file of exactly logFileSizeLimit bytes is continued,
    // and one byte more moves it to the ".old" name and starts a new file.
    for (const Case c : {Case{logFileSizeLimit - 1, false}, Case{logFileSizeLimit, false},
                         Case{logFileSizeLimit + 1, true}}) {
        SCOPED_TRACE(c.size);
        // Each size needs its own open, since the limit is not looked at while the file stays
        // open.
        closeLogFile();
        boost::filesystem::remove_all(getPaths().supportFolder);
        boost::filesystem::create_directories(getPaths().supportFolder);
        writeFile(logPath, "");
        // Grows the empty file to the wanted size without writing that much data.
        ASSERT_EQ(::truncate(logPath.c_str(), static_cast<off_t>(c.size)), 0); // sparse

        logInfo(L"after");
        const auto lineSize = boost::filesystem::file_size(logPath);
        if (c.setAside) {
            EXPECT_EQ(boost::filesystem::file_size(oldLogPath), c.size);
            EXPECT_EQ(linesOf(readFile(logPath)).size(), 1u);
        } else {
            EXPECT_FALSE(boost::filesystem::exists(oldLogPath));
            EXPECT_GT(lineSize, c.size);
            // The file grew by one line only; 200 bytes leave ample room for the prefix and the
            // message.
            EXPECT_LT(lineSize, c.size + 200);
        }
    }
}

TEST_F(LoggerTest, SizeLimitIsNotCheckedWhileTheFileStaysOpen)
{
    logInfo(L"open");
    // Grows the file by its path while the logger still holds it open, so the next line meets an
    // oversized file without going through the open steps.
    ASSERT_EQ(::truncate(logPath.c_str(), static_cast<off_t>(logFileSizeLimit + 1)), 0);
    logInfo(L"still appended");
    EXPECT_FALSE(boost::filesystem::exists(oldLogPath));
    // The line lands behind the new end, so the logger appends instead of writing at an offset it
    // remembers.
    EXPECT_GT(boost::filesystem::file_size(logPath), logFileSizeLimit + 1);
}

TEST_F(LoggerTest, NeverWritesThroughALinkAndRetriesOnTheNextLine)
{
    test::ScratchFolder elsewhere;
    const std::string victim = elsewhere / "victim";
    writeFile(victim, "keep");
    ::chmod(victim.c_str(), 0600);
    boost::filesystem::create_directories(getPaths().supportFolder);
    ASSERT_EQ(::symlink(victim.c_str(), logPath.c_str()), 0);

    logWarning(L"refused");
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_EQ(modeOf(victim), 0600u);
    // The link itself must stay as well: it is neither replaced by a new file nor renamed.
    EXPECT_TRUE(boost::filesystem::is_symlink(logPath));

    boost::filesystem::remove(logPath);
    // No closeLogFile is needed here, because a refused open leaves no file open and the next line
    // tries again.
    logWarning(L"accepted");
    EXPECT_EQ(linesOf(readFile(logPath)).size(), 1u);
}

TEST_F(LoggerTest, NeverWritesOrSetsAsideAFileOfAnotherUser)
{
    // Only the super-user can give a file away with chown, so other users skip this test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to hand a file to another user";
    boost::filesystem::create_directories(getPaths().supportFolder);
    // Covers both paths of the open: a small file that would be appended to and an oversized one
    // that would be renamed. Four bytes is the length of "keep", so truncate changes nothing in
    // the first round.
    for (const uint64_t size : {uint64_t{4}, logFileSizeLimit + 1}) {
        closeLogFile();
        writeFile(logPath, "keep");
        ASSERT_EQ(::truncate(logPath.c_str(), static_cast<off_t>(size)), 0);
        ASSERT_EQ(::chown(logPath.c_str(), 65534, 65534), 0);
        logInfo(L"refused");
        EXPECT_EQ(boost::filesystem::file_size(logPath), size);
        EXPECT_FALSE(boost::filesystem::exists(oldLogPath));
    }
}

TEST_F(LoggerTest, LinesOfConcurrentThreadsStayWhole)
{
    constexpr int linesPerThread = 300;
    std::vector<std::string> threadIds(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < threadIds.size(); ++t)
        threads.emplace_back([&threadIds, t] {
            // Each thread writes only its own element, and the vector is not read until after the
            // joins, so no lock is needed.
            threadIds[t] = std::to_string(::gettid());
            for (int i = 0; i < linesPerThread; ++i)
                logInfo(L"thread " + std::to_wstring(t) + L" line " + std::to_wstring(i));
        });
    for (auto& thread : threads)
        thread.join();

    // Group 1 is the thread id from the prefix and group 2 the index from the message. The whole
    // line has to match, so two lines mixed together would fail.
    const std::regex line(linePrefixPattern("INFO", "([0-9]+)") + "thread ([0-9]) line [0-9]+");
    std::map<std::string, int> count;
    for (const auto& text : linesOf(readFile(logPath))) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        EXPECT_EQ(match[1].str(), threadIds[std::stoul(match[2].str())]);
        ++count[match[1].str()];
    }
    // Four ids with 300 lines each account for all 1200 messages, so none was lost or written
    // under another thread's id.
    ASSERT_EQ(count.size(), threadIds.size());
    for (const auto& [thread, lines] : count)
        EXPECT_EQ(lines, linesPerThread) << thread;
}

TEST_F(LoggerTest, ListenersHearEveryMessageWithItsLevel)
{
    auto listener = std::make_shared<int>();
    std::vector<std::pair<int, std::wstring>> heard;
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().connect(listener, [&heard](int level, const wchar_t* message) { heard.emplace_back(level, message); });
    }
    logInfo(L"one");
    logWarning(L"two");
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().disconnect(listener);
    }
    const std::vector<std::pair<int, std::wstring>> expected{{logLevelInfo, L"one"}, {logLevelWarning, L"two"}};
    EXPECT_EQ(heard, expected);
}

TEST_F(LoggerTest, AFailingListenerDoesNotStopTheLine)
{
    auto listener = std::make_shared<int>();
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        // The exception is raised inside the log call, which must neither pass it to the caller
        // nor give up the line.
        logEvent().connect(listener, [](int, const wchar_t*) { throw std::runtime_error("listener"); });
    }
    EXPECT_NO_THROW(logWarning(L"still written"));
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().disconnect(listener);
    }
    // Exactly one line also means that the listener's failure adds no line of its own.
    EXPECT_EQ(linesOf(readFile(logPath)).size(), 1u);
}

TEST(LogProcessTag, IsTheBundleStemAndProcessId)
{
    const std::string stem = stemOfBundle();
    // Widening byte by byte is only right for ASCII, so this expects a plain executable name.
    EXPECT_EQ(getLogProcessTag(), std::wstring(stem.begin(), stem.end()) + L" " + std::to_wstring(::getpid()));
    // The test executable is the bundle here.
    EXPECT_EQ(stemOfBundle(), boost::filesystem::read_symlink("/proc/self/exe").stem().string());
}

} // namespace
} // namespace corvid::logger
