/*
 * Shows a parameter's value as one cell of a film strip. On commit, commitProperties derives the
 * cell size and the component's fixed size from the skin and the scale. On paint, currentCell
 * turns the normalised value into a cell number, cellRect turns that into strip pixels, and the
 * canvas stretches the cell over the component. The value is read through the drag handler, so
 * binding a parameter there is what makes the picture follow it.
 */
#include "engine/ui/widgets/Knob.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"

#include <algorithm>
#include <cmath>

namespace corvid {

Knob::Knob()
{
    auto self = tracker();
    dragHandler.attach(self);
    // The pointer stays put and hidden while the knob turns.
    dragHandler.lockCursor = true;
    hoverHandler.attach(self);
    contextHandler.attach(self);
}

Knob::~Knob()
{
    // Handlers first: ending a running drag closes its parameter gesture.
    contextHandler.detach();
    hoverHandler.detach();
    dragHandler.detach();
}

void Knob::setSkin(const KnobSkin& skin)
{
    skin_ = skin;
    invalidate(&skin_);
    redraw();
}

void Knob::setScale(float scale) { setProperty(scale_, scale); }

void Knob::setInverted(bool inverted) { setProperty(inverted_, inverted); }

void Knob::setParameter(const std::shared_ptr<Parameter<float, false>>& parameter) { bindParameter(parameter); }

void Knob::bindParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    dragHandler.setParameter(parameter);
    contextHandler.setParameter(parameter, nullptr);
}

void Knob::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&skin_)) {
        // The hover strip is filled in first, so a skin with just a normal strip ends up using it
        // for the pressed state too.
        if (!skin_.hoverImage)
            skin_.hoverImage = skin_.normalImage;
        if (!skin_.pressedImage)
            skin_.pressedImage = skin_.hoverImage;
    }
    if (flags.contains(&skin_) || flags.contains(&scale_)) {
        const auto& strip = skin_.normalImage;
        // Integer division: a strip 1000 pixels wide with 16 columns has cells of 62 pixels and 8
        // unused. Without a strip the size is 0 and paint draws nothing.
        frameWidth_ = strip ? strip->width() / std::max(skin_.columns, 1) : 0;
        frameHeight_ = strip ? strip->height() / std::max(skin_.rows, 1) : 0;
        setFixedSize(scale_ * float(frameWidth_), scale_ * float(frameHeight_));
    }
}

int32_t Knob::currentCell() const
{
    const auto& parameter = dragHandler.getParameter();
    float u = parameter ? parameter->getNormalised() : 0.0f;
    // Positions outside 0..1 show the end frames; NaN shows the first.
    u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
    const float v = inverted_ ? 1.0f - u : u;
    const int32_t count = std::max(skin_.frameCount, 1);
    // The cap matters at the top end: with 128 frames, 0.5 gives frame 64, while 1 would give 128
    // and becomes 127.
    const int32_t frame = std::min(int32_t(v * float(count)), count - 1);
    return frame + skin_.firstFrame;
}

IRect Knob::cellRect(int32_t cell) const
{
    int32_t column = 0;
    int32_t row = 0;
    if (skin_.columnMajor) {
        const int32_t rows = std::max(skin_.rows, 1);
        column = cell / rows;
        row = cell % rows;
    } else {
        // With 16 columns, cell 20 is column 4 of row 1.
        const int32_t columns = std::max(skin_.columns, 1);
        column = cell % columns;
        row = cell / columns;
    }
    return IRect::makeXYWH(column * frameWidth_, row * frameHeight_, frameWidth_, frameHeight_);
}

void Knob::paint(Canvas& canvas)
{
    const std::shared_ptr<const Image>& strip = dragHandler.dragging ? skin_.pressedImage
                                                : hoverHandler.hovered ? skin_.hoverImage
                                                                       : skin_.normalImage;
    if (!strip || frameWidth_ <= 0 || frameHeight_ <= 0)
        return;
    const IRect cell = cellRect(currentCell());
    Paint paint;
    paint.setAntiAlias(true);
    canvas.drawImageRect(*strip, Rect{float(cell.left), float(cell.top), float(cell.right), float(cell.bottom)},
                         Rect{0, 0, size().width, size().height}, Sampling::Linear, &paint,
                         SrcRectConstraint::Strict);
}

} // namespace corvid
