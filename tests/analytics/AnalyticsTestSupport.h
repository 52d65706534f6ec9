#pragma once

#include "analytics/TestAgent.h"

#include "engine/analytics/PluginInstance.h"
#include "engine/platform/Logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvid::test {

// Collects the analytics lines that reach the engine log while it lives.
class AnalyticsLog
{
public:
    AnalyticsLog()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().connect(owner, [this](int, const wchar_t* message) {
            const std::wstring line = message;
            if (line.rfind(L"QAVI: ", 0) == 0) {
                std::lock_guard<std::mutex> guard(mutex);
                lines.push_back(line);
            }
        });
    }
    ~AnalyticsLog()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().disconnect(owner);
    }

    std::vector<std::wstring> get()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return lines;
    }

private:
    std::shared_ptr<int> owner = std::make_shared<int>();
    std::mutex mutex;
    std::vector<std::wstring> lines;
};

// Each test starts unconnected, with every kind of failure loggable again, and with
// the real clock.
class AnalyticsTest : public ::testing::Test
{
protected:
    AnalyticsTest()
    {
        qavi::detail::resetConnectionForTesting();
        qavi::detail::setClockForTesting(nullptr);
    }
    ~AnalyticsTest() override
    {
        qavi::detail::resetConnectionForTesting();
        qavi::detail::setClockForTesting(nullptr);
    }

    // A module path no other test of the process uses.
    static std::string uniquePath(const std::string& suffix = "")
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("/home/u/.vst3/") + info->name() + suffix + ".vst3";
    }

    AnalyticsLog log;
};

} // namespace corvid::test
