/*
 * Swaps the gradient that strokes the plot's curve, repainting only when its contents differ.
 */
#include "engine/ui/plot/ShadedBodePlot.h"

namespace corvid {

namespace {

// Compares by content, not address; two nulls are equal, and null differs from any gradient.
bool sameGradient(const Gradient* a, const Gradient* b)
{
    if (!a || !b)
        return a == b;
    return a->start() == b->start() && a->end() == b->end() && a->colors() == b->colors()
           && a->positions() == b->positions() && a->tile() == b->tile();
}

} // namespace

void ShadedBodePlot::setCurveShader(std::shared_ptr<const Gradient> shader)
{
    if (sameGradient(shader.get(), shader_.get()))
        return;
    shader_ = std::move(shader);
    redraw();
}

} // namespace corvid
