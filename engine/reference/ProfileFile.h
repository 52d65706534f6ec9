#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace corvid {

// The long-term mean power spectrum of some audio: four blocks (left, right, mid, side) of
// 4097 bins of an 8192-point spectrum, linear power, bin k at k × rate / 8192 Hz. All zero is
// the empty reference. The payload of the equalisers' DataBlock<float, 16388>.
using ReferenceSpectrum = std::array<float, 16388>;

inline constexpr int kReferenceBins = 4097;
inline constexpr int kReferenceBlocks = 4;

enum class ProfileReadStatus : int32_t {
    Ok = 0,
    Missing = 1,      // no such file, or it could not be opened
    WrongTag = 2,     // the first four bytes are not "psfr" (or there are fewer than four)
    WrongVersion = 3, // the version is not 1 (or missing); the body is not read
    Short = 4,        // the body ends early; the bytes present are kept, the rest is zero
    NotAFile = 5,     // a folder, pipe or device: not read (a pipe would wait for a writer)
};

struct SpectrumProfileRead
{
    ReferenceSpectrum record{};
    ProfileReadStatus status = ProfileReadStatus::Missing;
};

// A profile file: "psfr", int32 version 1, the record's 16388 floats, all little-endian
// (65560 bytes). Bytes after the body are ignored. Paths are UTF-8.
inline constexpr int64_t kSpectrumProfileBytes = 8 + int64_t(sizeof(ReferenceSpectrum));

SpectrumProfileRead readSpectrumProfile(const std::string& path);

// Writes a temporary file beside `path` and renames it over the target, so a failed write
// leaves an existing profile as it was. True when the new profile is in place.
bool writeSpectrumProfile(const ReferenceSpectrum& record, const std::string& path);

} // namespace corvid
