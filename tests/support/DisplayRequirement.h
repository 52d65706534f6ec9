#pragma once

// Window tests need an X server. Without one they skip, unless the test command promised
// one (scripts/test.sh runs them under Xvfb and sets CORVID_TEST_REQUIRE_DISPLAY): then a
// missing server is a failure, so a broken Xvfb can never pass as a green run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace corvid::test {

constexpr const char* kRequireDisplayVariable = "CORVID_TEST_REQUIRE_DISPLAY";

inline bool displayRequired()
{
    const char* value = std::getenv(kRequireDisplayVariable);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

} // namespace corvid::test

// In a fixture's SetUp or a test body: goes on only when `connected` holds.
#define CORVID_REQUIRE_DISPLAY(connected)                                                         \
    do {                                                                                          \
        if (!(connected)) {                                                                       \
            if (::corvid::test::displayRequired())                                                \
                GTEST_FAIL() << "no X server, but " << ::corvid::test::kRequireDisplayVariable    \
                             << " says the window tests must run";                                \
            GTEST_SKIP() << "no X server";                                                        \
        }                                                                                         \
    } while (false)
