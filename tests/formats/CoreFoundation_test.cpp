// The CoreFoundation subset of the Audio Unit adapter: reference counts, lookups by content,
// number conversions and reading XML property lists from untrusted bytes.

#include "engine/formats/au/abi/CoreFoundation.h"
#include "engine/formats/au/cf/CFDataBytes.h"
#include "engine/formats/au/cf/CFText.h"

#include <gtest/gtest.h>

#include <string>

namespace corvid::cf {
namespace {

// Gives an empty owner when the reader refuses the text, which is what the tests for bad input
// look for.
CFOwned<CFPropertyListRef> read(const std::string& xml)
{
    const CFOwned<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml.data()), static_cast<CFIndex>(xml.size())));
    // Starts at a value that is not the XML format's, so a reader that succeeds without reporting
    // its format fails the check below.
    CFPropertyListFormat format = 0;
    CFOwned<CFPropertyListRef> list(CFPropertyListCreateWithData(nullptr, data.get(), 0, &format, nullptr));
    if (list) {
        EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
    }
    return list;
}

// Wraps the body as it is, without checking it, so tests can also build documents with no value,
// two values or broken content.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">"
           + body + "</plist>";
}

// Gives "?" for an object that is not a string or cannot be converted, so a wrong type shows up as
// a failed comparison and not as a bad cast.
std::string utf8(CFTypeRef s)
{
    if (CFGetTypeID(s) != CFStringGetTypeID())
        return "?";
    // A UTF-16 unit needs at most 3 bytes in UTF-8, so 4 for each unit plus the terminator is
    // always enough: 7 units get 29 bytes.
    std::string buffer(static_cast<size_t>(CFStringGetLength(static_cast<CFStringRef>(s))) * 4 + 1, '\0');
    if (!CFStringGetCString(static_cast<CFStringRef>(s), buffer.data(), static_cast<CFIndex>(buffer.size()),
                            kCFStringEncodingUTF8))
        return "?";
    // Building the result from the C string cuts off the unused zeros at the end of the buffer.
    return buffer.c_str();
}

TEST(CoreFoundation, ReferencesCountAndContainersHoldTheirOwn)
{
    // The Create calls give back objects with a count of 1. Storing them adds the dictionary's
    // reference, hence the 2 expected for both key and value.
    CFStringRef key = CFStringCreateWithCString(nullptr, "key", kCFStringEncodingUTF8);
    CFDataRef value = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("abc"), 3);
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(d, key, value);
    EXPECT_EQ(CFGetRetainCount(key), 2);
    EXPECT_EQ(CFGetRetainCount(value), 2);
    // Looked up by content, not by address.
    EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("key")), value);
    // After these two releases the dictionary holds the last reference to each, so value stays
    // valid just as long as its entry does.
    CFRelease(key);
    CFRelease(value);
    EXPECT_EQ(CFGetRetainCount(value), 1);
    CFDataRef other = CFDataCreate(nullptr, nullptr, 0);
    // The key is a different object with the same text, so the entry is replaced and the count
    // stays 1. The old value loses its last reference here and must not be used afterwards.
    CFDictionarySetValue(d, CFSTR("key"), other); // replaces, releasing the old value
    EXPECT_EQ(CFDictionaryGetCount(d), 1);
    EXPECT_EQ(CFGetRetainCount(other), 2);
    // Freeing the dictionary gives up its reference to other, which goes from 2 to 1; the last
    // release below then frees it.
    CFRelease(d);
    EXPECT_EQ(CFGetRetainCount(other), 1);
    CFRelease(other);

    // Without callbacks an array holds plain pointers.
    int plain[2] = {1, 2};
    // These are addresses of ints, not CoreFoundation objects. With the type callbacks the array
    // would try to retain them, so the null callbacks are needed.
    const void* values[] = {&plain[0], &plain[1]};
    const CFOwned<CFArrayRef> array(CFArrayCreate(nullptr, values, 2, nullptr));
    EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 1), &plain[1]);
    // Index 2 is one past the end; the subset answers null here.
    EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 2), nullptr);

    // Constants are never freed.
    CFRelease(CFSTR("key"));
    // The text must still be readable after a release that was not paired with a retain.
    EXPECT_EQ(utf8(CFSTR("key")), "key");
    // The same text gives the same object, compared here by address.
    EXPECT_EQ(CFSTR("key"), CFSTR("key"));
}

// Small dictionaries are walked and larger ones indexed: every size around the change finds
// each key by content, replaces in place and compares equal whatever the order of insertion.
TEST(CoreFoundation, DictionariesOfEverySizeFindReplaceAndCompare)
{
    for (const int size : {0, 1, 6, 16, 17, 18, 40}) {
        SCOPED_TRACE(size);
        // Both dictionaries get the same pairs, one from key 0 upwards and the other from the last
        // key downwards, so they differ in insertion order alone.
        const CFOwned<CFMutableDictionaryRef> forward(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        const CFOwned<CFMutableDictionaryRef> backward(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        // Key and number are released when the lambda returns, so the entries live on through the
        // dictionary's own references.
        auto set = [](CFMutableDictionaryRef d, int i, int value) {
            const CFOwned<CFStringRef> key(toCFString(L"key" + std::to_wstring(i)));
            const CFOwned<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberIntType, &value));
            CFDictionarySetValue(d, key.get(), number.get());
        };
        // Builds a new key object for each lookup, so a comparison by address would find nothing.
        // A missing key gives -1, which none of the stored values equals.
        auto get = [](CFDictionaryRef d, int i) {
            const CFOwned<CFStringRef> key(toCFString(L"key" + std::to_wstring(i)));
            const void* value = CFDictionaryGetValue(d, key.get());
            int number = -1;
            if (value)
                CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &number);
            return number;
        };
        // With size 6 the first pass puts key0 into forward and key5 into backward, and the last
        // pass does the reverse.
        for (int i = 0; i < size; ++i) {
            set(forward.get(), i, i);
            set(backward.get(), size - 1 - i, size - 1 - i);
        }
        EXPECT_EQ(CFDictionaryGetCount(forward.get()), size);
        EXPECT_TRUE(CFEqual(forward.get(), backward.get()));
        for (int i = 0; i < size; ++i)
            EXPECT_EQ(get(forward.get(), i), i);
        // The keys run from 0 to size - 1, so this one was never added. With size 0 it is a lookup
        // in an empty dictionary.
        EXPECT_EQ(get(forward.get(), size), -1);
        // Raising each value by 100 makes a replaced entry distinguishable from an old one, and
        // the unchanged count shows that no key was added twice.
        for (int i = 0; i < size; ++i)
            set(forward.get(), i, i + 100);
        EXPECT_EQ(CFDictionaryGetCount(forward.get()), size);
        for (int i = 0; i < size; ++i)
            EXPECT_EQ(get(forward.get(), i), i + 100);
        // By now forward holds the raised values and backward the first ones, so they differ. With
        // size 0 there was nothing to replace and the two are still equal.
        EXPECT_EQ(CFEqual(forward.get(), backward.get()), size == 0);
    }
}

TEST(CoreFoundation, NumbersConvertAndTellWhetherExactly)
{
    struct Row
    {
        double value;
        bool exactInt;
    };
    // 2.5 would lose its fraction and 5e10 is beyond the largest 32-bit int, 2147483647, so both
    // conversions must report false. Whole numbers within range report true although they are
    // stored as doubles.
    for (const Row& row : {Row{1.0, true}, Row{-7.0, true}, Row{2.5, false}, Row{5e10, false}}) {
        const CFOwned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberFloat64Type, &row.value));
        int i = 0;
        EXPECT_EQ(CFNumberGetValue(n.get(), kCFNumberIntType, &i) != 0, row.exactInt) << row.value;
    }
    // 2 to the power of 40 is 1099511627776: too large for 32 bits, yet exact as a double, whose
    // 53 bits of precision hold any power of two of this size.
    const int64_t big = int64_t{1} << 40;
    const CFOwned<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
    int32_t small = 0;
    EXPECT_FALSE(CFNumberGetValue(n.get(), kCFNumberSInt32Type, &small));
    double d = 0;
    EXPECT_TRUE(CFNumberGetValue(n.get(), kCFNumberDoubleType, &d));
    EXPECT_EQ(d, static_cast<double>(big));
    const int one = 1;
    const double oneReal = 1.0;
    const CFOwned<CFNumberRef> a(CFNumberCreate(nullptr, kCFNumberIntType, &one));
    const CFOwned<CFNumberRef> b(CFNumberCreate(nullptr, kCFNumberDoubleType, &oneReal));
    // An int 1 and a double 1.0 count as equal, so their hashes must agree too; otherwise equal
    // numbers used as keys could land in different places of a hashed dictionary.
    EXPECT_TRUE(CFEqual(a.get(), b.get()));
    EXPECT_EQ(CFHash(a.get()), CFHash(b.get()));
    // The cast passes a string where a number is expected. The call must look at the object's real
    // type and report failure.
    EXPECT_FALSE(CFNumberGetValue(reinterpret_cast<CFNumberRef>(CFSTR("1")), kCFNumberIntType, &small)); // no number
}

TEST(CoreFoundation, StringsCompareAndConvert)
{
    const CFOwned<CFStringRef> a(toCFString(L"caf\u00e9 \U0001F3B5"));
    EXPECT_EQ(fromCFString(a.get()), L"caf\u00e9 \U0001F3B5");
    // Four letters and a space make 5 units, and the note, lying beyond U+FFFF, takes a surrogate
    // pair: 5 + 2 = 7.
    EXPECT_EQ(CFStringGetLength(a.get()), 7); // UTF-16 units
    // The shorter text is a prefix of the longer one, and the longer one sorts after it.
    EXPECT_EQ(CFStringCompare(a.get(), CFSTR("caf"), 0), kCFCompareGreaterThan);
    EXPECT_EQ(CFStringCompare(CFSTR("com.apple.logic.pro"), CFSTR("com.apple.logic.pro"), 0), kCFCompareEqualTo);
    EXPECT_EQ(fromCFString(nullptr), L"");
    // An object of another type behind a string reference must read as empty text, just as null
    // does.
    const CFOwned<CFDataRef> notText(CFDataCreate(nullptr, nullptr, 0));
    EXPECT_EQ(fromCFString(reinterpret_cast<CFStringRef>(notText.get())), L"");
    // The second byte opens a two-byte sequence that never ends. The whole string is refused; the
    // valid 'a' before it is not returned alone.
    const UInt8 broken[] = {0x61, 0xC3};
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, broken, 2, kCFStringEncodingUTF8, false), nullptr);
    // "abc" needs 4 bytes with its terminator, so 3 is one too few and the call must fail instead
    // of cutting the text.
    char small[3];
    EXPECT_FALSE(CFStringGetCString(CFSTR("abc"), small, sizeof small, kCFStringEncodingUTF8));
}

TEST(CoreFoundation, StringsFromUtf8BytesAreItsUnitsOrNothing)
{
    struct Row
    {
        std::string bytes;
        std::u16string units; // empty with bytes: no string
    };
    // The first seven rows are valid and include an embedded zero and the highest code point,
    // U+10FFFF. The others each break UTF-8 in one way: a stray continuation byte, a sequence cut
    // short, an overlong form, an encoded surrogate, a code point above U+10FFFF, and a byte UTF-8
    // does not use.
    const Row rows[] = {
        {"", u""},
        {"manufacturer", u"manufacturer"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"caf\xc3\xa9", u"caf\u00e9"},
        {"\xe2\x82\xac", u"\u20ac"},
        {"x\xf0\x9f\x8e\xb5", u"x\xD83C\xDFB5"},
        {"\xf4\x8f\xbf\xbf", u"\xDBFF\xDFFF"},
        {"\x80", u""},
        {"a\xc3", u""},
        {"\xc0\xaf", u""},
        {"\xed\xa0\x80", u""},
        {"\xf4\x90\x80\x80", u""},
        {"ok\xff", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.bytes));
        const CFOwned<CFStringRef> s(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(row.bytes.data()),
                                                             static_cast<CFIndex>(row.bytes.size()),
                                                             kCFStringEncodingUTF8, false));
        // Both conditions are needed: the first row has no units either, but its empty input must
        // give a real, empty string and not a failure.
        if (row.units.empty() && !row.bytes.empty()) {
            EXPECT_FALSE(s);
            continue;
        }
        ASSERT_TRUE(s);
        // The buffer is sized from the string's own length and compared whole, so a missing, extra
        // or changed unit fails. The row of 'x' and the note gives 3 units.
        std::u16string units(static_cast<size_t>(CFStringGetLength(s.get())), u'\0');
        CFStringGetCharacters(s.get(), CFRange{0, static_cast<CFIndex>(units.size())},
                              reinterpret_cast<UniChar*>(units.data()));
        EXPECT_EQ(units, row.units);
    }
}

TEST(CoreFoundation, DataTakenOverOrCopiedHoldTheSameBytes)
{
    // Lengths 15 and 16 lie around the size up to which common std::string implementations keep
    // text inside the object, where moving the string also moves the bytes to a new address. The
    // three-byte row has a zero in front, so a length found by searching for a terminator would be
    // wrong.
    const std::string rows[] = {"", "a", std::string("\0\x01\xff", 3), std::string(15, 'x'), std::string(16, 'y'),
                                std::string(5000, '\x7f')};
    for (const std::string& bytes : rows) {
        SCOPED_TRACE(bytes.size());
        const CFOwned<CFDataRef> copied(
            CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), static_cast<CFIndex>(bytes.size())));
        std::string given = bytes;
        // Gives the string more room than it has bytes, so the data object must take its length
        // from the size and not from the capacity: the last row has 5000 bytes in room for at
        // least 10000.
        given.reserve(bytes.size() * 2);
        const CFOwned<CFDataRef> taken(CFDataCreateTakingBytes(std::move(given)));
        // The copied and the taken data go through the same checks, so a test failure in one shows
        // where the two ways of creating data part.
        for (const CFDataRef data : {copied.get(), taken.get()}) {
            ASSERT_EQ(CFDataGetLength(data), static_cast<CFIndex>(bytes.size()));
            // No bytes, no pointer.
            if (bytes.empty()) {
                EXPECT_EQ(CFDataGetBytePtr(data), nullptr);
                continue;
            }
            ASSERT_NE(CFDataGetBytePtr(data), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), bytes.size()), bytes);
        }
        // How the bytes came in must not matter for equality or hash, or the two could not stand
        // for each other as dictionary keys.
        EXPECT_TRUE(CFEqual(copied.get(), taken.get()));
        EXPECT_EQ(CFHash(copied.get()), CFHash(taken.get()));
    }
}

TEST(PropertyList, ReadsEveryKindOfValue)
{
    // One dictionary carries each supported kind, including forms that are easy to miss: spaces
    // around the integer, an empty string element, base64 spread over lines, base64 without
    // padding, empty containers and a comment between the last value and the closing tag.
    const auto list = read(plist("<dict>"
                                 "<key>n</key><integer> -42 </integer>"
                                 "<key>r</key><real>2.5e3</real>"
                                 "<key>t</key><true/><key>f</key><false/>"
                                 "<key>s</key><string>a &amp; b &#x263A; <![CDATA[<raw>]]></string>"
                                 "<key>e</key><string/>"
                                 "<key>d</key><data>\n  AAEC\n  Aw==\n</data>"
                                 "<key>short</key><data>AAE</data>"
                                 "<key>a</key><array><integer>1</integer><dict/><array/></array>"
                                 "<!-- a comment -->"
                                 "</dict>"));
    ASSERT_TRUE(list);
    ASSERT_EQ(CFGetTypeID(list.get()), CFDictionaryGetTypeID());
    const auto d = static_cast<CFDictionaryRef>(list.get());
    // Nine keys are written above; the comment must not count as an entry or upset the pairing of
    // keys and values.
    EXPECT_EQ(CFDictionaryGetCount(d), 9);
    int64_t n = 0;
    const auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(d, CFSTR("n")));
    ASSERT_TRUE(CFNumberGetValue(number, kCFNumberSInt64Type, &n));
    EXPECT_EQ(n, -42);
    double r = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, CFSTR("r"))), kCFNumberDoubleType, &r);
    EXPECT_EQ(r, 2500.0);
    EXPECT_TRUE(CFBooleanGetValue(static_cast<CFBooleanRef>(CFDictionaryGetValue(d, CFSTR("t")))));
    EXPECT_FALSE(CFBooleanGetValue(static_cast<CFBooleanRef>(CFDictionaryGetValue(d, CFSTR("f")))));
    // The entity, the hexadecimal character reference and the CDATA section are joined with the
    // plain text into one string. Inside CDATA the angle brackets are text, so <raw> does not open
    // an element.
    EXPECT_EQ(utf8(CFDictionaryGetValue(d, CFSTR("s"))), "a & b \u263A <raw>");
    EXPECT_EQ(utf8(CFDictionaryGetValue(d, CFSTR("e"))), "");
    const auto data = static_cast<CFDataRef>(CFDictionaryGetValue(d, CFSTR("d")));
    // The line breaks and spaces are skipped. The first four digits give the bytes 0, 1 and 2, and
    // the padded group gives one more, 3, which is why index 3 is checked below.
    ASSERT_EQ(CFDataGetLength(data), 4);
    EXPECT_EQ(CFDataGetBytePtr(data)[3], 3);
    // Three digits carry 18 bits, enough for 2 whole bytes, and are accepted although the padding
    // is absent.
    EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(CFDictionaryGetValue(d, CFSTR("short")))), 2);
    const auto array = static_cast<CFArrayRef>(CFDictionaryGetValue(d, CFSTR("a")));
    ASSERT_EQ(CFArrayGetCount(array), 3);
    // The empty dictionary sits between the integer and the empty array, so its index shows that
    // the order is kept.
    EXPECT_EQ(CFGetTypeID(CFArrayGetValueAtIndex(array, 1)), CFDictionaryGetTypeID());
}

TEST(PropertyList, AnythingOutsideThePropertyListFormGivesNothing)
{
    // These 300 arrays are properly closed, so the depth of nesting is the reason they must be
    // refused.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<array>";
    for (int i = 0; i < 300; ++i)
        deep += "</array>";
    // Each row is wrong in one respect, and the reader must refuse the whole document instead of
    // returning the part it understood. The long integer passes the 64-bit maximum of
    // 9223372036854775807, a single base64 digit has 6 bits and so no full byte, and digits may
    // not follow padding. The two rows that declare entities must fail, not have them expanded or
    // read from a file.
    const std::string rows[] = {
        "",
        "not xml at all",
        "bplist00\x01\x02",
        "<plist><dict><key>a</key></dict></plist>",                            // key without value
        plist("<dict><integer>1</integer></dict>"),                            // value without key
        plist("<dict><key>a</key><key>b</key></dict>"),                        // two keys
        plist("<array><key>a</key></array>"),                                  // key in an array
        plist("<integer>1</integer><integer>2</integer>"),                     // two values
        plist(""),                                                             // no value
        plist("<date>2020-01-01T00:00:00Z</date>"),                            // not in the subset
        plist("<unknown/>"),
        plist("<integer>12a</integer>"),
        plist("<integer>99999999999999999999</integer>"),
        plist("<integer></integer>"),
        plist("<real>fast</real>"),
        plist("<data>@@@@</data>"),
        plist("<data>A</data>"),
        plist("<data>AA==AA</data>"),
        plist("<true>yes</true>"),
        plist("<string><string/></string>"),
        plist("<array>text<integer>1</integer></array>"),
        plist(deep),
        "<plist><dict></plist>",                                               // not well formed
        "<notplist><dict/></notplist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<plist><string>&e;</string></plist>",
        plist("<string>\xff\xfe</string>"),
    };
    // The message is cut to 120 characters because the nested row alone has 300 * 15 = 4500
    // characters of tags.
    for (const std::string& xml : rows)
        EXPECT_FALSE(read(xml)) << xml.substr(0, 120);
    // Null data is answered with null, and no format or error pointer is needed for that.
    EXPECT_EQ(CFPropertyListCreateWithData(nullptr, nullptr, 0, nullptr, nullptr), nullptr);
}

TEST(PropertyList, ContainersOfEverySizeAroundTheirFirstRoomKeepEveryValueInOrder)
{
    // The counts sit on both sides of 4, 8, 16 and 32, where a container that doubles its room
    // would have to grow, and 0 covers the empty case.
    for (const int count : {0, 1, 2, 3, 6, 7, 8, 9, 15, 16, 17, 33}) {
        SCOPED_TRACE(count);
        // Both texts are left open here; the closing tag is added where they are used below, since
        // each goes into a different outer document.
        std::string array = "<array>";
        std::string dict = "<dict>";
        for (int i = 0; i < count; ++i) {
            array += "<integer>" + std::to_string(i) + "</integer>";
            dict += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
        }
        // The empty array after the filled one checks that the reader returns to the outer array
        // when the inner one ends: the outer count must be 2, whatever the inner count is.
        const auto arrays = read(plist("<array>" + array + "</array><array/></array>"));
        ASSERT_TRUE(arrays);
        const auto outer = static_cast<CFArrayRef>(arrays.get());
        ASSERT_EQ(CFArrayGetCount(outer), 2);
        const auto inner = static_cast<CFArrayRef>(CFArrayGetValueAtIndex(outer, 0));
        ASSERT_EQ(CFArrayGetCount(inner), count);
        for (int i = 0; i < count; ++i) {
            // Starts at -1, which is never an expected value, so a read that leaves it untouched
            // fails the comparison.
            int value = -1;
            CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(inner, i)), kCFNumberIntType, &value);
            EXPECT_EQ(value, i);
        }
        // Nested deeper than the reader first makes room for.
        const auto nested = read(plist("<dict><key>d</key><array><dict><key>in</key>" + dict + "</dict></dict>"
                                       + "</array></dict>"));
        ASSERT_TRUE(nested);
        // The path down is dictionary, array, dictionary, dictionary. Each step borrows from the
        // one above, so nested has to stay alive until the checks are done.
        const auto array0 =
            static_cast<CFArrayRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(nested.get()), CFSTR("d")));
        ASSERT_EQ(CFArrayGetCount(array0), 1);
        const auto d = static_cast<CFDictionaryRef>(CFDictionaryGetValue(
            static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(array0, 0)), CFSTR("in")));
        // The count shows that no pair was lost or added on the way, and the loop below then ties
        // each key to its own value.
        ASSERT_EQ(CFDictionaryGetCount(d), count);
        for (int i = 0; i < count; ++i) {
            const CFOwned<CFStringRef> key(toCFString(L"k" + std::to_wstring(i)));
            int value = -1;
            CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, key.get())), kCFNumberIntType, &value);
            EXPECT_EQ(value, i);
        }
    }
}

TEST(PropertyList, DuplicateKeysKeepTheLastValueAndLargeDictionariesStayCheap)
{
    // The key "a" comes twice with different values. The second must win, and the pair counts as
    // one entry.
    std::string body = "<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer>";
    // If each new key were compared with all earlier ones, 20000 keys would take about 200 million
    // comparisons. No time is measured; a slow reader shows as a slow test.
    for (int i = 0; i < 20000; ++i)
        body += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
    body += "</dict>";
    const auto list = read(plist(body));
    ASSERT_TRUE(list);
    const auto d = static_cast<CFDictionaryRef>(list.get());
    // The 20000 numbered keys and the one "a" make 20001; 20002 would mean that the duplicate was
    // kept.
    EXPECT_EQ(CFDictionaryGetCount(d), 20001);
    int a = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, CFSTR("a"))), kCFNumberIntType, &a);
    EXPECT_EQ(a, 2);
    // The last key added must be found as well, so an entry lost while the dictionary grew would
    // show up at this end.
    const CFOwned<CFStringRef> key(toCFString(L"k19999"));
    int last = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, key.get())), kCFNumberIntType, &last);
    EXPECT_EQ(last, 19999);
}

} // namespace
} // namespace corvid::cf
