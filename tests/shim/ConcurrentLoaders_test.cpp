// Two products' loaders loading the engine at the same moment on two threads. Each loader
// opens the engine on its own, and the second one's registration reads the product table
// that the engine's static start-up writes. No lock of ours orders them: the dynamic loader
// runs an image's static initialisers before dlopen returns, and holds its load lock all
// the while, so a dlopen of the same image on another thread waits until they are done.

#include "ShimTestSupport.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

namespace corvid::shim {
namespace {

using namespace test;

using FactoryEntry = void* (*)();

// The stand-in engine's start-up takes 300 ms and tells the test when it has begun; the
// compressor's loader, already open, loads the same engine and registers meanwhile.
TEST(ConcurrentLoaders, ASecondLoaderRegistersOnlyOnceTheEngineHasStarted)
{
    LoaderFolders folders;
    folders.install(Plain, fakeEngine("slow_start"), 1700000000);
    const std::string engine = folders.candidates[Plain];
    const ChildResult child = runInChild(folders, [&engine] {
        int started[2];
        if (::pipe(started) != 0)
            return std::string("no pipe");
        ::setenv("CORVID_FAKE_START_FD", std::to_string(started[1]).c_str(), 1);
        auto gain = loaderEntry<FactoryEntry>(SHIM_GAIN_LOADER, "GetPluginFactory");
        auto compressor = loaderEntry<FactoryEntry>(SHIM_COMPRESSOR_LOADER, "GetPluginFactory");
        if (gain == nullptr || compressor == nullptr)
            return std::string("no entry");
        std::thread first([&] { gain(); });
        char c = 0;
        const bool overlapped = ::read(started[0], &c, 1) == 1;
        compressor(); // the stand-in has no entry for this product, but the loader registers
        first.join();
        const FakeEngineRecord* record = loadedFakeEngine(engine);
        std::ostringstream out;
        out << overlapped << "|" << (record != nullptr ? record->registrations : -1) << "|"
            << (record != nullptr ? record->earlyRegistrations : -1);
        return out.str();
    });
    EXPECT_EQ(child.output, "1|2|0");
    EXPECT_EQ(child.errors, "");
}

// The real engine, loaded by two products' loaders released at once, in fresh processes:
// each factory describes its own product and every product's registration ran.
TEST(ConcurrentLoaders, TwoProductsLoadTheRealEngineAtOnce)
{
    LoaderFolders folders;
    const std::string& target = folders.candidates[Plain];
    boost::filesystem::create_directories(boost::filesystem::path(target).parent_path());
    boost::filesystem::create_symlink(SHIM_REAL_ENGINE, target);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const ChildResult child = runInChild(folders, [&target] {
            const char* const loaders[2] = {SHIM_GAIN_LOADER, SHIM_COMPRESSOR_LOADER};
            FactoryEntry entries[2] = {};
            for (int i = 0; i < 2; ++i)
                entries[i] = loaderEntry<FactoryEntry>(loaders[i], "GetPluginFactory");
            if (entries[0] == nullptr || entries[1] == nullptr)
                return std::string("no entry");
            std::atomic<int> ready{0};
            std::string names[2];
            auto load = [&](int i) {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                auto* factory = static_cast<Steinberg::IPluginFactory*>(entries[i]());
                Steinberg::PClassInfo info;
                if (factory != nullptr && factory->getClassInfo(0, &info) == Steinberg::kResultOk)
                    names[i] = info.name;
                if (factory != nullptr)
                    factory->release();
            };
            std::thread first(load, 0);
            std::thread second(load, 1);
            first.join();
            second.join();
            void* engine = ::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
            auto everyProductRegistered = engine != nullptr ? reinterpret_cast<bool (*)()>(::dlsym(engine, "__ref__"))
                                                            : nullptr;
            std::ostringstream out;
            out << names[0] << "|" << names[1] << "|" << (everyProductRegistered && everyProductRegistered());
            return out.str();
        });
        EXPECT_EQ(child.output, "wUj Gain|wUj Compressor|1");
        EXPECT_EQ(countOf(child.errors, "Load Error:"), 0u) << child.errors;
    }
}

} // namespace
} // namespace corvid::shim
