/*
 * Maps the status nibble of a short MIDI message to an event type, scales its data bytes to
 * floats, and names MIDI sources for display. Both functions work from their arguments alone.
 */
#include "engine/core/process/MidiMessages.h"

#include <cmath>

namespace corvid {

namespace {
constexpr float oneOver127 = 0.007874016f;
constexpr float oneOver126 = 0.007936508f;
} // namespace

ProcessEvent decodeMidiMessage(int32_t status, int32_t data1, int32_t data2, int32_t offset) noexcept
{
    // A stray high bit must not turn a note number or controller into an out-of-range index.
    data1 &= 0x7F;
    data2 &= 0x7F;
    ProcessEvent e;
    e.offset = offset;
    const int kind = (status >> 4) & 15;
    switch (kind) {
    case 8:
    case 10:
    case 11:
        e.type = kind;
        e.a.number = data1;
        e.b = static_cast<float>(data2) * oneOver127;
        break;
    // Velocity 0 is stored as −1 to keep it apart from the 0 that velocity 1 yields;
    // applyMidiBindings skips such an event because its b is negative.
    case 9:
        e.type = 9;
        e.a.number = data1;
        // Velocity 1 gives 0 and 127 gives 1; velocity 0 is a note off.
        e.b = data2 > 0 ? std::fma(static_cast<float>(data2), oneOver126, -oneOver126) : -1.0f;
        break;
    case 12:
        e.type = 12;
        e.a.number = data1;
        break;
    case 13:
        e.type = 13;
        e.a.value = static_cast<float>(data1) * oneOver127;
        e.b = e.a.value;
        break;
    case 14:
        e.type = 14;
        // data1 holds the low seven bits and data2 the high seven: 0 and 64 make 8192, so the
        // centre gives 0. The ends are −1 and 8191/8192, just short of 1.
        e.a.value = static_cast<float>((data1 | (data2 << 7)) - 8192) * 0.0001220703125f; // 2^−13
        e.b = e.a.value;
        break;
    default:
        e.type = -1;
        break;
    }
    return e;
}

std::wstring midiSourceName(int32_t source)
{
    switch (source) {
    case -1: return L"Unbound CC";
    case 1: return L"Mod Wheel";
    case 2: return L"Breath Ctrl";
    case 4: return L"Foot Ctrl";
    case 64: return L"Sustain Pedal";
    case 128: return L"Pitch Wheel";
    case 129: return L"Pressure";
    case 130: return L"Note";
    case 131: return L"Velocity";
    case 132: return L"Aftertouch";
    default: return L"CC #" + std::to_wstring(source);
    }
}

} // namespace corvid
