/*
 * Sets up the limiter's own parameters twice, once for the editor and once for audio processing,
 * and ties both sets to one table that fixes their order. The table is built on first use and
 * knows the own parameters only by number. Each model's constructor gives its seven parameters
 * their starting values and ranges, then binds a list of pointers whose positions answer those
 * numbers. The two constructors therefore have to agree on order, starting values and ranges.
 */
#include "products/limiter/LimiterModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::limiter {

namespace {

// Each call makes a new mapper, so input and output gain do not share one.
std::shared_ptr<ExponentialMapper<float>> limiterGainMapper()
{
    return std::make_shared<ExponentialMapper<float>>(LimiterConstants::gainMin, LimiterConstants::gainMax, 0.0f);
}

} // namespace

const ProductParameterTable& limiterParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // A local static is built once, by the first caller, while other threads wait. The order of
    // the builder calls is the order of the list: enabled lands at 0, own 0 to 4 at 1 to 5, and
    // own 5 and 6 at 311 and 312, after the slot triples. Inserting or moving an entry shifts
    // everything behind it, and the LimiterIndex constants have to follow.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtlt"))
            .defaults(enabled)
            .own(0) // Input gain
            .own(1) // Output gain
            .own(2) // Threshold
            .own(3) // Release
            .own(4) // Current Gain
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
            .own(5) // Current Peak
            .own(6) // Current Attenuation
            .slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2},
                   S{S::Group::own, 3}})
            .build();
    return table;
}

LimiterEditorModel::LimiterEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(limiterParameterTable(), descriptor, context)
{
    using C = LimiterConstants;
    // A default of 1.0 is a factor of one, 0 dB, so both gains start out leaving the level
    // unchanged.
    inputGain.setup(L"Input gain", 1.0f, limiterGainMapper(), std::make_shared<DbFormatter<float>>(), true,
                    L"Gain to apply to the input signal before limiting.", false, 1, 2, true);
    outputGain.setup(L"Output gain", 1.0f, limiterGainMapper(), std::make_shared<DbFormatter<float>>(), true,
                     L"Gain to apply to the input signal after limiting.", false, 1, 2, true);
    threshold.setup(L"Threshold", 1.0f,
                    std::make_shared<ExponentialMapper<float>>(C::thresholdMin, C::thresholdMax, 0.0f),
                    std::make_shared<DbFormatter<float>>(), true, L"The maximum allowed volume.", false, 1, 2, true);
    release.setup(L"Release", C::defaultRelease,
                  std::make_shared<ExponentialMapper<float>>(C::releaseMin, C::releaseMax, 0.0f),
                  std::make_shared<MsFormatter<float>>(), true,
                  L"The release adjust how quickly the limiter returns the volume back to normal after limiting it "
                  L"due to a peak in the input volume.",
                  false, 1, 2, true);
    // The linear range ends at about +6 dB, as 20·log10(2) ≈ 6.02, close to the threshold's upper
    // end.
    currentGain.setup(L"Current Gain", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 2.0f),
                      std::make_shared<DbFormatter<float>>(), false, L"Displays the limiter input's current level.",
                      false, 2, 0, false);
    currentPeak.setup(L"Current Peak", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 2.0f),
                      std::make_shared<DbFormatter<float>>(), false, L"Displays the limiter input's peak level.",
                      false, 2, 0, false);
    // Starts at 1.0, a factor that means no reduction, whereas the two level meters start at 0.0,
    // silence.
    currentAttenuation.setup(L"Current Attenuation", 1.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f),
                             std::make_shared<DbFormatter<float>>(), false,
                             L"Displays the limiter's current attenuation.", false, 2, 0, false);
    // A pointer's position is the number given to own() in the table, so index 5 is the peak and 6
    // the attenuation. Two swapped pointers would still compile, since all have one type, but
    // would attach to each other's entries.
    bindTable({&inputGain, &outputGain, &threshold, &release, &currentGain, &currentPeak, &currentAttenuation});
}

LimiterEditorModel::~LimiterEditorModel() = default;


LimiterDspModel::LimiterDspModel(HostContext)
{
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, float raw, bool controlled) {
        s.raw = toRawData(raw);
        // The mapper is a member of this same model and only its address is kept, so the states
        // depend on the model staying where it is.
        s.mapper = &mapper;
        // One flag sets both fields: true for the four controls, false for the three meters, which
        // processing reports outwards.
        s.ramped = controlled;
        s.modulated = controlled;
    };
    init(inputGain, inputGainMapper, 1.0f, true);
    init(outputGain, outputGainMapper, 1.0f, true);
    init(threshold, thresholdMapper, 1.0f, true);
    init(release, releaseMapper, LimiterConstants::defaultRelease, true);
    init(currentGain, currentGainMapper, 0.0f, false);
    init(currentPeak, currentPeakMapper, 0.0f, false);
    init(currentAttenuation, currentAttenuationMapper, 1.0f, false);
    // Same order as the editor's bindTable list; the inherited defaults and globals cover the
    // shared entries.
    limiterParameterTable().bind(
        *this, {&inputGain, &outputGain, &threshold, &release, &currentGain, &currentPeak, &currentAttenuation},
        defaults, globals);
    outputChanges.reserve(3); // the three meters, each listed at most once per hand-over
}

LimiterDspModel::~LimiterDspModel() = default;


} // namespace corvid::limiter
