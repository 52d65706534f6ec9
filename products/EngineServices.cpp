// The engine's own start-up steps for the modules above the core, which the library
// runs with its services (see engine/core/Library.h).
#include "engine/analytics/PluginInstance.h"
#include "engine/core/Library.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/presets/ModulePresetBrowser.h"
#include "engine/ui/presets/TipletSaveDialog.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/GraphicsResources.h"

namespace corvid {

void startUpperModules()
{
    qavi::connectAnalytics();
    // Before any editor exists: every editor styles its tree from the theme.
    loadColorTheme();
    initGraphics();
    startPresetBrowser();
    startModulePresetBrowser();
    installTipletSaveDialog();
    hosting::startHosting();
}

void stopUpperModules()
{
    hosting::stopHosting();
    stopModulePresetBrowser();
    stopPresetBrowser();
    releaseGraphicsCaches();
    qavi::disconnectAnalytics();
}

} // namespace corvid
