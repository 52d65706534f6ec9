#pragma once

#include "engine/registry/PluginDescriptor.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvid {

// Packs a four-character identifier literal, first character in the top byte.
constexpr int32_t productId(const char (&text)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24)
                                | (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16)
                                | (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8)
                                | static_cast<uint32_t>(static_cast<unsigned char>(text[3])));
}

// The constants of one product. Texts are static, so descriptors can point at them.
struct ProductRow {
    int32_t id;
    const wchar_t* name;
    const wchar_t* displayName;
    int32_t stateVersion;
    uint32_t version;
    const wchar_t* presetExtension;
    uint32_t colour;
    bool hostsModules;
    bool hasMidiInput;
    int32_t sidechainChannels;
    int32_t auxOutputChannels;
    int32_t aaxCategory;
    bool listedAsModule;
    std::array<uint32_t, 4> classId; // fixed for good: hosts store it with their projects
};

inline constexpr std::size_t kProductCount = 38;

// Every product, the hidden host proxy first, in registration order.
extern const std::array<ProductRow, kProductCount> kProductTable;

// The row of a product, or null.
const ProductRow* findProductRow(int32_t id) noexcept;

// The descriptor built from a product's row; the default descriptor for an unknown id.
PluginDescriptor describeProduct(int32_t id);

} // namespace corvid
