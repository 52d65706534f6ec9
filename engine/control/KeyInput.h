#pragma once

#include <cstdint>

namespace corvid {

class SidechainSelector;

// Offers the host's key input to a product's side-chain selector, behind its own choices:
// "INPUT 3+4" under VST2, VST3 and Audio Unit hosts, "Key Input" under AAX (both id 0,
// bus 0). Inside a modular host, and for any other host kind, nothing is added.
void offerKeyInput(SidechainSelector& selector, int32_t hostKind);

} // namespace corvid
