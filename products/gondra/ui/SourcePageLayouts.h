/*
 * Supplies two constant tables of positions, sizes and help texts, one for the LFO page and one
 * for the envelope page. Each is built on the first call of its function, and later calls return a
 * reference to the same object, so a caller may keep it.
 */
#pragma once

#include "products/modular/ui/SourcePages.h"

namespace corvid::gondra {

// Where the multiband host puts the controls of its LFO and envelope pages.
inline const modular::LfoAreaLayout& lfoAreaLayout()
{
    // A side left out keeps the struct's default, and entries must follow the struct's order of
    // declaration. The plotter ends at 9 + 82 = 91, and the shape bar starts at 92 with the same
    // left edge and width, so move or resize them together.
    static const modular::LfoAreaLayout layout{
        .sidePadding = 5,
        .plotter = {.left = 133, .top = 9},
        .plotterSize = {317, 82},
        .plotterHelp = L"The LFO can be used to modulate most values in gondra. Click the orange link icon to set "
                       L"up modulations.",
        .rate = {.left = 9, .top = 54},
        .syncBar = {.left = 9, .top = 92},
        .modulationKnobs = {.left = 138, .bottom = 31},
        .depth = {.top = 9, .right = 139},
        .phaseKnob = {.left = 24, .top = 17},
        .phaseLabel = {.left = 58, .top = 23},
        .retrigger = {.top = 8, .right = 53},
        .inputSelector = {.right = 53, .bottom = 8},
        .gatePicker = {.top = 8, .right = 8, .bottom = 8},
        .shapeBar = {.left = 133, .top = 92},
        .shapeBarSize = {317, 19},
        .iconFolder = L"wgnd/icons/",
    };
    return layout;
}

inline const modular::EnvelopeAreaLayout& envelopeAreaLayout()
{
    // The plotter has the same place and size as on the LFO page. The curve and legato controls
    // share the row at 97, below the plotter's end at 91.
    static const modular::EnvelopeAreaLayout layout{
        .sidePadding = 5,
        .plotter = {.left = 133, .top = 9},
        .plotterSize = {317, 82},
        .plotterHelp = L"The Envelope can be used to modulate most values in gondra. Click the orange link icon to "
                       L"set up modulations.",
        .modulationKnobs = {.left = 138, .bottom = 31},
        .depth = {.top = 9, .right = 139},
        .sliderRow = {.left = 14, .top = 8, .bottom = 8},
        .mode = {.top = 8, .right = 53},
        .modeHelp = {},
        .curvePicker = {.left = 168, .top = 97},
        .curveLabel = {.left = 130, .top = 97},
        .legatoPicker = {.top = 97, .right = 139},
        .legatoLabel = {.top = 97, .right = 207},
        .inputSelector = {.right = 53, .bottom = 8},
        .inputSelectorHelp = L"Select the input source the envelope.",
        .gatePicker = {.top = 8, .right = 8, .bottom = 8},
    };
    return layout;
}

} // namespace corvid::gondra
