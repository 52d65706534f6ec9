#include "engine/platform/UserAccount.h"

#include "engine/platform/TextConversions.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvid {

namespace {

// Account data may predate UTF-8; such bytes are read as ISO 8859-1 rather than lost.
std::wstring widenAccountText(const std::string& text)
{
    std::wstring wide = fromUtf8(text);
    if (wide.empty())
        for (unsigned char c : text)
            wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

} // namespace

std::wstring fullNameFromUserEntry(const std::string& gecos, const std::string& loginName)
{
    const std::string fullName = gecos.substr(0, gecos.find(','));
    return widenAccountText(fullName.empty() ? loginName : fullName);
}

namespace {

std::wstring lookUpUserFullName()
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found != nullptr)
        return fullNameFromUserEntry(found->pw_gecos != nullptr ? found->pw_gecos : "",
                                     found->pw_name != nullptr ? found->pw_name : "");
    const char* user = std::getenv("USER");
    return user != nullptr ? widenAccountText(user) : std::wstring();
}

} // namespace

std::wstring getUserFullName()
{
    // Every new instance asks (its default author); the account database is read once.
    static const std::wstring fullName = lookUpUserFullName();
    return fullName;
}

} // namespace corvid
