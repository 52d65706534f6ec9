/*
 * Connects a tool's checkable command to the plot's mouse input, and builds the zoom and pan tools
 * on that. Checking the command runs activate(), which subscribes the virtual mouse methods to the
 * view's signals under one token; unchecking it runs deactivate(), which drops that token. Zoom
 * and pan both remember what was under the pointer at the press and then steer the axes through
 * zoomAt(), zoom by changing the span and pan by moving it. The view and model are set from
 * outside, and the view has to be there before activation.
 */
#include "products/graphiceq/ui/GraphicEqTool.h"

#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqAxes.h"

#include <cmath>

namespace corvid::graphiceq {

namespace {

// Pointer position in the plot area's pixels.
Point plotPosition(const GraphicEqView& view, const MouseEvent& event)
{
    return view.getPlotArea()->windowToLocal(event.position());
}

} // namespace

std::shared_ptr<UIComponent> GraphicEqToolCommand::createOptionsPanel() { return tool_.createOptionsPanel(); }

GraphicEqTool::GraphicEqTool() : command_(*this)
{
    command_.setCheckable(true);
    // First subscribers: the tool switches before anyone else hears of the change.
    command_.onTriggered().connect(lifeToken_, [this] { activate(); });
    command_.onDeactivated().connect(lifeToken_, [this] { deactivate(); });
}

GraphicEqTool::~GraphicEqTool()
{
    lifeToken_.reset();
    viewToken_.reset();
}

std::shared_ptr<Command> GraphicEqTool::getCommand()
{
    // The command is a member of the tool, so whoever holds this pointer keeps the whole tool
    // alive.
    return std::shared_ptr<Command>(shared_from_this(), &command_);
}

void GraphicEqTool::activate()
{
    // Set even without a view. Such a tool counts as active but gets no input, and setView() alone
    // does not connect it later.
    active_ = true;
    if (!view_)
        return;
    // Replacing the token also ends the subscriptions of an earlier activation, so running this
    // twice does not deliver events twice.
    viewToken_ = makeLifeToken();
    auto& v = *view_;
    v.onPlotWheel().connect(viewToken_, [this](MouseEvent& e, GraphPoint p) { onMouseWheel(e, p); });
    v.onPlotMouseDown().connect(viewToken_, [this](MouseEvent& e, GraphPoint p) { onMouseDown(e, p); });
    v.onPlotMouseMove().connect(viewToken_, [this](MouseEvent& e, GraphPoint p) { onMouseMove(e, p); });
    v.onPlotMouseUp().connect(viewToken_, [this](MouseEvent& e, GraphPoint p) { onMouseUp(e, p); });
    v.onPlotMouseLeave().connect(viewToken_, [this](MouseEvent& e) { onMouseLeave(e); });
    // Double clicks reach the tools too: the zoom and pan tools reset the view with one.
    v.onPlotDoubleClick().connect(viewToken_, [this](MouseEvent& e, GraphPoint p) { onDoubleClick(e, p); });
    v.setStyle<styles::DocTag>(helpText_);
}

void GraphicEqTool::deactivate()
{
    active_ = false;
    if (!view_)
        return;
    viewToken_.reset();
    view_->clearStyle<styles::DocTag>();
}

void GraphicEqTool::setHelpText(const std::wstring& text)
{
    helpText_ = text;
    // While inactive the text is only stored; activate() hands it to the view.
    if (active_ && view_)
        view_->setStyle<styles::DocTag>(helpText_);
}

Parameter<float, false>& GraphicEqTool::bandGain(GraphicEqEditorModel& model, int32_t row, int32_t band)
{
    // Any row other than 0 means set B, and the band is not range checked here.
    return (row == 0 ? model.bandsA : model.bandsB)[static_cast<size_t>(band)].gain;
}

std::shared_ptr<HListContainer> GraphicEqTool::createOptionsHeader()
{
    auto outer = std::make_shared<HListContainer>();
    outer->setMarginLeft(10);
    outer->setSpacing(10);
    outer->setVerticalAlignment(UIComponent::Center);

    auto inner = std::make_shared<HListContainer>();
    inner->setSpacing(10);
    // The tooltip goes on the inner group, so it belongs to the icon and label and not to controls
    // that a tool adds to the outer row.
    inner->setStyle<styles::DocTag>(command_.getTooltip());

    auto icon = std::make_shared<VectorDrawing>();
    icon->load(Resource::get(command_.getIcon())->bytes);
    icon->setHorizontalAlignment(UIComponent::Center);
    icon->setVerticalAlignment(UIComponent::Center);
    icon->setOverrideColor(true);
    icon->setColor(themePalette().text);
    icon->setScale(0.6f);
    inner->addChild(icon);

    auto label = std::make_shared<Label>();
    label->setText(command_.getLabel());
    label->setVerticalAlignment(UIComponent::Center);
    inner->addChild(label);
    outer->addChild(inner);

    auto separator = std::make_shared<UIComponent>();
    separator->setBackgroundColor(separator->getStyle<styles::PanelBackgroundColor>());
    separator->setFixedWidth(1);
    separator->setMargins(5, 4, 5, 4);
    separator->setHorizontalAlignment(UIComponent::Start);
    outer->addChild(separator);
    return outer;
}

// ---- zoom ----

GraphicEqZoomTool::GraphicEqZoomTool()
{
    command().setLabel(L"Zoom view tool");
    command().setTooltip(L"Zoom view tool: Zoom the gain axis in and out.");
    command().setIcon(L"icons/tool_zoom.vec");
    command().setEnabled(true);
    command().setCheckable(true);
    setHelpText(L"Click and drag with left mouse button to zoom the gain axis.");
}

std::shared_ptr<UIComponent> GraphicEqZoomTool::createOptionsPanel() { return createOptionsHeader(); }

void GraphicEqZoomTool::onMouseDown(MouseEvent& event, GraphPoint point)
{
    auto view = getView();
    if (event.button() != 0 || !view)
        return;
    const float h = view->plotHeight();
    // Written as a negation so that a height that is not a number is refused along with zero,
    // before the division below.
    if (!(h > 0.0f))
        return;
    // Positions on the gain axis run from 0 at the bottom to 1 at the top, while pixels grow
    // downwards. A press at y = 50 in a plot 200 high gives 1 - 0.25 = 0.75.
    anchorPosition_ = 1.0 - plotPosition(*view, event).y / h;
    anchorGain_ = point.gain;
    // Without a finite anchor the drag does not start, and moves are ignored until the next press.
    zooming_ = std::isfinite(anchorPosition_) && std::isfinite(anchorGain_);
}

void GraphicEqZoomTool::onMouseMove(MouseEvent& event, GraphPoint)
{
    auto view = getView();
    if (!zooming_ || !view)
        return;
    // Each move passes on only its own distance, so the amounts add up: five moves of 10 pixels
    // down give 0.2 each, 1 in total. The anchor stays that of the press, which holds the pressed
    // gain at its height.
    const float amount = 0.02f * event.delta().y;
    if (std::isfinite(amount))
        view->getGainAxis()->zoomAt(anchorPosition_, anchorGain_, amount);
}

// The release of any button ends the zoom.
void GraphicEqZoomTool::onMouseUp(MouseEvent&, GraphPoint) { zooming_ = false; }

void GraphicEqZoomTool::onDoubleClick(MouseEvent& event, GraphPoint)
{
    auto view = getView();
    if (event.button() != 0 || !view)
        return;
    // Both axes are reset, although a drag with this tool changes only the gain axis.
    view->getFrequencyAxis()->resetToDefault();
    view->getGainAxis()->resetToDefault();
}

void GraphicEqZoomTool::activate()
{
    GraphicEqTool::activate();
    if (auto view = getView())
        view->setHandlesVisible(false);
}

void GraphicEqZoomTool::deactivate()
{
    GraphicEqTool::deactivate();
    if (auto view = getView())
        view->setHandlesVisible(true);
}

// ---- pan ----

GraphicEqPanTool::GraphicEqPanTool()
{
    command().setLabel(L"Pan view tool");
    command().setTooltip(L"Pan view tool: Grab the graph and pan around.");
    command().setIcon(L"icons/tool_pan.vec");
    command().setEnabled(true);
    command().setCheckable(true);
}

std::shared_ptr<UIComponent> GraphicEqPanTool::createOptionsPanel() { return createOptionsHeader(); }

void GraphicEqPanTool::onMouseDown(MouseEvent& event, GraphPoint point)
{
    if (event.button() != 0 || !std::isfinite(point.frequency) || !std::isfinite(point.gain))
        return;
    // Kept as frequency and gain, not pixels, because the axes move under the pointer during the
    // drag.
    grabbedFrequency_ = point.frequency;
    grabbedGain_ = point.gain;
    panning_ = true;
}

void GraphicEqPanTool::onMouseMove(MouseEvent& event, GraphPoint)
{
    auto view = getView();
    if (!panning_ || !view)
        return;
    const float w = view->plotWidth();
    const float h = view->plotHeight();
    const Point p = plotPosition(*view, event);
    // Both sizes divide below, so an empty plot is left alone.
    if (!(w > 0.0f) || !(h > 0.0f) || !std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    // A zoom amount of 0 keeps the span and only shifts the axis until the grabbed value sits at
    // the pointer. With the pointer at x = 100 in a plot 400 wide, the grabbed frequency goes to
    // position 0.25. Working from the pointer's position and not its last step means that a missed
    // move causes no drift.
    view->getFrequencyAxis()->zoomAt(p.x / w, grabbedFrequency_, 0.0);
    view->getGainAxis()->zoomAt(1.0 - p.y / h, grabbedGain_, 0.0);
}

void GraphicEqPanTool::onMouseUp(MouseEvent&, GraphPoint) { panning_ = false; }

void GraphicEqPanTool::onDoubleClick(MouseEvent& event, GraphPoint)
{
    auto view = getView();
    if (event.button() != 0 || !view)
        return;
    view->getFrequencyAxis()->resetToDefault();
    view->getGainAxis()->resetToDefault();
}

void GraphicEqPanTool::activate()
{
    GraphicEqTool::activate();
    if (auto view = getView())
        view->setHandlesVisible(false);
}

void GraphicEqPanTool::deactivate()
{
    GraphicEqTool::deactivate();
    // Undoes the hiding done in activate(), since the handles' visibility belongs to the view and
    // would outlast this tool.
    if (auto view = getView())
        view->setHandlesVisible(true);
}

} // namespace corvid::graphiceq
