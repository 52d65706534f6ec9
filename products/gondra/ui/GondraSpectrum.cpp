/*
 * Draws the input spectrum with the band splits over it and lets the pointer drag them. Sample
 * blocks go through analyze, which turns them into smoothed column levels; changes of splits,
 * lanes or size go through refreshSplits, which places the handles and repaints what moved. The
 * pointer handlers pick the nearest split on a move, and a press then opens an edit gesture on it.
 * Painting combines the stored levels and hover state with a freshly computed band layout. The
 * column frequencies have to match the current width, so they are rebuilt when a layout commit
 * finds a new one.
 */
#include "products/gondra/ui/GondraSpectrum.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "products/gondra/GondraEditorModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace corvid::gondra {

namespace {

// Bin powers below this (and non-finite ones) count as the floor.
constexpr float kPowerFloor = 1.0f / 1048576.0f; // 2^-20
// Height range in which a band's edges bend from the split positions in the graph to the lane
// columns below.
constexpr float kConnectorTop = 60;
constexpr float kConnectorBottom = 80;

// Replaces the alpha byte: 0xFF102030 with 0x55 gives 0x55102030. Alpha must not exceed 255,
// because higher bits are shifted out and 256 would end up fully transparent.
uint32_t withAlpha(uint32_t argb, uint32_t alpha)
{
    return (argb & 0x00FFFFFFu) | (alpha << 24);
}

float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

} // namespace

// Depends on the lanes' enable states alone, so moving a split leaves the layout as it is. Lanes
// from kBandLanes upwards take no part.
modular::BandLayout computeBandLayout(const GondraEditorModel& model)
{
    std::array<bool, modular::kBandLanes> enabled{};
    for (int j = 0; j < modular::kBandLanes; ++j)
        enabled[size_t(j)] = model.lanes[size_t(j)].enabled.value != 0;
    return modular::activeBandLayout(enabled);
}

// The model must not be null. Both forms create the handles, since refreshSplits and paint use
// them; the display form just takes no pointer input. The closing refreshSplits needs the handles
// to exist already.
Spectrum::Spectrum(std::shared_ptr<GondraEditorModel> model, bool interactive)
    : model_(std::move(model)), interactive_(interactive)
{
    setClampChildren(true);
    const auto self = tracker();
    for (auto& split : model_->splits)
        split.onValueChanged.connect(self, [this] { refreshSplits(); });
    for (int j = 0; j < modular::kBandLanes; ++j)
        model_->lanes[size_t(j)].enabled.onValueChanged.connect(self, [this] { refreshSplits(); });

    // A Hann window sampled at i + 1 over fftSize + 1: the zero points fall just outside the
    // block, so the first and last samples still carry a small, equal weight.
    for (int i = 0; i < fftSize; ++i)
        window_[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 1) / (fftSize + 1)));

    for (int i = 0; i < modular::kSplits; ++i) {
        auto area = std::make_shared<ModulationSelectorArea>();
        area->setFixedSize(grabDistance, graphBottom);
        area->setMarginTop(0);
        area->handler.setVertical(true);
        area->handler.setAnchor(0.0f, 0.5f);
        // Highlight and modulation changes repaint the strip, which draws the lines.
        area->handler.onModulatedChanged.connect(self, [this](UIComponent&, bool) { redraw(); });
        area->handler.onHighlightChanged.connect(self, [this](UIComponent&, bool) { redraw(); });
        area->handler.onModulationDragEnded.connect(
            self, [this](UIComponent&, std::shared_ptr<ModulationMetaModePayload>) { redraw(); });
        splitHandles_[size_t(i)] = area;
        addChild(area);
    }
    for (int i = 0; i < modular::kSplits; ++i)
        splitHandles_[size_t(i)]->handler.setParameter(model_->share<ParameterBase>(&model_->splits[size_t(i)]));

    if (interactive_) {
        // Bubble phase, so that events on a handle, which is a child of the strip, reach the strip
        // too.
        mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onMouseMove(e); });
        mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onMouseDown(e); });
        mouseEventSlot(MouseEvent::Up, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onMouseUp(e); });
        mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onMouseLeave(e); });
    } else {
        // A display only: neither the strip nor its handles take the pointer.
        setMouseEnabled(false);
        setMouseChildren(false);
    }
    // Split positions scale with the width, so a resize has to place the handles anew.
    onResized().connect(self, [this] { refreshSplits(); });
    requestUpdate();
    valueOverlay_ = std::make_shared<ParameterValueOverlay>();
    refreshSplits();
}

Spectrum::~Spectrum()
{
    // A view taken down in the middle of a drag closes its edit and takes its bubble along.
    if (draggedSplit_ >= 0)
        model_->splits[size_t(draggedSplit_)].endGesture();
    // The bubble hangs from the window's root, not from this strip, so it would stay on screen
    // without this.
    if (valueOverlay_)
        valueOverlay_->removeFromParent();
}

// Maps a normalised value to a whole unit, with a margin of 3 at both sides. At width 1200, 0
// gives 3, 0.5 gives floor(597.5) + 3 = 600 and 1 gives 1197. A non-finite value is placed like 0.
float Spectrum::splitX(float normalised) const
{
    return std::floor((size().width - 6) * finiteOr(normalised, 0.0f) + 0.5f) + 3;
}

float Spectrum::splitValue(int32_t split) const
{
    return model_->splits[size_t(split)].getNormalised();
}

// Runs the axis of splitX backwards for the column edges, so a frequency in the graph lies under a
// split set to that frequency. Edge i is drawn at i · (w + 2) / 399 - 1, and taking off the margin
// of 3 gives the -4. At width 1200 edge 0 gives -4 / 1194, just below 0. There is one more edge
// than columns, because analyze reads the edge after each column.
void Spectrum::computeColumnFrequencies()
{
    const float w = size().width;
    // Stored before the early return as well, so a strip too narrow for an axis does not refill
    // the table on every layout commit.
    columnWidth_ = w;
    if (w <= 6) {
        // No axis to place columns on: every column counts as above the Nyquist frequency.
        columnFrequencies_.fill(std::numeric_limits<float>::infinity());
        return;
    }
    // The first split's mapper serves for the whole axis, since the model sets up all splits with
    // the same one.
    const auto& mapper = *model_->splits[0].mapper;
    for (int i = 0; i <= columnCount; ++i) {
        const float n = (float(i) * (w + 2) / 399.0f - 4) / (w - 6);
        columnFrequencies_[size_t(i)] = mapper.fromNormalised(n);
    }
}

void Spectrum::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // A child's margins dirty the layout too; the axis changes only with the width.
    if (flags.contains(DirtyFlags::layout) && size().width != columnWidth_)
        computeColumnFrequencies();
}

// Takes fftSize samples, windows and transforms them, turns the bins into decibels and resamples
// those onto the columns. All intermediate results stay in member buffers, so two calls must not
// overlap.
void Spectrum::analyze(const float* samples) noexcept
{
    for (int i = 0; i < fftSize; ++i)
        windowed_[size_t(i)] = window_[size_t(i)] * samples[i];
    dsp::realFft2048(fft_, windowed_.data(), fftOutput_.data());
    constexpr int half = fftSize / 2;
    for (int k = 0; k < binCount; ++k) {
        float power;
        // Bins 0 and half of a real signal have no imaginary part, and the packed output has no
        // slot for one: for k = 0, index half + k already holds the real value of bin half.
        if (k == 0 || k == half) {
            power = fftOutput_[size_t(k)] * fftOutput_[size_t(k)];
        } else {
            const float re = fftOutput_[size_t(k)], im = fftOutput_[size_t(half + k)];
            power = re * re + im * im;
        }
        // max passes NaN on: a bad sample would poison the display for good.
        if (!(power >= kPowerFloor) || !std::isfinite(power))
            power = kPowerFloor;
        // The floor keeps zero away from the logarithm and bounds the result: 10 · log10(2^-20) is
        // about -60.2 dB.
        binLevels_[size_t(k)] = 10.0f * std::log10(power);
    }
    // Lets the interpolation below ask for one bin before and two after its position without
    // reading outside the array.
    const auto level = [this](int k) { return k >= 0 && k < binCount ? binLevels_[size_t(k)] : 0.0f; };

    const float fs = float(sampleRate);
    // Without a usable sample rate no bin has a place, so all columns take the aboveNyquist mark
    // and the quotients below go unused.
    const bool placeable = fs > 0 && std::isfinite(fs);
    bool changed = false;
    for (int j = 0; j < columnCount; ++j) {
        // Column edges become fractional bin positions: at 48000 Hz an edge at 1000 Hz lands at
        // about 42.7.
        const float b0 = columnFrequencies_[size_t(j)] * 2050.0f / fs;
        const float b1 = columnFrequencies_[size_t(j + 1)] * 2050.0f / fs;
        float next;
        // The comparisons are negated so that NaN fails them and ends up here too, as do the
        // infinite frequencies of a strip without an axis.
        if (!placeable || !(b0 <= 1024) || !(b1 <= 1024) || !(b0 >= 0)) {
            next = aboveNyquist;
        } else {
            float h;
            // The column is narrower than one bin, so a single level is read at its centre from a
            // cubic through the neighbouring bins; nearest bins would show as steps.
            if (b1 - b0 < 1) {
                const float c = (b0 + b1) * 0.5f;
                const int k = int(c);
                const float t = c - float(k);
                const float pm = level(k - 1), p0 = level(k), p1 = level(k + 1), p2 = level(k + 2);
                // Slopes at the two inner bins, each half the difference of its neighbours. With
                // them the cubic gives p0 at t = 0 and p1 at t = 1, so the curve passes through
                // the bins without a break.
                const float m0 = (p1 - pm) * 0.5f, m1 = (p2 - p0) * 0.5f;
                const float a = 2 * (p0 - p1) + m0 + m1;
                const float b = 3 * (p1 - p0) - 2 * m0 - m1;
                h = ((a * t + b) * t + m0) * t + p0;
            } else {
                // The column spans a bin or more, so the levels are averaged. The cut pieces at
                // both ends count with the value at the edge, whole bins between with the mean of
                // their ends. From 10.25 to 12.5 the weights are 0.75, 1 and 0.5, together the
                // 2.25 that the sum is divided by.
                const int k0 = int(b0), k1 = int(b1);
                const float f0 = b0 - float(k0), f1 = b1 - float(k1);
                const float q0 = level(k0) + f0 * (level(k0 + 1) - level(k0));
                const float q1 = level(k1) + f1 * (level(k1 + 1) - level(k1));
                float sum = q0 * (1 - f0) + q1 * f1;
                for (int k = k0 + 1; k < k1; ++k)
                    sum += (level(k) + level(k + 1)) * 0.5f;
                h = sum / (b1 - b0);
            }
            // +30 dB of tilt across the width; -55 dB at the base line, 0 dB at the top.
            const float target = std::max(0.0f, (30.0f * float(j) * 0.0025f - 60.0f + h) * 0.018181818f + 1.0f);
            // Moves halfway to the target per block: a column jumping from 0 to 1 shows 0.5, 0.75,
            // 0.875 and so on. A stored non-finite level restarts from 0.
            const float old = finiteOr(levels_[size_t(j)], 0.0f);
            next = finiteOr((target + old) * 0.5f, 0.0f);
        }
        if (next != levels_[size_t(j)]) {
            levels_[size_t(j)] = next;
            changed = true;
        }
    }
    // A converged spectrum (a steady tone, a sleeping processor's zeros) paints nothing.
    if (changed)
        redrawPart(Rect{0, 0, size().width, hoverBottom});
}

// Bounds what paint draws for a split at the given position, over the full height. If lane 2 is
// off between bands 1 and 3, the area reaches from the split to both 2 · laneWidth and 3 ·
// laneWidth. A split outside the layout gets just the narrow area around its own position.
Rect Spectrum::splitArea(const modular::BandLayout& layout, int32_t split, float normalised) const
{
    const float x = splitX(normalised);
    float lo = x, hi = x;
    // Starts at 1 because splits[k - 1] lies between bands k - 1 and k.
    for (int k = 1; k < layout.bandCount; ++k) {
        if (layout.splits[k - 1] != split)
            continue;
        // The band above the split curves to its left column edge, the one below to its right.
        const int32_t above = layout.bands[k];
        const int32_t below = layout.bands[k - 1];
        lo = std::min({lo, float(above) * laneWidth, float(below + 1) * laneWidth});
        hi = std::max({hi, float(above) * laneWidth, float(below + 1) * laneWidth});
    }
    // The markers reach 6 units to the left of the line and 7 to the right; the margins cover them
    // and the stroke's width. Wider drawing in paint needs wider margins here, or moved splits
    // leave traces.
    return Rect{lo - 8, 0, hi + 9, size().height};
}

// Places the handles, then compares values and layout with those of the last refresh, kept in the
// shown members, to repaint as little as possible. Anything else that moves a boundary has to call
// this.
void Spectrum::refreshSplits()
{
    const float w = size().width;
    // Rounds like splitX, so a handle and its line move in the same whole steps.
    for (int i = 0; i < modular::kSplits; ++i)
        splitHandles_[size_t(i)]->setMarginLeft(std::floor((w - 6) * finiteOr(splitValue(i), 0.0f) + 0.5f) + 7);
    const modular::BandLayout layout = computeBandLayout(*model_);
    for (int i = 0; i < modular::kSplits; ++i) {
        const bool active = std::find(layout.splits, layout.splits + layout.splitCount, i)
                            != layout.splits + layout.splitCount;
        // A split that separates no two active bands has no line, so its handle goes as well.
        splitHandles_[size_t(i)]->setVisibility(active ? Visible : Gone);
    }

    // Only the areas of the splits that moved repaint, unless the layout changed.
    const bool sameLayout = shownKnown_ && layout.bandCount == shownLayout_.bandCount
                            && std::equal(layout.bands, layout.bands + layout.bandCount, shownLayout_.bands)
                            && w == columnWidth_;
    Rect dirty{};
    bool any = false;
    for (int i = 0; i < modular::kSplits; ++i) {
        const float value = splitValue(i);
        const float modulated = model_->splits[size_t(i)].getModulatedNormalised();
        if (sameLayout && value == shownValues_[size_t(i)] && modulated == shownModulated_[size_t(i)])
            continue;
        if (sameLayout) {
            // The old positions are included with the new ones, for the plain and the modulated
            // value alike; otherwise the former lines would stay visible.
            for (const Rect& r : {splitArea(layout, i, value), splitArea(layout, i, shownValues_[size_t(i)]),
                                  splitArea(layout, i, modulated), splitArea(layout, i, shownModulated_[size_t(i)])}) {
                dirty = any ? dirty.united(r) : r;
                any = true;
            }
        }
        // Stored after a layout change too, so the next comparison starts from what the full
        // repaint shows.
        shownValues_[size_t(i)] = value;
        shownModulated_[size_t(i)] = modulated;
    }
    // The width differs from columnWidth_ until commitProperties has rebuilt the column table, so
    // a refresh in between repaints the whole strip.
    if (!sameLayout) {
        shownLayout_ = layout;
        shownKnown_ = true;
        redraw();
    } else if (any) {
        redrawPart(dirty);
    }
}

float Spectrum::localX(const MouseEvent& event) const
{
    return windowToLocal(event.position()).x;
}

// Without a drag this just picks the hovered split, which a later press relies on. During a drag
// it moves the split and leaves the hover choice alone.
void Spectrum::onMouseMove(MouseEvent& event)
{
    const Point local = windowToLocal(event.position());
    if (draggedSplit_ < 0) {
        if (local.y > hoverBottom)
            return;
        const modular::BandLayout layout = computeBandLayout(*model_);
        // The start value doubles as the search radius: a split has to be strictly closer than
        // grabDistance, and of two equally close ones the first in the layout stays chosen.
        float best = grabDistance;
        int32_t candidate = -1;
        for (int k = 0; k < layout.splitCount; ++k) {
            const int32_t s = layout.splits[k];
            const float d = std::fabs(splitX(splitValue(s)) - local.x);
            if (d < best) {
                candidate = s;
                best = d;
            }
        }
        if (candidate != hoveredSplit_) {
            hoveredSplit_ = candidate;
            redraw();
        }
        return;
    }
    const modular::BandLayout layout = computeBandLayout(*model_);
    const float span = size().width - 6;
    // The layout is computed anew on each move, as a lane may be switched during the drag. If the
    // dragged split is then no longer part of it, k ends at splitCount and the value stays put.
    int k = 0;
    while (k < layout.splitCount && layout.splits[k] != draggedSplit_)
        ++k;
    if (k < layout.splitCount && span > 0) {
        // The limits come from the neighbours in the layout, not from adjacent indices, so an
        // inactive split in between does not stop the drag.
        const float lower = k > 0 ? splitValue(layout.splits[k - 1]) + dragGap : 0.0f;
        const float upper = k < layout.splitCount - 1 ? splitValue(layout.splits[k + 1]) - dragGap : 1.0f;
        // Measured from the press, so the split keeps its offset to the pointer and does not jump.
        // At width 1206, 120 units change the value by 0.1. The upper limit is applied last and
        // wins when the neighbours are closer together than two gaps.
        const float value = std::min(std::max(dragStartValue_ + (local.x - dragStartX_) / span, lower), upper);
        if (std::isfinite(value))
            model_->splits[size_t(draggedSplit_)].setNormalised(value, ParameterSource::user);
    }
    updateValueOverlay();
}

// Takes the split found by the last move as the one to drag. With none hovered, draggedSplit_
// stays -1 and the press travels on to the parents.
void Spectrum::onMouseDown(MouseEvent& event)
{
    if (event.button() == 0) {
        draggedSplit_ = hoveredSplit_;
        if (draggedSplit_ >= 0) {
            auto& split = model_->splits[size_t(draggedSplit_)];
            // Has to be matched by one endGesture: endDrag does it on release, the destructor if
            // the view goes away first.
            split.beginGesture();
            dragStartValue_ = split.getNormalised();
            dragStartX_ = localX(event);
            // Captured so that moves and the release still arrive when the pointer leaves the
            // strip.
            if (auto u = ui())
                u->captureMouse(tracker(), false);
            event.stopPropagation();
        }
        updateValueOverlay();
    } else if (event.button() == 1) {
        pressedSplit_ = hoveredSplit_;
    }
}

// Needs a running drag, since draggedSplit_ serves as an index. It is cleared after the gesture is
// closed but before updateValueOverlay, which takes the bubble away on seeing -1.
void Spectrum::endDrag()
{
    // Capture that has meanwhile passed to another component is left alone.
    if (auto u = ui(); u && u->captured().get() == this)
        u->releaseMouseCapture();
    model_->splits[size_t(draggedSplit_)].endGesture();
    draggedSplit_ = -1;
    redraw();
    updateValueOverlay();
}

void Spectrum::onMouseUp(MouseEvent& event)
{
    if (event.button() == 0 && draggedSplit_ >= 0) {
        endDrag();
    } else if (event.button() == 1) {
        // The request needs press and release on the same split. The stored press is cleared first
        // in either case, so a later release cannot use it again.
        const int32_t pressed = pressedSplit_;
        pressedSplit_ = -1;
        if (pressed >= 0 && pressed == hoveredSplit_) {
            ParameterContextEvent request(model_->share<ParameterBase>(&model_->splits[size_t(pressed)]), nullptr);
            sendEvent(request);
        }
    }
}

void Spectrum::onMouseLeave(MouseEvent& event)
{
    // The pointer crossing between the strip and one of its handles is no leaving: the
    // window still hovers something and the position lies inside the strip.
    const auto u = ui();
    if (u && u->hovered() && boundsInWindow().contains(event.position().x, event.position().y))
        return;
    if (hoveredSplit_ != -1) {
        hoveredSplit_ = -1;
        redraw();
    }
}

void Spectrum::updateValueOverlay()
{
    const auto u = ui();
    if (draggedSplit_ < 0 || !u) {
        valueOverlay_->removeFromParent();
        return;
    }
    const auto root = u->root();
    // Added only while it has no parent, because this runs on every move of a drag.
    if (!valueOverlay_->parent())
        root->addChild(valueOverlay_);
    valueOverlay_->setParameter(model_->share<ParameterBase>(&model_->splits[size_t(draggedSplit_)]));
    const Point p = localToWindow({splitX(splitValue(draggedSplit_)), 50});
    // The margins leave a slot 200 units wide, centred on the line: at p.x = 300 in a root 1200
    // wide they are 200 and 800, so the bubble is centred between 200 and 400.
    valueOverlay_->setMarginLeft(p.x - 100);
    valueOverlay_->setMarginRight(root->size().width - p.x - 100);
    valueOverlay_->setMarginTop(p.y);
    valueOverlay_->setHorizontalAlignment(Center);
}

// Paints from back to front: background, filled spectrum, the bands' connectors, the spectrum's
// outline, then the split lines. The clip down to hoverBottom is lifted before the lines, since
// they run on to the strip's lower edge.
void Spectrum::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float w = size().width;
    const float h = size().height;
    const modular::BandLayout layout = computeBandLayout(*model_);
    const uint32_t colourA = getStyle<styles::ActiveColor>();
    const uint32_t colourF = getStyle<styles::ForegroundColor>();
    const uint32_t colourK = getStyle<styles::HandleColor>();
    const uint32_t colourB = getStyle<styles::PanelBackgroundColor>();
    const uint32_t colourM = themePalette().modulation;

    // A repaint of a moved split shows a narrow part of the strip: the spectrum's outline is
    // built only over the columns there, its cut ends kept a few units outside the clip.
    int first = 0, last = columnCount - 1;
    if (const auto inverse = canvas.getTotalMatrix().inverted()) {
        const Rect shown = inverse->mapRect(Rect::make(canvas.getDeviceClipBounds()));
        const float step = (w + 2) / 399.0f;
        if (step > 0) {
            // One column is added on each side beyond the 4 units. At width 1195 a step is 3
            // units, so a clip starting at 300 gives column 98, drawn at 293. The clamps keep the
            // range inside the array and never empty.
            first = std::clamp(int(std::floor((shown.left - 4 + 1) / step)) - 1, 0, columnCount - 1);
            last = std::clamp(int(std::ceil((shown.right + 4 + 1) / step)) + 1, first, columnCount - 1);
        }
    }
    Path spectrum;
    // Both ends drop to the base line to close the fill. At the strip's own ends these verticals
    // lie at -1 and w + 1, outside the clip, so the outline shows no sides.
    spectrum.moveTo(first == 0 ? -1.0f : float(first) * (w + 2) / 399.0f - 1, graphBottom);
    for (int i = first; i <= last; ++i) {
        const float level = std::max(finiteOr(levels_[size_t(i)], 0.0f), 0.0f);
        // Level 0 lies half a unit below graphBottom and level 1 half a unit below the top; louder
        // columns rise above 0 and are cut off by the clip.
        spectrum.lineTo(float(i) * (w + 2) / 399.0f - 1, graphBottom + 0.5f - graphBottom * level);
    }
    spectrum.lineTo(last == columnCount - 1 ? w + 1 : float(last) * (w + 2) / 399.0f - 1, graphBottom);

    canvas.save();
    canvas.clipRect(Rect{0, 0, w, hoverBottom}, false);
    Paint fill;
    fill.setStyle(Paint::Style::Fill);
    fill.setAntiAlias(false);
    fill.setColor(colourB);
    canvas.drawRect(Rect{0, 0, w, hoverBottom}, fill);

    fill.setAntiAlias(true);
    fill.setGradient(Gradient::makeLinear({0, 0}, {0, graphBottom}, {withAlpha(colourA, 0x55), withAlpha(colourA, 0x33)}));
    canvas.drawPath(spectrum, fill);

    if (interactive_) {
        Paint connector;
        connector.setStyle(Paint::Style::Fill);
        connector.setAntiAlias(true);
        connector.setGradient(
            Gradient::makeLinear({0, graphBottom}, {0, hoverBottom}, {withAlpha(colourA, 0x33), withAlpha(colourA, 0x22)}));
        // Fills a funnel for each active band, from its splits in the graph down to its lane's
        // column. The first band has no split on its left and the last none on its right, so they
        // use the strip's edges. With lanes 0 and 2 active, the second funnel runs from the one
        // active split to the column at 2 · laneWidth.
        for (int k = 0; k < layout.bandCount; ++k) {
            const int32_t j = layout.bands[k];
            const float u = k == 0 ? 0.0f : splitX(splitValue(layout.splits[k - 1])) + 0.5f;
            const float v = k < layout.bandCount - 1 ? splitX(splitValue(layout.splits[k])) + 0.5f : w + 0.5f;
            const float cl = j == 0 ? -0.5f : float(j) * laneWidth + 0.5f;
            const float cr = j == modular::kBandLanes - 1 ? w : float(j + 1) * laneWidth + 0.5f;
            Path p;
            p.moveTo(u, graphBottom);
            p.lineTo(u, kConnectorTop);
            p.cubicTo(u, 70, cl, 70, cl, kConnectorBottom);
            p.lineTo(cr, kConnectorBottom);
            p.cubicTo(cr, 70, v, 70, v, kConnectorTop);
            p.lineTo(v, graphBottom);
            canvas.drawPath(p, connector);
        }
    }

    Paint outline;
    outline.setStyle(Paint::Style::Stroke);
    outline.setStrokeWidth(1.0f);
    outline.setStrokeJoin(Paint::Join::Round);
    outline.setAntiAlias(true);
    outline.setColor(colourA);
    canvas.drawPath(spectrum, outline);
    canvas.restore();

    // Gives a stroke that changes from one colour at kConnectorBottom to the other at the lower
    // edge; the callers pass a transparent end, so the lines fade out over the lanes.
    const auto strokeWith = [h](uint32_t from, uint32_t to) {
        Paint p;
        p.setStyle(Paint::Style::Stroke);
        p.setStrokeWidth(1.1f);
        p.setAntiAlias(true);
        p.setColor(0xFF000000u); // the paint's alpha would scale the gradient's
        p.setGradient(Gradient::makeLinear({0, kConnectorBottom}, {0, h}, {from, to}));
        return p;
    };
    const Paint linePaint = strokeWith(colourF | 0xFF000000u, withAlpha(colourF, 0));
    const Paint modulationPaint = strokeWith(withAlpha(colourM, 0x80), withAlpha(colourM, 0));
    const Paint handlePaint = strokeWith(colourK | 0xFF000000u, withAlpha(colourK, 0));

    const float top = interactive_ ? kConnectorTop : 0.0f;
    const float end = interactive_ ? kConnectorBottom : h;
    // Half of 80 - 60 is 10, which puts both control points at height 70, like those of the
    // connectors. The lines follow the connectors' edges only as long as the two agree.
    const float bend = (end - top) / 2;
    const auto drawMarker = [&canvas](float x, float y, uint32_t colour) {
        Paint p;
        p.setStyle(Paint::Style::Fill);
        p.setAntiAlias(true);
        p.setColor(colour);
        Path flags;
        flags.moveTo(x + 2, y);
        flags.lineTo(x + 7, y);
        flags.lineTo(x + 2, y + 6);
        flags.close();
        flags.moveTo(x - 1, y);
        flags.lineTo(x - 6, y);
        flags.lineTo(x - 1, y + 6);
        flags.close();
        canvas.drawPath(flags, p);
    };

    // The second pass draws the modulated positions over the plain ones, and just for splits whose
    // handle reports modulation.
    for (int pass = 0; pass < 2; ++pass) {
        const bool modulatedPass = pass == 1;
        for (int k = 0; k < layout.bandCount; ++k) {
            const int32_t j = layout.bands[k];
            // Paint and highlight of split s; false when it is not drawn in this pass.
            const auto splitLook = [&](int32_t s, Paint& paint, uint32_t& highlight) {
                const ModulationSelectorHandler& handler = splitHandles_[size_t(s)]->handler;
                if (modulatedPass && !handler.isTargetModulated())
                    return false;
                const bool lit = s == hoveredSplit_ || s == draggedSplit_;
                paint = modulatedPass ? modulationPaint : lit ? handlePaint : linePaint;
                const float pulse = handler.highlightPulse();
                const uint32_t c = handler.highlightColor();
                // Scales a pulse of 0 to 1 to an alpha of 0 to 255, cutting the fraction: 0.5
                // gives 127. The clamp keeps the conversion to an unsigned value in range.
                highlight = withAlpha(c, uint32_t(std::clamp(255.0f * pulse, 0.0f, 255.0f)));
                return true;
            };
            const auto value = [&](int32_t s) {
                return modulatedPass ? model_->splits[size_t(s)].getModulatedNormalised() : splitValue(s);
            };
            const auto stroke = [&](const Path& path, const Paint& paint, uint32_t highlight) {
                canvas.drawPath(path, paint);
                if (highlight != 0) {
                    Paint lit;
                    lit.setStyle(Paint::Style::Stroke);
                    lit.setStrokeWidth(1.1f);
                    lit.setAntiAlias(true);
                    lit.setColor(highlight);
                    canvas.drawPath(path, lit);
                }
            };
            // Each band draws its left edge, and the first has none.
            if (k > 0) {
                const int32_t s = layout.splits[k - 1];
                // The 3 is added back below: the marker lands on splitX and the line half a unit
                // to its right, where the connector's edge lies.
                const float x = splitX(value(s)) - 3;
                if (!modulatedPass && interactive_) {
                    const bool lit = s == hoveredSplit_ || s == draggedSplit_;
                    drawMarker(x + 3, 0, lit ? colourK : colourF);
                    const ModulationSelectorHandler& handler = splitHandles_[size_t(s)]->handler;
                    const uint32_t highlight = withAlpha(handler.highlightColor(),
                                                         uint32_t(std::clamp(255.0f * handler.highlightPulse(), 0.0f, 255.0f)));
                    if (highlight != 0)
                        drawMarker(x + 3, 0, highlight);
                }
                Paint paint;
                uint32_t highlight = 0;
                if (splitLook(s, paint, highlight)) {
                    const float c = float(j) * laneWidth + 0.5f;
                    Path path;
                    path.moveTo(x + 3.5f, 0);
                    if (interactive_) {
                        path.lineTo(x + 3.5f, top);
                        path.cubicTo(x + 3.5f, top + bend, c, end - bend, c, end);
                        path.lineTo(c, h);
                    } else {
                        // Without the lane columns below, the line runs straight down.
                        path.lineTo(x + 3.5f, h);
                    }
                    stroke(path, paint, highlight);
                }
            }
            // For adjacent lanes the right edge of one is the left edge of the next, so the line
            // drawn by the next band serves both.
            if (interactive_ && k < layout.bandCount - 1 && layout.bands[k + 1] != j + 1) {
                // Disabled lanes lie between this band and the next: its right edge gets a curve too.
                const int32_t s = layout.splits[k];
                Paint paint;
                uint32_t highlight = 0;
                if (splitLook(s, paint, highlight)) {
                    const float xr = splitX(value(s)) + 0.5f;
                    const float c = float(j + 1) * laneWidth + 0.5f;
                    Path path;
                    // Begins at the bend, because the next band's left line already covers the
                    // straight run above it.
                    path.moveTo(xr, top);
                    path.cubicTo(xr, top + bend, c, end - bend, c, end);
                    path.lineTo(c, h);
                    stroke(path, paint, highlight);
                }
            }
        }
    }
}

} // namespace corvid::gondra
