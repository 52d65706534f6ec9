#pragma once

#include "engine/gfx/Font.h"
#include "engine/gfx/Image.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

// A requested font style packed in one word: weight in bits 0-15 (300 light, 400
// normal, 700 bold), width in bits 16-23 (5 normal), slant in bits 24-31 (0 upright,
// 1 italic, 2 oblique).
constexpr uint32_t packFontStyle(int32_t weight, int32_t width, int32_t slant)
{
    return (uint32_t(weight) & 0xFFFFu) | ((uint32_t(width) & 0xFFu) << 16) | ((uint32_t(slant) & 0xFFu) << 24);
}

// The typeface of a family and packed style, made once per process and cached under
// family_slant_width_weight ("Sans_n_5_400"); failures are cached too. "Sans" is the
// Roboto faces of the bundle ("fonts/Roboto-Regular.ttf" and its bold, italic and bold
// italic siblings); a family ending in ".ttf" is that bundle resource; any other name,
// or a resource that is missing, is looked up among the installed families by exact
// name. Empty when nothing is found: text then draws in the default face.
// Main thread.
std::shared_ptr<const Typeface> typefaceFor(const std::wstring& family, uint32_t style);

// The bundle resource decoded as a PNG, once per process; empty (and cached so) when it
// is missing or not an image. Main thread.
std::shared_ptr<const Image> imageFromResource(const std::wstring& name);

// Once per process, at library start-up after the colour theme (the drawing layer needs
// no set-up of its own).
void initGraphics();

// Empties the image cache, then the typeface cache. Run by the library teardown.
void releaseGraphicsCaches();

} // namespace corvid
