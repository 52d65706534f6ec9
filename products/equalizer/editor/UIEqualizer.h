#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid {
class BodePlot;
class Editor;
class PopupHost;
class SmallPresetArea;
class TipletKnob;
template <int N>
class SpectrumView2;
template <typename T, bool isEnum>
class Parameter;
} // namespace corvid

namespace corvid::equalizer {

class EqualizerController;
class EqualizerEditorModel;

// The parametric EQ's panel inside the modular host (host kind 3): the logo, the compact
// preset bar whose pencil opens the large editor in a window of its own, a 75-unit strip with
// the live output spectrum under one response curve per channel, and the Offset, Gain and
// Mix knobs. Edits no section. The curves are recomputed once per validation however many
// values changed; the spectrum is analysed at most once a tick. Destroying the panel closes
// its large-editor window, which would otherwise go on editing a model nobody processes.
class UIEqualizer : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 192;
    static constexpr float stripHeight = 75;
    static constexpr float minimumRangeDb = 8.5f;
    static constexpr int32_t hop = 512;
    static constexpr int32_t analysisSize = 2048;
    static constexpr float largeEditorMinimumHeight = 450;

    explicit UIEqualizer(const std::shared_ptr<Controller>& controller);
    ~UIEqualizer() override;

    // The editor whose modulation handling and refresh requests the large window joins; it
    // owns the panel, so it outlives it.
    void setEditor(Editor* editor);

    void updateBodePlots();
    // Takes the waiting output samples in blocks of 512 while more than 512 wait, then
    // analyses the newest 2048; returns whether it analysed.
    bool feedSpectrum();
    void openLargeEditor();
    void closeLargeEditor();

    const std::shared_ptr<BodePlot>& channelPlot(int channel) const { return channelPlots_[size_t(channel)]; }
    const std::shared_ptr<SpectrumView2<11>>& spectrumView() const { return spectrumView_; }
    const std::shared_ptr<SmallPresetArea>& presetArea() const { return presetArea_; }
    std::shared_ptr<PopupHost> largeEditorPopup() const { return largeEditorPopup_.lock(); }
    // Of the last curve computation.
    float rangeDb() const { return rangeDb_; }
    double designRate() const { return designRate_; }
    int32_t analysisWritePosition() const { return analysisWritePos_; }

    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

protected:
    void populateContent(UITiplet& frame) override;
    std::shared_ptr<UITiplet> makeFrame(HostContext context) override;

private:
    void addParameterKnob(UIComponent& row, const std::shared_ptr<Parameter<float, false>>& parameter);
    void onRateChanged();
    void markCurvesDirty();

    Editor* editor_ = nullptr;
    std::shared_ptr<EqualizerController> controller_;
    std::shared_ptr<EqualizerEditorModel> model_;
    std::array<std::shared_ptr<BodePlot>, 2> channelPlots_;
    std::shared_ptr<SpectrumView2<11>> spectrumView_;
    std::shared_ptr<SmallPresetArea> presetArea_;
    std::weak_ptr<PopupHost> largeEditorPopup_;
    int32_t analysisWritePos_ = 0;
    std::array<float, analysisSize> analysisBuffer_{};
    float rangeDb_ = minimumRangeDb;
    double designRate_ = 0;
    // Invalidated to recompute the curves at the next validation.
    int32_t curvesDirty_ = 0;
};

} // namespace corvid::equalizer
