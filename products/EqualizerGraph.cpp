/*
 * Turns the frequency and gain axes into ticks for labels and grid, loads stored spectra into the
 * reference displays, and builds the components around and inside the graph. Pixel distances
 * become a share of the strip before an axis sees them, while the note ticks work from the width
 * itself. The four displays get one common frequency range and view mode, but their decay depends
 * on where the reference comes from, so applySpectrumSettings and holdReferenceSpectrum both set
 * it and their order matters.
 */
#include "products/EqualizerGraph.h"

#include "engine/gfx/Paint.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/plot/CrosshairLabel.h"
#include "engine/ui/plot/Grid.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "products/EqualizerCommon.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvid {

namespace {

constexpr std::array<const wchar_t*, 12> noteNames = {L"C",  L"C#", L"D",  L"D#", L"E",  L"F",
                                                      L"F#", L"G",  L"G#", L"A",  L"A#", L"B"};

// MIDI-style note number of a frequency, in single precision; 0 for anything unusable.
float noteNumber(float frequency)
{
    // Written as a negated comparison so that NaN, which fails every comparison, is caught as
    // well.
    if (!(frequency > 0.0f) || !std::isfinite(frequency))
        return 0.0f;
    // 0.0022727272 is 1/440 and 17.31234 is 12/ln 2, so this is 69 + 12·log2(f/440): 440 Hz gives
    // 69, 880 Hz gives 81.
    const float n = std::fma(std::log(frequency * 0.0022727272f), 17.31234f, 69.0f);
    // A tiny positive frequency can underflow to 0 in the product, and its logarithm is then −∞.
    return std::isfinite(n) ? n : 0.0f;
}

// Turns away the 0 that tickSpacing returns for "no ticks", and NaN, since both fail the first
// comparison.
bool usableSpacing(double spacing) { return spacing > 0.0 && spacing <= 1.0; }

// Integer division rounding down: note −1 is in octave −2, not −1 as truncation gives.
long floorDiv(long a, long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// The smallest tick spacing, as a share of the strip, for ticks `pixels` apart; 0 (no ticks)
// for a strip without extent.
double tickSpacing(double pixels, double extent)
{
    if (!(extent > 0.0))
        return 0.0;
    const double spacing = pixels / extent;
    if (!(spacing > 0.0))
        return 0.0;
    // A strip shorter than the wanted distance would ask for more than the whole: 80 pixels on a
    // strip of 50 give 1.6, held to 1, the largest share usableSpacing accepts.
    return std::min(spacing, 1.0);
}

uint32_t withAlpha(uint32_t color, uint32_t alpha) { return (alpha << 24) | (color & 0x00FFFFFFu); }

} // namespace

// Splits the nearest whole note into pitch class and octave. 440 Hz is note 69: (69 − 60) % 12 = 9
// picks "A", and 69 / 12 rounded down, less 1, is octave 4.
std::wstring formatNote(float frequency, bool withCents)
{
    const float n = noteNumber(frequency);
    const long k = std::lround(n);
    long pitchClass = (k - 60) % 12;
    // The remainder takes the sign of the dividend: note -1 gives -61 % 12 = -1, which has to
    // become 11 ("B") to be a valid index.
    if (pitchClass < 0)
        pitchClass += 12;
    const long octave = floorDiv(k, 12) - 1;
    std::wstring text = noteNames[static_cast<size_t>(pitchClass)] + std::to_wstring(octave);
    if (withCents) {
        // k is the nearest note, so the distance stays within 50 cents either way; 445 Hz lies
        // about 0.196 above note 69 and reads "+20".
        const long cents = std::lround((n - static_cast<float>(k)) * 100.0f);
        // A negative number brings its own minus sign, so it needs just the space; 0 reads "+0".
        text += cents >= 0 ? L" +" : L" ";
        text += std::to_wstring(cents);
    }
    return text;
}

std::wstring NoteAxisFormatter::format(double value, double)
{
    return formatNote(static_cast<float>(value), false);
}

std::vector<AxisTick> noteTicks(const Axis& frequencyAxis, double width, const std::shared_ptr<AxisFormatter>& formatter)
{
    std::vector<AxisTick> result;
    if (!(width > 0.0) || !std::isfinite(width))
        return result;
    const float nMin = noteNumber(static_cast<float>(frequencyAxis.getVisibleMin()));
    const float nMax = noteNumber(static_cast<float>(frequencyAxis.getVisibleMax()));
    const double a = std::ceil(static_cast<double>(nMin));
    const double b = std::floor(static_cast<double>(nMax));
    // Also keeps the division below from a zero divisor when the range holds a single whole note.
    if (a >= b)
        return result;
    // Pixels per semitone. From 20 Hz to 20 kHz the whole notes run from 16 to 135, so 600 pixels
    // give about 5 and a step of 12.
    const double q = width / (b - a);
    const double t = q > 30.0 ? 1.0 : q > 20.0 ? 4.0 : q > 10.0 ? 6.0 : 12.0;
    // Ticks sit on multiples of the step, not on offsets from the visible edge, so they stay on
    // the same notes while the view pans. In the example above they run from 24 to 120, C1 to C9,
    // as 132 is excluded.
    const double from = t * std::ceil(a / t);
    const double to = t * std::floor(b / t);
    if (to > from)
        result.reserve(static_cast<size_t>((to - from) / t));
    for (double x = from; x < to && result.size() < Axis::maxTicks; x += t) {
        // The inverse of noteNumber: 0.083333336 is 1/12 and 5.75 is 69/12, so note 69 comes back
        // as 440 Hz.
        const float f = 440.0f * std::exp2(static_cast<float>(x) * 0.083333336f - 5.75f);
        result.emplace_back(formatter, frequencyAxis.toNormalised(f), static_cast<double>(f), 0.0, true);
    }
    return result;
}

SteppedGainAxis::SteppedGainAxis(double limit) : LinearAxis(-limit, limit)
{
    setZoomLimits(0.0, 20.0);
    setSymmetry(0.0, 0.01);
    auto formatter = std::make_shared<DefaultAxisFormatter>();
    formatter->setShowPlusSign(true);
    setFormatter(formatter);
}

std::vector<AxisTick> SteppedGainAxis::ticks(double minSpacing) const
{
    std::vector<AxisTick> result;
    if (!usableSpacing(minSpacing))
        return result;
    // Widened a little at both ends so that rounding does not drop a tick lying exactly on the
    // edge of the range.
    const double lo = getVisibleMin() - tickEpsilon;
    const double hi = getVisibleMax() + tickEpsilon;
    const double extent = toNormalised(hi) - toNormalised(lo);
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(extent > 0.0))
        return result;
    // The smallest tick distance in dB. A range of 24 dB with a spacing of 0.1 and an extent of 1
    // gives 2.4, so the step becomes 3.
    const double s = (hi - lo) * minSpacing / extent;
    // The coarsest step, kept when s is 6 or more.
    double g = 12.0;
    double h = 1.0;
    if (s < static_cast<double>(0.2f)) {
        g = 0.25;
        // Affects just the product h * g handed to each tick: 0.025 at this finest step, the step
        // itself at the others.
        h = static_cast<double>(0.1f);
    } else if (s < 0.5) {
        g = 0.5;
    } else if (s < 1.0) {
        g = 1.0;
    } else if (s < 3.0) {
        g = 3.0;
    } else if (s < 6.0) {
        g = 6.0;
    }
    const double first = std::ceil(lo / g);
    // Counts whole multiples and multiplies each time, so no rounding error builds up along the
    // axis and the middle tick is exactly 0 dB.
    for (double i = first; i * g <= hi && result.size() < maxTicks; i += 1.0) {
        const double v = i * g;
        result.emplace_back(getFormatter(), toNormalised(v), v, h * g, true);
    }
    return result;
}

void ReferenceSpectrumView::clearHeld()
{
    std::fill(spectrum_.get(), spectrum_.get() + kHalf + 1, kFloor);
    redraw();
}

// Expects kHalf + 1 values. A bin can rise here but not fall, so to show one spectrum alone the
// bins must be cleared first, as holdReferenceSpectrum does.
void ReferenceSpectrumView::mergeHeld(const float* values)
{
    float* bins = spectrum_.get();
    for (int k = 0; k <= kHalf; ++k) {
        const float v = values[k];
        // A value that is not a number or below the floor reads as the floor.
        bins[k] = std::max(bins[k], v >= kFloor && std::isfinite(v) ? v : kFloor);
    }
    redraw();
}

void ReferenceSpectrumView::showHeld(const float* values)
{
    float* bins = spectrum_.get();
    for (int k = 0; k <= kHalf; ++k) {
        const float v = values[k];
        // NaN fails the comparison with the floor; +∞ passes it and is stopped by the finite test.
        bins[k] = v >= kFloor && std::isfinite(v) ? v : kFloor;
    }
    restartDecayClock();
    redraw();
}

float spectrumFalloff(int32_t falloff)
{
    using C = EqualizerViewConstants;
    switch (falloff) {
    case C::falloffOff: return 0.0f;
    case C::slow: return 10.0f;
    case C::medium: return 60.0f;
    case C::fast: return 150.0f;
    default: return 60.0f;
    }
}

void applySpectrumSettings(const EqualizerSpectra& spectra, int32_t falloff, int32_t spectrum,
                           bool referenceFromSidechain)
{
    const float decay = spectrumFalloff(falloff);
    spectra.liveA.setFalloff(decay);
    spectra.liveB.setFalloff(decay);
    // Otherwise the reference decay is left alone, which preserves the 0 that
    // holdReferenceSpectrum set for a stored block. When the mode changes, the reference callback
    // runs before this one, so a switch to the sidechain ends with the chosen decay.
    if (referenceFromSidechain) {
        spectra.referenceA.setFalloff(decay);
        spectra.referenceB.setFalloff(decay);
    }
    const int32_t viewMode = spectrum >= 1 && spectrum <= 3 ? spectrum : 0;
    for (auto* display : {&spectra.referenceA, &spectra.referenceB, &spectra.liveA, &spectra.liveB})
        display->setViewMode(viewMode);
}

void holdReferenceSpectrum(const EqualizerSpectra& spectra, const float* block, bool stereo, bool midSide)
{
    auto& referenceA = spectra.referenceA;
    auto& referenceB = spectra.referenceB;
    // Clearing comes before the null test so that a missing block leaves both displays empty, and
    // before merging so that no bin of an earlier reference survives.
    referenceA.clearHeld();
    referenceB.clearHeld();
    if (!block)
        return;
    // With any decay the held spectrum would sink, although no new analysis refreshes it.
    referenceA.setFalloff(0.0f);
    referenceB.setFalloff(0.0f);
    constexpr int bins = ReferenceSpectrumView::kHalf + 1;
    if (stereo) {
        // The block holds four runs of `bins` values, so mid starts at 2 * bins and side at 3 *
        // bins. midSide counts in stereo alone.
        referenceA.mergeHeld(block + (midSide ? 2 * bins : 0));
        referenceB.mergeHeld(block + (midSide ? 3 * bins : bins));
        return;
    }
    // Averages the stored values as they stand: -20 and -40 give -30. A −∞ in one channel makes
    // the mean −∞, which mergeHeld raises to the floor.
    std::array<float, bins> mono{};
    for (int k = 0; k < bins; ++k)
        mono[static_cast<size_t>(k)] = (block[k] + block[bins + k]) / 2.0f;
    referenceA.mergeHeld(mono.data());
    referenceB.mergeHeld(mono.data());
}

bool pointerOver(const UIComponent& area, const MouseEvent& event)
{
    const Point local = area.windowToLocal(event.position());
    const SizeF size = area.size();
    // The right and bottom edges are excluded: an area 200 wide takes x from 0 to just under 200,
    // so two areas side by side do not both claim their shared edge.
    return local.x >= 0 && local.y >= 0 && local.x < size.width && local.y < size.height;
}

void showFrequencyView(const Axis& frequencyAxis, double width, const EqualizerSpectra& spectra, AxisLabels& labels,
                       AxisLabels& noteLabels, Grid& grid, const std::shared_ptr<AxisFormatter>& noteFormatter)
{
    const auto lo = static_cast<float>(frequencyAxis.getVisibleMin());
    const auto hi = static_cast<float>(frequencyAxis.getVisibleMax());
    for (auto* display : {&spectra.referenceA, &spectra.referenceB, &spectra.liveA, &spectra.liveB}) {
        display->setMinFrequency(lo);
        display->setMaxFrequency(hi);
    }
    // On a strip 800 pixels wide the labels ask for a share of 0.1 and the grid lines for 0.025,
    // so the grid can be finer than the labels.
    labels.setTicks(frequencyAxis.ticks(tickSpacing(80.0, width)));
    grid.setXTicks(frequencyAxis.ticks(tickSpacing(20.0, width)));
    noteLabels.setTicks(noteTicks(frequencyAxis, width, noteFormatter));
}

void showGainView(const Axis& gainAxis, double height, AxisLabels& labels, Grid& grid)
{
    labels.setTicks(gainAxis.ticks(tickSpacing(26.0, height)));
    grid.setYTicks(gainAxis.ticks(tickSpacing(13.0, height)));
}

void colourSpectra(const EqualizerSpectra& spectra, uint32_t colourA, uint32_t colourB, bool focus)
{
    // Out of 255 these are about 75 % and 31 % opacity; they replace whatever alpha the channel
    // colour carries.
    const uint32_t alpha = focus ? 0xC0u : 0x50u;
    spectra.liveA.setStyle<styles::ActiveColor>(withAlpha(colourA, alpha));
    spectra.referenceA.setStyle<styles::ActiveColor>(withAlpha(colourA, alpha));
    spectra.liveB.setStyle<styles::ActiveColor>(withAlpha(colourB, alpha));
    spectra.referenceB.setStyle<styles::ActiveColor>(withAlpha(colourB, alpha));
}

EqualizerGraphStrips buildGraphStrips(UIComponent& parent, float marginTop, float marginRight, float marginBottom,
                                      float marginLeft, uint32_t passive, uint32_t active,
                                      const EqualizerGraphStripTexts& texts)
{
    EqualizerGraphStrips s;
    s.frequencyStrip = std::make_shared<UIComponent>();
    // The same side margins as the graph, so that a position along the strip matches the one above
    // it.
    s.frequencyStrip->setMarginLeft(marginLeft);
    s.frequencyStrip->setMarginRight(marginRight);
    s.frequencyStrip->setMarginBottom(0);
    // Room for two rows of 10: the frequency labels are lifted by 10, and the note labels sit
    // beneath them.
    s.frequencyStrip->setFixedHeight(20);
    s.frequencyStrip->setClipChildren(true);
    s.frequencyStrip->setStyles(textStyles::small);
    if (!texts.frequencyStrip.empty())
        s.frequencyStrip->setStyle<styles::DocTag>(texts.frequencyStrip);
    if (texts.frequencyStripDrags) {
        // Keeps the labels from taking the mouse, so that a drag begun on one of them reaches the
        // strip.
        s.frequencyStrip->setMouseChildren(false);
        s.frequencyStrip->setStyle<styles::MouseCursor>(
            MouseCursor::getSystemCursor(SystemMouseCursor::ResizeLeftRight));
    }
    for (auto* labels : {&s.frequencyLabels, &s.noteLabels}) {
        *labels = std::make_shared<AxisLabels>();
        auto& l = **labels;
        l.setMarginLeft(0);
        l.setMarginRight(0);
        l.setFixedHeight(10);
        l.setStyle<styles::TextColor>(passive);
        l.setLabelVerticalAlignment(UIComponent::Center);
    }
    s.frequencyLabels->setMarginBottom(10);
    s.frequencyLabels->setStyle<styles::DocTag>(L"Frequency in Hertz.");
    s.noteLabels->setMarginBottom(0);
    if (!texts.noteLabels.empty())
        s.noteLabels->setStyle<styles::DocTag>(texts.noteLabels);
    s.frequencyStrip->addChild(s.frequencyLabels);
    s.frequencyStrip->addChild(s.noteLabels);
    s.frequencyCrosshair = std::make_shared<CrosshairLabel>(0);
    s.noteCrosshair = std::make_shared<CrosshairLabel>(0);
    for (const auto& crosshair : {s.frequencyCrosshair, s.noteCrosshair}) {
        crosshair->setFixedHeight(10);
        crosshair->setMarginLeft(0);
        crosshair->setMouseEnabled(false);
        crosshair->setStyle<styles::TextColor>(active);
        crosshair->setVisible(false, true);
        s.frequencyStrip->addChild(crosshair);
    }
    // Each crosshair label shares the row of the labels it belongs to.
    s.frequencyCrosshair->setMarginBottom(10);
    s.noteCrosshair->setMarginBottom(0);
    parent.addChild(s.frequencyStrip);

    s.unitLabel = std::make_shared<Label>();
    s.unitLabel->setText(L"dB");
    s.unitLabel->setTextAlignment(Label::Center);
    // As wide as the gain strip below, with the same right margin, so the unit is centred over
    // that strip.
    s.unitLabel->setFixedWidth(30);
    s.unitLabel->setMarginTop(3);
    s.unitLabel->setMarginRight(0);
    s.unitLabel->setStyles(textStyles::small);
    s.unitLabel->setStyle<styles::TextColor>(passive);
    parent.addChild(s.unitLabel);

    s.gainStrip = std::make_shared<UIComponent>();
    s.gainStrip->setStyles(textStyles::small);
    s.gainStrip->setMarginRight(0);
    // Takes the graph's top and bottom margins, so that gain labels line up with the horizontal
    // grid lines.
    s.gainStrip->setMarginTop(marginTop);
    s.gainStrip->setMarginBottom(marginBottom);
    s.gainStrip->setFixedWidth(30);
    s.gainStrip->setClipChildren(true);
    s.gainLabels = std::make_shared<AxisLabels>();
    s.gainLabels->setVertical(true);
    s.gainLabels->setMargins(0, 0, 0, 0);
    s.gainLabels->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::ResizeUpDown));
    s.gainLabels->setStyle<styles::TextColor>(passive);
    s.gainLabels->setLabelHorizontalAlignment(UIComponent::Start);
    s.gainLabels->setPaddingLeft(3);
    s.gainLabels->setStyle<styles::DocTag>(texts.gainLabels);
    s.gainStrip->addChild(s.gainLabels);
    s.gainCrosshair = std::make_shared<CrosshairLabel>(1);
    s.gainCrosshair->setMarginLeft(0);
    s.gainCrosshair->setMarginRight(0);
    s.gainCrosshair->setMarginTop(0);
    s.gainCrosshair->setMouseEnabled(false);
    s.gainCrosshair->setStyle<styles::TextColor>(active);
    s.gainCrosshair->setVisible(false, true);
    s.gainStrip->addChild(s.gainCrosshair);
    parent.addChild(s.gainStrip);
    return s;
}

bool pointerWithin(const UI& ui, const UIComponent& area)
{
    // The capture goes first, so a drag that began in the area still counts once the pointer has
    // left it. With neither a holder nor a hovered component the answer is false.
    auto holder = ui.captured();
    if (!holder)
        holder = ui.hovered();
    return holder && holder->isDescendantOf(&area, true);
}

std::shared_ptr<UIComponent> makeGraphArea(float marginTop, float marginRight, float marginBottom, float marginLeft,
                                           uint32_t background)
{
    auto area = std::make_shared<UIComponent>();
    // Needs the same margins as buildGraphStrips, or the strips no longer line up with the graph.
    area->setMargins(marginTop, marginRight, marginBottom, marginLeft);
    area->setClipChildren(true);
    area->setBackgroundColor(background);
    return area;
}

std::shared_ptr<UIComponent> makeGraphLayer()
{
    auto layer = std::make_shared<UIComponent>();
    layer->setMargins(0, 0, 0, 0);
    layer->setLayerPaint(Paint());
    // Otherwise the layer, which covers the whole area, would take the events meant for what lies
    // beneath it.
    layer->setMouseEnabled(false);
    return layer;
}

} // namespace corvid
