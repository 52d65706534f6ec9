#pragma once

#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"

#include <memory>

namespace corvid {

class ParameterBase;

// One of the two small arrow buttons of a field: a filled triangle pointing up or down
// in the foreground colour, instead of the button's pictures.
class SpinButton : public Button
{
public:
    explicit SpinButton(bool up);

    bool isUp() const { return up_; }

    void paint(Canvas& canvas) override;

private:
    bool up_;
};

// A compact 22-unit-high value display: a caption at the top, a large value text below
// it and, on demand, an up and a down arrow button stacked at the right edge, which call
// increment and decrement. Flags take effect at the next validation pass. Main thread.
class Field : public UIComponent
{
public:
    Field();
    ~Field() override;

    // Each stores a different value and applies it at the next validation pass.
    void setSpinButtonsVisible(bool on);
    void setValueVisible(bool on);
    void setCaptionVisible(bool on);

    bool spinButtonsVisible() const { return spinButtonsVisible_; }
    bool valueVisible() const { return valueVisible_; }
    bool captionVisible() const { return captionVisible_; }

    // Called by the up and the down button; nothing here.
    virtual void increment() {}
    virtual void decrement() {}

    const std::shared_ptr<SpinButton>& upButton() const { return upButton_; }
    const std::shared_ptr<SpinButton>& downButton() const { return downButton_; }
    const std::shared_ptr<Label>& captionLabel() const { return captionLabel_; }
    const std::shared_ptr<Label>& valueLabel() const { return valueLabel_; }

    void commitProperties(const DirtyFlags& flags) override;

    HoverHandler hover;

private:
    bool spinButtonsVisible_ = false;
    bool valueVisible_ = true;
    bool captionVisible_ = true;
    std::shared_ptr<SpinButton> upButton_;
    std::shared_ptr<SpinButton> downButton_;
    std::shared_ptr<Label> captionLabel_;
    std::shared_ptr<Label> valueLabel_;
};

// A field bound to one parameter: the value text and the name, dragging edits it (2000
// units of motion cover the range; right and up increase; no double-click reset), a right
// click offers its context menu, and the arrow buttons step an integer parameter by one,
// wrapping from the maximum to the minimum and back. A step is one editor change without
// a gesture of its own. Main thread.
class SpinnerField : public Field
{
public:
    static constexpr float pixelStep = 0.0005f;

    SpinnerField();
    ~SpinnerField() override;

    // Empty unbinds: no value, no caption, no help text.
    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    const std::shared_ptr<ParameterBase>& parameter() const { return dragHandler.getParameter(); }
    // The value label shows the parameter's text (empty without a parameter).
    void refreshValue();

    void increment() override { step(1); }
    void decrement() override { step(-1); }
    void commitProperties(const DirtyFlags& flags) override;

    ParameterDragHandler dragHandler;
    ParameterContextHandler contextHandler;

private:
    void step(int delta);
};

} // namespace corvid
