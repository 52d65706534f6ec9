#include "products/phaser/PhaserProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/phaser/PhaserDsp.h"
#include "products/phaser/PhaserModels.h"

#include <memory>

namespace corvid::phaser {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The editor and its panel (PhaserPanel) are added by the product's registration.
    return buildProductInstance<PhaserDspModel, PhaserEditorModel, Controller, PhaserDsp>(
        context, makePluginDescriptor(context), L"wtph.midi", [](const std::shared_ptr<PhaserDspModel>&, PhaserEditorModel&) {});
}

} // namespace corvid::phaser
