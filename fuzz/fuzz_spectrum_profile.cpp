// Arbitrary bytes as a spectrum profile file: the read always gives a status that matches the
// bytes and a record whose body is the bytes present (zeros after them), and a whole profile
// written back reads the same.
#include "engine/reference/ProfileFile.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzSeeds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Works out from the raw bytes which status and record a profile read should give, then aborts if
// the reader disagrees. Each input passes through a scratch file, and a profile read as Ok is also
// written to a second file and read again. The scratch folder is made once per process. The
// returned path refers to a static slot, picked by the name's first letter, that the next call for
// that slot overwrites, so callers copy it.
const std::string& scratchFile(const char* name)
{
    static const std::string folder = [] {
        std::string pattern = (corvid::fuzz::scratchParent() / "corvid-fuzz-profile-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    static std::string paths[2];
    std::string& path = paths[name[0] == 'o' ? 1 : 0];
    path = folder + "/" + name;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvid;
    const std::string in = scratchFile("in.eqprofile");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(in, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const SpectrumProfileRead got = readSpectrumProfile(in);
    ProfileReadStatus want;
    size_t body = 0;
    if (size < 4 || std::memcmp(data, "psfr", 4) != 0) {
        want = ProfileReadStatus::WrongTag;
    } else {
        // Stays -1 for 4 to 7 bytes, so a cut header expects WrongVersion. Version 1 thus implies
        // at least 8 bytes, and size - 8 cannot wrap.
        int32_t version = -1;
        if (size >= 8)
            std::memcpy(&version, data + 4, 4);
        if (version != 1) {
            want = ProfileReadStatus::WrongVersion;
        } else {
            // Bytes past a full record are ignored and still expect Ok; a 20-byte file gives a
            // body of 12 and Short.
            body = std::min(size - 8, sizeof(ReferenceSpectrum));
            want = body == sizeof(ReferenceSpectrum) ? ProfileReadStatus::Ok : ProfileReadStatus::Short;
        }
    }
    if (got.status != want)
        std::abort();
    ReferenceSpectrum expected{};
    if (body > 0)
        std::memcpy(expected.data(), data + 8, body);
    // Compares bytes, not values, since a NaN from the input would not equal itself.
    if (std::memcmp(expected.data(), got.record.data(), sizeof expected) != 0)
        std::abort();
    if (got.status == ProfileReadStatus::Ok) {
        const std::string out = scratchFile("out.eqprofile");
        if (!writeSpectrumProfile(got.record, out))
            std::abort();
        const SpectrumProfileRead again = readSpectrumProfile(out);
        if (again.status != ProfileReadStatus::Ok ||
            std::memcmp(again.record.data(), got.record.data(), sizeof got.record) != 0)
            std::abort();
    }
    return 0;
}

std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    ReferenceSpectrum record{};
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = float(i % 4097) / 4097.0f;
    const std::string body(reinterpret_cast<const char*>(record.data()), sizeof record);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    const std::string header = std::string("psfr") + std::string("\x01\0\0\0", 4);
    return {
        {"profile", header + body},
        {"short-body", header + body.substr(0, 40000)},
        {"version-2", std::string("psfr") + std::string("\x02\0\0\0", 4) + body.substr(0, 64)},
        // What a profile list may offer: a header with a few body bytes, and a long file.
        {"twenty-bytes", header + body.substr(0, 12)},
        {"trailing-bytes", header + body + "trailing"},
    };
}
