#pragma once

#include "engine/gfx/ThinStrokes.h"
#include "engine/ui/plot/AddedCurveLayer.h"

namespace corvid::graphiceq {

// A response curve of the graphic EQ's editors, its stroke laid by the outline's area near the
// line: a Mix change moves every curve at once, and for a thin curve across the plot that costs
// a fraction of the back end's stroke, a level or two apart from it along the edges.
class GraphicEqCurve : public AddedCurve
{
public:
    void paint(Canvas& canvas) override
    {
        const ThinStrokes outlined;
        BodePlot::paint(canvas);
    }
};

} // namespace corvid::graphiceq
