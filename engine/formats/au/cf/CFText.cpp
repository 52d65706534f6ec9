/*
 * Converts between std::wstring and string objects by way of UTF-16 units.
 */
#include "engine/formats/au/cf/CFText.h"

#include "engine/platform/TextConversions.h"

namespace corvid::cf {

CFStringRef toCFString(const std::wstring& text)
{
    const std::u16string units = toUtf16(text);
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(units.data()),
                                        static_cast<CFIndex>(units.size()));
}

std::wstring fromCFString(CFStringRef text)
{
    if (!text || CFGetTypeID(text) != CFStringGetTypeID())
        return {};
    // CFStringGetCharacters copies into memory the caller provides, so the buffer gets its full
    // length first; a character outside the basic plane takes two units.
    std::u16string units(static_cast<size_t>(CFStringGetLength(text)), u'\0');
    CFStringGetCharacters(text, CFRange{0, static_cast<CFIndex>(units.size())},
                          reinterpret_cast<UniChar*>(units.data()));
    return fromUtf16(units);
}

} // namespace corvid::cf
