/*
 * Stores a product's texts and derives its short name, the first of its names, and its preset file
 * type.
 */
#include "engine/registry/ProductInfo.h"

#include <utility>

namespace corvid {

// presetFolders is no argument and keeps its standard default; a product with another scheme must
// set it afterwards.
ProductInfo::ProductInfo(std::wstring id, std::wstring displayName, std::vector<std::wstring> names,
                         std::wstring presetExtension, uint32_t colour, bool listedAsModule)
    : id(std::move(id)), displayName(std::move(displayName)), names(std::move(names)),
      presetExtension(std::move(presetExtension)), colour(colour), listedAsModule(listedAsModule)
{
}

const std::wstring& ProductInfo::getName() const
{
    // Callers keep the reference, so the empty answer must outlive every record.
    static const std::wstring empty;
    return names.empty() ? empty : names.front();
}

FileType ProductInfo::getPresetFileType() const
{
    return FileType(getName() + L" Preset", {presetExtension});
}

} // namespace corvid
