#include "engine/analytics/PluginInstance.h"

#include "engine/analytics/PublisherSocket.h"
#include "engine/analytics/Utility.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/TextConversions.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace corvid::qavi {

namespace {

// Hosts create and destroy instances on several threads: one lock guards the module
// table, the instance counter and the agent connection. Like the table and the
// publisher it is never destroyed, so records released by exit-time destructors
// still find them.
std::mutex& analyticsMutex()
{
    static auto* const mutex = new std::mutex();
    return *mutex;
}

// Module path -> what its events say. Entries never move or go: records point at them.
std::unordered_map<std::string, PluginModuleContext>& moduleContexts()
{
    static auto* const table = new std::unordered_map<std::string, PluginModuleContext>();
    return *table;
}

// Caller holds analyticsMutex().
PublisherSocket* existingPublisher = nullptr;

PublisherSocket& publisher()
{
    if (existingPublisher == nullptr)
        existingPublisher = new PublisherSocket();
    return *existingPublisher;
}

constinit std::atomic<detail::SteadyNow> clockOverride{nullptr};

std::chrono::steady_clock::time_point steadyNow()
{
    const detail::SteadyNow now = clockOverride.load();
    return now != nullptr ? now() : std::chrono::steady_clock::now();
}

} // namespace

uint32_t PluginInstanceId::sCounter = 0;

PluginInstanceId::PluginInstanceId()
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    value = sCounter++;
}

PluginInstance::PluginInstance(std::string modulePath)
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    const auto [entry, inserted] = moduleContexts().try_emplace(modulePath, modulePath);
    startTime = steadyNow();
    context = &entry->second;
    firstInstance = inserted;
    if (firstInstance)
        publisher().send(EventBuilder::MakeInfoEvent(*context));
}

PluginInstance::PluginInstance() : PluginInstance(Utility::getModulePath())
{
}

PluginInstance::~PluginInstance()
{
    runGuarded([&] {
        std::lock_guard<std::mutex> lock(analyticsMutex());
        // A steady clock: a clock step while the host runs must not change a lifetime.
        const auto lived = std::chrono::duration_cast<std::chrono::microseconds>(steadyNow() - startTime).count();
        const auto uptime = static_cast<uint32_t>(lived / 1000000);
        publisher().send(EventBuilder::MakeLifetimeEvent(*context, uptime));
    });
}

void PluginInstance::sendCustomEvent(EventBuilder::Category category, json::JSON value)
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    publisher().send(EventBuilder::MakeEventJson(*context, std::move(category), std::move(value)));
}

void PluginInstance::send(const std::string& text)
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    publisher().send(text);
}

void connectAnalytics()
{
    setAnalyticsRecordFactory([](const std::wstring& moduleText) {
        // A record that cannot be made costs its events, never the instance.
        return runGuarded<std::unique_ptr<AnalyticsRecord>>(
            nullptr, [&] { return std::make_unique<PluginInstance>(toUtf8(moduleText)); });
    });
}

void disconnectAnalytics()
{
    setAnalyticsRecordFactory(nullptr);
}

namespace detail {

void setClockForTesting(SteadyNow now)
{
    clockOverride.store(now);
}

void resetConnectionForTesting()
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    if (existingPublisher != nullptr)
        existingPublisher->getSocket().close();
    forgetReportedFailuresForTesting();
}

} // namespace detail

} // namespace corvid::qavi
