#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>
#include <utility>
#include <vector>

namespace corvid {

class Axis;
class Curve;
struct IndexRange;

// Draws curves against an x and a y axis: fills the plot with the panel colour and draws
// each visible curve as a polyline through its samples (with dots when they lie more than
// 8 units apart) or, when there are 1.5 samples per unit or more, as a band between
// per-column minima and maxima. Repaints when an axis or a curve announces a change.
// Main thread only.
class Graph : public UIComponent
{
public:
    Graph();
    ~Graph() override;

    // Each moves the graph's repaint from the old axis (or curves) to the new one and
    // repaints. If connecting fails, nothing changes.
    void setXAxis(std::shared_ptr<Axis> axis);
    void setYAxis(std::shared_ptr<Axis> axis);
    void setCurves(std::vector<std::shared_ptr<Curve>> curves);

    const std::shared_ptr<Axis>& xAxis() const { return xAxis_; }
    const std::shared_ptr<Axis>& yAxis() const { return yAxis_; }
    const std::vector<std::shared_ptr<Curve>>& curves() const { return curves_; }

    // Local position of a value pair; both axes must be set.
    std::pair<double, double> valueToPixel(double x, double y) const;

    void paint(Canvas& canvas) override;

private:
    void replaceAxis(std::shared_ptr<Axis>& slot, std::shared_ptr<Axis> axis);
    void drawLines(Canvas& canvas, const Curve& curve, const IndexRange& r) const;
    void drawColumns(Canvas& canvas, const Curve& curve, const IndexRange& r, int32_t step) const;

    std::vector<std::shared_ptr<Curve>> curves_;
    std::shared_ptr<Axis> xAxis_;
    std::shared_ptr<Axis> yAxis_;
};

} // namespace corvid
