#pragma once

// What each product's ACFRegisterPlugin_<id> entry calls: its registration, with a creator of
// its own effect-parameters object.

#include "engine/formats/aax/abi/AaxAbi.h"

#include <cstdint>

namespace corvid::aax {

// A new effect-parameters object of one product (the host's reference), or null when making
// it failed. Never throws.
IACFUnknown* createProductParameters(int32_t productId) noexcept;

// Registers one product with the host's collection. Never throws: anything that escapes the
// registration answers 0x8000FFFF.
int32_t registerProduct(int32_t productId, IACFUnknown* host, IACFPluginDefinition** definition,
                        AAX_CCreateObjectProc createParameters) noexcept;

// The creator registered for product Id: a function without arguments.
template <int32_t Id>
IACFUnknown* productParametersCreator()
{
    return createProductParameters(Id);
}

template <int32_t Id>
int32_t registerProduct(IACFUnknown* host, IACFPluginDefinition** definition) noexcept
{
    return registerProduct(Id, host, definition, &productParametersCreator<Id>);
}

} // namespace corvid::aax
