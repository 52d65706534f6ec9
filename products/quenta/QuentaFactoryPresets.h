#pragma once

#include <string>
#include <vector>

namespace corvid::quenta {

// One preset of the "Examples" folder: its file name without the extension and the bytes the
// product's preset saving writes for it.
struct FactoryPreset
{
    std::string name;
    std::string bytes;
};

// The small modular host's example racks, built on a fresh instance from the catalogue's
// own modules: "Serial Glue" (gain, compressor, limiter in lanes 1 to 3, in sequence),
// "Parallel Crush" (lane 1 dry beside a 10:1 compressor in lane 2, then a limiter in lane
// 3) and "Gate Then Shape" (a gate, then a transient shaper). The same build writes the
// same bytes. Throws when a module cannot be made.
std::vector<FactoryPreset> makeFactoryPresets();

} // namespace corvid::quenta
