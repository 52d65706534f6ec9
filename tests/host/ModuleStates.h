#pragma once

// States of the products that host modules, put together as a host would find them: a module's
// own host state, saved by its loader, inside a lane's stored record.

#include "host/LoadedEffects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvid::test {

inline std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A stored text: its length, then its bytes.
inline std::string text(const std::string& utf8)
{
    return le32(uint32_t(utf8.size())) + utf8;
}

// A VST3 state is a marker word, the blob's length and the blob.
inline std::string blobOf(const std::string& vst3State)
{
    return vst3State.size() >= 8 ? vst3State.substr(8) : std::string();
}
inline std::string vst3StateOf(const std::string& blob)
{
    return le32(1) + le32(uint32_t(blob.size())) + blob;
}

// A module's host state as its own loader saves it, with `text` typed into each parameter.
inline std::string moduleBlob(const char* product, const std::vector<std::pair<const char*, const char*>>& settings)
{
    LoadedVst3Effect module(product);
    EXPECT_TRUE(module.ready()) << product;
    if (!module.ready())
        return {};
    for (const auto& [title, value] : settings) {
        const Steinberg::Vst::ParamID id = module.parameterId(title);
        EXPECT_NE(id, Steinberg::Vst::kNoParamId) << title;
        const double normalised = module.normalisedOfText(id, value);
        EXPECT_GE(normalised, 0.0) << title << " " << value;
        module.controller->setParamNormalized(id, normalised);
    }
    return blobOf(module.state());
}

// A module list's stored record of one module.
inline std::string moduleRecord(const char* id, const char* name, uint16_t instance, const std::string& blob)
{
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = code << 8 | static_cast<uint8_t>(id[i]);
    return le32(code) + le32(0x10009) + text(name) + std::string{char(instance & 0xFF), char(instance >> 8)}
           + le32(uint32_t(blob.size())) + blob;
}

// A fresh host state of a product that hosts modules, with modules placed in its lanes. The
// model's part of the state ends with the values (after the globals flag), the lanes' lists
// and what follows them.
struct LaneStateBuilder
{
    LaneStateBuilder(const std::string& freshBlob, size_t freshModelPart, size_t valueCount, int laneCount)
        : lanes(size_t(laneCount))
    {
        const size_t model = freshBlob.size() - freshModelPart;
        const size_t valuesPart = 4 + 4 * valueCount;
        prefix = freshBlob.substr(0, model);
        values = freshBlob.substr(model, valuesPart);
        rest = freshBlob.substr(model + valuesPart + 4 * size_t(laneCount));
        // A fresh state's lists are all empty.
        EXPECT_EQ(freshBlob.substr(model + valuesPart, 4 * size_t(laneCount)), std::string(4 * size_t(laneCount), '\0'));
    }
    std::string blob() const
    {
        std::string lists;
        for (const auto& lane : lanes) {
            lists += le32(uint32_t(lane.size()));
            for (const std::string& r : lane)
                lists += r;
        }
        return prefix + values + lists + rest;
    }

    std::string prefix, values, rest;
    std::vector<std::vector<std::string>> lanes;
};

} // namespace corvid::test
