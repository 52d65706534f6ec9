#pragma once

#include "engine/ui/modules/TipletSettingsPanel.h"

#include <memory>

namespace corvid {

class Controller;

// The save dialog of the module settings panel: no author row (the request carries the
// preset's metadata author), the folder picker over the product's own presets.
// Empty when the controller's presets are not a browser model.
std::shared_ptr<TipletPresetSaveDialog> makeTipletSaveDialog(const TipletSaveRequest& request,
                                                             const std::shared_ptr<Controller>& controller);

// Library start-up: the settings panels' save button opens this dialog. Keeps the other
// preset view already installed.
void installTipletSaveDialog();

} // namespace corvid
