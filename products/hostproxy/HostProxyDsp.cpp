#include "products/hostproxy/HostProxyDsp.h"

namespace corvid::hostproxy {

HostProxyDsp::HostProxyDsp(HostProxyDspModel* model, HostContext, int index)
    : TipletDsp<HostProxyDspModel>(model, index)
{
}

HostProxyDsp::~HostProxyDsp() = default;

void HostProxyDsp::prepare(float rate)
{
    sampleRate = rate;
    TipletDsp::reset();
}

void HostProxyDsp::updateParameters(ProcessContext& ctx)
{
    productModel->updateSidechainSelection();
    // The shared routing walk: what the hosting product assigns to the proxy's parameters
    // arrives as outside sources in the context.
    TipletDsp::updateParameters(ctx);
}

void HostProxyDsp::process(ProcessContext& ctx)
{
    productModel->updateModulations(ctx);
    seenRoutingGeneration = productModel->routingGeneration;
}

} // namespace corvid::hostproxy
