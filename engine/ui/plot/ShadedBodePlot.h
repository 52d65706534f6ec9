#pragma once

#include "engine/gfx/Paint.h"
#include "engine/ui/plot/BodePlot.h"

#include <memory>

namespace corvid {

// A Bode plot whose curve is stroked with a gradient instead of the active colour, as a
// preview that fades in and out along its span.
class ShadedBodePlot : public BodePlot
{
public:
    // Null strokes in the active colour again. An equal gradient changes nothing; another one
    // repaints.
    void setCurveShader(std::shared_ptr<const Gradient> shader);
    const std::shared_ptr<const Gradient>& curveShader() const { return shader_; }

protected:
    std::shared_ptr<const Gradient> strokeShader() const override { return shader_; }

private:
    std::shared_ptr<const Gradient> shader_;
};

} // namespace corvid
