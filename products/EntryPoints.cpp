/*
 * Defines the exported plug-in entry points, one set for each identifier in
 * CORVID_ENTRY_POINT_PRODUCTS. Each function turns its identifier into a product id and passes it
 * to the engine's code for that plug-in format. An identifier added to the header's list yields
 * both the declarations and the definitions, so the two stay in step.
 */
#include "products/EntryPoints.h"

#include "engine/formats/au/AuEntry.h"
#include "engine/formats/vst2/Vst2Entry.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/registry/ProductTable.h"

namespace corvid::entry {
namespace {

// An exception that leaves a noexcept function ends the whole process, here the host's, so the
// work runs inside runGuarded, with nullptr as the fallback result.
vst2::AEffect* vst2Main(int32_t id, vst2::HostCallback hostCallback) noexcept
{
    // The adapter asks the host's version first and creates nothing when it answers 0.
    return runGuarded<vst2::AEffect*>(nullptr, [&] { return vst2PluginMain(id, hostCallback); });
}

Steinberg::IPluginFactory* vst3Factory(int32_t id) noexcept
{
    return runGuarded<Steinberg::IPluginFactory*>(nullptr, [&] { return createVst3Factory(id); });
}

} // namespace
} // namespace corvid::entry

// For wtcp, ## pastes the name VSTPluginMain_wtcp and #id makes the string "wtcp" for productId.
// registerProduct takes the id as a template argument, so productId has to work at compile time.
// Parameter types must match the header's declarations, because extern "C" functions cannot be
// overloaded.
#define CORVID_DEFINE_ENTRY_POINTS(id)                                                                                 \
    corvid::vst2::AEffect* VSTPluginMain_##id(corvid::vst2::HostCallback hostCallback)                                \
    {                                                                                                                  \
        return corvid::entry::vst2Main(corvid::productId(#id), hostCallback);                                          \
    }                                                                                                                  \
    Steinberg::IPluginFactory* GetPluginFactory_##id() { return corvid::entry::vst3Factory(corvid::productId(#id)); } \
    int32_t ACFRegisterPlugin_##id(corvid::aax::IACFUnknown* host, corvid::aax::IACFPluginDefinition** definition)    \
    {                                                                                                                  \
        return corvid::aax::registerProduct<corvid::productId(#id)>(host, definition);                                 \
    }                                                                                                                  \
    void* WUJAudioUnitFactory_##id(const void*) { return corvid::audioUnitFactory(corvid::productId(#id)); }           \
    int32_t WUJAudioUnitLegacyEntryPoint_##id(void* parameters, void* storage)                                        \
    {                                                                                                                  \
        return corvid::audioUnitLegacyEntry(corvid::productId(#id), parameters, storage);                             \
    }

extern "C" {
CORVID_ENTRY_POINT_PRODUCTS(CORVID_DEFINE_ENTRY_POINTS)
}
