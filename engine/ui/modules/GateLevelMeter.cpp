/*
 * Adds a closing mark to the compressor meter, placed below the threshold by the tolerance.
 * refresh() runs the inherited row calculation and then works out the closing row on the
 * threshold's mapper, so changes of threshold and tolerance both move it. The gate parameter
 * affects the colour alone and goes through gateChanged(). paint() replaces the compressor's
 * painting instead of extending it.
 */
#include "engine/ui/modules/GateLevelMeter.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Colour.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// The raw value at the parameter's modulated position, within its mapper's range.
float gateMeterModulatedValue(const Parameter<float, false>& p)
{
    // Modulation is added to the normalised position and can push it outside 0..1, hence the
    // clamp: on a linear mapper from 0 to 24, 0.25 + 0.25 gives 12 and 0.9 + 0.3 gives 24. Without
    // a mapper the plain value is used and modulation is left out.
    return p.mapper ? p.mapper->clamp(p.mapper->fromNormalised(p.normalised + p.modulation)) : p.value;
}

} // namespace

GateLevelMeter::GateLevelMeter() = default;

GateLevelMeter::~GateLevelMeter()
{
    if (toleranceParameter_)
        toleranceParameter_->onValueChanged.disconnect(this, &GateLevelMeter::refresh);
    if (gateParameter_)
        gateParameter_->onValueChanged.disconnect(this, &GateLevelMeter::gateChanged);
}

void GateLevelMeter::setToleranceParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    if (toleranceParameter_)
        toleranceParameter_->onValueChanged.disconnect(this, &GateLevelMeter::refresh);
    toleranceParameter_ = parameter;
    if (toleranceParameter_)
        toleranceParameter_->onValueChanged.then(tracker(), this, &GateLevelMeter::refresh);
    refresh();
}

void GateLevelMeter::setGateParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    if (gateParameter_)
        gateParameter_->onValueChanged.disconnect(this, &GateLevelMeter::gateChanged);
    gateParameter_ = parameter;
    if (gateParameter_)
        gateParameter_->onValueChanged.then(tracker(), this, &GateLevelMeter::gateChanged);
    // No row depends on the gate, so refresh() would see nothing to repaint although the colour
    // may differ.
    redraw();
}

void GateLevelMeter::gateChanged() { redraw(); }

void GateLevelMeter::refresh()
{
    CompressorLevelMeter::refresh();
    const auto& threshold = thresholdParameter();
    int32_t row = -1;
    if (threshold && threshold->mapper && toleranceParameter_) {
        // A threshold of -20 dB and a tolerance of 6 dB give -26 dB; on a scale of -60 to 0 dB
        // with 240 rows that is row 136, below the threshold's row 160.
        const float closing = gateMeterModulatedValue(*threshold) - gateMeterModulatedValue(*toleranceParameter_);
        row = rowOf(threshold->mapper->toNormalised(closing));
    }
    updateRow(closingRow_, row);
}

uint32_t GateLevelMeter::markColour() const
{
    const float g = gateParameter_ ? gateParameter_->value : 0.0f;
    return blendColors(getStyle<styles::AlertColor>(), getStyle<styles::ActiveColor>(), g);
}

void GateLevelMeter::paint(Canvas& canvas)
{
    const uint32_t colour = markColour();
    Paint paint(colour);
    paint.setAntiAlias(true);
    const int32_t t = thresholdRow();
    // An unbound mark (-1) gives an empty rectangle and draws nothing.
    if (closingRow_ != -1 && t != -1) {
        // Scales the colour's own alpha by 32 / 255, so 255 becomes 32 and 128 becomes 16; the
        // band stays fainter than the two lines drawn after it.
        paint.setAlpha(uint8_t((colour >> 24) * 32 / 255));
        fillRows(canvas, closingRow_, t, paint);
        paint.setColor(colour);
    }
    fillRows(canvas, closingRow_, closingRow_ + 1, paint);
    fillRows(canvas, std::min(t, pixelCount() - 1), t + 1, paint);
    // Calls past CompressorLevelMeter::paint(), so no reduction box appears here even when an
    // attenuation is bound.
    TipletLevelMeter::paint(canvas);
}

} // namespace corvid
