#pragma once

#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

template <typename T, bool isEnum>
class Parameter;

// The pulsing strips of an XY pad: one along the lower edge for the x axis, one along the
// left edge for the y axis. A colour with alpha 0 draws nothing.
class XYPaneHighlight : public UIComponent
{
public:
    void paint(Canvas& canvas) override;

    uint32_t xColor = 0;
    uint32_t yColor = 0;
};

// Edits two float parameters at once: the handle's horizontal position is the x
// parameter's normalised value, its vertical position the y parameter's (up is higher).
// A press jumps the handle to the pointer (not with the fine-tune modifier held), a drag
// moves it relatively (a fifth as fast with the modifier), and both parameters stay in
// one gesture from press to release. A right click asks for the context menu of both.
// Subclasses draw their own background and foreground. Main thread.
class XYPane : public UIComponent
{
public:
    XYPane();
    ~XYPane() override;

    virtual void setXParameter(const std::shared_ptr<Parameter<float, false>>& parameter);
    virtual void setYParameter(const std::shared_ptr<Parameter<float, false>>& parameter);
    const std::shared_ptr<Parameter<float, false>>& xParameter() const { return xParameter_; }
    const std::shared_ptr<Parameter<float, false>>& yParameter() const { return yParameter_; }

    // Where the handle's centre for a normalised pair lies, in the pane's coordinates.
    Point pointFor(float nx, float ny) const;

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    float handleInset = 8;
    DragHandler dragHandler;
    ParameterContextHandler contextHandler;
    Point lastPointer{0, 0};
    Point dragValue{0, 0};
    const std::shared_ptr<XYPaneHighlight>& highlight() const { return highlight_; }

protected:
    virtual void paintBackground(Canvas&) {}
    // The ring at the parameters' own values.
    virtual void paintHandleOutline(Canvas& canvas, float x, float y);
    // The translucent disc at the modulated values.
    virtual void paintHandleFill(Canvas& canvas, float x, float y);
    virtual void paintForeground(Canvas&, const std::wstring& /*xText*/, const std::wstring& /*yText*/) {}

    virtual void onDragStarted(DragHandler& handler, MouseEvent& event);
    virtual void onDragEnded(DragHandler& handler, MouseEvent& event);
    virtual void onDragged(DragHandler& handler, MouseEvent& event);

private:
    void setAxisParameter(std::shared_ptr<Parameter<float, false>>& slot,
                          const std::shared_ptr<Parameter<float, false>>& parameter);
    // The travel area's size; false while it is empty (the pane is too small for its inset).
    bool travel(float& width, float& height) const;
    void sendDragValue();
    uint32_t handleColor() const;

    std::shared_ptr<Parameter<float, false>> xParameter_;
    std::shared_ptr<Parameter<float, false>> yParameter_;
    std::shared_ptr<XYPaneHighlight> highlight_;
    // The running drag opened the gestures (it was not ignored).
    bool dragActive_ = false;
};

} // namespace corvid
