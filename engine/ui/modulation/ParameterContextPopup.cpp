/*
 * Builds and runs a panel for editing parameter values and the modulations that drive them. The
 * two open functions at the end fill in a popup's properties and show it at the pointer; a commit
 * with the parameter list marked dirty then leads through updateList to one addSection call per
 * non-null parameter. User actions come back through signals from the boxes and rows and end in
 * close, a removal or addModulation. Those that change the model are picked up again through the
 * globals' configuration version, which marks the parameter list dirty. The valueBoxes vector must
 * stay index for index with the parameters, since focusInitialField uses one index for both.
 */
#include "engine/ui/modulation/ParameterContextPopup.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modulation/ModulationRow.h"
#include "engine/ui/modules/TipletMidiBinder.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"

#include <utility>

namespace corvid {

namespace ParameterContextPopupDetail {

namespace {
ModulationRowFactory contextPopupStandardRowFactory()
{
    return [](const std::shared_ptr<ModulationEditorModel>& m, const std::wstring& sourceName,
              bool nested) -> std::shared_ptr<ModulationRowBase> {
        return std::make_shared<corvid::ModulationRow>(m, sourceName, nested);
    };
}

// Made on first use, so popups opened while other statics are built still get rows.
ModulationRowFactory& contextPopupRowFactoryStore()
{
    static ModulationRowFactory factory = contextPopupStandardRowFactory();
    return factory;
}
} // namespace

// Each popup copies the default factory in its constructor, so a change here reaches only popups
// made afterwards, not one that is already open.
void setDefaultModulationRowFactory(ModulationRowFactory factory)
{
    contextPopupRowFactoryStore() = factory ? std::move(factory) : contextPopupStandardRowFactory();
}

const ModulationRowFactory& defaultModulationRowFactory() { return contextPopupRowFactoryStore(); }

// The undo handler is locked once and held to the end, so beginGroup and endGroup go to the same
// object even if the removal drops other references to it. Without a handler the modulation is
// still removed, just not grouped.
void removeModulationAsOneStep(EditorModel& model, const std::shared_ptr<ModulationEditorModel>& modulation)
{
    auto undo = model.undoHandler.lock();
    if (undo)
        undo->beginGroup(L"");
    model.removeModulation(modulation);
    if (undo)
        undo->endGroup();
}

} // namespace ParameterContextPopupDetail

namespace {

// Owner value of a target that is itself a modulation's amount; the target's index is then that
// modulation's getIndex(). The amount of modulation 3 is thus addressed as {0xfffd, 3}.
constexpr uint16_t contextPopupAmountOwner = 0xfffd;
// Tab is left to the window, which moves the focus on inside the popup's tab group.
constexpr uint32_t contextPopupPassTab = 2;

// The value box of a section: while a modulation source is selected it takes no focus,
// whatever its enabled state says.
class ContextPopupValueBox : public ParameterEditBox
{
public:
    void setTakesFocus(bool on)
    {
        takesFocus = on;
        setFocusable(on);
    }
    // The base class commits first so that this override has the last word: whatever focusable
    // state the base sets, a box that takes no focus ends up not focusable.
    void commitProperties(const DirtyFlags& flags) override
    {
        ParameterEditBox::commitProperties(flags);
        if (!takesFocus)
            setFocusable(false);
    }

private:
    bool takesFocus = true;
};

// Replaces the top byte and keeps the colour: 0xFF336699 with alpha 0x20 gives 0x20336699. Alpha
// must be 0 to 0xFF, as higher bits are shifted out.
uint32_t contextPopupWithAlpha(uint32_t argb, uint32_t alpha) { return (argb & 0x00FFFFFFu) | (alpha << 24); }

} // namespace

ParameterContextPopup::ParameterContextPopup()
    : rowFactory(ParameterContextPopupDetail::defaultModulationRowFactory())
{
    setShadowSize(4);
    // If the popup is attached before its list is built, this call finds no boxes and does
    // nothing; updateList then sets the focus when it finishes.
    onAttached().connect(tracker(), [this](UIComponent&, std::shared_ptr<UI>) { focusInitialField(); });
    // Tab cycles through the fields only; the frame itself is no stop.
    setTabGroup(true);
    setFocusable(false);
    // Presses inside the popup never reach the popup host or the panel behind it.
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(tracker(), [](MouseEvent& e) { e.stopPropagation(); });
    // Stays usable while a modulation source is being dragged.
    setStyle<styles::MetaModeFilter<ModulationMetaModePayload>>(true);
}

ParameterContextPopup::~ParameterContextPopup() = default;

void ParameterContextPopup::setParameters(const std::vector<std::shared_ptr<ParameterBase>>& list)
{
    setProperty(parameters, list);
}

void ParameterContextPopup::setEditorModel(const std::shared_ptr<EditorModel>& model)
{
    setProperty(editorModel, model);
}

void ParameterContextPopup::setModulation(const std::shared_ptr<ModulationEditorModel>& m)
{
    setProperty(modulation, m);
}

void ParameterContextPopup::setSubjectParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    setProperty(subjectParameter, parameter);
}

// A changed modulation configuration is turned into a dirty parameter list, so both causes of a
// rebuild meet in the last test. The model token is replaced even when the new model is null,
// which ends the connection to the previous model's globals. Changes committed while
// suppressRebuild is set are skipped here, not queued.
void ParameterContextPopup::commitProperties(const DirtyFlags& flags)
{
    PopupMenu::commitProperties(flags);
    if (flags.contains(&editorModel)) {
        modelToken = std::make_shared<int>(0);
        if (editorModel && editorModel->getGlobals())
            editorModel->getGlobals()->modulationConfigurationVersion.onValueChanged.connect(
                modelToken, [this](ParameterBase&, ParameterRawData, ParameterRawData) { invalidate(&parameters); });
    }
    if (flags.contains(&parameters) && !suppressRebuild)
        updateList();
}

// Callers read an owner of 0 as "no source selected".
ModulationSourceId ParameterContextPopup::selectedSource() const
{
    if (!editorModel || !editorModel->getGlobals())
        return {};
    return editorModel->getGlobals()->selectedSource.value;
}

// The tracker is taken before the popup leaves its parent and held until the function returns,
// because the removal can drop the host's reference while this method is still running.
void ParameterContextPopup::close()
{
    auto keep = tracker();
    removeFromParent();
}

std::shared_ptr<UIComponent> ParameterContextPopup::makeSeparator() const
{
    auto line = std::make_shared<UIComponent>();
    line->setFixedHeight(1);
    line->setHorizontalAlignment(Stretch);
    line->setBackgroundColor(getStyle<styles::PassiveColor>());
    return line;
}

// Throws the whole list away and builds it anew; no box or row survives, so pointers to them must
// not be kept across a call. The list token is replaced before the children are removed, so
// signals the old boxes and rows send while going away no longer reach the popup. Calling this
// directly ignores suppressRebuild, which addModulation depends on.
void ParameterContextPopup::updateList()
{
    auto keep = tracker();
    valueBoxes.clear();
    rows.clear();
    listToken = std::make_shared<int>(0);
    removeAllChildren();

    const ModulationSourceId selected = selectedSource();
    std::wstring selectedName;
    if (selected.owner != 0)
        selectedName = editorModel->getModulationSourceName(selected);

    auto content = std::make_shared<VListContainer>();
    content->setMargins(0);
    content->setSpacing(0);
    // With parameters {A, null, B}, valueBoxes[1] is a placeholder that is never added to the
    // content and valueBoxes[2] is B's box.
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) {
            auto separator = makeSeparator();
            content->addChild(separator);
        }
        if (parameters[i])
            addSection(content, parameters[i], selected, selectedName);
        else
            valueBoxes.push_back(std::make_shared<UIComponent>()); // keeps boxes and parameters in step
    }
    addChild(content);
    // While suppressed, the rebuild comes from addModulation, which is about to start a drag, so
    // the focus is left alone.
    if (!suppressRebuild)
        focusInitialField();
}

// Collects the modulations of the parameter's own target first, then those of its display target.
// The second lookup is skipped when both targets are equal, otherwise every modulation would be
// listed twice. An owner of 0 means there is no target to ask about.
std::vector<std::shared_ptr<ModulationEditorModel>> ParameterContextPopup::modulationsOf(const ParameterBase& p) const
{
    std::vector<std::shared_ptr<ModulationEditorModel>> found;
    if (!editorModel)
        return found;
    if (p.targetId.owner != 0)
        found = editorModel->getModulationsToTarget(p.targetId);
    const ModulationTargetId alias = editorModel->getDisplayTarget(p.targetId);
    if (alias.owner != 0 && !(alias == p.targetId)) {
        auto more = editorModel->getModulationsToTarget(alias);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

// A null modulation asks for an add row. The result is empty when there is no factory or the
// factory returns nothing, so callers must test it before use.
std::shared_ptr<ParameterContextPopup::ModulationRow>
ParameterContextPopup::makeRow(const std::shared_ptr<ModulationEditorModel>& m, const std::wstring& sourceName,
                               bool nested)
{
    if (!rowFactory)
        return {};
    auto row = rowFactory(m, sourceName, nested);
    if (row)
        row->setHorizontalAlignment(Stretch);
    return row;
}

// For rows that show an existing modulation. Add rows are not wired here; addSection connects only
// their add request. The modulation is held in a local pointer during the removal, so it does not
// depend on the row staying alive.
void ParameterContextPopup::wireRow(const std::shared_ptr<ModulationRow>& row)
{
    row->onRemoveRequested.connect(listToken, [this](ModulationRow& r) {
        if (!editorModel)
            return;
        auto m = r.modulation();
        if (!m)
            return;
        auto keep = tracker();
        ParameterContextPopupDetail::removeModulationAsOneStep(*editorModel, m);
    });
    row->onCloseRequested.connect(listToken, [this](ModulationRow&) { close(); });
}

// The parameter must not be null; updateList checks this. Exactly one value box is pushed per
// call, which keeps the boxes in step with the parameters.
void ParameterContextPopup::addSection(const std::shared_ptr<UIComponent>& content,
                                       const std::shared_ptr<ParameterBase>& p, ModulationSourceId selected,
                                       const std::wstring& selectedName)
{
    const auto modulations = modulationsOf(*p);

    auto section = std::make_shared<VListContainer>();
    section->setFixedWidth(155);
    section->setPadding(5);
    section->setSpacing(3);

    auto name = std::make_shared<Label>();
    name->setText(p->name.str());
    section->addChild(name);

    uint32_t colour = getStyle<styles::ActiveColor>();
    // Only the amount of the modulation given to setModulation gets a modulation colour. The
    // target is tested first, so a modulation of another amount takes aux_modulation even if its
    // source is audio rate. Otherwise bit 0x8000 of the source index decides: 0x8003 gives
    // audio_rate_modulation, 0x0003 gives modulation.
    if (modulation && p.get() == &modulation->amount) {
        const ThemePalette& theme = themePalette();
        if (modulation->target.value.owner == contextPopupAmountOwner)
            colour = theme.aux_modulation;
        else if (modulation->source.value.index & 0x8000u)
            colour = theme.audio_rate_modulation;
        else
            colour = theme.modulation;
    }

    auto frame = std::make_shared<UIComponent>();
    frame->setPadding(2, 5, 2, 5);
    frame->setMarginsHorizontal(0, 0);
    frame->setCornerRadius(2);
    frame->setBackgroundColor(contextPopupWithAlpha(colour, 0x20));
    frame->setHorizontalAlignment(Stretch);
    frame->setClipChildren(true);

    auto box = std::make_shared<ContextPopupValueBox>();
    box->setStyles(textStyles::large);
    box->setStyle<styles::TextColor>(colour);
    box->setHorizontalAlignment(Center);
    box->onEnterKey.connect(listToken, [this](EditBox&) { close(); });
    box->onEscapeKey.connect(listToken, [this](EditBox&) { close(); });
    box->setPassKeys(contextPopupPassTab);
    box->setParameter(p);
    // The hit rectangle reaches past the box's own bounds, so a press beside the number still
    // counts as a press on the box.
    box->setHitRect(Rect{-50, -50, 950, 950});
    box->setTakesFocus(selected.owner == 0);
    valueBoxes.push_back(box);
    frame->addChild(box);
    section->addChild(frame);

    // The model is used unchecked in this loop because modulationsOf returns an empty list when
    // there is none.
    for (const auto& m : modulations) {
        if (!m)
            continue;
        if (auto row = makeRow(m, editorModel->getModulationSourceName(m->source.value), false)) {
            wireRow(row);
            rows.push_back(row);
            section->addChild(row);
        }
        // Below each modulation comes at most one nested row. For a modulation with index 3 the
        // query is for target {0xfffd, 3}: if anything modulates it, only the first result is
        // shown; if nothing does and a source is selected, an add row is offered instead.
        const auto ofAmount =
            editorModel->getModulationsToTarget({contextPopupAmountOwner, static_cast<uint16_t>(m->getIndex())});
        if (!ofAmount.empty()) {
            const auto& first = ofAmount.front();
            if (auto row = makeRow(first, editorModel->getModulationSourceName(first->source.value), true)) {
                wireRow(row);
                rows.push_back(row);
                section->addChild(row);
            }
        } else if (selected.owner != 0) {
            if (auto row = makeRow(nullptr, selectedName, true)) {
                // The parent and the source are captured by value, so a click adds the source
                // named on the row even if the selection has changed since the row was built.
                row->onAddRequested.connect(listToken, [this, m, selected](ModulationRow& r) {
                    addModulation(r, m, selected);
                });
                rows.push_back(row);
                section->addChild(row);
            }
        }
    }
    // Last, MIDI learn for a parameter that MIDI can drive.
    if (TipletMidiBinder::takesBindings(*p)) {
        section->addChild(makeSeparator());
        auto binder = std::make_shared<TipletMidiBinder>();
        binder->setHorizontalAlignment(Stretch);
        binder->setParameter(p);
        binder->setEnabled(true);
        binder->setFixedHeight(20);
        section->addChild(binder);
    }
    content->addChild(section);
}

// Looks for the subject among the parameters, then among the amounts of the listed rows, and
// finally falls back to the first box. A listed subject gets no focus while a source is selected,
// since the value boxes refuse it then. The subject is kept after a match, so later rebuilds focus
// it again; the fallback clears it, so later rebuilds leave the focus where it is.
void ParameterContextPopup::focusInitialField()
{
    if (valueBoxes.empty() || !subjectParameter)
        return;
    size_t i = 0;
    while (i < parameters.size() && parameters[i] != subjectParameter)
        ++i;
    const bool isListed = i < parameters.size();
    if (editorModel && isListed && selectedSource().owner != 0)
        return;
    // The second test matters when the parameters have been replaced but the boxes still belong to
    // the previous, shorter list.
    if (isListed && i < valueBoxes.size()) {
        valueBoxes[i]->focus();
        return;
    }
    for (const auto& row : rows)
        if (auto m = row->modulation(); m && &m->amount == subjectParameter.get()) {
            row->focusAmount();
            return;
        }
    valueBoxes.front()->focus();
    subjectParameter.reset();
}

// Does nothing without a model or parent, when the sources are maxed out, or when the model
// refuses the modulation. The row and parent arguments come from the old list's connection, which
// updateList drops, so only the new modulation and the popup's own members are used after that
// call.
void ParameterContextPopup::addModulation(ModulationRow&, const std::shared_ptr<ModulationEditorModel>& parent,
                                          ModulationSourceId source)
{
    if (!editorModel || !parent)
        return;
    GlobalsEditorModel* globals = editorModel->getGlobals();
    if (globals && globals->sourceMaxedOut.value)
        return;
    const ModulationTargetId amount{contextPopupAmountOwner, static_cast<uint16_t>(parent->getIndex())};
    auto added = editorModel->addModulation(source, amount);
    if (!added)
        return;
    auto keep = tracker();
    // From here commitProperties no longer rebuilds, which would replace the row about to be
    // dragged. The explicit updateList below still runs and gives the new modulation its row.
    suppressRebuild = true;
    added->amount.setRawValue(1.0f, ParameterSource::user);
    updateList();
    for (const auto& row : rows)
        if (row->modulation() == added) {
            // Connected with the popup's tracker rather than the list token, so that the end of
            // the drag still lifts the suppression if the list has been rebuilt in between.
            row->onAmountDragEnded.connect(tracker(), [this](ModulationRow&) { suppressRebuild = false; });
            const std::shared_ptr<UI> ui = row->ui();
            if (!ui)
                return;
            // The click that asked for the modulation went to a row that no longer exists, so a
            // press is made up at the current pointer position, with the current modifiers, to
            // start the drag on the new row.
            const Point at = ui->mousePosition();
            MouseEvent press(MouseEvent::Down, 2, 0, ui->modifiers().data(), nullptr, false, at.x, at.y, 0, 0);
            row->beginAmountDrag(press);
            return;
        }
}

namespace {

// The left and top margins place the popup at the pointer, or at the origin when there is no UI.
// Callers set all properties beforehand, so the popup is complete when it is shown.
std::shared_ptr<ParameterContextPopup> showContextPopup(const std::shared_ptr<ParameterContextPopup>& popup,
                                                        const std::shared_ptr<UIComponent>& anchor,
                                                        const std::shared_ptr<UI>& ui, const StyleCollection& styles)
{
    const Point at = ui ? ui->mousePosition() : Point{};
    popup->setMarginsLeftTop(at.x, at.y);
    popup->setStyles(styles);
    showPopup(anchor, popup, PopupHost::CloseOnClickOutside | PopupHost::CloseOnFocusLoss, 0);
    return popup;
}

} // namespace

// The subject need not be in the parameter list: it may be the amount of a modulation shown in a
// row, which then gets the focus.
std::shared_ptr<ParameterContextPopup> openParameterContextPopup(
    const std::shared_ptr<UIComponent>& anchor, const std::vector<std::shared_ptr<ParameterBase>>& parameters,
    const std::shared_ptr<UI>& ui, const StyleCollection& styles, const std::shared_ptr<EditorModel>& model,
    const std::shared_ptr<ParameterBase>& subject)
{
    auto popup = std::make_shared<ParameterContextPopup>();
    popup->setParameters(parameters);
    popup->setSubjectParameter(subject);
    popup->setEditorModel(model);
    return showContextPopup(popup, anchor, ui, styles);
}

std::shared_ptr<ParameterContextPopup> openModulationContextPopup(
    const std::shared_ptr<UIComponent>& anchor, const std::shared_ptr<ModulationEditorModel>& modulation,
    const std::shared_ptr<UI>& ui, const StyleCollection& styles, const std::shared_ptr<EditorModel>& model)
{
    auto popup = std::make_shared<ParameterContextPopup>();
    std::shared_ptr<ParameterBase> amount;
    // The pointer refers to the amount but shares ownership of the modulation, so the modulation
    // lives as long as the popup lists its amount. It also has the same address as the amount,
    // which addSection compares to choose the colour. A null modulation gives an empty list and a
    // panel without sections.
    if (modulation)
        amount = std::shared_ptr<ParameterBase>(modulation, &modulation->amount);
    popup->setParameters(amount ? std::vector<std::shared_ptr<ParameterBase>>{amount}
                                : std::vector<std::shared_ptr<ParameterBase>>{});
    popup->setModulation(modulation);
    popup->setSubjectParameter(amount);
    popup->setEditorModel(model);
    return showContextPopup(popup, anchor, ui, styles);
}

} // namespace corvid
