#include "engine/ui/modules/TipletKnob.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/platform/Colour.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

#include <cmath>
#include <numbers>
#include <optional>

namespace corvid {

namespace {

struct KnobSizeVariant
{
    float ring;
    float knob;
    float labelBand;
};

constexpr KnobSizeVariant knobSizeVariants[] = {{18, 13, 15}, {13.5f, 8.5f, 20}, {11, 7, 23}};

std::shared_ptr<const Gradient> knobVerticalGradient(float top, float bottom, uint32_t from, uint32_t to)
{
    return Gradient::makeLinear(Point{0, top}, Point{0, bottom}, {from, to});
}

} // namespace

TipletKnob::TipletKnob()
{
    setRenderMargin(10);
    auto self = tracker();
    dragHandler.attach(self);
    // A drag that starts on the label drives the knob, with the pointer held in place.
    dragHandler.acceptChildTargets = true;
    dragHandler.lockCursor = true;
    valueOverlay.attach(self);
    modulationArea_ = std::make_shared<ModulationSelectorArea>();
    modulationArea_->setMarginLeft(0);
    modulationArea_->setMarginRight(0);
    // A change of the modulation set repaints the knob only when its value colour changes:
    // compared with the colour last painted, so a change made while a repaint is pending (a
    // re-binding) is never lost.
    connectModulationRepaints(*this, modulationArea_->handler, false);
    modulationArea_->handler.onModulatedChanged.connect(self, [this](UIComponent&, bool) {
        if (!paintedValueColour_ ||
            *paintedValueColour_ != modulationValueColour(modulationArea_->handler, getStyle<styles::ActiveColor>()))
            redraw();
    });
    addChild(modulationArea_);
    setCacheRendering(true);
    contextHandler.attach(self);
}

TipletKnob::~TipletKnob()
{
    // Handlers first: ending a running drag closes its parameter gesture.
    contextHandler.detach();
    dragHandler.detach();
}

void TipletKnob::setParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    bindParameter(parameter);
}

void TipletKnob::setParameter(const std::shared_ptr<Parameter<int32_t, false>>& parameter)
{
    bindParameter(parameter);
}

void TipletKnob::bindParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    if (named_)
        named_->onNameChanged.disconnect(this, &TipletKnob::onParameterRenamed);
    valueOverlay.setParameter(parameter);
    dragHandler.setParameter(parameter);
    contextHandler.setParameter(parameter, nullptr);
    invalidate(&dragHandler);
    modulationArea_->handler.setParameter(parameter);
    // Another parameter is another picture, whatever its modulation colour.
    redraw();
    named_ = parameter;
    if (named_)
        named_->onNameChanged.then(tracker(), this, &TipletKnob::onParameterRenamed);
    showParameterHelpText(*this, parameter.get());
}

void TipletKnob::onParameterRenamed() { invalidate(&dragHandler); }

ModulationSelectorHandler& TipletKnob::modulationSelector() { return modulationArea_->handler; }

void TipletKnob::update()
{
    UIComponent::update();
    updateModulationHighlight(*this, modulationArea_->handler);
}

void TipletKnob::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    const bool geometryDirty =
        flags.contains(&sizeVariant) || flags.contains(&showLabel) || flags.contains(&labelPosition) ||
        flags.contains(&topOffset);
    if (geometryDirty) {
        if (sizeVariant >= 0 && sizeVariant <= 2) {
            const KnobSizeVariant& v = knobSizeVariants[sizeVariant];
            ringRadius = v.ring;
            knobRadius = v.knob;
            const float band = labelPosition == 1 && showLabel ? v.labelBand : 0;
            ringTop = topOffset + band;
        }
        centreX = ringRadius;
        centreY = ringTop + ringRadius;

        if (showLabel && !label_) {
            label_ = std::make_shared<Label>();
            addChild(label_);
        } else if (!showLabel && label_) {
            removeChild(label_);
            label_.reset();
        }
        if (labelPosition == 1) {
            if (label_) {
                label_->setHorizontalAlignment(Center);
                label_->setVerticalAlignment(Start);
                label_->setMarginLeft(0);
            }
            setMinWidth(0);
            setFixedSize(centreX + ringRadius, centreY + ringRadius);
        } else {
            if (label_) {
                label_->setHorizontalAlignment(Start);
                label_->setVerticalAlignment(Center);
                label_->setMarginLeft(2 * ringRadius + 3 + topOffset);
            }
            setMinWidth(2 * ringRadius);
            setFixedSize(-1, centreY + ringRadius);
        }
        modulationArea_->setMarginTop(ringTop);
        modulationArea_->setMarginBottom(0);
        valueOverlay.setAnchor(centreX, size().height - 3);
    }
    if (label_ && (flags.contains(&showLabel) || flags.contains(&enabled) || stylesDirty(flags))) {
        if (enabled)
            label_->clearStyle<styles::TextColor>();
        else
            label_->setStyle<styles::TextColor>(
                getStyle<styles::DisabledColorMatrix>().apply(getStyle<styles::TextColor>()));
    }
    if (label_ && (flags.contains(&showLabel) || flags.contains(&dragHandler) || flags.contains(&labelText)))
        setLabelTextWhenChanged(*label_,
                                labelText.empty() ? parameterNameText(dragHandler.getParameter().get()) : labelText);
}

void TipletKnob::paint(Canvas& canvas)
{
    const int saved = canvas.getSaveCount();
    const ParameterBase* parameter = dragHandler.getParameter().get();
    const float v = parameter ? parameter->getNormalised() : 0.0f;
    const float m = parameter ? parameter->getModulatedNormalised() : 0.0f;
    const float o = origin;
    const float R = ringRadius;
    const float r = knobRadius;
    const Rect oval{centreX - R, centreY - R, centreX + R, centreY + R};
    const uint32_t valueColour = modulationValueColour(modulationArea_->handler, getStyle<styles::ActiveColor>());
    paintedValueColour_ = valueColour;
    std::optional<ColorMatrix> disabled;
    if (!enabled)
        disabled = getStyle<styles::DisabledColorMatrix>();
    // The disabled look filters every fill on its own. A filter that keeps transparent pixels
    // transparent is applied through a layer the size of the fill (2 units of room for the
    // anti-aliasing): the same pixels as the canvas's own filter layer, which spans the whole
    // clip, at a fraction of the pixels filtered.
    const bool boundedLayers = disabled && (disabled->apply(0) >> 24) == 0;
    auto filtered = [&](const Rect& shape, auto&& draw) {
        if (!boundedLayers) {
            draw();
            return;
        }
        Paint layer;
        layer.setColorFilter(disabled);
        const Rect bounds = shape.inset(-2, -2);
        canvas.saveLayer(&bounds, &layer);
        draw();
        canvas.restore();
    };
    const std::optional<ColorMatrix> perFill = boundedLayers ? std::nullopt : disabled;

    Paint fill;
    fill.setAntiAlias(true);
    fill.setColorFilter(perFill);
    fill.setColor(getStyle<styles::EncoderColor>());
    filtered(oval, [&] { canvas.drawArc(oval, -225, 270, true, fill); });
    fill.setColor(0x10000000);
    fill.setStyle(Paint::Style::Stroke);
    fill.setStrokeWidth(0);
    filtered(oval, [&] { canvas.drawArc(oval, -225, 270, true, fill); });
    fill.setStyle(Paint::Style::Fill);
    fill.setColor(valueColour);
    fill.setGradient(knobVerticalGradient(oval.top, oval.bottom, blendColors(valueColour, 0xFFFFFFFF, 0.1f),
                                          valueColour));
    filtered(oval, [&] { canvas.drawArc(oval, o * 270 - 228, 6, true, fill); });
    filtered(oval, [&] { canvas.drawArc(oval, o * 270 - 225, (m - o) * 270, true, fill); });
    fill.setGradient(nullptr);
    fill.setColor(0x12000000);
    const Rect shadow{centreX + 2 - r, centreY + 2 - r, centreX + 2 + r, centreY + 2 + r};
    filtered(shadow, [&] { canvas.drawCircle(centreX + 2, centreY + 2, r, fill); });

    const uint32_t k = getStyle<styles::KnobColor>();
    const uint32_t w = k | 0x00FFFFFFu;
    const Rect knobBounds{centreX - r, centreY - r, centreX + r, centreY + r};
    Paint body;
    body.setAntiAlias(true);
    body.setColorFilter(perFill);
    body.setGradient(knobVerticalGradient(centreY - r, centreY + r, blendColors(k, w, 0.1f), k));
    filtered(knobBounds, [&] { canvas.drawCircle(centreX, centreY, r, body); });
    body.setGradient(knobVerticalGradient(centreY + 1 - r, centreY - 1 + r, blendColors(k, w, 0.075f), k));
    filtered(knobBounds, [&] { canvas.drawCircle(centreX, centreY, r - 1, body); });
    body.setStyle(Paint::Style::Stroke);
    body.setStrokeWidth(0.75f);
    body.setGradient(knobVerticalGradient(centreY + 1 - r, centreY - 1 + r, blendColors(k, w, 0.125f), k));
    filtered(knobBounds, [&] { canvas.drawCircle(centreX, centreY, r - 1, body); });

    Paint pointer;
    pointer.setAntiAlias(true);
    pointer.setColorFilter(perFill);
    pointer.setStyle(Paint::Style::Stroke);
    pointer.setStrokeWidth(1.05f);
    pointer.setColor(getStyle<styles::TextColor>());
    const float a = (v * 270 - 225) * std::numbers::pi_v<float> / 180;
    filtered(knobBounds, [&] {
        canvas.drawLine(centreX + 0.7f * r * std::cos(a), centreY + 0.7f * r * std::sin(a),
                        centreX + 0.35f * r * std::cos(a), centreY + 0.35f * r * std::sin(a), pointer);
    });
    canvas.restoreToCount(saved);
}

} // namespace corvid
