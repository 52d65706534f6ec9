#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/modular/HostConstants.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace corvid {
class EditBox;
class ModulationKnobsPopup;
class TipletKnob;
} // namespace corvid

namespace corvid::modular {

class MacroModulationSourceEditorModel;

// A typed macro name as it is stored: code points that are not Unicode scalar values
// (surrogates, above U+10FFFF) and control characters (C0, DEL, C1) are dropped, so the name
// can always be written as UTF-8 into the saved state and shown by hosts in parameter names.
// Everything else, the empty name too, is kept as typed.
std::wstring storableMacroName(const std::wstring& typed);

// What differs between the hosts' macro areas.
struct MacroAreaLayout
{
    float gridTop = 8;     // the small host: 0
    float infoHeight = 45; // the small host: 40
    // Help text of each macro; names the product.
    std::wstring helpText = L"Macro knobs can be used to modulate most values in Gondra. Click the orange plus icon "
                            L"to set up modulations.";
};

// One macro: its knob (which offers assignments of every source but its own), the name the
// user edits in place, and a row of small knobs for its modulations ending in the link that
// starts a new assignment, shown while the pointer is over the macro. Name and knob are greyed
// while the macro modulates nothing. Keeps nothing of its own: name, value and modulations are
// the model's. Main thread only.
class MacroComponent : public UIComponent
{
public:
    explicit MacroComponent(std::shared_ptr<MacroModulationSourceEditorModel> model,
                            const MacroAreaLayout& layout = {});
    ~MacroComponent() override;

    // Greys name and knob while the macro has no modulation; a look that stays changes nothing.
    void updateModulationState();

    ModulationSourceId ownId() const { return own; }
    const std::shared_ptr<TipletKnob>& getKnob() const { return knob; }
    const std::shared_ptr<EditBox>& getNameBox() const { return nameBox; }
    const std::shared_ptr<UIComponent>& getInfoArea() const { return infoArea; }
    const std::shared_ptr<ModulationKnobsPopup>& getModulationKnobs() const { return modulationKnobs; }

private:
    void onNameChanged();
    void onNameEntered();
    void onNameEscaped();
    void onNameFocusLost();
    void onHover(MouseEvent& event);
    void storeName();
    void endEditing();

    std::shared_ptr<MacroModulationSourceEditorModel> model;
    std::shared_ptr<UIComponent> infoArea;
    std::shared_ptr<EditBox> nameBox;
    std::shared_ptr<TipletKnob> knob;
    std::shared_ptr<ModulationKnobsPopup> modulationKnobs;
    ModulationSourceId own;
    int8_t greyed = -1; // unknown until the first update, then 0 or 1
};

// The host's eight macros, four to a row: macros 1 to 4 on the first, 5 to 8 on the second.
// Main thread only.
class MacroArea : public UIComponent
{
public:
    MacroArea(std::span<MacroModulationSourceEditorModel, kMacroCount> macros, const MacroAreaLayout& layout = {});
    ~MacroArea() override;

    const std::shared_ptr<UIComponent>& getGrid() const { return grid; }
    std::shared_ptr<MacroComponent> getMacro(int i) const;

private:
    std::shared_ptr<UIComponent> grid;
};

} // namespace corvid::modular
