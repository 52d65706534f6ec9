/*
 * Connects the graph view's pointer signals to its mouse tools and implements the two that change
 * the visible ranges, zoom and pan. A trigger of a tool's command runs activate() and its
 * deactivation runs deactivate(); both set one flag that the view handlers test before they pass
 * an event on. Zoom and pan remember the frequency and gain pressed, then feed them to zoomAt() of
 * the view's axes on each move until the button is released. Both switch the filter handles' mouse
 * input off while active and back on afterwards.
 */
#include "products/equalizer/editor/ParametricEqTool.h"

#include "engine/platform/Resources.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "products/equalizer/editor/GainAxis.h"

#include <cmath>

namespace corvid::equalizer {

std::shared_ptr<UIComponent> ParametricEqToolCommand::createOptionsPanel() { return tool->createOptionsPanel(); }

ParametricEqTool::ParametricEqTool() : command_(*this)
{
    command_.setCheckable(true);
    // First subscribers: the tool switches before the container shows its options.
    command_.onTriggered().connect(lifeToken_, [this] { activate(); });
    command_.onDeactivated().connect(lifeToken_, [this] { deactivate(); });
}

ParametricEqTool::~ParametricEqTool()
{
    // The handlers capture a plain this, so both tokens go before any member is destroyed and no
    // signal can reach a half-destroyed tool.
    lifeToken_.reset();
    viewToken_.reset();
}

std::shared_ptr<Command> ParametricEqTool::getCommand()
{
    // The aliasing constructor shares the tool's count but points at the embedded command: whoever
    // holds the command keeps the whole tool alive.
    return std::shared_ptr<Command>(shared_from_this(), &command_);
}

void ParametricEqTool::setView(std::shared_ptr<ParametricEqView> view)
{
    // The old subscriptions end first. Binding the same view again would otherwise deliver each
    // event twice, and a null view just unbinds.
    viewToken_.reset();
    view_ = std::move(view);
    if (!view_)
        return;
    viewToken_ = makeLifeToken();
    auto& v = *view_;
    // A deactivated tool hears nothing: the switch is the flag, not the subscription.
    v.mouseDownEvent.connect(viewToken_, [this](MouseEvent& e, FrequencyGainPoint p) {
        if (active_)
            onMouseDown(e, p);
    });
    v.mouseMoveEvent.connect(viewToken_, [this](MouseEvent& e, FrequencyGainPoint p) {
        if (active_)
            onMouseMove(e, p);
    });
    v.mouseUpEvent.connect(viewToken_, [this](MouseEvent& e, FrequencyGainPoint p) {
        if (active_)
            onMouseUp(e, p);
    });
    v.doubleClickEvent.connect(viewToken_, [this](MouseEvent& e, FrequencyGainPoint p) {
        if (active_)
            onDoubleClick(e, p);
    });
    v.mouseLeaveEvent.connect(viewToken_, [this](MouseEvent& e) {
        if (active_)
            onMouseLeave(e);
    });
    // A tool can be activated before it has a view; activate() then had nowhere to put the help
    // text, so it is put there now.
    if (active_)
        applyDocTag();
}

void ParametricEqTool::activate()
{
    active_ = true;
    if (view_)
        applyDocTag();
}

void ParametricEqTool::deactivate()
{
    active_ = false;
    if (view_)
        view_->clearStyle<styles::DocTag>();
}

void ParametricEqTool::setDocTag(const std::wstring& text)
{
    // The text is kept even while the tool is inactive; activate() shows it later.
    docTag_ = text;
    if (active_ && view_)
        applyDocTag();
}

// setStyle invalidates the key only when the view's own value changed.
void ParametricEqTool::applyDocTag() { view_->setStyle<styles::DocTag>(docTag_); }

bool ParametricEqTool::graphFraction(const MouseEvent& event, double& x, double& y) const
{
    if (!view_)
        return false;
    const auto area = view_->graphArea();
    const SizeF size = area->size();
    // Written as negated comparisons so that a size that is not a number fails as well as a zero
    // one; the divisions below rely on it.
    if (!(size.width > 0.0f) || !(size.height > 0.0f))
        return false;
    const Point local = area->windowToLocal(event.position());
    x = local.x / size.width;
    // Local y grows downwards, so it is turned over: 50 units below the top of a 200 unit area
    // gives 0.75. Nothing is clamped, and a pointer dragged past an edge yields a fraction below 0
    // or above 1.
    y = 1.0f - local.y / size.height;
    return std::isfinite(x) && std::isfinite(y);
}

std::shared_ptr<HListContainer> ParametricEqTool::createStandardOptionsPanel()
{
    auto row = std::make_shared<HListContainer>();
    row->setMarginLeft(4);
    row->setSpacing(4);
    row->setVerticalAlignment(UIComponent::Center);

    auto icon = std::make_shared<VectorDrawing>();
    icon->load(Resource::get(command_.getIcon())->bytes); // empty bytes draw nothing
    icon->setHorizontalAlignment(UIComponent::Center);
    icon->setVerticalAlignment(UIComponent::Center);
    icon->setOverrideColor(true);
    icon->setColor(themePalette().text);
    icon->setScale(0.6f);
    row->addChild(icon);

    auto label = std::make_shared<Label>();
    label->setText(command_.getLabel());
    label->setVerticalAlignment(UIComponent::Center);
    row->addChild(label);

    auto separator = std::make_shared<UIComponent>();
    separator->setFixedWidth(1);
    // Top and bottom margins both set: it stretches to the row's height.
    separator->setMarginTop(5);
    separator->setMarginRight(4);
    separator->setMarginBottom(5);
    separator->setMarginLeft(4);
    separator->setHorizontalAlignment(UIComponent::Start);
    separator->setBackgroundColor(separator->getStyle<styles::PanelBackgroundColor>());
    row->addChild(separator);
    return row;
}

namespace {

// The double click of both tools ends here. The view listens to both axes, so it needs no separate
// refresh.
void resetAxes(ParametricEqView& view)
{
    view.getFrequencyAxis()->resetToDefault();
    view.getGainAxis()->resetToDefault(); // fits the sections
}

} // namespace

// ---- zoom ----

ParametricEqZoomTool::ParametricEqZoomTool()
{
    command().setLabel(L"Zoom view tool");
    command().setTooltip(L"Zoom view tool: Zoom both axis in and out.");
    command().setIcon(L"icons/tool_zoom.vec");
    command().setEnabled(true);
    command().setCheckable(true);
    dragging = false;
}

std::shared_ptr<UIComponent> ParametricEqZoomTool::createOptionsPanel() { return createStandardOptionsPanel(); }

void ParametricEqZoomTool::onMouseDown(MouseEvent& event, const FrequencyGainPoint& valuePoint)
{
    if (event.button() != 0)
        return;
    double x = 0.0, y = 0.0;
    if (!graphFraction(event, x, y) || !std::isfinite(valuePoint.frequency) || !std::isfinite(valuePoint.gain))
        return;
    // Fraction and value are kept as a pair: the fraction says where on the graph, the value what
    // has to stay there. Later moves zoom about this pair, wherever the pointer has gone since.
    anchorX = x;
    anchorY = y;
    dragging = true;
    anchorFrequency = valuePoint.frequency;
    anchorGain = valuePoint.gain;
}

void ParametricEqZoomTool::onMouseMove(MouseEvent& event, const FrequencyGainPoint&)
{
    auto view = getView();
    if (!dragging || !view)
        return;
    // The delta, not the distance from the press: a still pointer does not zoom.
    const Point delta = event.delta();
    // A move of 50 units right gives -1 for frequency and 50 units down gives +1 for gain;
    // negative amounts narrow the range and positive ones widen it.
    const float frequencyAmount = delta.x * -0.02f;
    const float gainAmount = delta.y * 0.02f;
    if (!std::isfinite(frequencyAmount) || !std::isfinite(gainAmount))
        return;
    view->getFrequencyAxis()->zoomAt(anchorX, anchorFrequency, frequencyAmount);
    view->getGainAxis()->zoomAt(anchorY, anchorGain, gainAmount);
}

// The button is not looked at: the release of any button ends the drag.
void ParametricEqZoomTool::onMouseUp(MouseEvent&, const FrequencyGainPoint&) { dragging = false; }

void ParametricEqZoomTool::onDoubleClick(MouseEvent& event, const FrequencyGainPoint&)
{
    if (auto view = getView(); view && event.button() == 0)
        resetAxes(*view);
}

void ParametricEqZoomTool::activate()
{
    ParametricEqTool::activate();
    // A press on a handle then reaches the tool instead of selecting the section.
    if (auto view = getView())
        view->setHandlesMouseEnabled(false);
}

void ParametricEqZoomTool::deactivate()
{
    ParametricEqTool::deactivate();
    // Without this the handles would stay deaf to the mouse after the zoom tool is left.
    if (auto view = getView())
        view->setHandlesMouseEnabled(true);
}

// ---- pan ----

ParametricEqPanTool::ParametricEqPanTool()
{
    command().setLabel(L"Pan view tool");
    command().setTooltip(L"Pan view tool: Pan view along both axes.");
    command().setIcon(L"icons/tool_pan.vec");
    command().setEnabled(true);
    command().setCheckable(true);
    panning = false;
}

std::shared_ptr<UIComponent> ParametricEqPanTool::createOptionsPanel() { return createStandardOptionsPanel(); }

void ParametricEqPanTool::onMouseDown(MouseEvent& event, const FrequencyGainPoint& valuePoint)
{
    if (event.button() != 0 || !std::isfinite(valuePoint.frequency) || !std::isfinite(valuePoint.gain))
        return;
    // Unlike the zoom tool, no position is stored: the values grabbed are enough, since each move
    // works out the pointer's place afresh.
    panning = true;
    grabFrequency = valuePoint.frequency;
    grabGain = valuePoint.gain;
}

void ParametricEqPanTool::onMouseMove(MouseEvent& event, const FrequencyGainPoint&)
{
    auto view = getView();
    double x = 0.0, y = 0.0;
    // The absolute position is used, not the delta, so rounding does not add up over a long drag.
    // With 1000 Hz grabbed and the pointer now at x = 0.6, the axis is asked to put 1000 Hz at
    // 0.6.
    if (!panning || !view || !graphFraction(event, x, y))
        return;
    // Amount 0 keeps the span and moves the grabbed values under the pointer.
    view->getFrequencyAxis()->zoomAt(x, grabFrequency, 0.0);
    view->getGainAxis()->zoomAt(y, grabGain, 0.0);
}

void ParametricEqPanTool::onMouseUp(MouseEvent&, const FrequencyGainPoint&) { panning = false; }

void ParametricEqPanTool::onDoubleClick(MouseEvent& event, const FrequencyGainPoint&)
{
    if (auto view = getView(); view && event.button() == 0)
        resetAxes(*view);
}

void ParametricEqPanTool::activate()
{
    ParametricEqTool::activate();
    // As with zoom, a press on a handle has to reach the graph, or a pan could not start there.
    if (auto view = getView())
        view->setHandlesMouseEnabled(false);
}

void ParametricEqPanTool::deactivate()
{
    ParametricEqTool::deactivate();
    if (auto view = getView())
        view->setHandlesMouseEnabled(true);
}

} // namespace corvid::equalizer
