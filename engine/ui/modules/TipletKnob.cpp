#include "engine/ui/modules/TipletKnob.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Colour.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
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

// Whose pictures in the UI's paint cache are the knob's steps.
constexpr char knobStepTag = 0;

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

void TipletKnob::redrawValue()
{
    // Geometry still to be worked out, or a look about to change: everything.
    if (hasDirtyFlags()) {
        redraw();
        return;
    }
    // The sector and the pointer lie inside the ring; 2 units of room for the smoothing.
    const float R = ringRadius;
    redrawPart(Rect{centreX - R, centreY - R, centreX + R, centreY + R}.inset(-2, -2));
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
    auto filtered = [&](Canvas& target, const Rect& shape, auto&& draw) {
        if (!boundedLayers) {
            draw(target);
            return;
        }
        Paint layer;
        layer.setColorFilter(disabled);
        const Rect bounds = shape.inset(-2, -2);
        target.saveLayer(&bounds, &layer);
        draw(target);
        target.restore();
    };
    const std::optional<ColorMatrix> perFill = boundedLayers ? std::nullopt : disabled;
    const uint32_t k = getStyle<styles::KnobColor>();
    const uint32_t encoder = getStyle<styles::EncoderColor>();

    // Everything but the value sector and the pointer looks the same at every value: each such
    // step is a picture of its own, made once per look, size and scale, and laid over what is
    // below exactly as the step itself would be blended (one step over the pixels beneath), so
    // the pixels are those of drawing it.
    uint64_t look = 1469598103934665603ull;
    auto mix = [&look](const void* data, size_t bytes) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i)
            look = (look ^ b[i]) * 1099511628211ull;
    };
    const float geometry[] = {centreX, centreY, R, r, o, size().width, size().height};
    mix(geometry, sizeof geometry);
    const uint32_t colours[] = {encoder, valueColour, k, uint32_t(enabled), uint32_t(boundedLayers)};
    mix(colours, sizeof colours);
    if (disabled)
        mix(disabled->m.data(), sizeof(float) * disabled->m.size());
    const auto attached = ui();
    // `room`: units around the bounds the step may still draw into. Every pixel of the picture
    // is laid at every repaint, so it holds no more than the step can reach.
    auto step = [&](uint64_t id, const Rect& bounds, float room, auto&& draw) {
        // A filter that colours transparent pixels colours the whole picture: its size then
        // shows. And the scales that take pictures stay those of three units of room, where
        // the room lands on whole pixels (a picture's pixels may differ from drawing's between them).
        const float s = canvas.getTotalMatrix().scaleX;
        const auto whole = [](float v) { return v == std::floor(v); };
        if ((disabled && !boundedLayers) || !whole(room * s) || !whole(3.0f * s))
            room = 3;
        if (!attached) {
            draw(canvas);
            return;
        }
        // The picture spans the step's bounds from a whole unit, so it lands on whole pixels
        // wherever the knob does.
        const float left = std::floor(bounds.left), top = std::floor(bounds.top);
        const float width = std::ceil(bounds.right) - left, height = std::ceil(bounds.bottom) - top;
        canvas.save();
        canvas.translate(left, top);
        attached->paintCache().draw(canvas, {&knobStepTag, look ^ (id * 0x9E3779B97F4A7C15ull), width, height}, room,
                                    [&](Canvas& target) {
                                        target.translate(-left, -top);
                                        draw(target);
                                    });
        canvas.restore();
    };

    // The track, its outline and the origin mark: the first steps, over nothing of the knob. The
    // outline's hairline reaches half a pixel beyond the ring.
    step(1, oval, 1, [&](Canvas& target) {
        Paint fill;
        fill.setAntiAlias(true);
        fill.setColorFilter(perFill);
        fill.setColor(encoder);
        filtered(target, oval, [&](Canvas& c) { c.drawArc(oval, -225, 270, true, fill); });
        fill.setColor(0x10000000);
        fill.setStyle(Paint::Style::Stroke);
        fill.setStrokeWidth(0);
        filtered(target, oval, [&](Canvas& c) { c.drawArc(oval, -225, 270, true, fill); });
        fill.setStyle(Paint::Style::Fill);
        fill.setColor(valueColour);
        fill.setGradient(knobVerticalGradient(oval.top, oval.bottom, blendColors(valueColour, 0xFFFFFFFF, 0.1f),
                                              valueColour));
        filtered(target, oval, [&](Canvas& c) { c.drawArc(oval, o * 270 - 228, 6, true, fill); });
    });

    Paint fill;
    fill.setAntiAlias(true);
    fill.setColorFilter(perFill);
    fill.setColor(valueColour);
    fill.setGradient(knobVerticalGradient(oval.top, oval.bottom, blendColors(valueColour, 0xFFFFFFFF, 0.1f),
                                          valueColour));
    // The sector's gradient is the same at every value: its pixels over the ring are made once
    // per look and place, and the sector is filled from them (a gradient costs several copies).
    // Only at scales that are powers of two, where the back end places a gradient's pixels
    // exactly wherever the fill lies; elsewhere they may differ in the last bit.
    const Matrix& total = canvas.getTotalMatrix();
    const auto powerOfTwo = [](float s) {
        int exponent = 0;
        return s > 0 && std::frexp(s, &exponent) == 0.5f && exponent >= -4 && exponent <= 5;
    };
    if (total.skewX == 0 && total.skewY == 0 && powerOfTwo(total.scaleX) && total.scaleY == total.scaleX) {
        const float deviceLeft = std::floor(total.scaleX * oval.left + total.transX) - 2;
        const float deviceTop = std::floor(total.scaleY * oval.top + total.transY) - 2;
        const float deviceRight = std::ceil(total.scaleX * oval.right + total.transX) + 2;
        const float deviceBottom = std::ceil(total.scaleY * oval.bottom + total.transY) + 2;
        if (std::abs(deviceLeft) < 1e6f && std::abs(deviceTop) < 1e6f && deviceRight - deviceLeft < 4096
            && deviceBottom - deviceTop < 4096) {
            const ValueFillKey key{total, oval.top, oval.bottom, valueColour, int32_t(deviceLeft),
                                   int32_t(deviceTop), int32_t(deviceRight - deviceLeft),
                                   int32_t(deviceBottom - deviceTop)};
            if (!valueFill_ || !(valueFillKey_ == key)) {
                valueFill_.reset();
                if (auto surface = Surface::make(key.width, key.height)) {
                    Canvas& target = surface->canvas();
                    target.setMatrix(Matrix::makeTranslate(-deviceLeft, -deviceTop));
                    target.concat(total);
                    Paint gradient;
                    gradient.setGradient(fill.gradient());
                    gradient.setBlendMode(BlendMode::Src);
                    target.drawPaint(gradient);
                    valueFill_ = surface->makeImageSnapshot();
                    valueFillKey_ = key;
                }
            }
            if (valueFill_)
                fill.setImage(valueFill_, key.left, key.top);
        }
    }
    filtered(canvas, oval, [&](Canvas& c) { c.drawArc(oval, o * 270 - 225, (m - o) * 270, true, fill); });

    const Rect shadow{centreX + 2 - r, centreY + 2 - r, centreX + 2 + r, centreY + 2 + r};
    step(2, shadow.inset(-2, -2), 0, [&](Canvas& target) {
        Paint paint;
        paint.setAntiAlias(true);
        paint.setColorFilter(perFill);
        paint.setColor(0x12000000);
        filtered(target, shadow, [&](Canvas& c) { c.drawCircle(centreX + 2, centreY + 2, r, paint); });
    });

    const uint32_t w = k | 0x00FFFFFFu;
    const Rect knobBounds{centreX - r, centreY - r, centreX + r, centreY + r};
    auto body = [&](int32_t layer, Canvas& target) {
        Paint paint;
        paint.setAntiAlias(true);
        paint.setColorFilter(perFill);
        if (layer == 0)
            paint.setGradient(knobVerticalGradient(centreY - r, centreY + r, blendColors(k, w, 0.1f), k));
        else
            paint.setGradient(
                knobVerticalGradient(centreY + 1 - r, centreY - 1 + r, blendColors(k, w, layer == 1 ? 0.075f : 0.125f), k));
        if (layer == 2) {
            paint.setStyle(Paint::Style::Stroke);
            paint.setStrokeWidth(0.75f);
        }
        filtered(target, knobBounds, [&](Canvas& c) { c.drawCircle(centreX, centreY, layer == 0 ? r : r - 1, paint); });
    };
    for (int32_t layer = 0; layer < 3; ++layer)
        step(3 + uint64_t(layer), knobBounds.inset(-2, -2), 0, [&](Canvas& target) { body(layer, target); });

    Paint pointer;
    pointer.setAntiAlias(true);
    pointer.setColorFilter(perFill);
    pointer.setStyle(Paint::Style::Stroke);
    pointer.setStrokeWidth(1.05f);
    pointer.setColor(getStyle<styles::TextColor>());
    const float a = (v * 270 - 225) * std::numbers::pi_v<float> / 180;
    filtered(canvas, knobBounds, [&](Canvas& c) {
        c.drawLine(centreX + 0.7f * r * std::cos(a), centreY + 0.7f * r * std::sin(a),
                   centreX + 0.35f * r * std::cos(a), centreY + 0.35f * r * std::sin(a), pointer);
    });
    canvas.restoreToCount(saved);
}

} // namespace corvid
