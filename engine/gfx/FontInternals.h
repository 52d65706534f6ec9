#pragma once

// Back-end details shared by the drawing layer's own sources only.

#include "engine/gfx/Font.h"

#include <cairo.h>

#include <vector>

namespace corvid::gfxdetail {

// The typeface's back-end face, or the default one; never null.
cairo_font_face_t* fontFace(const Font& font);
// A scaled font for drawing under the given transform; null when the font
// cannot be used (size 0, broken face). The caller destroys it.
cairo_scaled_font_t* makeScaledFont(const Font& font, const cairo_matrix_t& ctm);
// One glyph per code point, placed from (x, y) by the glyphs' advances in the
// scaled font's user space. Returns the total advance.
double layoutGlyphs(cairo_scaled_font_t* font, const char32_t* text, size_t count, double x, double y,
                    std::vector<cairo_glyph_t>& glyphs);

// A scaled font the calling thread keeps for later draws with the same font and transform, with
// the glyph index and advance of each code point once drawn. A few are kept, the least
// recently used dropped. Null when the font cannot be used; valid until the thread's next call.
struct KeptScaledFont;
KeptScaledFont* keptScaledFont(const Font& font, const cairo_matrix_t& ctm);
cairo_scaled_font_t* scaledFontOf(const KeptScaledFont& kept);
// layoutGlyphs through the kept font's table: the same glyphs and positions.
double layoutKeptGlyphs(KeptScaledFont& kept, const char32_t* text, size_t count, double x, double y,
                        std::vector<cairo_glyph_t>& glyphs);
// Draws glyphs laid out by layoutKeptGlyphs for text with the context's source and a bounded
// operator (glyphs left to the back end are a second operation). The back end puts every
// glyph on a whole device pixel, which spaces letters unevenly once advances are fractional;
// fonts that keep fractional positions are placed here to a quarter of a device pixel instead
// (under transforms that only scale and move, for faces whose loading is known). Baselines
// stay on whole pixels. ctm is the transform the glyphs were laid out under; the glyphs may be
// reordered.
void showKeptGlyphs(cairo_t* cr, KeptScaledFont& kept, const char32_t* text, std::vector<cairo_glyph_t>& glyphs,
                    const cairo_matrix_t& ctm);

} // namespace corvid::gfxdetail
