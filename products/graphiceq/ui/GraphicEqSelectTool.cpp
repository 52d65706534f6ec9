/*
 * Turns mouse input into a selection of band handles and into gain edits on the model. Presses on
 * the plot draw a box whose overlapped handles are selected on release, while presses on a handle
 * arrive through that handle's own drag signals and move the selected bands together. Both paths
 * meet in the view's selection, which deleteSelection() also reads. A drag opens a gesture on each
 * band it moves, and the set of dragged bands is kept until those gestures are closed, by the end
 * of the drag or by deactivate().
 */
#include "products/graphiceq/ui/GraphicEqSelectTool.h"

#include "engine/core/model/EditorModel.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/FilterHandle.h"
#include "products/graphiceq/ui/GraphicEqAxes.h"

#include <algorithm>
#include <cmath>

namespace corvid::graphiceq {

namespace {

// Rectangles that only touch do not overlap.
bool overlapsStrictly(const Rect& a, const Rect& b)
{
    // The strict comparison also makes an empty box hit nothing: with left and right both 5 over a
    // handle from 0 to 10, 5 < 5 fails. A click on the plot without a move therefore selects no
    // handle.
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

Rect handleBounds(const UIComponent& c)
{
    return Rect::makeXYWH(c.position().x, c.position().y, c.size().width, c.size().height);
}

// Row A takes slots 0 to 30 and row B 31 to 61, so row 1, band 3 lands in slot 34. The key must be
// a real one, not the (-1, -1) of keyOf().
size_t dragSlot(GraphicEqView::HandleKey key) { return static_cast<size_t>(key.first * GraphicEqSelectTool::bands + key.second); }

} // namespace

const wchar_t* const GraphicEqSelectTool::shortHelp = L"Click and drag to select multiple handles.";
const wchar_t* const GraphicEqSelectTool::longHelp =
    L"Click and drag to select multiple handles. Press the DELETE or BACKSPACE key to reset selected handles.";

// ---- GraphicEqSelectTool ----

GraphicEqSelectTool::GraphicEqSelectTool()
{
    command().setLabel(L"Select tool");
    command().setTooltip(L"Select tool: Select and move individual EQ bands.");
    command().setIcon(L"icons/tool_select_point.vec");
    command().setEnabled(true);
    command().setCheckable(true);
    setHelpText(shortHelp);
    selectionBox_ = std::make_shared<SelectionBox>();
    selectionBox_->setMouseEnabled(false);
    selectionBox_->setRenderMargin(20);
}

GraphicEqSelectTool::~GraphicEqSelectTool() { handleToken_.reset(); }

std::shared_ptr<UIComponent> GraphicEqSelectTool::createOptionsPanel() { return createOptionsHeader(); }

// A drag handler knows only its component, so the key is found by comparing that component with
// each handle of the view. Callers test the row for a negative value before using the key.
GraphicEqSelectTool::HandleKey GraphicEqSelectTool::keyOf(const DragHandler& handler) const
{
    auto view = getView();
    auto component = handler.component();
    if (!view || !component)
        return {-1, -1};
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t band = 0; band < bands; ++band)
            if (view->getHandle({row, band}) == component)
                return {row, band};
    return {-1, -1};
}

void GraphicEqSelectTool::activate()
{
    GraphicEqTool::activate();
    boxing_ = false;
    auto view = getView();
    if (!view)
        return;
    handleToken_ = makeLifeToken();
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t band = 0; band < bands; ++band) {
            // The same callbacks serve all handles; each one finds its band again through keyOf()
            // or works on the whole dragged set.
            auto& h = view->getHandle({row, band})->dragHandler();
            h.onDragStart.connect(handleToken_, [this](DragHandler& d, MouseEvent& e) { onHandleDragStart(d, e); });
            h.onDrag.connect(handleToken_, [this](DragHandler& d, MouseEvent& e) { onHandleDrag(d, e); });
            h.onDragEnd.connect(handleToken_, [this](DragHandler& d, MouseEvent& e) { onHandleDragEnd(d, e); });
            h.onEnter.connect(handleToken_, [this](DragHandler& d, MouseEvent& e) { onHandleEnter(d, e); });
            h.onLeave.connect(handleToken_, [this](DragHandler& d, MouseEvent& e) { onHandleLeave(d, e); });
        }
    }
}

void GraphicEqSelectTool::deactivate()
{
    if (selectionBox_->parent())
        selectionBox_->removeFromParent();
    boxing_ = false;
    // From here on no drag signal arrives, so onHandleDragEnd() cannot close the gestures and the
    // loop below does it instead.
    handleToken_.reset();
    // A drag cut short by the switch still closes its gestures.
    if (auto model = getModel())
        for (const auto& key : dragged_)
            bandGain(*model, key.first, key.second).endGesture();
    dragged_.clear();
    if (auto view = getView())
        view->setDraggingHandles(false);
    GraphicEqTool::deactivate();
}

Rect GraphicEqSelectTool::boxRect() const { return box_; }

// Compares with box_ as last stored, row A first and then row B. The view is not checked here, so
// callers must have one.
template <typename F>
void GraphicEqSelectTool::forEachHandleUnderBox(F&& f)
{
    auto view = getView();
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t band = 0; band < bands; ++band)
            if (overlapsStrictly(handleBounds(*view->getHandle({row, band})), box_))
                f(HandleKey{row, band});
}

void GraphicEqSelectTool::onMouseDown(MouseEvent& event, GraphPoint)
{
    auto view = getView();
    if (event.button() != 0 || !view)
        return;
    // Without the modifier a new box replaces the selection; with it, onMouseUp() adds to the
    // handles already selected.
    if (!event.isModifierDown(0))
        view->clearSelection();
    const Point p = view->getPlotArea()->windowToLocal(event.position());
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    boxing_ = true;
    boxStartX_ = p.x;
    boxStartY_ = p.y;
    box_ = Rect::makeXYWH(p.x, p.y, 0, 0);
    selectionBox_->setMarginsLeftTop(p.x, p.y);
    selectionBox_->setFixedSize(0, 0);
    // A press whose release did not arrive leaves the box attached, so it is detached before it is
    // added again.
    if (selectionBox_->parent())
        selectionBox_->removeFromParent();
    view->getPlotArea()->addChild(selectionBox_);
}

void GraphicEqSelectTool::onMouseMove(MouseEvent& event, GraphPoint)
{
    auto view = getView();
    if (!boxing_ || !view)
        return;
    const Point p = view->getPlotArea()->windowToLocal(event.position());
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    // The box may be drawn in any direction, so its corner is the smaller coordinate on each axis.
    // A press at (100, 80) with the pointer now at (60, 120) gives corner (60, 80) and size 40 by
    // 40.
    const float x = std::min(p.x, boxStartX_);
    const float y = std::min(p.y, boxStartY_);
    const float w = std::fabs(boxStartX_ - p.x);
    const float h = std::fabs(boxStartY_ - p.y);
    box_ = Rect::makeXYWH(x, y, w, h);
    selectionBox_->setMarginsLeftTop(x, y);
    selectionBox_->setFixedSize(w, h);
    // The highlight is rebuilt on each move, so handles that a shrinking box has left lose it.
    view->clearHighlight();
    forEachHandleUnderBox([&](HandleKey key) { view->highlight(key); });
}

void GraphicEqSelectTool::onMouseUp(MouseEvent& event, GraphPoint)
{
    auto view = getView();
    if (event.button() != 0 || !view)
        return;
    if (boxing_) {
        view->clearHighlight();
        bool added = false;
        // Uses the box of the last move; the release position itself is not read.
        forEachHandleUnderBox([&](HandleKey key) {
            view->select(key);
            added = true;
        });
        setHelpText(added ? longHelp : shortHelp);
    }
    if (selectionBox_->parent())
        selectionBox_->removeFromParent();
    boxing_ = false;
}

void GraphicEqSelectTool::onHandleEnter(DragHandler& handler, MouseEvent&)
{
    const auto key = keyOf(handler);
    if (key.first >= 0)
        getView()->highlight(key);
}

void GraphicEqSelectTool::onHandleLeave(DragHandler& handler, MouseEvent&)
{
    const auto key = keyOf(handler);
    if (key.first >= 0)
        getView()->unhighlight(key);
}

void GraphicEqSelectTool::onHandleDragStart(DragHandler& handler, MouseEvent&)
{
    auto view = getView();
    auto model = getModel();
    const auto key = keyOf(handler);
    if (!view || !model || key.first < 0)
        return;
    view->setDraggingHandles(true);
    // Dragging a selected handle moves the whole selection, while dragging an unselected one first
    // makes it the selection.
    if (!view->getSelection().contains(key)) {
        view->clearSelection();
        view->select(key);
        // The twin is the same band in the other row. When both handles are less than a pixel
        // apart in height, they look like one, so both are selected and move together.
        const HandleKey twin{1 - key.first, key.second};
        const float y = view->gainToY(bandGain(*model, key.first, key.second).value);
        const float twinY = view->gainToY(bandGain(*model, twin.first, twin.second).value);
        if (std::fabs(y - twinY) < 1.0f)
            view->select(twin);
    }
    // The drag adds its steps to these copies, not to the parameters' values, so a limit or
    // rounding applied by a parameter does not carry into the next step.
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t band = 0; band < bands; ++band)
            dragValues_[dragSlot({row, band})] = bandGain(*model, row, band).value;
    // When only one set is edited, the other row's selected handles stay put. With band 5 selected
    // in both rows and set A edited, only (0, 5) is dragged. The result may be empty, and
    // onHandleDrag() then does nothing.
    const int32_t mode = view->getEditMode();
    dragged_.clear();
    for (const auto& k : view->getSelection())
        if ((mode != GraphicEqView::setA || k.first == 0) && (mode != GraphicEqView::setB || k.first == 1))
            dragged_.insert(k);
    for (const auto& k : dragged_)
        bandGain(*model, k.first, k.second).beginGesture();
    dragRangeMin_ = view->getGainAxis()->getVisibleMin();
    dragRangeMax_ = view->getGainAxis()->getVisibleMax();
}

void GraphicEqSelectTool::onHandleDrag(DragHandler&, MouseEvent& event)
{
    auto view = getView();
    auto model = getModel();
    const float dy = event.delta().y;
    if (!view || !model || dragged_.empty() || !std::isfinite(dy))
        return;
    // Each step starts from the range seen at the start of the drag, so the axis widens while a
    // handle is outside it and returns when the handle comes back, but does not get narrower than
    // it was.
    double lower = dragRangeMin_;
    double upper = dragRangeMax_;
    for (const auto& key : dragged_) {
        float& v = dragValues_[dragSlot(key)];
        const float moved = view->yToGain(view->gainToY(v) + dy);
        // A band whose new gain is not finite sits out this step and keeps its last copy.
        if (!std::isfinite(moved))
            continue;
        v = moved;
        auto& parameter = bandGain(*model, key.first, key.second);
        parameter.setRawValue(v, ParameterSource::user);
        // Measures the value the parameter now holds, not the copy, which may have run past it.
        // Pixels grow downwards, so y + 5 gives the lower gain and y - 5 the higher, a margin of 5
        // pixels around the handle.
        const float y = view->gainToY(parameter.value);
        lower = std::min(lower, static_cast<double>(view->yToGain(y + 5.0f)));
        upper = std::max(upper, static_cast<double>(view->yToGain(y - 5.0f)));
    }
    // Changed only after the loop, so the pixel conversions of one step all use the same axis.
    view->getGainAxis()->setVisibleRange(lower, upper);
}

void GraphicEqSelectTool::onHandleDragEnd(DragHandler&, MouseEvent&)
{
    auto view = getView();
    if (auto model = getModel())
        for (const auto& key : dragged_)
            bandGain(*model, key.first, key.second).endGesture();
    dragged_.clear();
    if (view)
        view->setDraggingHandles(false);
}

void GraphicEqSelectTool::deleteSelection()
{
    auto view = getView();
    auto model = getModel();
    if (!view || !model)
        return;
    int32_t mode = view->getEditMode();
    AtomicBlock block(*model);
    const auto& selection = view->getSelection();
    // If the view edits no single set, the selection decides: handles in one row only stand for
    // that set, handles in both rows for both sets.
    if (mode != GraphicEqView::setA && mode != GraphicEqView::setB) {
        mode = GraphicEqView::bothSets;
        bool rowA = false;
        bool rowB = false;
        for (const auto& key : selection)
            (key.first == 0 ? rowA : rowB) = true;
        if (rowA && !rowB)
            mode = GraphicEqView::setA;
        else if (rowB && !rowA)
            mode = GraphicEqView::setB;
    }
    auto set = [&](HandleKey key, float value) {
        auto& parameter = bandGain(*model, key.first, key.second);
        parameter.beginGesture();
        parameter.setRawValue(value, ParameterSource::user);
        parameter.endGesture();
    };
    // Copied: the writes may change what the view selects.
    const std::set<HandleKey> keys = selection;
    // With both sets involved there is no other row to copy from, so the selected bands go
    // straight to zero.
    if (mode == GraphicEqView::bothSets) {
        for (const auto& key : keys)
            set(key, 0.0f);
        return;
    }
    const int32_t r = mode == GraphicEqView::setA ? 0 : 1;
    const int32_t o = 1 - r;
    // One differing band is enough to make the whole selection copy the other row. With A at 4 and
    // B at 2, the first call sets A to 2; the second finds them equal and sets A to 0. The exact
    // comparison works because the value was copied.
    bool linked = true;
    for (const auto& key : keys)
        if (key.first == r && bandGain(*model, r, key.second).value != bandGain(*model, o, key.second).value)
            linked = false;
    for (const auto& key : keys)
        if (key.first == r)
            set(key, linked ? 0.0f : bandGain(*model, o, key.second).value);
}

} // namespace corvid::graphiceq
