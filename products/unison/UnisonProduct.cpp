#include "products/unison/UnisonProduct.h"

#include "engine/control/Controller.h"
#include "products/ProductFactory.h"
#include "products/unison/UnisonDsp.h"
#include "products/unison/UnisonModels.h"
#include "products/unison/UnisonMotion.h"

#include <memory>

namespace corvid::unison {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The shared motion tables are built here, on the main thread, before any processor of
    // the product can run; the audio threads then only read them.
    motionTables();
    // The editor and its panel (UnisonPanel) are added by the product's registration.
    return buildProductInstance<UnisonDspModel, UnisonEditorModel, Controller, UnisonDsp>(
        context, makePluginDescriptor(context), L"wtun.midi", [](const std::shared_ptr<UnisonDspModel>&, UnisonEditorModel&) {});
}

} // namespace corvid::unison
