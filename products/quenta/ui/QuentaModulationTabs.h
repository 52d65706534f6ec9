#pragma once

#include "products/modular/ui/ModulationTabs.h"

#include <memory>

namespace corvid::quenta {

class QuentaEditorModel;

// The small host's tabs: 70 × 29, over pages 29 units down.
inline constexpr SizeF kTabSize{70, 29};

// The small host's modulation area: "MACRO" (its eight macros, pulsing for any of them),
// "LFO 1", "LFO 2", "ENV 1", "ENV 2", "PITCH" and "MIDI", starting on "MACRO".
std::shared_ptr<modular::ModulationArea> makeModulationArea(const std::shared_ptr<QuentaEditorModel>& model);

} // namespace corvid::quenta
