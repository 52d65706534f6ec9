// Arbitrary bytes as an equaliser's stored other configuration, taken in by a switch of
// "Configuration", and as its host state (which carries that configuration). A stored
// configuration that cannot be read changes nothing: the values, the blob and the selection
// stay. One that can is swapped in, and the switch back gives the first configuration again.
//
// The first byte picks the host kind (bit 0: hosted inside the modular host), whether the rest
// is the stored configuration or a host state (bit 1) and the product (bit 2: the parametric
// equaliser, else the graphic one).

#include "engine/control/Controller.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/FuzzStates.h"
#include "engine/core/model/EditorModel.h"
#include "products/EqualizerControllerBase.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using corvid::LoadResult;

struct Kind
{
    Kind(int32_t hostKind, bool parametric)
        : instance(parametric ? corvid::equalizer::createPluginInstance(corvid::HostContext{hostKind, 0, 0})
                              : corvid::graphiceq::createPluginInstance(corvid::HostContext{hostKind, 0, 0}))
    {
        controller = std::dynamic_pointer_cast<corvid::EqualizerControllerBase>(instance.controller);
        model = instance.editorModel;
        if (!controller || !model)
            __builtin_trap();
        if (parametric) {
            auto& eq = dynamic_cast<corvid::equalizer::EqualizerEditorModel&>(*model);
            configuration = &eq.configuration;
            eq.sections[3].active.setRawValue(1, corvid::ParameterSource::user);
            eq.sections[3].cutoff.setRawValue(2500.0f, corvid::ParameterSource::user);
            eq.sections[17].gain.setRawValue(-9.0f, corvid::ParameterSource::user);
        } else {
            auto& eq = dynamic_cast<corvid::graphiceq::GraphicEqEditorModel&>(*model);
            configuration = &eq.configuration;
            eq.bandsA[3].gain.setRawValue(6.0f, corvid::ParameterSource::user);
            eq.bandsB[17].gain.setRawValue(-9.0f, corvid::ParameterSource::user);
        }
        baseline = saveState();
    }

    std::string saveState() { return corvid::fuzz::savedState(*controller); }
    void reset() { corvid::fuzz::restoreState(*controller, baseline); }

    corvid::PluginInstance instance;
    std::shared_ptr<corvid::EqualizerControllerBase> controller;
    std::shared_ptr<corvid::EditorModel> model;
    corvid::Parameter<int32_t, false>* configuration = nullptr;
    std::string baseline;
};

Kind& kindFor(uint8_t selector)
{
    static std::array<std::unique_ptr<Kind>, 4> kinds;
    auto& kind = kinds[(selector & 1) | ((selector & 4) >> 1)];
    if (!kind)
        kind = std::make_unique<Kind>((selector & 1) ? 3 : 1, (selector & 4) != 0);
    return *kind;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    Kind& kind = kindFor(selector);
    kind.reset();
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (selector & 2) {
        std::istringstream in(bytes);
        if (kind.controller->loadState(in, 0) != LoadResult::accepted) {
            if (kind.saveState() != kind.baseline)
                __builtin_trap();
        } else {
            const std::string saved = kind.saveState();
            std::istringstream again(saved);
            if (kind.controller->loadState(again, 0) != LoadResult::accepted || kind.saveState() != saved)
                __builtin_trap();
        }
    } else {
        kind.controller->setOtherConfiguration(bytes);
        // A capture clears the preset's edited mark: taken before the state it is compared with.
        const std::string active = kind.controller->captureConfiguration();
        const std::string before = kind.saveState();
        kind.configuration->setRawValue(1, corvid::ParameterSource::user);
        if (kind.configuration->value == 0) {
            // Refused: nothing changed.
            if (kind.controller->getOtherConfiguration() != bytes || kind.saveState() != before)
                __builtin_trap();
        } else {
            // Taken: the first configuration is stored and comes back with the switch back.
            if (kind.controller->getOtherConfiguration() != active)
                __builtin_trap();
            kind.configuration->setRawValue(0, corvid::ParameterSource::user);
            if (kind.controller->captureConfiguration() != active)
                __builtin_trap();
        }
    }
    if (kind.model->getAtomicDepth() != 0 || kind.model->isReadingState())
        __builtin_trap();
    return 0;
}

// The stored configuration and host state of fresh and edited instances of both kinds.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    std::vector<Seed> out;
    for (uint8_t product = 0; product < 2; ++product)
        for (uint8_t hosted = 0; hosted < 2; ++hosted) {
            Kind kind(hosted ? 3 : 1, product == 1);
            const auto first = static_cast<uint8_t>(hosted | (product << 2));
            const std::string tag = std::string(product ? "-parametric" : "") + (hosted ? "-hosted" : "-standalone");
            out.push_back({"configuration" + tag, static_cast<char>(first) + kind.controller->getOtherConfiguration()});
            out.push_back({"edited-configuration" + tag,
                           static_cast<char>(first) + kind.controller->captureConfiguration()});
            out.push_back({"state" + tag, static_cast<char>(first | 2) + kind.baseline});
        }
    return out;
}
