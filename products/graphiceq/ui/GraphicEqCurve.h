#pragma once

#include "engine/gfx/ThinStrokes.h"
#include "engine/ui/plot/BodePlot.h"

#include <memory>
#include <vector>

namespace corvid {
class AdditivePicture;
class Surface;
}

namespace corvid::graphiceq {

// A response curve of the graphic EQ's editors, its stroke laid by the outline's area near the
// line: a Mix change moves every curve at once, and for a thin curve across the plot that costs
// a fraction of the back end's stroke, a level or two apart from it along the edges.
class GraphicEqCurve : public BodePlot
{
public:
    void paint(Canvas& canvas) override
    {
        const ThinStrokes outlined;
        BodePlot::paint(canvas);
    }
    // Within a GraphicEqCurveLayer the layer lays the curve.
    void render(Canvas& canvas, float scale) override
    {
        if (!laidByLayer_)
            BodePlot::render(canvas, scale);
    }

private:
    friend class GraphicEqCurveLayer;
    bool laidByLayer_ = false;
};

// Added curves over the plot, laid as one: as adding them into a transparent layer and laying
// that over, but their kept pictures are summed only where they inked and laid over through that
// area, so a repaint makes and clears no layer the size of its bounds (a Mix change's strips
// span the plot). Where a curve paints without its picture they go through a layer as before.
// The curves fill the layer.
class GraphicEqCurveLayer : public UIComponent
{
public:
    GraphicEqCurveLayer();
    ~GraphicEqCurveLayer() override;
    void addCurve(const std::shared_ptr<GraphicEqCurve>& curve);
    void render(Canvas& canvas, float scale) override;

private:
    std::vector<std::shared_ptr<GraphicEqCurve>> curves_;
    std::vector<AdditivePicture*> pictures_; // scratch of render
    std::shared_ptr<Surface> sum_;
};

} // namespace corvid::graphiceq
