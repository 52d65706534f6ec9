#pragma once

#include "engine/ui/modules/CompressorLevelMeter.h"

#include <cstdint>
#include <memory>

namespace corvid {

// The gate's level meter: the threshold meter with the closing level (threshold less
// tolerance) as a second line, a faint band between the two, and both coloured from the
// alert colour (gate closed) to the active colour (gate open) by the gate state. Dragging
// moves the threshold; a double click resets it to its default. Main thread only.
class GateLevelMeter : public CompressorLevelMeter
{
public:
    GateLevelMeter();
    ~GateLevelMeter() override;

    // An empty pointer unbinds. The tolerance is a decibel view like the threshold.
    void setToleranceParameter(const std::shared_ptr<Parameter<float, false>>& parameter);
    // The gate state: 0 closed, 1 open; it only recolours.
    void setGateParameter(const std::shared_ptr<Parameter<float, false>>& parameter);

    // -1: none.
    int32_t closingRow() const { return closingRow_; }
    // The colour of the lines and the band for the current gate state.
    uint32_t markColour() const;

    void paint(Canvas& canvas) override;
    void refresh() override;

private:
    void gateChanged();

    std::shared_ptr<Parameter<float, false>> toleranceParameter_;
    std::shared_ptr<Parameter<float, false>> gateParameter_;
    int32_t closingRow_ = -1;
};

} // namespace corvid
