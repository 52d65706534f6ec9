#include "products/vandrel/ui/CorvidKnob.h"

#include "engine/core/NumberText.h"
#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"

namespace corvid::vandrel {

CorvidKnob::CorvidKnob()
{
    auto self = tracker();
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { handleMouseDown(e); });
    // The read-outs show values and the knob sits in a fixed panel: no context menu, and no
    // answer to the host's question for the parameter under the pointer.
    contextHandler.detach();
    dragHandler.lockCursor = false;
    dragHandler.acceptedButtons = {0, 1};
    dragHandler.setFineDragButtons({1});
    dragHandler.onReset.connect(self, [this](ParameterDragHandler&) { onReset.emit(*this, -1); });

    highlightLayer_ = std::make_shared<UIComponent>();
    highlightLayer_->setMouseEnabled(false);
    highlightLayer_->setMargins(0, 0, 0, 0);
    highlightLayer_->onPaint().connect(self, [this](UIComponent&, Canvas& canvas) { paintHighlight(canvas); });
    addChild(highlightLayer_);

    std::weak_ptr<UIComponent> layer = highlightLayer_;
    auto redrawLayer = [layer](DragHandler&, MouseEvent&) {
        if (auto l = layer.lock())
            l->redraw();
    };
    dragHandler.onEnter.connect(self, redrawLayer);
    dragHandler.onLeave.connect(self, redrawLayer);
    dragHandler.onDragStart.connect(self, redrawLayer);
    dragHandler.onDragEnd.connect(self, redrawLayer);
    onPropertyChanged(&highlightRadius_).connect(self, [layer](UIComponent&) {
        if (auto l = layer.lock())
            l->redraw();
    });
}

CorvidKnob::~CorvidKnob() = default;

void CorvidKnob::setParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    Knob::setParameter(parameter);
    // Knob::setParameter hands the parameter to the context handler too; it stays detached.
    dragHandler.setClampDragValue(false);
}

void CorvidKnob::handleMouseDown(MouseEvent& event)
{
    // The parameter may go with a handler of its reset.
    auto parameter = dragHandler.getParameter();
    if (!parameter || !event.isModifierDown(2))
        return;
    event.stopPropagation();
    parameter->resetToDefault(ParameterSource::user);
    onReset.emit(*this, -1);
}

void CorvidKnob::paintHighlight(Canvas& canvas)
{
    if (!(highlightRadius_ > 0))
        return;
    uint32_t color = 0;
    BlendMode mode = BlendMode::SrcOver;
    if (dragHandler.dragging) {
        color = pressedHighlightColor_;
        mode = pressedHighlightBlendMode_;
    } else if (dragHandler.hovered) {
        color = hoverHighlightColor_;
        mode = hoverHighlightBlendMode_;
    }
    if (color == 0)
        return;
    Paint paint(color);
    paint.setAntiAlias(true);
    paint.setBlendMode(mode);
    canvas.drawCircle(size().width * 0.5f + highlightOffset_.x, size().height * 0.5f + highlightOffset_.y,
                      highlightRadius_, paint);
}

std::wstring KnobFormatter::format(float value) const { return formatNumber(false, 0, L"", value * 100.0f); }

float KnobFormatter::parse(const std::wstring& text) const { return parseNumber<float>(text) * 0.01f; }

} // namespace corvid::vandrel
