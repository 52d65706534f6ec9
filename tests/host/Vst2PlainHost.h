#pragma once

// The host callback of a plain VST 2.4 host: it knows its version, offers its time and names
// itself, and answers nothing else.

#include "engine/formats/vst2/abi/Vst2Abi.h"

#include <cstring>

namespace corvid::test {

inline intptr_t plainHostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    static vst2::VstTimeInfo time{};
    switch (opcode) {
    case vst2::audioMasterVersion:
        return 2400;
    case vst2::audioMasterGetTime:
        time.tempo = 120.0;
        time.sampleRate = 48000.0;
        return reinterpret_cast<intptr_t>(&time);
    case vst2::audioMasterGetProductString:
        std::strcpy(static_cast<char*>(ptr), "Corvid Test Host");
        return 1;
    default:
        return 0;
    }
}

} // namespace corvid::test
