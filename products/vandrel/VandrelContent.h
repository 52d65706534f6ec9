#pragma once

#include <string>
#include <vector>

namespace corvid::vandrel {

// The product's shipped content, made from this build's own modules so that it always fits
// their layouts. The build writes it into the resources (tools/vandrelcontent); tests make it
// again and compare.

// "VnDl/dump": the inner small modular host's state as a hosted instance reads it (int32
// length, then the bytes). Four serial lanes: a peak filter at 3 kHz (Macro 1 lifts its gain
// up to +6 dB), a high shelf at 10 kHz (Macro 2, up to +6 dB), a gain at −12 dB that Macro 4
// raises to 0 dB, and an empty lane.
std::string makeInnerHostDump();

struct FactoryPreset
{
    const char* folder; // sub-folder of "FACTORY Presets"
    const char* name;   // file name without the extension
    float midGlisk;     // 0..1
    float highGlisk;    // 0..1
    float trimDb;       // −12..0
    bool link;
};

const std::vector<FactoryPreset>& factoryPresets();

// The preset file (".epf") of one factory preset: a preset blob of the product.
std::string makeFactoryPreset(const FactoryPreset& preset);

} // namespace corvid::vandrel
