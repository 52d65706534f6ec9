#pragma once

#include "engine/formats/au/abi/CoreFoundation.h"

#include <string>

namespace corvid::cf {

// A new data object (one reference for the caller) that takes the bytes over instead of
// copying them.
CFDataRef CFDataCreateTakingBytes(std::string&& bytes);

} // namespace corvid::cf
