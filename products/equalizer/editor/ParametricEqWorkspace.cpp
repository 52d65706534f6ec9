/*
 * Assembles the equalizer's editing area around one shared model and turns commands and mouse
 * clicks into edits of that model. The constructor builds the view first, because the filter lane
 * and the tools are handed it, and it registers the tools before triggering the first one. Edits
 * are written to the model's parameters, and the mode label is refreshed from there. Selection
 * lives in the view as section indices, which deletion reads and then clears.
 */
#include "products/equalizer/editor/ParametricEqWorkspace.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/ui/modules/StereoModeButtons.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/PopupMenu.h"
#include "engine/ui/workspace/MenuBar.h"
#include "products/EqualizerMeterColumn.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/FilterHandleContainer.h"
#include "products/equalizer/editor/FilterLane.h"
#include "products/equalizer/editor/ParametricEqReferenceTool.h"
#include "products/equalizer/editor/ParametricEqSelectTool.h"
#include "products/equalizer/editor/ParametricEqTool.h"
#include "products/equalizer/editor/ParametricEqView.h"

#include <utility>

namespace corvid::equalizer {

namespace {

PopupMenuItem eqModeItem(const wchar_t* label, int32_t id)
{
    PopupMenuItem item;
    item.setLabel(label);
    item.setId(uint64_t(id));
    return item;
}

} // namespace

ParametricEqWorkspace::ParametricEqWorkspace(std::shared_ptr<EqualizerEditorModel> model)
    : SubWorkspace(commandSet), model_(std::move(model))
{
    // The model and the undo handler have to be set before the first addTool() call, which passes
    // undoHandler() on to each tool.
    setEditorModel(model_);
    // An expired history leaves Undo and Redo disabled and the tools without one.
    setUndoHandler(std::dynamic_pointer_cast<UndoHandler>(model_->undoHandler.lock()));
    menuBar()->setVisibility(Gone);

    auto row = std::make_shared<HListContainer>();
    row->setMargins(0);
    auto graphArea = std::make_shared<UIComponent>();
    graphArea->setMargins(0);
    view_ = std::make_shared<ParametricEqView>();
    view_->setMargins(0, EqualizerMeterColumn::width, 1, 0);
    view_->setModel(model_);
    graphArea->addChild(view_);
    auto dbLabel = std::make_shared<Label>();
    dbLabel->setText(L"dB");
    dbLabel->setFixedWidth(25);
    dbLabel->setTextAlignment(Label::Center);
    dbLabel->setMarginTop(3);
    dbLabel->setMarginRight(10);
    dbLabel->setStyles(textStyles::small);
    graphArea->addChild(dbLabel);
    // Takes the member by reference so that its address can be handed to the model's share(); the
    // meter column and the stereo buttons are bound through it.
    const auto share = [this](auto& member) { return model_->share(&member); };
    meterColumn_ = std::make_shared<EqualizerMeterColumn>(
        EqualizerMeterColumn::Channel{share(model_->msLeft), share(model_->peakLeft)},
        EqualizerMeterColumn::Channel{share(model_->msRight), share(model_->peakRight)},
        std::vector<EqualizerMeterColumn::Knob>{{share(model_->offset), 5, 0.5f, 1},
                                                {share(model_->gain), 5, 0.5f, 1},
                                                {share(model_->mix), 0, 0, 0}},
        getStyle<styles::ActiveColor>());
    graphArea->addChild(meterColumn_);
    row->addChild(graphArea);
    // The lane works on the same view and model as the tools, so view_ must already exist here.
    lane_ = std::make_shared<FilterLane>(view_, model_);
    lane_->setMarginsVertical(0, 0);
    row->addChild(lane_);
    getContentArea()->addChild(row);

    // The first tool added becomes the active one at the end of the constructor, so the order of
    // these calls decides more than the tool bar's layout.
    addTool(std::make_shared<ParametricEqSelectTool>());
    addToolBarSeparator();
    addTool(std::make_shared<ParametricEqReferenceTool>());
    addToolBarSeparator();
    addTool(std::make_shared<ParametricEqPanTool>());
    addTool(std::make_shared<ParametricEqZoomTool>());

    auto channels = std::make_shared<VListContainer>();
    channels->setHorizontalAlignment(Center);
    channels->setMarginTop(10);
    channels->setSpacing(1);
    auto stereo = std::make_shared<StereoModeButtons>();
    stereo->setModeParameter(view_->getEditModeParameter());
    stereo->setMidSideParameter(share(model_->eqMode));
    channels->addChild(stereo);
    eqModeDropDown_ = std::make_shared<TipletDropDown>();
    eqModeDropDown_->setHorizontalAlignment(Stretch);
    eqModeDropDown_->setShowTitle(false);
    eqModeDropDown_->setShowIcon(false);
    // A starting face only: updateEqModeLabel() replaces it with the real mode before the
    // constructor ends.
    eqModeDropDown_->setSelectedItem(eqModeItem(L"L/R", 0));
    eqModeDropDown_->setItems({eqModeItem(L"Left / Right", 0), eqModeItem(L"Mid / Side", 1)});
    eqModeDropDown_->setPopupWidth(85);
    eqModeDropDown_->setStyle<styles::DocTag>(L"Switch between Left/Right and Mid/Side mode.");
    // A choice is taken before the drop-down shows it, so the face keeps the short text
    // instead of the chosen entry's label.
    eqModeDropDown_->onSelectionChanging.connect(
        tracker(), [this](TipletDropDown& dropDown, const PopupMenuItem& item, int32_t source, bool& allow) {
            // Selections made by code must pass, or the label could not be changed by code at all;
            // they are no choice of mode and must not write the parameter.
            if (source == TipletDropDown::ByProgram)
                return;
            allow = false;
            onEqModeChosen(dropDown, item, source);
        });
    eqModeDropDown_->setFixedWidth(29);
    eqModeDropDown_->row()->setPadding(1, 3, 1, 3);
    eqModeDropDown_->row()->setCornerRadius(4);
    eqModeDropDown_->row()->setStyle<styles::TextColor>(getStyle<styles::ActiveColor>());
    eqModeDropDown_->valueLabel()->setTextAlignment(Label::Center);
    channels->addChild(eqModeDropDown_);
    getToolBarOptionsArea()->addChild(channels);

    // Needs at least one registered tool, since front() on an empty vector is undefined.
    tools_.front()->getCommand()->trigger();
    setSelectionCommandsEnabled(true);

    // The connection covers later changes from any source; the direct call after it covers the
    // value the model holds already.
    model_->eqMode.onValueChanged.then(tracker(), this, &ParametricEqWorkspace::updateEqModeLabel);
    updateEqModeLabel();
    view_->getHandleLayer()->onSecondaryClick().then(tracker(), this, &ParametricEqWorkspace::onHandleClicked);
    model_->afterStateRead.then(tracker(), [this] { deselect(); });
}

// The model is shared and can outlive the workspace, so the handler is removed while the drop-down
// it uses still exists.
ParametricEqWorkspace::~ParametricEqWorkspace()
{
    model_->eqMode.onValueChanged.disconnect(this, &ParametricEqWorkspace::updateEqModeLabel);
}

// Equips the tool completely before its command is registered, so that the command cannot start a
// tool without model or view. The undo handler may be null.
void ParametricEqWorkspace::addTool(const std::shared_ptr<ParametricEqTool>& tool)
{
    tool->setModel(model_);
    tool->setView(view_);
    tool->setUndoHandler(undoHandler());
    tools_.push_back(tool);
    addCommand(nullptr, true, tool->getCommand());
}

void ParametricEqWorkspace::setSampleRate(double sampleRate) { view_->setSampleRate(sampleRate); }

// Adds to whatever is selected and passes every index, active or not; deleting an inactive section
// merely writes 0 to a value that is already 0.
void ParametricEqWorkspace::selectAll()
{
    for (int32_t s = 0; s < int32_t(model_->sections.size()); ++s)
        view_->addToSelection(s);
}

void ParametricEqWorkspace::deselect() { view_->clearSelection(); }

// Sections are fixed slots, so deleting one means setting its active parameter to 0. The first
// loop only sorts the parameters into two lists; the values are written afterwards, inside one
// block.
void ParametricEqWorkspace::deleteSelection()
{
    using S = FilterSectionConstants;
    // Mode 0 edits both channels, 1 and 2 a single one. The mode is compared with the stereo
    // parameter directly, so both must keep the same numbers for the single channels.
    const int32_t mode = view_->getEditMode();
    const int32_t other = mode == 1 ? 2 : 1;
    std::vector<detail::ParameterImpl<int32_t>*> deactivate;
    std::vector<detail::ParameterImpl<int32_t>*> move;
    for (const int32_t index : view_->getSelection()) {
        // An index outside the section array is skipped rather than used for access.
        if (index < 0 || index >= int32_t(model_->sections.size()))
            continue;
        auto& s = model_->sections[size_t(index)];
        if (mode == 0)
            deactivate.push_back(&s.active);
        else if (s.stereo.value == S::stereo)
            move.push_back(&s.stereo);
        else if (s.stereo.value == mode)
            deactivate.push_back(&s.active);
    }
    if (!deactivate.empty() || !move.empty()) {
        // One undo step however many sections change.
        AtomicBlock block(*model_);
        // Every gesture is opened before the first value changes and closed after the last one, so
        // the whole group changes within open gestures.
        for (auto* p : deactivate)
            p->beginGesture();
        for (auto* p : move)
            p->beginGesture();
        for (auto* p : deactivate)
            p->setRawValue(0, ParameterSource::user);
        for (auto* p : move)
            p->setRawValue(other, ParameterSource::user);
        for (auto* p : deactivate)
            p->endGesture();
        for (auto* p : move)
            p->endGesture();
    }
    // Runs even if nothing was changed, so sections that stay on the other channel are deselected
    // too.
    view_->clearSelection();
    view_->clearHoverMarks();
}

// Replaces the selection with the clicked handle before the lane is opened, because
// revealSelection() depends on the current selection. Other buttons return early and their events
// travel on.
void ParametricEqWorkspace::onHandleClicked(FilterHandle& handle, MouseEvent& event)
{
    if (event.button() != 1)
        return;
    view_->setSelection({handle.getIndex()});
    lane_->setExpanded(true);
    lane_->revealSelection();
    event.stopPropagation();
}

void ParametricEqWorkspace::updateEqModeLabel()
{
    eqModeDropDown_->select(eqModeItem(model_->eqMode.value == 0 ? L"L/R" : L"M/S", 0), 0);
}

// Any id other than 0 is stored as 1. The label is set here as well, so it does not depend on a
// change notification when the current mode is chosen again.
void ParametricEqWorkspace::onEqModeChosen(TipletDropDown&, const PopupMenuItem& item, int32_t source)
{
    if (source == TipletDropDown::ByProgram)
        return;
    model_->eqMode.setRawValue(item.id() != 0 ? 1 : 0, ParameterSource::user);
    updateEqModeLabel();
}

} // namespace corvid::equalizer
