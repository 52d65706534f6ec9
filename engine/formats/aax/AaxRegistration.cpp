/*
 * Registers a product with the host and answers the component-wide entry points. Registration
 * wraps the host in a collection, has the product described into it, then asks that collection for
 * the definition the host receives. Failed results travel as exceptions to the handlers at the
 * end, while the exported functions rely on runGuarded.
 */
#include "engine/formats/aax/AaxRegistration.h"

#include "engine/platform/ExceptionReporting.h"

#include <exception>

namespace corvid {

using namespace aax;

AAX_Result AAXRegisterPlugin(IACFUnknown* host, IACFPluginDefinition** definition, int32_t productId,
                             AAX_CCreateObjectProc createParameters) noexcept
{
    // Shared by all handlers, which each fill its single %s.
    constexpr const char* caught = "AAXRegisterPlugin exception caught: %s";
    try {
        AAX_VCollection collection(host);
        AAX_CheckedResult checked;
        checked = describeAaxEffect(collection, productId, createParameters);
        // Without a place to put it, the definition cannot reach the host.
        if (!definition)
            checked = AAX_ERROR_NULL_OBJECT;
        *definition = nullptr;
        IACFUnknown* own = collection.GetIUnknown();
        // QueryInterface adds a reference to what it hands out, and that reference passes to the
        // host through definition.
        void* object = nullptr;
        if (!own || own->QueryInterface(IID_IACFPluginDefinition, &object) != kAcfOk || !object)
            checked = AAX_ERROR_NULL_OBJECT;
        *definition = static_cast<IACFPluginDefinition*>(object);
        return AAX_SUCCESS;
    } catch (const ResultError& error) {
        // Only this handler keeps the specific result code; the others fall through to
        // AAX_ERROR_UNKNOWN_EXCEPTION.
        trace(kTracePriorityHigh, caught, error.what().c_str());
        return error.result();
    } catch (const Exception& error) {
        trace(kTracePriorityHigh, caught, error.what().c_str());
    } catch (const std::exception& error) {
        trace(kTracePriorityHigh, caught, error.what());
    } catch (...) {
        trace(kTracePriorityHigh, caught, "unknown");
    }
    return AAX_ERROR_UNKNOWN_EXCEPTION;
}

} // namespace corvid

using namespace corvid;
using namespace corvid::aax;

extern "C" {

int32_t ACFRegisterComponent(IACFUnknown*, uint32_t, IACFComponentDefinition** definition)
{
    // Succeeds with a null definition: no separate components are offered.
    return runGuarded(kAcfUnexpected, [&] {
        if (definition)
            *definition = nullptr;
        return int32_t{kAcfOk};
    });
}

int32_t ACFGetClassFactory(IACFUnknown*, const acfCLSID&, const acfIID&, void** factory)
{
    return runGuarded(kAcfUnexpected, [&] {
        if (factory)
            *factory = nullptr;
        return AAX_ERROR_UNIMPLEMENTED;
    });
}

int32_t ACFCanUnloadNow(IACFUnknown*)
{
    // The count itself is the answer: with no live objects it is 0, the same as kAcfOk.
    return runGuarded(kAcfUnexpected, [] { return CACFUnknown::liveObjectCount(); });
}

int32_t ACFStartup(IACFUnknown* host)
{
    return runGuarded(kAcfUnexpected, [&] {
        // Starts the host services that ACFShutdown stops again.
        hostServices::start(host);
        return int32_t{kAcfOk};
    });
}

int32_t ACFShutdown(IACFUnknown*)
{
    return runGuarded(kAcfUnexpected, [] {
        hostServices::stop();
        return int32_t{kAcfOk};
    });
}

int32_t ACFGetSDKVersion(uint64_t* version)
{
    return runGuarded(kAcfUnexpected, [&] {
        if (version)
            *version = kSdkVersion;
        return int32_t{kAcfOk};
    });
}

} // extern "C"
