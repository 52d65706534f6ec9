#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>

namespace corvid {

// One period or block of a waveform as a curve over a zero line, optionally filled down to
// it. It owns no samples: the owner hands it an array and refreshes the contents in
// onBeforePaint. Main thread.
class TipletWaveDisplay : public UIComponent
{
public:
    TipletWaveDisplay();

    // The array must hold `count` floats while the display may paint. The same pair changes
    // nothing.
    void setData(const float* samples, int32_t count);

    void setMinValue(float value) { setProperty(minValue, value); }
    void setMaxValue(float value) { setProperty(maxValue, value); }
    void setMargin(float value) { setProperty(margin, value); }
    void setShowZeroLine(bool value) { setProperty(showZeroLine, value); }
    void setShowFill(bool value) { setProperty(showFill, value); }
    void setShowOutline(bool value) { setProperty(showOutline, value); }

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    float minValue = -1;
    float maxValue = 1;
    float margin = 5;
    bool showZeroLine = true;
    bool showFill = false;
    bool showOutline = true;
    EventSlot<TipletWaveDisplay&> onBeforePaint;
    const float* samples = nullptr;
    int32_t sampleCount = 0;
};

} // namespace corvid
