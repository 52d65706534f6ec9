#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/StyleCollection.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class EditorModel;
class ModulationEditorModel;
class ParameterBase;
class UI;

namespace ParameterContextPopupDetail {

// What the context popup needs of a modulation row. The row itself (its knob, amount box
// and buttons) is supplied through a ModulationRowFactory, so the popup does not depend on
// how a row looks; ModulationRow is the standard one.
class ModulationRowBase : public UIComponent
{
public:
    // The row's modulation; empty for a row that offers to add the selected source.
    virtual std::shared_ptr<ModulationEditorModel> modulation() const = 0;
    // Gives the keyboard focus to the row's amount edit box.
    virtual void focusAmount() = 0;
    // Starts a drag of the row's amount display with the press; nothing when the row is in no window.
    virtual void beginAmountDrag(MouseEvent& press) = 0;

    EventSlot<ModulationRowBase&> onRemoveRequested;
    EventSlot<ModulationRowBase&> onCloseRequested;
    EventSlot<ModulationRowBase&> onAddRequested;
    EventSlot<ModulationRowBase&> onAmountDragEnded;
};

// Makes a row: the modulation (empty for an add row), its source's name, and whether it is
// a second-level row (the modulation of another modulation's amount).
using ModulationRowFactory = std::function<std::shared_ptr<ModulationRowBase>(
    const std::shared_ptr<ModulationEditorModel>& modulation, const std::wstring& sourceName, bool nested)>;

// The factory popups use unless given their own: ModulationRow's until another is set, and
// again after an empty one is set. A popup given an empty factory of its own lists no rows.
void setDefaultModulationRowFactory(ModulationRowFactory factory);
const ModulationRowFactory& defaultModulationRowFactory();

// Removes the modulation, with the modulations of its amount, in one undo group when the
// model has an undo handler.
void removeModulationAsOneStep(EditorModel& model, const std::shared_ptr<ModulationEditorModel>& modulation);

} // namespace ParameterContextPopupDetail

// The panel a right click on a parameter control opens: one section per parameter with its
// name, a box to type its value into, a row per modulation driving it (with the
// modulation of that row's amount, or an offer to add the selected source, below it),
// the modulation rows' amount boxes and, for a parameter MIDI can drive, its MIDI learn.
// Uses only the menu's frame and key handling. Rebuilds whenever the modulation
// configuration changes, except while the amount of a modulation just added from it is
// being dragged. Main thread only.
class ParameterContextPopup : public PopupMenu
{
public:
    using ModulationRow = ParameterContextPopupDetail::ModulationRowBase;

    ParameterContextPopup();
    ~ParameterContextPopup() override;

    // Each setter does nothing when the value is the same.
    void setParameters(const std::vector<std::shared_ptr<ParameterBase>>& list);
    void setEditorModel(const std::shared_ptr<EditorModel>& model);
    void setModulation(const std::shared_ptr<ModulationEditorModel>& modulation);
    void setSubjectParameter(const std::shared_ptr<ParameterBase>& parameter);
    void setRowFactory(ParameterContextPopupDetail::ModulationRowFactory factory) { rowFactory = std::move(factory); }

    void commitProperties(const DirtyFlags& flags) override;
    void updateList();
    // Adds a modulation of the parent modulation's amount from the source and starts
    // dragging the new amount from 100 %.
    void addModulation(ModulationRow& row, const std::shared_ptr<ModulationEditorModel>& parent,
                       ModulationSourceId source);
    void focusInitialField();

    const std::vector<std::shared_ptr<ParameterBase>>& getParameters() const { return parameters; }
    const std::shared_ptr<ParameterBase>& getSubjectParameter() const { return subjectParameter; }
    const std::vector<std::shared_ptr<UIComponent>>& getValueBoxes() const { return valueBoxes; }
    const std::vector<std::shared_ptr<ModulationRow>>& getRows() const { return rows; }
    bool isRebuildSuppressed() const { return suppressRebuild; }

private:
    std::vector<std::shared_ptr<ModulationEditorModel>> modulationsOf(const ParameterBase& parameter) const;
    void addSection(const std::shared_ptr<UIComponent>& content, const std::shared_ptr<ParameterBase>& parameter,
                    ModulationSourceId selected, const std::wstring& selectedName);
    std::shared_ptr<ModulationRow> makeRow(const std::shared_ptr<ModulationEditorModel>& modulation,
                                           const std::wstring& sourceName, bool nested);
    void wireRow(const std::shared_ptr<ModulationRow>& row);
    std::shared_ptr<UIComponent> makeSeparator() const;
    ModulationSourceId selectedSource() const;
    void close();

    std::vector<std::shared_ptr<ParameterBase>> parameters;
    std::shared_ptr<EditorModel> editorModel;
    std::shared_ptr<ModulationEditorModel> modulation;
    std::shared_ptr<ParameterBase> subjectParameter;
    std::vector<std::shared_ptr<UIComponent>> valueBoxes;
    std::vector<std::shared_ptr<ModulationRow>> rows;
    bool suppressRebuild = false;
    ParameterContextPopupDetail::ModulationRowFactory rowFactory;
    // Dropped with each rebuild: the connections to the rows and boxes of the last list.
    std::shared_ptr<int> listToken = std::make_shared<int>(0);
    std::shared_ptr<int> modelToken = std::make_shared<int>(0);
};

// Open the context popup over the anchor's popup root, its top-left corner at the window's
// last pointer position. The popup host owns it and closes it on a press outside; the
// popup is returned for the caller to look at, not to keep.
std::shared_ptr<ParameterContextPopup> openParameterContextPopup(
    const std::shared_ptr<UIComponent>& anchor, const std::vector<std::shared_ptr<ParameterBase>>& parameters,
    const std::shared_ptr<UI>& ui, const StyleCollection& styles, const std::shared_ptr<EditorModel>& model,
    const std::shared_ptr<ParameterBase>& subject);
// The same for one modulation: its "Amount" alone.
std::shared_ptr<ParameterContextPopup> openModulationContextPopup(
    const std::shared_ptr<UIComponent>& anchor, const std::shared_ptr<ModulationEditorModel>& modulation,
    const std::shared_ptr<UI>& ui, const StyleCollection& styles, const std::shared_ptr<EditorModel>& model);

} // namespace corvid
