/*
 * Defines the bitcrush's controls twice, once for the editor with ranges, texts and help, and once
 * for processing with raw values and mappers, and ties both to one parameter table. Each model's
 * constructor first sets up its seven members and then binds them to the table by position. The
 * order Rate, Bits, ADC Quality, DAC Quality, Dither, Quantize, Mix therefore has to agree between
 * the table's own numbers and both bind lists. The starting values are written out on both sides
 * and have to be changed together.
 */
#include "products/bitcrush/BitcrushModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::bitcrush {

const ProductParameterTable& bitcrushParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Built on the first call and shared by both models from then on. The order of the calls gives
    // the positions in BitcrushIndex: enabled is 0, own 0 to 5 take 1 to 6, the four globals 7 to
    // 10, and the slot triples with the configuration version fill 11 to 311, so Mix lands on 312.
    // An entry inserted here shifts those behind it. The host list is ordered separately: there
    // Mix directly follows Quantize.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtbc"))
            .defaults(enabled)
            .own(0) // Rate
            .own(1) // Bits
            .own(2) // ADC Quality
            .own(3) // DAC Quality
            .own(4) // Dither
            .own(5) // Quantize
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
            .own(6) // Mix
            .slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2},
                   S{S::Group::own, 3}, S{S::Group::own, 4}, S{S::Group::own, 5}, S{S::Group::own, 6}})
            .build();
    return table;
}

BitcrushEditorModel::BitcrushEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(bitcrushParameterTable(), descriptor, context)
{
    using C = BitcrushConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto rateRange = std::make_shared<ExponentialMapper<float>>(C::rateMin, C::rateMax, 0.0f);
    static const auto bitsRange = std::make_shared<LinearMapper<float>>(C::bitsMin, C::bitsMax);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto hzText = std::make_shared<HzFormatter<float>>(false);
    static const auto bitsText = std::make_shared<RawFormatter<float>>(false, 2, L"");
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    // The help text's lower limit is rounded; the range really starts at 44100 / 256 Hz.
    rate.setup(L"Rate", C::rateMax, rateRange, hzText, true, L"Down sample the signal to a minimum of 200 Hz.", false,
               1, 2, true);
    bits.setup(L"Bits", C::bitsMax, bitsRange, bitsText, true,
               L"Quantize the amplitude of each sample of the signal. A lower value will result in a more distorted "
               L"sound.",
               false, 1, 2, true);
    adcQuality.setup(L"ADC Quality", 1.0f, unitRange, percentText, true,
                     L"Quality of the analog-to-digital conversion. A lower value will add dissonant aliasing in the "
                     L"low frequencies.",
                     false, 1, 2, true);
    dacQuality.setup(L"DAC Quality", 0.0f, unitRange, percentText, true,
                     L"Quality of the digital-to-analog conversion. A lower value will add dissonant aliasing in the "
                     L"high frequencies.",
                     false, 1, 2, true);
    dither.setup(L"Dither", 0.0f, unitRange, percentText, true,
                 L"Adds noise to the signal in order to reduce distortion caused by quantization.", false, 1, 2, true);
    quantize.setup(L"Quantize", 1.0f, unitRange, percentText, true,
                   L"Adjust dry/wet mix for the quantization part of the algorithm.", false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    // A pointer's place in this list is its own number in the table: mix, the seventh, answers to
    // own(6).
    bindTable({&rate, &bits, &adcQuality, &dacQuality, &dither, &quantize, &mix});
}

BitcrushEditorModel::~BitcrushEditorModel() = default;


BitcrushDspModel::BitcrushDspModel(HostContext)
{
    using C = BitcrushConstants;
    // Every control glides between sub-blocks and takes modulation.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, float raw) {
        // Held in the control's own unit, such as 44100 for Rate, not as a knob position.
        s.raw = toRawData(raw);
        // Points into this same model, whose mappers are declared ahead of the states; a copied
        // model's states would still point at the mappers of the first.
        s.mapper = &mapper;
        s.ramped = true;
        s.modulated = true;
    };
    init(rate, rateMapper, C::rateMax);
    init(bits, bitsMapper, C::bitsMax);
    init(adcQuality, unitMapper, 1.0f);
    init(dacQuality, unitMapper, 0.0f);
    init(dither, unitMapper, 0.0f);
    init(quantize, unitMapper, 1.0f);
    init(mix, unitMapper, 1.0f);
    bitcrushParameterTable().bind(*this, {&rate, &bits, &adcQuality, &dacQuality, &dither, &quantize, &mix}, defaults,
                                  globals);
}

BitcrushDspModel::~BitcrushDspModel() = default;

} // namespace corvid::bitcrush
