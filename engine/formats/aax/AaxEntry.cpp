/*
 * Runs the creation and registration of a product inside runGuarded, so that no exception crosses
 * into the host; each call names the value to answer instead.
 */
#include "engine/formats/aax/AaxEntry.h"

#include "engine/formats/aax/AAXParameters.h"
#include "engine/formats/aax/AaxRegistration.h"
#include "engine/platform/ExceptionReporting.h"

namespace corvid::aax {

IACFUnknown* createProductParameters(int32_t productId) noexcept
{
    return runGuarded(static_cast<IACFUnknown*>(nullptr), [&] {
        // The first cast selects the IACFUnknown base that belongs to the effect-parameters
        // interface.
        return static_cast<IACFUnknown*>(static_cast<AAX_IACFEffectParameters*>(AAXParameters::create(productId)));
    });
}

int32_t registerProduct(int32_t productId, IACFUnknown* host, IACFPluginDefinition** definition,
                        AAX_CCreateObjectProc createParameters) noexcept
{
    return runGuarded(kAcfUnexpected, [&] { return AAXRegisterPlugin(host, definition, productId, createParameters); });
}

} // namespace corvid::aax
