#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/gfx/Matrix.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
class Paint;
class Surface;
} // namespace corvid

namespace corvid::equalizer {

// One filter section's dot on the graph: where the view placed it, whether it shows, its
// colour, marked look and help text. Plain data held by the handle layer; every setter stores
// and signals only a change. Main thread only.
class FilterHandle
{
public:
    explicit FilterHandle(int32_t index) : index_(index) {}

    int32_t getIndex() const { return index_; }
    void setMarked(bool marked);
    bool isMarked() const { return marked_; }
    // Only the layer sets it: the handle under the pointer or the one being dragged.
    void setHovered(bool hovered);
    bool isHovered() const { return hovered_; }
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    // Layer pixels of the dot's centre.
    void setPosition(float x, float y);
    Point getPosition() const { return {x_, y_}; }
    void setColor(uint32_t argb);
    uint32_t getColor() const { return color_; }
    void setHelpText(const std::wstring& text);
    std::wstring getHelpText() const { return helpText_; }

    // Marked, hovered, visible, position or colour changed.
    EventSlot<> changedEvent;
    EventSlot<> helpTextChangedEvent;

private:
    int32_t index_;
    bool marked_ = false;
    bool hovered_ = false;
    bool visible_ = false;
    float x_ = 0.0f;
    float y_ = 0.0f;
    uint32_t color_ = 0xFFFF00FFu;
    std::wstring helpText_;
};

// The transparent top layer of the graph that draws one dot per filter section, keeps at most
// one hovered, and runs a handle's press, drag (with the mouse captured) and release. It edits
// nothing: its signals tell the tools what happened. Presses away from every handle pass on to
// the graph below. Main thread only; held by a shared pointer.
class FilterHandleContainer : public UIComponent
{
public:
    static constexpr float hitRadius = 12.0f;
    static constexpr float dotRadius = 3.5f;
    static constexpr float ringWidth = 1.05f;

    explicit FilterHandleContainer(int32_t count);
    ~FilterHandleContainer() override;

    // Out of range throws std::out_of_range.
    std::shared_ptr<FilterHandle> getHandle(int32_t index) const { return handles_.at(static_cast<size_t>(index)); }
    int32_t handleCount() const { return static_cast<int32_t>(handles_.size()); }
    // The visible handle nearest (x, y) strictly within `radius`, the lower index on a tie.
    std::shared_ptr<FilterHandle> findHandleAt(float x, float y, float radius) const;
    std::shared_ptr<FilterHandle> hoveredHandle() const { return hovered_; }
    bool isDragging() const { return dragging_; }
    // Drags `handle` as if it had been pressed (a tool that just made a section hands the
    // still-held button to it); nothing for none.
    void startDrag(const std::shared_ptr<FilterHandle>& handle);

    EventSlot<FilterHandle&>& onDragStarted() { return dragStartedEvent; }
    EventSlot<FilterHandle&, MouseEvent&>& onDragged() { return draggedEvent; }
    EventSlot<FilterHandle&>& onDragEnded() { return dragEndedEvent; }
    EventSlot<FilterHandle&, MouseEvent&>& onSecondaryClick() { return handleSecondaryClick; }
    EventSlot<FilterHandle&, MouseEvent&>& onWheel() { return wheelEvent; }
    EventSlot<FilterHandle&>& onHandleEntered() { return handleEnteredEvent; }
    EventSlot<FilterHandle&>& onHandleLeft() { return handleLeftEvent; }
    // On every change of the hovered handle, with it or null.
    EventSlot<FilterHandle*>& onHoveredHandle() { return hoveredHandleEvent; }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    void setHoveredHandle(const std::shared_ptr<FilterHandle>& handle);
    void onMove(MouseEvent& event);
    void onDown(MouseEvent& event);
    void onUp(MouseEvent& event);
    void onWheelEvent(MouseEvent& event);
    void onCaptureLost();
    void redrawHandle(size_t index);

    // A dot's two passes kept as small pictures: a handle that did not change since is added
    // back instead of rasterised again (a knob that moves only the curves repaints the whole
    // graph under every dot).
    struct DotPicture
    {
        std::shared_ptr<Surface> fill, ring;
        // What the pictures were painted for: the dot in layer units, the device matrix less
        // the picture's whole-pixel corner, and the look.
        Point centre{-1, -1};
        Matrix placed{};
        uint32_t fillColor = 0, ringColor = 0;
        bool hovered = false;
        bool painted = false;
    };
    // Where the dot's pictures go in device pixels, or false when they cannot stand for
    // painting it (a turned or skewed canvas, a place the pictures' matrix cannot hold exactly).
    bool placeDot(const Matrix& total, Point centre, IRect& box, Matrix& placed) const;
    void paintDotPicture(DotPicture& dot, const Paint& fill, const Paint& ring, const FilterHandle& handle);

    std::vector<std::shared_ptr<FilterHandle>> handles_;
    std::vector<DotPicture> dots_;
    // Where each handle's dot was last asked to be painted (empty while hidden).
    std::vector<Rect> drawn_;
    std::shared_ptr<FilterHandle> hovered_;
    bool dragging_ = false;

    EventSlot<FilterHandle&> dragStartedEvent;
    EventSlot<FilterHandle&, MouseEvent&> draggedEvent;
    EventSlot<FilterHandle&> dragEndedEvent;
    EventSlot<FilterHandle&, MouseEvent&> handleSecondaryClick;
    EventSlot<FilterHandle&, MouseEvent&> wheelEvent;
    EventSlot<FilterHandle&> handleEnteredEvent;
    EventSlot<FilterHandle&> handleLeftEvent;
    EventSlot<FilterHandle*> hoveredHandleEvent;
};

} // namespace corvid::equalizer
