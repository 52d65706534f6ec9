/*
 * Builds the class factory a host gets for one product. The product's descriptor is looked up by
 * id, turned into a VST3 class record and registered as the factory's single class, with the id as
 * the context for creating instances. The engine's globals are held only while this happens and
 * are given back before the factory is returned. Failures end in a null result, so no exception
 * reaches the host.
 */
#include "engine/formats/vst3/Vst3Factory.h"

#include "engine/core/Library.h"
#include "engine/formats/vst3/PluginFactory.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ModuleRegistry.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace corvid {

using namespace Steinberg;

namespace {

constexpr const char* factoryVendor = "Corvid Digital";
constexpr const char* factoryUrl = "https://corvid.example.org";
constexpr const char* factorySupport = "support.corvid.example.org";
constexpr const char* sdkVersion = "VST 3.6.0";

// The zero fill supplies the terminator, and at most N - 1 bytes are copied over it: a 70-byte
// name in a 64-byte field keeps its first 63.
template <size_t N>
void copyText(char8 (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Shifting makes the ID bytes independent of the machine's byte order: a word 0x01020304 is stored
// as 01 02 03 04.
PClassInfo2 makeClassInfo(const PluginDescriptor& descriptor)
{
    PClassInfo2 info;
    // Each word most significant byte first.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            info.cid[4 * w + b] = static_cast<char>((descriptor.classId[static_cast<size_t>(w)] >> (24 - 8 * b)) & 0xFF);
    info.cardinality = PClassInfo::kManyInstances;
    copyText(info.category, kVstAudioEffectClass);
    copyText(info.name, toUtf8(descriptor.product.getDisplayName()));
    info.classFlags = 0;
    copyText(info.subCategories, descriptor.isInstrument ? "Instrument" : "Fx");
    copyText(info.version, toUtf8(formatVersion(descriptor.version)));
    copyText(info.sdkVersion, sdkVersion);
    return info;
}

const PFactoryInfo& factoryInfo()
{
    static const PFactoryInfo info(factoryVendor, factoryUrl, factorySupport, 0);
    return info;
}

} // namespace

IPluginFactory* createVst3Factory(int32_t id)
{
    // Kept outside the guarded part below, so that a failed acquire returns without reaching the
    // matching releaseGlobals().
    try {
        acquireGlobals();
    } catch (const std::exception& e) {
        logException(e);
        return nullptr;
    } catch (...) {
        logUnknownException();
        return nullptr;
    }
    IPluginFactory* result = runGuarded(static_cast<IPluginFactory*>(nullptr), [&]() -> IPluginFactory* {
        const PluginDescriptor descriptor = ModuleRegistry::describe(id, HostContext{1, 0, 0});
        const PClassInfo2 classInfo = makeClassInfo(descriptor);
        auto* factory = new vst3::PluginFactory(factoryInfo());
        try {
            // The id itself is packed into the context pointer, so there is no allocation to own
            // or free.
            factory->registerClass(classInfo, &Vst3::createInstance,
                                   reinterpret_cast<void*>(static_cast<intptr_t>(id)));
        } catch (...) {
            // Gives up the reference held since construction; otherwise a failed registration
            // would leak the factory.
            factory->release();
            throw;
        }
        return factory;
    });
    releaseGlobals();
    return result;
}

} // namespace corvid
