/*
 * Picks the key input's label from the host kind and hands it to the selector as a single choice.
 */
#include "engine/control/KeyInput.h"

#include "engine/core/model/SidechainSelector.h"

#include <memory>
#include <vector>

namespace corvid {

void offerKeyInput(SidechainSelector& selector, int32_t hostKind)
{
    const wchar_t* name = nullptr;
    switch (hostKind) {
    case 0: // VST2
    case 1: // VST3
    case 2: // Audio Unit
        name = L"INPUT 3+4";
        break;
    case 5: // AAX
        name = L"Key Input";
        break;
    default:
        // Kinds 3 and 4 end here too, so name is set whenever addChoices runs.
        return;
    }
    selector.addChoices(std::make_shared<const InputConfig>(std::vector<InputConfigEntry>{{name, 0, 0, true}}));
}

} // namespace corvid
