#pragma once

#include <string>

namespace corvid {

// The user's full name from the user database (first field of the GECOS entry),
// else the login name; $USER when the user has no entry at all.
std::wstring getUserFullName();

// The rule above for one entry: the GECOS text up to its first ",", else the login name.
std::wstring fullNameFromUserEntry(const std::string& gecos, const std::string& loginName);

} // namespace corvid
