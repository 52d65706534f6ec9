// A gain module as a modular host holds it in a lane: registered once, made through the
// module factory at 48 kHz with its gain at 0.6.
#pragma once

#include "engine/core/model/TipletFactory.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"

#include <memory>

namespace bench {

inline std::shared_ptr<corvid::TipletInstance> makeHostedGainModule(uint16_t id, float rate)
{
    using namespace corvid;
    hosting::startHosting();
    static const bool registered = ModuleRegistry::describe(gain::kProductId, HostContext{}).id != 0
                                   || ModuleRegistry::add(gain::kProductId, &gain::makePluginDescriptor,
                                                          &gain::createPluginInstance);
    (void)registered;
    auto module = TipletFactory::instance()->createInstance(gain::kProductId, id, 1);
    const uint32_t front[] = {0};
    module->setParameterByPath(gain::GainIndex::gain, front, 0.6f);
    module->setSampleRate(rate);
    return module;
}

} // namespace bench
