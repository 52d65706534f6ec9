#include "engine/platform/ExceptionReporting.h"

#include "engine/platform/Logger.h"

#include <string>

namespace corvid {

void logException(const std::exception& e)
{
    try {
        const char* what = e.what();
        std::wstring text = L"Exception caught: ";
        // Byte for byte; zero-extended so bytes above 127 stay valid code points (ISO 8859-1).
        for (const char* p = what != nullptr ? what : ""; *p != '\0'; ++p)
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
