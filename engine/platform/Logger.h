#pragma once

#include <string>

namespace corvid {

// One process-wide diagnostic log. Safe from any thread except the audio thread.
void logInfo(const wchar_t* message);
void logWarning(const wchar_t* message);

inline void logInfo(const std::wstring& message) { logInfo(message.c_str()); }
inline void logWarning(const std::wstring& message) { logWarning(message.c_str()); }

} // namespace corvid
