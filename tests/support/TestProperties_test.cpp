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
        EXPECT_TRUE(t.has("ENVIRONMENT", "CORVID_SUPPORT_DIR=" CORVID_TEST_SUPPORT_DIR)) << t.name;
        EXPECT_TRUE(t.properties.count("LABELS")) << t.name;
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

TEST_F(TestProperties, EveryCaseIsItsOwnTest)
{
    std::set<std::string> names;
    for (const auto& t : *tests)
        EXPECT_TRUE(names.insert(t.name).second) << "registered twice: " << t.name;
}

} // namespace
