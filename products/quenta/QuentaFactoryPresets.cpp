/*
 * Produces the example presets by running the real product: each one starts from a new instance,
 * puts modules into its lanes, changes the few values that matter and keeps what the controller's
 * own preset saving writes. The racks share nothing and are released one after another, so neither
 * values nor module ids carry over. A step that cannot be completed throws, so no partial list is
 * returned.
 */
#include "products/quenta/QuentaFactoryPresets.h"

#include "engine/control/Controller.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorProduct.h"
#include "products/gain/GainProduct.h"
#include "products/gate/GateProduct.h"
#include "products/limiter/LimiterProduct.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaProduct.h"
#include "products/transientshaper/TransientShaperProduct.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace corvid::quenta {

namespace {

// A throwaway instance for one preset; add and parallel change its editor model, and save must
// come after them.
struct Rack
{
    Rack()
    {
        // Hosting is started before the instance is made and before any module is requested.
        hosting::startHosting();
        instance = createPluginInstance(HostContext{1, 1, nullptr});
        model = std::dynamic_pointer_cast<QuentaEditorModel>(instance.editorModel);
        if (!model || !instance.controller)
            throw std::runtime_error("no small modular host instance");
    }

    std::shared_ptr<TipletInstance> add(int lane, int32_t moduleId)
    {
        // Ids count up from 1 in the order of the add calls. A new Rack starts again at 1, so
        // reordering the calls changes the ids the modules get.
        auto module = TipletFactory::instance()->createInstance(moduleId, ++lastId, 1);
        if (!module)
            throw std::runtime_error("a module of the examples cannot be made");
        model->lanes[size_t(lane)].modules.append(module);
        return module;
    }

    void parallel(int k) { model->switches[size_t(k)].setRawValue(1, ParameterSource::user); }

    FactoryPreset save(const char* name) const
    {
        std::ostringstream out;
        instance.controller->savePreset(out);
        return {name, out.str()};
    }

    PluginInstance instance;
    std::shared_ptr<QuentaEditorModel> model;
    uint16_t lastId = 0;
};

} // namespace

std::vector<FactoryPreset> makeFactoryPresets()
{
    std::vector<FactoryPreset> presets;
    {
        Rack rack;
        rack.add(0, gain::kProductId);
        rack.add(1, compressor::kProductId);
        rack.add(2, limiter::kProductId);
        presets.push_back(rack.save("Serial Glue"));
    }
    {
        // Switch 0 joins lanes 1 and 2. Lane 1 stays empty on purpose, which leaves the dry signal
        // beside the compressor.
        Rack rack;
        rack.parallel(0);
        auto squash = rack.add(1, compressor::kProductId);
        auto impl = std::dynamic_pointer_cast<TipletInstanceImpl>(squash);
        // The compressor's own editor model is needed only for its ratio mapper; the value itself
        // is set through the hosted module.
        auto settings = impl ? std::dynamic_pointer_cast<compressor::CompressorEditorModel>(
                                   impl->frontInstance().editorModel)
                             : nullptr;
        if (!settings)
            throw std::runtime_error("the compressor of the examples has no settings");
        const uint32_t front[] = {0};
        // The path call takes a normalised value, so the mapper converts the ratio of 10 first; a
        // bare 10 would not be a ratio here.
        squash->setParameterByPath(compressor::CompressorIndex::ratio, front, settings->ratio.mapper->toNormalised(10.0f));
        rack.add(2, limiter::kProductId);
        presets.push_back(rack.save("Parallel Crush"));
    }
    {
        Rack rack;
        rack.add(0, gate::kProductId);
        rack.add(1, transientshaper::kProductId);
        presets.push_back(rack.save("Gate Then Shape"));
    }
    return presets;
}

} // namespace corvid::quenta
