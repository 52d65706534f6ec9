#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace corvid {

class Canvas;
class Surface;

// Pictures of what controls draw the same way whatever their value (a knob's dial), made once per
// look, size and scale and copied onto device pixels where the control's rectangle lies on whole
// pixels (elsewhere drawn directly). There the part is always drawn through its picture, kept or
// made afresh, so keeping it never changes a pixel. Each UI keeps one, so its pictures go with the
// view; at most a budget of bytes, least recently used dropped first; emptied when the scale changes.
class PaintCache
{
public:
    // Who draws (the address of a tag of the drawer's own) and how: words the drawer packs
    // its look into (colours, state) and the size in UI units.
    struct Key
    {
        const void* kind = nullptr;
        uint64_t look = 0;
        float width = 0;
        float height = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };

    static constexpr size_t defaultBudget = size_t(4) << 20;

    explicit PaintCache(size_t budgetBytes = defaultBudget) : budget_(budgetBytes) {}

    // Paints what `paint` draws in the rectangle 0..width × 0..height grown by margin units,
    // in local coordinates, through its picture. A rectangle off whole pixels or a canvas that
    // turns, skews or scales the axes apart is drawn directly; a picture over a quarter of the budget is not kept.
    template <typename Paint>
    void draw(Canvas& canvas, const Key& key, float margin, Paint&& paint)
    {
        drawThrough(canvas, key, margin, &paintThunk<Paint>, &paint);
    }

    size_t entryCount() const { return entries_.size(); }
    size_t bytes() const { return bytes_; }
    size_t budget() const { return budget_; }
    void clear();

private:
    using PaintFunction = void (*)(Canvas&, void*);
    template <typename Paint>
    static void paintThunk(Canvas& canvas, void* paint)
    {
        (*static_cast<std::remove_reference_t<Paint>*>(paint))(canvas);
    }

    struct Entry
    {
        Key key;
        int32_t marginPixels = 0;
        std::shared_ptr<Surface> picture;
        size_t bytes = 0;
        uint64_t lastUse = 0;
    };

    void drawThrough(Canvas& canvas, const Key& key, float margin, PaintFunction paint, void* context);
    const Entry* make(const Key& key, float scale, float margin, PaintFunction paint, void* context);

    size_t budget_;
    size_t bytes_ = 0;
    uint64_t useCount_ = 0;
    float lastScale_ = 0; // every kept picture is at this scale
    std::vector<Entry> entries_;
};

} // namespace corvid
