#pragma once

// What the two equalisers' graphs share: note texts and ticks under the frequency axis, the
// stepped gain-axis ticks, a spectrum display that can hold a stored reference, and how the
// graph's two live and two reference displays follow the spectrum settings.

#include "engine/core/model/ReferenceEditorModel.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisFormatter.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/AnalyserView.h"
#include "products/EqualizerCommon.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class AxisLabels;
class CrosshairLabel;
class Grid;
class Label;
class UI;

// The note nearest a frequency ("A4"), optionally with the distance in cents ("A4 +20",
// "A4 -20"). Octaves are counted downwards below C-1 too ("B-2" one semitone below it).
// Frequencies that are not positive and finite read as note 0 ("C-1").
std::wstring formatNote(float frequency, bool withCents);

// Note labels without cents; the step is not used.
class NoteAxisFormatter : public AxisFormatter
{
public:
    std::wstring format(double value, double step) override;
};

// Note ticks over the frequency axis's visible range for a strip `width` pixels wide:
// every semitone, every fourth, sixth or twelfth by the room per semitone; the upper end
// excluded. Nothing for a width that is not positive and finite.
std::vector<AxisTick> noteTicks(const Axis& frequencyAxis, double width, const std::shared_ptr<AxisFormatter>& formatter);

// A gain axis in dB over ±limit that keeps 0 dB in view, zooms down to a twentieth of its
// span and labels steps of 0.25, 0.5, 1, 3, 6 or 12 dB with a plus sign. Each product's axis
// says how it resets.
class SteppedGainAxis : public LinearAxis
{
public:
    explicit SteppedGainAxis(double limit);
    std::vector<AxisTick> ticks(double minSpacing) const override;
};

// A spectrum display that can also be given a held spectrum (a stored reference).
class ReferenceSpectrumView : public SpectrumView2<13>
{
public:
    // Every bin to the floor: an empty spectrum, drawn below the plot.
    void clearHeld();
    // Each bin becomes max(bin, value, floor), as an analysis merges without decay.
    void mergeHeld(const float* values);
    // Each bin becomes max(value, floor), and the decay starts from now, as after an analysis.
    void showHeld(const float* values);
};

// The graph's two live and two reference displays, in the order they are drawn.
struct EqualizerSpectra
{
    ReferenceSpectrumView& liveA;
    ReferenceSpectrumView& liveB;
    ReferenceSpectrumView& referenceA;
    ReferenceSpectrumView& referenceB;
};

// The decay in dB/s of a "Falloff" choice: Off 0, Slow 10, Medium 60, Fast 150; anything
// else reads as Medium.
float spectrumFalloff(int32_t falloff);

// "Falloff" on the live displays, and on the reference displays while they show the
// sidechain; the "Spectrum" choice as the view mode of all four (anything outside it exact).
void applySpectrumSettings(const EqualizerSpectra& spectra, int32_t falloff, int32_t spectrum,
                           bool referenceFromSidechain);

// Empties both reference displays and, given a stored reference `block` (left, right, mid and
// side spectra of kHalf + 1 bins each), holds it in them without decay: left and right, or
// mid and side, when `stereo`; otherwise the mean of left and right in both. A null block
// only empties them.
void holdReferenceSpectrum(const EqualizerSpectra& spectra, const float* block, bool stereo, bool midSide);

// Whether the pointer of `event` is over `area` (its own bounds, children aside).
bool pointerOver(const UIComponent& area, const MouseEvent& event);

// The frequency axis's visible range on the displays, and its ticks for a strip `width`
// pixels wide: labels 80 pixels apart at the least, grid lines 20, and the note labels.
void showFrequencyView(const Axis& frequencyAxis, double width, const EqualizerSpectra& spectra, AxisLabels& labels,
                       AxisLabels& noteLabels, Grid& grid, const std::shared_ptr<AxisFormatter>& noteFormatter);

// The gain axis's ticks for a strip `height` pixels high: labels 26 pixels apart at the least,
// grid lines 13.
void showGainView(const Axis& gainAxis, double height, AxisLabels& labels, Grid& grid);

// Each channel's colour on its live and reference display: strong while the spectrum has the
// focus, faint behind the curves otherwise.
void colourSpectra(const EqualizerSpectra& spectra, uint32_t colourA, uint32_t colourB, bool focus);

// The strips around the graph: frequency and note labels with their crosshairs below it,
// the unit and the gain labels with their crosshair to its right.
struct EqualizerGraphStrips
{
    std::shared_ptr<UIComponent> frequencyStrip;
    std::shared_ptr<AxisLabels> frequencyLabels, noteLabels;
    std::shared_ptr<CrosshairLabel> frequencyCrosshair, noteCrosshair;
    std::shared_ptr<Label> unitLabel;
    std::shared_ptr<UIComponent> gainStrip;
    std::shared_ptr<AxisLabels> gainLabels;
    std::shared_ptr<CrosshairLabel> gainCrosshair;
};

// What tells one product's strips from the other's: their help texts (none where empty), and
// whether the frequency strip pans and zooms as a whole.
struct EqualizerGraphStripTexts
{
    std::wstring frequencyStrip;
    std::wstring noteLabels;
    std::wstring gainLabels;
    bool frequencyStripDrags = false;
};

// Builds the strips for a graph inset by the margins and adds them to `parent`: labels in
// `passive`, crosshairs in `active` and hidden until the pointer is over the graph.
EqualizerGraphStrips buildGraphStrips(UIComponent& parent, float marginTop, float marginRight, float marginBottom,
                                      float marginLeft, uint32_t passive, uint32_t active,
                                      const EqualizerGraphStripTexts& texts);

// The same from an equaliser's editor model (both name the settings alike): the reference
// displays follow "Falloff" while they show the sidechain.
template <typename Model>
void applySpectrumSettings(const EqualizerSpectra& spectra, const Model& model)
{
    applySpectrumSettings(spectra, model.falloff.value, model.spectrum.value,
                          model.reference.mode.value == ReferenceConstants::sidechain);
}

// The same from an equaliser's editor model: the stored reference is held while the reference
// mode is Stored or while it is being recorded, in the model's channel mode.
template <typename Model>
void holdReferenceSpectrum(const EqualizerSpectra& spectra, const Model* model, bool recording)
{
    const bool held = model && model->referenceBlock &&
                      (model->reference.mode.value == ReferenceConstants::stored || recording);
    holdReferenceSpectrum(spectra, held ? model->referenceBlock->data.data() : nullptr,
                          held && model->reference.stereo.value != 0,
                          held && model->eqMode.value != EqualizerViewConstants::leftRight);
}

// Keeps a view's spectrum displays with an equaliser's editor model under `token`: `settings`
// when "Falloff" or "Spectrum" change, `reference` when the stored reference or its Stereo
// switch does, and both (the reference first) when the reference mode does.
template <typename Model, typename Token, typename Settings, typename Reference>
void connectSpectrumSettings(Model& model, const Token& token, Settings settings, Reference reference)
{
    model.falloff.onValueChanged.connect(token, settings);
    model.spectrum.onValueChanged.connect(token, settings);
    if (model.referenceBlock)
        model.referenceBlock->changed.connect(token, reference);
    model.reference.stereo.onValueChanged.connect(token, reference);
    model.reference.mode.onValueChanged.connect(token, [settings, reference] {
        reference();
        settings();
    });
}

// Whether the pointer is with `area`: the component holding the capture, or else the one
// under the pointer, is `area` or lies inside it. The crosshair labels show while it is.
bool pointerWithin(const UI& ui, const UIComponent& area);

// The graph itself, inset by the margins on the panel background, clipping what it holds.
std::shared_ptr<UIComponent> makeGraphArea(float marginTop, float marginRight, float marginBottom, float marginLeft,
                                           uint32_t background);

// An empty layer over the whole graph for displays and curves, drawn through a layer of its
// own and transparent to the mouse.
std::shared_ptr<UIComponent> makeGraphLayer();

} // namespace corvid
