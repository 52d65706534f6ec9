#pragma once

#include "engine/gfx/ColorMatrix.h"

#include <cstdint>

namespace corvid {

// The process-wide colours of the user interface (0xAARRGGBB), named as the keys of
// the colour theme file, with their compiled-in values. Colour style keys take their
// defaults from here when a value is made or read without an entry.
struct ThemePalette
{
    uint32_t window_background = 0xFF1E222A;
    uint32_t main_background = 0xFF454341;
    uint32_t panel_background = 0xFF333130;
    uint32_t control_background = 0xFF282625;
    uint32_t foreground = 0xFF898989;
    uint32_t text = 0xFFACACAC;
    uint32_t knob = 0xFF333130;
    uint32_t unimportant_text = 0xFF797876;
    uint32_t passive = 0xFF6A6968;
    uint32_t active = 0xFF6A9DEA;
    uint32_t modulation = 0xFFFF8020;
    uint32_t audio_rate_modulation = 0xFF71C742;
    uint32_t aux_modulation = 0xFFDCC959;
    uint32_t modulation_background = 0xFF000000;
    uint32_t alert = 0xFFBF312E;
    uint32_t encoder = 0xFF5C5B5B;
    uint32_t handle = 0xFFCACACA;
    uint32_t mute = 0xFFAB211E;
    uint32_t solo = 0xFF2F861A;
    uint32_t left = 0xFF61B264;
    uint32_t right = 0xFFB460AE;
    uint32_t mid = 0xFF437DDD;
    uint32_t side = 0xFFD79E4F;
    uint32_t selection_background = 0xFF3C4A60;
    uint32_t selection_foreground = 0xFFEEEEEE;
    uint32_t grid_major = 0xFF434140;
    uint32_t grid_minor = 0xFF353332;
    uint32_t disabled_tint = 0xFF888888;
};

// The current palette (main thread; written only when the theme is loaded).
ThemePalette& themePalette();

// The colour matrix of disabled controls for a palette: each pixel's Rec. 709
// luminance tinted by disabled_tint, plus half of main_background scaled by the
// pixel's alpha; alpha unchanged.
ColorMatrix makeDisabledColorMatrix(const ThemePalette& palette);

// The current matrix of disabled controls, made from the current palette's values
// when the theme is loaded (the compiled-in palette until then).
ColorMatrix& disabledColorMatrix();

} // namespace corvid
