// Arbitrary bytes as the flagship's kept snapshot, taken in by a switch of "Configuration", as
// its host-state body, and as its bundled inner-host configuration. A kept snapshot that
// cannot be read changes nothing; one that can is swapped in and the switch back gives the
// first settings again. A host state is taken whole or refused whole. A configuration of any
// content builds an inner host or none, and never throws.
//
// The first byte picks the use: 0 the kept snapshot, 1 the host state, 2 the configuration.

#include "engine/control/Controller.h"
#include "engine/control/StateBlob.h"
#include "engine/core/model/TipletInstance.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/FuzzStates.h"
#include "products/vandrel/VandrelContent.h"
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

using corvid::LoadResult;

struct Flagship
{
    Flagship() : instance(corvid::vandrel::createPluginInstance(corvid::HostContext{1, 0, 0}))
    {
        controller = std::dynamic_pointer_cast<corvid::vandrel::VandrelController>(instance.controller);
        model = std::dynamic_pointer_cast<corvid::vandrel::VandrelEditorModel>(instance.editorModel);
        if (!controller || !model)
            __builtin_trap();
        model->midGlisk.setRawValue(0.4f, corvid::ParameterSource::user);
        model->trim.setRawValue(-5.0f, corvid::ParameterSource::user);
        baseline = saveState();
    }

    std::string saveState() { return corvid::fuzz::savedState(*controller); }
    void reset() { corvid::fuzz::restoreState(*controller, baseline); }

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        Flagship& f = flagship();
        f.reset();
        f.controller->setOtherConfiguration(bytes);
        const std::string active = f.controller->getConfiguration();
        const std::string before = f.saveState();
        f.model->configuration.setRawValue(1, corvid::ParameterSource::user);
        if (f.model->configuration.value == 0) {
            if (f.controller->getOtherConfiguration() != bytes || f.saveState() != before)
                __builtin_trap();
        } else {
            if (f.controller->getOtherConfiguration() != active)
                __builtin_trap();
            f.model->configuration.setRawValue(0, corvid::ParameterSource::user);
            if (f.controller->getConfiguration() != active)
                __builtin_trap();
        }
        if (f.model->getAtomicDepth() != 0 || f.model->isReadingState())
            __builtin_trap();
        break;
    }
    case 1: {
        Flagship& f = flagship();
        f.reset();
        std::istringstream in(bytes);
        if (f.controller->loadState(in, 0) != LoadResult::accepted) {
            if (f.saveState() != f.baseline)
                __builtin_trap();
        } else {
            const std::string saved = f.saveState();
            std::istringstream again(saved);
            if (f.controller->loadState(again, 0) != LoadResult::accepted || f.saveState() != saved)
                __builtin_trap();
        }
        break;
    }
    default:
        (void)corvid::vandrel::makeInnerHost(bytes, 1, 1);
        break;
    }
    return 0;
}

// A fresh and an edited kept snapshot, the host state and the shipped configuration.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    Flagship f;
    std::vector<Seed> out;
    out.push_back({"snapshot-fresh", std::string(1, '\0') + f.controller->getOtherConfiguration()});
    out.push_back({"snapshot-edited", std::string(1, '\0') + f.controller->getConfiguration()});
    out.push_back({"state", std::string(1, '\1') + f.baseline});
    out.push_back({"configuration", std::string(1, '\2') + corvid::vandrel::makeInnerHostDump()});
    return out;
}
