#pragma once

#include "engine/platform/EventSlot.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace corvid {

// Messages at a level above this are dropped: 2 = info and warnings.
inline constexpr int32_t logLevel = 2;
inline constexpr int32_t logLevelInfo = 2;
inline constexpr int32_t logLevelWarning = 1;

// One process-wide diagnostic log: each message becomes one line in the system
// log and in "brunnel.log" in the support folder. Safe from any thread except
// the audio thread; never throws, reports nothing to the caller.
void logInfo(const wchar_t* message);
void logWarning(const wchar_t* message);

inline void logInfo(const std::wstring& message) { logInfo(message.c_str()); }
inline void logWarning(const std::wstring& message) { logWarning(message.c_str()); }

// Every message with its level, whatever logLevel says, emitted on the logging
// thread before the line is written (mask -1). Emits are serialised by
// logEventMutex(); hold it while connecting or disconnecting. Exceptions from
// handlers are swallowed. Both live until the process exits.
EventSlot<int, const wchar_t*>& logEvent();
std::recursive_mutex& logEventMutex();

} // namespace corvid
