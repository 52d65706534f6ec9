#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/modular/HostEditorModel.h"
#include "products/quenta/QuentaConstants.h"
#include "products/quenta/QuentaDspModel.h"

#include <array>
#include <memory>

namespace corvid::quenta {

using modular::EnvelopeModulationSourceEditorModel;
using modular::LaneEditorModel;
using modular::LfoModulationSourceEditorModel;
using modular::MacroModulationSourceEditorModel;
using modular::MidiEditorModel;
using modular::PitchModulationSourceEditorModel;

// The editor side of the small modular host: its four own parameters (the latency readout and
// the three routing switches) beside the four lanes and the sources, all bound from
// quentaParameterTable().
class QuentaEditorModel : public modular::HostEditorModel<kLaneCount>
{
public:
    static constexpr int ownParameterCount = 1 + kSwitchCount;

    QuentaEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~QuentaEditorModel() override;

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return ownParameterCount; }

    Parameter<float, false> dspLatency;
    // Switch k on runs lanes k + 1 and k + 2 side by side on the same input, summed.
    std::array<Parameter<bool, false>, kSwitchCount> switches;
};

} // namespace corvid::quenta
