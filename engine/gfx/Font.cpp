/*
 * Turns font files, memory blocks and family names into faces, and text into placed glyphs that
 * are measured or drawn. Each face is a cairo font face held by a Typeface; those loaded through
 * FreeType also carry a FaceOwner, which goes when cairo drops its last reference. Measuring
 * builds a scaled font for the call, lays the text out and destroys it. Drawing goes through a
 * small per-thread cache instead: keptScaledFont finds or makes an entry, layoutKeptGlyphs fills
 * in glyph indices and advances, and showKeptGlyphs draws from coverage stored in that same entry.
 * The three must therefore be called in that order, with the same text.
 */
#include "engine/gfx/Font.h"

#include "engine/gfx/FontInternals.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <unordered_map>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace corvid {

namespace {

// FreeType's library object is not thread-safe for creating and freeing faces.
std::mutex& freetypeMutex()
{
    static std::mutex m;
    return m;
}

// A failed start is kept too: the initialiser runs once, so every later load through FreeType in
// this process returns null.
FT_Library freetype()
{
    // Made once and kept for the life of the process: faces handed to the
    // back end may be released late, from its caches.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0)
            return FT_Library(nullptr);
        return lib;
    }();
    return library;
}

// What a FreeType face needs while it lives. FreeType reads glyphs from the given memory on demand
// and makes no copy, so the bytes must outlast the face.
struct FaceOwner
{
    FT_Face face = nullptr;
    std::vector<uint8_t> ownedBytes; // file contents; empty for caller-owned memory
};

// The address is the key, not the contents. Besides tying a FaceOwner to its cairo face, it lets
// keptScaledFont recognise faces that were loaded here.
const cairo_user_data_key_t faceOwnerKey{};

// Called by cairo when the last reference to the font face goes, which may be long after the
// Typeface is gone. The face is closed before the owner is deleted, since it still points into
// ownedBytes. The mutex is not recursive, so no code may drop a last face reference while holding
// it.
void destroyFaceOwner(void* p)
{
    auto* owner = static_cast<FaceOwner*>(p);
    {
        std::lock_guard lock(freetypeMutex());
        FT_Done_Face(owner->face);
    }
    delete owner;
}

std::shared_ptr<const Typeface> makeFromOwner(std::unique_ptr<FaceOwner> owner, const uint8_t* data, size_t size,
                                              int faceIndex);

} // namespace

// Friend access for the factories above.
struct TypefaceFactory
{
    // Takes over the caller's reference to `face`; ~Typeface gives it back.
    static std::shared_ptr<Typeface> make(cairo_font_face_t* face, std::string family)
    {
        std::shared_ptr<Typeface> t(new Typeface());
        t->face = face;
        t->family = std::move(family);
        return t;
    }
    static void* faceOf(const Typeface& t) { return t.face; }
};

namespace {

std::shared_ptr<const Typeface> makeFromOwner(std::unique_ptr<FaceOwner> owner, const uint8_t* data, size_t size,
                                              int faceIndex)
{
    // The size must fit FreeType's signed length. A negative index is refused because FreeType
    // takes it as a question about the file, not as a request for a face.
    if (!data || size == 0 || size > size_t(std::numeric_limits<FT_Long>::max()) || faceIndex < 0)
        return nullptr;
    FT_Library lib = freetype();
    if (!lib)
        return nullptr;
    {
        std::lock_guard lock(freetypeMutex());
        if (FT_New_Memory_Face(lib, data, FT_Long(size), FT_Long(faceIndex), &owner->face) != 0)
            return nullptr;
    }
    // Copied while the owner is still held here; a font may have no family name, which gives an
    // empty string.
    std::string family = owner->face->family_name ? owner->face->family_name : "";
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(owner->face, 0);
    // If the key cannot be attached, cairo will never call destroyFaceOwner, so the FreeType face
    // is closed by hand below, after the cairo face that refers to it. The owner's bytes go last,
    // when the parameter is destroyed.
    if (cairo_font_face_set_user_data(face, &faceOwnerKey, owner.get(), destroyFaceOwner) != CAIRO_STATUS_SUCCESS)
    {
        cairo_font_face_destroy(face);
        std::lock_guard lock(freetypeMutex());
        FT_Done_Face(owner->face);
        return nullptr;
    }
    owner.release(); // now freed with the back end's face
    // From here on destroying the cairo face also runs destroyFaceOwner, so this path must not
    // close the FreeType face a second time.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS)
    {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    return TypefaceFactory::make(face, std::move(family));
}

} // namespace

std::shared_ptr<const Typeface> Typeface::makeFromFile(const std::string& path, int faceIndex)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    auto owner = std::make_unique<FaceOwner>();
    owner->ownedBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Taken before the move: handing over the unique_ptr leaves the FaceOwner where it is, so the
    // pointer stays good. An empty file arrives as size 0 and gives null.
    const uint8_t* data = owner->ownedBytes.data();
    const size_t size = owner->ownedBytes.size();
    return makeFromOwner(std::move(owner), data, size, faceIndex);
}

// The bytes are not copied. The caller must keep them until the cairo face is gone, and cached
// scaled fonts can hold that longer than the returned Typeface lives.
std::shared_ptr<const Typeface> Typeface::makeFromMemory(const void* data, size_t size)
{
    return makeFromOwner(std::make_unique<FaceOwner>(), static_cast<const uint8_t*>(data), size, 0);
}

// Leaves the choice of file to cairo. The style is reduced to what its simple faces can express: a
// weight of 500 becomes bold, 400 stays normal, and the width is ignored. Such faces carry no
// FaceOwner, so showKeptGlyphs leaves their glyphs to cairo.
std::shared_ptr<const Typeface> Typeface::makeFromName(const std::string& family, FontStyle style)
{
    const cairo_font_slant_t slant = style.slant == FontStyle::Slant::Italic    ? CAIRO_FONT_SLANT_ITALIC
                                     : style.slant == FontStyle::Slant::Oblique ? CAIRO_FONT_SLANT_OBLIQUE
                                                                                 : CAIRO_FONT_SLANT_NORMAL;
    const cairo_font_weight_t weight = style.weight > 400 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL;
    cairo_font_face_t* face = cairo_toy_font_face_create(family.c_str(), slant, weight);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS)
    {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    return TypefaceFactory::make(face, family);
}

namespace {

// Font widths on the 1..9 scale of FontStyle from fontconfig's percentages.
int widthClass(int fcWidth)
{
    // The nearest percentage wins, and a tie keeps the narrower class. 105 is 5 from 100 and 8
    // from 113, giving class 5; 81 is 6 from both 75 and 87, giving class 3.
    static constexpr int percents[] = {50, 63, 75, 87, 100, 113, 125, 150, 200};
    int best = 0;
    for (int i = 1; i < 9; ++i)
        if (std::abs(percents[i] - fcWidth) < std::abs(percents[best] - fcWidth))
            best = i;
    return best + 1;
}

FontStyle::Slant slantOf(int fcSlant)
{
    if (fcSlant == FC_SLANT_ITALIC)
        return FontStyle::Slant::Italic;
    if (fcSlant == FC_SLANT_OBLIQUE)
        return FontStyle::Slant::Oblique;
    return FontStyle::Slant::Upright;
}

} // namespace

// Picks the installed font closest in style among those whose family name matches exactly, case
// included. Unlike makeFromName there is no substitution: an unknown family gives null.
std::shared_ptr<const Typeface> Typeface::makeFromSystemFamily(const std::string& family, FontStyle style)
{
    if (family.empty() || !FcInit())
        return nullptr;
    // An empty pattern matches every installed font; the family is compared by hand below.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_WIDTH, FC_SLANT, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* fonts = (pattern && objects) ? FcFontList(nullptr, pattern, objects) : nullptr;
    std::string bestFile;
    int bestIndex = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        bool named = false;
        FcChar8* name = nullptr;
        // A font can list several family names, for example one per language, so they are tried
        // until the index runs out.
        for (int n = 0; !named && FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n)
            named = family == reinterpret_cast<const char*>(name);
        FcChar8* file = nullptr;
        if (!named || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        // A property the font does not state keeps its default here, so it is ranked as a regular,
        // normal-width, upright face.
        int weight = FC_WEIGHT_REGULAR, width = FC_WIDTH_NORMAL, slant = FC_SLANT_ROMAN, index = 0;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_WIDTH, 0, &width);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // Weights are compared on the OpenType scale. For 400, width 5, upright: a 500 of the same
        // width scores 100, a 400 of width 3 scores 2, and an italic 400 scores 10000. So a wrong
        // slant outweighs ordinary weight and width differences, and width mostly settles near
        // ties.
        const long distance = std::abs(FcWeightToOpenType(weight) - style.weight)
                              + std::abs(widthClass(width) - style.width)
                              + (slantOf(slant) != style.slant ? 10000 : 0);
        // Strictly less, so the first font listed wins a tie.
        if (distance < bestDistance) {
            bestDistance = distance;
            // Copied, because the name belongs to the font set destroyed below.
            bestFile = reinterpret_cast<const char*>(file);
            bestIndex = index; // the upper 16 bits name a variation instance, as FreeType takes it
        }
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return bestFile.empty() ? nullptr : makeFromFile(bestFile, bestIndex);
}

std::shared_ptr<const Typeface> Typeface::makeDefault()
{
    static const std::shared_ptr<const Typeface> face = makeFromName("sans-serif", FontStyle{});
    return face;
}

// Drops one reference only; scaled fonts and cache entries hold their own, so the face itself may
// live on.
Typeface::~Typeface()
{
    if (face)
        cairo_font_face_destroy(static_cast<cairo_font_face_t*>(face));
}

namespace gfxdetail {

// The result is borrowed: no reference is added, so a caller that keeps the face must take one. A
// font without a typeface gets the default face.
cairo_font_face_t* fontFace(const Font& font)
{
    if (font.typeface() && TypefaceFactory::faceOf(*font.typeface()))
        return static_cast<cairo_font_face_t*>(TypefaceFactory::faceOf(*font.typeface()));
    static const auto fallback = Typeface::makeDefault();
    return fallback ? static_cast<cairo_font_face_t*>(TypefaceFactory::faceOf(*fallback)) : nullptr;
}

// The caller owns the result and must destroy it. Null means no face, a size that is not positive
// (written so that NaN fails too), or a refusal by cairo, which reports errors through an object
// that still has to be destroyed.
cairo_scaled_font_t* makeScaledFont(const Font& font, const cairo_matrix_t& ctm)
{
    cairo_font_face_t* face = fontFace(font);
    if (!face || !(font.size() > 0))
        return nullptr;
    cairo_matrix_t fontMatrix;
    cairo_matrix_init_scale(&fontMatrix, font.size(), font.size());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, font.isSubpixel() ? CAIRO_HINT_METRICS_OFF : CAIRO_HINT_METRICS_ON);
    switch (font.hinting())
    {
    case Font::Hinting::Off: cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE); break;
    case Font::Hinting::Slight: cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT); break;
    case Font::Hinting::Normal: cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_MEDIUM); break;
    case Font::Hinting::Full: cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL); break;
    }
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS)
    {
        cairo_scaled_font_destroy(scaled);
        return nullptr;
    }
    return scaled;
}

// Places one glyph per code point along a straight baseline, without kerning or ligatures, and
// returns the total advance. With advances 5 and 6 from x = 10 the glyphs stand at 10 and 15 and
// the result is 11.
double layoutGlyphs(cairo_scaled_font_t* font, const char32_t* text, size_t count, double x, double y,
                    std::vector<cairo_glyph_t>& glyphs)
{
    glyphs.clear();
    if (!font || !text || count == 0)
        return 0;
    glyphs.resize(count);
    FT_Face face = cairo_ft_scaled_font_lock_face(font);
    for (size_t i = 0; i < count; ++i)
    {
        const char32_t c = text[i];
        // Surrogates and values past the Unicode range get glyph 0, the font's missing-glyph
        // shape, so glyphs stay one to one with the text.
        const bool valid = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        glyphs[i].index = (face && valid) ? FT_Get_Char_Index(face, FT_ULong(c)) : 0;
    }
    // Unlocked before the extents are asked for, as cairo may need the face itself to load a
    // glyph.
    if (face)
        cairo_ft_scaled_font_unlock_face(font);
    double pen = x;
    for (cairo_glyph_t& g : glyphs)
    {
        g.x = pen;
        g.y = y;
        cairo_glyph_t origin{g.index, 0, 0};
        cairo_text_extents_t ext;
        cairo_scaled_font_glyph_extents(font, &origin, 1, &ext);
        pen += ext.x_advance;
    }
    return pen - x;
}

namespace {

// Horizontal places of a glyph within a device pixel that get coverage of their own.
constexpr int glyphPhases = 4;
// Glyph coverage larger than this either way is left to the back end.
constexpr int largestGlyphMask = 2048;

} // namespace

struct SurfaceOwner
{
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// One cache slot. The face, size, subpixel flag, hinting and matrix form its key; the rest is what
// has been worked out under that key. A null `scaled` marks an empty slot.
struct KeptScaledFont
{
    cairo_font_face_t* face = nullptr; // one reference held, so its address names it while kept
    float size = 0;
    bool subpixel = false;
    Font::Hinting hinting = Font::Hinting::Normal;
    cairo_matrix_t ctm{}; // without its translation, which the scaled font ignores
    cairo_scaled_font_t* scaled = nullptr; // one reference held
    uint64_t lastUse = 0;
    // How the back end loads this font's glyphs; -1 where that is not known (faces the
    // back end found through the system's font configuration, which may add its own).
    int32_t loadFlags = -1;
    // A glyph's coverage with its origin at a whole device pixel plus a phase.
    struct Mask
    {
        std::unique_ptr<cairo_surface_t, SurfaceOwner> coverage; // A8; null for a glyph without ink
        int left = 0;                                            // device pixels from the origin
        // Rows from the baseline to the mask's top edge, counted downwards, so negative for ink
        // above the baseline.
        int top = 0;
        // Set even when rendering fails, so a glyph that cannot be drawn here is not tried again
        // on each draw.
        bool made = false;
        bool drawable = false; // false: the back end draws this glyph itself
    };
    struct Glyph
    {
        unsigned long index;
        double advance;
        std::array<Mask, glyphPhases> masks{};
    };
    // Filled as code points are first drawn; looked up without allocating after that.
    std::unordered_map<char32_t, Glyph> glyphs;
};

namespace {

// Making a scaled font per draw costs a font-map look-up, and laying out asked the back end for
// every glyph's index and advance again: a label redrawn with a new value paid both each time.
struct KeptScaledFonts
{
    std::array<KeptScaledFont, 8> entries;
    // Counts uses; the entry with the smallest lastUse is replaced first.
    uint64_t clock = 0;
    ~KeptScaledFonts()
    {
        for (KeptScaledFont& k : entries)
            if (k.scaled) {
                cairo_scaled_font_destroy(k.scaled);
                cairo_font_face_destroy(k.face);
            }
    }
};

// The scaled font ignores the translation: texts drawn at other places share one.
bool sameKeptMatrix(const cairo_matrix_t& a, const cairo_matrix_t& b)
{
    // Compared exactly, so even a tiny change of scale, as in a zoom animation, takes a new entry.
    return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy;
}

// The load flags the back end uses for a face it was handed with none of its own, under the
// options makeScaledFont sets (grey antialiasing).
int32_t backendLoadFlags(Font::Hinting hinting)
{
    // Must stay in step with the hint styles in makeScaledFont, or masks would differ from glyphs
    // cairo draws. Normal and Full meet because FreeType's normal target is part of its default
    // flags.
    switch (hinting)
    {
    case Font::Hinting::Off: return FT_LOAD_NO_HINTING;
    case Font::Hinting::Slight: return FT_LOAD_TARGET_LIGHT;
    case Font::Hinting::Normal:
    case Font::Hinting::Full: break;
    }
    return FT_LOAD_DEFAULT;
}

// Renders the glyph's coverage as the back end renders a glyph (face at the device size, same
// load flags, FreeType's rasterizer), with the outline moved right by the phase first.
void makeMask(KeptScaledFont& kept, unsigned long index, int phase, KeptScaledFont::Mask& mask)
{
    mask.made = true;
    FT_Face face = cairo_ft_scaled_font_lock_face(kept.scaled);
    if (!face)
        return;
    // Glyphs stored as bitmaps have no outline to shift or render, so they stay undrawable here
    // and go to cairo.
    if (FT_Load_Glyph(face, FT_UInt(index), kept.loadFlags) == 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        FT_Outline& outline = face->glyph->outline;
        // FreeType counts in 64ths of a pixel: phase 3 of 4 moves the outline by 48, three
        // quarters of a pixel.
        FT_Outline_Translate(&outline, FT_Pos(phase * 64 / glyphPhases), 0);
        FT_BBox box;
        FT_Outline_Get_CBox(&outline, &box);
        // Rounds the box outwards to whole pixels, for negative values too: xMin -10 becomes -64
        // and xMax 70 becomes 128, a width of 3 pixels. The box encloses the control points, so it
        // may exceed the ink but never cuts it.
        box.xMin &= -64;
        box.yMin &= -64;
        box.xMax = (box.xMax + 63) & -64;
        box.yMax = (box.yMax + 63) & -64;
        const FT_Pos width = (box.xMax - box.xMin) / 64, height = (box.yMax - box.yMin) / 64;
        if (width <= 0 || height <= 0)
            mask.drawable = true; // no ink (a space)
        else if (width <= largestGlyphMask && height <= largestGlyphMask)
        {
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, int(width), int(height));
            mask.coverage.reset(s);
            if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
            {
                cairo_surface_flush(s);
                FT_Bitmap bitmap{};
                bitmap.rows = unsigned(height);
                bitmap.width = unsigned(width);
                bitmap.pitch = cairo_image_surface_get_stride(s);
                bitmap.buffer = cairo_image_surface_get_data(s);
                bitmap.num_grays = 256;
                bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
                // Puts the box's lower left corner at the origin, where the bitmap begins. The box
                // keeps its old values, which give the mask's offsets below.
                FT_Outline_Translate(&outline, -box.xMin, -box.yMin);
                mask.drawable = FT_Outline_Get_Bitmap(face->glyph->library, &outline, &bitmap) == 0;
                cairo_surface_mark_dirty(s);
                mask.left = int(box.xMin / 64);
                // FreeType's y runs up and the device's down: yMax 448 gives -7, seven rows above
                // the baseline.
                mask.top = int(-box.yMax / 64);
            }
            if (!mask.drawable)
                mask.coverage.reset();
        }
    }
    cairo_ft_scaled_font_unlock_face(kept.scaled);
}

} // namespace

// The cache belongs to the calling thread, so it needs no lock. The returned entry is borrowed,
// and holds until a later call on that thread reuses its slot.
KeptScaledFont* keptScaledFont(const Font& font, const cairo_matrix_t& ctm)
{
    thread_local KeptScaledFonts kept;
    cairo_font_face_t* face = fontFace(font);
    if (!face || !(font.size() > 0))
        return nullptr;
    KeptScaledFont* oldest = &kept.entries[0];
    for (KeptScaledFont& k : kept.entries) {
        if (k.scaled && k.face == face && k.size == font.size() && k.subpixel == font.isSubpixel() &&
            k.hinting == font.hinting() && sameKeptMatrix(k.ctm, ctm)) {
            k.lastUse = ++kept.clock;
            return &k;
        }
        // An empty slot is taken before a used one: once `oldest` is empty, the second test can no
        // longer move it to a filled slot.
        if (!k.scaled || (oldest->scaled && k.lastUse < oldest->lastUse))
            oldest = &k;
    }
    // Made before anything is evicted, so a failure leaves the cache as it was.
    cairo_scaled_font_t* scaled = makeScaledFont(font, ctm);
    if (!scaled)
        return nullptr;
    if (oldest->scaled) {
        cairo_scaled_font_destroy(oldest->scaled);
        cairo_font_face_destroy(oldest->face);
    }
    *oldest = KeptScaledFont{};
    oldest->face = cairo_font_face_reference(face);
    oldest->size = font.size();
    oldest->subpixel = font.isSubpixel();
    oldest->hinting = font.hinting();
    oldest->ctm = ctm;
    oldest->ctm.x0 = oldest->ctm.y0 = 0;
    oldest->scaled = scaled;
    // Only faces loaded through makeFromOwner carry this key. For others the flags stay -1, which
    // keeps showKeptGlyphs from rendering them itself.
    if (cairo_font_face_get_user_data(face, &faceOwnerKey))
        oldest->loadFlags = backendLoadFlags(font.hinting());
    oldest->lastUse = ++kept.clock;
    return oldest;
}

cairo_scaled_font_t* scaledFontOf(const KeptScaledFont& kept) { return kept.scaled; }

// Gives the same places as layoutGlyphs, but asks the font only about code points this entry has
// not met. The first pass over the text lets a fully known string skip locking the face.
double layoutKeptGlyphs(KeptScaledFont& kept, const char32_t* text, size_t count, double x, double y,
                        std::vector<cairo_glyph_t>& glyphs)
{
    glyphs.clear();
    if (!text || count == 0)
        return 0;
    bool missing = false;
    for (size_t i = 0; i < count && !missing; ++i)
        missing = !kept.glyphs.contains(text[i]);
    if (missing) {
        FT_Face face = cairo_ft_scaled_font_lock_face(kept.scaled);
        // Nothing is stored in this case, so showKeptGlyphs may find no entry for these code
        // points and leaves them to cairo.
        if (!face)
            return layoutGlyphs(kept.scaled, text, count, x, y, glyphs);
        std::vector<char32_t> added;
        for (size_t i = 0; i < count; ++i) {
            const char32_t c = text[i];
            if (kept.glyphs.contains(c))
                continue;
            const bool valid = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
            // The advance is a placeholder until the loop below, which runs after unlocking.
            // Adding the entry at once also makes a repeated character count as known.
            kept.glyphs[c] = {valid ? FT_Get_Char_Index(face, FT_ULong(c)) : 0, 0};
            added.push_back(c);
        }
        cairo_ft_scaled_font_unlock_face(kept.scaled);
        for (const char32_t c : added) {
            KeptScaledFont::Glyph& g = kept.glyphs[c];
            cairo_glyph_t origin{g.index, 0, 0};
            cairo_text_extents_t ext;
            cairo_scaled_font_glyph_extents(kept.scaled, &origin, 1, &ext);
            g.advance = ext.x_advance;
        }
    }
    glyphs.resize(count);
    double pen = x;
    for (size_t i = 0; i < count; ++i) {
        // Cannot miss: the passes above added each code point that was absent.
        const KeptScaledFont::Glyph& g = kept.glyphs.find(text[i])->second;
        glyphs[i] = {g.index, pen, y};
        pen += g.advance;
    }
    return pen - x;
}

// `text` must be what `glyphs` was laid out from, entry for entry, and `ctm` the context's current
// matrix. The glyph list is used up: its front is overwritten with those left for cairo.
void showKeptGlyphs(cairo_t* cr, KeptScaledFont& kept, const char32_t* text, std::vector<cairo_glyph_t>& glyphs,
                    const cairo_matrix_t& ctm)
{
    size_t left = glyphs.size(); // glyphs the back end still draws, moved to the front
    // Stored masks fit only upright, unmirrored text with fractional positions; anything else goes
    // to cairo whole.
    const bool placed = kept.subpixel && kept.loadFlags >= 0 && ctm.xy == 0 && ctm.yx == 0 && ctm.xx > 0 &&
                        ctm.yy > 0;
    if (placed)
    {
        left = 0;
        cairo_save(cr);
        cairo_identity_matrix(cr); // the source stays where it was set
        double clipLeft, clipTop, clipRight, clipBottom;
        cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
        // Rounded outwards to whole pixels, and bounded first because converting an out-of-range
        // double to int is undefined.
        const IRect clip{int(std::max(std::floor(clipLeft), -1e8)), int(std::max(std::floor(clipTop), -1e8)),
                         int(std::min(std::ceil(clipRight), 1e8)), int(std::min(std::ceil(clipBottom), 1e8))};
        struct Placed
        {
            const KeptScaledFont::Mask* mask;
            IRect at; // device pixels
        };
        // Kept between calls, as the glyphs: the buffers only grow.
        thread_local std::vector<Placed> run;
        thread_local std::vector<uint8_t> coverage;
        run.clear();
        // Starts inside out, so the first visible glyph sets all four sides and a run without ink
        // fails the size test below.
        IRect inked{clip.right, clip.bottom, clip.left, clip.top};
        for (size_t i = 0; i < glyphs.size(); ++i)
        {
            const cairo_glyph_t g = glyphs[i];
            const double x = ctm.xx * g.x + ctm.x0, y = ctm.yy * g.y + ctm.y0;
            // Rounds to the nearest quarter pixel, then splits off the whole pixel. 10.3 gives 41
            // steps: pixel 10, phase 1. 10.9 gives 44: pixel 11, phase 0. -0.3 gives -1: pixel -1,
            // phase 3, since floor keeps the phase from going negative.
            const double steps = std::floor(x * glyphPhases + 0.5);
            const double whole = std::floor(steps / glyphPhases);
            const double row = std::floor(y + 0.5); // baselines stay on whole pixels, as hinted
            KeptScaledFont::Mask* mask = nullptr;
            const auto found = kept.glyphs.find(text[i]);
            // The limits keep the int conversions below in range; NaN fails them as well and goes
            // to cairo.
            if (found != kept.glyphs.end() && std::abs(whole) < 1e7 && std::abs(row) < 1e7)
            {
                const int phase = std::clamp(int(steps - whole * glyphPhases), 0, glyphPhases - 1);
                mask = &found->second.masks[size_t(phase)];
                if (!mask->made)
                    makeMask(kept, g.index, phase, *mask);
            }
            if (!mask || !mask->drawable)
            {
                // `left` never passes `i`, so no glyph still to be read is overwritten.
                glyphs[left++] = g;
                continue;
            }
            if (!mask->coverage)
                continue;
            const int gx = int(whole) + mask->left, gy = int(row) + mask->top;
            const IRect at{gx, gy, gx + cairo_image_surface_get_width(mask->coverage.get()),
                           gy + cairo_image_surface_get_height(mask->coverage.get())};
            if (at.right <= clip.left || at.left >= clip.right || at.bottom <= clip.top || at.top >= clip.bottom)
                continue;
            // The mask pointer stays good for the whole run: nothing is added to the glyph map
            // here, and making a mask fills its slot in place.
            run.push_back({mask, at});
            inked = {std::min(inked.left, std::max(at.left, clip.left)), std::min(inked.top, std::max(at.top, clip.top)),
                     std::max(inked.right, std::min(at.right, clip.right)),
                     std::max(inked.bottom, std::min(at.bottom, clip.bottom))};
        }
        // The run's coverage summed into one mask and drawn at once: glyph by glyph, the back
        // end's set-up for each operation costs more than the glyph.
        if (!run.empty() && inked.right > inked.left && inked.bottom > inked.top)
        {
            const int width = inked.right - inked.left, height = inked.bottom - inked.top;
            const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
            coverage.assign(size_t(stride) * size_t(height), 0);
            for (const Placed& p : run)
            {
                cairo_surface_t* m = p.mask->coverage.get();
                const uint8_t* src = cairo_image_surface_get_data(m);
                const int srcStride = cairo_image_surface_get_stride(m);
                // Trims the glyph to the drawn area; the offsets below then skip the trimmed rows
                // and columns in both buffers.
                const int x0 = std::max(p.at.left, inked.left), x1 = std::min(p.at.right, inked.right);
                const int y0 = std::max(p.at.top, inked.top), y1 = std::min(p.at.bottom, inked.bottom);
                for (int yy = y0; yy < y1; ++yy)
                {
                    const uint8_t* from = src + size_t(yy - p.at.top) * size_t(srcStride) + size_t(x0 - p.at.left);
                    uint8_t* to = coverage.data() + size_t(yy - inked.top) * size_t(stride) + size_t(x0 - inked.left);
                    // Where glyphs overlap, the coverages add up to at most full: 200 and 100 give
                    // 255 instead of wrapping to 44.
                    for (int xx = 0; xx < x1 - x0; ++xx)
                        to[xx] = uint8_t(std::min(255, to[xx] + from[xx]));
                }
            }
            cairo_surface_t* mask =
                cairo_image_surface_create_for_data(coverage.data(), CAIRO_FORMAT_A8, width, height, stride);
            cairo_mask_surface(cr, mask, inked.left, inked.top);
            cairo_surface_finish(mask); // the buffer is reused
            cairo_surface_destroy(mask);
        }
        cairo_restore(cr);
    }
    // Runs after the restore because these glyphs still hold user-space places and need the
    // caller's matrix.
    if (left > 0)
        cairo_show_glyphs(cr, glyphs.data(), int(left));
}

} // namespace gfxdetail

namespace {

cairo_matrix_t identity()
{
    cairo_matrix_t m;
    cairo_matrix_init_identity(&m);
    return m;
}

} // namespace

// Returns the advance, which counts spaces and can differ from the ink's width. The bounds enclose
// the ink relative to an origin on the baseline, with y downwards, and stay empty for text without
// ink or a font that cannot be made.
float Font::measureText(const char32_t* text, size_t count, Rect* bounds) const
{
    if (bounds)
        *bounds = {};
    cairo_scaled_font_t* scaled = gfxdetail::makeScaledFont(*this, identity());
    if (!scaled)
        return 0;
    std::vector<cairo_glyph_t> glyphs;
    const double advance = gfxdetail::layoutGlyphs(scaled, text, count, 0, 0, glyphs);
    if (bounds && !glyphs.empty())
    {
        cairo_text_extents_t ext;
        cairo_scaled_font_glyph_extents(scaled, glyphs.data(), int(glyphs.size()), &ext);
        if (ext.width > 0 && ext.height > 0)
            *bounds = {float(ext.x_bearing), float(ext.y_bearing), float(ext.x_bearing + ext.width),
                       float(ext.y_bearing + ext.height)};
    }
    cairo_scaled_font_destroy(scaled);
    return float(advance);
}

// `xs` must have room for `count` values. Each receives the start of its glyph, with the first at
// 0; the end of the last is not given. On failure they are zeros.
void Font::getXPositions(const char32_t* text, size_t count, float* xs) const
{
    if (!xs)
        return;
    std::fill(xs, xs + count, 0.0f);
    cairo_scaled_font_t* scaled = gfxdetail::makeScaledFont(*this, identity());
    if (!scaled)
        return;
    std::vector<cairo_glyph_t> glyphs;
    gfxdetail::layoutGlyphs(scaled, text, count, 0, 0, glyphs);
    for (size_t i = 0; i < glyphs.size(); ++i)
        xs[i] = float(glyphs[i].x);
    cairo_scaled_font_destroy(scaled);
}

FontMetrics Font::metrics() const
{
    FontMetrics m;
    cairo_scaled_font_t* scaled = gfxdetail::makeScaledFont(*this, identity());
    if (!scaled)
        return m;
    cairo_font_extents_t ext;
    cairo_scaled_font_extents(scaled, &ext);
    m.ascent = float(ext.ascent);
    m.descent = float(ext.descent);
    // The line height's surplus over ascent and descent: 14 with 9 and 3 gives 2. Some fonts state
    // a smaller height, which counts as 0, not as a negative gap.
    m.leading = float(std::max(0.0, ext.height - ext.ascent - ext.descent));
    if (FT_Face face = cairo_ft_scaled_font_lock_face(scaled))
    {
        if (FT_IS_SCALABLE(face) && face->units_per_EM > 0 && face->underline_thickness > 0)
        {
            // Font units to text units: at size 20 with 1000 units per em, a thickness of 50
            // becomes 1. The position changes sign because the font's y runs up, so -100 becomes 2
            // below the baseline.
            const double unit = double(textSize) / face->units_per_EM;
            m.hasUnderline = true;
            m.underlineThickness = float(face->underline_thickness * unit);
            m.underlinePosition = float(-face->underline_position * unit);
        }
        cairo_ft_scaled_font_unlock_face(scaled);
    }
    cairo_scaled_font_destroy(scaled);
    return m;
}

} // namespace corvid
