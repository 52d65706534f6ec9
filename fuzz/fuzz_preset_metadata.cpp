// Arbitrary bytes as the start of a preset file: the header and metadata text are read
// for the browser without ever throwing, hanging or allocating past the file's size.
#include "engine/presets/PresetBrowserOperations.h"
#include "engine/presets/PresetSearch.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    corvid::PresetInfo info;
    info.name = L"Fuzz";
    corvid::readPresetMetadataText(in, info);
    corvid::foldPreset(info);
    return 0;
}
