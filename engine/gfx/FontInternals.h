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

} // namespace corvid::gfxdetail
