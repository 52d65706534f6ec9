/*
 * Reshapes the band gains under a bell that follows the pointer and previews the stretch it
 * covers. A press records the anchor, both sets' gains and the visible range; each move of the
 * drag recomputes the bands from that record, not from the previous move, and writes them to the
 * model. The release widens the gain axis if the bands near the pointer need it. Moves, Size
 * changes and view changes end in updateOverlay, which places the preview. The overlay is part of
 * the plot only between activate and deactivate.
 */
#include "products/graphiceq/ui/GraphicEqBellTool.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/StateStream.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/modules/TipletSlider.h"
#include "engine/ui/plot/ShadedBodePlot.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqAxes.h"

#include <algorithm>
#include <cmath>

namespace corvid::graphiceq {

namespace {

// Keeps the colour channels and zeroes only the alpha byte, so a gradient towards it fades without
// turning dark.
uint32_t clearOf(uint32_t color) { return color & 0x00FFFFFFu; }

// An overlay whose children are all gone still laid a transparent group the size of the dirty
// area over the plot in every repaint there (a Mix change's strips span the plot). At opacity 0
// the render passes it by; its pixels are the same either way, so nothing repaints for it.
void showLayer(UIComponent& overlay, bool shown)
{
    if (overlay.hasLayerPaint() && (overlay.layerPaint().alpha() != 0) == shown)
        return;
    Paint paint;
    if (!shown)
        paint.setAlpha(0);
    overlay.setLayerPaint(paint, Rect{});
}

} // namespace

// ---- DashBox ----

DashBox::DashBox() { setRenderMargin(5); }

DashBox::~DashBox() = default;

void DashBox::paint(Canvas& canvas)
{
    Paint paint(0x60FFFFFFu);
    paint.setStyle(Paint::Style::Stroke);
    paint.setStrokeWidth(1.1f);
    paint.setDash(DashEffect::make({6.0f, 3.0f}, 0.0f));
    const float w = size().width;
    const float h = size().height;
    canvas.drawLine(1.0f, 0.0f, 1.0f, h, paint);
    canvas.drawLine(w - 2.0f, 0.0f, w - 2.0f, h, paint);
}

// ---- GraphicEqBellTool ----

GraphicEqBellTool::GraphicEqBellTool()
{
    command().setLabel(L"Sculpt tool");
    command().setTooltip(L"Sculpt tool: Smoothly sculpts the frequency response.");
    command().setIcon(L"icons/tool_bell_tool.vec");
    command().setEnabled(true);
    command().setCheckable(true);
    setHelpText(L"Click and drag with left mouse button to sculpt. Use mouse wheel to adjust size of the sculpt tool.");

    overlay_ = std::make_shared<UIComponent>();
    overlay_->setMargins(0, 0, 0, 0);
    // Its own layer keeps the previews' additive drawing inside the overlay; shown from the
    // first hover on.
    showLayer(*overlay_, false);
    overlay_->setMouseEnabled(false);
    overlay_->setClipChildren(true);

    previewA_ = std::make_shared<ShadedBodePlot>();
    previewB_ = std::make_shared<ShadedBodePlot>();
    for (const auto& preview : {previewA_, previewB_}) {
        preview->setMargins(0, 0, 0, 0);
        preview->setMouseEnabled(false);
        preview->setFill(false);
        preview->setStrokeWidth(3.0f);
        preview->setStyle<styles::PanelBackgroundColor>(0);
        preview->setStyle<styles::MainBackgroundColor>(0);
        preview->setBlendMode(static_cast<int32_t>(BlendMode::Plus));
        preview->setPointCount(GraphicEqView::curvePoints);
        overlay_->addChild(preview);
    }

    dashBox_ = std::make_shared<DashBox>();
    dashBox_->setMarginTop(0);
    dashBox_->setMarginBottom(0);
    dashBox_->setMouseEnabled(false);
    dashBox_->setMouseChildren(false);
    overlay_->addChild(dashBox_);

    size_ = std::make_shared<Parameter<float, false>>();
    size_->setup(L"Size", 2.0f, std::make_shared<LinearMapper<float>>(1.0f, 10.0f),
                 std::make_shared<RawFormatter<float>>(false, 1, L""), false,
                 L"Adjust the size of the sculpt tool.", false, 0, SaveScope::never, false);
    size_->onValueChanged.connect(sizeToken_, [this] { updateOverlay(); });
    pointerFrequency_ = 1.0f;
}

GraphicEqBellTool::~GraphicEqBellTool()
{
    // The connected callbacks hold a bare this, and a slider from the options panel can outlive
    // the tool; releasing the tokens cuts them off before the members are destroyed.
    sizeToken_.reset();
    viewToken_.reset();
}

std::shared_ptr<UIComponent> GraphicEqBellTool::createOptionsPanel()
{
    auto header = createOptionsHeader();
    auto row = std::make_shared<HListContainer>();
    row->setSpacing(5);
    row->setVerticalAlignment(UIComponent::Center);

    auto label = std::make_shared<Label>();
    label->setText(std::wstring(size_->name.str()) + L":");
    label->setVerticalAlignment(UIComponent::Center);
    row->addChild(label);

    auto slider = std::make_shared<TipletSlider>();
    slider->setParameter(size_);
    slider->setOrientation(0);
    slider->setShowLabel(false);
    slider->setFixedWidth(100);
    slider->setVerticalAlignment(UIComponent::Center);
    // The callback is stored in the slider itself: a shared pointer captured there would keep the
    // slider alive for good.
    std::weak_ptr<TipletSlider> weakSlider = slider;
    slider->mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(sizeToken_, [this, weakSlider](MouseEvent& e) {
        if (auto s = weakSlider.lock())
            onSizeControlEnter(*s, e);
    });
    slider->mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(sizeToken_,
                                                                          [this](MouseEvent& e) { onMouseLeave(e); });
    row->addChild(slider);
    header->addChild(row);
    return header;
}

// One unit of wheel delta moves the normalised size by 0.05, which is 0.45 bands on the linear 1
// to 10 scale: from 2.0 one unit leads to 2.45. The ends clamp, and a non-finite delta changes
// nothing.
void GraphicEqBellTool::onMouseWheel(MouseEvent& event, GraphPoint)
{
    const float n = size_->getNormalised() + 0.05f * event.delta().y;
    if (std::isfinite(n))
        size_->setNormalised(std::clamp(n, 0.0f, 1.0f), ParameterSource::user);
}

void GraphicEqBellTool::onMouseDown(MouseEvent& event, GraphPoint point)
{
    auto view = getView();
    auto model = getModel();
    if (event.button() != 0 || !view || !model)
        return;
    if (!(point.frequency > 0.0f) || !std::isfinite(point.frequency) || !std::isfinite(point.gain))
        return;
    // Without a plot move since activation (or since the Size slider was hovered) the last
    // pointer frequency is stale: the press's own position is where the user aims.
    if (!pointerSeen_) {
        pointerFrequency_ = point.frequency;
        pointerSeen_ = true;
    }
    dragging_ = true;
    anchorFrequency_ = pointerFrequency_;
    anchorGain_ = point.gain;
    grip_ = 1.0f;
    // The distance from the curve to the pointer at the press. Subtracting it from later pointer
    // gains gives the level to aim at: pressed at 6 dB over a curve at 4 dB the offset is 2, and
    // dragging to 9 dB aims at 7.
    offsetA_ = anchorGain_ - view->responseAt(0, pointerFrequency_);
    offsetB_ = anchorGain_ - view->responseAt(1, pointerFrequency_);
    for (int32_t i = 0; i < bands; ++i) {
        // Moves start from these copies; working from the live gains would add the bell again on
        // each event.
        savedA_[static_cast<size_t>(i)] = bandGain(*model, 0, i).value;
        savedB_[static_cast<size_t>(i)] = bandGain(*model, 1, i).value;
    }
    rangeMin_ = view->getGainAxis()->getVisibleMin();
    rangeMax_ = view->getGainAxis()->getVisibleMax();
}

void GraphicEqBellTool::onMouseMove(MouseEvent&, GraphPoint point)
{
    // A plot without extent gives no usable position: nothing is written or previewed.
    if (!(point.frequency > 0.0f) || !std::isfinite(point.frequency) || !std::isfinite(point.gain))
        return;
    pointerFrequency_ = point.frequency;
    pointerSeen_ = true;
    auto view = getView();
    auto model = getModel();
    if (dragging_ && view && model) {
        const int32_t m = view->getEditMode();
        const float s = size_->value;
        const float c = frequencyToBandPosition(pointerFrequency_);
        const float c0 = frequencyToBandPosition(anchorFrequency_);
        const float dy = point.gain - anchorGain_;
        const float targetA = point.gain - offsetA_;
        const float targetB = point.gain - offsetB_;
        // The bell's standard deviation is half of Size. With Size 2 the factor is 0.5: a band at
        // the centre gets weight 1, one band away 0.607 and two bands away, at the dashed edge,
        // 0.135.
        const float twoOverS2 = 2.0f / (s * s);
        // The minimum makes the loss last until the next press: with Size 2, going two bands aside
        // drops the grip to 0.135, and coming back leaves it there.
        grip_ = std::min(grip_, std::exp(-twoOverS2 * (c - c0) * (c - c0)));
        const float k = grip_;
        // There is no cut-off at the dashed edges: bands beyond them are written too, with quickly
        // falling weight.
        for (int32_t i = 0; i < bands; ++i) {
            const auto index = static_cast<size_t>(i);
            const float d = static_cast<float>(i) - c;
            const float w = std::exp(-twoOverS2 * d * d);
            const float a = savedA_[index];
            const float b = savedB_[index];
            float newA = a;
            float newB = b;
            if (m == GraphicEqView::setA) {
                // At grip 1 the band shifts by the pointer's travel, at grip 0 it goes to the
                // target, and in between the two are blended. For a saved 1 dB at the centre, a
                // travel of 3 dB and a target of 7 dB, grip 1 gives 4 dB, grip 0 gives 7 and grip
                // 0.5 gives 5.5.
                newA = a + w * ((1.0f - k) * (targetA - a) + k * dy);
            } else if (m == GraphicEqView::setB) {
                newB = b + w * ((1.0f - k) * (targetB - b) + k * dy);
            } else {
                // Both sets take the shift worked out for their mean, which keeps their
                // difference: saved gains of 2 and 4 dB with a new mean of 5 become 4 and 6.
                const float mean = (a + b) / 2.0f;
                const float t = (targetA + targetB) / 2.0f;
                const float n = mean + w * ((1.0f - k) * (t - mean) + k * dy);
                newA = a + (n - mean);
                newB = b + (n - mean);
            }
            if (!std::isfinite(newA) || !std::isfinite(newB))
                continue;
            if (m != GraphicEqView::setB)
                bandGain(*model, 0, i).setRawValue(newA, ParameterSource::user);
            if (m != GraphicEqView::setA)
                bandGain(*model, 1, i).setRawValue(newB, ParameterSource::user);
        }
    }
    hovering_ = true;
    updateOverlay();
}

void GraphicEqBellTool::onMouseUp(MouseEvent& event, GraphPoint)
{
    auto view = getView();
    auto model = getModel();
    if (event.button() != 0 || !dragging_)
        return;
    // Cleared before the view and model are tested, so a drag ends even if either has gone.
    dragging_ = false;
    if (!view || !model)
        return;
    const float p = frequencyToBandPosition(pointerFrequency_);
    // The two bands around the pointer: position 12.7 gives 12 and 13. The inner clamp keeps the
    // float within what an int can hold before the cast; the outer one stops at 29 so that j + 1
    // is still a valid band.
    const int32_t j = std::isfinite(p) ? std::clamp(static_cast<int32_t>(std::clamp(p, -1.0f, 31.0f)), 0, 29) : 0;
    const int32_t m = view->getEditMode();
    float lo = 0.0f;
    float hi = 0.0f;
    bool first = true;
    for (int32_t row = 0; row < 2; ++row) {
        if ((m == GraphicEqView::setA && row == 1) || (m == GraphicEqView::setB && row == 0))
            continue;
        for (int32_t band : {j, j + 1}) {
            const float v = bandGain(*model, row, band).value;
            lo = first ? v : std::min(lo, v);
            hi = first ? v : std::max(hi, v);
            first = false;
        }
    }
    // Starts from the range at the press and can only ask for a wider one: with a maximum of 8.5
    // dB and the higher band at 10 dB it asks for 11. Bands other than those two are not looked
    // at.
    view->getGainAxis()->setVisibleRange(std::min(rangeMin_, 1.1 * lo), std::max(1.1 * hi, rangeMax_));
}

// Leaves dragging_ alone: a drag that goes outside carries on, and its next usable move shows the
// preview again.
void GraphicEqBellTool::onMouseLeave(MouseEvent&)
{
    hovering_ = false;
    updateOverlay();
}

void GraphicEqBellTool::onSizeControlEnter(UIComponent&, MouseEvent&)
{
    hovering_ = true;
    if (auto view = getView()) {
        const float middle = view->xToFrequency(view->plotWidth() / 2.0f);
        if (middle > 0.0f && std::isfinite(middle))
            pointerFrequency_ = middle;
    }
    // The next press centres on itself unless the pointer moves over the plot first.
    pointerSeen_ = false;
    updateOverlay();
}

void GraphicEqBellTool::activate()
{
    GraphicEqTool::activate();
    pointerSeen_ = false;
    auto view = getView();
    if (!view)
        return;
    view->setHandlesVisible(false);
    view->getPlotArea()->addChild(overlay_);
    // The token belongs to this activation; deactivate releases it, so view changes reach the tool
    // only while it is active.
    viewToken_ = makeLifeToken();
    view->onViewChanged().connect(viewToken_, [this] { updateOverlay(); });
    updateOverlay();
}

// Undoes activate, starting with the view connection so that no view change updates an overlay
// being removed. The parent test covers an activation that found no view. Gains written by an
// unfinished drag stay in the model.
void GraphicEqBellTool::deactivate()
{
    viewToken_.reset();
    if (overlay_->parent())
        overlay_->removeFromParent();
    dragging_ = false;
    if (auto view = getView())
        view->setHandlesVisible(true);
    GraphicEqTool::deactivate();
}

void GraphicEqBellTool::updateOverlay()
{
    auto view = getView();
    auto model = getModel();
    if (!hovering_ || !view || !model) {
        previewA_->setVisibility(UIComponent::Gone);
        previewB_->setVisibility(UIComponent::Gone);
        dashBox_->setVisibility(UIComponent::Gone);
        showLayer(*overlay_, false);
        return;
    }
    const float s = size_->value;
    const float c = frequencyToBandPosition(pointerFrequency_);
    // The edges lie one Size to either side in band positions, not in hertz: at band 15 with Size
    // 2 they are bands 13 and 17, equally far from the pointer on the logarithmic axis.
    const float xL = view->frequencyToX(bandPositionToFrequency(c - s));
    const float xR = view->frequencyToX(bandPositionToFrequency(c + s));
    if (!std::isfinite(xL) || !std::isfinite(xR))
        return;
    const bool midSide = static_cast<int32_t>(model->eqMode.value) == 1;
    const uint32_t colorA = midSide ? themePalette().mid : themePalette().left;
    const uint32_t colorB = midSide ? themePalette().side : themePalette().right;

    showLayer(*overlay_, true);
    dashBox_->setVisibility(UIComponent::Visible);
    dashBox_->setMarginLeft(xL);
    dashBox_->setFixedWidth(xR - xL);

    const int32_t m = view->getEditMode();
    // Both previews are updated, but a set the edit mode excludes is hidden.
    applyPreview(*previewA_, 0, colorA, xL, xR, m != GraphicEqView::setB);
    applyPreview(*previewB_, 1, colorB, xL, xR, m != GraphicEqView::setA);
}

// Expects the caller to have checked the view. The plot gets the filter sections of its set and
// the axes' current ranges, so that its curve falls on the one it covers.
void GraphicEqBellTool::applyPreview(ShadedBodePlot& plot, int32_t row, uint32_t color, float xL, float xR,
                                     bool shown)
{
    auto view = getView();
    plot.setVisibility(shown ? UIComponent::Visible : UIComponent::Gone);
    // Full colour between 2 % and 98 % of the span: across 200 pixels the fade takes 4 at each
    // end.
    plot.setCurveShader(Gradient::makeLinear({xL, 0.0f}, {xR, 0.0f},
                                             {clearOf(color), color, color, clearOf(color)},
                                             {0.0f, 0.02f, 0.98f, 1.0f}));
    plot.setFilters(view->getSections(row), 0.0f, static_cast<float>(view->getSampleRate()));
    const auto& gain = *view->getGainAxis();
    const auto& frequency = *view->getFrequencyAxis();
    plot.setRange(static_cast<float>(gain.getVisibleMin()), static_cast<float>(gain.getVisibleMax()),
                  static_cast<float>(frequency.getVisibleMin()), static_cast<float>(frequency.getVisibleMax()));
}

} // namespace corvid::graphiceq
