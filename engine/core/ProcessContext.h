#pragma once

#include "engine/core/AudioBuffers.h"

#include <cstdint>

namespace corvid {

// Position of a sub-block's first sample and the tempo (2 beats per second when the host gives none).
struct Transport
{
    double seconds = 0.0;
    double quarterNotes = 0.0;
    double beatsPerSecond = 2.0;
};

// One MIDI event of a sub-block. `a` is an int32 note, controller or program for types
// 8 to 12 and a float value for types 13 and 14; read it with the accessor that fits.
struct ProcessEvent
{
    int32_t type = 0; // 8 note off, 9 note on, 10 poly pressure, 11 controller, 12 program, 13 channel pressure, 14 pitch bend
    int32_t offset = 0;
    union {
        int32_t number;
        float value;
    } a{0};
    float b = 0.0f;
};

// Labelled signal traces a caller may ask a processor for: per trace a name, an ARGB colour,
// a style word for the viewer (0 plain) and one value per frame of the sub-block. Written on the audio thread without locks, so
// the names are fixed arrays.
struct SignalTraces
{
    static constexpr int count = 10;
    static constexpr int length = 1024;
    static constexpr int nameLength = 32;

    // Copies at most nameLength − 1 characters; allocates nothing.
    void label(int trace, const wchar_t* name, uint32_t colour, uint32_t style = 0) noexcept
    {
        int i = 0;
        for (; i < nameLength - 1 && name[i] != 0; ++i)
            names[trace][i] = name[i];
        names[trace][i] = 0;
        colours[trace] = colour;
        styles[trace] = style;
    }

    wchar_t names[count][nameLength] = {};
    uint32_t colours[count] = {};
    uint32_t styles[count] = {};
    float values[count][length] = {};
};

struct HostingContext; // passed on by a format adapter when the maker's host runs the instance

// Everything a processor receives for one sub-block (at most 64 frames).
struct ProcessContext
{
    StereoBuffer main;                   // processed in place
    StereoBuffer* sidechain = nullptr;   // one per side-chain pair, silence checked
    int32_t sidechainCount = 0;          // pairs in `sidechain`
    StereoBuffer* auxOutputs = nullptr;  // one per auxiliary output pair, cleared
    int32_t auxOutputCount = 0;          // pairs in `auxOutputs`: those the host connected come first
    int32_t frames = 0;
    // Modulation a hosting module applies to this module, indexed by parameter: offset and
    // display offset. Null unless hosted.
    const float* hostData1 = nullptr;
    const float* hostData2 = nullptr;
    bool hostBypass = false;
    Transport transport;
    bool publishOutputs = false;
    HostingContext* hostingContext = nullptr;
    const ProcessEvent* events = nullptr;
    int32_t eventCount = 0;
    float pitch = -1.0f;
    SignalTraces* traces = nullptr; // none unless the caller wants them

    // What a detector reads for key input `bus`: the main signal for a negative bus, that
    // side-chain pair, or silence (flagged silent) for a bus the host does not feed.
    StereoBuffer keyInput(int32_t bus) const noexcept;
};

} // namespace corvid
