#pragma once

#include "engine/ui/plot/BodePlot.h"

#include <memory>
#include <vector>

namespace corvid {

class AdditivePicture;
class Surface;

// A curve of an AddedCurveLayer: within one the layer lays it, with the others; alone it
// renders as any plot.
class AddedCurve : public BodePlot
{
public:
    void render(Canvas& canvas, float scale) override
    {
        if (!laidByLayer_)
            BodePlot::render(canvas, scale);
    }

private:
    friend class AddedCurveLayer;
    bool laidByLayer_ = false;
};

// Added curves over a plot, laid as one: as adding them into a transparent layer and laying
// that over, but their kept pictures are summed only where they inked and laid over through that
// area, so a repaint makes and clears no layer the size of its bounds (a Mix change's strips
// span the plot). Where a curve paints without its picture they go through a layer as before.
// The curves fill the layer.
class AddedCurveLayer : public UIComponent
{
public:
    AddedCurveLayer();
    ~AddedCurveLayer() override;
    void addCurve(const std::shared_ptr<AddedCurve>& curve);
    void render(Canvas& canvas, float scale) override;

private:
    std::vector<std::shared_ptr<AddedCurve>> curves_;
    std::vector<AdditivePicture*> pictures_; // scratch of render
    std::shared_ptr<Surface> sum_;
};

} // namespace corvid
