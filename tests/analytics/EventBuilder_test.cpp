/*
 * Checks the JSON text of info, lifetime and parameter events, and the helpers that supply their
 * common fields. A PluginModuleContext is built from a module path and handed to EventBuilder; the
 * expected text takes session and executable from Utility, because those depend on the running
 * process. The other tests check the helpers themselves: component names cut from paths, and a
 * session time derived from the process start. The parsing and formatting tests work on fixed
 * input, so they do not depend on the machine's own start or boot time.
 */
#include "engine/analytics/EventBuilder.h"
#include "engine/analytics/Utility.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace corvid::qavi {
namespace {

// When this process started, as near as a static initialiser can tell.
const auto processSeenAt = std::chrono::system_clock::now();

// The whole string is compared, so a change of member order, indentation or line ends fails here.
// The architecture is spelled out instead of queried, so the expectation fits x86_64 builds.
TEST(EventBuilder, InfoEventIsTheAgentsThirteenLines)
{
    const PluginModuleContext context("/home/u/.vst3/wUj Gain.vst3");
    const std::string expected = "{\n"
                                 "  \"data\" : {\n"
                                 "    \"category\" : \"info\",\n"
                                 "    \"component\" : \"wUj Gain.vst3\",\n"
                                 "    \"session\" : \""
                                 + Utility::getSessionId()
                                 + "\",\n"
                                   "    \"value\" : {\n"
                                   "      \"arch\" : \"x86_64\",\n"
                                   "      \"exec\" : \""
                                 + Utility::getExecutablePath()
                                 + "\",\n"
                                   "      \"path\" : \"/home/u/.vst3/wUj Gain.vst3\"\n"
                                   "    }\n"
                                   "  },\n"
                                   "  \"type\" : \"event\"\n"
                                   "}";
    EXPECT_EQ(EventBuilder::MakeInfoEvent(context), expected);
}

TEST(EventBuilder, LifetimeEventPrintsTheWholeUnsignedRange)
{
    const PluginModuleContext context("/u/.vst/X.so");
    // The upper end catches a trip through a signed 32-bit integer, which would print 4294967295
    // as -1.
    for (const unsigned int uptime : {0u, 4294967295u}) {
        const std::string expected = "{\n"
                                     "  \"data\" : {\n"
                                     "    \"category\" : \"lifetime\",\n"
                                     "    \"component\" : \"X.so\",\n"
                                     "    \"session\" : \""
                                     + Utility::getSessionId()
                                     + "\",\n"
                                       "    \"value\" : {\n"
                                       "      \"uptime\" : "
                                     + std::to_string(uptime)
                                     + "\n"
                                       "    }\n"
                                       "  },\n"
                                       "  \"type\" : \"event\"\n"
                                       "}";
        EXPECT_EQ(EventBuilder::MakeLifetimeEvent(context, uptime), expected);
    }
}

TEST(EventBuilder, ParameterEventOrdersIdNameValue)
{
    const PluginModuleContext context("/u/.vst/X.so");
    const PluginInstanceId id;
    const std::string event = EventBuilder::MakeParameterEvent(context, id, "Gain", "-3 dB");
    EXPECT_NE(event.find("    \"category\" : \"parameter\",\n"), std::string::npos);
    // The id is printed as a bare number, while name and value are quoted strings. The id is read
    // from the object, so the test does not depend on which number it was given.
    EXPECT_NE(event.find("    \"value\" : {\n"
                         "      \"id\" : "
                         + std::to_string(static_cast<unsigned int>(id))
                         + ",\n"
                           "      \"name\" : \"Gain\",\n"
                           "      \"value\" : \"-3 dB\"\n"
                           "    }\n"),
              std::string::npos)
        << event;
}

TEST(EventBuilder, ModulePathsAreEscapedButKeepTheirUtf8)
{
    const PluginModuleContext context("/home/J\xC3\xBCrgen/\"odd\\dir\"/\x01X.so");
    const std::string event = EventBuilder::MakeInfoEvent(context);
    EXPECT_NE(event.find("\"path\" : \"/home/J\xC3\xBCrgen/\\\"odd\\\\dir\\\"/\\u0001X.so\"\n"), std::string::npos)
        << event;
    // The component starts after the last slash; the backslash in the folder name does not count
    // as a separator. It gets the same escaping as the path.
    EXPECT_NE(event.find("\"component\" : \"\\u0001X.so\",\n"), std::string::npos) << event;
}

struct ComponentCase
{
    std::string path;
    std::string component;
};

class ComponentName : public ::testing::TestWithParam<ComponentCase>
{
};

TEST_P(ComponentName, IsTheBundleFolderOrTheLastComponent)
{
    EXPECT_EQ(Utility::getModuleName(GetParam().path), GetParam().component);
    // The context must take its component by the same rule as the helper, so both are checked
    // against one expectation.
    EXPECT_EQ(PluginModuleContext(GetParam().path).component, GetParam().component);
}

// In the bundle cases the name is the folder just before the Contents marker. Without a marker it
// is the text after the last slash, or the whole string if there is no slash, as with the error
// text. In the nested case, cutting at the first marker would give "a" instead of "B.vst3".
INSTANTIATE_TEST_SUITE_P(
    Cases, ComponentName,
    ::testing::Values(ComponentCase{"/Library/VST3/Example.vst3/Contents/MacOS/Example", "Example.vst3"},
                      ComponentCase{"/u/.vst3/X.vst3/Contents/x86_64-linux/X.so", "X.vst3"},
                      ComponentCase{"/u/.vst3/X.vst3", "X.vst3"}, ComponentCase{"/u/.vst/X.so", "X.so"},
                      // The later marker wins.
                      ComponentCase{"/a/Contents/MacOS/B.vst3/Contents/x86_64-linux/B.so", "B.vst3"},
                      ComponentCase{"X.vst3/Contents/x86_64-linux/X.so", "X.vst3"},
                      ComponentCase{"Error: could not determine module! Plugin id: 2004117358",
                                    "Error: could not determine module! Plugin id: 2004117358"},
                      ComponentCase{"", ""}));

TEST(SessionId, StartTicksAreCountedAfterTheCommandName)
{
    // A command name may hold spaces and parentheses of its own.
    const std::string stat = "4242 (a) b (c) S 1 4242 4242 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 "
                             "987654 1000000 200 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0\n";
    // Counted from the last closing parenthesis, S is field 1 and 987654 is field 20. Splitting
    // the whole line at spaces would miscount, since this name spreads over three words.
    EXPECT_EQ(detail::processStartTicks(stat), std::optional<uint64_t>(987654));
    // Only four fields follow the name, so there is no start time to return.
    EXPECT_EQ(detail::processStartTicks("4242 (short) S 1 2 3"), std::nullopt);
    EXPECT_EQ(detail::processStartTicks("no parenthesis at all"), std::nullopt);
    // Field 20 is 12x4 here. The whole field must be digits; a parser that stopped at the first
    // bad character would return 12.
    EXPECT_EQ(detail::processStartTicks(
                  "1 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 12x4 0 0"),
              std::nullopt);
}

TEST(SessionId, BootTimeComesFromItsOwnLine)
{
    EXPECT_EQ(detail::bootTime("cpu  1 2 3\nintr 5\nbtime 1709629447\nprocesses 9\n"),
              std::optional<int64_t>(1709629447));
    // The key must stand at the start of a line: a plain search for btime would match inside
    // xbtime and return 5.
    EXPECT_EQ(detail::bootTime("cpu  1 2 3\nxbtime 5\n"), std::nullopt);
    EXPECT_EQ(detail::bootTime("btime soon\n"), std::nullopt);
}

TEST(SessionId, FormatsUtcWithMillisecondsCutNotRounded)
{
    EXPECT_EQ(detail::formatSessionTime(1709629447, 123999), "2024-03-05T09:04:07.123Z");
    EXPECT_EQ(detail::formatSessionTime(0, 0), "1970-01-01T00:00:00.000Z");
    // Rounding 999999 microseconds would carry into the next second and give 09:04:08.000.
    EXPECT_EQ(detail::formatSessionTime(1709629447, 999999), "2024-03-05T09:04:07.999Z");
}

TEST(SessionId, IsTheProcessStartAndTheSameForEveryEvent)
{
    const std::string session = Utility::getSessionId();
    EXPECT_EQ(Utility::getSessionId(), session);
    // 24 characters are 19 up to the seconds, a dot, three digits and the Z. The assertion also
    // guards the substr(20, 3) below.
    ASSERT_EQ(session.size(), 24u) << session;

    std::tm utc{};
    ASSERT_NE(::strptime(session.c_str(), "%Y-%m-%dT%H:%M:%S", &utc), nullptr) << session;
    // strptime stops before the dot, so the milliseconds are added separately. timegm reads the
    // fields as UTC; mktime would shift the result by the local time zone.
    const auto started = std::chrono::system_clock::from_time_t(::timegm(&utc))
                         + std::chrono::milliseconds(std::stoi(session.substr(20, 3)));
    // The process started before its static initialisers ran; on a busy machine loading a
    // large executable can take seconds. The boot time the kernel gives is whole seconds.
    EXPECT_LE(started, processSeenAt + std::chrono::seconds(1)) << session;
    // The lower bound catches a start time that is off by a time zone or taken from boot instead
    // of from this process.
    EXPECT_GT(started, processSeenAt - std::chrono::seconds(60)) << session;
}

TEST(Utility, ExecutableIsThisProgram)
{
    const std::string exec = Utility::getExecutablePath();
    ASSERT_FALSE(exec.empty());
    EXPECT_EQ(exec.front(), '/');
    // Only the file names are compared; of the folder part, the test requires just that it makes
    // the path absolute.
    EXPECT_EQ(std::filesystem::path(exec).filename(), std::filesystem::read_symlink("/proc/self/exe").filename())
        << exec;
}

} // namespace
} // namespace corvid::qavi
