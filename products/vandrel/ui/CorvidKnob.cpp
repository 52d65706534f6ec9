#include "products/vandrel/ui/CorvidKnob.h"

#include "engine/core/NumberText.h"
#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

const std::shared_ptr<const Image>* CorvidKnob::strip() const
{
    const KnobSkin& strips = skin();
    return dragHandler.dragging    ? &strips.pressedImage
           : hoverHandler.hovered ? &strips.hoverImage
                                  : &strips.normalImage;
}

void CorvidKnob::paint(Canvas& canvas)
{
    painted_ = {};
    const std::shared_ptr<const Image>& strip = *this->strip();
    const Matrix& matrix = canvas.getTotalMatrix();
    // Rotated, skewed or mirrored: drawn from the strip as it stands.
    if (!strip || matrix.skewX != 0 || matrix.skewY != 0 || !(matrix.scaleX > 0) || !(matrix.scaleY > 0))
        return Knob::paint(canvas);
    IRect device;
    const int32_t cell = currentCell();
    auto frame = scaledFrame(cell, *strip, matrix, device);
    if (!frame)
        return Knob::paint(canvas);
    canvas.save();
    canvas.resetMatrix();
    canvas.drawImage(*frame, float(device.left), float(device.top), Sampling::Nearest);
    canvas.restore();
    painted_ = {std::move(frame), strip.get(), cell, boundsInWindow(), pixelScale(), device};
}

const Region& CorvidKnob::opaquePixels()
{
    opaquePixels_.setEmpty();
    const std::shared_ptr<const Image>& strip = *this->strip();
    // As in redrawValue: the next paint must draw from the same copies at the same place.
    if (!painted_.frame || !strip || strip.get() != painted_.strip || strip != scaledStrip_ || !isShowing() ||
        painted_.scale != pixelScale() || !(painted_.window == boundsInWindow()) || scaledWidth_ != size().width ||
        scaledHeight_ != size().height)
        return opaquePixels_;
    // Straight into the window: no cache, layer or transform on the way up that would make
    // the copy's opaque pixels anything else there.
    const float s = pixelScale();
    const Rect w = painted_.window;
    const IRect expected{int32_t(std::floor(w.left * s)), int32_t(std::floor(w.top * s)), int32_t(std::ceil(w.right * s)),
                         int32_t(std::ceil(w.bottom * s))};
    if (!(painted_.device == expected) || scaledMatrix_.scaleX != s || scaledMatrix_.scaleY != s)
        return opaquePixels_;
    for (std::shared_ptr<UIComponent> c = tracker(); c; c = c->parent())
        if (c->cacheRendering() || c->hasLayerPaint())
            return opaquePixels_;
    const int32_t cell = currentCell();
    if (!keptFrame(cell))
        return opaquePixels_;
    const auto shown = std::find_if(scaledFrames_.begin(), scaledFrames_.end(),
                                    [cell](const ScaledFrame& f) { return f.cell == cell; });
    if (shown == scaledFrames_.end())
        return opaquePixels_;
    // Bands of 16 units: a few rectangles, cheap to take out of a repaint (each one more
    // costs the repaint's region work more than thinner bands save).
    if (!shown->opaque)
        shown->opaque = opaqueBands(*shown->image, std::max(8, int32_t(16 * s)));
    opaquePixels_ = *shown->opaque;
    opaquePixels_.translate(painted_.device.left, painted_.device.top);
    return opaquePixels_;
}

Region CorvidKnob::opaqueBands(const Image& image, int32_t band)
{
    // Per band of rows, the columns opaque in every row of it (each row's longest opaque run).
    Region opaque;
    const int32_t width = image.width(), height = image.height();
    const uint32_t* pixels = image.pixels();
    for (int32_t top = 0; top < height; top += band) {
        const int32_t bottom = std::min(top + band, height);
        int32_t left = 0, right = width;
        for (int32_t y = top; y < bottom && left < right; ++y) {
            const uint32_t* row = pixels + size_t(y) * size_t(width);
            int32_t bestLeft = 0, bestRight = 0;
            for (int32_t x = 0; x < width;) {
                if (row[x] >> 24 != 0xFF) {
                    ++x;
                    continue;
                }
                const int32_t start = x;
                while (x < width && row[x] >> 24 == 0xFF)
                    ++x;
                if (x - start > bestRight - bestLeft) {
                    bestLeft = start;
                    bestRight = x;
                }
            }
            left = std::max(left, bestLeft);
            right = std::min(right, bestRight);
        }
        if (left < right)
            opaque.op(IRect{left, top, right, bottom}, Region::Op::Union);
    }
    return opaque;
}

void CorvidKnob::redrawValue()
{
    const int32_t cell = currentCell();
    const std::shared_ptr<const Image>& strip = *this->strip();
    // The painted frame tells which pixels change only while the next paint draws from the same
    // copies at the same place: anything else is a full redraw.
    if (!painted_.frame || !strip || strip.get() != painted_.strip || strip != scaledStrip_ || cacheRendering() ||
        !isShowing() || painted_.scale != pixelScale() || !(painted_.window == boundsInWindow()) ||
        scaledWidth_ != size().width || scaledHeight_ != size().height)
        return redraw();
    if (cell == painted_.cell)
        return;
    const auto next = keptFrame(cell);
    if (!next || next->width() != painted_.frame->width() || next->height() != painted_.frame->height())
        return redraw();
    // The rows, then the columns in which the two copies differ.
    const int32_t w = next->width(), h = next->height();
    const uint32_t* a = painted_.frame->pixels();
    const uint32_t* b = next->pixels();
    int32_t top = h, bottom = 0, left = w, right = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* ra = a + size_t(y) * size_t(w);
        const uint32_t* rb = b + size_t(y) * size_t(w);
        if (std::memcmp(ra, rb, size_t(w) * 4) == 0)
            continue;
        top = std::min(top, y);
        bottom = y + 1;
        // Only a difference beyond the columns found so far widens them.
        int32_t x = 0;
        while (x < left && ra[x] == rb[x])
            ++x;
        left = std::min(left, x);
        x = w;
        while (x > right && ra[x - 1] == rb[x - 1])
            --x;
        right = std::max(right, x);
    }
    if (top >= bottom)
        return;
    // Device pixels of the copy back to the knob's units, a pixel wider for rounding.
    const Matrix& m = scaledMatrix_;
    redrawPart(Rect{(float(left - 1) - m.transX) / m.scaleX, (float(top - 1) - m.transY) / m.scaleY,
                    (float(right + 1) - m.transX) / m.scaleX, (float(bottom + 1) - m.transY) / m.scaleY});
}

std::shared_ptr<const Image> CorvidKnob::scaledFrame(int32_t cell, const Image& strip, const Matrix& matrix,
                                                     IRect& device)
{
    if (frameWidth() <= 0 || frameHeight() <= 0)
        return nullptr;
    const Rect bounds = matrix.mapRect(Rect{0, 0, size().width, size().height});
    device = IRect{int32_t(std::floor(bounds.left)), int32_t(std::floor(bounds.top)), int32_t(std::ceil(bounds.right)),
                   int32_t(std::ceil(bounds.bottom))};
    if (device.isEmpty() || device.width() > 4096 || device.height() > 4096)
        return nullptr;
    // Only where the knob lands within a pixel matters, not where on the surface.
    Matrix local = matrix;
    local.transX -= float(device.left);
    local.transY -= float(device.top);
    if (scaledStrip_.get() != &strip || !(scaledMatrix_ == local) || scaledWidth_ != size().width ||
        scaledHeight_ != size().height || scaledPixelWidth_ != device.width() ||
        scaledPixelHeight_ != device.height()) {
        scaledFrames_.clear();
        scaledStrip_ = nullptr;
        for (const auto* s : {&skin().normalImage, &skin().hoverImage, &skin().pressedImage})
            if (s->get() == &strip)
                scaledStrip_ = *s;
        if (!scaledStrip_)
            return nullptr;
        scaledMatrix_ = local;
        scaledWidth_ = size().width;
        scaledHeight_ = size().height;
        scaledPixelWidth_ = device.width();
        scaledPixelHeight_ = device.height();
    }
    return keptFrame(cell);
}

std::shared_ptr<const Image> CorvidKnob::keptFrame(int32_t cell)
{
    ++paints_;
    for (auto& f : scaledFrames_)
        if (f.cell == cell) {
            f.lastUse = paints_;
            return f.image;
        }
    auto surface = Surface::make(scaledPixelWidth_, scaledPixelHeight_);
    if (!surface)
        return nullptr;
    // The same draw as the plain knob's, into the frame's own pixels.
    Canvas& target = surface->canvas();
    target.setMatrix(scaledMatrix_);
    const IRect source = cellRect(cell);
    Paint paint;
    paint.setAntiAlias(true);
    // A strict draw reads only the cell's rows: a strip read a band at a time decodes only the
    // frames shown.
    target.drawImageRect(*scaledStrip_,
                         Rect{float(source.left), float(source.top), float(source.right), float(source.bottom)},
                         Rect{0, 0, scaledWidth_, scaledHeight_}, Sampling::Linear, &paint, SrcRectConstraint::Strict);
    auto image = surface->makeImageSnapshot();
    if (!image)
        return nullptr;
    // A drag's neighbourhood of frames: 16 of them, more while they fit in 8 MiB.
    const size_t frameBytes = size_t(scaledPixelWidth_) * size_t(scaledPixelHeight_) * 4;
    const size_t budget = std::max<size_t>(16, (size_t(8) << 20) / frameBytes);
    if (scaledFrames_.size() >= budget)
        scaledFrames_.erase(std::min_element(scaledFrames_.begin(), scaledFrames_.end(),
                                             [](const ScaledFrame& a, const ScaledFrame& b) { return a.lastUse < b.lastUse; }));
    scaledFrames_.push_back({cell, paints_, image, std::nullopt});
    return image;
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
    const float cx = size().width * 0.5f + highlightOffset_.x, cy = size().height * 0.5f + highlightOffset_.y;
    const Matrix& m = canvas.getTotalMatrix();
    if (m.skewX == 0 && m.skewY == 0 && m.scaleX > 0 && m.scaleY > 0 && m.isFinite()) {
        // The circle's colour times its coverage, drawn once, then laid on with the blend mode:
        // filling the path with a blend mode cost more than all the rest of a knob step's repaint.
        const IRect device{int32_t(std::floor((cx - highlightRadius_) * m.scaleX + m.transX)) - 1,
                           int32_t(std::floor((cy - highlightRadius_) * m.scaleY + m.transY)) - 1,
                           int32_t(std::ceil((cx + highlightRadius_) * m.scaleX + m.transX)) + 1,
                           int32_t(std::ceil((cy + highlightRadius_) * m.scaleY + m.transY)) + 1};
        Matrix local = m;
        local.transX -= float(device.left);
        local.transY -= float(device.top);
        if (!highlight_.image || highlight_.color != color || !(highlight_.matrix == local) ||
            highlight_.radius != highlightRadius_ || highlight_.width != device.width() ||
            highlight_.height != device.height()) {
            highlight_ = {};
            if (auto surface = Surface::make(device.width(), device.height())) {
                surface->canvas().setMatrix(local);
                Paint fill(color);
                fill.setAntiAlias(true);
                surface->canvas().drawCircle(cx, cy, highlightRadius_, fill);
                highlight_ = {surface->makeImageSnapshot(), color, local, highlightRadius_, device.width(), device.height()};
            }
        }
        if (highlight_.image) {
            Paint paint;
            paint.setBlendMode(mode);
            canvas.save();
            canvas.resetMatrix();
            canvas.drawImage(*highlight_.image, float(device.left), float(device.top), Sampling::Nearest, &paint);
            canvas.restore();
            return;
        }
    }
    Paint paint(color);
    paint.setAntiAlias(true);
    paint.setBlendMode(mode);
    canvas.drawCircle(cx, cy, highlightRadius_, paint);
}

std::wstring KnobFormatter::format(float value) const { return formatNumber(false, 0, L"", value * 100.0f); }

float KnobFormatter::parse(const std::wstring& text) const { return parseNumber<float>(text) * 0.01f; }

} // namespace corvid::vandrel
