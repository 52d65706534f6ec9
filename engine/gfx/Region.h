#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/gfx/Path.h"

#include <vector>

namespace corvid {

// A set of whole pixels stored as non-overlapping rectangles (y-x banded).
class Region
{
public:
    enum class Op { Union, Intersect, Difference };

    Region();
    explicit Region(const IRect& r);
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    ~Region();
    // Exchanges the contents without copying either.
    void swap(Region& other) noexcept
    {
        void* mine = handle;
        handle = other.handle;
        other.handle = mine;
        const IRect myRect = single;
        single = other.single;
        other.single = myRect;
    }

    void setEmpty();
    void setRect(const IRect& r);
    // The pixels whose centres lie inside the path (its fill rule applies),
    // limited to clip. Curves are flattened first.
    void setPath(const Path& path, const IRect& clip);

    // Each returns whether the result is non-empty.
    bool op(const IRect& r, Op o);
    bool op(const Region& r, Op o);

    bool isEmpty() const;
    bool isRect() const;
    IRect bounds() const;
    bool contains(int32_t x, int32_t y) const;
    // The whole rectangle lies inside the region.
    bool contains(const IRect& r) const;
    bool intersects(const IRect& r) const;
    void translate(int32_t dx, int32_t dy);

    int rectCount() const;
    IRect rect(int index) const;
    std::vector<IRect> rects() const;
    // One closed rectangle contour per stored rectangle; filled it covers the region.
    Path boundaryPath() const;

    friend bool operator==(const Region& a, const Region& b);

private:
    // A region of at most one rectangle is that rectangle alone (`single`, all zero when
    // empty) and has no back-end object: a component tree made for an editor that never
    // opens (an instance created for a scan or a closed session) never loads the drawing
    // library. Any other region is the back end's object (`handle`), `single` unused.
    void* handle = nullptr;
    IRect single;
};

} // namespace corvid
