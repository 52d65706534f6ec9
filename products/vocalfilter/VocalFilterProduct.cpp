#include "products/vocalfilter/VocalFilterProduct.h"

namespace corvid::vocalfilter {

PluginDescriptor makePluginDescriptor(HostContext)
{
    return describeProduct(kProductId);
}

PluginInstance createPluginInstance(HostContext)
{
    // Empty until the product's models, controller, editor and processors exist.
    return {};
}

} // namespace corvid::vocalfilter
