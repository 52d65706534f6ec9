#pragma once

#include "products/modular/ui/ModulationTabs.h"

#include <array>
#include <memory>

namespace corvid::gondra {

class GondraEditorModel;

// The pages behind the large view's seven tabs; an empty one shows as an empty page.
struct ModulationPages
{
    std::array<std::shared_ptr<UIComponent>, 2> lfos;
    std::array<std::shared_ptr<UIComponent>, 2> envelopes;
    std::shared_ptr<UIComponent> pitch;
    std::shared_ptr<UIComponent> midi;
    std::shared_ptr<UIComponent> snake;
};

// The multiband host's modulation area: "LFO 1", "LFO 2", "ENV 1", "ENV 2", "PITCH", "MIDI"
// and "SNAKE", each tab pulsing for the sources its page edits (the game's for none).
std::shared_ptr<modular::ModulationArea> makeModulationArea(const std::shared_ptr<GondraEditorModel>& model,
                                                            ModulationPages pages);

} // namespace corvid::gondra
