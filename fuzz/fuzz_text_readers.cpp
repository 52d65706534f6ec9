// Arbitrary bytes through the binary string readers and the text parsers.
#include "engine/platform/BinaryStrings.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvid;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    {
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
    std::u16string units(size / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    const std::wstring fromUnits = fromUtf16(units);

    // Raw 32-bit elements, including values that are not code points.
    std::wstring raw(size / 4, L'\0');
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
        if (compareNatural(a, b) != -compareNatural(b, a))
            __builtin_trap(); // the order must stay antisymmetric
    };
    exercise(fromBytes);
    exercise(fromUnits);
    exercise(raw);
    normalizeCompatibility(fromBytes);
    return 0;
}
