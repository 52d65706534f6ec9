#pragma once

#include "engine/analytics/EventBuilder.h"
#include "engine/analytics/Json.h"
#include "engine/control/AnalyticsHooks.h"

#include <chrono>
#include <string>

namespace corvid::qavi {

// The usage record of one plug-in instance. The first record of each module path in
// the process reports an "info" event; every record reports a "lifetime" event when it
// is destroyed. Events go to the local agent at once, on the calling thread, without
// blocking; records may be created and destroyed on any thread.
class PluginInstance : public AnalyticsRecord
{
public:
    // The module path is the controller's module text (UTF-8).
    explicit PluginInstance(std::string modulePath);
    // The engine's own module path.
    PluginInstance();
    ~PluginInstance() override;
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    bool isFirstInstance() const { return firstInstance; }
    const PluginInstanceId& getId() const { return id; }

    void sendCustomEvent(EventBuilder::Category category, json::JSON value);

    // Hands the text to the process-wide publisher (connected on first use).
    static void send(const std::string& text);

private:
    PluginInstanceId id;
    std::chrono::steady_clock::time_point startTime;
    const PluginModuleContext* context = nullptr; // in the module table, which never shrinks
    bool firstInstance = false;
};

// Plugs the records into the controller's analytics hook, and takes them out again.
// The engine's start-up and teardown call these.
void connectAnalytics();
void disconnectAnalytics();

namespace detail {
// Replaces the steady clock the lifetimes are measured with; null restores it. Tests only.
using SteadyNow = std::chrono::steady_clock::time_point (*)();
void setClockForTesting(SteadyNow now);
// Closes the agent connection and lets every kind of failure be logged again. Tests only.
void resetConnectionForTesting();
} // namespace detail

} // namespace corvid::qavi
