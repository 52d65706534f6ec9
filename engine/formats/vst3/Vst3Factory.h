#pragma once

#include <cstdint>

namespace Steinberg {
class IPluginFactory;
}

namespace corvid {

// Returns the VST3 class factory of the product with this id (a new reference the host
// releases), or nullptr when the id is unknown or the factory cannot be built.
// Never throws: this is called straight from a host's GetPluginFactory.
Steinberg::IPluginFactory* createVst3Factory(int32_t id);

} // namespace corvid
