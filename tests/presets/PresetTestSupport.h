#pragma once

// Shared fixtures of the preset model tests: a bank archive writer, small preset files,
// a scratch folder, the background queue with a pumped main loop, and log capture.

#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/Logger.h"
#include "engine/platform/MainLoop.h"
#include "engine/presets/Future.h"
#include "engine/presets/PresetBrowserOperations.h"
#include "presets/BankWriter.h"
#include "platform/ScratchFolder.h"
#include "platform/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvid::test {

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The background queue of the library's start-up, and the main loop its results come back on.
class QueueFixture : public ::testing::Test
{
protected:
    void SetUp() override { initTaskQueues(); }
    void TearDown() override { deinitTaskQueues(); }

    static PollMainLoop& loop() { return dynamic_cast<PollMainLoop&>(*MainLoop::current()); }

    // Pumps until the future completes; false after a few seconds.
    template <typename T>
    static bool wait(const std::shared_ptr<Future<T>>& future)
    {
        return loop().runUntil([&] { return future->getState() != FutureState::Pending; }, std::chrono::seconds(10));
    }

    template <typename T>
    static T valueOf(const std::shared_ptr<Future<T>>& future)
    {
        EXPECT_TRUE(wait(future));
        EXPECT_EQ(future->getState(), FutureState::Done) << std::string(future->getError().begin(), future->getError().end());
        return future->getValue();
    }
};

// Waits briefly for the logging thread, then takes the warnings that arrived.
inline std::vector<std::wstring> takeWarnings(testsupport::WarningCapture& capture, size_t expected)
{
    // With nothing expected, a stray warning still gets a moment to show up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(expected ? 5000 : 200);
    std::vector<std::wstring> warnings;
    for (;;) {
        for (auto& w : capture.take())
            warnings.push_back(std::move(w));
        if ((expected > 0 && warnings.size() >= expected) || std::chrono::steady_clock::now() > deadline)
            return warnings;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A product's operations over a scratch folder's "user", "factory" and "banks".
template <typename Operations = PresetBrowserOperations>
std::shared_ptr<Operations> scratchOperations(const ScratchFolder& folder)
{
    for (const char* name : {"user", "factory", "banks"})
        boost::filesystem::create_directories(folder / name);
    auto ops = std::make_shared<Operations>(folder / "banks");
    ops->addFileType(FileType(L"Gain Preset", {L"wtgn"}));
    ops->setFactoryFolder(folder / "factory");
    ops->setUserFolder(folder / "user");
    return ops;
}

// The gain product's operations in browser mode 1, over a given banks folder.
class GainOperations : public PresetBrowserOperations
{
public:
    explicit GainOperations(std::string banks) : PresetBrowserOperations(1, L"wtgn", std::move(banks)) {}
};

} // namespace corvid::test
