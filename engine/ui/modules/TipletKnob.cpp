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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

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

// The back end's source-over of one premultiplied pixel onto another: each destination
// channel scaled by the source's missing alpha (rounded), the source added with saturation.
inline uint32_t overPixel(uint32_t s, uint32_t d)
{
    const uint32_t a = s >> 24;
    if (a == 0xFF)
        return s;
    if (s == 0)
        return d;
    const uint32_t ia = 0xFF - a;
    uint32_t rb = (d & 0x00FF00FFu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((d >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
    ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    rb += s & 0x00FF00FFu;
    rb |= 0x01000100u - ((rb >> 8) & 0x00010001u);
    ag += (s >> 8) & 0x00FF00FFu;
    ag |= 0x01000100u - ((ag >> 8) & 0x00010001u);
    return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

// The steps that look the same at every value, as device pixels of their own, for a knob that
// paints into its own freshly cleared cache: there the track, the first step, is a copy of its
// picture, and the shadow and the body's three layers are laid in one pass, each pixel ending as
// laying the pictures one after another would leave it.
struct KeptSteps
{
    // Per pixel of the stack: nothing to lay, the merged pixel copied, the merged pixel laid
    // over (one partly transparent picture there), or each picture in turn (two or more partly
    // transparent ones, which would round apart merged).
    enum Lay : uint8_t { skip, copy, over, each };
    struct Run
    {
        int32_t y, x, length;
        Lay lay;
    };
    static constexpr size_t layerCount = 4;

    uint64_t look = 0;
    float scale = 0;
    // UI units of the pictures' top left corners in the knob.
    float trackLeft = 0, trackTop = 0, stackLeft = 0, stackTop = 0;
    std::shared_ptr<Surface> track;
    std::shared_ptr<Surface> merged;
    std::shared_ptr<Surface> layers[layerCount];
    std::vector<Run> runs; // in row order, no skips
    // The pictures' pixels, looked up once: each look-up finishes a surface's pending drawing.
    struct Pixels
    {
        const unsigned char* base = nullptr;
        size_t stride = 0;
        const uint32_t* row(int32_t y) const { return reinterpret_cast<const uint32_t*>(base + size_t(y) * stride); }
    };
    Pixels trackPixels, mergedPixels, layerPixels[layerCount];
};

KeptSteps::Pixels pixelsOf(const Surface& surface)
{
    return {reinterpret_cast<const unsigned char*>(surface.pixels()), size_t(surface.stride())};
}

// A few looks at a time (the UI thread's knobs share them).
std::shared_ptr<KeptSteps>& keptStepsSlot(uint64_t look, float scale)
{
    constexpr size_t slots = 8;
    thread_local std::shared_ptr<KeptSteps> kept[slots];
    thread_local size_t next = 0;
    for (auto& k : kept)
        if (k && k->look == look && k->scale == scale)
            return k;
    auto& slot = kept[next];
    next = (next + 1) % slots;
    slot.reset();
    return slot;
}

// Sorts each pixel of the stack's layers into how it is laid and keeps them merged.
void layStack(KeptSteps& kept)
{
    const int32_t width = kept.layers[0]->width(), height = kept.layers[0]->height();
    kept.merged = Surface::make(width, height);
    if (!kept.merged)
        return;
    const uint32_t* rows[KeptSteps::layerCount];
    for (size_t n = 0; n < KeptSteps::layerCount; ++n)
        kept.layerPixels[n] = pixelsOf(*kept.layers[n]);
    auto* out = kept.merged->pixels();
    const size_t outStride = size_t(kept.merged->stride()) / 4;
    kept.runs.clear();
    for (int32_t y = 0; y < height; ++y) {
        for (size_t n = 0; n < KeptSteps::layerCount; ++n)
            rows[n] = kept.layerPixels[n].row(y);
        KeptSteps::Run run{y, 0, 0, KeptSteps::skip};
        for (int32_t x = 0; x < width; ++x) {
            uint32_t d = 0;
            int32_t partial = 0;
            bool opaque = false;
            for (const uint32_t* row : rows) {
                const uint32_t s = row[x];
                // Under an opaque pixel nothing shows: what lies above it is laid the same way
                // over anything.
                if ((s >> 24) == 0xFF) {
                    opaque = true;
                    partial = 0;
                } else if (s != 0)
                    ++partial;
                d = overPixel(s, d);
            }
            out[size_t(y) * outStride + size_t(x)] = d;
            KeptSteps::Lay lay = KeptSteps::each;
            if (opaque || partial <= 1)
                lay = d == 0 ? KeptSteps::skip : (d >> 24) == 0xFF ? KeptSteps::copy : KeptSteps::over;
            if (lay != run.lay || x != run.x + run.length) {
                if (run.lay != KeptSteps::skip && run.length > 0)
                    kept.runs.push_back(run);
                run = {y, x, 0, lay};
            }
            ++run.length;
        }
        if (run.lay != KeptSteps::skip && run.length > 0)
            kept.runs.push_back(run);
    }
    kept.merged->notifyPixelsChanged();
    kept.mergedPixels = pixelsOf(*kept.merged);
    kept.trackPixels = pixelsOf(*kept.track);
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
    // A filter that colours transparent pixels colours the whole picture: its size then
    // shows. And the scales that take pictures stay those of three units of room, where
    // the room lands on whole pixels (a picture's pixels may differ from drawing's between them).
    const float s = canvas.getTotalMatrix().scaleX;
    const auto whole = [](float v) { return v == std::floor(v); };
    auto stepRoom = [&](float room) {
        return (disabled && !boundedLayers) || !whole(room * s) || !whole(3.0f * s) ? 3.0f : room;
    };
    // The picture spans the step's bounds from a whole unit, so it lands on whole pixels
    // wherever the knob does.
    auto stepRect = [](const Rect& bounds) {
        return Rect{std::floor(bounds.left), std::floor(bounds.top), std::ceil(bounds.right), std::ceil(bounds.bottom)};
    };
    auto stepOnto = [&](Canvas& onto, uint64_t id, const Rect& bounds, float room, auto&& draw) {
        room = stepRoom(room);
        if (!attached) {
            draw(onto);
            return;
        }
        const Rect r = stepRect(bounds);
        onto.save();
        onto.translate(r.left, r.top);
        attached->paintCache().draw(onto, {&knobStepTag, look ^ (id * 0x9E3779B97F4A7C15ull), r.width(), r.height()},
                                    room, [&](Canvas& target) {
                                        target.translate(-r.left, -r.top);
                                        draw(target);
                                    });
        onto.restore();
    };
    auto step = [&](uint64_t id, const Rect& bounds, float room, auto&& draw) { stepOnto(canvas, id, bounds, room, draw); };

    // The track, its outline and the origin mark: the first steps, over nothing of the knob. The
    // outline's hairline reaches half a pixel beyond the ring.
    auto trackStep = [&](Canvas& target) {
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
    };
    const Rect shadow{centreX + 2 - r, centreY + 2 - r, centreX + 2 + r, centreY + 2 + r};
    auto shadowStep = [&](Canvas& target) {
        Paint paint;
        paint.setAntiAlias(true);
        paint.setColorFilter(perFill);
        paint.setColor(0x12000000);
        filtered(target, shadow, [&](Canvas& c) { c.drawCircle(centreX + 2, centreY + 2, r, paint); });
    };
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
    auto stackStep = [&](Canvas& onto, size_t layer) {
        if (layer == 0)
            stepOnto(onto, 2, shadow.inset(-2, -2), 0, shadowStep);
        else
            stepOnto(onto, 2 + layer, knobBounds.inset(-2, -2), 0, [&](Canvas& target) { body(int32_t(layer) - 1, target); });
    };

    // Painting into its own cache, just cleared, the knob lays the steps that do not change with
    // the value into the cache's pixels itself, where they land on whole pixels.
    const Matrix& placed = canvas.getTotalMatrix();
    const Rect trackRect = stepRect(oval).inset(-stepRoom(1), -stepRoom(1));
    const Rect stackRect = stepRect(shadow.inset(-2, -2)).united(stepRect(knobBounds.inset(-2, -2)));
    // Every step through its picture, each picture on whole pixels wherever it is laid: between
    // pixels a step drawn afresh elsewhere could differ in the last bit.
    const auto onWholePixels = [&](const Rect& area) {
        return whole(s * area.left) && whole(s * area.top) && whole(s * area.width()) && whole(s * area.height());
    };
    Surface* own = cacheSurface().get();
    const bool direct = attached && !disabled && own && &own->canvas() == &canvas && shadowSize() <= 0
        && (backgroundColor() >> 24) == 0 && placed.skewX == 0 && placed.skewY == 0 && placed.scaleY == s && s > 0
        && std::abs(placed.transX) < 1e6f && std::abs(placed.transY) < 1e6f && whole(placed.transX)
        && whole(placed.transY) && whole(s * stepRoom(1)) && whole(s * stepRoom(0)) && onWholePixels(trackRect)
        && onWholePixels(stackRect) && onWholePixels(stepRect(oval)) && onWholePixels(stepRect(shadow.inset(-2, -2)))
        && onWholePixels(stepRect(knobBounds.inset(-2, -2)));
    std::shared_ptr<KeptSteps> kept;
    const IRect clip = direct ? canvas.getDeviceClipBounds() : IRect{};
    if (direct && clip.left <= 0 && clip.top <= 0 && clip.right >= own->width() && clip.bottom >= own->height()) {
        auto& slot = keptStepsSlot(look, s);
        if (!slot) {
            // Each step laid alone onto pixels of its own, from the same whole-pixel places.
            auto made = std::make_shared<KeptSteps>();
            made->look = look;
            made->scale = s;
            made->trackLeft = trackRect.left;
            made->trackTop = trackRect.top;
            made->stackLeft = stackRect.left;
            made->stackTop = stackRect.top;
            auto picture = [&](const Rect& area, auto&& draw) {
                auto surface = Surface::make(int32_t(s * area.width()) + 1, int32_t(s * area.height()) + 1);
                if (surface) {
                    Canvas& target = surface->canvas();
                    target.setMatrix(Matrix{s, 0, -s * area.left, 0, s, -s * area.top});
                    draw(target);
                    target.restoreToCount(1);
                }
                return surface;
            };
            made->track = picture(trackRect, [&](Canvas& target) { stepOnto(target, 1, oval, 1, trackStep); });
            bool complete = bool(made->track);
            for (size_t n = 0; n < KeptSteps::layerCount; ++n) {
                made->layers[n] = picture(stackRect, [&](Canvas& target) { stackStep(target, n); });
                complete = complete && made->layers[n];
            }
            if (complete)
                layStack(*made);
            if (complete && made->merged)
                slot = std::move(made);
        }
        kept = slot;
    }
    // The cache's pixels in whole device pixels from `left`, `top`: rows and columns of a
    // picture that fall inside them.
    auto inCache = [&](const Surface& picture, float left, float top, auto&& row) {
        const int32_t x0 = int32_t(placed.transX + s * left), y0 = int32_t(placed.transY + s * top);
        const int32_t from = std::max(0, -x0), to = std::min(picture.width(), own->width() - x0);
        if (from >= to)
            return;
        uint32_t* pixels = own->pixels();
        const auto stride = size_t(own->stride()) / 4;
        const int32_t last = std::min(picture.height(), own->height() - y0);
        for (int32_t y = std::max(0, -y0); y < last; ++y)
            row(y, pixels + size_t(y0 + y) * stride + x0, from, to);
        own->notifyPixelsChanged();
    };
    if (kept) {
        // Over the cleared pixels the picture is laid as it is.
        const KeptSteps::Pixels& track = kept->trackPixels;
        inCache(*kept->track, kept->trackLeft, kept->trackTop, [&](int32_t y, uint32_t* to, int32_t from, int32_t end) {
            std::memcpy(to + from, track.row(y) + from, size_t(end - from) * 4);
        });
    } else
        step(1, oval, 1, trackStep);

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

    if (kept) {
        const KeptSteps& stack = *kept;
        inCache(*stack.merged, stack.stackLeft, stack.stackTop, [&](int32_t y, uint32_t* to, int32_t from, int32_t end) {
            // The runs are in row order: those of the row found by a binary search.
            auto run = std::lower_bound(stack.runs.begin(), stack.runs.end(), y,
                                        [](const KeptSteps::Run& a, int32_t row) { return a.y < row; });
            const uint32_t* merged = stack.mergedPixels.row(y);
            for (; run != stack.runs.end() && run->y == y; ++run) {
                const int32_t x0 = std::max(from, run->x), x1 = std::min(end, run->x + run->length);
                if (x0 >= x1)
                    continue;
                switch (run->lay) {
                case KeptSteps::copy:
                    std::memcpy(to + x0, merged + x0, size_t(x1 - x0) * 4);
                    break;
                case KeptSteps::over:
                    for (int32_t x = x0; x < x1; ++x)
                        to[x] = overPixel(merged[x], to[x]);
                    break;
                default:
                    for (int32_t x = x0; x < x1; ++x) {
                        uint32_t d = to[x];
                        for (const auto& layer : stack.layerPixels)
                            d = overPixel(layer.row(y)[x], d);
                        to[x] = d;
                    }
                }
            }
        });
    } else
        for (size_t layer = 0; layer < KeptSteps::layerCount; ++layer)
            stackStep(canvas, layer);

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
