// The engine opens the libraries of editors (drawing, fonts, images, windows) when an editor
// first needs them: a host scanning products, or playing a session whose editors stay closed,
// never maps them, and loads the engine in a third of the time. Checked in a process of its
// own (this binary started again), since one that ran other harnesses may have shown an editor.
#include "host/InstalledProducts.h"
#include "host/LoadedEffects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvid::test {
namespace {

// Where the process started again writes that it ran its checks to the end.
constexpr const char* kChildReport = "CORVID_DEFERRED_LIBRARIES_REPORT";

// libX11 is left out: this harness links it itself.
std::set<std::string> mappedEditorLibraries()
{
    static const char* const names[] = {"/libcairo.so", "/libfreetype.so", "/libfontconfig.so", "/libpng16.so",
                                        "/libXrandr.so", "/libXfixes.so", "/libexpat.so"};
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        for (const char* name : names)
            if (line.find(name) != std::string::npos)
                found.insert(name + 1);
    return found;
}

TEST(DeferredLibrariesChild, ProductsPlayAndKeepTheirStateWithoutTheEditorsLibraries)
{
    const char* report = std::getenv(kChildReport);
    if (!report)
        GTEST_SKIP() << "run in a process of its own by DeferredLibraries.*";
    ASSERT_EQ(mappedEditorLibraries(), std::set<std::string>{}) << "mapped before any engine loaded";
    for (const std::string& product : installedProducts()) {
        SCOPED_TRACE(product);
        LoadedVst3Effect effect(product);
        ASSERT_TRUE(effect.ready());
        Steinberg::Vst::IEditController& controller = *effect.controller;
        for (Steinberg::int32 i = 0; i < controller.getParameterCount(); ++i) {
            Steinberg::Vst::ParameterInfo info;
            controller.getParameterInfo(i, info);
            Steinberg::Vst::String128 text{};
            controller.getParamStringByValue(info.id, info.defaultNormalizedValue, text);
            Steinberg::Vst::ParamValue value = 0;
            controller.getParamValueByString(info.id, text, value);
        }
        effect.start(48000.0, 256);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 2 * effect.inputs; ++c)
                effect.channel(c)[i] = 0.25f * static_cast<float>((i * 7919 + c * 104729) % 2001 - 1000) / 1000.0f;
        effect.process(256);
        MemoryStream saved(effect.state());
        EXPECT_EQ(effect.component->setState(&saved), Steinberg::kResultOk);
        effect.process(256);
    }
    EXPECT_EQ(mappedEditorLibraries(), std::set<std::string>{});
    std::ofstream(report) << "ran";
}

TEST(DeferredLibraries, ProductsPlayAndKeepTheirStateWithoutTheEditorsLibraries)
{
    char pattern[] = "/tmp/corvid-deferred-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string report = pattern;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(kChildReport) + "=" + report);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=DeferredLibrariesChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream in(report);
    const std::string ran{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(report.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the process of its own failed; its output is above";
    EXPECT_EQ(ran, "ran");
}

} // namespace
} // namespace corvid::test
