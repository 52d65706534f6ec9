#pragma once

#include "products/ConfigurationController.h"

#include <functional>
#include <memory>

namespace corvid {

// The equalisers' controller: configurations A and B (ConfigurationController), a reset to
// defaults that keeps "EQ Mode", and the spectrum settings "Spectrum" and "Falloff", which the
// editor's last choice carries to the next new instance through the product's settings file.
class EqualizerControllerBase : public ConfigurationController
{
public:
    struct Choices
    {
        ParameterBase& configuration;
        detail::ParameterImpl<int32_t>& spectrum;
        detail::ParameterImpl<int32_t>& falloff;
        ParameterBase& eqMode;
        // Whether a reset also marks the current preset as not edited.
        bool resetClearsEdited = true;
    };

    EqualizerControllerBase(std::shared_ptr<EditorModel> model, HostContext context, Choices choices,
                            std::function<std::shared_ptr<EditorModel>()> makeScratchModel);
    ~EqualizerControllerBase() override;

    // Everything presets store goes back to its default, each inside its own gesture, except
    // "EQ Mode": a reset keeps the channels the curve acts on. Modulations stay.
    void loadDefaultPreset() override;

private:
    void restoreSpectrumSettings();

    Choices choices;
    std::shared_ptr<int> settingsToken = std::make_shared<int>(0);
};

} // namespace corvid
