/*
 * Reads and writes one global setting, falling back on the user's full name at read time without
 * storing that fallback.
 */
#include "engine/platform/AuthorSetting.h"

#include "engine/platform/SettingsFile.h"
#include "engine/platform/UserAccount.h"

namespace corvid {

std::wstring AuthorSetting::get() const
{
    const std::wstring stored = getGlobalSettings()->get(L"author", std::wstring());
    return stored.empty() ? getUserFullName() : stored;
}

void AuthorSetting::set(const std::wstring& author) const
{
    getGlobalSettings()->put(L"author", author);
}

} // namespace corvid
