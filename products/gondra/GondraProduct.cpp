/*
 * Creates an instance of the product: both models are made for the same host context, joined by
 * one spectrum block, and passed with the controller and processor types to the common host
 * assembly.
 */
#include "products/gondra/GondraProduct.h"

#include "products/gondra/GondraController.h"
#include "products/gondra/GondraDsp.h"
#include "products/gondra/GondraDspModel.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/modular/HostAssembly.h"

#include <memory>

namespace corvid::gondra {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    auto dspModel = std::make_shared<GondraDspModel>(context);
    auto editorModel = std::make_shared<GondraEditorModel>(makePluginDescriptor(context), context);

    // Analysis for the views only: never part of a saved state.
    auto spectrum = std::make_shared<SpectrumBlock>();
    spectrum->stateMode = 0;
    spectrum->stateVersions.clear();
    // Both models hold the same block, so samples cross between them without a copy, and it lives
    // until its last holder lets go.
    editorModel->spectrum = spectrum;
    dspModel->spectrum = spectrum;

    return modular::assembleHostInstance<GondraController, GondraDsp>(editorModel, dspModel, L"wgnd.midi", context);
}

} // namespace corvid::gondra
