#pragma once

#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/widgets/AnalyserView.h"
#include "products/modular/BandLayout.h"
#include "products/modular/ui/CompactHostPanel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace corvid {
class Canvas;
class MouseEvent;
class ParameterBase;
} // namespace corvid

namespace corvid::gondra {

class GondraController;
class GondraEditorModel;
class GondraSpectrumFeeder;

// The multiband host's compact panel inside a modular host: the shared compact panel with,
// under the preset bar, the input spectrum (40 units, 19 Hz to 21 kHz) and over it a mark
// for each active split. A mark is hovered within 20 units of the pointer and dragged
// sideways: it follows the pointer on the spectrum's axis and stops 0.014 (normalised)
// short of its active neighbours, as in the large view. A split under modulation shows a
// second, faint line where its modulated value lies. The spectrum feeder is shared with
// the large view, which opens in a window of its own. Main thread only.
class UIGondra : public modular::CompactHostPanel
{
public:
    // The split axis (and the spectrum's range): ln 19 Hz to ln 21 kHz.
    static constexpr float logMinFrequency = 2.944439f;
    static constexpr float logMaxFrequency = 9.952278f;
    static constexpr float hoverReach = 20;
    static constexpr float spectrumHeight = 40;
    static constexpr float dragGap = 0.014f;

    static const modular::CompactPanelLayout& gondraLayout();

    // Without a feeder the panel makes its own over the controller's model.
    UIGondra(modular::EditorLink editor, std::shared_ptr<Controller> controller, HostContext context,
             std::shared_ptr<GondraSpectrumFeeder> feeder = nullptr);
    ~UIGondra() override;

    void update() override;

    // Handlers.
    void onSampleRateChanged(double rate);
    void onSpectrumData(const float* samples);
    void paintSplits(Canvas& canvas);
    void onOverlayMouseMove(MouseEvent& event);
    void onOverlayMouseDown(MouseEvent& event);
    void onOverlayMouseLeave(MouseEvent& event);
    void onSplitDragEnded(MouseEvent& event);

    // Position in `marks` (x of each active split, unrounded) of the one nearest to x and
    // nearer than hoverReach; the earlier of two equally near; -1 for none.
    static int32_t nearestMark(std::span<const float> marks, float x);
    // The x (overlay units) of a frequency's mark, on a pixel centre at the panel's scale.
    float splitX(float hz) const;

    const std::shared_ptr<SpectrumView2<11>>& spectrumView() const { return spectrum_; }
    const std::shared_ptr<UIComponent>& splitOverlay() const { return overlay_; }
    const std::shared_ptr<GondraSpectrumFeeder>& feeder() const { return feeder_; }
    // Position in the band layout's split list of the hovered mark; -1 for none.
    int32_t hoveredSplit() const { return hoveredSplit_; }
    bool isDraggingSplit() const { return splitDrag_.dragging; }

protected:
    std::shared_ptr<UIComponent> makeLargeView(std::shared_ptr<WindowSizeHandler> sizeHandler) override;

private:
    // Drags the bound split so that its mark follows the pointer.
    class SplitDragHandler : public ParameterDragHandler
    {
    public:
        explicit SplitDragHandler(UIGondra& owner) : owner_(owner) {}

    protected:
        void onDragged(MouseEvent& event) override;

    private:
        UIGondra& owner_;
    };

    // The active splits, lowest first, as split parameter numbers.
    modular::BandLayout splitList() const;
    float unroundedX(float hz) const;
    bool pointerOverOverlay(const MouseEvent& event) const;
    void dragSplitTo(MouseEvent& event);

    std::shared_ptr<GondraController> gondraController_;
    std::shared_ptr<GondraEditorModel> model_;
    std::shared_ptr<GondraSpectrumFeeder> feeder_;
    std::shared_ptr<SpectrumView2<11>> spectrum_;
    std::shared_ptr<UIComponent> overlay_;
    int32_t hoveredSplit_ = -1;
    SplitDragHandler splitDrag_{*this};
};

} // namespace corvid::gondra
