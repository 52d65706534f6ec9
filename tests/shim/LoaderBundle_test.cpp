// Each case opens a built loader in a fresh child process, as a host process would.

#include "ShimTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sstream>
#include <string>
#include <thread>

namespace corvid::shim {
namespace {

using namespace test;

using FactoryEntry = void* (*)();
using Vst2Entry = void* (*)(void*);
using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();

// The whole message is compared, including the product's display name at its end, which differs
// from one loader to the next.
const char* const kAlert = "Load Error: Could not load CorvidCore, which is required by wUj Gain.";

TEST(LoaderBundle, NewestEngineIsLoadedAndRegisteredWith)
{
    struct Case {
        const char* name;
        // Indexed by Variant in the order plain, debug, wide, wide debug; the install loop casts
        // the index straight to that type.
        int64_t times[kEngineCandidateCount]; // 0: not installed
        Variant expected;
    };
    const int64_t t = 1700000000;
    // The newest date wins and a tie goes to the earlier variant. In the second row plain and wide
    // are both dated t, so plain is expected.
    const Case cases[] = {
        {"only the wide debug one", {0, 0, 0, t}, WideDebug},
        {"plain and wide tie as newest", {t, t - 5, t, 0}, Plain},
        {"debug newer than plain", {t, t + 60, 0, 0}, Debug},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderFolders folders;
        for (std::size_t i = 0; i < kEngineCandidateCount; ++i) {
            if (c.times[i] != 0)
                folders.install(static_cast<Variant>(i), fakeEngine("good"), c.times[i]);
        }
        // The loader keeps its first answer for the life of the process, so each row needs a
        // process of its own to make a fresh choice. The lambda's string comes back as
        // child.output.
        const ChildResult child = runInChild(folders, [] {
            // Each way of stopping early returns its own text, so a failed comparison in the
            // parent shows how far the child got.
            auto factory = loaderEntry<FactoryEntry>(SHIM_GAIN_LOADER, "GetPluginFactory");
            if (factory == nullptr)
                return std::string("no entry");
            const auto* record = static_cast<const FakeEngineRecord*>(factory());
            if (record == nullptr)
                return std::string("(null)");
            std::ostringstream out;
            out << record->path << "|" << record->registrations << "|" << record->registeredId;
            return out.str();
        });
        EXPECT_EQ(child.exitCode, 0);
        // The three parts are the path of the image that was opened, a single registration, and
        // the id the loader registered under.
        EXPECT_EQ(child.output, folders.candidates[c.expected] + "|1|wtgn");
        EXPECT_EQ(child.errors, "");
    }
}

TEST(LoaderBundle, EntriesForwardBySuffixedNameWithArgumentsUnchanged)
{
    LoaderFolders folders;
    folders.install(Plain, fakeEngine("good"), 1700000000);
    const ChildResult child = runInChild(folders, [] {
        auto vst2 = loaderEntry<Vst2Entry>(SHIM_GAIN_LOADER, "VSTPluginMain");
        auto factory = loaderEntry<FactoryEntry>(SHIM_GAIN_LOADER, "GetPluginFactory");
        if (vst2 == nullptr || factory == nullptr)
            return std::string("no entry");
        // Only the address of this variable matters: it is a unique value that the engine must
        // receive exactly as it was passed.
        int hostCallback = 0;
        const auto* record = static_cast<const FakeEngineRecord*>(vst2(&hostCallback));
        // Called twice to separate the two counts: entry calls reach the engine each time, while
        // registration happens with the first load only.
        factory();
        factory();
        std::ostringstream out;
        out << (record != nullptr && record->vst2Argument == &hostCallback) << "|" << record->vst2Calls << "|"
            << record->factoryCalls << "|" << record->registrations;
        return out.str();
    });
    // The host's argument arrived unchanged, the VST2 entry ran once and the factory entry twice,
    // and those three calls led to one registration.
    EXPECT_EQ(child.output, "1|1|2|1");
}

TEST(LoaderBundle, EngineWithoutTheProductsEntriesAnswersNull)
{
    // The stand-in engine has entries for the gain product only.
    LoaderFolders folders;
    folders.install(Plain, fakeEngine("good"), 1700000000);
    const std::string engine = folders.candidates[Plain];
    const ChildResult child = runInChild(folders, [&engine] {
        // The compressor's loader appends its own id to the entry names, and this engine exports
        // them for the gain product alone.
        auto factory = loaderEntry<FactoryEntry>(SHIM_COMPRESSOR_LOADER, "GetPluginFactory");
        auto vst2 = loaderEntry<Vst2Entry>(SHIM_COMPRESSOR_LOADER, "VSTPluginMain");
        if (factory == nullptr || vst2 == nullptr)
            return std::string("no entry");
        int hostCallback = 0;
        const bool nulls = factory() == nullptr && vst2(&hostCallback) == nullptr;
        // Neither entry hands out a record here, so it is looked up through the path of the engine
        // file.
        const FakeEngineRecord* record = loadedFakeEngine(engine);
        std::ostringstream out;
        out << nulls << "|" << (record != nullptr ? record->registeredId : "not loaded");
        return out.str();
    });
    // The id shows that the engine was accepted and registered with under the compressor's id. The
    // nulls therefore come from the missing entries, not from a refused engine.
    EXPECT_EQ(child.output, "1|wtcp");
}

TEST(LoaderBundle, RefusedEngineGivesNullWithoutAlert)
{
    const char* const flavours[] = {"off_by_one", "high_bits", "no_probe"};
    for (const char* flavour : flavours) {
        SCOPED_TRACE(flavour);
        LoaderFolders folders;
        folders.install(Plain, fakeEngine(flavour), 1700000000);
        const std::string engine = folders.candidates[Plain];
        const ChildResult child = runInChild(folders, [&engine] {
            auto factory = loaderEntry<FactoryEntry>(SHIM_GAIN_LOADER, "GetPluginFactory");
            auto vst2 = loaderEntry<Vst2Entry>(SHIM_GAIN_LOADER, "VSTPluginMain");
            if (factory == nullptr || vst2 == nullptr)
                return std::string("no entry");
            // The factory is asked again at the end to show that the refusal lasts. The && chain
            // stops at the first non-null answer, which would also turn the first field to 0.
            const bool nulls = factory() == nullptr && vst2(nullptr) == nullptr && factory() == nullptr;
            const FakeEngineRecord* record = loadedFakeEngine(engine);
            std::ostringstream out;
            // Refused, yet still loaded: the loader never closes what it opened.
            out << nulls << "|" << (record != nullptr ? record->registrations : -1) << "|"
                << (record != nullptr ? record->factoryCalls : -1);
            return out.str();
        });
        // The entries answered null, and the engine saw neither a registration nor a factory call.
        // An image that was not loaded at all would print -1 for both counts instead of 0.
        EXPECT_EQ(child.output, "1|0|0");
        EXPECT_EQ(child.errors, "");
        // A time of -1 means there is no stamp: a refused engine does not count as a load error,
        // so it does not start the quiet time either.
        EXPECT_EQ(modificationTime(folders.stamp()), -1);
    }
}

TEST(LoaderBundle, MissingEngineIsReportedOncePerFiveSeconds)
{
    LoaderFolders folders;
    auto callTwice = [](const char* loaderFile) {
        // The path is captured by value because the returned lambda runs after callTwice has
        // returned, when its parameter is gone.
        return [loaderFile] {
            auto factory = loaderEntry<FactoryEntry>(loaderFile, "GetPluginFactory");
            auto vst2 = loaderEntry<Vst2Entry>(loaderFile, "VSTPluginMain");
            if (factory == nullptr || vst2 == nullptr)
                return std::string("no entry");
            const bool nulls = factory() == nullptr && vst2(nullptr) == nullptr;
            return std::string(nulls ? "null" : "not null");
        };
    };

    // First failure on the machine: one alert, however often the process calls.
    ChildResult child = runInChild(folders, callTwice(SHIM_GAIN_LOADER));
    EXPECT_EQ(child.output, "null");
    // Both entries ask for the engine, but the failed load is remembered within the process, so
    // the second call neither tries again nor reports.
    EXPECT_EQ(countOf(child.errors, "Load Error:"), 1u);
    EXPECT_NE(child.errors.find(kAlert), std::string::npos) << child.errors;

    // Another process, or another product's loader, right after: quiet.
    child = runInChild(folders, callTwice(SHIM_GAIN_LOADER));
    // A new process remembers nothing of the earlier failure; the stamp in the shared runtime
    // folder is what keeps it quiet. Each failure renews the stamp, so the quiet time is counted
    // from the child before.
    EXPECT_EQ(countOf(child.errors, "Load Error:"), 0u);
    // The stamp's file name holds no product id, so a failure of one product's loader also quiets
    // the others.
    child = runInChild(folders, callTwice(SHIM_COMPRESSOR_LOADER));
    EXPECT_EQ(child.output, "null");
    EXPECT_EQ(countOf(child.errors, "Load Error:"), 0u);

    // Six seconds after the last failure: shown again.
    setModificationTime(folders.stamp(), now() - 6);
    // The time this child needs to start only widens the gap beyond six seconds, so a slow machine
    // cannot make the alert disappear.
    child = runInChild(folders, callTwice(SHIM_COMPRESSOR_LOADER));
    EXPECT_EQ(countOf(child.errors, "Load Error:"), 1u);
    EXPECT_NE(child.errors.find("required by wUj Compressor."), std::string::npos) << child.errors;
}

TEST(LoaderBundle, ModuleEntryAndExitLeaveTheEngineAlone)
{
    LoaderFolders folders;
    folders.install(Plain, fakeEngine("good"), 1700000000);
    const std::string engine = folders.candidates[Plain];
    const ChildResult child = runInChild(folders, [&engine] {
        auto entry = loaderEntry<ModuleEntryFunction>(SHIM_GAIN_LOADER, "ModuleEntry");
        auto exit = loaderEntry<ModuleExitFunction>(SHIM_GAIN_LOADER, "ModuleExit");
        if (entry == nullptr || exit == nullptr)
            return std::string("no entry");
        std::ostringstream out;
        // Since C++17 the operands of << are evaluated from left to right, so the entry runs
        // before the exit and the check for a loaded engine comes last.
        out << entry(nullptr) << exit() << "|" << (loadedFakeEngine(engine) != nullptr);
        return out.str();
    });
    // Both calls answer true and the engine is not in the process: it is opened by the first
    // plug-in entry, not by the module entry.
    EXPECT_EQ(child.output, "11|0");
}

TEST(LoaderBundle, ConcurrentFirstCallsOpenTheEngineOnce)
{
    LoaderFolders folders;
    folders.install(Plain, fakeEngine("good"), 1700000000);
    const ChildResult child = runInChild(folders, [] {
        // Looked up before the threads start, so that they compete only for the first load of the
        // engine.
        auto factory = loaderEntry<FactoryEntry>(SHIM_GAIN_LOADER, "GetPluginFactory");
        if (factory == nullptr)
            return std::string("no entry");
        void* answers[2] = {};
        std::thread first([&] { answers[0] = factory(); });
        std::thread second([&] { answers[1] = factory(); });
        first.join();
        second.join();
        const auto* record = static_cast<const FakeEngineRecord*>(answers[0]);
        std::ostringstream out;
        out << (answers[0] != nullptr && answers[0] == answers[1]) << "|"
            << (record != nullptr ? record->registrations : -1);
        return out.str();
    });
    // A second load attempt would register again and raise the count to 2, even if both attempts
    // received the same image.
    EXPECT_EQ(child.output, "1|1");
}

TEST(LoaderBundle, RealEngineIsLoadedAndAnswersForItsProduct)
{
    LoaderFolders folders;
    const std::string& target = folders.candidates[Plain];
    // A symlink cannot be created in a folder that does not exist, so the bundle's folders are
    // made first.
    boost::filesystem::create_directories(boost::filesystem::path(target).parent_path());
    boost::filesystem::create_symlink(SHIM_REAL_ENGINE, target);
    const ChildResult child = runInChild(folders, [&target] {
        auto factory = loaderEntry<FactoryEntry>(SHIM_GAIN_LOADER, "GetPluginFactory");
        if (factory == nullptr)
            return std::string("no entry");
        void* viaLoader = factory();
        // RTLD_NOLOAD returns a handle only for a library already in the process. This has to
        // follow the factory call, and it proves that the loader opened the engine at this path.
        void* engine = ::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (engine == nullptr)
            return std::string("engine not loaded");
        // The loader passes the call on to the engine's own entry for the product, which
        // makes a factory on every call.
        auto direct = reinterpret_cast<FactoryEntry>(::dlsym(engine, "GetPluginFactory_wtgn"));
        if (direct == nullptr)
            return std::string("engine has no entry");
        // Only the presence of both answers is checked, as two factories made by separate calls
        // need not share an address.
        return std::string(viaLoader != nullptr && direct() != nullptr ? "both answer" : "missing answer");
    });
    EXPECT_EQ(child.output, "both answer");
    EXPECT_EQ(countOf(child.errors, "Load Error:"), 0u) << child.errors;
}

// As scripts/install.sh leaves it with no CORVID_SUPPORT_DIR: a host started with the same
// HOME or XDG_DATA_HOME finds the engine, whatever the account's home is.
TEST(LoaderBundle, RealEngineInstalledByTheFolderRuleIsFoundWithoutASupportFolderSetting)
{
    struct Case {
        const char* name;
        bool dataHomeSet;
        const char* installedBelow; // relative to the scratch folder
    };
    // The first row relies on HOME alone. In the second, HOME is set as well but holds no engine,
    // so only the data folder can supply one.
    const Case cases[] = {
        {"HOME that is not the account's", false, "home/.local/share/Corvid"},
        {"only XDG_DATA_HOME", true, "data/Corvid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderFolders folders;
        const std::string home = folders.scratch / "home";
        const std::string data = folders.scratch / "data";
        const std::string target =
            engineCandidates(folders.scratch / c.installedBelow, "CorvidCore", "CorvidCore")[Plain];
        boost::filesystem::create_directories(boost::filesystem::path(target).parent_path());
        boost::filesystem::create_symlink(SHIM_REAL_ENGINE, target);
        // The variables are changed inside the child before the loader is opened, which leaves the
        // test process as it was. CORVID_SUPPORT_DIR has to go because an explicit support folder
        // would be the only one searched.
        const ChildResult child = runInChild(folders, [&] {
            ::unsetenv("CORVID_SUPPORT_DIR");
            ::setenv("HOME", home.c_str(), 1);
            // When the row does not use XDG_DATA_HOME it is removed, since an inherited value
            // would be searched ahead of the folder below HOME.
            if (c.dataHomeSet)
                ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            else
                ::unsetenv("XDG_DATA_HOME");
            auto factory = loaderEntry<FactoryEntry>(SHIM_GAIN_LOADER, "GetPluginFactory");
            if (factory == nullptr)
                return std::string("no entry");
            if (factory() == nullptr)
                return std::string("no factory");
            // A factory alone does not tell which engine made it: one installed in the account's
            // own home could answer too. The check without loading ties the answer to this row's
            // install.
            return std::string(::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr
                                   ? "loaded from the install"
                                   : "loaded elsewhere");
        });
        EXPECT_EQ(child.output, "loaded from the install");
        EXPECT_EQ(countOf(child.errors, "Load Error:"), 0u) << child.errors;
    }
}

TEST(LoaderBundle, OnlyTheEntryPointsAreExported)
{
    // This runs in the test process, as looking up names calls no entry and so brings in no
    // engine.
    void* loader = ::dlopen(SHIM_GAIN_LOADER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loader, nullptr) << ::dlerror();
    // dlsym on a handle also searches the libraries that the loader depends on, so the names
    // expected to be absent below must be missing from those as well.
    for (const char* name : {"GetPluginFactory", "VSTPluginMain", "ModuleEntry", "ModuleExit"})
        EXPECT_NE(::dlsym(loader, name), nullptr) << name;
    // No AAX host runs here: the engine's AAX entry points are not forwarded.
    for (const char* name : {"registerShimModule", "_ZN6corvid4shim10loadEngineERKNS0_12ShimSettingsEPFlvE",
                             "_ZN6corvid4shim13supportFolderB5cxx11EPKc", "ACFRegisterPlugin", "ACFStartup",
                             "ACFShutdown", "ACFCanUnloadNow"})
        EXPECT_EQ(::dlsym(loader, name), nullptr) << name;
}

} // namespace
} // namespace corvid::shim
