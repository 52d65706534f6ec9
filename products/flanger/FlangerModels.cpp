#include "products/flanger/FlangerModels.h"

#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <cmath>
#include <memory>

namespace corvid::flanger {

float ScrollMapper<float>::toNormalised(float value) const
{
    const float sign = value < 0.0f ? -1.0f : 1.0f;
    return 0.5f + 0.5f * sign * std::pow(std::fabs(0.1f * value), 0.4f);
}

float ScrollMapper<float>::fromNormalised(float normalised) const
{
    const float u = 2.0f * normalised - 1.0f;
    const float sign = u < 0.0f ? -1.0f : 1.0f;
    return 10.0f * sign * (u * u) * std::sqrt(std::fabs(u));
}

float FeedbackMapper<float>::toNormalised(float value) const
{
    const float a = value * 1.0204082f;
    const float sign = a < 0.0f ? -1.0f : 1.0f;
    return 0.5f + 0.5f * sign * (a * a);
}

float FeedbackMapper<float>::fromNormalised(float normalised) const
{
    const float u = 2.0f * normalised - 1.0f;
    const float sign = u < 0.0f ? -1.0f : 1.0f;
    return 0.98f * sign * std::sqrt(std::fabs(u));
}

const ProductParameterTable& flangerParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // The tail keeps the order the flanger's bodies were written in: the slots' "Maxed Out"
    // between "Minimized" and the workaround switch.
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtfl"));
        for (int32_t i = 0; i <= FlangerIndex::currentPhase; ++i)
            b.own(i);
        std::vector<ParameterEntry> host;
        for (int32_t i = 0; i <= FlangerIndex::scroll; ++i)
            host.push_back(S{S::Group::own, i});
        host.push_back(S{S::Group::defaults, enabled});
        return b.global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slots()
            .defaults(enabled)
            .defaults(minimized)
            .global(sourceMaxedOut)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .defaults(locked)
            .host(std::move(host))
            .build();
    }();
    return table;
}

FlangerEditorModel::FlangerEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(flangerParameterTable(), descriptor, context)
{
    using C = FlangerConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto delayRange = std::make_shared<ExponentialMapper<float>>(C::delayMin, C::timeMax, 0.0f);
    static const auto depthRange = std::make_shared<ExponentialMapper<float>>(0.0f, C::timeMax, C::depthOffset);
    static const auto rateRange = std::make_shared<ExponentialMapper<float>>(C::rateMin, C::rateMax, 0.0f);
    static const auto offsetRange = std::make_shared<LinearMapper<float>>(-1.0f, 1.0f);
    static const auto motionRange = std::make_shared<ScrollMapper<float>>(-C::motionMax, C::motionMax);
    static const auto feedbackRange = std::make_shared<FeedbackMapper<float>>(-C::feedbackMax, C::feedbackMax);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto scrollRange = std::make_shared<BoolMapper>();
    static const auto msText = std::make_shared<MsFormatter<float>>();
    static const auto hzText = std::make_shared<HzFormatter<float>>(false);
    static const auto phaseText = std::make_shared<PhaseFormatter<float>>();
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto onOffText = std::make_shared<BoolFormatter>(toLower(L"On"), toLower(L"Off"));
    delay.setup(L"Delay", C::defaultDelay, delayRange, msText, true, L"Adjusts the minimum delay.", false, 1, 2, true);
    depth.setup(L"Depth", 0.0f, depthRange, msText, true,
                L"Depth of delay modulation. Added on top of the minimum delay set by the delay knob.", false, 1, 2,
                true);
    rate.setup(L"Rate", 1.0f, rateRange, hzText, true, L"Rate of delay modulation.", false, 1, 2, true);
    offset.setup(L"Offset", 0.0f, offsetRange, phaseText, true, L"Phase offset between dry and wet signals.", false,
                 1, 2, true);
    motion.setup(L"Motion", 0.0f, motionRange, hzText, true, L"Rate of modulation for the phase offset.", false, 1,
                 2, true);
    feedback.setup(L"Feedback", 0.0f, feedbackRange, percentText, true,
                   L"Feedback of the wet signal back into the delay line.", false, 1, 2, true);
    spread.setup(L"Spread", 0.0f, unitRange, percentText, true,
                 L"Stereo spread between left and right channels. Affects delay modulation and phase offset.", false,
                 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.",
              false, 1, 2, true);
    // Switching the mode empties the delay lines: no modulation target.
    scroll.setup(L"Scroll", 0, scrollRange, onOffText, false,
                 L"Enables the phase offset and motion functions of the effect.", false, 1, 2, true);
    // Published by the processor after every block; never stored, never an edit.
    currentDelay.setup(L"Current Delay", 0.0f, unitRange, msText, false, L"", false, 2, 0, false);
    currentPhase.setup(L"Current Phase", 0.0f, unitRange, phaseText, false, L"", false, 2, 0, false);
    bindTable({&delay, &depth, &rate, &offset, &motion, &feedback, &spread, &mix, &scroll, &currentDelay,
               &currentPhase});
}

FlangerEditorModel::~FlangerEditorModel() = default;


FlangerDspModel::FlangerDspModel(HostContext)
{
    using C = FlangerConstants;
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool modulated) {
        s.raw = raw;
        s.mapper = &mapper;
        // The processor ramps the controls itself, across each block.
        s.modulated = modulated;
    };
    init(delay, delayMapper, toRawData(C::defaultDelay), true);
    init(depth, depthMapper, toRawData(0.0f), true);
    init(rate, rateMapper, toRawData(1.0f), true);
    init(offset, offsetMapper, toRawData(0.0f), true);
    init(motion, motionMapper, toRawData(0.0f), true);
    init(feedback, feedbackMapper, toRawData(0.0f), true);
    init(spread, spreadMapper, toRawData(0.0f), true);
    init(mix, mixMapper, toRawData(1.0f), true);
    init(scroll, scrollMapper, toRawData(int32_t{0}), false);
    init(currentDelay, currentDelayMapper, toRawData(0.0f), false);
    init(currentPhase, currentPhaseMapper, toRawData(0.0f), false);
    flangerParameterTable().bind(*this,
                                 {&delay, &depth, &rate, &offset, &motion, &feedback, &spread, &mix, &scroll,
                                  &currentDelay, &currentPhase},
                                 defaults, globals);
    outputChanges.reserve(2); // the two published values, each listed at most once per hand-over
}

FlangerDspModel::~FlangerDspModel() = default;

} // namespace corvid::flanger
