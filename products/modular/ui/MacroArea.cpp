/*
 * Shows the host's macros as a grid of cells, each with a value knob, an editable name and the
 * knobs of the modulations that macro drives. The model holds the truth: edits go from the name
 * box through a filter into the persistent name, and the nameChanged signal brings changes from
 * elsewhere back into the box. A second signal, the modulation configuration version, decides
 * whether a cell looks greyed. Ending an edit drops the keyboard focus, which itself stores the
 * box's text, so handlers must set that text before they release the focus.
 */
#include "products/modular/ui/MacroArea.h"

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/modular/SourceEditorModels.h"
#include "products/modular/ui/ModulationTabs.h"

#include <utility>

namespace corvid::modular {

namespace {

constexpr int32_t editorSource = ParameterSource::user;

// Keeps printable code points: a tab (0x09) and 0x85 are refused, while 0xE9 passes. The cast to
// unsigned matters where wchar_t is signed, because a negative value then becomes huge and fails
// the final upper bound.
bool storable(wchar_t c)
{
    const auto u = static_cast<uint32_t>(c);
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
        return false; // C0, DEL and C1 controls
    if (u >= 0xD800 && u <= 0xDFFF)
        return false; // surrogates: not characters on their own
    return u <= 0x10FFFF;
}

// The name box keeps its greyed look through its own enabled-look updates (it stays
// editable: a macro without modulations can still be renamed).
class MacroNameBox : public EditBox
{
public:
    void setGreyed(bool on)
    {
        greyed = on;
        applyGrey();
    }
    void commitProperties(const DirtyFlags& flags) override
    {
        // The base class runs first because its own look update can replace the layer paint; the
        // grey is then put back on top. A changed disabled matrix also leads here, since the paint
        // holds the filter built from the old one.
        EditBox::commitProperties(flags);
        if (greyed && (stylesDirty(flags) || flags.contains(&typeid(styles::DisabledColorMatrix))))
            applyGrey();
    }

private:
    void applyGrey()
    {
        if (!greyed) {
            if (hasLayerPaint())
                clearLayerPaint();
            return;
        }
        Paint paint;
        paint.setColorFilter(getStyle<styles::DisabledColorMatrix>());
        setLayerPaint(paint);
    }

    bool greyed = false;
};

} // namespace

// Drops unsuitable characters without putting anything in their place, so "Bass", a tab and "A"
// become "BassA". Input made up of nothing but such characters gives an empty name.
std::wstring storableMacroName(const std::wstring& typed)
{
    std::wstring kept;
    kept.reserve(typed.size());
    for (wchar_t c : typed)
        if (storable(c))
            kept.push_back(c);
    return kept;
}

// ---- MacroComponent ----

MacroComponent::MacroComponent(std::shared_ptr<MacroModulationSourceEditorModel> macro, const MacroAreaLayout& layout)
    : model(std::move(macro)), own(ownSourceId(model->source))
{
    setStyle<styles::DocTag>(layout.helpText);

    knob = std::make_shared<TipletKnob>();
    knob->setVerticalAlignment(Center);
    knob->setParameter(model->share(&model->value));
    // The arc grows from the raw value 0.
    knob->setOrigin(model->value.mapper->toNormalised(0.0f));
    knob->setShowLabel(false);
    knob->setPadding(5);
    knob->setMarginLeft(5);
    // The knob pulses while this macro is highlighted, and never takes the macro itself.
    knob->modulationSelector().source = own;
    knob->modulationSelector().excludedSources = {own};
    addChild(knob);

    infoArea = std::make_shared<UIComponent>();
    infoArea->setMargins(6, 10, 0, 0);
    // Where it lies over the knob the pointer reaches the knob.
    infoArea->setMouseEnabled(false);
    infoArea->setFixedSize(135, layout.infoHeight);

    modulationKnobs = std::make_shared<ModulationKnobsPopup>(model->getEditorModel(), false, false);
    modulationKnobs->setSourceId(own);
    modulationKnobs->setMarginLeft(45);
    // Places the modulation knobs below the name box, which starts at the top with the same left
    // margin of 45.
    modulationKnobs->setMarginTop(20);
    modulationKnobs->setKnobsPerLine(7);
    infoArea->addChild(modulationKnobs);

    nameBox = std::make_shared<MacroNameBox>();
    nameBox->setText(model->persistentName.getName());
    nameBox->setMarginTop(0);
    nameBox->setMarginLeft(45);
    nameBox->setMarginRight(0);
    nameBox->setMultiLine(false);
    nameBox->setSelectAllOnFocus(true);
    nameBox->onEnterKey.connect(tracker(), [this] { onNameEntered(); });
    nameBox->onEscapeKey.connect(tracker(), [this] { onNameEscaped(); });
    nameBox->focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(tracker(), [this] { onNameFocusLost(); });
    infoArea->addChild(nameBox);
    addChild(infoArea);

    model->persistentName.nameChanged.connect(tracker(), [this] { onNameChanged(); });
    // Both the editor model and its globals may be null. Then no connection is made, and the state
    // set at the end of the constructor is not refreshed by this signal.
    if (auto editorModel = model->getEditorModel())
        if (GlobalsEditorModel* globals = editorModel->getGlobals())
            globals->modulationConfigurationVersion.onValueChanged.connect(tracker(),
                                                                           [this] { updateModulationState(); });
    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(tracker(), [this](MouseEvent& e) { onHover(e); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(tracker(), [this](MouseEvent& e) { onHover(e); });

    updateModulationState();
}

MacroComponent::~MacroComponent() = default;

// Counts a missing editor model as having no modulations. The result is compared with the stored
// state, so a version change that leaves this macro as it was touches neither control. When it
// does differ, the knob is disabled, but the name box is merely greyed.
void MacroComponent::updateModulationState()
{
    auto editorModel = model->getEditorModel();
    const bool none = !editorModel || editorModel->getModulationsFromSource(own).empty();
    const int8_t wanted = none ? 1 : 0;
    if (wanted == greyed)
        return;
    greyed = wanted;
    // The cast holds because the constructor creates nameBox as a MacroNameBox; another type there
    // would break it.
    std::static_pointer_cast<MacroNameBox>(nameBox)->setGreyed(none);
    knob->setEnabled(!none);
}

void MacroComponent::onNameChanged() { nameBox->setText(model->persistentName.getName()); }

void MacroComponent::storeName()
{
    // The box is written back explicitly, not left to nameChanged: if the name is "Bass" and the
    // user adds just a control character, the filtered name equals the old one, yet the box must
    // still be corrected.
    model->persistentName.setName(storableMacroName(nameBox->text()), editorSource);
    // What was dropped leaves the box too.
    nameBox->setText(model->persistentName.getName());
}

void MacroComponent::endEditing()
{
    // A box that is not attached to a UI has no focus to give up.
    if (auto u = nameBox->ui())
        u->setFocus(nullptr);
}

// Stores before releasing the focus; the focus handler then stores the already filtered text once
// more, which gives the same name.
void MacroComponent::onNameEntered()
{
    storeName();
    endEditing();
}

void MacroComponent::onNameEscaped()
{
    // The old name must be back in the box before the focus goes, because losing the focus stores
    // whatever the box holds. In the other order Escape would save the typed text.
    nameBox->setText(model->persistentName.getName());
    endEditing();
}

void MacroComponent::onNameFocusLost() { storeName(); }

// Serves both Enter and Leave; the event's own pointer state tells which way to switch the link.
void MacroComponent::onHover(MouseEvent& event) { modulationKnobs->setLinkVisible(event.pointerInside()); }

// ---- MacroArea ----

MacroArea::MacroArea(std::span<MacroModulationSourceEditorModel, kMacroCount> macros, const MacroAreaLayout& layout)
{
    setBackgroundColor(getStyle<styles::MainBackgroundColor>());
    auto table = std::make_shared<GridContainer>(1);
    table->setColumnCount(4);
    table->setMargins(layout.gridTop, 0, 1, 0);
    table->setPaddingLeft(18);
    table->setPaddingRight(18);
    // Cells are added in the order of the span, which is what lets getMacro use the macro's index
    // as the child's index. With four columns, eight macros take two rows.
    for (MacroModulationSourceEditorModel& macro : macros) {
        auto component = std::make_shared<MacroComponent>(macro.share(&macro), layout);
        component->setMargins(5, 0, 5, 0);
        table->addChild(component);
    }
    grid = table;
    addChild(grid);
}

MacroArea::~MacroArea() = default;

// Returns null for an index outside the grid, such as -1 or, with eight cells, 8. The sign is
// tested before the cast to size_t, and the downcast relies on the grid holding nothing but
// MacroComponent children.
std::shared_ptr<MacroComponent> MacroArea::getMacro(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= grid->children().size())
        return nullptr;
    return std::static_pointer_cast<MacroComponent>(grid->children()[static_cast<size_t>(i)]);
}

} // namespace corvid::modular
