#pragma once

// The host side for driving the VST2 adapter in-process: a host callback that records what
// the adapter asks of its host, over the format test products.

#include "engine/formats/vst2/Vst2HostExchange.h"
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "formats/FormatTestProduct.h"

#include <cstring>
#include <string>
#include <vector>

namespace corvid::test {

struct HostCall
{
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

// The host side: answers like a plain VST2 host unless told otherwise.
struct TestHost
{
    intptr_t version = 2400;
    std::string productString = "Test Host";
    bool confirmHostKind = false;
    bool offerTime = true;
    vst2::VstTimeInfo time{};
    std::vector<HostCall> calls;

    TestHost() { calls.reserve(4096); }

    int count(int32_t opcode) const
    {
        int n = 0;
        for (const HostCall& c : calls)
            n += c.opcode == opcode ? 1 : 0;
        return n;
    }
};
inline TestHost* currentHost = nullptr;

inline intptr_t testHostCallback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    TestHost* host = currentHost;
    if (!host)
        return 0;
    switch (opcode) {
    case vst2::audioMasterVersion:
        return host->version;
    case vst2::audioMasterGetTime:
        return host->offerTime ? reinterpret_cast<intptr_t>(&host->time) : 0;
    case vst2::audioMasterGetProductString:
        std::memcpy(ptr, host->productString.c_str(), host->productString.size() + 1);
        break;
    case vst2::audioMasterVendorSpecific:
        if (index == vst2exchange::kHostKindQuery && host->confirmHostKind && ptr)
            *static_cast<int32_t*>(ptr) = vst2exchange::kHostKindConfirmed;
        break;
    default:
        break;
    }
    if (host->calls.size() < host->calls.capacity())
        host->calls.push_back({opcode, index, value, opt});
    return opcode == vst2::audioMasterGetProductString ? 1 : 0;
}

} // namespace corvid::test
