#pragma once

#include "engine/analytics/Json.h"

#include <cstdint>
#include <string>
#include <utility>

namespace corvid::qavi {

// What the events say about one plug-in module: its path (the module text the controller
// passes) and the component name made from it.
struct PluginModuleContext
{
    explicit PluginModuleContext(std::string modulePath);

    std::string path;
    std::string component;
};

// Instance numbers count from 0 in construction order across every product of the
// process. The counter is guarded by the analytics lock (see PluginInstance.cpp).
class PluginInstanceId
{
public:
    PluginInstanceId();
    operator unsigned int() const { return value; }

    static uint32_t sCounter;

private:
    uint32_t value;
};

// Builds the text of each usage event; the text is what the agent receives.
class EventBuilder
{
public:
    // The event's category ("info", "lifetime", "parameter").
    class Category
    {
    public:
        Category(const char* text) : text(text) {}
        Category(std::string text) : text(std::move(text)) {}
        operator std::string() const { return text; }

    private:
        std::string text;
    };

    static std::string MakeEventJson(const PluginModuleContext& context, Category category, json::JSON value);
    static std::string MakeInfoEvent(const PluginModuleContext& context);
    static std::string MakeLifetimeEvent(const PluginModuleContext& context, unsigned int uptimeSeconds);
    static std::string MakeParameterEvent(const PluginModuleContext& context, const PluginInstanceId& id,
                                          std::string name, std::string value);
};

} // namespace corvid::qavi
