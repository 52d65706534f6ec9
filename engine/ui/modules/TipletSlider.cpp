/*
 * Shows and edits one float parameter as a linear bar. setParameter hands the same parameter to
 * four handlers, and painting, pressing and labelling read it back from the drag handler, which so
 * serves as the slider's record of what is bound. Setters mark a member dirty by its address, and
 * commitProperties turns those marks into the label, the label band and the drag scale. Press,
 * drag and paint must agree on one track: the bar less 3 units at each end and, when vertical,
 * less the label band.
 */
#include "engine/ui/modules/TipletSlider.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

TipletSlider::TipletSlider()
{
    auto self = tracker();
    dragHandler.attach(self);
    // After the drag handler, so the jump to the pressed place is inside the gesture the press
    // opens (one host gesture for press and drag); the drag then continues from the new value.
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onMouseDown(e); });
    // A drag past an end has to come back as far before the value moves again.
    dragHandler.setClampDragValue(false);
    valueOverlay.attach(self);
    modulationSelector.attach(self);
    connectModulationRepaints(*this, modulationSelector);
    contextHandler.attach(self);
    setMinSize(16, 16);
    setCacheRendering(true);
}

// Detached here, while the slider and its members still exist, rather than left to member
// destruction.
TipletSlider::~TipletSlider()
{
    contextHandler.detach();
    dragHandler.detach();
}

// The address of dragHandler is the dirty key for a changed binding: invalidating it makes
// commitProperties choose the label text again.
void TipletSlider::setParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    valueOverlay.setParameter(parameter);
    dragHandler.setParameter(parameter);
    modulationSelector.setParameter(parameter);
    contextHandler.setParameter(parameter, nullptr);
    invalidate(&dragHandler);
    showParameterHelpText(*this, parameter.get());
}

void TipletSlider::update()
{
    UIComponent::update();
    updateModulationHighlight(*this, modulationSelector, enabled);
}

void TipletSlider::onMouseDown(MouseEvent& event)
{
    const auto& parameter = dragHandler.getParameter();
    if (event.button() != 0 || !parameter)
        return;
    const Point at = windowToLocal(event.position());
    // The track is the one paintBar fills. With a height of 123 and a band of 17 it is 123 - 6 -
    // 17 = 100 long and ends at y = 120, so a press at y = 70 gives (120 - 70) / 100 = 0.5.
    const float w = size().width;
    const float h = size().height;
    const float n = orientation == vertical ? ((h - 3) - at.y) / ((h - 6) - labelBand) : (at.x - 3) / (w - 6);
    parameter->setNormalised(n, ParameterSource::user);
    // Read back rather than set to n, so the drag starts from the value the parameter really took.
    dragHandler.dragValue = parameter->getNormalised();
}

void TipletSlider::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&showLabel)) {
        // Must be set before the drag steps are computed further down, since they subtract it from
        // the height.
        labelBand = showLabel ? 17.0f : 0.0f;
        if (showLabel && !label_) {
            label_ = std::make_shared<Label>();
            label_->setMarginsHorizontal(-10, -10);
            label_->setTextAlignment(Label::Center);
            addChild(label_);
        } else if (!showLabel && label_) {
            removeChild(label_);
            label_.reset();
        }
    }
    // While a highlight pulse runs, the enabled look is held back so that it does not overwrite
    // the pulse; update passes the enabled state to the highlight code instead.
    if (flags.contains(&enabled) && modulationSelector.highlightPulse() <= 0.0f)
        applyEnabledLook(*this, enabled);
    // An explicit text wins over the parameter's name. With neither a text nor a parameter the
    // label is empty.
    if (label_ && (flags.contains(&showLabel) || flags.contains(&dragHandler) || flags.contains(&labelText))) {
        const ParameterBase* parameter = dragHandler.getParameter().get();
        setLabelTextWhenChanged(*label_, !labelText.empty() || !parameter ? labelText : parameter->name.str());
    }
    // One step is the share of the range that one unit of movement covers: a track of 100 gives
    // 0.01. It is negative when vertical because y grows downward while the value grows upward.
    if (flags.contains(&showLabel) || flags.contains(DirtyFlags::bounds) || flags.contains(&orientation)) {
        const float w = size().width;
        const float h = size().height;
        if (orientation == vertical)
            dragHandler.setPixelSteps(0, -1 / ((h - 6) - labelBand));
        else
            dragHandler.setPixelSteps(1 / (w - 6), 0);
        valueOverlay.setAnchor(w * 0.5f, h + 2);
    }
}

void TipletSlider::paint(Canvas& canvas)
{
    const float w = size().width;
    const float h = size().height;
    if (orientation == vertical) {
        paintBar(canvas, Rect{0, labelBand, w, h});
        return;
    }
    canvas.save();
    // (x', y') lands at (W - y', x'): the label band stays on top, the fill grows rightward.
    canvas.translate(w, 0);
    canvas.rotate(90);
    // With a width of 106 the bar's bottom end, y' = 103, lands at x = 3 and its top end, y' = 3,
    // at x = 103, which matches the horizontal case in onMouseDown.
    paintBar(canvas, Rect{labelBand, 0, h, w});
    canvas.restore();
}

void TipletSlider::paintBar(Canvas& canvas, Rect area)
{
    const ParameterBase* parameter = dragHandler.getParameter().get();
    // v is the set value and places the marks; m includes modulation and sizes the fill. Unbound,
    // both are 0 and the bar is empty.
    const float v = parameter ? parameter->getNormalised() : 0.0f;
    const float m = parameter ? parameter->getModulatedNormalised() : 0.0f;
    const float l = area.left;
    const float t = area.top;
    const float r = area.right;
    const float b = area.bottom;

    Paint paint;
    paint.setColor(getStyle<styles::PanelBackgroundColor>());
    canvas.drawRect(Rect{l + 3, t, r - 3, b}, paint);
    paint.setColor(getStyle<styles::EncoderColor>());
    canvas.drawRect(Rect{l + 6, t + 3, r - 6, b - 3}, paint);

    const float top = t + 3;
    const float bottom = b - 3;
    // Switched on after the two background rectangles, so that the fill's edge and the marks can
    // move by fractions of a unit.
    paint.setAntiAlias(true);
    // Either target's modulations show in the one modulation colour.
    const bool modulated = modulationSelector.isTargetModulated() || modulationSelector.isAudioRateTargetModulated();
    paint.setColor(modulated ? themePalette().modulation : getStyle<styles::ActiveColor>());
    canvas.drawRect(Rect{l + 6, bottom - m * (bottom - top), r - 6, bottom}, paint);

    const float y = bottom - v * (bottom - top);
    const float width = r - l;
    Path marks;
    marks.moveTo(0, y - 3.5f).lineTo(4, y).lineTo(0, y + 3.5f).close();
    marks.moveTo(width, y - 3.5f).lineTo(width - 4, y).lineTo(width, y + 3.5f).close();
    paint.setColor(getStyle<styles::TextColor>());
    canvas.drawPath(marks, paint);
}

} // namespace corvid
