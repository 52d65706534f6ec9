#pragma once

#include <cstddef>
#include <cstdint>

namespace corvid {

// The CRC-32 of PNG chunks and zlib streams (zlib's crc32: `crc` is the value so far, 0 to
// start), folded with carry-less multiplies where the processor has them: checking every chunk
// of a megabyte-sized picture byte by byte was a visible part of a first opening.
uint32_t crc32Of(uint32_t crc, const uint8_t* data, size_t size);

} // namespace corvid
