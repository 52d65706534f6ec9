#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"

#include <array>
#include <memory>

namespace corvid {

class Label;
class TipletKnob;
class TipletLevelMeter;
class VectorDrawing;
template <typename T>
class TransformingParameter;
template <typename T, bool isEnum>
class Parameter;

namespace torvax {

class Raster;
class TorvaxEditorModel;

// A level output (0..1, linear) seen in decibels, −30 to 0, for the standard level meter. It
// only follows its source; silence and a level that is not a number show −30 dB.
std::shared_ptr<TransformingParameter<float>> wrapLevelParameter(
    const std::shared_ptr<const Parameter<float, false>>& level);

// The saturator's module panel, shown only inside the modular hosts: the name drawn as a
// logo in the header, input and output level meters in dB at the sides, Drive, Fuzz, Color
// and Mix in a square and Width ("Stereo Turbo") under them, all under a scan-line raster.
// Brown and green whatever the module colour. Made when a window first shows it.
// Main thread only.
class TorvaxPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 175;
    static constexpr uint32_t stripColour = 0xff935b23;

    explicit TorvaxPanel(const std::shared_ptr<Controller>& controller);
    ~TorvaxPanel() override;

    const std::shared_ptr<VectorDrawing>& logo() const { return logo_; }
    const std::shared_ptr<UIComponent>& content() const { return content_; }
    // Drive, Fuzz, Color, Mix, Width.
    const std::array<std::shared_ptr<TipletKnob>, 5>& knobs() const { return knobs_; }
    // Input left and right, output left and right.
    const std::array<std::shared_ptr<TipletLevelMeter>, 4>& meters() const { return meters_; }
    // What the meters show: the four levels in dB, in the meters' order.
    const std::array<std::shared_ptr<TransformingParameter<float>>, 4>& levelViews() const { return levelViews_; }
    const std::shared_ptr<Raster>& raster() const { return raster_; }

protected:
    void populateContent(UITiplet& frame) override;
    std::shared_ptr<UITiplet> makeFrame(HostContext context) override;

private:
    void buildContent(UIComponent& content);

    std::shared_ptr<TorvaxEditorModel> model_;
    std::shared_ptr<VectorDrawing> logo_;
    std::shared_ptr<UIComponent> content_;
    std::array<std::shared_ptr<TipletKnob>, 5> knobs_;
    std::array<std::shared_ptr<TipletLevelMeter>, 4> meters_;
    std::array<std::shared_ptr<TransformingParameter<float>>, 4> levelViews_;
    std::shared_ptr<Raster> raster_;
};

} // namespace torvax
} // namespace corvid
