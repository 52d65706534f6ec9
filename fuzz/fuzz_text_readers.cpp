// Arbitrary bytes through the binary string readers and the text parsers.
#include "engine/platform/BinaryStrings.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "fuzz/FuzzSeeds.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

// Runs one input through the string readers as a stream, then through the text functions as three
// wide strings: decoded from UTF-8, decoded from UTF-16 and copied raw. Most results are dropped,
// so those calls only have to return normally; the one result checked is the natural order. No
// state is kept between inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvid;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    {
        // Ends only once a read leaves the stream no longer good, so a reader that neither
        // consumes nor fails would hang here.
        std::istringstream in(bytes);
        while (in.good())
            readString(in);
    }
    {
        std::istringstream in(bytes);
        while (in.good())
            readWideString(in);
    }

    const std::wstring fromBytes = fromUtf8(bytes);
    // Division drops an odd tail: 7 bytes give three 16-bit units and one 32-bit element.
    std::u16string units(size / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    const std::wstring fromUnits = fromUtf16(units);

    // Raw 32-bit elements, including values that are not code points.
    std::wstring raw(size / 4, L'\0');
    // The copy relies on wchar_t being four bytes wide.
    if (!raw.empty())
        std::memcpy(raw.data(), data, raw.size() * 4);

    auto exercise = [](const std::wstring& text) {
        toUtf8(text);
        toUtf16(text);
        parseVersion(text);
        naturalSortKey(text);
        splitPath(text);
        const std::wstring a = text.substr(0, text.size() / 2);
        const std::wstring b = text.substr(text.size() / 2);
        // Needs exact negation, not just opposite signs, and 0 both ways for equal halves.
        if (compareNatural(a, b) != -compareNatural(b, a))
            __builtin_trap(); // the order must stay antisymmetric
    };
    exercise(fromBytes);
    exercise(fromUnits);
    exercise(raw);
    normalizeCompatibility(fromBytes);
    return 0;
}

std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    using namespace corvid;
    std::vector<Seed> out;
    // Length-prefixed strings as the binary formats write them.
    std::ostringstream strings;
    writeString("Gain", strings);
    writeWideString(L"Voix \u00e9t\u00e9 \u65e5\u672c", strings);
    writeString("", strings);
    writeWideString(L"Presets/User/Warm 2", strings);
    out.push_back({"strings", strings.str()});
    // Texts: versions, natural order, paths, compatibility forms.
    out.push_back({"version", toUtf8(formatVersion(parseVersion(L"1.0.9")))});
    out.push_back({"natural-order", "Take 10 Take 9 take 9b"});
    out.push_back({"path", toUtf8(joinPath(splitPath(L"/Presets/Factory/Bright Room")))});
    out.push_back({"compatibility", toUtf8(L"\ufb01 \u2460 \uff21 \u00bd")});
    const std::u16string units = u"Gr\u00fc\u00dfe \U0001f3b5";
    // Units are stored in memory order, as the input is copied back; these 8 units, the last two a
    // surrogate pair, make 16 bytes.
    out.push_back({"utf16", std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2)});
    return out;
}
