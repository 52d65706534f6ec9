#pragma once

#include "engine/platform/LargeBuffer.h"

#include <string>

namespace corvid {

// One read-only data file of the engine bundle (font, icon, bitmap, default
// preset, product data), read at most once and shared by every instance.
class Resource
{
public:
    virtual ~Resource() = default;

    // The resource of that relative name (for example "icons/resizehandle.vec").
    // Never null; valid until clearResourceCache(). A missing, unreadable or
    // empty file, or a name that would leave the resources folder (absolute, or
    // with a ".." component), gives empty bytes. Safe from any thread.
    static const Resource* get(const std::wstring& name);

    std::string bytes;
    std::wstring name;
};

// The bytes of the resource of that name, read afresh into memory of their own and not cached
// (pictures: their decoded image keeps what it needs); empty where get() gives empty bytes.
LargeBuffer readResourceBytes(const std::wstring& name);

// Points the resources at the engine's own folder (see getResourcesFolder).
void initResourceRoot();

// Whether the name is an existing regular file in the resources folder.
bool resourceExists(const std::wstring& name);

// Frees every cached resource; pointers handed out before become invalid.
void clearResourceCache();

} // namespace corvid
