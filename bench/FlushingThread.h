#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace bench {

// Runs `body` with denormals flushed to zero, as hosts' audio threads usually do, and puts
// the thread's setting back afterwards.
template <typename Body>
void onFlushingThread(Body&& body)
{
#if defined(__x86_64__) || defined(__i386__)
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | _MM_FLUSH_ZERO_ON);
    body();
    _mm_setcsr(saved);
#else
    body();
#endif
}

} // namespace bench
