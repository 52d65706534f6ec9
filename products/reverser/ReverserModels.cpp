/*
 * Defines the reverser's parameter table and fills the two models bound to it: the editor's, with
 * names, ranges, texts and defaults, and the processor's, with raw values and mappers. Both hand
 * over their six own parameters by position, so the order time, steps, denominator, sync mode,
 * mix, crossfade must agree with ReverserIndex in each list. Limits and defaults come from
 * ReverserConstants on both sides, except the 0 to 1 ranges and the count of two sync modes, which
 * are written out in each model.
 */
#include "products/reverser/ReverserModels.h"

#include "engine/core/SyncFormatters.h"
#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::reverser {

// Built on the first call and shared by every later one; C++ runs the initialiser of a local
// static once even when threads race for it. The order of the builder calls sets the positions:
// the empty place is 412, so the five entries after it take 413 to 417 and the list ends at
// ReverserIndex::count, 418.
const ProductParameterTable& reverserParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtrr"));
        std::vector<ParameterEntry> host;
        // The own parameters lead both lists; the bound is inclusive, giving indices 0 to 5.
        for (int32_t i = 0; i <= ReverserIndex::crossfade; ++i) {
            b.own(i);
            host.push_back(S{S::Group::own, i});
        }
        host.push_back(S{S::Group::defaults, enabled});
        // The reverb's order with one empty place after the multipliers (412), which the
        // version table lists but no parameter fills.
        return b.global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .defaults(enabled)
            .slotMultipliers()
            .empty()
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

ReverserEditorModel::ReverserEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(reverserParameterTable(), descriptor, context)
{
    using C = ReverserConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto timeRange = std::make_shared<ExponentialMapper<float>>(C::timeMin, C::timeMax, 0.0f);
    static const auto stepsRange = std::make_shared<LinearMapper<int32_t>>(C::stepsMin, C::stepsMax);
    static const auto denominatorRange = std::make_shared<EnumMapper<C::SyncDenominator>>(C::denominatorCount);
    static const auto syncModeRange = std::make_shared<EnumMapper<C::SyncMode>>(2);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto timeText = std::make_shared<MsFormatter<float>>();
    static const auto stepsText = std::make_shared<RawFormatter<int32_t>>(false, 3, L"");
    static const auto denominatorText = std::make_shared<SyncDenominatorFormatter>();
    static const auto syncModeText = std::make_shared<SyncModeFormatter>();
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    const wchar_t* const timeHelp = L"How long sections to reverse.";
    // Held in seconds although the name says ms: the default 0.2 is a section of 200 ms.
    time.setup(L"Delay Time (ms)", C::defaultTime, timeRange, timeText, true, timeHelp, false, 1, 2, true);
    steps.setup(L"Delay Time (steps)", C::defaultSteps, stepsRange, stepsText, true, timeHelp, false, 1, 2, true);
    // The default four steps of a sixteenth make one quarter note.
    denominator.setup(L"Delay Denominator", C::Sixteenth, denominatorRange, denominatorText, true, timeHelp, false, 1,
                      2, true);
    syncMode.setup(L"Sync Mode", C::Synchronised, syncModeRange, syncModeText, true,
                   L"When sync is enabled the reverser time will be synchronized to the song tempo.", false, 1, 2,
                   true);
    mix.setup(L"Mix", C::defaultMix, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    // A share of the section, not a time: at 0.1 a 200 ms section fades over its first 20 ms, and
    // 0 switches hard.
    crossfade.setup(L"Crossfade", C::defaultCrossfade, unitRange, percentText, true,
                    L"Time to ramp in/out the reversed audio to avoid pops, in percent of the reversed section "
                    L"length.",
                    false, 1, 2, true);
    // The own list ends with one empty entry.
    bindTable({&time, &steps, &denominator, &syncMode, &mix, &crossfade, nullptr});
}

ReverserEditorModel::~ReverserEditorModel() = default;


ReverserDspModel::ReverserDspModel(HostContext)
{
    using C = ReverserConstants;
    // Each state keeps the address of a mapper that is a member of this same object, so the states
    // of a copied model would still point into the old one.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw) {
        s.raw = raw;
        s.mapper = &mapper;
        // Every control takes modulation; the processor ramps mix and crossfade itself.
        s.modulated = true;
    };
    init(time, timeMapper, toRawData(C::defaultTime));
    init(steps, stepsMapper, toRawData(C::defaultSteps));
    init(denominator, denominatorMapper, toRawData(int32_t{C::Sixteenth}));
    // Stored as int32_t, the type ReverserDsp::process reads the raw bits back as.
    init(syncMode, syncModeMapper, toRawData(int32_t{C::Synchronised}));
    init(mix, mixMapper, toRawData(C::defaultMix));
    init(crossfade, crossfadeMapper, toRawData(C::defaultCrossfade));
    reverserParameterTable().bind(*this, {&time, &steps, &denominator, &syncMode, &mix, &crossfade}, defaults,
                                  globals);
}

ReverserDspModel::~ReverserDspModel() = default;

} // namespace corvid::reverser
