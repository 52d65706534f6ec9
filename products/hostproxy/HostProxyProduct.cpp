#include "products/hostproxy/HostProxyProduct.h"

#include "products/ProductFactory.h"
#include "products/hostproxy/HostProxyController.h"
#include "products/hostproxy/HostProxyDsp.h"
#include "products/hostproxy/HostProxyModels.h"

#include <memory>

namespace corvid::hostproxy {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext context)
{
    // The hosting-context word is not used: the proxy stands in front and hosts nothing.
    // Its editor (one without a panel) comes with the product editors; until then it has none.
    return buildProductInstance<HostProxyDspModel, HostProxyEditorModel, HostProxyController, HostProxyDsp>(
        context, makePluginDescriptor(context), L"prox.midi",
        [](const std::shared_ptr<HostProxyDspModel>& dspModel, HostProxyEditorModel& editorModel) {
            editorModel.externalInput.bindDsp(
                std::shared_ptr<SidechainSelection>(dspModel, &dspModel->externalInput));
        });
}

} // namespace corvid::hostproxy
