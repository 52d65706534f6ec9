#include "engine/platform/DeferredLibraries.h"

namespace corvid::deferred {

// The engine bundle's own definition (engine/DeferredLibraries.cpp) replaces this one; a
// program linked to the libraries themselves has nothing to open.
__attribute__((weak)) bool openAll()
{
    return true;
}

} // namespace corvid::deferred
