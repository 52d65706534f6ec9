/*
 * Lays out the phaser's parameter list once and ties two models to it: an editor model with
 * ranges, texts and help, and a processing model with raw values and mappers. Both constructors
 * hand their six own parameters to the same table in the same order, and that order is what links
 * a knob's parameter to the state the processor reads. Order, Cutoff and Rate take their ranges
 * from PhaserConstants on both sides, so the limits agree.
 */
#include "products/phaser/PhaserModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::phaser {

const ProductParameterTable& phaserParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Built on the first call and shared from then on. The order of the calls sets the positions
    // that PhaserIndex repeats by hand: enabled takes 0, own(0) takes 1 and own(1) takes 2, which
    // is PhaserIndex::cutoff. Moving or inserting an entry shifts those after it, and with them
    // the save order.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtph"))
            .defaults(enabled)
            .own(0) // Order
            .own(1) // Cutoff
            .own(2) // Depth
            .own(3) // Rate
            .own(4) // Spread
            .own(5) // Mix
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
            .slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2},
                   S{S::Group::own, 3}, S{S::Group::own, 4}, S{S::Group::own, 5}})
            .build();
    return table;
}

PhaserEditorModel::PhaserEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(phaserParameterTable(), descriptor, context)
{
    using C = PhaserConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto orderRange = std::make_shared<LinearMapper<int32_t>>(C::orderMin, C::orderMax);
    static const auto cutoffRange = std::make_shared<ExponentialMapper<float>>(C::cutoffMin, C::cutoffMax, 0.0f);
    static const auto rateRange = std::make_shared<ExponentialMapper<float>>(C::rateMin, C::rateMax, 0.0f);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto orderText = std::make_shared<RawFormatter<int32_t>>(false, 3, L"");
    static const auto hzText = std::make_shared<HzFormatter<float>>(false);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    // "Order" changes the filter's structure: no modulation target.
    order.setup(L"Order", C::defaultOrder, orderRange, orderText, false,
                L"A higher order setting will increase the order of the filters used by the phaser, creating a more "
                L"pronounced effect with more peaks and troughs.",
                false, 1, 2, true);
    cutoff.setup(L"Cutoff", C::defaultCutoff, cutoffRange, hzText, true,
                 L"Sets the cutoff of the filters in the phaser, moving the peaks and troughs in the audio spectrum.",
                 false, 1, 2, true);
    depth.setup(L"Depth", 0.5f, unitRange, percentText, true, L"Adjusts the depth of modulation of the cutoff.", false,
                1, 2, true);
    rate.setup(L"Rate", C::defaultRate, rateRange, hzText, true, L"Adjusts the rate of modulation of the cutoff.",
               false, 1, 2, true);
    spread.setup(L"Spread", 0.5f, unitRange, percentText, true,
                 L"Adds a phase offset for the cutoff modulation between the left and right channels, for a stereo "
                 L"widening effect.",
                 false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.",
              false, 1, 2, true);
    // Entry i answers to own(i) in the table: 0 is Order, 5 is Mix.
    bindTable({&order, &cutoff, &depth, &rate, &spread, &mix});
}

PhaserEditorModel::~PhaserEditorModel() = default;


PhaserDspModel::PhaserDspModel(HostContext)
{
    using C = PhaserConstants;
    // The state keeps a pointer to the mapper, not a copy, so the mapper must live as long as the
    // state; here both are members of the same model.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool modulated) {
        s.raw = raw;
        s.mapper = &mapper;
        // The processor glides the coefficients and the mix itself.
        s.modulated = modulated;
    };
    // Held as an int32_t while the other five are floats, so raw has to be read back with the
    // matching type.
    init(order, orderMapper, toRawData(int32_t{C::defaultOrder}), false);
    init(cutoff, cutoffMapper, toRawData(C::defaultCutoff), true);
    // This 0.5, like Spread's 0.5 and Mix's 1.0 below, repeats a literal of the editor model's
    // constructor; change both together, or the two sides start from different values.
    init(depth, depthMapper, toRawData(0.5f), true);
    init(rate, rateMapper, toRawData(C::defaultRate), true);
    init(spread, spreadMapper, toRawData(0.5f), true);
    init(mix, mixMapper, toRawData(1.0f), true);
    // The own states must stand in the same order as in the editor model's bindTable call.
    phaserParameterTable().bind(*this, {&order, &cutoff, &depth, &rate, &spread, &mix}, defaults, globals);
}

PhaserDspModel::~PhaserDspModel() = default;

} // namespace corvid::phaser
