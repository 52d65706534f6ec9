#pragma once

#include <string>

namespace corvid {

// Turns a tick value into its label. The step is the tick spacing in value units; it
// chooses the decimals and, where a formatter has them, the unit prefix. Shared between an
// axis and every tick made from it.
class AxisFormatter
{
public:
    AxisFormatter() = default;
    virtual ~AxisFormatter() = default;
    AxisFormatter(const AxisFormatter&) = delete;
    AxisFormatter& operator=(const AxisFormatter&) = delete;

    virtual std::wstring format(double value, double step) = 0;
};

// Plain numbers with as many decimals as the step needs, an optional unit, an optional
// "k" (steps of 1000 and more) or "m" (steps below 1) prefix and an optional plus sign.
// Nobody is told of changes: labels pick them up when they are next rebuilt.
class DefaultAxisFormatter : public AxisFormatter
{
public:
    void setUnit(const std::wstring& unit) { unit_ = unit; }
    void setMilliPrefix(bool on) { milliPrefix_ = on; }
    void setKiloPrefix(bool on) { kiloPrefix_ = on; }
    void setShowPlusSign(bool on) { showPlusSign_ = on; }

    std::wstring format(double value, double step) override;

private:
    std::wstring unit_;
    bool milliPrefix_ = false;
    bool kiloPrefix_ = false;
    bool showPlusSign_ = false;
};

} // namespace corvid
