#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace corvid {

// Each writes one warning line to the log. They never throw.
void logException(const std::exception& e);
void logUnknownException();
void logObjcException();

// The pattern every entry point from a host, the OS or a timer uses: run the
// callable; an exception is logged once and swallowed, and the failure value is
// returned instead of the callable's result.
template <typename Result, typename Function>
Result runGuarded(Result failureValue, Function&& function) noexcept
{
    try {
        return std::forward<Function>(function)();
    } catch (const std::exception& e) {
        logException(e);
    } catch (...) {
        logUnknownException();
    }
    return failureValue;
}

// The same for entry points that return nothing.
template <typename Function>
void runGuarded(Function&& function) noexcept
{
    try {
        std::forward<Function>(function)();
    } catch (const std::exception& e) {
        logException(e);
    } catch (...) {
        logUnknownException();
    }
}

} // namespace corvid
