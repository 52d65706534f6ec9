/*
 * Implements reference counted strings, numbers, booleans, data, dictionaries, arrays and file
 * URLs behind opaque pointers. An object points to a class record, through which CFRelease,
 * CFEqual and CFHash reach the code for its type, while the typed functions check the type id
 * before they read any fields. Creators hand the caller one reference, and containers retain and
 * release their contents through callbacks copied in at creation. Reference counts are atomic but
 * dictionary contents have no lock, so changing one while another thread uses it needs outside
 * locking. Equality and hash must agree for a type, because dictionary lookup compares hashes
 * first.
 */
#include "engine/formats/au/cf/CFDataBytes.h"
#include "engine/formats/au/cf/CFObjects.h"

#include "engine/platform/TextConversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace corvid::cf {

namespace {

// The ids must differ from each other and from 0, which CFGetTypeID answers for null. Objects are
// recognised by these numbers alone, so changing one breaks exchange with another copy of this
// code.
enum : CFTypeID {
    stringTypeID = 7,
    numberTypeID = 22,
    booleanTypeID = 21,
    dataTypeID = 20,
    dictionaryTypeID = 18,
    arrayTypeID = 19,
    urlTypeID = 29,
};

// Reading any pointer as a CFObject works only while CFObject is the first base of each object
// type and none of them gains a virtual function, which would move the base away from the start.
const CFObject* object(CFTypeRef ref)
{
    return static_cast<const CFObject*>(ref);
}

// Checked downcast: null for a null reference or another type. It compares the id rather than the
// address of the class record, so an object whose record lives in another copy is accepted too. T
// and the id must belong together, since nothing ties them.
template <typename T>
const T* as(CFTypeRef ref, CFTypeID type)
{
    return ref && object(ref)->cls->typeID == type ? static_cast<const T*>(ref) : nullptr;
}

// FNV-1a over the bytes given.
CFHashCode hashBytes(const void* data, size_t size, CFHashCode seed = 1469598103934665603ull)
{
    CFHashCode h = seed;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        // The multiplication wraps, as unsigned arithmetic does. With size 0 the loop is skipped
        // and the seed is the hash.
        h *= 1099511628211ull;
    }
    return h;
}

// CFObject has no virtual destructor, so the delete must go through the real type; otherwise the
// string members would not be destroyed.
template <typename T>
void destroyAs(CFObject* o)
{
    delete static_cast<T*>(o);
}

// ---- strings

bool stringEqual(const CFObject* a, const CFObject* b)
{
    return static_cast<const CFStringObject*>(a)->text == static_cast<const CFStringObject*>(b)->text;
}

// Hashes the raw UTF-16 units without normalising, in step with stringEqual: an accented letter
// stored as one unit and the same letter stored as base plus accent are different keys.
CFHashCode stringHash(const CFObject* o)
{
    const std::u16string& t = static_cast<const CFStringObject*>(o)->text;
    return hashBytes(t.data(), t.size() * sizeof(char16_t));
}

const CFClass kStringClass{stringTypeID, &destroyAs<CFStringObject>, &stringEqual, &stringHash};

CFStringRef newString(std::u16string text)
{
    auto* s = new CFStringObject(&kStringClass);
    s->text = std::move(text);
    return s;
}

// ---- numbers

bool isFloatType(CFNumberType type)
{
    return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type || type == kCFNumberFloatType
           || type == kCFNumberDoubleType;
}

// The number of bytes read or written for a type. Zero means an unknown type, which CFNumberCreate
// and CFNumberGetValue both refuse. The long and CFIndex types count as 8 bytes, so callers must
// provide that much memory for them.
size_t numberSize(CFNumberType type)
{
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return 1;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return 2;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return 4;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCFIndexType:
        return 8;
    default:
        return 0;
    }
}

bool numberEqual(const CFObject* a, const CFObject* b)
{
    const auto* x = static_cast<const CFNumberObject*>(a);
    const auto* y = static_cast<const CFNumberObject*>(b);
    // Two integers compare exactly; once either side is floating point both are compared as
    // doubles, so integer 3 equals 3.0.
    if (!x->isFloat && !y->isFloat)
        return x->integer == y->integer;
    const double u = x->isFloat ? x->real : static_cast<double>(x->integer);
    const double v = y->isFloat ? y->real : static_cast<double>(y->integer);
    return u == v;
}

CFHashCode numberHash(const CFObject* o)
{
    const auto* n = static_cast<const CFNumberObject*>(o);
    // Integral values hash alike whichever way they are stored, as equality demands.
    if (!n->isFloat)
        return static_cast<CFHashCode>(n->integer);
    // 3.0 passes and hashes as 3, just like the integer 3, while 2.5 falls through to its bytes.
    // The bound lies a little under 2^63, about 9.22e18, which keeps the cast to int64_t defined.
    // Negative zero passes as well and hashes as 0.
    if (std::isfinite(n->real) && std::trunc(n->real) == n->real && std::fabs(n->real) < 9.2e18)
        return static_cast<CFHashCode>(static_cast<int64_t>(n->real));
    return hashBytes(&n->real, sizeof n->real);
}

const CFClass kNumberClass{numberTypeID, &destroyAs<CFNumberObject>, &numberEqual, &numberHash};

// ---- booleans (two constants)

bool booleanEqual(const CFObject* a, const CFObject* b)
{
    return static_cast<const CFBooleanObject*>(a)->value == static_cast<const CFBooleanObject*>(b)->value;
}

CFHashCode booleanHash(const CFObject* o)
{
    return static_cast<const CFBooleanObject*>(o)->value ? 1 : 0;
}

// Fills the destroy slot for static objects, which must not be deleted. CFRelease returns early
// for their negative count and does not get here.
void neverDestroyed(CFObject*)
{
}

const CFClass kBooleanClass{booleanTypeID, &neverDestroyed, &booleanEqual, &booleanHash};

// The two constants are static objects, not allocations: nothing is left behind when a host
// unloads the engine.
struct CFBooleanConstant : CFBooleanObject
{
    // The count of -1 marks a constant that CFRetain and CFRelease leave alone.
    explicit CFBooleanConstant(bool v) : CFBooleanObject(&kBooleanClass, -1) { value = v; }
};

CFBooleanConstant trueConstant(true);
CFBooleanConstant falseConstant(false);

// ---- data

bool dataEqual(const CFObject* a, const CFObject* b)
{
    return static_cast<const CFDataObject*>(a)->bytes == static_cast<const CFDataObject*>(b)->bytes;
}

CFHashCode dataHash(const CFObject* o)
{
    const auto& bytes = static_cast<const CFDataObject*>(o)->bytes;
    // Reading at most 80 bytes keeps the cost fixed for large data. Blobs of equal size with the
    // same first 80 bytes share a hash, and dataEqual tells them apart.
    return hashBytes(bytes.data(), std::min<size_t>(bytes.size(), 80)) ^ bytes.size();
}

const CFClass kDataClass{dataTypeID, &destroyAs<CFDataObject>, &dataEqual, &dataHash};

// ---- dictionaries

CFHashCode keyHash(const CFDictionaryObject& d, const void* key)
{
    // Without a hash callback the pointer is the hash, matching keyEqual, which then compares
    // addresses. A creator that supplies an equal callback needs a hash callback that agrees with
    // it, or equal keys will not be found.
    return d.keyCallBacks.hash ? d.keyCallBacks.hash(key) : reinterpret_cast<CFHashCode>(key);
}

bool keyEqual(const CFDictionaryObject& d, const void* a, const void* b)
{
    // Identical pointers match without a call, and so do two nulls. The callback is only given
    // non-null keys.
    if (a == b)
        return true;
    return d.keyCallBacks.equal && a && b && d.keyCallBacks.equal(a, b);
}

bool valueEqual(const CFDictionaryValueCallBacks& callBacks, const void* a, const void* b)
{
    if (a == b)
        return true;
    return callBacks.equal && a && b && callBacks.equal(a, b);
}

// Returns a pointer into the entries vector, so it is good only until the next entry is added.
const CFDictionaryObject::Entry* findEntry(const CFDictionaryObject& d, const void* key)
{
    const CFHashCode hash = keyHash(d, key);
    // An empty index means a small dictionary, searched in insertion order. The stored hash is
    // compared first, which spares most calls of the equality callback.
    if (d.index.empty()) {
        for (const auto& e : d.entries)
            if (e.hash == hash && keyEqual(d, e.key, key))
                return &e;
        return nullptr;
    }
    // Different keys can share a hash, so every candidate in the range still has to pass keyEqual.
    const auto [first, last] = d.index.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (keyEqual(d, d.entries[it->second].key, key))
            return &d.entries[it->second];
    return nullptr;
}

void destroyDictionary(CFObject* o)
{
    // The unique_ptr frees the dictionary itself only after the loop has released its contents.
    // Releasing a value may in turn destroy a nested container.
    std::unique_ptr<CFDictionaryObject> d(static_cast<CFDictionaryObject*>(o));
    for (const auto& e : d->entries) {
        if (d->keyCallBacks.release)
            d->keyCallBacks.release(nullptr, e.key);
        if (d->valueCallBacks.release)
            d->valueCallBacks.release(nullptr, e.value);
    }
}

bool dictionaryEqual(const CFObject* a, const CFObject* b)
{
    const auto& x = *static_cast<const CFDictionaryObject*>(a);
    const auto& y = *static_cast<const CFDictionaryObject*>(b);
    if (x.entries.size() != y.entries.size())
        return false;
    // With equal counts and no duplicate keys, finding every entry of one in the other is enough.
    // Order does not matter: a=1, b=2 equals b=2, a=1.
    for (const auto& e : x.entries) {
        const auto* other = findEntry(y, e.key);
        if (!other || !valueEqual(x.valueCallBacks, e.value, other->value))
            return false;
    }
    return true;
}

CFHashCode dictionaryHash(const CFObject* o)
{
    // Equal dictionaries have equal counts, whatever their order, so the count is a valid hash. It
    // is a coarse one: all dictionaries of six entries collide.
    return static_cast<const CFDictionaryObject*>(o)->entries.size();
}

const CFClass kDictionaryClass{dictionaryTypeID, &destroyDictionary, &dictionaryEqual, &dictionaryHash};

// ---- arrays

void destroyArray(CFObject* o)
{
    std::unique_ptr<CFArrayObject> a(static_cast<CFArrayObject*>(o));
    if (a->callBacks.release)
        for (const void* v : a->values)
            a->callBacks.release(nullptr, v);
}

bool arrayEqual(const CFObject* a, const CFObject* b)
{
    const auto& x = *static_cast<const CFArrayObject*>(a);
    const auto& y = *static_cast<const CFArrayObject*>(b);
    if (x.values.size() != y.values.size())
        return false;
    for (size_t i = 0; i < x.values.size(); ++i) {
        const void* u = x.values[i];
        const void* v = y.values[i];
        // Elements must match position by position. A null matches only another null, and without
        // an equal callback only identical pointers match.
        if (u != v && !(x.callBacks.equal && u && v && x.callBacks.equal(u, v)))
            return false;
    }
    return true;
}

CFHashCode arrayHash(const CFObject* o)
{
    return static_cast<const CFArrayObject*>(o)->values.size();
}

const CFClass kArrayClass{arrayTypeID, &destroyArray, &arrayEqual, &arrayHash};

// ---- URLs

bool urlEqual(const CFObject* a, const CFObject* b)
{
    const auto* x = static_cast<const CFURLObject*>(a);
    const auto* y = static_cast<const CFURLObject*>(b);
    // Paths are compared byte for byte, so the same path with and without a trailing slash gives
    // two different URLs.
    return x->path == y->path && x->isDirectory == y->isDirectory;
}

// The directory flag is left out, so URLs differing only in that flag share a hash and urlEqual
// separates them.
CFHashCode urlHash(const CFObject* o)
{
    const std::string& p = static_cast<const CFURLObject*>(o)->path;
    return hashBytes(p.data(), p.size());
}

const CFClass kURLClass{urlTypeID, &destroyAs<CFURLObject>, &urlEqual, &urlHash};

// ---- CF-type callbacks

const void* retainValue(CFAllocatorRef, const void* value)
{
    return CFRetain(value);
}

void releaseValue(CFAllocatorRef, const void* value)
{
    CFRelease(value);
}

Boolean equalValues(const void* a, const void* b)
{
    return CFEqual(a, b);
}

CFHashCode hashValue(const void* value)
{
    return CFHash(value);
}

} // namespace

// These sets are for CF objects or null only, because the functions behind them read any other
// pointer as a CFObject. Containers copy the set, and the missing description callback is not
// called here.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{0, &retainValue, &releaseValue, nullptr, &equalValues,
                                                              &hashValue};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{0, &retainValue, &releaseValue, nullptr,
                                                                  &equalValues};
const CFArrayCallBacks kCFTypeArrayCallBacks{0, &retainValue, &releaseValue, nullptr, &equalValues};

const CFBooleanRef kCFBooleanTrue = &trueConstant;
const CFBooleanRef kCFBooleanFalse = &falseConstant;

// ---- every object

CFTypeRef CFRetain(CFTypeRef ref)
{
    if (ref) {
        auto& references = const_cast<CFObject*>(object(ref))->references;
        // Incrementing a constant would take it from -1 to 0 and turn it into a counted object.
        // Relaxed order is enough, since the caller already holds a reference that keeps the
        // object alive.
        if (references.load(std::memory_order_relaxed) >= 0)
            references.fetch_add(1, std::memory_order_relaxed);
    }
    return ref;
}

void CFRelease(CFTypeRef ref)
{
    if (!ref)
        return;
    auto* o = const_cast<CFObject*>(object(ref));
    if (o->references.load(std::memory_order_relaxed) < 0)
        return;
    // fetch_sub gives the count before the subtraction, so 1 means this was the last reference.
    // The acquire and release ordering makes other threads' earlier writes to the object visible
    // before it is destroyed. The object's own class record does the destroying, so the code that
    // allocated it also frees it.
    if (o->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        o->cls->destroy(o);
}

CFIndex CFGetRetainCount(CFTypeRef ref)
{
    if (!ref)
        return 0;
    const CFIndex n = object(ref)->references.load(std::memory_order_relaxed);
    // Constants report the largest count. For other objects the number is a snapshot that another
    // thread may change at once.
    return n < 0 ? std::numeric_limits<CFIndex>::max() : n;
}

CFTypeID CFGetTypeID(CFTypeRef ref)
{
    return ref ? object(ref)->cls->typeID : 0;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    if (a == b)
        return true;
    // The type check must come first, because the equal functions cast both sides unchecked. It
    // also makes the number 1 and the boolean true unequal.
    if (!a || !b || CFGetTypeID(a) != CFGetTypeID(b))
        return false;
    return object(a)->cls->equal(object(a), object(b));
}

CFHashCode CFHash(CFTypeRef ref)
{
    return ref ? object(ref)->cls->hash(object(ref)) : 0;
}

// ---- strings

CFTypeID CFStringGetTypeID()
{
    return stringTypeID;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex length, CFStringEncoding encoding,
                                    Boolean)
{
    // A null pointer is accepted with length 0 and gives an empty string; any encoding but UTF-8
    // is refused.
    if (encoding != kCFStringEncodingUTF8 || length < 0 || (!bytes && length > 0))
        return nullptr;
    const std::string_view utf8(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    std::u16string units = utf16FromUtf8(utf8);
    // An empty result is how a failed conversion shows, so it counts as failure only when there
    // was input.
    if (units.empty() && !utf8.empty())
        return nullptr; // not UTF-8
    return newString(std::move(units));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding)
{
    if (!text)
        return nullptr;
    return CFStringCreateWithBytes(allocator, reinterpret_cast<const UInt8*>(text),
                                   static_cast<CFIndex>(std::strlen(text)), encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* characters, CFIndex length)
{
    // The units are taken over unchecked, so an unpaired surrogate is stored as it is.
    if (length < 0 || (!characters && length > 0))
        return nullptr;
    return newString(std::u16string(reinterpret_cast<const char16_t*>(characters), static_cast<size_t>(length)));
}

CFIndex CFStringGetLength(CFStringRef text)
{
    const auto* s = as<CFStringObject>(text, stringTypeID);
    // Counts UTF-16 units, not characters: an emoji outside the basic plane counts as 2.
    return s ? static_cast<CFIndex>(s->text.size()) : 0;
}

void CFStringGetCharacters(CFStringRef text, CFRange range, UniChar* buffer)
{
    const auto* s = as<CFStringObject>(text, stringTypeID);
    // The length is compared with what is left after the location instead of adding the two, which
    // could overflow. In a text of 5 units, location 3 with length 2 passes and length 3 is
    // refused, leaving the buffer untouched.
    if (!s || !buffer || range.location < 0 || range.length < 0
        || range.location > static_cast<CFIndex>(s->text.size())
        || range.length > static_cast<CFIndex>(s->text.size()) - range.location)
        return;
    std::memcpy(buffer, s->text.data() + range.location, static_cast<size_t>(range.length) * sizeof(UniChar));
}

Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    const auto* s = as<CFStringObject>(text, stringTypeID);
    if (!s || !buffer || bufferSize <= 0 || encoding != kCFStringEncodingUTF8)
        return false;
    const std::string utf8 = toUtf8(fromUtf16(s->text));
    // The size must leave room for the terminating null: 4 bytes of UTF-8 need a buffer of 5. Text
    // that does not fit is refused rather than cut off.
    if (static_cast<CFIndex>(utf8.size()) >= bufferSize)
        return false;
    std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
    return true;
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags)
{
    const auto* x = as<CFStringObject>(a, stringTypeID);
    const auto* y = as<CFStringObject>(b, stringTypeID);
    const std::u16string empty;
    // Compares unit by unit, with no locale and no regard to the options, so case counts. Null or
    // an object that is no string compares as empty text.
    const int c = (x ? x->text : empty).compare(y ? y->text : empty);
    return c < 0 ? kCFCompareLessThan : (c > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

CFStringRef CFSTR(const char* literal)
{
    static std::mutex mutex;
    // Never destroyed: constants stay valid until the process ends.
    static auto* constants = new std::map<std::string, CFStringObject*>;
    const std::string key = literal ? literal : "";
    std::lock_guard<std::mutex> lock(mutex);
    // Looked up by content, not by address, so two literals with the same text give the same
    // object. The entry is created and filled under the lock, so no other thread gets it half
    // made.
    auto& entry = (*constants)[key];
    if (!entry) {
        entry = new CFStringObject(&kStringClass, -1);
        entry->text = utf16FromUtf8(key);
    }
    return entry;
}

// ---- numbers and booleans

CFTypeID CFNumberGetTypeID()
{
    return numberTypeID;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value)
{
    const size_t size = numberSize(type);
    if (!value || size == 0)
        return nullptr;
    auto* n = new CFNumberObject(&kNumberClass);
    // Keeps the type as given for CFNumberGetType, although the value itself is widened to int64_t
    // or double.
    n->type = type;
    n->isFloat = isFloatType(type);
    if (n->isFloat) {
        if (size == 4) {
            float f;
            // Copying with memcpy puts no alignment demand on the caller's pointer, and float to
            // double loses nothing.
            std::memcpy(&f, value, 4);
            n->real = f;
        } else {
            std::memcpy(&n->real, value, 8);
        }
    } else {
        // Each width is read through its signed type so that the sign carries over: the 16-bit
        // pattern FFFF becomes -1, not 65535.
        switch (size) {
        case 1:
            n->integer = *static_cast<const int8_t*>(value);
            break;
        case 2: {
            int16_t v;
            std::memcpy(&v, value, 2);
            n->integer = v;
            break;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, value, 4);
            n->integer = v;
            break;
        }
        default:
            std::memcpy(&n->integer, value, 8);
            break;
        }
    }
    return n;
}

CFNumberType CFNumberGetType(CFNumberRef number)
{
    const auto* n = as<CFNumberObject>(number, numberTypeID);
    // 0 is none of the number types, so it marks null or an object that is no number.
    return n ? n->type : 0;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value)
{
    const auto* n = as<CFNumberObject>(number, numberTypeID);
    const size_t size = numberSize(type);
    if (!n || !value || size == 0)
        return false;
    if (isFloatType(type)) {
        const double d = n->isFloat ? n->real : static_cast<double>(n->integer);
        if (size == 4) {
            const auto f = static_cast<float>(d);
            std::memcpy(value, &f, 4);
            // Exact means the float converts back to the same double: 0.5 does, 0.1 does not. NaN
            // is unequal even to itself and needs its own test.
            return static_cast<double>(f) == d || std::isnan(d);
        }
        std::memcpy(value, &d, 8);
        // Doubles hold every integer only up to 2^53. 9007199254740993 is written as
        // 9007199254740992, and converting back reveals the loss.
        return n->isFloat || static_cast<int64_t>(d) == n->integer;
    }
    int64_t i = n->integer;
    bool exact = true;
    if (n->isFloat) {
        const double d = n->real;
        // Casting a value outside the int64_t range is undefined, so NaN, infinities and huge
        // values are written as 0 and reported as inexact.
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) {
            i = 0;
            exact = false;
        } else {
            i = static_cast<int64_t>(d);
            // The cast drops the fraction: 2.7 is written as 2 and reported as inexact.
            exact = static_cast<double>(i) == d;
        }
    }
    // Narrowing keeps the low bits, and comparing with the full value finds the overflow: 300 as 8
    // bits is written as 44 and returns false. The exact flag still carries a fraction lost above.
    switch (size) {
    case 1: {
        const auto v = static_cast<int8_t>(i);
        std::memcpy(value, &v, 1);
        return exact && v == i;
    }
    case 2: {
        const auto v = static_cast<int16_t>(i);
        std::memcpy(value, &v, 2);
        return exact && v == i;
    }
    case 4: {
        const auto v = static_cast<int32_t>(i);
        std::memcpy(value, &v, 4);
        return exact && v == i;
    }
    default:
        std::memcpy(value, &i, 8);
        return exact;
    }
}

CFTypeID CFBooleanGetTypeID()
{
    return booleanTypeID;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean)
{
    const auto* b = as<CFBooleanObject>(boolean, booleanTypeID);
    // The number 1 is no boolean object, so it answers false here.
    return b && b->value;
}

// ---- data

CFTypeID CFDataGetTypeID()
{
    return dataTypeID;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    if (length < 0 || (!bytes && length > 0))
        return nullptr;
    auto* d = new CFDataObject(&kDataClass);
    if (length > 0)
        d->bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    return d;
}

CFDataRef CFDataCreateTakingBytes(std::string&& bytes)
{
    auto* d = new CFDataObject(&kDataClass);
    d->bytes = std::move(bytes);
    return d;
}

CFIndex CFDataGetLength(CFDataRef data)
{
    const auto* d = as<CFDataObject>(data, dataTypeID);
    return d ? static_cast<CFIndex>(d->bytes.size()) : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    // The pointer borrows the object's storage and is good only while the object lives.
    const auto* d = as<CFDataObject>(data, dataTypeID);
    // An empty object answers no pointer.
    return d && !d->bytes.empty() ? reinterpret_cast<const UInt8*>(d->bytes.data()) : nullptr;
}

// ---- dictionaries

CFTypeID CFDictionaryGetTypeID()
{
    return dictionaryTypeID;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks)
{
    auto* d = new CFDictionaryObject(&kDictionaryClass);
    // Left empty, the callback sets make the dictionary hold plain pointers, neither retained nor
    // released, with keys compared by address.
    if (keyCallBacks)
        d->keyCallBacks = *keyCallBacks;
    if (valueCallBacks)
        d->valueCallBacks = *valueCallBacks;
    // The capacity is only a hint: negative or very large values are ignored, and the dictionary
    // grows past it as needed.
    if (capacity > 0 && capacity < 4096)
        d->entries.reserve(static_cast<size_t>(capacity));
    return d;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    if (!dictionary || CFGetTypeID(dictionary) != dictionaryTypeID)
        return;
    CFDictionaryObject& d = *dictionary;
    // Retained before the old value is released, since both may be the same object: with one
    // reference it goes 1, 2, 1 instead of dropping to 0 and being destroyed.
    if (d.valueCallBacks.retain)
        value = d.valueCallBacks.retain(nullptr, value);
    // For a key already present only the value is replaced. The stored key stays and the caller's
    // key is not retained.
    if (auto* existing = const_cast<CFDictionaryObject::Entry*>(findEntry(d, key))) {
        const void* old = existing->value;
        // The entry gets its new value before the old one is released, because that release can
        // destroy the old object.
        existing->value = value;
        if (d.valueCallBacks.release)
            d.valueCallBacks.release(nullptr, old);
        return;
    }
    if (d.keyCallBacks.retain)
        key = d.keyCallBacks.retain(nullptr, key);
    // Uses the key the retain callback returned, which may be another pointer than the one passed
    // in.
    d.entries.push_back({key, value, keyHash(d, key)});
    // The first 16 entries have no index. The seventeenth builds it from all 17, and later ones
    // are added one at a time. Positions stay right because entries are not removed or reordered.
    if (!d.index.empty()) {
        d.index.emplace(d.entries.back().hash, d.entries.size() - 1);
    } else if (d.entries.size() > CFDictionaryObject::walkedEntries) {
        // Made whole before it is used: until then the walk finds every entry.
        std::unordered_multimap<CFHashCode, size_t> index;
        index.reserve(d.entries.size());
        for (size_t i = 0; i < d.entries.size(); ++i)
            index.emplace(d.entries[i].hash, i);
        d.index.swap(index);
    }
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    const auto* d = as<CFDictionaryObject>(dictionary, dictionaryTypeID);
    if (!d)
        return nullptr;
    const auto* e = findEntry(*d, key);
    // The value is borrowed, so a caller that keeps it must retain it. Null can mean a missing key
    // or a stored null; the two look alike.
    return e ? e->value : nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    const auto* d = as<CFDictionaryObject>(dictionary, dictionaryTypeID);
    return d ? static_cast<CFIndex>(d->entries.size()) : 0;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values)
{
    const auto* d = as<CFDictionaryObject>(dictionary, dictionaryTypeID);
    if (!d)
        return;
    // Both arrays are filled in insertion order, so the same position in each belongs to one
    // entry. The pointers are borrowed, not retained.
    for (size_t i = 0; i < d->entries.size(); ++i) {
        if (keys)
            keys[i] = d->entries[i].key;
        if (values)
            values[i] = d->entries[i].value;
    }
}

// ---- arrays

CFTypeID CFArrayGetTypeID()
{
    return arrayTypeID;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks* callBacks)
{
    if (count < 0 || (!values && count > 0))
        return nullptr;
    auto* a = new CFArrayObject(&kArrayClass);
    // The callbacks go in before the values, because the loop below retains through the array's
    // own copy.
    if (callBacks)
        a->callBacks = *callBacks;
    a->values.reserve(static_cast<size_t>(count));
    for (CFIndex i = 0; i < count; ++i)
        a->values.push_back(a->callBacks.retain ? a->callBacks.retain(nullptr, values[i]) : values[i]);
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    const auto* a = as<CFArrayObject>(array, arrayTypeID);
    return a ? static_cast<CFIndex>(a->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    const auto* a = as<CFArrayObject>(array, arrayTypeID);
    // An index out of range gives null rather than reading past the end; a valid one gives a
    // borrowed pointer.
    if (!a || index < 0 || index >= static_cast<CFIndex>(a->values.size()))
        return nullptr;
    return a->values[static_cast<size_t>(index)];
}

// ---- URLs

CFTypeID CFURLGetTypeID()
{
    return urlTypeID;
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* path, CFIndex length, Boolean isDirectory)
{
    // Unlike strings and data, an empty path is refused.
    if (!path || length <= 0)
        return nullptr;
    auto* u = new CFURLObject(&kURLClass);
    // The bytes are copied as given; the path is neither normalised nor looked up on disk.
    u->path.assign(reinterpret_cast<const char*>(path), static_cast<size_t>(length));
    u->isDirectory = isDirectory;
    return u;
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex bufferSize)
{
    const auto* u = as<CFURLObject>(url, urlTypeID);
    // A path of 4 bytes needs a buffer of at least 5, for the terminating null. No base URL is
    // stored, so the flag for resolving against one has no effect.
    if (!u || !buffer || bufferSize <= static_cast<CFIndex>(u->path.size()))
        return false;
    std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

} // namespace corvid::cf
