#pragma once

#include "engine/formats/aax/abi/AaxAbi.h"
#include "engine/formats/aax/kit/AaxKit.h"

#include <cstdint>

namespace corvid {

// The host kind AAX instances and descriptions are made for.
inline constexpr int32_t kAaxHostKind = 5;

// The manufacturer, effect-identifier prefix and manufacturer code every product is
// described with.
inline constexpr const char* kAaxManufacturerName = "Corvid Digital";
inline constexpr const char* kAaxEffectIdPrefix = "org.example.corvid";
inline constexpr uint32_t kAaxManufacturerCode = aax::fourCharCode("CrVd");

// Added to the product identifier (as integers) to form each component's plug-in identifier.
inline constexpr int32_t kAaxMonoInStereoOutOffset = 0x01000000;
inline constexpr int32_t kAaxMonoOffset = 0x02000000;

// Describes one product as an AAX effect with three components (stereo, mono in stereo out,
// mono) into the host's collection. Failures of single calls are reported to the host's
// assertion service and do not stop the description; the result is AddEffect's, or
// AAX_ERROR_NULL_OBJECT when no descriptor could be had.
aax::AAX_Result describeAaxEffect(aax::AAX_VCollection& collection, int32_t productId,
                                  aax::AAX_CCreateObjectProc createParameters);

// Turns one product into the host's plug-in definition: describes it, then hands the
// collection's definition to the host. Results the description or the hand-over fail with
// are traced and returned; any other exception becomes AAX_ERROR_UNKNOWN_EXCEPTION. Never throws.
aax::AAX_Result AAXRegisterPlugin(aax::IACFUnknown* host, aax::IACFPluginDefinition** definition, int32_t productId,
                                  aax::AAX_CCreateObjectProc createParameters) noexcept;

} // namespace corvid

// The component entry points, the same for every product. Each answers 0x8000FFFF when
// anything escapes its body.
extern "C" {
__attribute__((visibility("default"))) int32_t ACFRegisterComponent(corvid::aax::IACFUnknown* host, uint32_t index,
                                                                    corvid::aax::IACFComponentDefinition** definition);
__attribute__((visibility("default"))) int32_t ACFGetClassFactory(corvid::aax::IACFUnknown* host,
                                                                  const corvid::aax::acfCLSID& classId,
                                                                  const corvid::aax::acfIID& iid, void** factory);
__attribute__((visibility("default"))) int32_t ACFCanUnloadNow(corvid::aax::IACFUnknown* host);
__attribute__((visibility("default"))) int32_t ACFStartup(corvid::aax::IACFUnknown* host);
__attribute__((visibility("default"))) int32_t ACFShutdown(corvid::aax::IACFUnknown* host);
__attribute__((visibility("default"))) int32_t ACFGetSDKVersion(uint64_t* version);
}
