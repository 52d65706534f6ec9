#pragma once

#include "engine/platform/EventSlot.h"

#include <algorithm>
#include <cstdint>

namespace corvid {

// A half-open range of sample indices: start .. start + length - 1.
struct IndexRange
{
    int32_t start = 0;
    int32_t length = 0;

    static IndexRange make(int32_t a, int32_t b) { return {a, b - a}; }
    int32_t end() const { return start + length; }

    void unite(const IndexRange& other)
    {
        const int32_t s = std::min(start, other.start);
        length = std::max(end(), other.end()) - s;
        start = s;
    }
    // {0, 0} when the two do not overlap.
    void intersect(const IndexRange& other)
    {
        const int32_t s = std::max(start, other.start);
        const int32_t e = std::min(end(), other.end());
        *this = e < s ? IndexRange{0, 0} : IndexRange{s, e - s};
    }
    // Overlapping or adjacent.
    bool touches(const IndexRange& other) const { return other.end() >= start && end() >= other.start; }
    // Raised to start first, then lowered to end - 1.
    int32_t clamp(int32_t i) const { return std::min(std::max(i, start), end() - 1); }

    friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// Samples that a graph draws against its axes: sample i has a value and an x in the units
// of the graph's x axis. The graph reads them through this interface, asks for minima and
// maxima over index ranges when the samples are denser than the pixels, and draws each
// segment separately. Main thread only.
class Curve
{
public:
    Curve() = default;
    virtual ~Curve() = default;
    Curve(const Curve&) = delete;
    Curve& operator=(const Curve&) = delete;

    // x and a fractional index map into each other; getX is the x of a whole index.
    virtual double xToIndex(double x) const = 0;
    virtual double getX(int32_t index) const = 0;
    virtual double indexToX(double index) const = 0;
    virtual float getValue(int32_t index) const = 0;
    virtual int32_t getCount() const = 0;
    // Whether the sample gets a dot when samples are drawn far apart.
    virtual bool showsPoint(int32_t index) const;
    // Over the indices first .. last - 1 (within the curve); NaN samples are skipped. Leaves
    // the largest float in min and its negation in max when no sample counts.
    virtual void getMinMax(float& min, float& max, int32_t first, int32_t last) const;
    virtual int32_t getSegmentCount() const;
    // The whole curve, up to but not including its last sample.
    virtual IndexRange getSegment(int32_t segment) const;

    void setColor(uint32_t argb) { color_ = argb; }
    uint32_t getColor() const { return color_; }
    void setVisible(bool visible) { visible_ = visible; }
    bool isVisible() const { return visible_; }
    // Graphs that show the curve repaint when it is emitted.
    EventSlot<>& onChanged() { return onChanged_; }

private:
    uint32_t color_ = 0xFFFFFFFFu;
    bool visible_ = true;
    EventSlot<> onChanged_;
};

// A curve over a contiguous float array that a subclass owns and supplies (getCount
// floats, alive while the curve is drawn). x is the index unless the subclass maps it.
class RawDataCurve : public Curve
{
public:
    double xToIndex(double x) const override { return x; }
    double getX(int32_t index) const override { return indexToX(static_cast<double>(index)); }
    double indexToX(double index) const override { return index; }
    // The sample at the index limited to the curve; 0 for an empty curve.
    float getValue(int32_t index) const override;
    // Straight from the array (not through getValue). first = last reports the sample at
    // the clamped start; an empty curve leaves min and max untouched.
    void getMinMax(float& min, float& max, int32_t first, int32_t last) const override;

    virtual const float* data() const = 0;
};

} // namespace corvid
