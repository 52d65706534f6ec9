#pragma once

#include "engine/core/ProcessContext.h"

#include <cstdint>
#include <string>

namespace corvid {

// Turns one short MIDI message into a ProcessEvent; type −1 means "not decoded, drop it".
// The channel nibble is ignored; data bytes are taken as 7-bit values.
ProcessEvent decodeMidiMessage(int32_t status, int32_t data1, int32_t data2, int32_t offset) noexcept;

// Display name of a MIDI source number (0..127 controllers, 128..132 the other sources, −1 unbound).
std::wstring midiSourceName(int32_t source);

} // namespace corvid
