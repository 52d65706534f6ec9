#pragma once

// The plug-in entry points of every product, one family per product, named after the entry
// with the product's four-character identifier appended (the loaders forward to these).

#include "engine/formats/aax/AaxEntry.h"
#include "engine/formats/vst2/abi/Vst2Abi.h"

#include <cstdint>

namespace Steinberg {
class IPluginFactory;
}

// Every product with entry points (the hidden host proxy has none).
#define CORVID_ENTRY_POINT_PRODUCTS(X)                                                                                \
    X(wtcp) X(wgnd) X(wtps) X(wtqe) X(wtvx) X(wtch) X(wtst) X(wtfi) X(wtpd) X(wtlt) X(wrvl) X(wtbc) X(VnDl) X(wtgt)   \
        X(wtfl) X(wttg) X(wtvf) X(wtun) X(wttr) X(wtla) X(wpeq) X(wtot) X(wtcf) X(wtgn) X(wtha) X(wtre) X(wtdd)      \
            X(wtdl) X(wtrm) X(wtrr) X(wtts) X(wtfs) X(wqnt) X(wtph) X(wtge) X(wtdt) X(wtrv)

#define CORVID_DECLARE_ENTRY_POINTS(id)                                                                                \
    __attribute__((visibility("default"))) corvid::vst2::AEffect* VSTPluginMain_##id(                                 \
        corvid::vst2::HostCallback hostCallback);                                                                     \
    __attribute__((visibility("default"))) Steinberg::IPluginFactory* GetPluginFactory_##id();                        \
    __attribute__((visibility("default"))) int32_t ACFRegisterPlugin_##id(                                           \
        corvid::aax::IACFUnknown* hostInterface, corvid::aax::IACFPluginDefinition** pluginDefinition);             \
    __attribute__((visibility("default"))) void* WUJAudioUnitFactory_##id(const void* componentDescription);          \
    __attribute__((visibility("default"))) int32_t WUJAudioUnitLegacyEntryPoint_##id(void* parameters,               \
                                                                                     void* instanceStorage);

extern "C" {
CORVID_ENTRY_POINT_PRODUCTS(CORVID_DECLARE_ENTRY_POINTS)
}
