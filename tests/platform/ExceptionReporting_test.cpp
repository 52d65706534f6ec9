/*
 * Checks that a caught exception turns into one warning in the log, and that a guarded call
 * replaces a throw with a chosen result. Most tests listen to the log event through a capture
 * object that lives as long as the case; the last one reads the log file itself. A scratch folder
 * is set up for the whole test program.
 */
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/LoggerInternals.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid::exceptionreporting {
namespace {

// Registered during static initialisation, before the tests are run. The test framework takes
// ownership of the object, so nothing here deletes it.
const auto* const scratchSupport = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

// Collects what reaches the log while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        // The handler writes into this object, so it must be disconnected before the object's
        // members are destroyed.
        logEvent().connect(owner, [this](int level, const wchar_t* message) { lines.emplace_back(level, message); });
    }
    ~LogCapture()
    {
        // The same mutex as in the constructor, so the connection is not removed while another
        // thread holding it is delivering a message.
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().disconnect(owner);
    }

    std::vector<std::pair<int, std::wstring>> lines;

private:
    // Serves just as an identity that connect and disconnect share; its value is not used.
    std::shared_ptr<int> owner = std::make_shared<int>();
};

using Lines = std::vector<std::pair<int, std::wstring>>;

// An exception type whose what() gives no text at all.
struct BrokenException : std::exception {
    const char* what() const noexcept override { return nullptr; }
};

TEST(ExceptionReporting, EachReporterWritesOneWarning)
{
    struct Case {
        const char* name;
        std::function<void()> report;
        std::wstring expected;
    };
    // Bytes above 127 widen one by one: C3 A9 becomes the two characters U+00C3 and U+00A9, not a
    // decoded UTF-8 letter. A null description is reported like an empty one.
    const std::vector<Case> cases{
        {"standard", [] { logException(std::runtime_error("disk full")); }, L"Exception caught: disk full"},
        {"empty description", [] { logException(std::runtime_error("")); }, L"Exception caught: "},
        {"bytes above 127", [] { logException(std::runtime_error("caf\xc3\xa9")); },
         L"Exception caught: caf\u00c3\u00a9"},
        {"null description", [] { logException(BrokenException()); }, L"Exception caught: "},
        {"unknown", [] { logUnknownException(); }, L"Unknown exception caught!"},
        {"platform", [] { logObjcException(); }, L"Unknown obj-c exception caught!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        c.report();
        EXPECT_EQ(capture.lines, (Lines{{logLevelWarning, c.expected}}));
    }
}

TEST(ExceptionReporting, GuardReturnsTheFailureValueAndLogsOnce)
{
    struct Case {
        const char* name;
        std::function<int()> body;
        int expectedResult;
        Lines expectedLines;
    };
    const std::vector<Case> cases{
        {"no exception", [] { return 7; }, 7, {}},
        {"standard", []() -> int { throw std::out_of_range("index 9"); }, -1,
         {{logLevelWarning, L"Exception caught: index 9"}}},
        {"non-standard", []() -> int { throw 42; }, -1, {{logLevelWarning, L"Unknown exception caught!"}}},
        {"bad allocation", []() -> int { throw std::bad_alloc(); }, -1,
         {{logLevelWarning, L"Exception caught: std::bad_alloc"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        // Starts at 0, which no case expects, so a result that was never assigned cannot pass.
        int result = 0;
        EXPECT_NO_THROW(result = runGuarded(-1, c.body));
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(capture.lines, c.expectedLines);
    }
}

TEST(ExceptionReporting, GuardWithoutResultSwallowsTheException)
{
    LogCapture capture;
    bool ran = false;
    EXPECT_NO_THROW(runGuarded([&ran] {
        ran = true;
        // Throws a plain character pointer, which is not a std::exception, so its text is not
        // logged.
        throw "text";
    }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(capture.lines, (Lines{{logLevelWarning, L"Unknown exception caught!"}}));
}

TEST(ExceptionReporting, GuardedFailureAddsExactlyOneLineToTheFile)
{
    const auto countLines = [] {
        const std::string text = test::readFile(getLogFilePath());
        return std::count(text.begin(), text.end(), '\n');
    };
    // Puts a line in the file before the first count. The test compares counts from before and
    // after, since earlier tests may have written to the same file.
    logInfo(L"before");
    const auto before = countLines();
    EXPECT_FALSE(runGuarded(false, []() -> bool { throw std::logic_error("bad state"); }));
    EXPECT_EQ(countLines(), before + 1);
    const std::string text = test::readFile(getLogFilePath());
    // The search starts at the level marker and leaves out whatever the line holds before it.
    EXPECT_NE(text.find(":WARN] Exception caught: bad state\n"), std::string::npos);
}

} // namespace
} // namespace corvid::exceptionreporting
