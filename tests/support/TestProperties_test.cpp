// What ctest hands every test: the properties set in cmake/CorvidModules.cmake must reach the
// registered tests (a list-valued property once lost all but its first entry on the way).

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using boost::property_tree::ptree;

struct RegisteredTest {
    std::string name;
    std::vector<std::string> command;
    std::map<std::string, std::vector<std::string>> properties;

    bool has(const std::string& property, const std::string& value) const
    {
        const auto it = properties.find(property);
        return it != properties.end() && std::find(it->second.begin(), it->second.end(), value) != it->second.end();
    }
};

std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        if (::pclose(pipe) != 0)
            output.clear();
    }
    return output;
}

std::vector<std::string> values(const ptree& node)
{
    std::vector<std::string> out;
    if (node.empty())
        out.push_back(node.data());
    for (const auto& [key, child] : node)
        out.push_back(child.data());
    return out;
}

std::vector<RegisteredTest> registeredTests()
{
    std::istringstream json(run("'" CORVID_CTEST_COMMAND "' --test-dir '" CORVID_BUILD_DIR "' --show-only=json-v1"));
    ptree root;
    boost::property_tree::read_json(json, root);
    std::vector<RegisteredTest> tests;
    for (const auto& [key, node] : root.get_child("tests")) {
        RegisteredTest test{node.get<std::string>("name"), {}, {}};
        if (const auto command = node.get_child_optional("command"))
            test.command = values(*command);
        if (const auto properties = node.get_child_optional("properties"))
            for (const auto& [unused, property] : *properties)
                test.properties[property.get<std::string>("name")] = values(property.get_child("value"));
        tests.push_back(std::move(test));
    }
    return tests;
}

class TestProperties : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tests = new std::vector<RegisteredTest>(registeredTests()); }
    static void TearDownTestSuite() { delete tests; }
    static inline std::vector<RegisteredTest>* tests = nullptr;
};

TEST_F(TestProperties, EveryTestGetsTheWholeEnvironment)
{
    ASSERT_GT(tests->size(), 100u);
    for (const auto& t : *tests) {
        EXPECT_TRUE(t.has("ENVIRONMENT", "LC_ALL=C.UTF-8")) << t.name;
        EXPECT_TRUE(t.properties.count("LABELS")) << t.name;
    }
}

// Tests store settings in their support folder (an editor's size, presets, banks) while tests of
// other processes run: a folder shared between two tests lets one see or remove what the other
// stored. Each test's folder is its own, under the build's test folder, never the user's.
TEST_F(TestProperties, EveryTestHasASupportFolderOfItsOwn)
{
    const std::string prefix = "CORVID_SUPPORT_DIR=set:" CORVID_TEST_SUPPORT_DIR "/";
    std::map<std::string, std::string> testOfFolder;
    for (const auto& t : *tests) {
        const auto it = t.properties.find("ENVIRONMENT_MODIFICATION");
        ASSERT_TRUE(it != t.properties.end() && it->second.size() == 1) << t.name;
        const std::string& setting = it->second.front();
        ASSERT_EQ(setting.rfind(prefix, 0), 0u) << t.name << ": " << setting;
        const std::string folder = setting.substr(prefix.size());
        EXPECT_FALSE(folder.empty() || folder.find('/') != std::string::npos) << t.name << ": " << folder;
        const auto [other, added] = testOfFolder.emplace(folder, t.name);
        EXPECT_TRUE(added) << t.name << " and " << other->second << " share " << folder;
    }
}

TEST_F(TestProperties, WindowTestsTakeTurnsOnTheXServer)
{
    std::size_t windowTests = 0;
    for (const auto& t : *tests) {
        const bool window = t.has("LABELS", "x11");
        windowTests += window;
        EXPECT_EQ(t.has("RESOURCE_LOCK", "x11-display"), window) << t.name;
    }
    EXPECT_GT(windowTests, 10u);
}

TEST_F(TestProperties, EveryTestIsRegisteredOnce)
{
    std::set<std::string> names;
    for (const auto& t : *tests)
        EXPECT_TRUE(names.insert(t.name).second) << "registered twice: " << t.name;
}

// ctest starts the costliest tests first, and on a fresh clone it has no timings of its own:
// every test given a cost in CORVID_TEST_COSTS must be registered under that name, with it.
TEST_F(TestProperties, EveryCostedTestIsRegisteredWithItsCost)
{
    std::map<std::string, const RegisteredTest*> byName;
    for (const auto& t : *tests)
        byName.emplace(t.name, &t);
    std::istringstream costs(CORVID_TEST_COSTS);
    std::size_t costed = 0;
    for (std::string entry; std::getline(costs, entry, ',');) {
        const std::size_t equals = entry.find('=');
        ASSERT_NE(equals, std::string::npos) << entry;
        const std::string name = entry.substr(0, equals);
        const auto found = byName.find(name);
        ASSERT_TRUE(found != byName.end()) << name << " has a cost but no test has its name";
        const auto cost = found->second->properties.find("COST");
        ASSERT_TRUE(cost != found->second->properties.end() && cost->second.size() == 1) << name << " has no cost";
        EXPECT_EQ(std::stod(cost->second.front()), std::stod(entry.substr(equals + 1))) << name;
        ++costed;
    }
    EXPECT_GT(costed, 0u);
}

// Each registered test runs the GoogleTest suites of one test file (a window test: one case)
// of one executable, its filter a list of patterns ("Suite.*:Other.*", or "Suite.Case"): every
// case an executable lists must be run by exactly one of them, or it would silently not run,
// and every pattern of a registered filter must name cases that exist.
TEST_F(TestProperties, EveryCaseOfEveryExecutableRunsOnce)
{
    const std::string filterOption = "--gtest_filter=";
    // Per executable: each registered filter's patterns, with the cases each one matched.
    std::map<std::string, std::map<std::string, std::map<std::string, int>>> filtersByExecutable;
    for (const auto& t : *tests) {
        // The fuzz corpus replays are registered apart, with arguments of their own.
        if (t.command.size() != 2 || t.command[1].rfind(filterOption, 0) != 0)
            continue;
        std::map<std::string, int>& patterns =
            filtersByExecutable[t.command[0]][t.command[1].substr(filterOption.size())];
        std::istringstream list(t.command[1].substr(filterOption.size()));
        for (std::string pattern; std::getline(list, pattern, ':');)
            EXPECT_TRUE(patterns.emplace(pattern, 0).second) << t.name << ": " << pattern << " twice";
    }
    ASSERT_GT(filtersByExecutable.size(), 10u);
    for (auto& [executable, filters] : filtersByExecutable) {
        std::istringstream listing(run("'" + executable + "' --gtest_list_tests"));
        std::string suite;
        for (std::string line; std::getline(listing, line);) {
            line = line.substr(0, line.find('#'));
            line.erase(line.find_last_not_of(' ') + 1);
            if (line.size() > 2 && line[0] == ' ' && !suite.empty()) {
                const std::string name = suite + "." + line.substr(2);
                int runs = 0;
                for (auto& [filter, patterns] : filters) {
                    bool runsIt = false;
                    for (auto& [pattern, matched] : patterns)
                        if (pattern == suite + ".*" || pattern == name) {
                            runsIt = true;
                            ++matched;
                        }
                    runs += runsIt;
                }
                EXPECT_EQ(runs, 1) << executable << ": " << name;
            } else if (!line.empty() && line.back() == '.' && line.find(' ') == std::string::npos) {
                suite = line.substr(0, line.size() - 1);
            } else {
                suite.clear();
            }
        }
        for (const auto& [filter, patterns] : filters)
            for (const auto& [pattern, matched] : patterns)
                EXPECT_GT(matched, 0) << executable << ": " << pattern << " (of " << filter << ") runs no case";
    }
}

} // namespace
