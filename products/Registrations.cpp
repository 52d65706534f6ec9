// Every product enters the registry from this one unit: initialisers of one unit run
// in definition order, so the slots follow the product table (across units the order
// would be up to the linker).

#include "products/hostproxy/HostProxyProduct.h"
#include "products/compressor/CompressorProduct.h"
#include "products/compressor/CompressorPanel.h"
#include "products/gondra/GondraEditor.h"
#include "products/gondra/GondraProduct.h"
#include "products/pitchshift/PitchShiftPanel.h"
#include "products/pitchshift/PitchShiftProduct.h"
#include "products/quickeq/QuickEqPanel.h"
#include "products/quickeq/QuickEqProduct.h"
#include "products/torvax/TorvaxEditor.h"
#include "products/torvax/TorvaxProduct.h"
#include "products/chorus/ChorusPanel.h"
#include "products/chorus/ChorusProduct.h"
#include "products/stereo/StereoPanel.h"
#include "products/stereo/StereoProduct.h"
#include "products/filter/FilterPanel.h"
#include "products/filter/FilterProduct.h"
#include "products/phasedistortion/PhaseDistortionPanel.h"
#include "products/phasedistortion/PhaseDistortionProduct.h"
#include "products/limiter/LimiterProduct.h"
#include "products/limiter/LimiterPanel.h"
#include "products/ravelon/RavelonEditor.h"
#include "products/ravelon/RavelonProduct.h"
#include "products/bitcrush/BitcrushPanel.h"
#include "products/bitcrush/BitcrushProduct.h"
#include "products/vandrel/VandrelEditor.h"
#include "products/vandrel/VandrelProduct.h"
#include "products/gate/GateProduct.h"
#include "products/gate/GatePanel.h"
#include "products/flanger/FlangerPanel.h"
#include "products/flanger/FlangerProduct.h"
#include "products/trancegate/TranceGatePanel.h"
#include "products/trancegate/TranceGateProduct.h"
#include "products/vocalfilter/VocalFilterPanel.h"
#include "products/vocalfilter/VocalFilterProduct.h"
#include "products/unison/UnisonPanel.h"
#include "products/unison/UnisonProduct.h"
#include "products/transientshaper/TransientShaperProduct.h"
#include "products/transientshaper/TransientShaperPanel.h"
#include "products/ladder/LadderPanel.h"
#include "products/ladder/LadderProduct.h"
#include "products/equalizer/EqualizerEditor.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/dynamics/DynamicsProduct.h"
#include "products/dynamics/DynamicsPanel.h"
#include "products/combfilter/CombFilterPanel.h"
#include "products/combfilter/CombFilterProduct.h"
#include "products/gain/GainPanel.h"
#include "products/gain/GainProduct.h"
#include "products/haas/HaasPanel.h"
#include "products/haas/HaasProduct.h"
#include "products/resonator/ResonatorPanel.h"
#include "products/resonator/ResonatorProduct.h"
#include "products/dualdelay/DualDelayPanel.h"
#include "products/dualdelay/DualDelayProduct.h"
#include "products/delay/DelayPanel.h"
#include "products/delay/DelayProduct.h"
#include "products/ringmod/RingModPanel.h"
#include "products/ringmod/RingModProduct.h"
#include "products/reverser/ReverserPanel.h"
#include "products/reverser/ReverserProduct.h"
#include "products/tapestop/TapeStopPanel.h"
#include "products/tapestop/TapeStopProduct.h"
#include "products/frequencyshifter/FrequencyShifterPanel.h"
#include "products/frequencyshifter/FrequencyShifterProduct.h"
#include "products/quenta/QuentaEditor.h"
#include "products/quenta/QuentaProduct.h"
#include "products/phaser/PhaserPanel.h"
#include "products/phaser/PhaserProduct.h"
#include "products/graphiceq/GraphicEqEditor.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/distortion/DistortionPanel.h"
#include "products/distortion/DistortionProduct.h"
#include "products/reverb/ReverbPanel.h"
#include "products/reverb/ReverbProduct.h"
#include "products/EntryPoints.h"

#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/ui/editor/ProductEditor.h"

#include <array>

namespace corvid {
namespace {

// Turns a registration into an expression with a bool result, so that it can stand as an element
// of the array below and run while the library's static objects are initialised. The two functions
// are passed on as pointers and are not called here. Code reached from this point runs before the
// dynamic initialisers further down in this unit, so it must not rely on objects they set up.
bool registerProduct(int32_t id, DescribeFunction describe, CreateFunction create)
{
    return ModuleRegistry::add(id, describe, create);
}

// A product that builds no editor of its own yet gets the parameter-list editor, made right
// after its controller as every editor is, so each product is usable and has its undo
// history. The hidden host proxy is never shown and keeps none.
template <CreateFunction create>
PluginInstance withEditor(HostContext context)
{
    PluginInstance instance = create(context);
    ensureParameterListEditor(instance, context.hostKind);
    return instance;
}

// A product with a panel of its own gets the product editor showing it.
template <CreateFunction create, typename Panel>
PluginInstance withPanel(HostContext context)
{
    // The product's create function is a template argument, not a captured value, so each pair of
    // product and panel becomes a plain function of its own. Its address can be stored as a
    // CreateFunction, which a lambda with captures could not be. An exception from create passes
    // straight through, before any editor work starts.
    PluginInstance instance = create(context);
    // This has to follow create, because the editor is attached to the instance that create
    // returned. The panel's type is fixed at compile time, so giving a product another panel means
    // changing its row in the table below and nothing here.
    ensureProductEditor<Panel>(instance, context.hostKind);
    return instance;
}

// A product with an editor class of its own, which picks its presentation by host kind.
template <CreateFunction create, typename OwnEditor>
PluginInstance withOwnEditor(HostContext context)
{
    // The context goes to create first and is read again below for its host kind, so it must not
    // be moved into this call.
    PluginInstance instance = create(context);
    // An editor that create has already set is kept, so this never replaces one. An instance that
    // lacks its controller or its editor model is left without an editor, since the editor class
    // is constructed on the controller. The editor is given the instance's own controller pointer,
    // so both work on the same object, and the host kind is passed along for the editor's
    // constructor to use.
    if (!instance.editor && instance.controller && instance.editorModel)
        instance.editor = std::make_shared<OwnEditor>(instance.controller, context.hostKind);
    return instance;
}

// One flag per product, in table order; elements initialise in order.
const std::array<bool, kProductCount> registered = {
    registerProduct(hostproxy::kProductId, hostproxy::makePluginDescriptor, hostproxy::createPluginInstance),
    registerProduct(compressor::kProductId, compressor::makePluginDescriptor, withPanel<compressor::createPluginInstance, compressor::CompressorPanel>),
    registerProduct(gondra::kProductId, gondra::makePluginDescriptor, withOwnEditor<gondra::createPluginInstance, gondra::GondraEditor>),
    registerProduct(pitchshift::kProductId, pitchshift::makePluginDescriptor, withPanel<pitchshift::createPluginInstance, pitchshift::PitchShiftPanel>),
    registerProduct(quickeq::kProductId, quickeq::makePluginDescriptor, withPanel<quickeq::createPluginInstance, quickeq::QuickEqPanel>),
    registerProduct(torvax::kProductId, torvax::makePluginDescriptor, withOwnEditor<torvax::createPluginInstance, torvax::TorvaxEditor>),
    registerProduct(chorus::kProductId, chorus::makePluginDescriptor, withPanel<chorus::createPluginInstance, chorus::ChorusPanel>),
    registerProduct(stereo::kProductId, stereo::makePluginDescriptor, withPanel<stereo::createPluginInstance, stereo::StereoPanel>),
    registerProduct(filter::kProductId, filter::makePluginDescriptor, withPanel<filter::createPluginInstance, filter::FilterPanel>),
    registerProduct(phasedistortion::kProductId, phasedistortion::makePluginDescriptor, withPanel<phasedistortion::createPluginInstance, phasedistortion::PhaseDistortionPanel>),
    registerProduct(limiter::kProductId, limiter::makePluginDescriptor, withPanel<limiter::createPluginInstance, limiter::LimiterPanel>),
    registerProduct(ravelon::kProductId, ravelon::makePluginDescriptor, withOwnEditor<ravelon::createPluginInstance, ravelon::RavelonEditor>),
    registerProduct(bitcrush::kProductId, bitcrush::makePluginDescriptor, withPanel<bitcrush::createPluginInstance, bitcrush::BitcrushPanel>),
    registerProduct(vandrel::kProductId, vandrel::makePluginDescriptor, withOwnEditor<vandrel::createPluginInstance, vandrel::VandrelEditor>),
    registerProduct(gate::kProductId, gate::makePluginDescriptor, withPanel<gate::createPluginInstance, gate::GatePanel>),
    registerProduct(flanger::kProductId, flanger::makePluginDescriptor, withPanel<flanger::createPluginInstance, flanger::FlangerPanel>),
    registerProduct(trancegate::kProductId, trancegate::makePluginDescriptor, withPanel<trancegate::createPluginInstance, trancegate::TranceGatePanel>),
    registerProduct(vocalfilter::kProductId, vocalfilter::makePluginDescriptor, withPanel<vocalfilter::createPluginInstance, vocalfilter::VocalFilterPanel>),
    registerProduct(unison::kProductId, unison::makePluginDescriptor, withPanel<unison::createPluginInstance, unison::UnisonPanel>),
    registerProduct(transientshaper::kProductId, transientshaper::makePluginDescriptor, withPanel<transientshaper::createPluginInstance, transientshaper::TransientShaperPanel>),
    registerProduct(ladder::kProductId, ladder::makePluginDescriptor, withPanel<ladder::createPluginInstance, ladder::LadderPanel>),
    registerProduct(equalizer::kProductId, equalizer::makePluginDescriptor, withOwnEditor<equalizer::createPluginInstance, equalizer::EqualizerEditor>),
    registerProduct(dynamics::kProductId, dynamics::makePluginDescriptor, withPanel<dynamics::createPluginInstance, dynamics::DynamicsPanel>),
    registerProduct(combfilter::kProductId, combfilter::makePluginDescriptor, withPanel<combfilter::createPluginInstance, combfilter::CombFilterPanel>),
    registerProduct(gain::kProductId, gain::makePluginDescriptor, withPanel<gain::createPluginInstance, gain::GainPanel>),
    registerProduct(haas::kProductId, haas::makePluginDescriptor, withPanel<haas::createPluginInstance, haas::HaasPanel>),
    registerProduct(resonator::kProductId, resonator::makePluginDescriptor, withPanel<resonator::createPluginInstance, resonator::ResonatorPanel>),
    registerProduct(dualdelay::kProductId, dualdelay::makePluginDescriptor, withPanel<dualdelay::createPluginInstance, dualdelay::DualDelayPanel>),
    registerProduct(delay::kProductId, delay::makePluginDescriptor, withPanel<delay::createPluginInstance, delay::DelayPanel>),
    registerProduct(ringmod::kProductId, ringmod::makePluginDescriptor, withPanel<ringmod::createPluginInstance, ringmod::RingModPanel>),
    registerProduct(reverser::kProductId, reverser::makePluginDescriptor, withPanel<reverser::createPluginInstance, reverser::ReverserPanel>),
    registerProduct(tapestop::kProductId, tapestop::makePluginDescriptor, withPanel<tapestop::createPluginInstance, tapestop::TapeStopPanel>),
    registerProduct(frequencyshifter::kProductId, frequencyshifter::makePluginDescriptor, withPanel<frequencyshifter::createPluginInstance, frequencyshifter::FrequencyShifterPanel>),
    registerProduct(quenta::kProductId, quenta::makePluginDescriptor, withOwnEditor<quenta::createPluginInstance, quenta::QuentaEditor>),
    registerProduct(phaser::kProductId, phaser::makePluginDescriptor, withPanel<phaser::createPluginInstance, phaser::PhaserPanel>),
    registerProduct(graphiceq::kProductId, graphiceq::makePluginDescriptor, withOwnEditor<graphiceq::createPluginInstance, graphiceq::GraphicEqEditor>),
    registerProduct(distortion::kProductId, distortion::makePluginDescriptor, withPanel<distortion::createPluginInstance, distortion::DistortionPanel>),
    registerProduct(reverb::kProductId, reverb::makePluginDescriptor, withPanel<reverb::createPluginInstance, reverb::ReverbPanel>),
};

} // namespace
} // namespace corvid

// Never called: referring to every registration keeps it in the engine.
extern "C" __attribute__((visibility("default"), used)) bool __ref__()
{
    // The C linkage gives this function an unmangled name, default visibility exports it even from
    // a build that hides symbols, and the used attribute makes the compiler emit it although
    // nothing here calls it. Together they give the linker a root from which the references below
    // are reachable.
    bool all = true;
    // Reading the flags ties this function to the array, and so to the initialisers that register
    // the products. One false flag makes the result false. An array with fewer rows than
    // kProductCount would have its remaining elements set to false and give false as well, while a
    // surplus row does not compile.
    for (bool flag : corvid::registered)
        all = all && flag;
// Each id expands to five addresses, one per entry point, and the id is pasted onto the end of
// each name: an id X gives VSTPluginMain_X, GetPluginFactory_X and so on. A list of two ids would
// therefore give ten elements. The expansion ends in a comma so that consecutive ids join into one
// initialiser list, where a trailing comma is allowed. All five functions must be declared for
// every id in the list, or this unit does not compile.
#define CORVID_REFER_TO_ENTRY_POINTS(id)                                                                               \
    reinterpret_cast<const void*>(&VSTPluginMain_##id), reinterpret_cast<const void*>(&GetPluginFactory_##id),         \
        reinterpret_cast<const void*>(&ACFRegisterPlugin_##id),                                                        \
        reinterpret_cast<const void*>(&WUJAudioUnitFactory_##id),                                                      \
        reinterpret_cast<const void*>(&WUJAudioUnitLegacyEntryPoint_##id),
    // The list macro takes the name of the macro above and applies it to its ids. The volatile
    // elements oblige the compiler to read every address at run time. Without that it could reason
    // that a function's address is never null, fold the checks below to true and drop the table,
    // and with it the references that keep the entry points linked.
    static const void* const volatile entryPoints[] = {CORVID_ENTRY_POINT_PRODUCTS(CORVID_REFER_TO_ENTRY_POINTS)};
#undef CORVID_REFER_TO_ENTRY_POINTS
    // Each pass copies an element into entry before the test, so every volatile read takes place
    // even once the result is already false.
    for (const void* entry : entryPoints)
        all = all && entry != nullptr;
    // True means that every registration reported success and that no entry point's address is
    // null.
    return all;
}
