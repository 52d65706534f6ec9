#pragma once

#include <cstdint>

namespace corvid {

// A block for frames × channels floats laid out as SampleData::allocateSamples lays it out
// (16-byte aligned, rounded up to a multiple of 4, freed with std::free), but only its
// padding is zeroed: the readers write every sample. A large block asks for huge pages, so
// filling it costs hundreds of page faults instead of tens of thousands, and the faults fall
// within the reader's blocks, between its looks at the cancel flag, not in one memset
// before them. Null when the count is 0; std::bad_alloc when it cannot be had.
float* allocateSampleBlock(uint64_t frames, uint64_t channels);

} // namespace corvid
