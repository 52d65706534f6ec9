#include "products/distortion/DistortionProduct.h"

namespace corvid::distortion {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext)
{
    // Empty until the product's models, controller, editor and processors exist.
    return {};
}

} // namespace corvid::distortion
