#include "engine/platform/ExceptionReporting.h"

#include "engine/platform/Logger.h"

#include <cstring>
#include <string>
#include <string_view>

namespace corvid {

void logException(const std::exception& e)
{
    try {
        const char* what = e.what();
        if (what == nullptr)
            what = "";
        constexpr std::wstring_view prefix = L"Exception caught: ";
        std::wstring text;
        text.reserve(prefix.size() + std::strlen(what)); // one block, not one per doubling
        text.append(prefix);
        // Byte for byte; zero-extended so bytes above 127 stay valid code points (ISO 8859-1).
        for (const char* p = what; *p != '\0'; ++p)
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
        logWarning(text.c_str());
    } catch (...) {
        // what() itself may throw in a broken exception type; nothing may escape a reporter.
    }
}

void logUnknownException()
{
    logWarning(L"Unknown exception caught!");
}

void logObjcException()
{
    logWarning(L"Unknown obj-c exception caught!");
}

} // namespace corvid
