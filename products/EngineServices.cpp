// The engine's own start-up steps for the modules above the core, which the library
// runs with its services (see engine/core/Library.h).
#include "engine/analytics/PluginInstance.h"
#include "engine/core/Library.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/presets/BrowserModel.h"

namespace corvid {

void startUpperModules()
{
    qavi::connectAnalytics();
    startPresetBrowser();
    hosting::startHosting();
}

void stopUpperModules()
{
    hosting::stopHosting();
    stopPresetBrowser();
    qavi::disconnectAnalytics();
}

} // namespace corvid
