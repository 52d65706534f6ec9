#pragma once

#include <string>

namespace corvid {

// The default author written into saved presets, kept under "author" in the
// global settings. Stateless: every call reads or rewrites the settings file, so
// a change made by another instance or process is seen at once.
class AuthorSetting
{
public:
    // The stored author, or the user's full name when none is stored.
    std::wstring get() const;
    // Stores the author; the empty text brings back the full-name default.
    // Throws what SettingsFile::put throws.
    void set(const std::wstring& author) const;
};

} // namespace corvid
