#pragma once

#include "products/graphiceq/ui/GraphicEqTool.h"

#include <array>
#include <cstdint>

namespace corvid::graphiceq {

// Draws the curve freehand. The stroke is drawn on a fine curve of 32 points per band, straight
// in Hz between pointer positions; each band then takes the weighted mean of its points, where
// drawn points weigh 1 and the rest 0.25 at the old gain, so a band the stroke only grazes moves
// only part of the way. The release widens the gain axis to keep the drawn points inside.
// Main thread only.
class GraphicEqBrushTool : public GraphicEqTool
{
public:
    static constexpr int32_t bands = 31;
    static constexpr int32_t pointsPerBand = 32;
    static constexpr int32_t finePoints = bands * pointsPerBand;

    GraphicEqBrushTool();
    ~GraphicEqBrushTool() override;

    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void onMouseDown(MouseEvent& event, GraphPoint point) override;
    void onMouseMove(MouseEvent& event, GraphPoint point) override;
    void onMouseUp(MouseEvent& event, GraphPoint point) override;
    void activate() override;
    void deactivate() override;

    bool isDrawing() const { return drawing_; }
    // The frequency of a fine point, Hz.
    static float finePointFrequency(int32_t index);

private:
    void loadCurves();
    void drawSegment(GraphPoint a, GraphPoint c);
    void commitBands(int32_t first, int32_t last);

    alignas(16) std::array<float, finePoints> curveA_{};
    alignas(16) std::array<float, finePoints> curveB_{};
    alignas(16) std::array<float, finePoints> weight_{};
    bool drawing_ = false;
    GraphPoint lastPoint_;
    double rangeMin_ = 0.0;
    double rangeMax_ = 0.0;
    int32_t dirtyFirst_ = finePoints;
    int32_t dirtyLast_ = 0;
};

} // namespace corvid::graphiceq
