#pragma once

// Layouts of the CoreFoundation subset's objects, shared by its own sources only.

#include "engine/formats/au/abi/CoreFoundation.h"

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvid::cf {

// What an object's creator knows about it; travels with the object.
struct CFClass
{
    CFTypeID typeID;
    void (*destroy)(CFObject* object);
    bool (*equal)(const CFObject* a, const CFObject* b); // same type id guaranteed
    CFHashCode (*hash)(const CFObject* object);
};

struct CFObject
{
    explicit CFObject(const CFClass* c, CFIndex initialReferences = 1) : cls(c), references(initialReferences) {}
    const CFClass* cls;
    std::atomic<CFIndex> references; // negative: a constant that is never freed
};

struct CFStringObject : CFObject
{
    using CFObject::CFObject;
    std::u16string text;
};

struct CFNumberObject : CFObject
{
    using CFObject::CFObject;
    CFNumberType type = kCFNumberSInt64Type;
    bool isFloat = false;
    int64_t integer = 0;
    double real = 0.0;
};

struct CFBooleanObject : CFObject
{
    using CFObject::CFObject;
    bool value = false;
};

struct CFDataObject : CFObject
{
    using CFObject::CFObject;
    // A string, so that bytes written into one (a saved state) become the object's own
    // without a copy.
    std::string bytes;
};

struct CFDictionaryObject : CFObject
{
    using CFObject::CFObject;
    struct Entry
    {
        const void* key;
        const void* value;
        CFHashCode hash; // the key's
    };
    // Up to this many entries a lookup walks them; the index is made when one more comes.
    static constexpr size_t walkedEntries = 16;
    CFDictionaryKeyCallBacks keyCallBacks{};
    CFDictionaryValueCallBacks valueCallBacks{};
    std::vector<Entry> entries;
    // Hash of a key to the index of its entry, so that large documents stay linear to build;
    // empty while the entries are few (a class-info dictionary has six).
    std::unordered_multimap<CFHashCode, size_t> index;
};

struct CFArrayObject : CFObject
{
    using CFObject::CFObject;
    CFArrayCallBacks callBacks{};
    std::vector<const void*> values;
};

struct CFURLObject : CFObject
{
    using CFObject::CFObject;
    std::string path;
    bool isDirectory = false;
};

} // namespace corvid::cf
