#pragma once

#include "engine/core/Parameter.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/graphiceq/ui/GraphicEqTool.h"

#include <array>
#include <memory>

namespace corvid {
class ShadedBodePlot;
}

namespace corvid::graphiceq {

// The two dashed edges of the sculpt preview's span.
class DashBox : public UIComponent
{
public:
    DashBox();
    ~DashBox() override;
    void paint(Canvas& canvas) override;
};

// Bends the curve with a Gaussian bell centred on the pointer and ±Size bands wide: a
// vertical drag lifts or lowers the bell, a sideways one lowers the grip for the rest of the
// drag and pulls the curve towards the level held under the pointer. While the pointer is
// over the plot a preview redraws the covered stretch of the curve thick, between dashed
// edges. Main thread only.
class GraphicEqBellTool : public GraphicEqTool
{
public:
    static constexpr int32_t bands = 31;

    GraphicEqBellTool();
    ~GraphicEqBellTool() override;

    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void onMouseWheel(MouseEvent& event, GraphPoint point) override;
    void onMouseDown(MouseEvent& event, GraphPoint point) override;
    void onMouseMove(MouseEvent& event, GraphPoint point) override;
    void onMouseUp(MouseEvent& event, GraphPoint point) override;
    void onMouseLeave(MouseEvent& event) override;
    void activate() override;
    void deactivate() override;
    // The pointer entered the options panel's Size slider: preview at the plot's middle.
    virtual void onSizeControlEnter(UIComponent& control, MouseEvent& event);

    const std::shared_ptr<Parameter<float, false>>& getSize() const { return size_; }
    float getPointerFrequency() const { return pointerFrequency_; }
    float getGrip() const { return grip_; }
    bool isDragging() const { return dragging_; }
    bool isHovering() const { return hovering_; }
    const std::shared_ptr<DashBox>& dashBox() const { return dashBox_; }
    const std::shared_ptr<ShadedBodePlot>& preview(int32_t row) const { return row == 0 ? previewA_ : previewB_; }
    const std::shared_ptr<UIComponent>& overlay() const { return overlay_; }

private:
    void updateOverlay();
    void applyPreview(ShadedBodePlot& plot, int32_t row, uint32_t color, float xL, float xR, bool shown);

    float pointerFrequency_ = 1.0f;
    // Whether pointerFrequency_ came from a plot move since activation or since the Size
    // slider was hovered; a press without one centres on its own position.
    bool pointerSeen_ = false;
    float grip_ = 1.0f;
    float anchorFrequency_ = 1.0f;
    float anchorGain_ = 0.0f;
    float offsetA_ = 0.0f;
    float offsetB_ = 0.0f;
    bool dragging_ = false;
    bool hovering_ = false;
    std::shared_ptr<DashBox> dashBox_;
    std::shared_ptr<ShadedBodePlot> previewA_, previewB_;
    std::shared_ptr<UIComponent> overlay_;
    std::array<float, bands> savedA_{};
    std::array<float, bands> savedB_{};
    std::shared_ptr<Parameter<float, false>> size_;
    double rangeMin_ = 0.0;
    double rangeMax_ = 0.0;
    std::shared_ptr<LifeToken> sizeToken_ = makeLifeToken();
    std::shared_ptr<LifeToken> viewToken_;
};

} // namespace corvid::graphiceq
