/*
 * Defines the chorus' parameter table and sets up the editor and processing models attached to it.
 * The table numbers the six own parameters 0 to 5, and each model hands over its members as a list
 * in that same order, so position alone ties a table entry to a member. The two models hold
 * separate ranges and defaults, which have to stay equal for both sides to read a value alike.
 */
#include "products/chorus/ChorusModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::chorus {

// Built on the first call and kept for the rest of the process, so the returned reference stays
// valid; C++ makes that first initialisation thread-safe.
const ProductParameterTable& chorusParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // ChorusIndex writes down the order of these calls: enabled at 0, then own(n) at n + 1, so
    // Taps, own(5), sits at 6. Moving an entry means changing those constants too.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtch"))
            .defaults(enabled)
            .own(0) // Delay
            .own(1) // Rate
            .own(2) // Depth
            .own(3) // Spread
            .own(4) // Mix
            .own(5) // Taps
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

ChorusEditorModel::ChorusEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(chorusParameterTable(), descriptor, context)
{
    using C = ChorusConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto timeRange = std::make_shared<ExponentialMapper<float>>(C::timeMin, C::timeMax, 0.0f);
    static const auto rateRange = std::make_shared<ExponentialMapper<float>>(C::rateMin, C::rateMax, 0.0f);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto tapsRange = std::make_shared<BoolMapper>();
    static const auto timeText = std::make_shared<MsFormatter<float>>();
    static const auto rateText = std::make_shared<HzFormatter<float>>(false);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    // Off is two voices (the dry signal and one delayed), on is three.
    static const auto tapsText = std::make_shared<BoolFormatter>(L"3", L"2");
    delay.setup(L"Delay", C::defaultTime, timeRange, timeText, true, L"The average delay for the delayed voices.",
                false, 1, 2, true);
    rate.setup(L"Rate", C::defaultRate, rateRange, rateText, true, L"The frequency of how fast to vary the delay.",
               false, 1, 2, true);
    // Shares Delay's range and default. With both at the top the read reaches 0.1 + 0.1 = 0.2 s,
    // exactly ChorusDsp::lineSeconds, so a larger timeMax needs longer lines as well.
    depth.setup(L"Depth", C::defaultTime, timeRange, timeText, true, L"How much to vary the delay.", false, 1, 2,
                true);
    spread.setup(L"Spread", 1.0f, unitRange, percentText, true,
                 L"Stereo width of the effect. A lower value will go towards a mono output.", false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.",
              false, 1, 2, true);
    taps.setup(L"Taps", 0, tapsRange, tapsText, true, L"The number of chorus voices.", false, 1, 2, true);
    bindTable({&delay, &rate, &depth, &spread, &mix, &taps});
}

ChorusEditorModel::~ChorusEditorModel() = default;


ChorusDspModel::ChorusDspModel(HostContext)
{
    using C = ChorusConstants;
    // The state keeps the mapper's address, not a copy, so the mapper has to live as long as the
    // state; here both are members of one model.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw) {
        s.raw = raw;
        s.mapper = &mapper;
        // Every control takes modulation; the processor glides and ramps them itself.
        s.modulated = true;
    };
    init(delay, delayMapper, toRawData(C::defaultTime));
    init(rate, rateMapper, toRawData(C::defaultRate));
    init(depth, depthMapper, toRawData(C::defaultTime));
    init(spread, spreadMapper, toRawData(1.0f));
    init(mix, mixMapper, toRawData(1.0f));
    // The raw zero is made from an int32_t, not a float as above: Taps is a switch, and zero means
    // two voices.
    init(taps, tapsMapper, toRawData(int32_t{0}));
    chorusParameterTable().bind(*this, {&delay, &rate, &depth, &spread, &mix, &taps}, defaults, globals);
}

ChorusDspModel::~ChorusDspModel() = default;

} // namespace corvid::chorus
