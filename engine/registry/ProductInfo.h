#pragma once

#include "engine/platform/FileType.h"
#include "engine/platform/Paths.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvid {

// The owned texts, colour and module-list flag of a product's description.
struct ProductInfo {
    ProductInfo() = default;
    ProductInfo(std::wstring id, std::wstring displayName, std::vector<std::wstring> names,
                std::wstring presetExtension, uint32_t colour, bool listedAsModule);

    const std::wstring& getId() const { return id; }
    const std::wstring& getDisplayName() const { return displayName; }
    // The short name; a shared empty text when there are no names.
    const std::wstring& getName() const;
    const std::vector<std::wstring>& getNames() const { return names; }
    const std::wstring& getPresetExtension() const { return presetExtension; }
    // "<name> Preset" with the preset extension as its only extension.
    FileType getPresetFileType() const;
    uint32_t getColour() const { return colour; }
    bool isListedAsModule() const { return listedAsModule; }

    bool operator==(const ProductInfo&) const = default;

    std::wstring id;
    std::wstring displayName;
    std::vector<std::wstring> names;
    std::wstring presetExtension;
    uint32_t colour = 0; // 0xAARRGGBB
    bool listedAsModule = false;
    PresetFolderScheme presetFolders = PresetFolderScheme::standard;
};

} // namespace corvid
