#include "products/ringmod/RingModProduct.h"

namespace corvid::ringmod {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext)
{
    // Empty until the product's models, controller, editor and processors exist.
    return {};
}

} // namespace corvid::ringmod
