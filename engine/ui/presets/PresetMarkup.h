#pragma once

#include "engine/presets/BrowserTypes.h"

#include <string>

namespace corvid {

// Label mark-up of a preset's texts for the file items. Names, descriptions and authors
// come from files and banks, so they are escaped; only the generated links are mark-up.

// The description on one line (carriage returns, tabs and line feeds deleted), each
// hashtag a link whose value is the tag; "[File missing]" for unreadable metadata.
std::wstring presetDescriptionMarkup(const PresetInfo& info);
// One link "auth" showing the author.
std::wstring presetAuthorMarkup(const std::wstring& author);

} // namespace corvid
