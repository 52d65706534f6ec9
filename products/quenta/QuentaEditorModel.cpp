#include "products/quenta/QuentaEditorModel.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"

#include <string>

namespace corvid::quenta {

namespace {

constexpr int32_t kStateVersion = 1038;

// Every lane's module chain, the LFOs' and envelopes' input choices: in every state.
const ParameterVersionRange kAlways{0, kStateVersion, 2};
// The pitch tracker's input choice came with the pitch tracker.
const ParameterVersionRange kSincePitch{1003, kStateVersion, 2};
// Macro names: older states keep them in the controller's part of the body.
const ParameterVersionRange kSinceMacroNames{1037, kStateVersion, 2};

// Mappers and formatters are immutable and alike in every instance: made once per process.
struct Shared
{
    std::shared_ptr<LinearMapper<float>> latency = std::make_shared<LinearMapper<float>>(0.0f, 100.0f);
    std::shared_ptr<MsFormatter<float>> ms = std::make_shared<MsFormatter<float>>();
    std::shared_ptr<BoolMapper> toggle = std::make_shared<BoolMapper>();
    std::shared_ptr<RawFormatter<bool>> rawBool = std::make_shared<RawFormatter<bool>>();
};

const Shared& shared()
{
    static const Shared s;
    return s;
}

} // namespace

QuentaEditorModel::QuentaEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : HostEditorModel(quentaParameterTable(), descriptor, context)
{
    const Shared& s = shared();
    dspLatency.setup(L"DSP Latency", 0.0f, s.latency, s.ms, false, L"", false, 2, 0, false);
    // The third switch joins lanes 3 and 4; its name is never stored, its position is.
    const wchar_t* const switchNames[kSwitchCount] = {L"Routing 1-2", L"Routing 2-3", L"Routing 3-4"};
    const wchar_t* const switchHelp[kSwitchCount] = {
        L"Process lane 1 and 2 in parallel instead of in sequence.",
        L"Process lane 2 and 3 in parallel instead of in sequence.",
        L"Process lane 3 and 4 in parallel instead of in sequence.",
    };
    for (int k = 0; k < kSwitchCount; ++k)
        switches[static_cast<size_t>(k)].setup(switchNames[k], 0, s.toggle, s.rawBool, false, switchHelp[k], false, 1,
                                               2, true);

    bindTable({&dspLatency, &switches[0], &switches[1], &switches[2]}, hostChildren());

    const std::wstring laneNames[kLaneCount] = {L"Lane 1", L"Lane 2", L"Lane 3", L"Lane 4"};
    setUpLanesAndSources(laneNames, kAlways, {kAlways, kSincePitch, kSinceMacroNames, L"LFO"}, context);
}

QuentaEditorModel::~QuentaEditorModel() = default;

std::shared_ptr<ParameterBase> QuentaEditorModel::getParameter(int i)
{
    return i >= 0 && i < ownParameterCount ? ProductEditorModel::getParameter(i) : nullptr;
}

} // namespace corvid::quenta
