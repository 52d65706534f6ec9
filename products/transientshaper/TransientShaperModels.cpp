/*
 * Sets up the shaper's parameters twice, once for the editor with names, texts and formatters and
 * once for processing with raw values and mappers. Both models bind to one shared table by
 * position, so their lists have to keep the same order as TransientShaperIndex. Defaults and
 * ranges are written separately on each side and have to agree, or a raw value would mean
 * different things in the two models.
 */
#include "products/transientshaper/TransientShaperModels.h"

#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"
#include "products/ParameterLayouts.h"

#include <memory>
#include <stdexcept>

namespace corvid::transientshaper {

const ProductParameterTable& transientShaperParameterTable()
{
    // Built on the first call and then shared. The last index plus one is a count: eight own
    // parameters, of which the first five are the controls.
    static const ProductParameterTable table = ownFirstParameterTable(
        productId("wttr"), TransientShaperIndex::sustainOutput + 1, TransientShaperIndex::clip + 1);
    return table;
}

TransientShaperEditorModel::TransientShaperEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(transientShaperParameterTable(), descriptor, context)
{
    using C = TransientShaperConstants;
    auto percent = [] { return std::make_shared<PercentFormatter<float>>(); };
    auto share = [] { return std::make_shared<LinearMapper<float>>(0.0f, 1.0f); };
    // Zero lies in the middle of this range, at the normalised value 0.5.
    auto signedShare = [] { return std::make_shared<LinearMapper<float>>(-1.0f, 1.0f); };
    attack.setup(L"Attack", 0.0f, signedShare(), percent(), true,
                 L"The amount of amplification or attenuation of the transient.", false, 1, 2, true);
    pump.setup(L"Pump", 0.0f, share(), percent(), true,
               L"The amount of attenuation directly after the transient, emphasizing the transient without "
               L"increasing the level.",
               false, 1, 2, true);
    sustain.setup(L"Sustain", 0.0f, signedShare(), percent(), true,
                  L"The amount of amplification or attenuation of the sustained sound.", false, 1, 2, true);
    // The default of 1 is the geometric middle of 0.2 and 5, as far from either end by ratio.
    speed.setup(L"Speed", 1.0f, std::make_shared<ExponentialMapper<float>>(C::speedMin, C::speedMax, 0.0f), percent(),
                true,
                L"Higher values results in snappier transient modification, and lower values result in smoother "
                L"curves.",
                false, 1, 2, true);
    clip.setup(L"Clip", 0, std::make_shared<BoolMapper>(),
               std::make_shared<BoolFormatter>(toLower(L"On"), toLower(L"Off")), true,
               L"When enabled, the output signal is clipped to 0dB.", false, 1, 2, true);
    transientOutput.setup(L"Transient", 0.0f, share(), percent(), false, L"", false, 2, 0, false);
    pumpOutput.setup(L"Pump", 0.0f, share(), percent(), false, L"", false, 2, 0, false);
    sustainOutput.setup(L"Sustain", 0.0f, share(), percent(), false, L"", false, 2, 0, false);
    // The range ends at stateVersion, so raising that constant extends it too.
    addSidechainSelector({ParameterVersionRange{C::firstVersionWithKeyInput, C::stateVersion, 2}});
    // The position in this list is what tells the two parameters named "Pump", and the two named
    // "Sustain", apart.
    bindTable({&attack, &pump, &sustain, &speed, &clip, &transientOutput, &pumpOutput, &sustainOutput});
}

TransientShaperEditorModel::~TransientShaperEditorModel() = default;


TransientShaperDspModel::TransientShaperDspModel(HostContext)
{
    // The state keeps a pointer to the mapper, which is a member of the same model, so a state
    // must not be used after its model is gone.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool ramped,
                   bool modulated) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = ramped;
        s.modulated = modulated;
    };
    init(attack, attackMapper, toRawData(0.0f), true, true);
    init(pump, pumpMapper, toRawData(0.0f), true, true);
    init(sustain, sustainMapper, toRawData(0.0f), true, true);
    init(speed, speedMapper, toRawData(1.0f), true, true);
    init(clip, clipMapper, toRawData(int32_t{0}), false, true); // a change jumps at the next sub-block
    // The outputs are written by the processor, so they are neither ramped nor modulated.
    init(transientOutput, transientOutputMapper, toRawData(0.0f), false, false);
    init(pumpOutput, pumpOutputMapper, toRawData(0.0f), false, false);
    init(sustainOutput, sustainOutputMapper, toRawData(0.0f), false, false);
    transientShaperParameterTable().bind(
        *this, {&attack, &pump, &sustain, &speed, &clip, &transientOutput, &pumpOutput, &sustainOutput}, defaults,
        globals);
    outputChanges.reserve(3); // the three outputs, each listed at most once per hand-over
}

TransientShaperDspModel::~TransientShaperDspModel() = default;


} // namespace corvid::transientshaper
