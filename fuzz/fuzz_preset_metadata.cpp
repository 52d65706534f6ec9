// Arbitrary bytes as the start of a preset file: the header and metadata text are read
// for the browser without ever throwing, hanging or allocating past the file's size.
#include "fuzz/FuzzSeeds.h"
#include "presets/BankWriter.h"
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

// Preset files as the controller writes them: JSON metadata, a plain description, and the
// oldest format.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    using corvid::test::presetBytes;
    return {
        {"json", presetBytes(corvid::test::jsonMetadata("warm #pad", "Bo"))},
        {"plain", presetBytes("just words #lead")},
        {"version1", presetBytes("older #keys", 1)},
    };
}
