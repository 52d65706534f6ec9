/*
 * Runs the display check under an intercepting reporter, so that its skips and failures become
 * numbers to compare instead of results of this test. Each table row sets the variable, picks a
 * connected or unconnected statement and gives the expected counts.
 */
#include "support/DisplayRequirement.h"

#include "platform/ScratchFolder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using corvid::test::ScopedEnvironment;

// The macro returns from its enclosing function on a skip or failure, so a function of its own
// keeps that return from ending the test.
void withoutDisplay() { CORVID_REQUIRE_DISPLAY(false); }
void withDisplay() { CORVID_REQUIRE_DISPLAY(true); }

// Counts what a statement reports, without reporting it for this test.
struct Outcome {
    int fatalFailures = 0;
    int skips = 0;
};

Outcome outcomeOf(void (*statement)())
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // Interception ends with this block, so the later expectations report normally.
        statement();
    }
    Outcome outcome;
    for (int i = 0; i < results.size(); ++i) {
        outcome.fatalFailures += results.GetTestPartResult(i).fatally_failed();
        outcome.skips += results.GetTestPartResult(i).skipped();
    }
    return outcome;
}

struct Case {
    const char* name;
    std::optional<std::string> required; // the variable's value, nullopt when unset
    bool connected;
    int fatalFailures;
    int skips;
};

TEST(DisplayRequirement, SkipsWithoutAnXServerUnlessTheTestCommandPromisedOne)
{
    // With "1" and no connection, the failure returns before the skip is reached: 1 and 0. With
    // "0" or an empty value, only the skip runs: 0 and 1.
    const Case cases[] = {
        {"not promised", std::nullopt, false, 0, 1},
        {"promised", "1", false, 1, 0},
        {"explicitly not promised", "0", false, 0, 1},
        {"empty", "", false, 0, 1},
        {"connected, promised", "1", true, 0, 0},
        {"connected, not promised", std::nullopt, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment promise(corvid::test::kRequireDisplayVariable, c.required);
        const Outcome outcome = outcomeOf(c.connected ? withDisplay : withoutDisplay);
        EXPECT_EQ(outcome.fatalFailures, c.fatalFailures);
        EXPECT_EQ(outcome.skips, c.skips);
    }
}

} // namespace
