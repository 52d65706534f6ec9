#pragma once

#include "engine/core/process/TipletDsp.h"
#include "products/hostproxy/HostProxyModels.h"

#include <cstdint>

namespace corvid::hostproxy {

// Runs first in a proxied module's block and never touches the audio: it only brings the
// External Input bus and the modulated parameter values up to date for the module behind
// it. Audio thread; allocates and locks nothing.
class HostProxyDsp : public TipletDsp<HostProxyDspModel>
{
public:
    HostProxyDsp(HostProxyDspModel* model, HostContext context, int index);
    ~HostProxyDsp() override;

    void prepare(float sampleRate) override;
    void updateParameters(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override {}

    float sampleRate = 1.0f; // until prepared
    int32_t seenRoutingGeneration = -1;
};

} // namespace corvid::hostproxy
