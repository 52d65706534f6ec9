#pragma once

#include <cstdint>

// The small part of the CoreFoundation object model the Audio Unit interface carries: reference
// counted strings, numbers, booleans, data, dictionaries, arrays and file URLs, and reading XML
// property lists. Declared from the interface's public description; the implementation is our
// own (cf/). Names and constant values are the published ones; everything lives in our namespace,
// so no platform library of the same names is ever interposed.
//
// Objects carry their own class record, so an object made by one copy of this code (a host's)
// is read and released correctly by another (the engine's).

namespace corvid::cf {

using CFIndex = long;
using CFTypeID = unsigned long;
using CFHashCode = unsigned long;
using CFOptionFlags = unsigned long;
using Boolean = unsigned char;
using UInt8 = uint8_t;
using UniChar = uint16_t;
using CFStringEncoding = uint32_t;

struct CFRange
{
    CFIndex location;
    CFIndex length;
};

struct CFObject;
struct CFStringObject;
struct CFNumberObject;
struct CFBooleanObject;
struct CFDataObject;
struct CFDictionaryObject;
struct CFArrayObject;
struct CFURLObject;
struct CFAllocatorObject;
struct CFErrorObject;

using CFTypeRef = const void*;
using CFPropertyListRef = CFTypeRef;
using CFStringRef = const CFStringObject*;
using CFNumberRef = const CFNumberObject*;
using CFBooleanRef = const CFBooleanObject*;
using CFDataRef = const CFDataObject*;
using CFDictionaryRef = const CFDictionaryObject*;
using CFMutableDictionaryRef = CFDictionaryObject*;
using CFArrayRef = const CFArrayObject*;
using CFURLRef = const CFURLObject*;
using CFAllocatorRef = const CFAllocatorObject*; // only the default (null) allocator exists
using CFErrorRef = CFErrorObject*;

enum : CFStringEncoding {
    kCFStringEncodingUTF8 = 0x08000100,
};

using CFNumberType = CFIndex;
enum : CFNumberType {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
};

using CFComparisonResult = CFIndex;
enum : CFComparisonResult {
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1,
};
using CFStringCompareFlags = CFOptionFlags;

using CFPropertyListFormat = CFIndex;
enum : CFPropertyListFormat {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};
enum : CFOptionFlags {
    kCFPropertyListImmutable = 0,
};

using CFRetainCallBack = const void* (*)(CFAllocatorRef allocator, const void* value);
using CFReleaseCallBack = void (*)(CFAllocatorRef allocator, const void* value);
using CFCopyDescriptionCallBack = CFStringRef (*)(const void* value);
using CFEqualCallBack = Boolean (*)(const void* value1, const void* value2);
using CFHashCallBack = CFHashCode (*)(const void* value);

struct CFDictionaryKeyCallBacks
{
    CFIndex version;
    CFRetainCallBack retain;
    CFReleaseCallBack release;
    CFCopyDescriptionCallBack copyDescription;
    CFEqualCallBack equal;
    CFHashCallBack hash;
};

struct CFDictionaryValueCallBacks
{
    CFIndex version;
    CFRetainCallBack retain;
    CFReleaseCallBack release;
    CFCopyDescriptionCallBack copyDescription;
    CFEqualCallBack equal;
};

struct CFArrayCallBacks
{
    CFIndex version;
    CFRetainCallBack retain;
    CFReleaseCallBack release;
    CFCopyDescriptionCallBack copyDescription;
    CFEqualCallBack equal;
};

extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

// Every object.
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef object);

// Strings (UTF-16 inside).
CFTypeID CFStringGetTypeID();
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef allocator, const UniChar* characters, CFIndex length);
CFIndex CFStringGetLength(CFStringRef text);
void CFStringGetCharacters(CFStringRef text, CFRange range, UniChar* buffer);
Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
// The constant string of a literal: never freed, retains and releases do nothing.
CFStringRef CFSTR(const char* literal);

// Numbers and booleans.
CFTypeID CFNumberGetTypeID();
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* value);
CFNumberType CFNumberGetType(CFNumberRef number);
// False when the value does not fit the type exactly (the converted value is written anyway).
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);
CFTypeID CFBooleanGetTypeID();
Boolean CFBooleanGetValue(CFBooleanRef boolean);
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

// Bytes.
CFTypeID CFDataGetTypeID();
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);

// Dictionaries: keys looked up through the key callbacks (CFEqual and CFHash for CF types).
CFTypeID CFDictionaryGetTypeID();
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// Either array may be null; each must hold CFDictionaryGetCount entries.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values);

// Arrays; with null callbacks the values are plain pointers, neither retained nor released.
CFTypeID CFArrayGetTypeID();
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count,
                         const CFArrayCallBacks* callBacks);
CFIndex CFArrayGetCount(CFArrayRef array);
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

// File URLs.
CFTypeID CFURLGetTypeID();
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* path, CFIndex length,
                                                 Boolean isDirectory);
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex bufferSize);

// Property lists: reads the XML form only. Null for anything else or for malformed input; the
// error, when asked for, is always set to null (this subset has no error objects).
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error);

} // namespace corvid::cf
