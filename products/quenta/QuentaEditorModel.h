#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/modular/SourceEditorModels.h"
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
// the three routing switches), the four lanes, the sources (eight macros, two LFOs, two
// envelopes, the pitch tracker, the MIDI sources) and the tables through which hosts,
// modulation and the saved state address them, all bound from quentaParameterTable().
class QuentaEditorModel : public ProductEditorModel
{
public:
    static constexpr int ownParameterCount = 1 + kSwitchCount;
    static constexpr int persistentNameCount = kMacroCount;

    QuentaEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~QuentaEditorModel() override;

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return ownParameterCount; }
    std::shared_ptr<SidechainSelector> getSidechainSelector(int i) override;
    int getSidechainSelectorCount() override { return kSelectableSourceCount; }
    std::shared_ptr<MasterTipletList> getTipletList(int i) override;
    int getTipletListCount() override { return kLaneCount; }
    std::shared_ptr<PersistentName> getPersistentName(int i) override;
    int getPersistentNameCount() override { return persistentNameCount; }
    std::shared_ptr<ModulationSourceInfo> getModulationSource(int i) override;
    int getModulationSourceCount() override { return kSourceCount; }

    modular::HostSourceModels hostSources() { return {macros, lfos, envelopes, pitch, midi}; }

    std::array<LaneEditorModel, kLaneCount> lanes;
    std::array<MacroModulationSourceEditorModel, kMacroCount> macros;
    std::array<LfoModulationSourceEditorModel, kLfoCount> lfos;
    std::array<EnvelopeModulationSourceEditorModel, kEnvelopeCount> envelopes;
    PitchModulationSourceEditorModel pitch;
    MidiEditorModel midi;

    Parameter<float, false> dspLatency;
    // Switch k on runs lanes k + 1 and k + 2 side by side on the same input, summed.
    std::array<Parameter<bool, false>, kSwitchCount> switches;

private:
    std::array<ModulationSourceInfo*, kSourceCount> sources{};
    std::array<SidechainSelector*, kSelectableSourceCount> selectors{};
};

} // namespace corvid::quenta
