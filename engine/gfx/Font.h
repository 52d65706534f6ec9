#pragma once

#include "engine/gfx/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvid {

// Requested style of a typeface: weight 100..900 (400 normal, 700 bold),
// width 1..9 (5 normal) and slant.
struct FontStyle
{
    enum class Slant : uint8_t { Upright = 0, Italic = 1, Oblique = 2 };
    int32_t weight = 400;
    int32_t width = 5;
    Slant slant = Slant::Upright;
};

// One font face (a font file's first face), shared and immutable.
class Typeface
{
public:
    // Empty when the file cannot be read or has no such face.
    static std::shared_ptr<const Typeface> makeFromFile(const std::string& path, int faceIndex = 0);
    // The bytes are not copied: they must outlive the typeface (bundle
    // resources live for the whole process). Empty when they are not a font.
    static std::shared_ptr<const Typeface> makeFromMemory(const void* data, size_t size);
    // The system's best match for a family name and style (its default face
    // when nothing matches); weights above 400 select bold.
    static std::shared_ptr<const Typeface> makeFromName(const std::string& family, FontStyle style);
    // The installed face whose family name is exactly `family` (byte for byte) with the
    // nearest style: |weight difference| + |width difference| + 10000 for another slant,
    // the first of equals. Empty when no installed family has that name.
    static std::shared_ptr<const Typeface> makeFromSystemFamily(const std::string& family, FontStyle style);
    // The system's default sans-serif face, made once per process.
    static std::shared_ptr<const Typeface> makeDefault();

    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    std::string familyName() const { return family; }

private:
    friend struct TypefaceFactory;
    Typeface() = default;

    void* face = nullptr; // the back end's font face
    std::string family;
};

// Vertical metrics of a font at its size, in the units it is drawn in.
struct FontMetrics
{
    float ascent = 0;  // distance from the baseline up to the top of tall glyphs (positive)
    float descent = 0; // distance from the baseline down to the bottom of descenders (positive)
    float leading = 0; // recommended extra space between lines
    bool hasUnderline = false;
    float underlineThickness = 0;
    float underlinePosition = 0; // below the baseline (positive)
};

// A typeface at a size with rendering settings; a small value type. Text is
// laid out one glyph per code point, each advancing by its glyph's advance
// (no kerning or shaping), so measuring and drawing always agree.
class Font
{
public:
    // No enumerator is called None: Xlib defines that name as a macro.
    enum class Hinting : uint8_t { Off, Slight, Normal, Full };

    Font() = default;
    Font(std::shared_ptr<const Typeface> face, float size) : face(std::move(face)) { setSize(size); }

    // Empty means the default typeface.
    const std::shared_ptr<const Typeface>& typeface() const { return face; }
    void setTypeface(std::shared_ptr<const Typeface> t) { face = std::move(t); }
    float size() const { return textSize; }
    // Negative or non-finite sizes become 0 (which draws and measures nothing).
    void setSize(float s) { textSize = (s > 0 && s < 1e6f) ? s : 0; }
    // Glyphs keep fractional positions; without it advances are whole pixels.
    bool isSubpixel() const { return subpixel; }
    void setSubpixel(bool on) { subpixel = on; }
    Hinting hinting() const { return hint; }
    void setHinting(Hinting h) { hint = h; }

    // Advance width of the text; bounds (when given) receives the ink box of
    // the glyphs relative to the origin on the baseline (y down), or an empty
    // rectangle for text without ink.
    float measureText(const char32_t* text, size_t count, Rect* bounds = nullptr) const;
    float measureText(std::u32string_view text, Rect* bounds = nullptr) const
    {
        return measureText(text.data(), text.size(), bounds);
    }
    float measureText(std::wstring_view text, Rect* bounds = nullptr) const
    {
        static_assert(sizeof(wchar_t) == sizeof(char32_t));
        return measureText(reinterpret_cast<const char32_t*>(text.data()), text.size(), bounds);
    }
    // x position of each glyph's origin, the first at 0; xs holds count values.
    void getXPositions(const char32_t* text, size_t count, float* xs) const;
    FontMetrics metrics() const;

private:
    std::shared_ptr<const Typeface> face;
    float textSize = 12;
    bool subpixel = false;
    Hinting hint = Hinting::Normal;
};

} // namespace corvid
