#pragma once

// The host callback of a plain VST 2.4 host: it knows its version, offers its time and names
// itself, and answers nothing else. Its time is 120 BPM at position 0 unless a test plays a
// transport script through it (PlainHostTransport).

#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "tests/support/ScriptedTransport.h"

#include <cstring>

namespace corvid::test {

inline vst2::VstTimeInfo plainHostDefaultTime()
{
    vst2::VstTimeInfo time{};
    time.tempo = 120.0;
    time.sampleRate = 48000.0;
    return time;
}

// What the plain host answers for its time; one process-wide record, as a host has one clock.
inline vst2::VstTimeInfo& plainHostTime()
{
    static vst2::VstTimeInfo time = plainHostDefaultTime();
    return time;
}

// Sets the plain host's time to one step of a script per block, and puts back the default
// time when it ends, so that later tests find the host as it was.
struct PlainHostTransport
{
    PlainHostTransport() = default;
    PlainHostTransport(const PlainHostTransport&) = delete;
    PlainHostTransport& operator=(const PlainHostTransport&) = delete;
    ~PlainHostTransport() { plainHostTime() = plainHostDefaultTime(); }

    void set(const TransportStep& step, double sampleRate) const
    {
        vst2::VstTimeInfo& time = plainHostTime();
        time.sampleRate = sampleRate;
        time.tempo = step.beatsPerMinute;
        time.ppqPos = step.quarterNotes;
        time.samplePos = static_cast<double>(samplePositionOf(step, sampleRate));
        time.flags = vst2::kVstPpqPosValid | vst2::kVstTempoValid;
    }
};

inline intptr_t plainHostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode) {
    case vst2::audioMasterVersion:
        return 2400;
    case vst2::audioMasterGetTime:
        return reinterpret_cast<intptr_t>(&plainHostTime());
    case vst2::audioMasterGetProductString:
        std::strcpy(static_cast<char*>(ptr), "Corvid Test Host");
        return 1;
    default:
        return 0;
    }
}

} // namespace corvid::test
