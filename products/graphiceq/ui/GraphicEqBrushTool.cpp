/*
 * Lets the user draw the response freehand on a grid finer than the bands and reduces the drawing
 * to band gains. A press loads the grid from the model's current gains; the press and each usable
 * move then draw a straight segment into it and commit every band as a weighted mean of its
 * points. The release only adjusts the gain axis, since the model is up to date by then.
 * loadCurves has to run before a stroke draws, as it resets the weights left by the last one.
 */
#include "products/graphiceq/ui/GraphicEqBrushTool.h"

#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqAxes.h"

#include <algorithm>
#include <cmath>

namespace corvid::graphiceq {

namespace {

using FineTable = std::array<float, GraphicEqBrushTool::finePoints>;

// Fine point i sits at band position i/32 - 0.5: the same conversion for every segment, kept once.
const FineTable& fineFrequencies()
{
    static const FineTable table = [] {
        FineTable t{};
        for (int32_t i = 0; i < GraphicEqBrushTool::finePoints; ++i)
            t[static_cast<size_t>(i)] =
                bandPositionToFrequency(static_cast<float>(i) / GraphicEqBrushTool::pointsPerBand - 0.5f);
        return t;
    }();
    return table;
}

bool drawablePoint(GraphPoint p) { return p.frequency > 0.0f && std::isfinite(p.frequency) && std::isfinite(p.gain); }

} // namespace

float GraphicEqBrushTool::finePointFrequency(int32_t index)
{
    return fineFrequencies()[static_cast<size_t>(std::clamp(index, 0, finePoints - 1))];
}

GraphicEqBrushTool::GraphicEqBrushTool()
{
    command().setLabel(L"Pencil tool");
    command().setTooltip(L"Pencil tool: Directly draw the frequency response.");
    command().setIcon(L"icons/tool_pencil.vec");
    command().setEnabled(true);
    command().setCheckable(true);
    setHelpText(L"Hold the left mouse button to draw.");
}

GraphicEqBrushTool::~GraphicEqBrushTool() = default;

std::shared_ptr<UIComponent> GraphicEqBrushTool::createOptionsPanel() { return createOptionsHeader(); }

void GraphicEqBrushTool::activate()
{
    GraphicEqTool::activate();
    auto view = getView();
    if (!view)
        return;
    view->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::Crosshair));
    view->setHandlesVisible(false);
}

void GraphicEqBrushTool::deactivate()
{
    // Ends a stroke still in progress; the gains it wrote stay, and a later release finds nothing
    // to do.
    drawing_ = false;
    if (auto view = getView()) {
        view->clearStyle<styles::MouseCursor>();
        view->setHandlesVisible(true);
    }
    GraphicEqTool::deactivate();
}

void GraphicEqBrushTool::loadCurves()
{
    auto model = getModel();
    for (int32_t b = 0; b < bands; ++b) {
        const float a = bandGain(*model, 0, b).value;
        const float c = bandGain(*model, 1, b).value;
        const auto first = curveA_.begin() + b * pointsPerBand;
        std::fill(first, first + pointsPerBand, a);
        std::fill(curveB_.begin() + b * pointsPerBand, curveB_.begin() + (b + 1) * pointsPerBand, c);
        // An undrawn point counts a quarter of a drawn one, so a partly drawn band leans towards
        // the drawing yet keeps some of its old gain.
        std::fill(weight_.begin() + b * pointsPerBand, weight_.begin() + (b + 1) * pointsPerBand, 0.25f);
    }
}

void GraphicEqBrushTool::drawSegment(GraphPoint a, GraphPoint c)
{
    // A purely vertical move changes no point.
    if (a.frequency == c.frequency)
        return;
    const GraphPoint lo = a.frequency < c.frequency ? a : c;
    const GraphPoint hi = a.frequency < c.frequency ? c : a;
    const float dg = hi.gain - lo.gain;
    const float df = hi.frequency - lo.frequency;
    const int32_t mode = getView()->getEditMode();
    const auto& f = fineFrequencies();
    // The table ascends: only the points between the two ends are visited.
    const auto begin = std::lower_bound(f.begin(), f.end(), lo.frequency);
    const auto end = std::upper_bound(begin, f.end(), hi.frequency);
    for (auto it = begin; it != end; ++it) {
        const auto i = static_cast<size_t>(it - f.begin());
        // Straight in hertz, not in band position: from 100 Hz at 0 dB to 200 Hz at 6 dB, a point
        // at 150 Hz gets 3 dB. The grid points in between are all visited, so a fast move leaves
        // no gaps.
        const float value = lo.gain + (*it - lo.frequency) * dg / df;
        if (!std::isfinite(value))
            continue;
        if (mode != GraphicEqView::setB)
            curveA_[i] = value;
        if (mode != GraphicEqView::setA)
            curveB_[i] = value;
        // One weight serves both sets. A set the mode excludes keeps a constant curve within each
        // band, whose mean is its loaded gain whatever the weights.
        weight_[i] = 1.0f;
        dirtyFirst_ = std::min(dirtyFirst_, static_cast<int32_t>(i));
        dirtyLast_ = std::max(dirtyLast_, static_cast<int32_t>(i));
    }
}

// With 16 of a band's 32 points drawn at 6 dB over an old gain of 0 dB, the sum is 96 and the
// weight 16 + 4 = 20, which gives 4.8 dB. No weight is below 0.25 once loadCurves has run, so the
// division holds for an untouched band too and returns its own gain.
void GraphicEqBrushTool::commitBands(int32_t first, int32_t last)
{
    auto model = getModel();
    for (int32_t b = first; b <= last; ++b) {
        double sumA = 0.0;
        double sumB = 0.0;
        double sumW = 0.0;
        for (int32_t k = 0; k < pointsPerBand; ++k) {
            const auto i = static_cast<size_t>(b * pointsPerBand + k);
            sumA += static_cast<double>(weight_[i] * curveA_[i]);
            sumB += static_cast<double>(weight_[i] * curveB_[i]);
            sumW += static_cast<double>(weight_[i]);
        }
        bandGain(*model, 0, b).setRawValue(static_cast<float>(sumA / sumW), ParameterSource::user);
        bandGain(*model, 1, b).setRawValue(static_cast<float>(sumB / sumW), ParameterSource::user);
    }
}

void GraphicEqBrushTool::onMouseDown(MouseEvent& event, GraphPoint point)
{
    auto view = getView();
    if (event.button() != 0 || !view || !getModel() || !drawablePoint(point))
        return;
    drawing_ = true;
    lastPoint_ = point;
    loadCurves();
    rangeMin_ = view->getGainAxis()->getVisibleMin();
    rangeMax_ = view->getGainAxis()->getVisibleMax();
    // An inverted, empty span: if no grid point is drawn, the release loop does not run.
    dirtyFirst_ = finePoints;
    dirtyLast_ = 0;
    // A flat third of an octave centred on the click.
    drawSegment({point.frequency * 0.8908987f, point.gain}, {point.frequency * 1.122462f, point.gain});
    // At 1000 Hz the segment above runs from about 891 to 1122 Hz, so a click without a move
    // already changes the model.
    commitBands(0, bands - 1);
}

void GraphicEqBrushTool::onMouseMove(MouseEvent&, GraphPoint point)
{
    if (!drawing_ || !getView() || !getModel() || !drawablePoint(point))
        return;
    drawSegment(lastPoint_, point);
    // Set only for usable points: after a skipped one the next segment starts at the last good
    // position.
    lastPoint_ = point;
    commitBands(0, bands - 1);
}

void GraphicEqBrushTool::onMouseUp(MouseEvent& event, GraphPoint)
{
    if (event.button() != 0 || !drawing_)
        return;
    if (auto view = getView()) {
        for (int32_t i = dirtyFirst_; i <= dirtyLast_; ++i) {
            const float yA = view->gainToY(curveA_[static_cast<size_t>(i)]);
            const float yB = view->gainToY(curveB_[static_cast<size_t>(i)]);
            const float lo = view->yToGain(std::min(yA, yB) + 5.0f);
            const float hi = view->yToGain(std::max(yA, yB) - 5.0f);
            if (std::isfinite(lo))
                rangeMin_ = std::min(rangeMin_, static_cast<double>(lo));
            if (std::isfinite(hi))
                rangeMax_ = std::max(rangeMax_, static_cast<double>(hi));
        }
        // Built on the range remembered at the press, so the range asked for is never narrower
        // than that.
        view->getGainAxis()->setVisibleRange(rangeMin_, rangeMax_);
    }
    drawing_ = false;
}

} // namespace corvid::graphiceq
