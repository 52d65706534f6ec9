/*
 * Builds the equaliser's editing window around one view and a list of tools, and keeps the EQ-mode
 * drop-down in step with the model. Tool commands report triggering and deactivation here, which
 * decides activeTool_; cut, copy, paste and delete go to that tool, while select all and deselect
 * act on the view directly. The EQ mode is held by the model: a user's choice is written there,
 * and the drop-down's text is then derived from it. Construction order matters, because tools are
 * handed the undo handler, the model and the view as they are added.
 */
#include "products/graphiceq/ui/GraphicEqWorkspace.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/ui/modules/StereoModeButtons.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/PopupMenu.h"
#include "engine/ui/workspace/MenuBar.h"
#include "engine/ui/workspace/ToolBar.h"
#include "products/EqualizerMeterColumn.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/GraphicEqBellTool.h"
#include "products/graphiceq/ui/GraphicEqBrushTool.h"
#include "products/graphiceq/ui/GraphicEqMatchTool.h"
#include "products/graphiceq/ui/GraphicEqReferenceTool.h"
#include "products/graphiceq/ui/GraphicEqSelectTool.h"
#include "products/graphiceq/ui/GraphicEqTool.h"

#include <vector>

namespace corvid::graphiceq {

namespace {

PopupMenuItem menuItem(const wchar_t* label, uint64_t id)
{
    PopupMenuItem item;
    item.setLabel(label);
    item.setId(id);
    return item;
}

} // namespace

GraphicEqWorkspace::GraphicEqWorkspace(std::shared_ptr<GraphicEqEditorModel> model)
    : SubWorkspace(commandFlags), editorModel_(std::move(model))
{
    auto self = tracker();
    setEditorModel(editorModel_);
    // A model without a live history leaves Undo and Redo disabled.
    setUndoHandler(editorModel_ ? std::dynamic_pointer_cast<UndoHandler>(editorModel_->undoHandler.lock()) : nullptr);
    menuBar()->setVisibility(Gone);

    // Needed before the tools and the trailing area: addTool hands view_ to each tool, and
    // buildTrailingArea asks it for the edit-mode parameter.
    view_ = std::make_shared<GraphicEqView>();
    // The space for the meter column is reserved even without a model, when buildMeterColumn adds
    // nothing.
    view_->setMargins(0, EqualizerMeterColumn::width, 1, 0);
    view_->setModel(editorModel_);
    getContentArea()->addChild(view_);

    addTool(std::make_shared<GraphicEqBellTool>());
    addTool(std::make_shared<GraphicEqSelectTool>());
    addTool(std::make_shared<GraphicEqBrushTool>());
    // Tool bar order follows the order of these calls, and the first tool added is the one
    // triggered below.
    addToolBarSeparator();
    addTool(std::make_shared<GraphicEqReferenceTool>());
    addTool(std::make_shared<GraphicEqMatchTool>());
    addToolBarSeparator();
    addTool(std::make_shared<GraphicEqPanTool>());
    addTool(std::make_shared<GraphicEqZoomTool>());
    buildTrailingArea();
    // The sculpt tool is the one the window opens with.
    tools_.front()->getCommand()->trigger();

    auto unit = std::make_shared<Label>();
    unit->setText(L"dB");
    unit->setFixedWidth(25);
    unit->setTextAlignment(Label::Center);
    unit->setMarginTop(3);
    unit->setMarginRight(10);
    unit->setStyles(textStyles::small);
    getContentArea()->addChild(unit);
    buildMeterColumn();

    setSelectionCommandsEnabled(true);
    if (editorModel_) {
        // The drop-down starts out as "L/R", so a model already in the other mode has to be shown
        // once by hand; later changes arrive through the signal.
        updateEqModeDropDown();
        editorModel_->eqMode.onValueChanged.connect(
            self, [this](ParameterBase&, ParameterRawData, ParameterRawData) { updateEqModeDropDown(); });
        // A preset or host state drops the selection before its values arrive.
        editorModel_->stateReadBegins.connect(self, [this](EditorModel&, unsigned) { deselect(); });
    }
}

GraphicEqWorkspace::~GraphicEqWorkspace()
{
    // activeTool_ is a second owner of one of the tools. Without this reset that tool would
    // survive the loop below and be destroyed after the others, out of order.
    activeTool_.reset();
    // Last first, as they were stacked.
    while (!tools_.empty())
        tools_.pop_back();
}

// Wires the tool's command to activeTool_, then hands over the model, view and undo handler as
// they are at this moment. A handler set on the workspace later is not passed on from here.
void GraphicEqWorkspace::addTool(const std::shared_ptr<GraphicEqTool>& tool)
{
    const std::shared_ptr<Command> command = tool->getCommand();
    auto self = tracker();
    // The handlers are stored with the tool's own command, so they capture a plain pointer; a
    // shared one would let the command keep its tool alive. tools_ is the owner.
    GraphicEqTool* raw = tool.get();
    command->onTriggered().connect(self, [this, raw](Command&) { onToolTriggered(*raw); });
    command->onDeactivated().connect(self, [this, raw](Command&) { onToolDeactivated(*raw); });
    tool->setModel(editorModel_);
    tool->setView(view_);
    tool->setUndoHandler(undoHandler());
    // onToolTriggered searches tools_ for the owning pointer, so a tool has to be listed before
    // its command can make it active.
    tools_.push_back(tool);
    addCommand(nullptr, true, command);
}

void GraphicEqWorkspace::buildTrailingArea()
{
    auto stack = std::make_shared<VListContainer>();
    stack->setHorizontalAlignment(Center);
    stack->setMarginTop(10);
    stack->setSpacing(1);

    auto stereo = std::make_shared<StereoModeButtons>();
    stereo->setModeParameter(view_->getEditModeParameter());
    if (editorModel_)
        stereo->setMidSideParameter(shareModelMember(editorModel_, editorModel_->eqMode));
    stereoModeButtons_ = stereo;
    stack->addChild(stereo);

    auto dropDown = std::make_shared<TipletDropDown>();
    dropDown->setHorizontalAlignment(Stretch);
    dropDown->setShowTitle(false);
    dropDown->setShowHandle(false);
    dropDown->setSelectedItem(menuItem(L"L/R", 0));
    // The list has the long labels and the face the short ones. onEqModeSelected tells the entries
    // apart by id alone: 0 is left/right, anything else is mid/side.
    dropDown->setItems({menuItem(L"Left / Right", 0), menuItem(L"Mid / Side", 1)});
    dropDown->setPopupWidth(85);
    dropDown->setStyle<styles::DocTag>(L"Switch between Left/Right and Mid/Side mode.");
    // A choice is taken before the drop-down shows it: it then shows the short text instead
    // of the chosen entry's label.
    dropDown->onSelectionChanging.connect(tracker(),
                                          [this](TipletDropDown&, const PopupMenuItem& item, int32_t source, bool& allow) {
                                              // setSelectedItem calls from updateEqModeDropDown
                                              // must pass, or the short text would be refused as
                                              // well.
                                              if (source == TipletDropDown::ByProgram)
                                                  return;
                                              // For example, picking "Mid / Side" is refused here,
                                              // onEqModeSelected writes mode 1 to the model, and
                                              // the face is then set to "M/S".
                                              allow = false;
                                              onEqModeSelected(item, source);
                                          });
    dropDown->setFixedWidth(29);
    // The face copies the active colour as it is now; it does not follow later changes.
    if (const auto& face = dropDown->row()) {
        face->setPadding(1, 3, 1, 3);
        face->setCornerRadius(4);
        face->setStyle<styles::TextColor>(getStyle<styles::ActiveColor>());
    }
    if (const auto& text = dropDown->valueLabel())
        text->setTextAlignment(Label::Center);
    eqModeDropDown_ = dropDown;
    stack->addChild(dropDown);

    getToolBarOptionsArea()->addChild(stack);
}

// Leaves meterColumn_ null when there is no model, so callers of meterColumn() have to expect
// that.
void GraphicEqWorkspace::buildMeterColumn()
{
    if (!editorModel_)
        return;
    const auto share = [this](Parameter<float, false>& member) { return shareModelMember(editorModel_, member); };
    GraphicEqEditorModel& m = *editorModel_;
    meterColumn_ = std::make_shared<EqualizerMeterColumn>(
        EqualizerMeterColumn::Channel{share(m.msLeft), share(m.peakLeft)},
        EqualizerMeterColumn::Channel{share(m.msRight), share(m.peakRight)},
        std::vector<EqualizerMeterColumn::Knob>{{share(m.gain), 0, 0.5f, 0}, {share(m.mix), 0, 0, 0}},
        getStyle<styles::ActiveColor>());
    getContentArea()->addChild(meterColumn_);
}

void GraphicEqWorkspace::setSampleRate(double sampleRate) { view_->setSampleRate(sampleRate); }

// Works band by band over both rows, whichever tool is active.
void GraphicEqWorkspace::selectAll()
{
    for (int32_t row = 0; row < 2; ++row)
        for (int32_t band = 0; band < GraphicEqConstants::bandCount; ++band)
            view_->select({row, band});
}

void GraphicEqWorkspace::deselect() { view_->clearSelection(); }

// Does nothing while no tool is active. The local copy keeps the tool alive through the call, even
// if the call itself leads to its deactivation and activeTool_ is reset; the three methods below
// rely on the same pattern.
void GraphicEqWorkspace::cut()
{
    if (auto tool = activeTool_)
        tool->cut();
}

void GraphicEqWorkspace::copy()
{
    if (auto tool = activeTool_)
        tool->copy();
}

void GraphicEqWorkspace::paste()
{
    if (auto tool = activeTool_)
        tool->paste();
}

void GraphicEqWorkspace::deleteSelection()
{
    if (auto tool = activeTool_)
        tool->deleteSelection();
}

void GraphicEqWorkspace::updateEqModeDropDown()
{
    if (!editorModel_ || !eqModeDropDown_)
        return;
    // The id is 0 in both modes, so the selected item does not tell the mode; read eqMode for
    // that.
    eqModeDropDown_->setSelectedItem(menuItem(editorModel_->eqMode.value == 0 ? L"L/R" : L"M/S", 0));
}

void GraphicEqWorkspace::onEqModeSelected(const PopupMenuItem& item, int32_t source)
{
    // Our own short-text updates come through here too.
    if (source == 0 || !editorModel_)
        return;
    const auto mode = static_cast<GraphicEqConstants::EqMode>(item.id() != 0 ? 1 : 0);
    editorModel_->eqMode.setRawValue(mode, ParameterSource::user);
    // Called directly so that the short text does not depend on the write above reporting a
    // change, as when the current mode is picked again.
    updateEqModeDropDown();
}

// Turns the plain reference from the signal back into the shared pointer held in tools_. A tool
// that is not listed leaves activeTool_ as it was.
void GraphicEqWorkspace::onToolTriggered(GraphicEqTool& tool)
{
    for (const auto& each : tools_)
        if (each.get() == &tool)
            activeTool_ = each;
}

// Clears activeTool_ only if this tool still holds it. If B is triggered before A reports its
// deactivation, activeTool_ is already B and must stay.
void GraphicEqWorkspace::onToolDeactivated(GraphicEqTool& tool)
{
    if (activeTool_.get() == &tool)
        activeTool_.reset();
}

} // namespace corvid::graphiceq
