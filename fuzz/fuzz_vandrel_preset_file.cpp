// Arbitrary bytes as a flagship ".epf" file, loaded as the preset picker loads a listed
// preset: accepted whole, which makes the file the current preset, or refused with the
// instance, the current preset and the edited mark exactly as they were.

#include "engine/control/Controller.h"
#include "engine/control/StateBlob.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/FuzzStates.h"
#include "products/vandrel/VandrelController.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/VandrelProduct.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Flagship
{
    Flagship() : instance(corvid::vandrel::createPluginInstance(corvid::HostContext{1, 0, 0}))
    {
        controller = std::dynamic_pointer_cast<corvid::vandrel::VandrelController>(instance.controller);
        model = std::dynamic_pointer_cast<corvid::vandrel::VandrelEditorModel>(instance.editorModel);
        if (!controller || !model)
            __builtin_trap();
        model->trim.setRawValue(-5.0f, corvid::ParameterSource::user);
        baseline = corvid::fuzz::savedState(*controller);
    }

    corvid::PluginInstance instance;
    std::shared_ptr<corvid::vandrel::VandrelController> controller;
    std::shared_ptr<corvid::vandrel::VandrelEditorModel> model;
    std::string baseline;
};

Flagship& flagship()
{
    static Flagship f;
    return f;
}

const corvid::PresetFile current{{L"user", L"Current.epf"}, L"Current"};
const corvid::PresetFile loaded{{L"user", L"Fuzzed.epf"}, L"Fuzzed"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Flagship& f = flagship();
    corvid::fuzz::restoreState(*f.controller, f.baseline);
    f.controller->setCurrentPresetFile(current);
    f.controller->setPresetEdited(true);
    const std::string before = corvid::fuzz::savedState(*f.controller);

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    if (f.controller->loadPresetFile(in, loaded, 0)) {
        if (!(f.controller->getCurrentPresetFile() == loaded))
            __builtin_trap();
    } else if (!(f.controller->getCurrentPresetFile() == current) || !f.controller->isPresetEdited()
               || corvid::fuzz::savedState(*f.controller) != before) {
        __builtin_trap();
    }
    return 0;
}

// The instance's own preset, and one cut short.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    Flagship f;
    std::ostringstream out;
    f.controller->savePreset(out);
    const std::string preset = out.str();
    return {{"preset", preset}, {"preset-short", preset.substr(0, preset.size() / 2)}};
}
