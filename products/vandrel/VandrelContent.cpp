/*
 * Produces serialized content by setting up live objects and saving them. For the inner host's
 * state it creates a host and three modules, sets their parameters, puts one module in each of
 * three lanes, routes macros to their gains and writes the host out as a string. For a factory
 * preset it sets four parameters on a new plugin instance and lets the controller save it. A
 * missing module, parameter, modulation slot or model throws, so no partly configured content is
 * returned.
 */
#include "products/vandrel/VandrelContent.h"

#include "engine/control/Controller.h"
#include "engine/control/StateBlob.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/filter/FilterModels.h"
#include "products/filter/FilterProduct.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaProduct.h"
#include "products/vandrel/VandrelModels.h"
#include "products/vandrel/VandrelProduct.h"

#include <memory>
#include <sstream>
#include <stdexcept>

namespace corvid::vandrel {

namespace {

// The cast gives null both when the factory returns nothing and when the instance is of another
// class, so one check covers both.
std::shared_ptr<TipletInstanceImpl> createModule(int32_t moduleId, uint16_t instanceId)
{
    auto instance = std::dynamic_pointer_cast<TipletInstanceImpl>(
        TipletFactory::instance()->createInstance(moduleId, instanceId, 1));
    if (!instance)
        throw std::runtime_error("a module of the configuration cannot be created");
    return instance;
}

EditorModel& moduleModel(TipletInstanceImpl& instance)
{
    return *instance.moduleInstance().editorModel;
}

void setRaw(EditorModel& model, int32_t index, ParameterRawData raw)
{
    const auto p = model.getAnyParameter(index);
    if (!p)
        throw std::runtime_error("a parameter of the configuration is missing");
    p->setRaw(raw, ParameterSource::user);
}

// Macro `macro` (0-based) of the host moves parameter `index` of module `module` by `amount`.
void routeMacro(EditorModel& host, int macro, const TipletInstance& module, int32_t index, float amount)
{
    // The target is found by instance id, which is why the modules in makeInnerHostDump each get
    // their own: 2, 3 and 4 beside the host's 1.
    const auto slot = host.addModulation(ModulationSourceId{0xFFFF, static_cast<uint16_t>(macro)},
                                         ModulationTargetId{module.instanceId(), static_cast<uint16_t>(index)});
    if (!slot)
        throw std::runtime_error("a modulation of the configuration cannot be added");
    slot->amount.setRaw(toRawData(amount), ParameterSource::user);
}

} // namespace

std::string makeInnerHostDump()
{
    hosting::startHosting();
    auto host = createModule(quenta::kProductId, 1);
    auto* quentaModel = dynamic_cast<quenta::QuentaEditorModel*>(&moduleModel(*host));
    if (!quentaModel)
        throw std::runtime_error("the small modular host is not what it should be");
    // Refers into the host instance, so it is valid only while host is held.
    quenta::QuentaEditorModel& q = *quentaModel;
    // Nothing of the machine that made it.
    host->moduleInstance().controller->getMetaData().fromString(L"");

    using filter::FilterConstants;
    namespace FilterIndex = filter::FilterIndex;
    auto presence = createModule(filter::kProductId, 2);
    setRaw(moduleModel(*presence), FilterIndex::type, toRawData(int32_t{FilterConstants::peak}));
    setRaw(moduleModel(*presence), FilterIndex::cutoff, toRawData(3000.0f));
    setRaw(moduleModel(*presence), FilterIndex::q, toRawData(0.8f));
    // Gain starts at 0 and is the parameter that macro 0 moves through the route below.
    setRaw(moduleModel(*presence), FilterIndex::gain, toRawData(0.0f));

    auto sparkle = createModule(filter::kProductId, 3);
    setRaw(moduleModel(*sparkle), FilterIndex::type, toRawData(int32_t{FilterConstants::highShelf}));
    setRaw(moduleModel(*sparkle), FilterIndex::cutoff, toRawData(10000.0f));
    setRaw(moduleModel(*sparkle), FilterIndex::q, toRawData(0.707f));
    setRaw(moduleModel(*sparkle), FilterIndex::gain, toRawData(0.0f));

    auto trim = createModule(gain::kProductId, 4);
    // The raw gain is a linear factor: 10^(−12 / 20) = 0.25118864.
    setRaw(moduleModel(*trim), gain::GainIndex::gain, toRawData(0.25118864f)); // −12 dB

    q.lanes[0].modules.append(presence);
    q.lanes[1].modules.append(sparkle);
    q.lanes[2].modules.append(trim);
    // Gain spans 24 dB on the filter and 60 dB on the gain module.
    routeMacro(q, 0, *presence, FilterIndex::gain, 0.25f);
    // An amount is a share of the target's span: 0.25 of 24 dB is 6 dB, and 0.2 of 60 dB is 12 dB,
    // enough to bring the trim from −12 dB to 0 dB.
    routeMacro(q, 1, *sparkle, FilterIndex::gain, 0.25f);
    routeMacro(q, 3, *trim, gain::GainIndex::gain, 0.2f);

    std::ostringstream out;
    StateStream s(StateBlob::newestKnownFormat, 1000, out, StateBlob::hostStateMode);
    host->writeState(s);
    return out.str();
}

const std::vector<FactoryPreset>& factoryPresets()
{
    // Built once, on the first call, so the returned reference stays valid afterwards. Rows are
    // filled by position and must follow the order of FactoryPreset's members.
    static const std::vector<FactoryPreset> presets = {
        {"Utility", "Flat", 0.0f, 0.0f, 0.0f, false},
        {"Vocals", "Presence", 0.5f, 0.2f, -2.0f, false},
        {"Vocals", "Breath and Air", 0.15f, 0.6f, -2.0f, false},
        {"Mix Bus", "Gentle Lift", 0.2f, 0.25f, -1.0f, true},
        {"Guitars", "Bite", 0.7f, 0.1f, -3.0f, false},
        {"Drums", "Overhead Sparkle", 0.1f, 0.8f, -3.0f, false},
    };
    return presets;
}

// Each call starts from a new instance, so nothing carries over from one preset to the next and
// parameters not set here keep that instance's values. For "Bite" it sets 0.7, 0.1, −3 and link
// off. Only these four values are taken from the preset; its two texts are not passed on.
std::string makeFactoryPreset(const FactoryPreset& preset)
{
    PluginInstance instance = createPluginInstance(HostContext{1, 0, nullptr});
    auto model = std::dynamic_pointer_cast<VandrelEditorModel>(instance.editorModel);
    if (!model || !instance.controller)
        throw std::runtime_error("no instance to write the preset with");
    model->midGlisk.setRawValue(preset.midGlisk, ParameterSource::user);
    model->highGlisk.setRawValue(preset.highGlisk, ParameterSource::user);
    model->trim.setRawValue(preset.trimDb, ParameterSource::user);
    model->link.setRawValue(preset.link, ParameterSource::user);
    std::ostringstream out;
    instance.controller->savePreset(out);
    return out.str();
}

} // namespace corvid::vandrel
