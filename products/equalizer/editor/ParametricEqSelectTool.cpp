/*
 * Turns pointer input on the graph into filter edits. A press near the 0 dB line adds a filter and
 * hands the held button to the handle layer as a drag; a press elsewhere opens a selection band.
 * Drags and wheel turns share one path: beginAction opens an undo group, collectDragSections
 * settles which sections are edited and splits those serving both channels when only one is being
 * edited, the values are written inside gestures, and endAllGestures closes gestures and group.
 * Every path that opens an action has to reach endAllGestures or closeAction, or the undo group
 * stays open.
 */
#include "products/equalizer/editor/ParametricEqSelectTool.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/EditorModel.h"
#include "engine/platform/Resources.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerSections.h"
#include "products/equalizer/editor/AddFilterSection.h"
#include "products/equalizer/editor/FilterHandleContainer.h"
#include "products/equalizer/editor/GainAxis.h"
#include "products/equalizer/editor/PreviewFilterHandle.h"

#include <algorithm>
#include <cmath>

namespace corvid::equalizer {

namespace {

using S = FilterSectionConstants;

// The texts and icon shown for one filter type. The table below is indexed by the raw type value,
// so its rows must stay in the order of the type constants.
struct TypeInfo
{
    const wchar_t* name;
    const wchar_t* icon;
    // Becomes the tool's help text while the preview handle offers this type.
    const wchar_t* hint;
};

// By filter type.
constexpr TypeInfo typeInfo[S::typeCount] = {
    {L"High cut", L"icons/filter_low_pass.vec", L"Click to add a high cut filter."},
    {L"Low cut", L"icons/filter_high_pass.vec", L"Click to add a low cut filter."},
    {L"Notch", L"icons/filter_notch.vec", L"Click to add a notch filter."},
    {L"Low shelf", L"icons/filter_low_shelf.vec", L"Click to add a low shelf filter."},
    {L"Peak", L"icons/filter_peak.vec", L"Click to add a peak filter."},
    {L"High shelf", L"icons/filter_high_shelf.vec", L"Click to add a high shelf filter."},
};

// Cuts are treated apart in three places: a vertical drag sets their Q instead of a gain, that Q
// can widen the gain axis, and a plain wheel turn leaves their Q alone.
bool isCut(int32_t type) { return type == S::highCut || type == S::lowCut; }

// A gesture opened unless one runs; the caller's edits join it.
void openGesture(ParameterBase& parameter) { parameter.beginGesture(); }

// Returns a new drawing on each call. The hover icons and the option buttons each need their own,
// because a component can sit under only one parent.
std::shared_ptr<VectorDrawing> loadIcon(const std::wstring& resource)
{
    auto icon = std::make_shared<VectorDrawing>();
    icon->load(Resource::get(resource)->bytes); // empty bytes draw nothing
    return icon;
}

} // namespace

// onMouseMove chooses between these two texts by whether the selection is empty, whenever no band
// is open and no preview is shown.
const std::wstring ParametricEqSelectTool::idleHelp = L"Click and drag to select filters.";
const std::wstring ParametricEqSelectTool::selectionHelp =
    L"Click and drag to select filters. Press the Delete key to remove selected filters.";

ParametricEqSelectTool::ParametricEqSelectTool()
{
    command().setLabel(L"Edit tool");
    command().setTooltip(L"Edit tool: Create, select and move individual filters.");
    command().setIcon(L"icons/tool_select_point.vec");
    command().setEnabled(true);
    command().setCheckable(true);
    setDocTag(idleHelp);
    // A section enters the list at most once, so with this reserve the push_backs during an action
    // do not allocate.
    dragSections.reserve(sectionCount);

    selectionBox = std::make_shared<SelectionBox>();
    // The band lies under the pointer while it is drawn and must not take the moves and the
    // release from the graph.
    selectionBox->setMouseEnabled(false);
    selectionBox->setRenderMargin(20);

    previewHandle = std::make_shared<PreviewFilterHandle>();
    previewHandle->setMouseEnabled(false);
    previewHandle->setMouseChildren(false);

    // Keeps the lower 24 bits of the text colour and puts 0x80 in the top byte: 0xFFE0E0E0 becomes
    // 0x80E0E0E0.
    const uint32_t tint = (0x80u << 24) | (themePalette().text & 0x00FFFFFFu);
    for (int32_t type = 0; type < S::typeCount; ++type) {
        auto icon = loadIcon(typeInfo[type].icon);
        icon->setOverrideColor(true);
        icon->setColor(tint);
        icon->setScale(1.5f);
        typeIcons[static_cast<size_t>(type)] = std::move(icon);
    }

    typeIconHolder = std::make_shared<UIComponent>();
    // Floats over the graph: a press or hover beneath it belongs to the graph.
    typeIconHolder->setMouseEnabled(false);

    newFilterType = std::make_shared<Parameter<int32_t, false>>();
    // -1 means automatic and 0 to 5 index newFilterTypeOrder. This range, the length of that table
    // and the button loop in createOptionsPanel have to agree.
    newFilterType->setup(L"Type", -1, std::make_shared<LinearMapper<int32_t>>(-1, 5),
                         std::make_shared<RawFormatter<int32_t>>(false, 0, L""), false, L"", false, 0,
                         SaveScope::never, true);
}

ParametricEqSelectTool::~ParametricEqSelectTool()
{
    // Cut the handle connections first: their callbacks capture this, and ending the gestures
    // below must not lead back into a tool that is being destroyed.
    handleToken.reset();
    // Destroyed mid-action (the editor closed during a drag): the host still sees every end.
    if (actionOpen)
        endAllGestures();
}

// Picks a type and a plain Q from the frequency; the Q still has to pass through qNorm before it
// is stored. The limits are uneven: 30 Hz is already a low shelf and 70 Hz already a peak, while
// 7000 Hz is still a peak and 15000 Hz still a high shelf. A NaN fails every comparison and ends
// as a high cut.
std::pair<int32_t, float> ParametricEqSelectTool::automaticType(float f)
{
    if (f < 30.0f)
        return {S::lowCut, q707};
    if (f < 70.0f)
        return {S::lowShelf, q707};
    if (f <= 7000.0f)
        return {S::peak, 1.0f};
    if (f <= 15000.0f)
        return {S::highShelf, q707};
    return {S::highCut, q707};
}

// Used by both the hover preview and the press, so the type shown is the type added. An option
// value outside the order table, -1 included, falls back to the automatic choice.
std::pair<int32_t, float> ParametricEqSelectTool::typeAt(float frequency) const
{
    const int32_t v = newFilterType->value;
    if (v < 0 || v >= static_cast<int32_t>(newFilterTypeOrder.size()))
        return automaticType(frequency);
    const int32_t type = newFilterTypeOrder[static_cast<size_t>(v)];
    return {type, type == S::notch || type == S::peak ? 1.0f : q707};
}

// ---- activation ----

void ParametricEqSelectTool::activate()
{
    ParametricEqTool::activate();
    selecting = false;
    auto view = getView();
    if (!view)
        return;
    // The connections made below last as long as this token; resetting it in deactivate or the
    // destructor ends them together.
    handleToken = makeLifeToken();
    auto& layer = *view->getHandleLayer();
    layer.onDragStarted().connect(handleToken, [this](FilterHandle& h) { onHandleDragStarted(h); });
    layer.onDragged().connect(handleToken, [this](FilterHandle& h, MouseEvent& e) { onHandleDragged(h, e); });
    layer.onDragEnded().connect(handleToken, [this](FilterHandle& h) { onHandleDragEnded(h); });
    layer.onHandleEntered().connect(handleToken, [this](FilterHandle& h) { onHandleEntered(h); });
    layer.onHandleLeft().connect(handleToken, [this](FilterHandle& h) { onHandleLeft(h); });
    layer.onWheel().connect(handleToken, [this](FilterHandle& h, MouseEvent& e) { onHandleWheel(h, e); });
    auto area = view->graphArea();
    // A band whose release never comes (the host took the pointer) ends as a release would.
    area->mouseEventSlot(MouseEvent::CaptureLost, EventPhase::Bubble).connect(handleToken, [this](MouseEvent&) {
        finishBand();
    });
    // The preview parts stay children of the graph area for the whole activation and are only
    // shown and hidden. The selection box is different: it is added on a press and removed when
    // the band ends.
    for (const std::shared_ptr<UIComponent>& c : {std::static_pointer_cast<UIComponent>(previewHandle), typeIconHolder}) {
        if (c->parent())
            c->removeFromParent();
        area->addChild(c);
        c->setVisibility(UIComponent::Gone);
    }
}

void ParametricEqSelectTool::deactivate()
{
    // A switch in the middle of an action still ends it whole.
    if (actionOpen)
        endAllGestures();
    selecting = false;
    if (auto view = getView()) {
        clearCursor();
        view->clearHoverMarks();
    }
    // The selection box has a parent only if a band was still open, hence the check before each
    // removal.
    for (const std::shared_ptr<UIComponent>& c :
         {std::static_pointer_cast<UIComponent>(selectionBox), std::static_pointer_cast<UIComponent>(previewHandle),
          typeIconHolder})
        if (c->parent())
            c->removeFromParent();
    handleToken.reset();
    ParametricEqTool::deactivate();
}

// ---- helpers ----

// The history's group, not an atomic block of the model: a block would hold every change
// back from the processor until the release, and the filter being dragged would not be
// heard moving. The blocks stay short: a new or split filter and its start values.
void ParametricEqSelectTool::beginAction()
{
    // A second call within an action changes nothing, so a drag started by a click-add stays in
    // the group that already holds the new section.
    if (actionGroup)
        return;
    auto model = getModel();
    if (!model)
        return;
    actionGroup = model->undoHandler.lock();
    if (actionGroup)
        actionGroup->beginGroup(L"");
    // Set even when no undo history could be locked. The gestures still need ending then, and
    // actionGroup alone would not show that an action is open.
    actionOpen = true;
}

void ParametricEqSelectTool::closeAction()
{
    actionOpen = false;
    // The member is emptied before the group ends, so code that runs from endGroup finds no action
    // open, and a repeated call does nothing.
    if (auto group = std::exchange(actionGroup, nullptr))
        group->endGroup();
}

void ParametricEqSelectTool::hidePreview()
{
    previewHandle->setVisibility(UIComponent::Gone);
    typeIconHolder->setVisibility(UIComponent::Gone);
}

void ParametricEqSelectTool::clearCursor()
{
    if (auto view = getView())
        view->graphArea()->clearStyle<styles::MouseCursor>();
}

// Returns one bit per section, so sectionCount must not exceed 32. Sections 0 and 3 inside the box
// give 9. Inactive sections and hidden handles are left out, and a handle exactly on an edge
// counts as inside. The result rests on selectionRect, which has to be updated before the call.
uint32_t ParametricEqSelectTool::handlesInBox() const
{
    auto view = getView();
    auto model = getModel();
    if (!view || !model)
        return 0;
    const Rect& box = selectionRect;
    uint32_t bits = 0;
    for (int32_t s = 0; s < sectionCount; ++s) {
        if (!model->sections[static_cast<size_t>(s)].active.value)
            continue;
        const auto handle = view->getHandle(s);
        if (!handle->isVisible())
            continue;
        const Point p = handle->getPosition();
        if (box.left <= p.x && p.x <= box.right && box.top <= p.y && p.y <= box.bottom)
            bits |= 1u << s;
    }
    return bits;
}

// ---- pointer on the graph ----

void ParametricEqSelectTool::onMouseDown(MouseEvent& event, const FrequencyGainPoint& valuePoint)
{
    auto view = getView();
    auto model = getModel();
    if (event.button() != 0 || !view || !model)
        return;
    // Holding modifier 0 keeps the selection, so the band that follows adds to it.
    if (!event.isModifierDown(0))
        view->clearSelection();
    clearCursor();
    auto area = view->graphArea();
    const Point local = area->windowToLocal(event.position());
    if (!std::isfinite(local.x) || !std::isfinite(local.y))
        return;
    const float y0 = view->gainToY(0.0f);
    // With a preview handle 20 pixels high, a press up to 10 pixels from the 0 dB line adds a
    // filter, and one further off starts a band. The test is negated so that a NaN line position
    // also ends in the band branch and adds nothing.
    if (!(std::fabs(local.y - y0) <= previewHandle->size().height * 0.5f)) {
        selecting = true;
        selectionStart = local;
        // Starts empty at the press point, so a release without a move does not reuse the previous
        // band's rectangle.
        selectionRect = Rect::makeXYWH(local.x, local.y, 0, 0);
        selectionBox->setMarginsLeftTop(local.x, local.y);
        selectionBox->setFixedSize(0, 0);
        if (selectionBox->parent())
            selectionBox->removeFromParent();
        area->addChild(selectionBox);
        return;
    }

    const auto [type, q] = typeAt(valuePoint.frequency);
    // One undo step from here to the release: the new section, its start values and the drag.
    beginAction();
    const int32_t mode = view->getEditMode();
    NewFilterValues values;
    values.stereo = mode == ParametricEqView::firstChannel    ? S::a
                    : mode == ParametricEqView::secondChannel ? S::b
                                                              : S::stereo;
    values.cutoff = valuePoint.frequency;
    // typeAt gives a plain Q, whereas the section stores the normalised one.
    values.q = qNorm(type, q);
    values.gain = 0.0f;
    const int32_t index = addFilterSection(model, type, values);
    // No section could be added: the group opened above has to be closed here, since no drag will
    // follow to end it.
    if (index < 0) {
        closeAction();
        return;
    }
    // The still-held button now drags the new handle; the release ends the action.
    auto layer = view->getHandleLayer();
    layer->startDrag(view->getHandle(index));
    if (!layer->isDragging())
        endAllGestures(); // no window to drag in: the action ends with the press
    hidePreview();
}

void ParametricEqSelectTool::onMouseMove(MouseEvent& event, const FrequencyGainPoint& valuePoint)
{
    auto view = getView();
    if (!view)
        return;
    auto area = view->graphArea();
    const Point local = area->windowToLocal(event.position());
    if (!std::isfinite(local.x) || !std::isfinite(local.y))
        return;
    // While a band is open the move serves it alone and returns before the preview code. The
    // rectangle is rebuilt from the fixed start point with min and fabs, so it stays valid when
    // dragged up or left: start (100, 80) and pointer (60, 90) give left 60, top 80, width 40,
    // height 10.
    if (selecting) {
        clearCursor();
        selectionRect = Rect::makeXYWH(std::min(local.x, selectionStart.x), std::min(local.y, selectionStart.y),
                                       std::fabs(selectionStart.x - local.x), std::fabs(selectionStart.y - local.y));
        selectionBox->setMarginsLeftTop(selectionRect.left, selectionRect.top);
        selectionBox->setFixedSize(selectionRect.width(), selectionRect.height());
        // Marks change only when the set does: a move that keeps it costs no view work.
        const uint32_t inside = handlesInBox();
        uint32_t marked = 0;
        for (const int32_t s : view->getHoverMarks())
            if (s >= 0 && s < sectionCount)
                marked |= 1u << s;
        if (inside != marked) {
            view->clearHoverMarks();
            for (int32_t s = 0; s < sectionCount; ++s)
                if (inside & (1u << s))
                    view->addHoverMark(s);
        }
        return;
    }
    const float y0 = view->gainToY(0.0f);
    // A hover mark means the pointer is on a handle, where a press would drag that handle, so no
    // new filter is offered.
    if (view->getHoverMarks().empty() && std::fabs(local.y - y0) <= previewHandle->size().height * 0.5f) {
        const int32_t type = typeAt(valuePoint.frequency).first;
        area->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
        previewHandle->setVisibility(UIComponent::Visible);
        typeIconHolder->setVisibility(UIComponent::Visible);
        const auto& icon = typeIcons[static_cast<size_t>(type)];
        // Swaps the icon only when the type changes, so moves within one type's range leave the
        // child list alone.
        if (typeIconHolder->indexOfChild(icon) != 0) {
            typeIconHolder->removeAllChildren();
            if (icon->parent())
                icon->removeFromParent();
            typeIconHolder->addChild(icon);
        }
        const SizeF holder = typeIconHolder->size();
        const SizeF graph = area->size();
        // Centres the icon on the pointer but keeps it inside the graph. With a graph 600 wide and
        // a holder 36 wide, a pointer at 10 gives 0 and one at 595 gives 564.
        typeIconHolder->setMarginsLeftTop(std::min(graph.width - holder.width, std::max(local.x - holder.width / 2, 0.0f)),
                                          y0 - 10.0f - holder.height);
        const float half = PreviewFilterHandle::extent * 0.5f;
        previewHandle->setMarginsLeftTop(local.x - half, y0 - half);
        setDocTag(typeInfo[type].hint);
        return;
    }
    clearCursor();
    hidePreview();
    setDocTag(view->getSelection().empty() ? idleHelp : selectionHelp);
}

void ParametricEqSelectTool::onMouseUp(MouseEvent& event, const FrequencyGainPoint&)
{
    auto view = getView();
    if (event.button() != 0 || !view)
        return;
    finishBand();
}

// Reached from the release and from a lost capture. Whichever comes second finds selecting false
// and the box without a parent, and does nothing. The marks shown during the band are replaced by
// real selection, added to whatever was already selected.
void ParametricEqSelectTool::finishBand()
{
    auto view = getView();
    if (selecting && view) {
        view->clearHoverMarks();
        const uint32_t inside = handlesInBox();
        for (int32_t s = 0; s < sectionCount; ++s)
            if (inside & (1u << s))
                view->addToSelection(s);
    }
    if (selectionBox->parent())
        selectionBox->removeFromParent();
    selecting = false;
}

// Leaves an open band alone; only a release, a lost capture or deactivation ends it.
void ParametricEqSelectTool::onMouseLeave(MouseEvent&)
{
    clearCursor();
    hidePreview();
}

// ---- handles ----

void ParametricEqSelectTool::collectDragSections(int32_t index)
{
    // Fills dragSections with the sections the coming edit may change. The list is cleared before
    // the checks, so an early return leaves it empty and the callers' loops do nothing.
    auto view = getView();
    auto model = getModel();
    dragSections.clear();
    if (!view || !model || index < 0 || index >= sectionCount)
        return;
    // Acting on an unselected handle selects it alone; acting on a selected one takes the whole
    // selection along.
    if (!view->getSelection().contains(index)) {
        view->clearSelection();
        view->addToSelection(index);
    }
    const int32_t mode = view->getEditMode();
    // Copied into a fixed list: splitting adds sections but never selects them.
    std::array<int32_t, sectionCount> selected{};
    size_t count = 0;
    for (const int32_t h : view->getSelection())
        if (h >= 0 && h < sectionCount)
            selected[count++] = h;
    for (size_t i = 0; i < count; ++i) {
        const int32_t h = selected[i];
        auto& section = model->sections[static_cast<size_t>(h)];
        const int32_t stereo = section.stereo.value;
        if (mode == ParametricEqView::bothChannels) {
            dragSections.push_back(h);
            continue;
        }
        // The section serves only the channel that is not being edited, so it stays selected but
        // does not move.
        if ((mode == ParametricEqView::firstChannel && stereo == S::b) ||
            (mode == ParametricEqView::secondChannel && stereo == S::a))
            continue;
        if (stereo != S::stereo) {
            dragSections.push_back(h);
            continue;
        }
        // Serves both channels: a copy keeps serving the other one, this one moves. The
        // processor takes the copy and the channel change together.
        AtomicBlock block(*model);
        // Editing the first channel, a stereo section becomes S::a and its copy S::b with the same
        // values; editing the second, the roles are swapped.
        const bool first = mode == ParametricEqView::firstChannel;
        NewFilterValues values;
        values.stereo = first ? S::b : S::a;
        values.cutoff = section.cutoff.value;
        values.q = section.q.value;
        values.gain = section.gain.value;
        values.rollOff = section.rollOff.value;
        // Without a copy the other channel would lose the filter, so the section is neither
        // switched nor dragged.
        if (addFilterSection(model, section.type.value, values) < 0)
            continue;
        // A gesture that was already running belongs to someone else and is left open; only one
        // begun here is ended here.
        const bool running = section.stereo.gestureActive;
        section.stereo.beginGesture();
        section.stereo.setRawValue(first ? S::a : S::b, ParameterSource::user);
        if (!running)
            section.stereo.endGesture();
        dragSections.push_back(h);
    }
}

void ParametricEqSelectTool::endAllGestures()
{
    // Searches all sections, not just dragSections, and ends only gestures that are active. The
    // group closes last, so the ends of the gestures still fall inside the undo step.
    if (auto model = getModel())
        for (auto& section : model->sections)
            for (int i = 0; i < section.getParameterCount(); ++i)
                if (auto parameter = section.getParameter(i); parameter && parameter->gestureActive)
                    parameter->endGesture();
    dragSections.clear();
    closeAction();
}

void ParametricEqSelectTool::onHandleDragStarted(FilterHandle& handle)
{
    auto view = getView();
    auto model = getModel();
    if (!view || !model)
        return;
    // A drag begun on a handle opens its action here; one begun by a click-add joins its own.
    beginAction();
    const int32_t s = handle.getIndex();
    const int32_t startType = model->sections[static_cast<size_t>(s)].type.value;
    // The grabbed handle's type sets the factor for every section in the drag. With a shelf, 10
    // pixels of pointer travel count as 20 for gain and Q, or as 4 with the fine modifier.
    verticalFactor = startType == S::lowShelf || startType == S::highShelf ? 2.0f : 1.0f;
    collectDragSections(s);
    for (const int32_t g : dragSections) {
        auto& section = model->sections[static_cast<size_t>(g)];
        openGesture(section.cutoff);
        openGesture(section.gain);
        openGesture(section.rollOff);
        openGesture(section.q);
        const auto i = static_cast<size_t>(g);
        // These running values are kept apart from the parameters. Each move adds to them, so
        // movement is not lost to rounding, snapping or limits applied when a parameter is set.
        dragX[i] = view->frequencyToX(section.cutoff.value);
        dragQ[i] = section.q.value;
        dragGain[i] = section.gain.value;
        dragRollOff[i] = section.rollOff.getNormalised();
    }
    const auto& frequencyAxis = *view->getFrequencyAxis();
    const auto& gainAxis = *view->getGainAxis();
    // onHandleDragged widens from these ranges, not from the current ones, so an axis that grew
    // during the drag can shrink back when the handles return.
    dragStartFrequencyRange = {frequencyAxis.getVisibleMin(), frequencyAxis.getVisibleMax()};
    dragStartGainRange = {gainAxis.getVisibleMin(), gainAxis.getVisibleMax()};
}

void ParametricEqSelectTool::onHandleDragged(FilterHandle&, MouseEvent& event)
{
    auto view = getView();
    auto model = getModel();
    if (!view || !model || dragSections.empty())
        return;
    const Point delta = event.delta();
    const float dx = delta.x;
    const float dy = delta.y;
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    double fMin = dragStartFrequencyRange.first, fMax = dragStartFrequencyRange.second;
    double gMin = dragStartGainRange.first, gMax = dragStartGainRange.second;
    const bool fine = event.isModifierDown(view->getHandleLayer()->getStyle<styles::FineTuneModifier>());
    const bool option = event.isModifierDown(2);
    const bool command = event.isModifierDown(1);
    const float m = fine ? 0.2f : 1.0f;
    // Keeps 5 pixels of room around a handle. Pixel y grows downwards, so y + 5 gives the lower
    // gain and y - 5 the higher.
    auto widenGain = [&](float y) {
        gMin = std::min(gMin, static_cast<double>(view->yToGain(y + 5.0f)));
        gMax = std::max(gMax, static_cast<double>(view->yToGain(y - 5.0f)));
    };

    for (const int32_t g : dragSections) {
        const auto i = static_cast<size_t>(g);
        auto& section = model->sections[i];
        const int32_t t = section.type.value;
        // The modifiers choose what a move edits. With neither, it sets frequency plus gain or Q;
        // with command alone, only the slope; with option, only Q, whether or not command is held
        // too.
        if (!option && !command) {
            dragX[i] += dx * m;
            section.cutoff.setRawValue(view->xToFrequency(dragX[i]), ParameterSource::user);
            const float px = view->frequencyToX(section.cutoff.value);
            fMin = std::min(fMin, static_cast<double>(view->xToFrequency(px - 5.0f)));
            fMax = std::max(fMax, static_cast<double>(view->xToFrequency(px + 5.0f)));
        }
        if (command && !option) {
            // Up is steeper.
            dragRollOff[i] = std::clamp(dragRollOff[i] - 0.005f * m * dy, 0.0f, 1.0f);
            section.rollOff.setNormalised(dragRollOff[i], ParameterSource::user);
            continue;
        }
        // For cuts and notches the vertical direction means Q even without option, so they never
        // reach the gain code below.
        if (option || isCut(t) || t == S::notch) {
            if (isCut(t) && section.rollOff.value == S::slope6) {
                // Q does not act at 6 dB/oct: it stays at 1/√2.
                section.q.setRawValue(qNorm(t, q707), ParameterSource::user);
                continue;
            }
            const float y = view->qToY(t, dragQ[i]) + verticalFactor * m * dy;
            dragQ[i] = view->yToQ(t, y).first;
            float q = dragQ[i];
            // Cuts snap to a Q of 1/√2 within 10 pixels of its position: if that lies at y 100,
            // anything between 90 and 110 is set to it. Only the local q is changed; dragQ keeps
            // the true value, so a continued drag leaves the snap zone. The fine modifier and
            // option turn snapping off.
            if (!fine && !option && isCut(t)) {
                const float r = qNorm(t, q707);
                const float u = view->qToY(t, r);
                if (view->yToQ(t, u + 10.0f).first < q && q < view->yToQ(t, u - 10.0f).first)
                    q = r;
            }
            section.q.setRawValue(q, ParameterSource::user);
            // A cut's handle stands at the height of its Q, so only then does a change of Q call
            // for more room on the gain axis.
            if (isCut(t))
                widenGain(view->qToY(t, section.q.value));
            continue;
        }
        const float y = view->gainToY(dragGain[i]) + verticalFactor * m * dy;
        dragGain[i] = view->yToGain(y);
        section.gain.setRawValue(dragGain[i], ParameterSource::user);
        widenGain(view->gainToY(section.gain.value));
    }
    // Set once after the loop, so the axes cover every dragged handle and all sections in this
    // move are converted with the same scale.
    view->getFrequencyAxis()->setVisibleRange(fMin, fMax);
    view->getGainAxis()->setVisibleRange(gMin, gMax);
}

void ParametricEqSelectTool::onHandleDragEnded(FilterHandle&) { endAllGestures(); }

void ParametricEqSelectTool::onHandleEntered(FilterHandle& handle)
{
    // Part of a wheel step gathered over one handle must not count towards the next.
    wheelAccumulator = 0.0f;
    hidePreview();
    if (auto view = getView())
        view->addHoverMark(handle.getIndex());
}

void ParametricEqSelectTool::onHandleLeft(FilterHandle& handle)
{
    wheelAccumulator = 0.0f;
    if (auto view = getView())
        view->removeHoverMark(handle.getIndex());
}

void ParametricEqSelectTool::onHandleWheel(FilterHandle& handle, MouseEvent& event)
{
    auto view = getView();
    auto model = getModel();
    if (!view || !model)
        return;
    // The wheel while a drag holds the button would end the drag's gestures under it.
    if (view->getHandleLayer()->isDragging()) {
        // The event is still consumed, so it does not travel on to other listeners along its path.
        event.stopPropagation();
        return;
    }
    const float dy = event.delta().y;
    // One event, one undo step: a split and the change it makes go together.
    beginAction();
    collectDragSections(handle.getIndex());
    if (std::isfinite(dy)) {
        if (event.isModifierDown(1)) {
            // Small deltas add up until they make a whole slope step: two of 0.5 reach 1.0 and
            // give one. The sum then restarts at zero, so a single delta of 3 also gives only one
            // step.
            wheelAccumulator += dy;
            int32_t step = 0;
            if (wheelAccumulator >= 0.99f)
                step = 1;
            else if (wheelAccumulator <= -0.99f)
                step = -1;
            if (step != 0) {
                wheelAccumulator = 0.0f;
                for (const int32_t g : dragSections)
                    openGesture(model->sections[static_cast<size_t>(g)].rollOff);
                for (const int32_t g : dragSections) {
                    auto& rollOff = model->sections[static_cast<size_t>(g)].rollOff;
                    rollOff.setRawValue(rollOff.value + step, ParameterSource::user);
                }
            }
        } else {
            // A plain turn drops any slope step in progress. Q moves in normalised units: a delta
            // of 2 adds 0.05, or 0.005 with the fine modifier.
            wheelAccumulator = 0.0f;
            const bool fine = event.isModifierDown(view->getHandleLayer()->getStyle<styles::FineTuneModifier>());
            for (const int32_t g : dragSections) {
                auto& section = model->sections[static_cast<size_t>(g)];
                if (isCut(section.type.value))
                    continue;
                openGesture(section.q);
                section.q.setNormalised(section.q.getNormalised() + (fine ? 0.0025f : 0.025f) * dy,
                                        ParameterSource::user);
            }
        }
    }
    // Also runs when no value changed, because beginAction has already opened the group.
    endAllGestures();
    event.stopPropagation();
}

// ---- options ----

std::shared_ptr<UIComponent> ParametricEqSelectTool::createOptionsPanel()
{
    auto row = createStandardOptionsPanel();
    row->setSpacing(10);

    auto typeLabel = std::make_shared<Label>();
    typeLabel->setText(L"Type:");
    typeLabel->setVerticalAlignment(UIComponent::Center);
    row->addChild(typeLabel);

    // The bar gets the same parameter that typeAt reads, so a new choice applies from the next
    // move or press without a callback.
    auto bar = std::make_shared<TipletButtonBar>(0, newFilterType, ButtonBarCorner::topLeft | ButtonBarCorner::topRight |
                                                                       ButtonBarCorner::bottomLeft |
                                                                       ButtonBarCorner::bottomRight);
    bar->setFixedSize(200, 19);
    for (int32_t v = -1; v <= 5; ++v) {
        auto button = bar->button(v);
        if (!button)
            continue;
        const bool wand = v < 0;
        // The button value is a position in newFilterTypeOrder, not a type; typeInfo needs the
        // type found there. For the automatic button there is none, so -1 must not be used as an
        // index.
        const int32_t type = wand ? -1 : newFilterTypeOrder[static_cast<size_t>(v)];
        auto icon = loadIcon(wand ? L"icons/filter_wand.vec" : typeInfo[type].icon);
        icon->setHorizontalAlignment(UIComponent::Center);
        icon->setVerticalAlignment(UIComponent::Center);
        icon->setOverrideColor(true);
        icon->setColor(icon->getStyle<styles::ControlBackgroundColor>());
        icon->setOverrideStrokeWidth(true);
        icon->setStrokeWidth(1.0f);
        // Our type drawings are 24 units wide: they are scaled into the bar's 16 × 16 cells.
        const float natural = icon->naturalSize().width;
        // A drawing 24 wide is scaled by 0.667. One without a width, as an empty resource would
        // give, keeps scale 1 instead of dividing by zero.
        icon->setScale(wand ? 0.5f : natural > 0.0f ? 16.0f / natural : 1.0f);
        icon->setFixedSize(16, 16);
        button->addChild(icon);
        button->setStyle<styles::DocTag>(std::wstring(L"New filter type: ") + (wand ? L"Auto" : typeInfo[type].name));
    }
    row->addChild(bar);
    return row;
}

} // namespace corvid::equalizer
