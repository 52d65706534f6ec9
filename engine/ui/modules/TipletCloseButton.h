#pragma once

#include "engine/ui/widgets/Buttons.h"

namespace corvid {

// The small cross button of the module controls (13 x 13): two round-capped strokes in the
// text colour, thicker while the pointer is over it. Clicks come through clickHandler.onClick.
class TipletCloseButton : public Button
{
public:
    TipletCloseButton();
    ~TipletCloseButton() override;

    // The width the cross is drawn with now.
    float strokeWidth() const;

    void paint(Canvas& canvas) override;
};

} // namespace corvid
