#pragma once

#include "engine/gfx/Geometry.h"
#include "products/SelectionBox.h"
#include "products/graphiceq/ui/GraphicEqTool.h"

#include <array>
#include <memory>
#include <set>

namespace corvid {
class DragHandler;
}

namespace corvid::graphiceq {

using corvid::SelectionBox;

// Selects band handles by click or rubber band, drags the selected ones up and down together
// (widening the gain axis to keep them inside), and resets the selection with Delete: a first
// Delete re-links one row to the other, a second one sets 0 dB. Main thread only.
class GraphicEqSelectTool : public GraphicEqTool
{
public:
    using HandleKey = GraphicEqView::HandleKey;
    static constexpr int32_t bands = 31;

    GraphicEqSelectTool();
    ~GraphicEqSelectTool() override;

    void deleteSelection() override;
    std::shared_ptr<UIComponent> createOptionsPanel() override;
    void onMouseDown(MouseEvent& event, GraphPoint point) override;
    void onMouseMove(MouseEvent& event, GraphPoint point) override;
    void onMouseUp(MouseEvent& event, GraphPoint point) override;
    void activate() override;
    void deactivate() override;

    void onHandleDragStart(DragHandler& handler, MouseEvent& event);
    void onHandleDrag(DragHandler& handler, MouseEvent& event);
    void onHandleDragEnd(DragHandler& handler, MouseEvent& event);
    void onHandleEnter(DragHandler& handler, MouseEvent& event);
    void onHandleLeave(DragHandler& handler, MouseEvent& event);

    bool isBoxing() const { return boxing_; }
    const std::set<HandleKey>& dragged() const { return dragged_; }
    const std::shared_ptr<SelectionBox>& selectionBox() const { return selectionBox_; }

    static const wchar_t* const shortHelp;
    static const wchar_t* const longHelp;

private:
    // The key of a view handle, or (-1, -1).
    HandleKey keyOf(const DragHandler& handler) const;
    Rect boxRect() const;
    template <typename F>
    void forEachHandleUnderBox(F&& f);

    bool boxing_ = false;
    float boxStartX_ = 0.0f;
    float boxStartY_ = 0.0f;
    Rect box_;
    std::set<HandleKey> dragged_;
    std::array<float, 2 * bands> dragValues_{};
    std::shared_ptr<SelectionBox> selectionBox_;
    double dragRangeMin_ = 0.0;
    double dragRangeMax_ = 0.0;
    std::shared_ptr<LifeToken> handleToken_;
};

} // namespace corvid::graphiceq
