#pragma once

// The logger's building blocks, for the logger itself and its tests.

#include <cstdint>
#include <ctime>
#include <string>

namespace corvid {

inline constexpr uint64_t logFileSizeLimit = 10000000;

// "[" date "%F %T" ":" tag "~" thread ":INFO] " or ":WARN] " message "\n".
std::wstring formatLogLine(int32_t level, const wchar_t* message, const std::tm& localTime,
                           const std::wstring& processTag, uint64_t threadId);

// Bundle stem, a space and the process id; built once.
const std::wstring& getLogProcessTag();

// The support folder joined with "brunnel.log".
std::string getLogFilePath();

// Writes one finished line to the system log and the log file.
void writeLogLine(int32_t level, const std::wstring& line);

// Closes the log file; the next line opens it again (and runs the size check).
void closeLogFile();

} // namespace corvid
