// Feeds arbitrary chunk records to an AAX instance as a host restoring a session would. A
// chunk that is not restored must leave the instance exactly as it was; one that is restored
// must save back to bytes that restore to themselves.

#include "tests/formats/AaxTestProduct.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvid::aax;
using namespace corvid::test;
using namespace corvid::test::aaxhost;

constexpr AAX_CTypeID kStateChunk = fourCharCode("wujd");

EffectSession& session()
{
    static std::unique_ptr<EffectSession> opened = [] {
        auto s = std::make_unique<EffectSession>(aaxRegistrationOf<kAaxPlainId>());
        if (!aaxRegistered || s->registration != AAX_SUCCESS || s->open() != AAX_SUCCESS)
            __builtin_trap();
        return s;
    }();
    return *opened;
}

std::string state(EffectSession& s)
{
    std::vector<unsigned char> record = s.saveChunk();
    if (record.empty())
        __builtin_trap();
    return EffectSession::chunkData(record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    EffectSession& s = session();
    const uint8_t selector = data[0];
    const std::string before = state(s);

    // Either the bytes as they come, or the instance's own state patched at the places the
    // bytes name (pairs of position and value; an odd last byte cuts the blob there).
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (selector & 0x80) {
        std::string patched = before;
        for (size_t i = 1; i + 1 < size; i += 2)
            patched[data[i] % patched.size()] = static_cast<char>(data[i + 1]);
        if ((size - 1) % 2 == 1)
            patched.resize(data[size - 1] % patched.size());
        bytes = patched;
    }
    std::vector<unsigned char> record = chunkRecord(static_cast<uint32_t>(bytes.size()));
    AAX_SPlugInChunk* chunk = asChunk(record);
    std::memcpy(chunk->fData, bytes.data(), bytes.size());
    chunk->fSize = static_cast<int32_t>(bytes.size());
    if (selector & 1)
        chunk->fSize = -1 - static_cast<int32_t>(selector >> 3);
    if (selector & 2)
        chunk->fSize = std::numeric_limits<int32_t>::max() - (selector >> 3);
    const AAX_CTypeID id = (selector & 4) ? fourCharCode("elsE") : kStateChunk;
    chunk->fChunkID = id;

    const AAX_Result result = s.parameters->SetChunk(id, chunk);
    if ((selector & 7) != 0 && result == AAX_SUCCESS)
        __builtin_trap(); // a record that cannot be read was read
    if (result != AAX_SUCCESS) {
        if (state(s) != before)
            __builtin_trap();
        return 0;
    }
    std::vector<unsigned char> saved = s.saveChunk();
    const std::string written = EffectSession::chunkData(saved);
    if (s.parameters->SetChunk(kStateChunk, asChunk(saved)) != AAX_SUCCESS || state(s) != written)
        __builtin_trap();
    return 0;
}
