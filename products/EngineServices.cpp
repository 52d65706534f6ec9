// The engine's own start-up steps for the modules above the core, which the library
// runs with its services (see engine/core/Library.h).
#include "engine/analytics/PluginInstance.h"
#include "engine/core/Library.h"
#include "engine/ui/toolkit/ColorTheme.h"

namespace corvid {

void startUpperModules()
{
    qavi::connectAnalytics();
    // Before any editor exists: every editor styles its tree from the theme.
    loadColorTheme();
}

void stopUpperModules()
{
    qavi::disconnectAnalytics();
}

} // namespace corvid
