/*
 * Sets up the delay's settings for both sides: an editor model with names, ranges, texts and help,
 * and a processor model with raw values and mappers. Both bind their parameters to the one table
 * from delayParameterTable, in the same order. Each constructor gives its own starting values, so
 * a changed default has to be changed in both. DelayDsp later reads the processor model's raw
 * values, and the sync mode decides which of the time settings it uses.
 */
#include "products/delay/DelayModels.h"

#include "engine/core/SyncFormatters.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::delay {

// Built on the first call and kept for the life of the process, so both models can bind to the
// same object by reference.
const ProductParameterTable& delayParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtdl"));
        b.defaults(enabled);
        // The host's list is gathered beside the builder's own entries, starting with the enabled
        // switch, and is handed over just before build.
        std::vector<ParameterEntry> host{S{S::Group::defaults, enabled}};
        for (int32_t i = 0; i < DelayIndex::mix; ++i) {
            b.own(i);
            host.push_back(S{S::Group::own, i});
        }
        return b.global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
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

// The first instance makes the ranges and texts below and later ones share them, so nothing
// specific to one instance may go into them.
DelayEditorModel::DelayEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(delayParameterTable(), descriptor, context)
{
    using C = DelayConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto timeRange = std::make_shared<ExponentialMapper<float>>(C::timeMin, C::timeMax, 0.0f);
    static const auto stepsRange = std::make_shared<LinearMapper<int32_t>>(C::stepsMin, C::stepsMax);
    static const auto denominatorRange = std::make_shared<EnumMapper<C::SyncDenominator>>(C::denominatorCount);
    // Two modes, Free and synchronised: DelayDsp::targetTime treats whatever is not Free as
    // synchronised.
    static const auto syncModeRange = std::make_shared<EnumMapper<C::SyncMode>>(2);
    // Shared by feedback, duck and mix, so a change of range for one of them needs a mapper of its
    // own. The top value 1 matters for feedback: the echo then returns to the lines at full
    // strength and does not die away.
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    // DelayDsp uses the pan's normalised place from 0 to 1 rather than this value. The default 0
    // lies halfway, at 0.5, where both sides get the same gain.
    static const auto panRange = std::make_shared<LinearMapper<float>>(-1.0f, 1.0f);
    static const auto pingPongRange = std::make_shared<BoolMapper>();
    static const auto timeText = std::make_shared<MsFormatter<float>>();
    static const auto stepsText = std::make_shared<RawFormatter<int32_t>>(false, 3, L"");
    static const auto denominatorText = std::make_shared<SyncDenominatorFormatter>();
    static const auto syncModeText = std::make_shared<SyncModeFormatter>();
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto panText = std::make_shared<PanFormatter<float>>();
    static const auto onOffText = std::make_shared<BoolFormatter>(toLower(L"On"), toLower(L"Off"));
    // Three settings share this text because all of them set the delay's length: the time while
    // the mode is Free, steps and denominator together otherwise.
    const wchar_t* const timeHelp = L"How long the delay is.";
    time.setup(L"Delay Time (ms)", C::defaultTime, timeRange, timeText, true, timeHelp, false, 1, 2, true);
    steps.setup(L"Delay Time (steps)", C::defaultSteps, stepsRange, stepsText, true, timeHelp, false, 1, 2, true);
    denominator.setup(L"Delay Denominator", C::Sixteenth, denominatorRange, denominatorText, true, timeHelp, false, 1,
                      2, true);
    syncMode.setup(L"Sync Mode", C::Free, syncModeRange, syncModeText, true,
                   L"When sync is enabled the delay time will be synchronized to the song tempo.", false, 1, 2, true);
    feedback.setup(L"Feedback", 0.0f, unitRange, percentText, true,
                   L"The feedback setting will cause the delayed sound to feed back into the delay. This will create "
                   L"an exponentially decaying echo.",
                   false, 1, 2, true);
    pan.setup(L"Pan", 0.0f, panRange, panText, true, L"Adjust the panning of the delayed sound.", false, 1, 2, true);
    pingPong.setup(L"Ping-Pong", 0, pingPongRange, onOffText, true,
                   L"Swaps the left and the right channel of the delayed sound when it is fed back into the delay. "
                   L"When combined with panning this will make the echo bounce back and forth between the speakers.",
                   false, 1, 2, true);
    duck.setup(L"Duck", 0.0f, unitRange, percentText, true,
               L"When duck is turned up, the output volume from the delay will automatically be lowered when the "
               L"input volume is high.",
               false, 1, 2, true);
    mix.setup(L"Mix", C::defaultMix, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    // The own list ends with one empty entry.
    bindTable({&time, &steps, &denominator, &syncMode, &feedback, &pan, &pingPong, &duck, &mix, nullptr});
}

DelayEditorModel::~DelayEditorModel() = default;


DelayDspModel::DelayDspModel(HostContext)
{
    using C = DelayConstants;
    // Fills in one processor-side parameter. The value goes in as raw data without passing through
    // the mapper, so it must already be in the parameter's own units and type.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw) {
        s.raw = raw;
        // Kept by address, so the mapper has to live as long as the state that uses it.
        s.mapper = &mapper;
        // Every control takes modulation; the processor ramps what it needs itself.
        s.modulated = true;
    };
    init(time, timeMapper, toRawData(C::defaultTime));
    init(steps, stepsMapper, toRawData(C::defaultSteps));
    // The enum is turned into int32_t first, because DelayDsp reads these bits back with
    // fromRawData<int32_t>; another width or type would be misread.
    init(denominator, denominatorMapper, toRawData(int32_t{C::Sixteenth}));
    init(syncMode, syncModeMapper, toRawData(int32_t{C::Free}));
    init(feedback, feedbackMapper, toRawData(0.0f));
    init(pan, panMapper, toRawData(0.0f));
    // Stored as an integer although it is a switch; the processor looks at its lowest bit.
    init(pingPong, pingPongMapper, toRawData(int32_t{0}));
    // With 0 the ducking factor is 10 × 0 × 0 = 0, so the input's level leaves the echo alone.
    init(duck, duckMapper, toRawData(0.0f));
    init(mix, mixMapper, toRawData(C::defaultMix));
    // Parameters are matched to the table by position. This order is the one DelayEditorModel
    // passes to bindTable, so a setting added or moved in one list has to be added or moved in the
    // other.
    delayParameterTable().bind(*this, {&time, &steps, &denominator, &syncMode, &feedback, &pan, &pingPong, &duck, &mix},
                               defaults, globals);
}

DelayDspModel::~DelayDspModel() = default;

} // namespace corvid::delay
