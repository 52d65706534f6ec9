#pragma once

#include "engine/gfx/Geometry.h"

#include <cstdint>

namespace corvid {

class UI;
class UIComponent;

// Backdrops: for a layer that moves over a still picture (curves over a grid and spectra). The
// UI keeps the pixels the components painted before the owner leave in its rectangle (as far as
// clipping ancestors show it), painted into a picture of their own in a render that repaints all
// of that rectangle; while none of them changed there, a repaint within the rectangle copies the
// picture in and paints only the owner and what comes after it. Copied, not blended, at the same
// device pixels: the pixels are those of painting everything. Only where no ancestor of the owner
// draws through a layer and the render's canvas starts untransformed. Main thread only.
void setKeepsBackdrop(UIComponent& owner, bool on);
bool keepsBackdrop(const UIComponent& owner);
// An owner whose frame covers its backdrop: a plain opaque background over its whole
// rectangle. A repaint within the pixels it covers whole paints only the owner and what comes
// after it, over whatever the target holds there (the owner's frame overwrites it). Not while
// the owner draws through a cached picture, or it or an ancestor draws through a layer or is
// transformed: then everything is painted. Main thread only.
void setCoversBackdrop(UIComponent& owner, bool on);
bool coversBackdrop(const UIComponent& owner);
// The UI paints its backdrops anew before it copies them in again.
void dropBackdrops(UI& ui);
// How often the UI's renders copied a backdrop in, and how often they painted one anew.
int64_t backdropRestores(const UI& ui);
int64_t backdropCopies(const UI& ui);
// A component's repaint of its own pixels (UIComponent::repaint): backdrops it paints above stay.
void invalidateRectFrom(UI& ui, const Rect& uiRect, const UIComponent& from);

} // namespace corvid
