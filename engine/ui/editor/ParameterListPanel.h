#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/Knob.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class Controller;
class EditorModel;
class Label;
class ParameterBase;
class ParameterValueLabel;
class WindowSizeHandler;

// A knob of the parameter list: drawn as a dial when it has no film strip, and bound to a
// parameter of any value type.
class ParameterListKnob : public Knob
{
public:
    static constexpr float diameter = 40.0f;

    ParameterListKnob();
    void bind(const std::shared_ptr<ParameterBase>& parameter);

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;
    // A new value moves only the arc between the painted value and the new one and the
    // pointer: only their area is repainted.
    void redrawValue() override;

    // The value arc's first five eighths of a turn, whole, the same for every value (its last
    // piece, up to the sixth eighth, is made for the value): the outer edge's cubics forwards
    // and the inner edge's backwards, each as the three points that follow the current one.
    struct ArcEighths
    {
        bool valid = false;
        float cx = 0, cy = 0, inner = 0, outer = 0;
        std::array<std::array<Point, 3>, 5> outerForwards{};
        std::array<std::array<Point, 3>, 5> innerBackwards{};
    };

private:
    // What the dial was last painted with; another look or size repaints all of it.
    struct PaintedDial
    {
        bool valid = false;
        float position = 0;
        uint32_t face = 0;
        float width = 0;
        float height = 0;
    };
    uint32_t faceColour() const;
    float position() const;
    // The eighths of a dial of this centre and these radii, made when they change.
    const ArcEighths& arcEighths(float cx, float cy, float inner, float outer);
    PaintedDial painted_;
    ArcEighths eighths_;
};

// The panel of a product that has no panel of its own yet: the product's name over a grid
// of its host parameters, each a knob with its name and value. Every installed product is
// usable through it. Its size is known at once; the controls are made by `populate`, when
// the panel is first shown, so instances that are never shown do not pay for them. Main
// thread only.
class ParameterListPanel : public UIComponent
{
public:
    static constexpr int columns = 4;
    static constexpr float cellWidth = 96.0f;
    static constexpr float cellHeight = 84.0f;
    static constexpr float titleHeight = 32.0f;
    static constexpr float border = 8.0f;

    // colour: the product's 0xAARRGGBB; a fully transparent one is drawn opaque.
    ParameterListPanel(const std::shared_ptr<EditorModel>& model, std::wstring name, uint32_t colour);
    // The panel of the controller's product: its name and colour over its host parameters.
    explicit ParameterListPanel(const std::shared_ptr<Controller>& controller);
    ~ParameterListPanel() override;

    // Where the knob of host parameter i sits, in panel units.
    static Rect knobBounds(int i)
    {
        const float left = border + static_cast<float>(i % columns) * cellWidth;
        const float top = titleHeight + static_cast<float>(i / columns) * cellHeight;
        return Rect::makeXYWH(left + (cellWidth - ParameterListKnob::diameter) / 2, top + 4, ParameterListKnob::diameter, ParameterListKnob::diameter);
    }

    // Makes the title and the controls once; later calls do nothing.
    void populate();
    const std::vector<std::shared_ptr<ParameterListKnob>>& knobs() const { return knobs_; }
    uint32_t colour() const { return colour_; }

    EventSlot<float, float>& onResizeRequested() { return resizeRequested_; }
    EventSlot<>& onRefreshRequested() { return refreshRequested_; }
    // The list keeps its own size: no window size handling.
    std::shared_ptr<WindowSizeHandler> windowSizeHandler() const { return {}; }

private:
    std::weak_ptr<EditorModel> model_;
    std::wstring name_;
    uint32_t colour_;
    bool populated_ = false;
    std::vector<std::shared_ptr<ParameterListKnob>> knobs_;
    EventSlot<float, float> resizeRequested_;
    EventSlot<> refreshRequested_;
};

} // namespace corvid
