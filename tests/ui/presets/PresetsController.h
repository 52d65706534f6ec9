#pragma once

#include "engine/control/Controller.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvid::test {

// A controller whose preset browser is the test's own model. A non-empty `defaultLocation`
// is where Save and the browser start, a `browserMode` of 0 or more the preset browser mode;
// otherwise the product's own answers hold.
template <class Presets>
class PresetsController : public Controller
{
public:
    PresetsController(std::shared_ptr<EditorModel> model, std::shared_ptr<Presets> presets,
                      std::vector<std::wstring> defaultLocation = {}, int32_t browserMode = -1)
        : Controller(std::move(model), HostContext{1, 1, 0}), presets(std::move(presets)),
          defaultLocation(std::move(defaultLocation)), browserMode(browserMode)
    {
    }

    std::shared_ptr<PresetBrowserHooks> getBrowserModel() override { return presets; }

    std::vector<std::wstring> getDefaultPresetLocation() override
    {
        return defaultLocation.empty() ? Controller::getDefaultPresetLocation() : defaultLocation;
    }

    int32_t getPresetBrowserMode() override
    {
        return browserMode >= 0 ? browserMode : Controller::getPresetBrowserMode();
    }

    std::shared_ptr<Presets> presets;
    std::vector<std::wstring> defaultLocation;
    int32_t browserMode;
};

} // namespace corvid::test
