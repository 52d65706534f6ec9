#include "products/chorus/ChorusProduct.h"

namespace corvid::chorus {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext)
{
    // Empty until the product's models, controller, editor and processors exist.
    return {};
}

} // namespace corvid::chorus
