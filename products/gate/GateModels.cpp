#include "products/gate/GateModels.h"

#include "engine/core/NumberText.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"
#include "products/ParameterLayouts.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace corvid::gate {

const ProductParameterTable& gateParameterTable()
{
    static const ProductParameterTable table =
        ownFirstParameterTable(productId("wtgt"), GateIndex::currentGate + 1, GateIndex::flip + 1);
    return table;
}

std::wstring RangeFormatter<float>::format(float value) const
{
    const float g = 20.0f * std::log10(1.0f - value);
    if (g == 0.0f)
        return L"0 dB";
    if (g >= -1000.0f)
        return formatNumber(false, 2, L"dB", -g);
    return L"Inf dB"; // everything removed: the logarithm is −∞
}

float RangeFormatter<float>::parse(const std::wstring& text) const
{
    // "Inf dB", as shown for everything removed, reads back as everything removed.
    if (toLower(text).starts_with(L"inf"))
        return 1.0f;
    const float d = parseNumber<float>(text);
    return 1.0f - std::exp2(d * -0.1660964f);
}

GateEditorModel::GateEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(gateParameterTable(), descriptor, context)
{
    using C = GateConstants;
    auto onOff = [] { return std::make_shared<BoolFormatter>(toLower(L"On"), toLower(L"Off")); };
    attack.setup(L"Attack", C::defaultAttack,
                 std::make_shared<ExponentialMapper<float>>(0.0f, C::attackMax, C::timeOffset),
                 std::make_shared<MsFormatter<float>>(), true,
                 L"The attack time is the time it takes to for the gate to fully open when the input volume is over "
                 L"the threshold.",
                 false, 1, 2, true);
    hold.setup(L"Hold", C::defaultHold, std::make_shared<ExponentialMapper<float>>(C::holdMin, C::holdMax, 0.0f),
               std::make_shared<MsFormatter<float>>(), true,
               L"The hold time is the minimum time the gate will stay open.", false, 1, 2, true);
    release.setup(L"Release", C::defaultRelease,
                  std::make_shared<ExponentialMapper<float>>(0.0f, C::releaseMax, C::timeOffset),
                  std::make_shared<MsFormatter<float>>(), true,
                  L"The release time is the time it takes to for the gate to fully close when the input volume is "
                  L"under the threshold.",
                  false, 1, 2, true);
    threshold.setup(L"Threshold", 1.0f,
                    std::make_shared<ExponentialMapper<float>>(C::thresholdMin, C::thresholdMax, 0.0f),
                    std::make_shared<DbFormatter<float>>(), true, L"The volume threshold for when the gate will open.",
                    false, 1, 2, true);
    tolerance.setup(L"Tolerance", C::defaultTolerance,
                    std::make_shared<ExponentialMapper<float>>(C::toleranceMin, C::toleranceMax, 0.0f),
                    std::make_shared<DbFormatter<float>>(), true,
                    L"A hysteresis range requiring the volume to drop a set amount of dB under the threshold before "
                    L"closing.",
                    false, 1, 2, true);
    range.setup(L"Range", 1.0f, std::make_shared<PowMapper<float>>(0.0f, 1.0f, 2.0f),
                std::make_shared<RangeFormatter<float>>(), true,
                L"The amount to attenuate the signal when the gate is closed.", false, 1, 2, true);
    lookAhead.setup(L"Look-ahead", 1, std::make_shared<BoolMapper>(), onOff(), false,
                    L"When enabled, a 5ms look-ahead will be used, allowing transients through at the cost of latency.",
                    false, 1, 2, true);
    flip.setup(L"Flip", 0, std::make_shared<BoolMapper>(), onOff(), false,
               L"When flipped, the gate will act in reverse attenuating the signal when the gate is open.", false, 1,
               2, true);
    currentGain.setup(L"Current Gain", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 2.0f),
                      std::make_shared<DbFormatter<float>>(), false, L"Displays the gate input's current level.", false,
                      2, 0, false);
    currentPeak.setup(L"Current Peak", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 2.0f),
                      std::make_shared<DbFormatter<float>>(), false, L"Displays the gate input's peak level.", false, 2,
                      0, false);
    currentGate.setup(L"Current Gate", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f),
                      std::make_shared<RawFormatter<float>>(false, 3, L""), false,
                      L"Displays the gate's current state.", false, 2, 0, false);
    addSidechainSelector({ParameterVersionRange{0, C::stateVersion, 2}});
    bindTable({&attack, &hold, &release, &threshold, &tolerance, &range, &lookAhead, &flip, &currentGain,
               &currentPeak, &currentGate});
}

GateEditorModel::~GateEditorModel() = default;


GateDspModel::GateDspModel(HostContext)
{
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool controlled) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = controlled;
        s.modulated = controlled;
    };
    using C = GateConstants;
    init(attack, attackMapper, toRawData(C::defaultAttack), true);
    init(hold, holdMapper, toRawData(C::defaultHold), true);
    init(release, releaseMapper, toRawData(C::defaultRelease), true);
    init(threshold, thresholdMapper, toRawData(1.0f), true);
    init(tolerance, toleranceMapper, toRawData(C::defaultTolerance), true);
    init(range, rangeMapper, toRawData(1.0f), true);
    init(lookAhead, lookAheadMapper, toRawData(int32_t{1}), false);
    init(flip, flipMapper, toRawData(int32_t{0}), false);
    init(currentGain, currentGainMapper, toRawData(0.0f), false);
    init(currentPeak, currentPeakMapper, toRawData(0.0f), false);
    init(currentGate, currentGateMapper, toRawData(0.0f), false);
    gateParameterTable().bind(*this,
                              {&attack, &hold, &release, &threshold, &tolerance, &range, &lookAhead, &flip,
                               &currentGain, &currentPeak, &currentGate},
                              defaults, globals);
    outputChanges.reserve(3); // the three meters, each listed at most once per hand-over
}

GateDspModel::~GateDspModel() = default;


} // namespace corvid::gate
