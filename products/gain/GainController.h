#pragma once

#include "engine/control/Controller.h"
#include "products/gain/GainModels.h"

#include <memory>

namespace corvid::gain {

// Swaps the Gain's display format with the mode: decibels, or percent of the position.
class GainController : public Controller
{
public:
    GainController(std::shared_ptr<EditorModel> model, HostContext context);
    ~GainController() override;

    // Runs on every change of the mode, whatever its source.
    void onModeChanged();

    std::shared_ptr<GainEditorModel> gainModel;
    std::shared_ptr<ParameterFormatter<float>> dbFormatter;
    std::shared_ptr<ParameterFormatter<float>> percentFormatter;

private:
    // The mode listener lapses with this, before the rest of the controller goes.
    std::shared_ptr<int> listenerToken = std::make_shared<int>(0);
};

} // namespace corvid::gain
