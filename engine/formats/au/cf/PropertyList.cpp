// Reads XML property lists (the ".aupreset" form) into CoreFoundation objects. The input comes
// from files anyone may hand us: the XML itself is parsed by expat (no external entities, and
// any entity declaration is refused), nesting is bounded, every element is checked against
// the property-list vocabulary and anything unexpected gives no result at all.

#include "engine/formats/au/cf/CFDataBytes.h"
#include "engine/formats/au/cf/CFObjects.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace corvid::cf {

namespace {

// The outer plist element takes one of these places, so values can nest 255 deep inside it.
// start() refuses the element that would open a 257th frame.
constexpr size_t kMaxDepth = 256;
// XML_Parse takes its length as an int, so the input is fed in pieces of 1 MiB and the cast in
// read() cannot overflow.
constexpr size_t kParseChunk = 1 << 20;
// Room made at once: a class-info file nests three deep, and its dictionary holds six pairs.
constexpr size_t kFirstDepth = 4;
constexpr size_t kFirstItems = 8;

enum class Kind
{
    plist,
    dict,
    array,
    key,
    string,
    data,
    integer,
    real,
    boolean,
};

// One element that has been opened and not yet closed. The plist, dict and array kinds gather
// finished children in items; key, string, data, integer and real gather characters in text; a
// boolean needs nothing but truth. In a dict, items runs key, value, key, value.
struct Frame
{
    Frame(Kind k, bool t = false) : kind(k), truth(t) {}
    Kind kind;
    bool truth;
    std::string text;
    std::vector<const void*> items; // owned references
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The result is a view into the caller's characters, so it must not outlive them. Text made up of
// whitespace alone comes back empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Gives the six-bit value of one base64 digit, or -1 for other characters. That includes '=',
// which decodeBase64 must deal with before it calls this.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Whitespace anywhere is skipped; the final padding may be missing.
bool decodeBase64(std::string_view text, std::string& out)
{
    out.clear();
    // Four digits make three bytes. This is a size hint and not a limit: an unpadded tail can add
    // up to two bytes, and push_back grows the string if needed.
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int count = 0;
    bool padded = false;
    for (const char c : text) {
        if (isSpace(c))
            continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const int v = base64Value(c);
        // Once a '=' has been seen, a further digit is an error, so padding can stand only at the
        // end.
        if (v < 0 || padded)
            return false;
        // Digits shift in from the right, and group is cleared after four of them, so it holds at
        // most 24 bits. The casts to char below keep the low eight bits of each shift.
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>(group >> 8));
            out.push_back(static_cast<char>(group));
            group = 0;
            count = 0;
        }
    }
    // A single digit left over carries six bits, too few for a byte, so the text must have been
    // cut short.
    if (count == 1)
        return false;
    // Two digits hold 12 bits, of which the low four are filler. For "TQ==" the digits are 19 and
    // 16, group is 1232, and 1232 >> 4 is 77, the letter M.
    if (count == 2) {
        out.push_back(static_cast<char>(group >> 4));
    } else if (count == 3) {
        // Three digits hold 18 bits, of which the low two are filler. "TWE=" gives group 79236;
        // shifted by 10 it is 77 (M), and shifted by 2 its low byte is 97 (a).
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>(group >> 2));
    }
    return true;
}

const void* parseInteger(std::string_view text)
{
    text = trimmed(text);
    // std::from_chars accepts a leading minus but not a plus, so the plus is taken off first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12x" stops at the x and gives null. A value that does
    // not fit 64 signed bits also gives null, through the error code, and is not clamped.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return nullptr;
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
}

// Works as parseInteger does, but in double. Exponent forms such as "1e3" are accepted, and a
// value beyond the range of double, such as "1e999", gives null. std::from_chars ignores the
// locale, so the decimal separator is a point on any system.
const void* parseReal(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return nullptr;
    return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
}

// Builds the value bottom up while expat walks the text. start() checks an element against its
// parent and pushes a frame, addText() fills that frame, and end() pops it, builds its object and
// hands it to the parent's items. When the plist element closes, its single child becomes result,
// which read() passes to the caller. A Reader serves one document, since its parser is not reset.
class Reader
{
public:
    Reader() : parser(XML_ParserCreate(nullptr))
    {
        if (!parser)
            return;
        // Expat hands this pointer back as the first argument of the handlers, which is how the
        // static functions find their Reader.
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Reader::onStart, &Reader::onEnd);
        XML_SetCharacterDataHandler(parser, &Reader::onText);
        XML_SetEntityDeclHandler(parser, &Reader::onEntityDeclaration);
        stack.reserve(kFirstDepth);
    }

    ~Reader()
    {
        // Frames remain here when a read ended early; their items still own references to finished
        // children.
        for (Frame& f : stack)
            releaseAll(f.items);
        CFRelease(result);
        if (parser)
            XML_ParserFree(parser);
    }

    // The parser holds the address of this object, and the destructor frees the parser and the
    // references, so a copy would free them twice.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The document's one value (the caller owns it), or null.
    const void* read(const UInt8* bytes, size_t size)
    {
        if (!parser)
            return nullptr;
        while (!failed) {
            const size_t step = std::min(size, kParseChunk);
            // The final piece must be marked so that expat can report an unfinished document. With
            // 1.5 MiB the first step is 1 MiB and not last, and the second is 0.5 MiB, equals size
            // and is last. Input of exactly 1 MiB is last at once.
            const bool last = step == size;
            if (XML_Parse(parser, reinterpret_cast<const char*>(bytes), static_cast<int>(step), last) != XML_STATUS_OK)
                failed = true;
            bytes += step;
            size -= step;
            if (last)
                break;
        }
        if (failed || !stack.empty() || !result)
            return nullptr;
        // Ownership moves to the caller; clearing result keeps the destructor from releasing the
        // same reference.
        const void* value = result;
        result = nullptr;
        return value;
    }

private:
    static void releaseAll(std::vector<const void*>& items)
    {
        for (const void* item : items)
            CFRelease(item);
        items.clear();
    }

    void fail()
    {
        if (failed)
            return;
        failed = true;
        // XML_FALSE makes the stop final, and XML_Parse then returns an error, which ends the loop
        // in read(). Expat may still deliver a few callbacks after this, so start(), addText() and
        // end() test failed first.
        XML_StopParser(parser, XML_FALSE);
    }

    // Stopping at the declaration means that no later reference to the entity gets expanded.
    static void onEntityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                    const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<Reader*>(self)->fail();
    }

    // No exception may unwind through the parser's C frames: a failure to allocate ends the read.
    template <typename Step>
    static void guarded(void* self, Step&& step)
    {
        auto* reader = static_cast<Reader*>(self);
        try {
            step(*reader);
        } catch (...) {
            reader->fail();
        }
    }

    // Attributes are ignored, so the version on the plist element is not looked at.
    static void onStart(void* self, const XML_Char* name, const XML_Char**)
    {
        guarded(self, [&](Reader& r) { r.start(name); });
    }
    static void onEnd(void* self, const XML_Char*)
    {
        guarded(self, [](Reader& r) { r.end(); });
    }
    // The text is not null-terminated, and expat may split one run of characters over several
    // calls.
    static void onText(void* self, const XML_Char* text, int length)
    {
        guarded(self, [&](Reader& r) { r.addText(std::string_view(text, static_cast<size_t>(length))); });
    }

    // Names must match exactly, case included. "plist" is left out of the table on purpose of
    // nesting: it is valid as the root alone, which start() handles itself. The two boolean
    // elements share a kind and differ in truth.
    static bool kindOf(std::string_view name, Kind& kind, bool& truth)
    {
        struct Name
        {
            std::string_view text;
            Kind kind;
            bool truth;
        };
        static constexpr Name names[] = {
            {"dict", Kind::dict, false},       {"array", Kind::array, false}, {"key", Kind::key, false},
            {"string", Kind::string, false},   {"data", Kind::data, false},   {"integer", Kind::integer, false},
            {"real", Kind::real, false},       {"true", Kind::boolean, true}, {"false", Kind::boolean, false},
        };
        for (const Name& n : names) {
            if (n.text == name) {
                kind = n.kind;
                truth = n.truth;
                return true;
            }
        }
        return false;
    }

    void start(std::string_view name)
    {
        if (failed)
            return;
        if (stack.size() >= kMaxDepth)
            return fail();
        if (stack.empty()) {
            if (name != "plist" || result)
                return fail();
            stack.emplace_back(Kind::plist);
            return;
        }
        Frame& parent = stack.back();
        Kind kind;
        bool truth = false;
        if (!kindOf(name, kind, truth))
            return fail();
        const bool isKey = kind == Kind::key;
        switch (parent.kind) {
        case Kind::plist:
            // The plist element holds a single value, and a bare key is not a value.
            if (isKey || !parent.items.empty())
                return fail();
            break;
        case Kind::dict:
            // Keys and values alternate, a key first.
            if (isKey != (parent.items.size() % 2 == 0))
                return fail();
            break;
        case Kind::array:
            if (isKey)
                return fail();
            break;
        default:
            return fail(); // a value has no elements inside
        }
        // This push may move the frames, which leaves parent dangling, so parent must not be used
        // after it.
        stack.emplace_back(kind, truth);
    }

    void addText(std::string_view text)
    {
        if (failed || stack.empty())
            return;
        Frame& top = stack.back();
        switch (top.kind) {
        case Kind::plist:
        case Kind::dict:
        case Kind::array:
        case Kind::boolean:
            // Indentation between elements arrives here as text and is dropped; other characters
            // in a container or a boolean are an error. In a string, whitespace is kept as
            // written.
            if (!trimmed(text).empty())
                fail();
            return;
        default:
            top.text.append(text);
        }
    }

    // Turns a closed frame into its object, or null if the contents are not valid. Children are
    // already finished, because an inner element closes before its parent.
    const void* build(Frame& f)
    {
        switch (f.kind) {
        case Kind::dict: {
            // start() keeps the alternation but cannot see a missing last value. A dict holding
            // one key alone has one item and is refused here.
            if (f.items.size() % 2 != 0)
                return nullptr;
            CFMutableDictionaryRef d =
                CFDictionaryCreateMutable(nullptr, static_cast<CFIndex>(f.items.size() / 2),
                                          &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
            size_t i = 0;
            try {
                for (; i < f.items.size(); i += 2)
                    CFDictionarySetValue(d, f.items[i], f.items[i + 1]);
            } catch (...) {
                // Nothing else refers to the half-filled dictionary yet. The rethrow ends in
                // guarded(), which fails the read.
                CFRelease(d);
                throw;
            }
            return d;
        }
        case Kind::array:
            return CFArrayCreate(nullptr, f.items.data(), static_cast<CFIndex>(f.items.size()),
                                 &kCFTypeArrayCallBacks);
        case Kind::key:
        case Kind::string:
            // Expat delivers UTF-8 whatever encoding the document declares.
            return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(f.text.data()),
                                           static_cast<CFIndex>(f.text.size()), kCFStringEncodingUTF8, false);
        case Kind::data: {
            std::string bytes;
            if (!decodeBase64(f.text, bytes))
                return nullptr;
            return CFDataCreateTakingBytes(std::move(bytes));
        }
        case Kind::integer:
            return parseInteger(f.text);
        case Kind::real:
            return parseReal(f.text);
        case Kind::boolean:
            return f.truth ? kCFBooleanTrue : kCFBooleanFalse;
        case Kind::plist:
            break;
        }
        return nullptr;
    }

    void end()
    {
        if (failed || stack.empty())
            return;
        // The frame is moved out before the pop, so its items stay alive while the object is built
        // and the parent becomes the top.
        Frame frame = std::move(stack.back());
        stack.pop_back();
        // The frame's own references go whatever happens; containers took their own.
        struct Release
        {
            std::vector<const void*>& items;
            ~Release() { releaseAll(items); }
        } release{frame.items};
        if (frame.kind == Kind::plist) {
            // An empty plist element ends here with no items; a second value was already refused
            // in start().
            if (frame.items.size() != 1)
                return fail();
            // The release guard drops the item's reference on return, so result needs one of its
            // own.
            result = CFRetain(frame.items.front());
            return;
        }
        // Room first, so that the push cannot throw with the value made; doubled, so that a
        // container's items do not move at every one.
        std::vector<const void*>& siblings = stack.back().items;
        // Capacity goes 0, 8, 16, 32 and so on.
        if (siblings.size() == siblings.capacity())
            siblings.reserve(std::max<size_t>(kFirstItems, 2 * siblings.capacity()));
        const void* value = build(frame);
        if (!value)
            return fail();
        siblings.push_back(value);
    }

    XML_Parser parser;
    // The root plist is at the front and the innermost open element at the back. It is empty
    // before the root opens and again after it closes.
    std::vector<Frame> stack;
    const void* result = nullptr;
    // Once set it is not cleared, so an error anywhere makes read() return null.
    bool failed = false;
};

} // namespace

// The allocator and options are ignored. The error output is set to null and not filled in, so a
// caller learns of failure from the null return alone. The format is written only on success, and
// the caller owns the value.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags,
                                               CFPropertyListFormat* format, CFErrorRef* error)
{
    if (error)
        *error = nullptr;
    const UInt8* bytes = CFDataGetBytePtr(data);
    const auto size = static_cast<size_t>(CFDataGetLength(data));
    if (!bytes || size == 0)
        return nullptr;
    Reader reader;
    const void* value = reader.read(bytes, size);
    if (value && format)
        *format = kCFPropertyListXMLFormat_v1_0;
    return value;
}

} // namespace corvid::cf
