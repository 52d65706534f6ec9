#pragma once

// Tests that play a host keeping an object until the process ends (a factory held for the
// whole session, an instance a host forgets at exit) mark it here, so the leak checker of
// the sanitizer build reports only what nobody meant to keep.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define CORVID_TEST_HAS_LSAN 1
#endif
#endif
#if !defined(CORVID_TEST_HAS_LSAN) && defined(__SANITIZE_ADDRESS__)
#define CORVID_TEST_HAS_LSAN 1
#endif

#ifdef CORVID_TEST_HAS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace corvid::test {

inline void keptUntilExit(const void* object)
{
#ifdef CORVID_TEST_HAS_LSAN
    if (object != nullptr)
        __lsan_ignore_object(object);
#else
    (void)object;
#endif
}

} // namespace corvid::test
