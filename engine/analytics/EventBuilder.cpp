/*
 * Turns usage facts into the JSON text of an event. The info, lifetime and parameter builders each
 * fill a small value object and hand it to one shared function, which wraps it with session,
 * component and category and prints it. Nothing is stored here between calls; the session text
 * comes from Utility, which caches it.
 */
#include "engine/analytics/EventBuilder.h"

#include "engine/analytics/Utility.h"

namespace corvid::qavi {

// path is initialised before component, so the name is made from the member and not from the
// moved-from argument.
PluginModuleContext::PluginModuleContext(std::string modulePath)
    : path(std::move(modulePath)), component(Utility::getModuleName(path))
{
}

std::string EventBuilder::MakeEventJson(const PluginModuleContext& context, Category category, json::JSON value)
{
    json::JSON data;
    data["session"] = Utility::getSessionId();
    data["component"] = context.component;
    data["category"] = category;
    data["value"] = std::move(value);

    json::JSON root;
    root["type"] = "event";
    root["data"] = std::move(data);
    return root.dump(1, "  ");
}

std::string EventBuilder::MakeInfoEvent(const PluginModuleContext& context)
{
    json::JSON value;
    value["exec"] = Utility::getExecutablePath();
    value["path"] = context.path;
    value["arch"] = Utility::getArch();
    return MakeEventJson(context, "info", std::move(value));
}

std::string EventBuilder::MakeLifetimeEvent(const PluginModuleContext& context, unsigned int uptimeSeconds)
{
    json::JSON value;
    value["uptime"] = uptimeSeconds;
    return MakeEventJson(context, "lifetime", std::move(value));
}

std::string EventBuilder::MakeParameterEvent(const PluginModuleContext& context, const PluginInstanceId& id,
                                             std::string name, std::string value)
{
    json::JSON fields;
    // Without the cast the id would convert to the bool overload, and id 3 would print as true.
    fields["id"] = static_cast<unsigned int>(id);
    fields["name"] = std::move(name);
    fields["value"] = std::move(value);
    return MakeEventJson(context, "parameter", std::move(fields));
}

} // namespace corvid::qavi
