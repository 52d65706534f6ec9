/*
 * Supplies the fixed positions, sizes and help texts that the shared macro, LFO and envelope pages
 * use in this product. Each function builds its table on the first call and returns the same
 * constant object afterwards, so callers may keep the reference.
 */
#pragma once

#include "products/modular/ui/MacroArea.h"
#include "products/modular/ui/SourcePages.h"

namespace corvid::quenta {

// Where the small host puts the controls of its macro, LFO and envelope pages: wider pages
// under a taller tab row, no side padding, help texts naming the product.
inline const modular::MacroAreaLayout& macroAreaLayout()
{
    // Designated initialisers have to follow the order in which the layout type declares its
    // fields; a field left out takes its default.
    static const modular::MacroAreaLayout layout{
        .gridTop = 0,
        .infoHeight = 40,
        .helpText = L"Macro knobs can be used to modulate most values in Varnick. Click the orange plus icon to set "
                    L"up modulations.",
    };
    return layout;
}

inline const modular::LfoAreaLayout& lfoAreaLayout()
{
    // The plotter covers 145 to 544 across (145 + 399) and 9 to 91 down (9 + 82). The shape bar
    // and the sync bar both start at 92, one unit below it, so a taller plotter would run into the
    // shape bar.
    static const modular::LfoAreaLayout layout{
        .sidePadding = 0,
        .plotter = {.left = 145, .top = 9},
        .plotterSize = {399, 82},
        .plotterHelp = L"The LFO can be used to modulate most values in Varnick. Click the orange link icon to set "
                       L"up modulations.",
        .rate = {.left = 24, .top = 54},
        .syncBar = {.left = 24, .top = 92},
        .modulationKnobs = {.left = 150, .bottom = 31},
        .depth = {.top = 9, .right = 153},
        .phaseKnob = {.left = 39, .top = 17},
        .phaseLabel = {.left = 73, .top = 23},
        .retrigger = {.top = 8, .right = 68},
        .inputSelector = {.right = 68, .bottom = 8},
        .gatePicker = {.top = 8, .right = 23, .bottom = 8},
        .shapeBar = {.left = 145, .top = 92},
        .shapeBarSize = {281, 19},
        .iconFolder = L"wqnt/icons/",
    };
    return layout;
}

inline const modular::EnvelopeAreaLayout& envelopeAreaLayout()
{
    // Plotter, depth, modulation knobs, input selector and gate picker have the same positions as
    // on the LFO page, so they stay put when the user changes between the tabs; move them in both
    // tables. The curve and legato controls take the row under the plotter, each label to the left
    // of its picker: 145 before 183, and 222 from the right before 152.
    static const modular::EnvelopeAreaLayout layout{
        .sidePadding = 0,
        .plotter = {.left = 145, .top = 9},
        .plotterSize = {399, 82},
        .plotterHelp = L"The Envelope can be used to modulate most values in Varnick. Click the orange link icon to "
                       L"set up modulations.",
        .modulationKnobs = {.left = 150, .bottom = 31},
        .depth = {.top = 9, .right = 153},
        .sliderRow = {.left = 29, .top = 8, .bottom = 8},
        .mode = {.top = 8, .right = 68},
        .modeHelp = {},
        .curvePicker = {.left = 183, .top = 97},
        .curveLabel = {.left = 145, .top = 96},
        .legatoPicker = {.top = 97, .right = 152},
        .legatoLabel = {.top = 96, .right = 222},
        .inputSelector = {.right = 68, .bottom = 8},
        .inputSelectorHelp = L"Select the input source for determining when to retrigger.",
        .gatePicker = {.top = 8, .right = 23, .bottom = 8},
    };
    return layout;
}

} // namespace corvid::quenta
