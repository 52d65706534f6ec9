/*
 * Declares the ring modulator's parameters and builds the two models that hold them. One static
 * table fixes the parameter positions, and both the editor model and the processing model bind
 * their five own parameters to it, so the list order Frequency, Spread, Mix, Bias, Rectify has to
 * agree in the table and both constructors. Ranges and defaults are written out once for each side
 * and have to be changed together.
 */
#include "products/ringmod/RingModModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>
#include <utility>
#include <vector>

namespace corvid::ringmod {

// The order of the builder calls sets the positions that RingModIndex names, so inserting or
// moving a call shifts everything after it. Enabled takes 0, the own parameters 1 to 5 and the
// five globals 6 to 10; the slot entries run up to 410, the empty entry is 411, and the five after
// it end at 416, giving the count of 417.
const ProductParameterTable& ringModParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtrm"));
        b.defaults(enabled);
        // The host list is kept apart from the complete one: Enabled first, then the five own
        // parameters, six entries in all.
        std::vector<ParameterEntry> host{S{S::Group::defaults, enabled}};
        for (int32_t i = 0; i < 5; ++i) {
            b.own(i);
            host.push_back(S{S::Group::own, i});
        }
        return b.global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .slotMultipliers()
            .empty() // stores nothing: no parameter of the ring modulator sits here
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host(std::move(host))
            .build();
    }();
    return table;
}

RingModEditorModel::RingModEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(ringModParameterTable(), descriptor, context)
{
    using C = RingModConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto frequencyRange =
        std::make_shared<ExponentialMapper<float>>(C::frequencyMin, C::frequencyMax, 0.0f);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    // Zero lies at the normalised middle, 0.5, which is also where the panel sets the origin of
    // the Rectify knob.
    static const auto rectifyRange = std::make_shared<LinearMapper<float>>(-1.0f, 1.0f);
    static const auto hzText = std::make_shared<HzFormatter<float>>(false);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    frequency.setup(L"Frequency", C::defaultFrequency, frequencyRange, hzText, true,
                    L"The base frequency of the internal oscillator or filter cutoff for the internal noise "
                    L"generator.",
                    false, 1, 2, true);
    spread.setup(L"Spread", 0.0f, unitRange, percentText, true,
                 L"Shifts the frequency of the internal generator slightly for left and right channels to achieve a "
                 L"stereo effect.",
                 false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    bias.setup(L"Bias", 0.0f, unitRange, percentText, true, L"Amount of positive bias to add to the secondary input.",
               false, 1, 2, true);
    rectify.setup(L"Rectify", 0.0f, rectifyRange, percentText, true,
                  L"Amount of positive or negative rectification to apply to the of the secondary input.", false, 1,
                  2, true);
    // Made once per process: an instance copies them once.
    static const std::vector<InputConfigEntry> modulators{
        {L"Sine Oscillator", RingModSource::sine, RingModSource::sine, true},
        {L"Low-pass Noise", RingModSource::lowPassNoise, RingModSource::lowPassNoise, true},
        {L"Band-pass Noise", RingModSource::bandPassNoise, RingModSource::bandPassNoise, true},
        {L"Self", RingModSource::self, RingModSource::self, true}};
    addSidechainSelector({ParameterVersionRange{0, C::stateVersion, 2}}, L"Modulator", modulators, 2);
    // Here -1 is "Self": a choice nobody offers must not square the input.
    sidechainSelector->setUnofferedBus(RingModSource::unoffered);
    // Runs after every setup call, and its order has to match the own indices 0 to 4 in the table:
    // a swap here would attach a parameter to another one's position.
    bindTable({&frequency, &spread, &mix, &bias, &rectify});
}

RingModEditorModel::~RingModEditorModel() = default;


RingModDspModel::RingModDspModel(HostContext)
{
    using C = RingModConstants;
    // The state keeps the address of a mapper that is a member of this same model, so the two have
    // to live and stay in place together.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, float raw) {
        s.raw = toRawData(raw);
        s.mapper = &mapper;
        // The generator ramps the values itself, across each block.
        s.modulated = true;
    };
    // These starting values equal the editor model's defaults, so both sides agree before any
    // change is sent.
    init(frequency, frequencyMapper, C::defaultFrequency);
    init(spread, spreadMapper, 0.0f);
    init(mix, mixMapper, 1.0f);
    init(bias, biasMapper, 0.0f);
    init(rectify, rectifyMapper, 0.0f);
    ringModParameterTable().bind(*this, {&frequency, &spread, &mix, &bias, &rectify}, defaults, globals);
}

RingModDspModel::~RingModDspModel() = default;

} // namespace corvid::ringmod
