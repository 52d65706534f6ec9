#pragma once

#include "products/ConfigurationController.h"
#include "products/graphiceq/GraphicEqModels.h"

#include <memory>

namespace corvid::graphiceq {

// Configurations A and B (ConfigurationController), a reset to defaults that keeps "EQ Mode",
// and the spectrum settings "Spectrum" and "Falloff", which the editor's last choice carries
// to the next new instance through the product's settings file.
class GraphicEqController : public ConfigurationController
{
public:
    GraphicEqController(std::shared_ptr<EditorModel> model, HostContext context);
    ~GraphicEqController() override;

    void loadDefaultPreset() override;

    std::shared_ptr<GraphicEqEditorModel> graphicEqModel;

private:
    void restoreSpectrumSettings();

    std::shared_ptr<int> settingsToken = std::make_shared<int>(0);
};

} // namespace corvid::graphiceq
