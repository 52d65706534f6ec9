#include "products/delay/DelayProduct.h"

namespace corvid::delay {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext)
{
    // Empty until the product's models, controller, editor and processors exist.
    return {};
}

} // namespace corvid::delay
