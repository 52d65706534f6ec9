#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/plot/AxisFormatter.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid {

// One generated tick: where it lies along the axis (0..1), its value, the tick spacing
// there (formatters choose decimals and prefixes from it) and the axis's formatter at the
// time it was made.
class AxisTick
{
public:
    AxisTick(std::shared_ptr<AxisFormatter> formatter, double position, double value, double step, bool major)
        : formatter_(std::move(formatter)), position_(position), value_(value), step_(step), major_(major)
    {
    }

    double position() const { return position_; }
    double value() const { return value_; }
    double step() const { return step_; }
    bool isMajor() const { return major_; }
    const std::shared_ptr<AxisFormatter>& formatter() const { return formatter_; }
    // The label; empty without a formatter.
    std::wstring text() const;

private:
    std::shared_ptr<AxisFormatter> formatter_;
    double position_;
    double value_;
    double step_;
    bool major_;
};

// Maps the values of one plot dimension to a normalised position (0 at the left or bottom,
// 1 at the right or top), keeps the visible range inside its limits and zoom bounds,
// announces every change of the visible range and generates ticks. Shared between the view
// that makes it, the graphs and strips that draw from it and the handlers that move it.
// Main thread only.
class Axis
{
public:
    Axis();
    virtual ~Axis();
    Axis(const Axis&) = delete;
    Axis& operator=(const Axis&) = delete;

    // Clamped by the zoom limits, the limit range with its overscroll and the symmetry;
    // emits onChanged when the stored range changed.
    virtual void setVisibleRange(double min, double max) = 0;
    // Stored only: no re-apply, no event.
    virtual void setDefaultRange(double min, double max) = 0;
    // These three re-apply the visible range through setVisibleRange.
    virtual void setLimits(double min, double max) = 0;
    // Ratios of the limit span to the visible span; a minimum of 0 or less has no effect.
    virtual void setZoomLimits(double minZoom, double maxZoom) = 0;
    // How far the visible range may pass the limits, as a fraction of
    // min(visible span, half the limit span).
    virtual void setOverscroll(double fraction) = 0;
    // The visible range keeps ratio × its larger distance from the centre on both sides of
    // the centre. Applies from the next change of the range on.
    virtual void setSymmetry(double centre, double ratio) = 0;
    virtual void clearSymmetry() = 0;
    virtual double getVisibleMin() const = 0;
    virtual double getVisibleMax() const = 0;
    virtual double getDefaultMin() const = 0;
    virtual double getDefaultMax() const = 0;
    virtual double getLimitMin() const = 0;
    virtual double getLimitMax() const = 0;
    virtual double getZoomMin() const = 0;
    virtual double getZoomMax() const = 0;
    virtual void resetToDefault() = 0;
    // Clamped to ±100000; a value that has no position (NaN, or ≤ 0 on a logarithmic axis)
    // gives -100000.
    virtual double toNormalised(double value) const = 0;
    virtual double fromNormalised(double position) const = 0;
    // Puts `value` at `position` and scales the visible span by 2^exponent (positive
    // exponents zoom out). Exponent 0 only pans; the value at the position zooms about it.
    virtual void zoomAt(double position, double value, double exponent);
    // Tick steps below 1 are raised to 1 from now on.
    virtual void setIntegerTicks();
    virtual bool hasIntegerTicks() const;
    // Ticks of the visible range at least minSpacing (a fraction of the axis length) apart;
    // empty unless minSpacing lies in (0, 1] and the range is finite.
    virtual std::vector<AxisTick> ticks(double minSpacing) const;

    // No event, no repaint: ticks made afterwards carry the new formatter.
    void setFormatter(std::shared_ptr<AxisFormatter> formatter) { formatter_ = std::move(formatter); }
    std::shared_ptr<AxisFormatter> getFormatter() const { return formatter_; }
    EventSlot<Axis&>& onChanged() { return onChanged_; }
    void emitChanged() { onChanged_.emit(*this); }

    // At most this many ticks come out of one call.
    static constexpr std::size_t maxTicks = 1001;

protected:
    // The single-precision 1e-10 that widens the range a tick generator covers.
    static constexpr double tickEpsilon = static_cast<double>(1e-10f);

private:
    bool integerTicks_ = false;
    EventSlot<Axis&> onChanged_;
    std::shared_ptr<AxisFormatter> formatter_;
};

// An axis that maps values linearly.
class LinearAxis : public Axis
{
public:
    // Visible, default and limit ranges all (min, max); zoom limits 0 and 1000; no
    // overscroll, no symmetry. Emits nothing.
    LinearAxis(double min, double max);

    void setVisibleRange(double min, double max) override;
    void setDefaultRange(double min, double max) override;
    void setLimits(double min, double max) override;
    void setZoomLimits(double minZoom, double maxZoom) override;
    void setOverscroll(double fraction) override;
    void setSymmetry(double centre, double ratio) override;
    void clearSymmetry() override;
    double getVisibleMin() const override { return visibleMin_; }
    double getVisibleMax() const override { return visibleMax_; }
    double getDefaultMin() const override { return defaultMin_; }
    double getDefaultMax() const override { return defaultMax_; }
    double getLimitMin() const override { return limitMin_; }
    double getLimitMax() const override { return limitMax_; }
    double getZoomMin() const override { return zoomMin_; }
    double getZoomMax() const override { return zoomMax_; }
    void resetToDefault() override;
    double toNormalised(double value) const override;
    double fromNormalised(double position) const override;
    // Keeps the zoom inside the zoom limits: at a limit the anchor stays and the span stops.
    void zoomAt(double position, double value, double exponent) override;
    // Steps of powers of two.
    std::vector<AxisTick> ticks(double minSpacing) const override;

private:
    double visibleMin_;
    double visibleMax_;
    double defaultMin_;
    double defaultMax_;
    double limitMin_;
    double limitMax_;
    double zoomMin_ = 0.0;
    double zoomMax_ = 1000.0;
    double overscroll_ = 0.0;
    bool symmetric_ = false;
    double symmetryCentre_ = 0.0;
    double symmetryRatio_ = 0.0;
};

// An axis over the natural logarithm of its values (both ends positive), kept in an inner
// linear axis whose changes this axis announces. Zoom limits, overscroll and the symmetry
// ratio are ratios and pass through unchanged.
class LogarithmicAxis : public Axis
{
public:
    LogarithmicAxis(double min, double max);
    ~LogarithmicAxis() override;

    // Requests with an end ≤ 0 are ignored.
    void setVisibleRange(double min, double max) override;
    void setDefaultRange(double min, double max) override;
    void setLimits(double min, double max) override;
    void setZoomLimits(double minZoom, double maxZoom) override;
    void setOverscroll(double fraction) override;
    void setSymmetry(double centre, double ratio) override;
    void clearSymmetry() override;
    double getVisibleMin() const override;
    double getVisibleMax() const override;
    double getDefaultMin() const override;
    double getDefaultMax() const override;
    double getLimitMin() const override;
    double getLimitMax() const override;
    double getZoomMin() const override { return inner_.getZoomMin(); }
    double getZoomMax() const override { return inner_.getZoomMax(); }
    void resetToDefault() override { inner_.resetToDefault(); }
    double toNormalised(double value) const override;
    double fromNormalised(double position) const override;

private:
    LinearAxis inner_;
};

} // namespace corvid
