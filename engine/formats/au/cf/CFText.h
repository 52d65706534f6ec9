#pragma once

#include "engine/formats/au/abi/CoreFoundation.h"

#include <string>
#include <utility>

namespace corvid::cf {

// Holds one reference of a CoreFoundation object and gives it up when it goes.
template <typename Ref>
class CFOwned
{
public:
    CFOwned() = default;
    // Takes over a reference the caller holds.
    explicit CFOwned(Ref ref) noexcept : ref_(ref) {}
    ~CFOwned() { CFRelease(ref_); }
    CFOwned(CFOwned&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    CFOwned& operator=(CFOwned&& other) noexcept
    {
        if (this != &other) {
            CFRelease(ref_);
            ref_ = std::exchange(other.ref_, nullptr);
        }
        return *this;
    }
    CFOwned(const CFOwned&) = delete;
    CFOwned& operator=(const CFOwned&) = delete;

    Ref get() const noexcept { return ref_; }
    // Hands the reference to the caller.
    Ref release() noexcept { return std::exchange(ref_, nullptr); }
    explicit operator bool() const noexcept { return ref_ != nullptr; }

private:
    Ref ref_ = nullptr;
};

// A new string (one reference for the caller); text that is no valid Unicode gives an empty one.
CFStringRef toCFString(const std::wstring& text);
// Empty for null, for an object that is no string and for broken UTF-16.
std::wstring fromCFString(CFStringRef text);

} // namespace corvid::cf
