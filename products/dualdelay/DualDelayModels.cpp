/*
 * Builds the dual delay's parameter table and binds the seven own parameters of both models to it.
 * The table is made once, on the first call, and shared from then on. The editor model gives each
 * parameter its name, range and text format, while the processing model gives each state a
 * starting value and a mapper. Both list their parameters in the order DualDelayIndex numbers
 * them, and that order is what matches one side to the other.
 */
#include "products/dualdelay/DualDelayModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>
#include <utility>
#include <vector>

namespace corvid::dualdelay {

const ProductParameterTable& dualDelayParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtdd"));
        std::vector<ParameterEntry> host;
        for (int32_t i = 0; i <= DualDelayIndex::mix; ++i) {
            b.own(i);
            host.push_back(S{S::Group::own, i});
        }
        // "Enabled" last: hosts find the bypass by its place in the list, wherever it sits.
        host.push_back(S{S::Group::defaults, enabled});
        // The order of these calls must agree with DualDelayIndex. Seven own entries and six
        // globals come to 13, so `enabled` at 413 leaves 400 places for the slots, and the five
        // defaults end the list at 418, its `count`.
        return b.global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .global(sourceMaxedOut)
            .slots()
            .defaults(enabled)
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .defaults(locked)
            .host(std::move(host))
            .build();
    }();
    return table;
}

DualDelayEditorModel::DualDelayEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(dualDelayParameterTable(), descriptor, context)
{
    using C = DualDelayConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto timeRange = std::make_shared<ExponentialMapper<float>>(C::timeMin, C::timeMax, 0.0f);
    static const auto ratioRange = std::make_shared<ExponentialMapper<float>>(C::ratioMin, C::ratioMax, 0.0f);
    static const auto decayRange = std::make_shared<ExponentialMapper<float>>(C::decayMin, C::decayMax, 0.0f);
    // These bounds, and Tone's below, are written out again in the processing model's mappers.
    // Change both together, or the two sides will map the same parameter over different ranges.
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto toneRange = std::make_shared<LinearMapper<float>>(-1.0f, 1.0f);
    static const auto timeText = std::make_shared<MsFormatter<float>>();
    static const auto ratioText = std::make_shared<RawFormatter<float>>(false, 3, L"");
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    time.setup(L"Time", C::defaultTime, timeRange, timeText, true, L"", false, 1, 2, true);
    ratio.setup(L"Ratio", C::defaultRatio, ratioRange, ratioText, true, L"", false, 1, 2, true);
    decay.setup(L"Decay", C::defaultDecay, decayRange, timeText, true, L"", false, 1, 2, true);
    crosstalk.setup(L"Crosstalk", C::defaultCrosstalk, unitRange, percentText, true, L"", false, 1, 2, true);
    spread.setup(L"Spread", C::defaultSpread, unitRange, percentText, true, L"", false, 1, 2, true);
    tone.setup(L"Tone", C::defaultTone, toneRange, percentText, true, L"", false, 1, 2, true);
    mix.setup(L"Mix", C::defaultMix, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    // Matched by position: Time must stay at 0 and Mix at 6, as in the processing model's list.
    bindTable({&time, &ratio, &decay, &crosstalk, &spread, &tone, &mix});
}

DualDelayEditorModel::~DualDelayEditorModel() = default;


DualDelayDspModel::DualDelayDspModel(HostContext)
{
    using C = DualDelayConstants;
    // The state keeps the mapper's address, so each mapper has to live as long as its state; here
    // both are members of the same model.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, float raw) {
        s.raw = toRawData(raw);
        s.mapper = &mapper;
        // Host automation glides across a block's sub-blocks.
        s.ramped = true;
        s.modulated = true;
    };
    // Raw values are in plain units, which the DSP reads directly: 0.2 s at 48 kHz is a tap of
    // 9600 frames for line A, and the default ratio of 0.618034 makes line B's 5933.
    init(time, timeMapper, C::defaultTime);
    init(ratio, ratioMapper, C::defaultRatio);
    init(decay, decayMapper, C::defaultDecay);
    init(crosstalk, crosstalkMapper, C::defaultCrosstalk);
    init(spread, spreadMapper, C::defaultSpread);
    init(tone, toneMapper, C::defaultTone);
    init(mix, mixMapper, C::defaultMix);
    dualDelayParameterTable().bind(*this, {&time, &ratio, &decay, &crosstalk, &spread, &tone, &mix}, defaults,
                                   globals);
}

DualDelayDspModel::~DualDelayDspModel() = default;

} // namespace corvid::dualdelay
